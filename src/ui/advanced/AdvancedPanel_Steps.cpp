/*
 * Builds the third envelope and the eight LFO step values of the MOD page, and shows the steps as
 * one bar view inside the "LFO 1" card. The step controls live in a hidden section, where they
 * serve only as the route to their parameters: the view reads and writes through callbacks bound
 * to them. The host and source sections must therefore exist before the view is attached.
 * Afterwards refreshStepViews decides, from the LFO's shape and the active page, whether the card
 * shows its bars or its graph.
 */
#include "AdvancedPanel.h"

#include "params/CQ7IDs.h"
#include "params/CQ7ParamText.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/CQ7Round.h"

#include <cmath>
#include <limits>

// The MOD page's third envelope and the step LFO's values, edited in a bar view inside "LFO 1".

namespace
{
constexpr int kStepShape = 7; // the LFO shape that plays the eight steps

const char* const kStepViewTitle = "LFO Steps";
const char* const kStepViewDescription =
    "Eight step values of the LFO, used when its shape is Step. Arrow keys: Left / Right pick a step, Up / Down "
    "change it, Delete resets it, Enter types a value.";

// What a parameter's value text is made with: its display unit, else its label.
juce::String unitOf (const juce::RangedAudioParameter& parameter)
{
    // The display unit wins over the label, so text shown by valueText and text parsed by
    // typedValue are handled under the same unit.
    if (auto* withUnit = dynamic_cast<const CQ7ParamText::HasDisplayUnit*> (&parameter))
        return withUnit->displayUnit();
    return parameter.getLabel();
}

// A signed infinity written as a word ("inf", "-Infinity"); NaN when the text is not one.
double infinityIn (const juce::String& lowerText)
{
    auto rest = lowerText;
    double sign = 1.0;
    if (rest.startsWithChar ('-') || rest.startsWithChar ('+'))
    {
        // The sign is taken off first so that "-inf" and "- inf" both match below. The caller
        // clamps the result, so "-inf" ends up as the lowest value of the range.
        sign = rest.startsWithChar ('-') ? -1.0 : 1.0;
        rest = rest.substring (1).trimStart();
    }
    if (rest.startsWith ("inf"))
        return sign * std::numeric_limits<double>::infinity();
    return std::numeric_limits<double>::quiet_NaN();
}

// The value a typed text asks for, or NaN when it holds no number: a text without a digit is read
// only as an infinity or, for a ratio, as "limit".
double typedValue (const juce::RangedAudioParameter& parameter, const juce::String& trimmed)
{
    const auto unit = unitOf (parameter);
    const auto range = parameter.getNormalisableRange();
    const auto lower = trimmed.toLowerCase();
    // This test has to come before the digit test, because "limit" holds no digit and would
    // otherwise be tried as an infinity and rejected.
    if (unit == ":1" && lower.startsWith ("limit"))
        return range.end;
    if (! trimmed.containsAnyOf ("0123456789"))
        return infinityIn (lower);
    // A parameter counts as a time when its unit is "s", or when it has no unit and its range is
    // exactly 0.0001f to 5.0f. The float comparison is exact, so changing either end of such a
    // range also changes how typed text is read.
    const bool msAware = unit == "s" || (unit.isEmpty() && range.start == 0.0001f && range.end == 5.0f);
    return CQ7ParamText::parseNumber (trimmed, msAware);
}
} // namespace

void AdvancedPanel::buildModEnvelopeAndSteps()
{
    using namespace CQ7IDs;

    addSection (modPage, "Env 3", { { env3A, "A" }, { env3D, "D" }, { env3S, "S" }, { env3R, "R" } }, apvts, true);
    // These settings apply to the section just added, so they must come before the next
    // addSection, after which back() is another section.
    auto& env = sections.back();
    env.modRole = 1;
    env.modOrder = 2;
    env.modWeight = 3;
    setLastSectionGraph (Section::GraphKind::Envelope, env3A.getParamID(), env3D.getParamID(), env3S.getParamID(),
                         env3R.getParamID());

    const auto& stepIds = lfoStepParamIds();
    addSection (modPage, "LFO Steps",
                { { stepIds[0], "1" },
                  { stepIds[1], "2" },
                  { stepIds[2], "3" },
                  { stepIds[3], "4" },
                  { stepIds[4], "5" },
                  { stepIds[5], "6" },
                  { stepIds[6], "7" },
                  { stepIds[7], "8" } },
                apvts, true);
    // The section exists only to own the eight controls; its values are edited through the bar
    // view in "LFO 1".
    sections.back().hidden = true;

    attachStepSurface ("LFO 1", "LFO Steps");
}

// Finds both sections by their exact titles, so renaming a card also means changing the call. If
// two sections share a title, the last one wins.
void AdvancedPanel::attachStepSurface (const juce::String& hostTitle, const juce::String& sourceTitle)
{
    Section* host = nullptr;
    Section* source = nullptr;
    for (auto& s : sections)
    {
        if (s.title == hostTitle)
            host = &s;
        if (s.title == sourceTitle)
            source = &s;
    }
    // Leaves before anything is changed, so an incomplete setup keeps its ordinary controls
    // instead of losing them without a replacement.
    if (host == nullptr || source == nullptr || source->controls.size() < (size_t) CQ7StepBars::kSteps)
        return;

    std::array<ParamControl*, CQ7StepBars::kSteps> steps {};
    for (size_t k = 0; k < steps.size(); ++k)
    {
        auto* c = source->controls[k];
        steps[k] = c;
        // From here the control is only an access path to its parameter: its caption and widgets
        // are hidden and it lets mouse clicks through.
        c->stepControl = true;
        c->setCaptionHidden (true);
        c->captionLabel.setVisible (false);
        for (juce::Component* w : { (juce::Component*) c->slider.get(), (juce::Component*) c->combo.get(),
                                    (juce::Component*) c->toggle.get() })
            if (w != nullptr)
                w->setVisible (false);
        c->setInterceptsMouseClicks (false, false);
    }

    auto view = std::make_unique<CQ7StepBars::View> (makeStepBinding (steps));
    view->setTitle (kStepViewTitle);
    view->setDescription (kStepViewDescription);
    view->setMouseCursor (juce::MouseCursor::CrosshairCursor);
    view->refresh();
    host->stepView = std::move (view);
    // The section owns the view and the panel only refers to it. addChildComponent leaves it
    // hidden until refreshStepViews shows it.
    addChildComponent (*host->stepView);
}

CQ7StepBars::Binding AdvancedPanel::makeStepBinding (const std::array<ParamControl*, CQ7StepBars::kSteps>& steps)
{
    // Every callback goes through the step's control; a step without a parameter reads 0 and writes nothing.
    const auto paramOf = [steps] (int step) -> const juce::RangedAudioParameter*
    {
        // Rejects steps outside the range, where controlOf clamps them instead: step 9 has no
        // parameter here but yields the control at index 7 there. Callbacks that use controlOf
        // alone thus still get a control. The lambdas hold plain pointers, so the controls must
        // outlive the view.
        if (step < 0 || step >= CQ7StepBars::kSteps)
            return nullptr;
        return steps[(size_t) step]->graphParam();
    };
    const auto controlOf = [steps] (int step) { return steps[(size_t) juce::jlimit (0, 7, step)]; };
    auto& proc = processor;

    CQ7StepBars::Binding b;
    b.getValue = [paramOf, controlOf] (int step)
    {
        const auto* p = paramOf (step);
        return p != nullptr ? controlOf (step)->readRaw (p) : 0.0f;
    };
    b.setValue = [paramOf, controlOf] (int step, float value)
    {
        if (paramOf (step) != nullptr)
            controlOf (step)->graphWriteRaw (value);
    };
    // Each beginGesture needs one of the two ends below; endGestureFor also passes on which
    // parameter was edited.
    b.beginGesture = [&proc] { proc.beginManualEdit(); };
    b.endGesture = [&proc] { proc.endManualEditImpl ({}); };
    b.endGestureFor = [&proc, controlOf] (int step) { proc.endManualEditImpl (controlOf (step)->paramId); };
    b.valueText = [paramOf] (int step, float value) -> juce::String
    {
        const auto* p = paramOf (step);
        if (p == nullptr)
            return {};
        const auto range = p->getNormalisableRange();
        return CQ7ParamText::formatNumber (value, range.start, range.end, unitOf (*p));
    };
    b.tooltipFor = [controlOf] (int step) { return controlOf (step)->helpText(); };
    b.showMenu = [controlOf] (int step, juce::PopupMenu::Options options)
    { controlOf (step)->showContextMenu (std::move (options)); };
    b.applyText = [paramOf, controlOf] (int step, const juce::String& text, const juce::String& openingText)
    {
        const auto* p = paramOf (step);
        const auto trimmed = text.trim();
        // Unchanged text writes nothing, so confirming a rounded display text does not replace a
        // finer stored value.
        if (p == nullptr || trimmed.isEmpty() || trimmed == openingText.trim())
            return false;
        const double value = typedValue (*p, trimmed);
        if (std::isnan (value))
            return false;
        const auto range = p->getNormalisableRange();
        // NaN has already been turned away, so the clamp gets an ordered number. With a range of
        // -1 to 1, "inf" becomes 1 and "-3" becomes -1.
        controlOf (step)->writeRaw ((float) juce::jlimit ((double) range.start, (double) range.end, value));
        return true;
    };
    b.resetStep = [paramOf, controlOf] (int step)
    {
        // The default is normalised to 0 to 1 while writeRaw takes a value in the parameter's own
        // range, hence the conversion.
        if (const auto* p = paramOf (step))
            controlOf (step)->writeRaw (p->convertFrom0to1 (p->getDefaultValue()));
    };
    b.undoLast = [&proc] { proc.undo(); };
    return b;
}

void AdvancedPanel::refreshStepViews()
{
    for (size_t i = 0; i < sections.size(); ++i)
    {
        auto& s = sections[i];
        if (s.stepView == nullptr)
            continue;
        const auto& shapeId = s.graphIds[0];
        const bool onPage = isOnActivePage ((int) i);
        // The first graph id of the host section has to be the LFO's shape. An unreadable shape
        // falls back to 0, which shows the graph.
        const bool steps = CQ7Round::halfAway (readScoped (readRefFor (shapeId), shapeId, 0.0f)) == kStepShape;
        s.stepView->setVisible (onPage && steps);
        if (s.graph != nullptr)
            s.graph->setVisible (onPage && ! steps);
        // Only a visible view is refreshed. One that was hidden catches up here in the same pass
        // that shows it again.
        if (s.stepView->isVisible())
            s.stepView->refresh();
    }
}

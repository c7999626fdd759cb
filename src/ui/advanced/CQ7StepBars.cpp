/*
 * Draws eight bars with values from -1 to 1 and turns mouse, wheel, key, typed and accessibility
 * input into writes through the Binding. The array values is a cache for painting and comparing:
 * each write reads the stored value back into it, and refresh brings it level with the Binding. A
 * press opens a gesture that stays open across drag moves until closeDrag, while nudge and
 * setStepFromOutside open and close their own. Horizontal positions become steps through stepAt
 * and barX; vertical ones become values through span and centre, which paint uses too, so a bar
 * ends where the mouse set it.
 */
#include "CQ7StepBars.h"

#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"
#include "ui/controls/PopupSafeMouse.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace CQ7StepBars
{
namespace
{
constexpr float kTiny = 0.000001f;

// Equal within float precision relative to the larger value, or within FLT_MIN near zero, where a
// relative bound would shrink to nothing. This decides whether a write or repaint happens at all.
bool sameValue (float a, float b) noexcept
{
    const float diff = std::abs (a - b);
    return diff <= FLT_MIN || diff <= std::max (std::abs (a), std::abs (b)) * 1.1920929e-7f;
}

float limit (float v) noexcept
{
    return juce::jlimit (-1.0f, 1.0f, v);
}

// Half away from zero to a multiple of 0.01.
float roundHundredth (float v) noexcept
{
    return std::round (v * 100.0f) / 100.0f;
}

// Must run after rounding: -0.004 rounds to -0.0, and the tiny-value test turns that into plain 0.
float snapped (float v) noexcept
{
    if (std::abs (v) < kTiny)
        v = 0.0f;
    return limit (v);
}

int clampStep (int step) noexcept
{
    return juce::jlimit (0, kSteps - 1, step);
}

// Left edge of a bar in whole pixels; step may be kSteps, which gives w. Widths are always taken
// as the difference of two neighbouring edges, so bars leave no gaps: at w = 100 the edges are 0,
// 12, 25, 37 and so on, and bars are 12 or 13 px wide.
int barX (int step, int w) noexcept
{
    return step * w / kSteps;
}
} // namespace

int stepAt (int w, float x) noexcept
{
    if (w <= 0)
        return 0;
    // The limit keeps a drag that leaves the view on the first or last bar.
    return juce::jlimit (0, kSteps - 1, (int) std::floor ((float) kSteps * x / (float) w));
}

// A fast mouse can skip bars between two events, so the skipped ones are filled in here. With w =
// 80, a drag from (5, 0) to (35, 0.6) starts on bar 0 and ends on bar 3; the centres of bars 1 and
// 2 lie at 15 and 25, so t is 1/3 and 2/3 and the hits are 0.2, 0.4 and then 0.6 for bar 3.
std::vector<Hit> dragHits (int w, float fromX, float fromValue, float x, float value)
{
    std::vector<Hit> hits;
    if (w <= 0)
    {
        hits.push_back ({ 0, value });
        return hits;
    }
    const int a = stepAt (w, fromX), b = stepAt (w, x);
    if (a != b)
    {
        const int dir = b > a ? 1 : -1;
        const float dx = x - fromX;
        for (int k = a + dir; k != b; k += dir)
        {
            float v = value;
            // Guards the division by dx; a path with almost no width gives the crossed bars the
            // new value.
            if (std::abs (dx) >= kTiny)
            {
                const float t =
                    juce::jlimit (0.0f, 1.0f, (((float) k + 0.5f) * (float) w / (float) kSteps - fromX) / dx);
                v = fromValue + t * (value - fromValue);
            }
            hits.push_back ({ k, v });
        }
    }
    hits.push_back ({ b, value });
    return hits;
}

View::View (Binding&& b) : binding (std::move (b))
{
    setWantsKeyboardFocus (true);
}

View::~View()
{
    // A view destroyed in mid-drag gets no mouse-up, so the gesture opened in mouseDown is closed
    // here to keep begin and end paired.
    if (dragging)
    {
        dragging = false;
        if (binding.endGesture)
            binding.endGesture();
    }
    if (entryEditor != nullptr)
    {
        // Callbacks still queued for the field must find nothing to call.
        entryEditor->onReturnKey = nullptr;
        entryEditor->onEscapeKey = nullptr;
        entryEditor->onFocusLost = nullptr;
        entryEditor.reset();
    }
}

// Height in pixels between the values 1 and -1, leaving 6 px above and below. It is at least 1,
// because valueAtY divides by half of it.
float View::span() const noexcept
{
    return getHeight() >= 14 ? (float) (getHeight() - 12) : 1.0f;
}

float View::centre() const noexcept
{
    return 6.0f + span() / 2.0f;
}

// Inverse of the y computed in paint. At height 60 the span is 48 and the centre 30, so y = 6
// gives 1, y = 18 gives 0.5 and y = 54 gives -1; beyond that the value is limited.
float View::valueAtY (float y) const noexcept
{
    return limit ((centre() - y) / (span() / 2.0f));
}

void View::refresh()
{
    bool changed = false;
    for (int i = 0; i < kSteps; ++i)
    {
        const float v = binding.getValue ? binding.getValue (i) : 0.0f;
        if (! sameValue (v, values[i]))
        {
            values[i] = v;
            changed = true;
        }
    }
    if (changed)
        repaint();
}

void View::setStep (int step, float value, bool fine)
{
    step = clampStep (step);
    float v = limit (value);
    if (! fine)
        v = roundHundredth (v);
    v = snapped (v);
    if (sameValue (v, values[step]))
        return;
    if (binding.setValue)
        binding.setValue (step, v);
    // Reads back what was stored, so the bar shows the Binding's value even if that differs from
    // the one sent.
    values[step] = binding.getValue ? binding.getValue (step) : v;
    repaint();
}

// The new value is worked out before the gesture opens, so pushing a bar at 1 further up writes
// nothing, though the step still becomes the selected one. The gesture is closed through
// endGestureFor with the step, not through the endGesture that drags use.
void View::nudge (int step, float delta, bool fine)
{
    selectedStep = clampStep (step);
    step = selectedStep;
    float v = limit (values[step] + delta);
    if (! fine)
        v = roundHundredth (v);
    v = snapped (v);
    if (sameValue (v, values[step]))
        return;
    if (binding.beginGesture)
        binding.beginGesture();
    if (binding.setValue)
        binding.setValue (step, v);
    values[step] = binding.getValue ? binding.getValue (step) : v;
    repaint();
    if (binding.endGestureFor)
        binding.endGestureFor (step);
    refresh();
}

// The gesture is opened and closed even when nothing is written. Finite input is limited and
// rounded: 0.256 gives 0.26, 5 gives 1 and -7 gives -1.
void View::setStepFromOutside (int step, float value)
{
    step = clampStep (step);
    if (binding.beginGesture)
        binding.beginGesture();
    // A value that is not finite would reset the step to its default on the way to the patch.
    if (std::isfinite (value))
    {
        const float v = snapped (value < -1.0f ? -1.0f : roundHundredth (std::min (value, 1.0f)));
        if (binding.setValue)
            binding.setValue (step, v);
        values[step] = binding.getValue ? binding.getValue (step) : v;
        repaint();
    }
    if (binding.endGesture)
        binding.endGesture();
    refresh();
}

void View::mouseMove (const juce::MouseEvent& e)
{
    const int step = stepAt (getWidth(), e.position.x);
    if (step != hoverStep)
    {
        hoverStep = step;
        repaint();
    }
}

void View::mouseExit (const juce::MouseEvent&)
{
    // During a drag the highlight stays although the mouse has left the view.
    if (hoverStep == -1 || dragging)
        return;
    hoverStep = -1;
    repaint();
}

void View::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    const int w = getWidth();
    const int f = stepAt (w, e.position.x);
    // Checked before any drag state is touched, so a popup click selects the bar and opens its
    // menu without changing its value.
    if (CQ7PopupClick::is (e.mods))
    {
        selectedStep = f;
        repaint();
        if (binding.showMenu)
        {
            const juce::Rectangle<int> column (barX (f, w), 0, barX (f + 1, w) - barX (f, w), getHeight());
            binding.showMenu (f, juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (column)));
        }
        return;
    }
    // The second press of a double-click starts no drag; dragging stays false, so the drag and
    // mouse-up handlers ignore it and mouseDoubleClick does the work.
    if (e.getNumberOfClicks() > 1)
        return;
    selectedStep = f;
    dragging = true;
    if (binding.beginGesture)
        binding.beginGesture();
    lastDragX = e.position.x;
    lastDragValue = valueAtY (e.position.y);
    const float before = values[f];
    setStep (f, lastDragValue, e.mods.isShiftDown());
    pressedStep = f;
    // Remembers whether this press really altered the bar, so that a following double-click knows
    // if there is an edit to take back.
    pressChanged = ! sameValue (values[f], before);
    // The path of the first drag move starts from the value as stored, after rounding, not from
    // the raw mouse height.
    lastDragValue = values[f];
    hoverStep = f;
    repaint();
}

void View::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    const float v = valueAtY (e.position.y);
    // Once the mouse has been dragged, a double-click must not undo: the last edit is then more
    // than a single press.
    pressChanged = false;
    for (const auto& hit : dragHits (getWidth(), lastDragX, lastDragValue, e.position.x, v))
        setStep (hit.step, hit.value, e.mods.isShiftDown());
    selectedStep = hoverStep = stepAt (getWidth(), e.position.x);
    lastDragX = e.position.x;
    // Keeps the unrounded value, so rounding does not build up along the interpolated path.
    lastDragValue = v;
    repaint();
}

// Clears dragging before calling endGesture, so a callback that hides the view does not make
// visibilityChanged close the same gesture twice.
void View::closeDrag()
{
    dragging = false;
    if (binding.endGesture)
        binding.endGesture();
    refresh();
}

void View::mouseUp (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    closeDrag();
    hoverStep = stepAt (getWidth(), e.position.x);
    repaint();
}

void View::visibilityChanged()
{
    // A hidden view receives no mouse-up: the drag's edit is closed here so it stays one undo step.
    if (! isVisible() && dragging)
        closeDrag();
}

// The first click of the pair has already set the bar to the mouse height, so that edit is undone
// before the field opens. A bar at 0.30 double-clicked at height 0.80 goes to 0.80, back to 0.30,
// and the field opens on 0.30. The refresh must come before beginEntry, which takes its text from
// values.
void View::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isEnabled() || CQ7PopupClick::is (e.mods))
        return;
    const int step = stepAt (getWidth(), e.position.x);
    if (pressChanged && step == pressedStep && binding.undoLast)
    {
        binding.undoLast();
        refresh();
    }
    pressChanged = false;
    beginEntry (step);
}

void View::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // While a drag is in progress its gesture is open, and nudge would open a second one inside
    // it.
    if (! isEnabled() || dragging || wheel.deltaY == 0.0f)
        return;
    const bool fine = e.mods.isShiftDown();
    const float size = fine ? 0.005f : 0.02f;
    // Only the direction of the wheel counts, not its speed. The 0.005 step is passed as fine,
    // since rounding to 0.01 would swallow or double it.
    nudge (stepAt (getWidth(), e.position.x), wheel.deltaY > 0.0f ? size : -size, fine);
}

// Returns true for the keys it uses, so that others can pass on to the parent. Both arrow sizes
// are rounded to 0.01: 0.333 plus 0.05 gives 0.38.
bool View::keyPressed (const juce::KeyPress& key)
{
    if (! isEnabled())
        return false;
    const int code = key.getKeyCode();
    const bool shift = key.getModifiers().isShiftDown();
    if (code == juce::KeyPress::returnKey)
        beginEntry (selectedStep);
    else if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
    {
        if (binding.resetStep)
            binding.resetStep (selectedStep);
        refresh();
    }
    else if (code == juce::KeyPress::upKey)
        nudge (selectedStep, shift ? 0.01f : 0.05f, false);
    else if (code == juce::KeyPress::downKey)
        nudge (selectedStep, shift ? -0.01f : -0.05f, false);
    else if (code == juce::KeyPress::leftKey)
    {
        selectedStep = std::max (selectedStep - 1, 0);
        repaint();
    }
    else if (code == juce::KeyPress::rightKey)
    {
        selectedStep = std::min (selectedStep + 1, kSteps - 1);
        repaint();
    }
    else
        return false;
    return true;
}

void View::focusGained (FocusChangeType)
{
    repaint();
}

void View::focusLost (FocusChangeType)
{
    repaint();
}

void View::resized()
{
    placeEntry();
}

// Centres the field on its bar, at least 56 px wide and kept inside the view. At w = 320 the bars
// are 40 px wide: step 3 gives x = 120 + 20 - 28 = 112, while step 0 would give -8 and is moved to
// 0. The inner max keeps the limits in order when the view is narrower than the field.
void View::placeEntry()
{
    if (entryEditor == nullptr)
        return;
    const int w = getWidth();
    const int b = barX (entryStep + 1, w) - barX (entryStep, w);
    const int fieldW = b < 57 ? 56 : b;
    const int x = juce::jlimit (0, std::max (w - fieldW, 0), barX (entryStep, w) + b / 2 - fieldW / 2);
    entryEditor->setBounds (x, 3, fieldW, 18);
}

// Drops a field that is still open without applying its text, then opens one on the given step.
// The opening text is kept so that applyText can be handed both it and the typed text.
void View::beginEntry (int step)
{
    finishEntry (false);
    step = clampStep (step);
    selectedStep = entryStep = step;
    entryOpeningText = binding.valueText ? binding.valueText (step, values[step]) : juce::String();

    entryEditor = std::make_unique<juce::TextEditor>();
    auto& field = *entryEditor;
    field.setFont (CQ7Fonts::body (10.5f));
    field.setJustification (juce::Justification::centred);
    field.setBorder (juce::BorderSize<int> (0, 2, 0, 2));
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff13161a));
    field.setColour (juce::TextEditor::textColourId, juce::Colour (0xfff3f6f9));
    field.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff9ccbf0));
    field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff9ccbf0));
    field.setText (entryOpeningText, false);
    // The field's callbacks hold a pointer that turns null when the view is deleted, so a late one
    // does nothing.
    juce::Component::SafePointer<View> self (this);
    field.onReturnKey = [self]
    {
        if (self != nullptr)
            self->finishEntry (true);
    };
    field.onEscapeKey = [self]
    {
        if (self != nullptr)
            self->finishEntry (false);
    };
    field.onFocusLost = [self]
    {
        if (self != nullptr)
            self->finishEntry (true);
    };
    addAndMakeVisible (field);
    placeEntry();
    field.selectAll();
    // Comes after the field has been added and placed, because a component that is not showing
    // cannot take the focus.
    field.grabKeyboardFocus();
    repaint();
}

// Can be reached again while it runs, as removing a focused field makes it lose the focus.
// Releasing entryEditor and clearing the callbacks first means that such a second call finds no
// field and returns, so the text is applied once at most.
void View::finishEntry (bool commit)
{
    if (entryEditor == nullptr)
        return;
    const juce::String text = entryEditor->getText();
    const int step = entryStep;
    // Shared ownership, because the std::function given to callAsync must be copyable.
    std::shared_ptr<juce::TextEditor> field (entryEditor.release());
    field->onReturnKey = nullptr;
    field->onEscapeKey = nullptr;
    field->onFocusLost = nullptr;
    removeChildComponent (field.get());
    // The field may be the object whose callback is running: it goes once that has returned.
    juce::MessageManager::callAsync ([field] {});
    if (commit && binding.applyText)
        binding.applyText (step, text, entryOpeningText);
    refresh();
    repaint();
}

juce::String View::getTooltip()
{
    if (! binding.tooltipFor)
        return {};
    return binding.tooltipFor (stepAt (getWidth(), (float) juce::roundToInt (getMouseXYRelative().toFloat().x)));
}

void View::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Below this size nothing is drawn at all.
    if (w < 32 || h < 24)
        return;
    const auto bounds = getLocalBounds().toFloat();
    const float s = span(), c = centre();

    juce::Path outline;
    outline.addRoundedRectangle (bounds, 6.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0d0f12), (float) w / 2.0f, 0.0f,
                                             juce::Colour (0xff191c21), (float) w / 2.0f, (float) h, false));
    g.fillPath (outline);

    const int active = dragging ? selectedStep : hoverStep;
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (outline);
        g.setColour (juce::Colour (0x0fffffff));
        // These two faint lines mark the values 0.5 and -0.5, a quarter of the span from the
        // centre.
        g.fillRect (0.0f, c - s / 4.0f - 0.5f, (float) w, 1.0f);
        g.fillRect (0.0f, c + s / 4.0f - 0.5f, (float) w, 1.0f);
        if (active >= 0 && active < kSteps)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (dragging ? 0x12 : 0x0a)));
            g.fillRect ((float) barX (active, w), 0.0f, (float) (barX (active + 1, w) - barX (active, w)), (float) h);
        }
        for (int i = 0; i < kSteps; ++i)
        {
            // The cache holds whatever getValue returned, so the value is limited here to keep the
            // bar within the span.
            const float v = limit (values[i]);
            const float y = c - v * s / 2.0f;
            const float d = std::abs (y - c);
            const float x = (float) barX (i, w), bw = (float) (barX (i + 1, w) - barX (i, w));
            // A bar shorter than 1 px becomes a 2 px strip around the centre, so a step at 0 stays
            // visible. At height 60 a value of 0.5 gives y = 18 and d = 12, a body from 18 to 30.
            const auto body = d < 1.0f ? juce::Rectangle<float> (x, c - 1.0f, bw, 2.0f)
                                       : juce::Rectangle<float> (x, std::min (y, c), bw, d);
            const bool lit = i == active;
            g.setColour (juce::Colour (lit ? 0x6b9ccbf0 : 0x4c9ccbf0));
            g.fillRect (body);
            g.setColour (lit ? juce::Colours::white : juce::Colour (0xff9ccbf0));
            // The bright cap sits at the value's end of the bar: the top for zero and above, the
            // bottom for negative values.
            g.fillRect (x, v >= 0.0f ? body.getY() : body.getBottom() - 2.0f, bw, 2.0f);
        }
        g.setColour (juce::Colour (0x2dffffff));
        g.fillRect (0.0f, c - 0.5f, (float) w, 1.0f);
    }

    CQ7Neu::drawInset (g, bounds, 6.0f, 2.0f, 4.4f, juce::Colour (0xbf000000), 1.0f);

    // The false argument leaves out child components, so the ring disappears while the entry field
    // has the focus.
    if (hasKeyboardFocus (false))
    {
        g.setColour (juce::Colour (0x999ccbf0));
        g.drawRoundedRectangle (0.75f, 0.75f, std::max ((float) w - 1.5f, 0.0f), std::max ((float) h - 1.5f, 0.0f),
                                6.0f, 1.2f);
    }

    // The readout gives way to the entry field, and shows steps counted from 1.
    if (active >= 0 && active < kSteps && entryEditor == nullptr && binding.valueText)
    {
        const auto text = juce::String (active + 1) + ": " + binding.valueText (active, values[active]);
        const auto font = CQ7Fonts::body (9.5f);
        const juce::Rectangle<float> pill (6.0f, 3.0f, std::ceil (font.getStringWidthFloat (text)) + 16.0f, 14.0f);
        g.setColour (juce::Colour (0xe013161a));
        g.fillRoundedRectangle (pill, 3.0f);
        g.setColour (juce::Colour (0xf2f3f6f9));
        g.setFont (font);
        g.drawText (text, pill, juce::Justification::centred, false);
    }
}

// The whole view appears as one slider that stands for the selected step; moving the selection
// changes which bar is read and written.
std::unique_ptr<juce::AccessibilityHandler> View::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::slider, juce::AccessibilityActions(),
        juce::AccessibilityHandler::Interfaces { std::make_unique<AxValue> (*this) });
}

double View::AxValue::getCurrentValue() const
{
    return (double) view->values[clampStep (view->selectedStep)];
}

void View::AxValue::setValue (double newValue)
{
    view->setStepFromOutside (view->selectedStep, (float) newValue);
}

juce::String View::AxValue::getCurrentValueAsString() const
{
    const int step = clampStep (view->selectedStep);
    const auto text = view->binding.valueText ? view->binding.valueText (step, view->values[step]) : juce::String();
    return "Step " + juce::String (step + 1) + ": " + text;
}

// Takes a plain number on the -1 to 1 scale and does not go through applyText, unlike text typed
// into the field.
void View::AxValue::setValueAsString (const juce::String& newValue)
{
    view->setStepFromOutside (view->selectedStep, (float) newValue.getDoubleValue());
}

juce::AccessibilityValueInterface::AccessibleValueRange View::AxValue::getRange() const
{
    // The interval matches the rounding to 0.01 in setStepFromOutside.
    return { { -1.0, 1.0 }, 0.01 };
}
} // namespace CQ7StepBars

/*
 * Feeds the panel's graphs with parameter values and turns drags on them back into parameter
 * writes. The callbacks given to a graph hold parameter ids or a slot number; during a drag they
 * convert the pointer position to a value, write it through the matching control and call
 * refreshGraphs, which reads the values again for the graphs on the active page. The picture thus
 * follows the stored values, not the pointer. A gesture runs between beginManualEdit and
 * endManualEditImpl, and endGraphGestures closes one that is still open. While graphsTearingDown
 * is set, refreshes are skipped.
 */
#include "AdvancedPanel.h"

#include "dsp/fx/CQ7Fx.h"
#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"
#include "ui/advanced/CQ7EqParams.h"
#include "ui/advanced/CQ7FxFigures.h"
#include "ui/advanced/CQ7GraphCurves.h"
#include "ui/advanced/CQ7LiveOverlay.h"
#include "ui/advanced/FxChainModel.h"
#include "ui/controls/CQ7Round.h"
#include "ui/controls/PatchAttachmentBase.h"
#include "ui/controls/PatchSlider.h"

#include <cmath>
#include <limits>

using GraphKind = AdvancedPanel::Section::GraphKind;
using CQ7Graph::SectionGraph;

namespace
{
// The fxKind value whose card gets the interactive EQ curve; other kinds get a figure without drag
// callbacks.
constexpr int kEqKind = 7;

// Whatever is neither an envelope nor an LFO shape is drawn as a filter, which matches the
// fall-through in computeGraphData. EQ and FX cards pick their drawing kind in makeFxCardGraph
// instead.
SectionGraph::Kind drawingKindOf (GraphKind kind)
{
    if (kind == GraphKind::Envelope)
        return SectionGraph::Kind::Envelope;
    if (kind == GraphKind::LfoShape)
        return SectionGraph::Kind::Curve;
    return SectionGraph::Kind::Filter;
}

// A plain value clamped to the range of the parameter a control's graph uses (0..1 without one).
float clampToRange (const juce::RangedAudioParameter* param, float plain)
{
    if (param == nullptr)
        return juce::jlimit (0.0f, 1.0f, plain);
    const auto& range = param->getNormalisableRange();
    return juce::jlimit (range.start, range.end, plain);
}

// Without a parameter this gives 1, the same top that clampToRange assumes, so the two agree on
// the scale.
float rangeEnd (const juce::RangedAudioParameter* param)
{
    return param == nullptr ? 1.0f : param->getNormalisableRange().end;
}

// A control's value as its knob writes it: the slider's own text, else the plain number.
juce::String valueText (const ParamControl& control, float value)
{
    if (control.slider != nullptr)
        return control.slider->getTextFromValue (value);
    return juce::String (value);
}
} // namespace

//==============================================================================
void AdvancedPanel::setLastSectionGraph (Section::GraphKind kind, const juce::String& id0, const juce::String& id1,
                                         const juce::String& id2, const juce::String& id3)
{
    // The graph goes to the section added last, so this has to run after that section is added and
    // before the next one is.
    if (sections.empty())
        return;
    auto& s = sections.back();
    s.graphKind = kind;
    s.graphIds = { id0, id1, id2, id3 };
    s.graph = std::make_unique<SectionGraph> (drawingKindOf (kind));
    // An LFO shape gets no callbacks and is display only. The callbacks copy the ids, so they stay
    // valid if the sections vector moves its elements.
    if (kind != Section::GraphKind::LfoShape)
        s.graph->setInteraction (makeGraphInteraction (kind, s.graphIds));
    // addChildComponent leaves the graph hidden until something makes it visible.
    addChildComponent (*s.graph);
}

void AdvancedPanel::makeFxCardGraph (Section& s)
{
    // fxKind and fxSlot must be set before this call: the kind selects the graph, and the EQ
    // callbacks keep a copy of the slot that does not follow a later change.
    const bool eq = s.fxKind == kEqKind;
    s.graphKind = eq ? Section::GraphKind::Eq : Section::GraphKind::FxFigure;
    s.graph = std::make_unique<SectionGraph> (eq ? SectionGraph::Kind::Eq : SectionGraph::Kind::Curve);
    if (eq)
        s.graph->setInteraction (makeEqInteraction (s.fxSlot));
    addChildComponent (*s.graph);
}

ParamControl* AdvancedPanel::controlFor (const juce::String& id) const
{
    // An empty id is a normal input: eqGainId returns one for bands without a gain, and callers
    // take the null result as "nothing to do".
    if (id.isEmpty())
        return nullptr;
    for (auto* c : controls)
        if (c->paramId == id)
            return c;
    return nullptr;
}

//==============================================================================
namespace
{
// The edited part's value of a patch parameter, or a host parameter's; the fallback for neither.
float scopedRead (const AdvancedPanel& panel, const juce::String& id, float fallback)
{
    if (id.isEmpty())
        return fallback;
    auto& ref = panel.readRefFor (id);
    if (ref.isPatch)
        return panel.readScoped (ref, id, fallback);
    return ref.rawValue != nullptr ? ref.rawValue->load() : fallback;
}
} // namespace

// Returns the knob position rather than the plain number, so the envelope stages share one scale
// with writeGraphNorm, which converts the other way. A parameter without a readable value is shown
// at its default, and an id without a control gives 0.
float AdvancedPanel::readParamNorm (const juce::String& id) const
{
    const auto* control = controlFor (id);
    if (control == nullptr)
        return 0.0f;
    const auto* param = control->graphParam();
    return CQ7Graph::knobPosition (param, scopedRead (*this, id, CQ7Graph::defaultPlain (param)));
}

float AdvancedPanel::readFxFrame (const Section& s, int frame, float fallback) const
{
    // The frame must exist for this kind of effect and the slot must be in range before the id
    // list is indexed below.
    const auto* f = CQ7Fx::frameFor (s.fxKind, frame);
    if (f == nullptr || s.fxSlot < 0 || s.fxSlot >= CQ7Limits::kFxSlots)
        return fallback;
    // The ids lie slot after slot in one flat list: frame 2 of slot 1 is at kFramesPerSlot + 2.
    const auto& id = CQ7IDs::fxFrameIds()[(size_t) (s.fxSlot * CQ7Limits::kFramesPerSlot + frame)];
    // NaN stands for "no value", because an ordinary number such as 0 could be a real stored one.
    // It needs std::isnan, as NaN never compares equal to itself.
    const float stored = scopedRead (*this, id, std::numeric_limits<float>::quiet_NaN());
    return std::isnan (stored) ? fallback : CQ7Fx::plainValue (*f, stored);
}

CQ7Graph::Data AdvancedPanel::computeGraphData (const Section& s) const
{
    const auto& ids = s.graphIds;
    switch (s.graphKind)
    {
        // The four ids are attack, decay, sustain and release, in the order that graphHandleText
        // and the drag code index them.
        case Section::GraphKind::Envelope:
            return CQ7Graph::envelopeData (readParamNorm (ids[0]), readParamNorm (ids[1]), readParamNorm (ids[2]),
                                           readParamNorm (ids[3]));
        case Section::GraphKind::LfoShape:
            return CQ7Graph::lfoData (scopedRead (*this, ids[0], 0.0f), scopedRead (*this, ids[1], 0.5f));
        case Section::GraphKind::Eq:
            return CQ7Graph::eqData (readEqParams (s.fxSlot));
        case Section::GraphKind::FxFigure:
            return CQ7FxFig::figureData (s.fxKind,
                                         [this, &s] (int k, float fallback) { return readFxFrame (s, k, fallback); });
        case Section::GraphKind::None:
        case Section::GraphKind::Filter:
        default:
            break;
    }
    // For a filter the ids are type, cutoff, resonance and on switch. With no switch id the filter
    // counts as on; otherwise a switch value that rounds to 0 draws it inactive.
    const bool active = ids[3].isEmpty() || CQ7Round::halfAway (scopedRead (*this, ids[3], 0.0f)) != 0;
    return CQ7Graph::filterData (scopedRead (*this, ids[0], 0.0f), scopedRead (*this, ids[1], 1000.0f),
                                 scopedRead (*this, ids[2], 0.0f), active);
}

//==============================================================================
void AdvancedPanel::writeGraphNorm (const juce::String& id, float normalised)
{
    if (auto* control = controlFor (id))
        control->graphWriteRaw (CQ7Graph::plainAtKnob (control->graphParam(), normalised));
}

juce::String AdvancedPanel::eqFreqId (int slot, int band)
{
    // A slot out of range gives an empty id, which controlFor turns into null, so the callbacks
    // need no slot check of their own.
    if (slot < 0 || slot >= CQ7Limits::kFxSlots)
        return {};
    return CQ7IDs::fxFrameIds()[(size_t) (slot * CQ7Limits::kFramesPerSlot + CQ7Graph::eqFreqFrame (band))];
}

juce::String AdvancedPanel::eqGainId (int slot, int band)
{
    // Bands 1 and 2 have a gain. For the others the frame is -1 and the id empty, which keeps a
    // vertical drag on them from writing a gain.
    const int frame = band == 1 || band == 2 ? CQ7Graph::eqGainFrame (band) : -1;
    if (slot < 0 || slot >= CQ7Limits::kFxSlots || frame < 0)
        return {};
    return CQ7IDs::fxFrameIds()[(size_t) (slot * CQ7Limits::kFramesPerSlot + frame)];
}

// Labels a handle with the values it stands for. Envelope handle 1 names both decay and sustain,
// the same pair its reset restores; a missing control leaves its piece of the label empty.
juce::String AdvancedPanel::graphHandleText (Section::GraphKind kind, const std::array<juce::String, 4>& ids,
                                             int handle) const
{
    const auto piece = [this] (const juce::String& id, const char* tag) -> juce::String
    {
        const auto* control = controlFor (id);
        if (control == nullptr)
            return {};
        return juce::String (tag) + " " + valueText (*control, scopedRead (*this, id, 0.0f));
    };
    if (kind == Section::GraphKind::Envelope)
    {
        if (handle == 0)
            return piece (ids[0], "A");
        if (handle == 1)
            return piece (ids[1], "D") + "  " + piece (ids[2], "S");
        if (handle == 2)
            return piece (ids[3], "R");
        return {};
    }
    if (kind == Section::GraphKind::Filter && handle == 0)
        return piece (ids[1], "Cut") + "  " + piece (ids[2], "Reso");
    return {};
}

// The callbacks capture this, so the panel must outlive any call to them, and they hold their own
// copies of kind and ids.
SectionGraph::Interaction AdvancedPanel::makeGraphInteraction (Section::GraphKind kind,
                                                               const std::array<juce::String, 4>& ids)
{
    SectionGraph::Interaction in;
    in.onBegin = [this] { processor.beginManualEdit(); };
    in.onDrag = [this, kind, ids] (int handle, juce::Point<float> p)
    {
        if (kind == Section::GraphKind::Envelope)
        {
            // Both values are read before the loop writes, so one drag step is worked out from a
            // single starting state. Each result pairs an index into ids with a new knob position.
            const float attack = readParamNorm (ids[0]), decay = readParamNorm (ids[1]);
            for (const auto& [stage, position] : CQ7Graph::envelopeDrag (handle, p, attack, decay))
                writeGraphNorm (ids[(size_t) stage], position);
        }
        else if (kind == Section::GraphKind::Filter && handle == 0)
        {
            auto* cutoff = controlFor (ids[1]);
            auto* reso = controlFor (ids[2]);
            // Both controls must exist before either is written, so a drag cannot move half of the
            // pair.
            if (cutoff == nullptr || reso == nullptr)
                return;
            cutoff->graphWriteRaw (clampToRange (cutoff->graphParam(), CQ7Graph::hzOfX (p.x)));
            const int type = CQ7Round::halfAway (scopedRead (*this, ids[0], 0.0f));
            if (type != 4) // a notch has no peak to follow: its handle moves the cutoff only
            {
                const auto* param = reso->graphParam();
                // The height is read against the filter type and the top of the resonance range,
                // then clamped like the cutoff.
                reso->graphWriteRaw (clampToRange (param, CQ7Graph::filterResoFromY (type, p.y, rangeEnd (param))));
            }
        }
        refreshGraphs();
    };
    in.onEnd = [this, ids]
    {
        // The edit is closed before the teardown check, so beginManualEdit gets its counterpart
        // even when the panel is going away. The rest touches controls and graphs and is skipped
        // then.
        processor.endManualEditImpl ("");
        if (graphsTearingDown)
            return;
        for (const auto& id : ids)
            if (auto* control = controlFor (id); control != nullptr && control->attachment != nullptr)
                control->attachment->refreshFromPatch();
        refreshGraphs();
    };
    in.onReset = [this, kind, ids] (int handle)
    {
        // A reset writes the default through the same graphWriteRaw path as a drag. The filter
        // handle restores cutoff and resonance but leaves the type and the on switch alone.
        const auto reset = [this] (const juce::String& id)
        {
            if (auto* control = controlFor (id))
                control->graphWriteRaw (CQ7Graph::defaultPlain (control->graphParam()));
        };
        if (kind == Section::GraphKind::Envelope)
        {
            if (handle == 0)
                reset (ids[0]);
            else if (handle == 1)
            {
                reset (ids[1]);
                reset (ids[2]);
            }
            else if (handle == 2)
                reset (ids[3]);
        }
        else if (kind == Section::GraphKind::Filter && handle == 0)
        {
            reset (ids[1]);
            reset (ids[2]);
        }
        refreshGraphs();
    };
    in.handleText = [this, kind, ids] (int handle) { return graphHandleText (kind, ids, handle); };
    return in;
}

SectionGraph::Interaction AdvancedPanel::makeEqInteraction (int slot)
{
    // Band handles: 0 high-pass, 1 bell 1, 2 bell 2, 3 low-pass. The pass filters move in frequency only.
    SectionGraph::Interaction in;
    in.onBegin = [this] { processor.beginManualEdit(); };
    in.onDrag = [this, slot] (int band, juce::Point<float> p)
    {
        // Frequency and gain are written independently, unlike the filter's pair: a missing
        // control skips just its own write.
        if (auto* freq = controlFor (eqFreqId (slot, band)))
            freq->graphWriteRaw (clampToRange (freq->graphParam(), CQ7Graph::hzOfX (p.x)));
        if (auto* gain = controlFor (eqGainId (slot, band)))
            gain->graphWriteRaw (clampToRange (gain->graphParam(), CQ7Graph::eqGainFromY (p.y)));
        refreshGraphs();
    };
    in.onEnd = [this, slot]
    {
        processor.endManualEditImpl ("");
        if (graphsTearingDown)
            return;
        // Bands 0 and 3 yield an empty gain id here, which controlFor answers with null, so one
        // loop serves all four bands.
        for (int band = 0; band < 4; ++band)
            for (const auto& id : { eqFreqId (slot, band), eqGainId (slot, band) })
                if (auto* control = controlFor (id); control != nullptr && control->attachment != nullptr)
                    control->attachment->refreshFromPatch();
        refreshGraphs();
    };
    in.onReset = [this, slot] (int band)
    {
        for (const auto& id : { eqFreqId (slot, band), eqGainId (slot, band) })
            if (auto* control = controlFor (id))
                control->graphWriteRaw (CQ7Graph::defaultPlain (control->graphParam()));
        refreshGraphs();
    };
    in.handleText = [this, slot] (int band)
    {
        auto text = CQ7Graph::eqBandName (band);
        // The value comes from the control's own readRaw, not through scopedRead as in
        // graphHandleText.
        const auto value = [] (const ParamControl& c) { return valueText (c, c.readRaw (c.graphParam())); };
        if (const auto* freq = controlFor (eqFreqId (slot, band)))
            text << " " << value (*freq);
        if (const auto* gain = controlFor (eqGainId (slot, band)))
            text << "  " << value (*gain);
        return text;
    };
    return in;
}

void AdvancedPanel::endGraphGestures (bool tearingDown)
{
    // Set before the loop because onEnd tests it. Passing false also lets refreshGraphs work
    // again.
    graphsTearingDown = tearingDown;
    for (auto& s : sections)
    {
        if (s.graph == nullptr || s.graph->dragHandle < 0)
            continue;
        auto& g = *s.graph;
        // dragMoved is saved first, and the drag state is cleared before onEnd runs, because onEnd
        // can refresh the graphs and this one must no longer count as dragged by then. A press
        // that did not move ends without a callback.
        const bool open = g.dragMoved;
        g.dragHandle = -1;
        g.dragMoved = false;
        if (open && g.interaction.onEnd)
            g.interaction.onEnd();
    }
}

//==============================================================================
void AdvancedPanel::refreshFmView (CQ7FmAlgo::View& view) const
{
    // The edited part's algorithm, operator levels and feedback: the picture of what the FM voice plays.
    view.algorithm = CQ7Round::halfAway (scopedRead (*this, CQ7IDs::fmAlgo.getParamID(), 0.0f));
    const auto& levels = CQ7IDs::fmOpLevelParamIds();
    for (size_t op = 0; op < levels.size(); ++op)
        view.levels[op] = scopedRead (*this, levels[op].getParamID(), 1.0f);
    view.feedback = scopedRead (*this, CQ7IDs::fmFeedback.getParamID(), 0.0f);
    // Comes last so that the view is rebuilt from a complete set of algorithm, levels and
    // feedback.
    view.rebuild();
}

void AdvancedPanel::refreshGraphs()
{
    if (graphsTearingDown)
        return;
    for (size_t i = 0; i < sections.size(); ++i)
    {
        auto& s = sections[i];
        // Sections on other pages keep their old data until a refresh runs while their page is
        // active.
        if (! isOnActivePage ((int) i))
            continue;
        if (s.fmView != nullptr)
            refreshFmView (*s.fmView);
        if (s.graph != nullptr)
            s.graph->setData (computeGraphData (s));
    }
    refreshStepViews();
    refreshLiveOverlays();
}

void AdvancedPanel::refreshLiveOverlays()
{
    ++overlayRefreshes;
    for (size_t i = 0; i < sections.size(); ++i)
    {
        auto& s = sections[i];
        if (s.graph == nullptr || s.graphKind != Section::GraphKind::FxFigure || ! isOnActivePage ((int) i))
            continue;
        CQ7FxFig::Overlay overlay;
        const bool slotOk = s.fxSlot >= 0 && s.fxSlot < CQ7Limits::kFxSlots;
        // Without a chain model, a slot in range counts as switched on.
        const bool on = slotOk && (fxChain == nullptr || fxChain->onAt (s.fxSlot));
        if (s.graph->isVisible() && on)
            overlay =
                CQ7FxFig::liveOverlay (processor, s.fxSlot, s.fxKind,
                                       [this, &s] (int k, float fallback) { return readFxFrame (s, k, fallback); });
        // An empty overlay is passed on too: it replaces the previous one once the card is hidden
        // or its effect is off.
        s.graph->setOverlay (overlay.kind, overlay.values);
    }
}

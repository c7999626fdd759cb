// The panel's side of the card graphs: the data each card's graph shows for the edited part, handle
// drags and resets written back as one undo step each, repaints only on change, and the live overlay
// of a playing effect unit.

#include "PanelRig.h"

#include "ReadingUnit.h"
#include "dsp/fx/CQ7Fx.h"
#include "dsp/fx/FxUnit.h"
#include "params/CQ7IDs.h"
#include "support/ClockPin.h"
#include "support/LockHeldElsewhere.h"
#include "support/MouseEvents.h"
#include "ui/advanced/CQ7GraphCurves.h"
#include "ui/controls/PatchSlider.h"
#include "ui/controls/ScopedManualEdit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace
{
using Access = AdvancedPanelTest::Access;
using Section = AdvancedPanel::Section;
using GraphKind = Section::GraphKind;
using Graph = CQ7Graph::SectionGraph;
using Pt = juce::Point<float>;

// The rig's panel on the SYNTH page with an "Amp Env" card built through the panel's own factory, its
// graph 200 x 100 px of plot.
struct GraphRig : CQ7Test::PanelRig
{
    // The page is set first because its layout places graphs too; the bounds given below would
    // otherwise be replaced.
    GraphRig()
    {
        panel->setPage (AdvancedPanel::synthPage);
        // Added only when the panel has no such card, so the tests run on either kind of panel.
        if (Access::find (*panel, "Amp Env") == nullptr)
        {
            Access::addCard (*panel, AdvancedPanel::synthPage, "Amp Env",
                             { { { "aEnvA", 1 }, "Attack" },
                               { { "aEnvD", 1 }, "Decay" },
                               { { "aEnvS", 1 }, "Sustain" },
                               { { "aEnvR", 1 }, "Release" } });
            // Acts on the section added last, so it has to come straight after addCard.
            Access::setLastSectionGraph (*panel, GraphKind::Envelope, "aEnvA", "aEnvD", "aEnvS", "aEnvR");
        }
        // The 18 px beyond 200 x 100 are the margin around the plot. Fixed bounds keep pixel
        // positions in the drag tests independent of the layout.
        card ("Amp Env").graph->setBounds (0, 0, 218, 118);
        card ("Amp Env").graph->setVisible (true);
        refresh();
    }

    // The card must own a graph; the pointer is dereferenced without a check.
    Graph& graph (const juce::String& title) { return *card (title).graph; }
    void refresh() { Access::refreshGraphs (*panel); }
    // Gives the knob position, where value() gives the plain value stored for the edited part. An
    // id that no control shows reads as 0.
    float norm (const juce::String& id) { return panel->readParamNorm (id); }
    float value (const juce::String& id) { return processor->getPatchValue (processor->getEditedPart(), id, -1.0f); }

    ParamControl& control (const juce::String& id)
    {
        for (auto* c : Access::controls (*panel))
            if (c->paramId == id)
                return *c;
        jassertfalse;
        return *Access::controls (*panel)[0];
    }

    // A plain value at a knob position of the control's range.
    void writeNorm (const juce::String& id, float position)
    {
        // The range comes from the control's own parameter, so the id needs a control on this
        // panel.
        write (id, CQ7Graph::plainAtKnob (control (id).graphParam(), position));
    }

    // One drag of a handle from its place to a normalised position, through the graph's mouse handlers.
    void drag (Graph& g, int handle, Pt to, juce::ModifierKeys mods = CQ7Test::leftButton)
    {
        // The start point comes from the graph's current data, so after a patch write the graph
        // has to be refreshed before a drag. One press, one move and one release then make up a
        // single gesture.
        const auto from = g.toPixel (g.data.handles[(size_t) handle]);
        g.mouseDown (CQ7Test::mouseEvent (g, from, mods));
        g.mouseDrag (CQ7Test::mouseEvent (g, g.toPixel (to), mods));
        g.mouseUp (CQ7Test::mouseEvent (g, g.toPixel (to), mods));
    }

    void doubleClick (Graph& g, int handle)
    {
        // Sends only the double-click event, with a click count of 2 and no press or release
        // around it, so a reset has to open and close its own edit.
        g.mouseDoubleClick (
            CQ7Test::mouseEvent (g, g.toPixel (g.data.handles[(size_t) handle]), CQ7Test::leftButton, 2));
    }
};

// An EQ put into slot 1 through the processor: the FX page builds its card, graph and controls, and
// lays the graph out in the card's graph band.
Section& addEqCard (GraphRig& r)
{
    // The checks here are EXPECT because gtest's ASSERT macros need a function that returns void.
    // The reference returned points into the panel's section list, so use it only until the cards
    // are next rebuilt.
    auto& p = *r.processor;
    EXPECT_TRUE (p.setPatchValue (p.getEditedPart(), "fxSlot1", 7.0f));
    r.panel->refreshFromPatch();
    r.panel->setPage (AdvancedPanel::fxPage);
    Section* eq = nullptr;
    // Found by slot and not by title, so the kind can be checked as a separate fact below.
    for (auto& s : Access::sections (*r.panel))
        if (s.fxSlot == 0)
            eq = &s;
    EXPECT_NE (eq, nullptr);
    EXPECT_EQ (eq->fxKind, 7);
    EXPECT_TRUE (eq->graph->isVisible());
    EXPECT_FALSE (eq->graph->getBounds().isEmpty());
    r.refresh();
    return *eq;
}
} // namespace

//==============================================================================
TEST (AdvCurves, EnvelopeCardFollowsItsKnobPositions)
{
    GraphRig r;
    const char* ids[] = { "aEnvA", "aEnvD", "aEnvS", "aEnvR" };
    struct Case
    {
        float position;
        // Expected x of the five curve points. At full knobs attack and decay take 0.26 each, the
        // sustain stretch 0.18 and release 0.30, which ends at 1.0. At zero each knob's segment
        // keeps a tenth of its width while the stretch stays 0.18: 0.026, 0.052, 0.232, 0.262.
        std::array<float, 5> xs;
    } cases[] = { { 0.0f, { 0.0f, 0.026f, 0.052f, 0.232f, 0.262f } }, { 1.0f, { 0.0f, 0.26f, 0.52f, 0.70f, 1.0f } } };
    for (const auto& c : cases)
    {
        for (const auto* id : ids)
            r.writeNorm (id, c.position);
        r.refresh();
        const auto& d = r.graph ("Amp Env").data;
        ASSERT_EQ (d.curve.size(), 5u);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_NEAR (d.curve[i].x, c.xs[i], 1e-4f) << "knobs at " << c.position << ", point " << i;
        EXPECT_FLOAT_EQ (d.curve[2].y, c.position) << "the sustain level";
        ASSERT_EQ (d.handles.size(), 3u);
        // The release handle sits on the end of the curve, so it moves with all the segments
        // before it.
        EXPECT_EQ (d.handles[2], d.curve[4]);
    }
    // An unknown id and a real one without a control both read as 0, so a zero here does not prove
    // that a knob is at its lowest.
    EXPECT_EQ (r.panel->readParamNorm ("noSuchId"), 0.0f);
    EXPECT_EQ (r.panel->readParamNorm ("voiceMode"), 0.0f) << "no control shows it on this panel";
}

TEST (AdvCurves, FilterCardsAndTheSecondFiltersRouting)
{
    GraphRig r;
    ASSERT_NE (r.card ("Filter").graph, nullptr);
    ASSERT_NE (r.card ("Filter 2").graph, nullptr);
    EXPECT_EQ (r.graph ("Filter").kind, Graph::Kind::Filter);
    EXPECT_FALSE (r.card ("Filter").graphRect.isEmpty()) << "the layout places the graph";
    EXPECT_EQ (r.graph ("Filter").getBounds(), r.card ("Filter").graphRect);
    EXPECT_TRUE (r.graph ("Filter").isVisible());
    // Both start at the opposite of what is expected, so a call that left them alone would fail.
    bool self = false, children = true;
    r.graph ("Filter").getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self && ! children) << "a graph with handles takes clicks, its children never";

    r.write ("filterType", 1.0f);
    r.write ("filterCutoff", 600.0f);
    r.write ("filterReso", 0.5f);
    r.refresh();
    const auto& d = r.graph ("Filter").data;
    // The axis is logarithmic from 20 Hz over a factor of 1000, whose natural logarithm is
    // 6.9077554. A cutoff of 600 Hz is 30 times 20 Hz, so the marker lies at about 0.492.
    EXPECT_NEAR (d.markerX, std::log (30.0f) / 6.9077554f, 1e-4f);
    ASSERT_EQ (d.handles.size(), 1u);
    EXPECT_EQ (d.curve.size(), 96u);
    // The expected height uses the same curve helpers as the graphs. What is tested is that type 1
    // and resonance 0.5 reach them, not the formulas themselves.
    EXPECT_NEAR (d.handles[0].y, CQ7Graph::filterYOfDb (CQ7Graph::decibels (CQ7Graph::filterPeakGain (1, 0.5f))),
                 1e-5f);

    // Ends on 0 again, so the second filter has to go inactive as well as active. Only 0 turns it
    // off.
    for (const float routing : { 0.0f, 1.0f, 2.0f, 0.0f })
    {
        r.write ("filterRouting", routing);
        r.refresh();
        EXPECT_EQ (r.graph ("Filter 2").data.active, routing != 0.0f) << "routing " << routing;
        EXPECT_TRUE (r.graph ("Filter").data.active) << "the first filter has no routing";
    }
}

TEST (AdvCurves, LfoCardsShowTheirShapeAndSkew)
{
    GraphRig r;
    r.panel->setPage (AdvancedPanel::modPage);
    for (const auto* title : { "LFO 1", "LFO 2" })
    {
        auto& g = r.graph (title);
        EXPECT_EQ (g.kind, Graph::Kind::Curve);
        EXPECT_EQ (g.data.label, "Sine") << title;
        EXPECT_EQ (g.data.curve.size(), 129u);
        EXPECT_EQ (g.interaction.onDrag, nullptr) << "LFO graphs have no handles";
        // Starts from true, the opposite of the expected answer, for the same reason as in the
        // filter test.
        bool self = true, children = true;
        g.getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children) << title << ": clicks fall through to the card";
        EXPECT_EQ (g.getHeight(), 125) << title << ": MOD graphs are 125 px high";
    }
    // Both LFOs get the same skew, but only the triangle's label mentions it; for S&H the value is
    // stored and left out of the text.
    r.write ("lfoShape", 1.0f);
    r.write ("lfoSkew", 0.3f);
    r.write ("lfo2Shape", 3.0f);
    r.write ("lfo2Skew", 0.3f);
    r.refresh();
    EXPECT_EQ (r.graph ("LFO 1").data.label, "Triangle  skew 30%");
    EXPECT_EQ (r.graph ("LFO 2").data.label, "S&H");
}

//==============================================================================
TEST (AdvGraphEdit, EnvelopeHandlesWriteTheKnobPositions)
{
    GraphRig r;
    for (const auto* id : { "aEnvA", "aEnvD", "aEnvS", "aEnvR" })
        r.writeNorm (id, 0.4f);
    r.refresh();
    // The callbacks are called directly, without the mouse handlers, so this test covers the step
    // from position to parameter and not the grouping into undo steps.
    auto& in = r.graph ("Amp Env").interaction;

    // Each handle dragged onto its own place changes nothing.
    const auto handles = r.graph ("Amp Env").data.handles;
    // The handles were copied beforehand, so the positions stay those of the 0.4 knobs while the
    // callbacks write. All four parameters are checked after each drag, which also shows a handle
    // writing to a neighbour.
    for (int h = 0; h < 3; ++h)
    {
        in.onDrag (h, handles[(size_t) h]);
        for (const auto* id : { "aEnvA", "aEnvD", "aEnvS", "aEnvR" })
            EXPECT_NEAR (r.norm (id), 0.4f, 1e-3f) << "handle " << h << ", " << id;
    }

    // The attack handle reaches its full value at x 0.26, so -0.5 clamps to 0 and 0.9 to 1. By the
    // decay rows the attack has been left at 1, its point at 0.26; x 0 then asks for a negative
    // decay, which becomes 0, while y 0.5 still sets the sustain.
    struct Case
    {
        int handle;
        Pt to;
        const char* id;
        float expected;
    } cases[] = {
        { 0, { -0.5f, 1.0f }, "aEnvA", 0.0f }, { 0, { 0.26f, 1.0f }, "aEnvA", 1.0f },
        { 0, { 0.9f, 1.0f }, "aEnvA", 1.0f },  { 2, { 1.5f, 0.0f }, "aEnvR", 1.0f },
        { 1, { 0.0f, 0.5f }, "aEnvD", 0.0f },  { 1, { 0.0f, 0.5f }, "aEnvS", 0.5f },
    };
    for (const auto& c : cases)
    {
        r.writeNorm (c.id, 0.4f);
        in.onDrag (c.handle, c.to);
        EXPECT_NEAR (r.norm (c.id), c.expected, 1e-3f) << "handle " << c.handle << " to " << c.to.x << ", " << c.to.y;
    }
    const auto& sustain = r.control ("aEnvS");
    // The same result in plain units, so the value written to the patch is checked and not only
    // the knob position read back.
    EXPECT_NEAR (r.value ("aEnvS"), CQ7Graph::plainAtKnob (sustain.graphParam(), 0.5f), 1e-4f)
        << "y 0.5 gives the sustain knob's middle";
}

TEST (AdvGraphEdit, EveryDragAndResetIsOneUndoStepAndTheKnobsFollow)
{
    GraphRig r;
    auto& env = r.graph ("Amp Env");
    {
        // Each block makes its own counter, so counts start from zero and do not depend on the
        // block before.
        CQ7Test::UndoSteps steps (*r.processor);
        // x 0.2 is well past half of the 0.26 that a full attack takes, which is why the knob must
        // end above 0.5.
        r.drag (env, 0, { 0.2f, 1.0f });
        EXPECT_EQ (steps.count(), 1) << "an attack drag";
        EXPECT_GT (r.norm ("aEnvA"), 0.5f);
        ASSERT_NE (r.control ("aEnvA").slider, nullptr);
        // No refresh is called between the drag and these checks: the edit itself has to update
        // both the slider and the graph's data.
        EXPECT_NEAR ((float) r.control ("aEnvA").slider->getValue(), r.value ("aEnvA"), 1e-4f) << "the knob shows it";
        EXPECT_EQ (env.data.handles[0].x, env.data.curve[1].x) << "the graph follows";
    }
    {
        CQ7Test::UndoSteps steps (*r.processor);
        r.drag (env, 1, { 0.6f, 0.9f });
        EXPECT_EQ (steps.count(), 1) << "a decay drag writes decay and sustain in one step";
        EXPECT_NEAR (r.norm ("aEnvS"), 0.9f, 1e-3f);
    }
    {
        const auto* decay = r.control ("aEnvD").graphParam();
        const auto* sustain = r.control ("aEnvS").graphParam();
        CQ7Test::UndoSteps steps (*r.processor);
        // The decay handle stands for two parameters, so its reset puts both back to their
        // defaults within one step.
        r.doubleClick (env, 1);
        EXPECT_EQ (steps.count(), 1) << "a reset";
        EXPECT_NEAR (r.value ("aEnvD"), CQ7Graph::defaultPlain (decay), 1e-4f);
        EXPECT_NEAR (r.value ("aEnvS"), CQ7Graph::defaultPlain (sustain), 1e-4f);
        EXPECT_NEAR ((float) r.control ("aEnvS").slider->getValue(), r.value ("aEnvS"), 1e-4f);
    }
    {
        CQ7Test::UndoSteps steps (*r.processor);
        auto& g = r.graph ("Filter");
        // Gives the filter graph the same plot size as the envelope in place of its layout bounds.
        g.setBounds (0, 0, 218, 118);
        r.drag (g, 0, { 0.3f, 0.95f });
        EXPECT_EQ (steps.count(), 1) << "a filter drag moves cutoff and resonance in one step";
        EXPECT_NEAR (r.value ("filterCutoff"), CQ7Graph::hzOfX (0.3f), 0.5f);
        EXPECT_GT (r.value ("filterReso"), 0.5f);
        // The counter is not renewed, so the reset has to add a second step and not join the
        // drag's.
        r.doubleClick (g, 0);
        EXPECT_EQ (steps.count(), 2) << "and its reset one more";
        EXPECT_NEAR (r.value ("filterCutoff"), CQ7Graph::defaultPlain (r.control ("filterCutoff").graphParam()), 0.5f);
        EXPECT_NEAR (r.value ("filterReso"), CQ7Graph::defaultPlain (r.control ("filterReso").graphParam()), 1e-4f);
    }
    {
        CQ7Test::UndoSteps steps (*r.processor);
        auto& g = r.graph ("Amp Env");
        // Press and release at one point open and close a gesture that writes nothing, and this
        // must not leave an empty undo step.
        const auto at = g.toPixel (g.data.handles[0]);
        g.mouseDown (CQ7Test::mouseEvent (g, at, CQ7Test::leftButton));
        g.mouseUp (CQ7Test::mouseEvent (g, at, CQ7Test::leftButton));
        EXPECT_EQ (steps.count(), 0) << "a click without movement";
    }
}

TEST (AdvGraphEdit, FilterHandleResonanceAndNotch)
{
    GraphRig r;
    auto& in = r.graph ("Filter").interaction;
    const auto* reso = r.control ("filterReso").graphParam();
    const auto* cutoff = r.control ("filterCutoff").graphParam();
    // The upper limit is read from the parameter, with 1 as a fallback when the control has none.
    const float rMax = reso != nullptr ? reso->getNormalisableRange().end : 1.0f;
    // The plot begins at 20 Hz, but the parameter may begin higher, and the higher of the two
    // wins: a range from 30 Hz would give 30.
    const float lowest = std::max (20.0f, cutoff != nullptr ? cutoff->getNormalisableRange().start : 0.0f);

    r.write ("filterType", 0.0f);
    // With the mouse handlers left out, the test has to bracket the drags itself. Two positions in
    // one gesture also show that the second drag replaces the first.
    in.onBegin();
    in.onDrag (0, { 0.5f, 1.0f });
    EXPECT_NEAR (r.value ("filterReso"), rMax, 1e-4f) << "the top gives the largest resonance";
    // x -0.2 lies outside the plot and has to stop at the lowest cutoff.
    in.onDrag (0, { -0.2f, 0.0f });
    EXPECT_NEAR (r.value ("filterReso"), 0.0f, 1e-4f) << "the bottom gives none";
    EXPECT_NEAR (r.value ("filterCutoff"), lowest, 1e-3f) << "left of the plot";
    in.onEnd();

    // Type 4 is the notch. The drag goes to the same top position that gave type 0 its largest
    // resonance, so an unchanged 0.3 shows that y is ignored.
    r.write ("filterType", 4.0f);
    r.write ("filterReso", 0.3f);
    in.onBegin();
    in.onDrag (0, { 0.5f, 1.0f });
    in.onEnd();
    EXPECT_NEAR (r.value ("filterReso"), 0.3f, 1e-4f) << "a notch moves only the cutoff";
    EXPECT_NEAR (r.value ("filterCutoff"), CQ7Graph::hzOfX (0.5f), 0.5f);

    const auto text = in.handleText (0);
    EXPECT_TRUE (text.startsWith ("Cut ")) << text;
    EXPECT_TRUE (text.contains ("  Reso ")) << text;
}

TEST (AdvGraphEdit, EqHandlesWriteFrequencyAndBellGain)
{
    GraphRig r;
    auto& eq = addEqCard (r);
    ASSERT_NE (eq.graph, nullptr);
    EXPECT_EQ (eq.graphKind, GraphKind::Eq);
    auto& g = *eq.graph;
    ASSERT_EQ (g.data.handles.size(), 4u);
    // The slot argument counts from zero and the id from one: slot 0 gives fxSlot1.
    EXPECT_EQ (AdvancedPanel::eqFreqId (0, 0), "fxSlot1P2");
    EXPECT_EQ (AdvancedPanel::eqGainId (0, 1), "fxSlot1P8");
    EXPECT_EQ (AdvancedPanel::eqGainId (0, 3), "");

    // Effect frames are stored as 0 to 1, so the value is read through the control, which turns it
    // into the Hz or dB that the checks use.
    const auto plain = [&] (const juce::String& id) { return r.control (id).readRaw (r.control (id).graphParam()); };
    {
        CQ7Test::UndoSteps steps (*r.processor);
        // y 1.2 lies above the plot and clamps to the top edge, so the gain stops at 18 dB.
        r.drag (g, 1, { 0.4f, 1.2f });
        EXPECT_EQ (steps.count(), 1);
        EXPECT_NEAR (plain ("fxSlot1P8"), 18.0f, 1e-3f) << "a bell at the top writes +18 dB";
        EXPECT_NEAR (plain ("fxSlot1P7"), CQ7Graph::hzOfX (0.4f), 1.0f);
    }
    {
        // Kept from before the drag, to show that the high-pass handle leaves this value alone
        // although y is 0.9.
        const float q = plain ("fxSlot1P3");
        CQ7Test::UndoSteps steps (*r.processor);
        r.drag (g, 0, { 0.1f, 0.9f });
        EXPECT_EQ (steps.count(), 1);
        EXPECT_NEAR (plain ("fxSlot1P2"), CQ7Graph::hzOfX (0.1f), 0.5f);
        EXPECT_EQ (plain ("fxSlot1P3"), q) << "the high-pass ignores y";
        // The first block left this bell at +18 dB, so a gain of 0 can only come from the reset.
        r.doubleClick (g, 1);
        EXPECT_EQ (steps.count(), 2);
        EXPECT_NEAR (plain ("fxSlot1P8"), 0.0f, 1e-3f);
    }
    const char* names[] = { "HPF ", "M1 ", "M2 ", "LPF " };
    for (int band = 0; band < 4; ++band)
    {
        const auto text = g.interaction.handleText (band);
        EXPECT_TRUE (text.startsWith (names[band])) << text;
        // Two spaces separate a second value in the text. Only the bells, bands 1 and 2, have a
        // gain to put there.
        EXPECT_EQ (text.contains ("  "), band == 1 || band == 2) << text;
    }
}

TEST (AdvGraphEdit, RefreshRepaintsOnlyChangedGraphs)
{
    GraphRig r;
    // The spies go in after the rig's constructor has filled the graphs, so that first fill is not
    // counted.
    auto& filter = CQ7Test::RepaintSpy::installOn (r.graph ("Filter"));
    auto& env = CQ7Test::RepaintSpy::installOn (r.graph ("Amp Env"));
    r.refresh();
    r.refresh();
    EXPECT_EQ (filter.count, 0) << "unchanged data";
    EXPECT_EQ (env.count, 0);
    r.write ("filterCutoff", 2000.0f);
    r.refresh();
    EXPECT_GT (filter.count, 0) << "a new cutoff";
    EXPECT_EQ (env.count, 0) << "the envelope did not change";
    // Cleared by hand: one more refresh with the same cutoff must not repaint again, so the new
    // data has to have been remembered.
    filter.count = 0;
    r.refresh();
    EXPECT_EQ (filter.count, 0);
}

TEST (AdvGraphEdit, ClosingThePanelMidDragClosesTheEdit)
{
    GraphRig r;
    auto& g = r.graph ("Amp Env");
    CQ7Test::UndoSteps steps (*r.processor);
    const auto from = g.toPixel (g.data.handles[0]);
    // The press gets no matching release; the gesture is still open when the panel goes.
    g.mouseDown (CQ7Test::mouseEvent (g, from, CQ7Test::leftButton));
    g.mouseDrag (CQ7Test::mouseEvent (g, from + Pt (30.0f, 0.0f), CQ7Test::leftButton));
    // Destroys the graph along with the panel, so g must not be used from here on. The step
    // counter watches the processor, which lives on in the rig.
    r.panel.reset(); // the host closes the editor
    EXPECT_EQ (steps.count(), 1) << "the partial drag is one undo step";
    {
        // A separate edit as a probe: had the drag's edit stayed open, this write would have
        // joined it and the count would not reach 2.
        const ScopedManualEdit edit (*r.processor);
        r.write ("aEnvR", 1.0f);
    }
    EXPECT_EQ (steps.count(), 2) << "no edit was left open";
}

TEST (AdvGraphEdit, EffectCardGraphsSitInTheirBandAndDimWithTheSlotsPower)
{
    GraphRig r;
    auto& eq = addEqCard (r);
    const auto band = eq.graph->getBounds();
    EXPECT_TRUE (eq.fxCardRect.contains (band));
    // The controls are laid out around the graph's band, so none may reach into it and take its
    // clicks.
    for (auto* c : eq.controls)
        EXPECT_FALSE (c->getBounds().intersects (band)) << c->paramId << " overlaps the graph";
    // A negative slot marks a card that is no effect, and an empty rectangle one that the layout
    // has not placed; both are passed over.
    for (const auto& s : Access::sections (*r.panel))
        if (s.fxSlot >= 0 && ! s.fxCardRect.isEmpty())
        {
            ASSERT_NE (s.graph, nullptr) << s.title;
            EXPECT_TRUE (s.graph->isVisible()) << s.title;
            EXPECT_EQ (s.graph->kind, s.fxKind == 7 ? Graph::Kind::Eq : Graph::Kind::Curve) << s.title;
        }

    const juce::String on = CQ7IDs::fxSlotOnIds()[0];
    r.write (on, 0.0f);
    // Power dimming is applied by refreshFromPatch, not by the graph refresh that the other tests
    // use.
    r.panel->refreshFromPatch();
    // The tolerance covers rounding: JUCE keeps a component's alpha in 8 bits, so 0.32 reads back
    // as 82/255, about 0.3216. Full alpha comes back exactly.
    EXPECT_NEAR (eq.graph->getAlpha(), 0.32f, 0.01f) << "a switched-off slot's graph";
    r.write (on, 1.0f);
    r.panel->refreshFromPatch();
    EXPECT_EQ (eq.graph->getAlpha(), 1.0f);
}

TEST (AdvGraphEdit, EndingGesturesBeforeCardsGoLeavesNoEditOpen)
{
    GraphRig r;
    auto& eq = addEqCard (r);
    auto& g = *eq.graph;
    CQ7Test::UndoSteps steps (*r.processor);
    const auto from = g.toPixel (g.data.handles[1]);
    g.mouseDown (CQ7Test::mouseEvent (g, from, CQ7Test::leftButton));
    g.mouseDrag (CQ7Test::mouseEvent (g, from + Pt (0.0f, -20.0f), CQ7Test::leftButton));
    // Deletes the graph while its drag is open, and no release follows. From here eq and g refer
    // to a card that is gone, so the rest works through the rig and the counter.
    Access::rebuildFxCards (*r.panel); // the chain changed under the drag: the cards are built again
    EXPECT_EQ (steps.count(), 1);
    {
        const ScopedManualEdit edit (*r.processor);
        r.write ("aEnvR", 1.0f);
    }
    EXPECT_EQ (steps.count(), 2);
}

//==============================================================================
namespace
{
using CQ7Test::ReadingUnit;

// The rig's panel on the FX page with a Compressor card in slot 1, its unit a stub, the clock pinned.
struct OverlayRig : GraphRig
{
    CQ7Test::ClockPin clock { 1000 };
    // The stub units read this through a reference, so a new value shows at the next poll without
    // building the unit again.
    std::atomic<float> reading { -18.0f };
    // Hides the rig's lookup of the same name inside this struct. It points into the panel's
    // section list, so adding sections or rebuilding cards can leave it dangling.
    Section* card = nullptr;

    OverlayRig()
    {
        auto& p = *processor;
        // Set before the slot is written and the processor prepared, so the unit built for slot 1
        // is already the stub.
        p.setFxUnitFactoryForTests ([this] (FxKind k) { return std::make_unique<ReadingUnit> (k, reading); });
        p.getPart (0)->assigned.store (true);
        // In JUCE prepareToPlay does not record the rate and block size; the host side does that
        // with this call, so a test has to make it as well.
        p.setRateAndBufferSizeDetails (48000.0, 256);
        p.prepareToPlay (48000.0, 256);
        EXPECT_TRUE (p.setPatchValue (0, "fxSlot1", (float) FxKind::Compressor));
        Section s;
        s.page = AdvancedPanel::fxPage;
        s.title = "Compressor";
        s.fxKind = (int) FxKind::Compressor;
        s.fxSlot = 0;
        auto& sections = Access::sections (*panel);
        sections.push_back (std::move (s));
        // The graph is made on the section already in the list, since s has been moved from. The
        // pointer is taken after that, when the list no longer grows.
        Access::makeFxCardGraph (*panel, sections.back());
        card = &sections.back();
        panel->setPage (AdvancedPanel::fxPage);
        card->graph->setBounds (0, 0, 218, 118);
        card->graph->setVisible (true);
    }

    void blockAt (std::uint32_t ms)
    {
        // The clock is set before the block runs, so the block counts as played at this time. The
        // buffer is silent: the overlay's level comes from the stub and not from audio.
        clock.set (ms);
        juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), 256);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    // One poll at a given time. The clock may go backwards, which lets a test return to a moment
    // shortly after the last block.
    int kindAt (std::uint32_t ms)
    {
        clock.set (ms);
        panel->refreshLiveOverlays();
        return card->graph->overlayKind;
    }
};
} // namespace

TEST (AdvOverlay, TheCardShowsItsUnitsReadingWhileThePartPlays)
{
    OverlayRig r;
    EXPECT_EQ (r.card->graph->kind, Graph::Kind::Curve);
    EXPECT_EQ (r.card->graphKind, GraphKind::FxFigure);
    EXPECT_EQ (r.card->graph->interaction.onDrag, nullptr) << "figures have no handles";
    EXPECT_EQ (r.kindAt (1000), Graph::kNoOverlay) << "no block yet";

    r.blockAt (2000);
    // The reading stays up for 250 ms after the last block, that limit included; one millisecond
    // more takes it away.
    EXPECT_EQ (r.kindAt (2250), Graph::kLevelPoint);
    // The level point runs over 60 dB up to 0 dB: -18 lies 42 dB above the bottom, so it sits at
    // 0.7.
    EXPECT_NEAR (r.card->graph->overlay[0], 42.0f / 60.0f, 1e-5f) << "the -18 dB input";
    EXPECT_EQ (r.kindAt (2251), Graph::kNoOverlay) << "251 ms after the last block";

    r.reading = FxUnit::kNothingToShow;
    // The time goes back to 100 ms after the block, so from here an empty overlay cannot be put
    // down to age. Each condition is undone before the next is tried.
    EXPECT_EQ (r.kindAt (2100), Graph::kNoOverlay) << "a sleeping unit";
    r.reading = -18.0f;

    // No block runs between this write and the poll, so the switch has to take effect while the
    // unit still holds a valid reading.
    EXPECT_TRUE (r.processor->setPatchValue (0, CQ7IDs::fxSlotOnIds()[0], 0.0f));
    EXPECT_EQ (r.kindAt (2100), Graph::kNoOverlay) << "the slot switched off";
    EXPECT_TRUE (r.processor->setPatchValue (0, CQ7IDs::fxSlotOnIds()[0], 1.0f));
    EXPECT_EQ (r.kindAt (2100), Graph::kLevelPoint);

    r.card->graph->setVisible (false);
    EXPECT_EQ (r.kindAt (2100), Graph::kNoOverlay) << "a hidden graph";
    r.card->graph->setVisible (true);

    r.card->fxKind = (int) FxKind::Distortion; // the card of another kind than the slot's unit
    EXPECT_EQ (r.kindAt (2100), Graph::kNoOverlay);
    r.card->fxKind = (int) FxKind::Compressor;

    {
        // Another thread holds the patch lock, so the poll has to give up at once and show
        // nothing; waiting here would stall the interface.
        CQ7Test::LockHeldElsewhere busy (r.processor->getPatchLock());
        EXPECT_EQ (r.kindAt (2100), Graph::kNoOverlay) << "the message thread never waits";
    }

    // The overlay comes back once the lock is free. It also has to be in place before the spy goes
    // in, or its return would count as a repaint.
    EXPECT_EQ (r.kindAt (2100), Graph::kLevelPoint);
    auto& spy = CQ7Test::RepaintSpy::installOn (*r.card->graph);
    const int before = r.panel->overlayRefreshes;
    r.kindAt (2110);
    r.kindAt (2120);
    EXPECT_EQ (spy.count, 0) << "an unchanged overlay";
    // Both polls did run, so the missing repaints come from comparing the overlay and not from
    // skipping the work.
    EXPECT_EQ (r.panel->overlayRefreshes, before + 2);
    r.reading = -6.0f;
    r.kindAt (2130);
    EXPECT_GT (spy.count, 0) << "a new level";
}

TEST (AdvCurves, TheLayoutPlacesEveryCardGraph)
{
    CQ7Test::PanelRig r;
    struct Case
    {
        int page;
        const char* title;
        Graph::Kind kind;
        bool handles;
    } cases[] = {
        { AdvancedPanel::synthPage, "Filter", Graph::Kind::Filter, true },
        { AdvancedPanel::synthPage, "Filter 2", Graph::Kind::Filter, true },
        { AdvancedPanel::synthPage, "Filter Env", Graph::Kind::Envelope, true },
        { AdvancedPanel::synthPage, "Amp Env", Graph::Kind::Envelope, true },
        { AdvancedPanel::modPage, "LFO 1", Graph::Kind::Curve, false },
        { AdvancedPanel::modPage, "LFO 2", Graph::Kind::Curve, false },
    };
    // Each card's page has to be shown first, since visibility and bounds are checked as the
    // layout leaves them.
    for (const auto& c : cases)
    {
        r.panel->setPage (c.page);
        auto* s = Access::find (*r.panel, c.title);
        if (s == nullptr)
            continue; // a card this build does not have yet
        ASSERT_NE (s->graph, nullptr) << c.title;
        EXPECT_EQ (s->graph->kind, c.kind) << c.title;
        EXPECT_EQ (s->graph->getBounds(), s->graphRect) << c.title;
        // The layout may vary the height, but a graph gets at least 48 px.
        EXPECT_GE (s->graphRect.getHeight(), 48) << c.title;
        EXPECT_TRUE (s->cardRect.contains (s->graphRect)) << c.title;
        EXPECT_TRUE (s->graph->isVisible()) << c.title;
        EXPECT_EQ (s->graph->data.handles.empty(), ! c.handles) << c.title;
        // Moves to a page the card is not on: SYNTH for MOD cards and MOD for the others. The
        // graph must be hidden there, and the next pass sets its own page again.
        r.panel->setPage (c.page == AdvancedPanel::modPage ? AdvancedPanel::synthPage : AdvancedPanel::modPage);
        EXPECT_FALSE (s->graph->isVisible()) << c.title << " on another page";
    }
}

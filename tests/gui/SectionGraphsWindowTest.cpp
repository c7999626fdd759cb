// The cards' graphs in the real editor on the (virtual) display, at UI scales 100 % and 150 %, while a
// host thread plays a held note: the filter and envelope graphs of a factory sound, real drags and
// double-clicks on their handles through the window's peer, the LFO graphs of the MOD page, the EQ's
// handles, the figures and live overlays of every effect kind on the FX page, and pictures.

#include "AdvancedOnDesktop.h"

#include "params/CQ7IDs.h"
#include "support/EditRig.h"
#include "support/HostThreads.h"
#include "ui/advanced/CQ7SectionGraph.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Access = AdvancedPanelTest::Access;
using Section = AdvancedPanel::Section;
using CQ7Graph::SectionGraph;
using CQ7GuiTest::cardOf;
using CQ7GuiTest::controlOf;
using CQ7Test::HeldNote;

const int kScales[] = { 100, 150 };

juce::String tag (const char* name, int scale)
{
    return juce::String (name) + "@" + juce::String (scale) + ".png";
}

SectionGraph& graphOf (AdvancedPanel& panel, const char* title)
{
    auto& card = cardOf (panel, title);
    EXPECT_NE (card.graph, nullptr) << title;
    return *card.graph;
}

// A real left-button drag of a graph's handle through the window's peer, from the handle's pixel to a
// point of the graph, in steps; the editor then refreshes.
void dragHandle (CQ7GuiTest::AdvancedOnDesktop& d, SectionGraph& g, int handle, juce::Point<float> to)
{
    auto* peer = d.window->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto from = g.toPixel (g.data.handles[(size_t) handle]);
    const auto down = juce::ModifierKeys::leftButtonModifier;
    CQ7GuiTest::sendMouse (*peer, d.peerPoint (g, from), {});
    CQ7GuiTest::sendMouse (*peer, d.peerPoint (g, from), down);
    for (int i = 1; i <= 8; ++i)
        CQ7GuiTest::sendMouse (*peer, d.peerPoint (g, from + (to - from) * ((float) i / 8.0f)), down);
    CQ7GuiTest::sendMouse (*peer, d.peerPoint (g, to), {});
    CQ7Test::pumpFor (30);
    d.editor->ticks (2);
}

// A real double-click on a graph's handle through the window's peer.
void doubleClickHandle (CQ7GuiTest::AdvancedOnDesktop& d, SectionGraph& g, int handle)
{
    auto* peer = d.window->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto at = d.peerPoint (g, g.toPixel (g.data.handles[(size_t) handle]));
    for (int i = 0; i < 2; ++i)
    {
        CQ7GuiTest::sendMouse (*peer, at, juce::ModifierKeys::leftButtonModifier);
        CQ7GuiTest::sendMouse (*peer, at, {});
    }
    CQ7Test::pumpFor (30);
    d.editor->ticks (2);
}
} // namespace

TEST (SectionGraphsWindow, SynthFilterAndEnvelopeOf808Sub)
{
    const float cutoffX = std::log (30.0f) / 6.9077554f; // 600 Hz on the 20 Hz .. 20 kHz axis
    for (const int scale : kScales)
    {
        SCOPED_TRACE (scale);
        CQ7GuiTest::AdvancedOnDesktop d;
        ASSERT_TRUE (d.loadFactorySound ("808 Sub"));
        HeldNote note (d.processor);
        auto& panel = d.openPage (scale, 1, (int) AdvancedPanel::synthPage);

        // LP24 at 600 Hz with strong resonance: marker and handle at the cutoff, the handle at the top.
        auto& filter = graphOf (panel, "Filter");
        EXPECT_TRUE (filter.isShowing());
        EXPECT_TRUE (filter.data.active);
        EXPECT_NEAR (filter.data.markerX, cutoffX, 2e-3f);
        ASSERT_EQ (filter.data.handles.size(), 1u);
        EXPECT_NEAR (filter.data.handles[0].x, cutoffX, 2e-3f);
        EXPECT_NEAR (filter.data.handles[0].y, 1.0f, 1e-3f) << "the peak is clipped at the top";
        EXPECT_FALSE (graphOf (panel, "Filter 2").data.active) << "the second filter is off";

        // The amp envelope's handles sit on its curve's points 1, 2 and 4.
        auto& amp = graphOf (panel, "Amp Env");
        ASSERT_EQ (amp.data.curve.size(), 5u);
        ASSERT_EQ (amp.data.handles.size(), 3u);
        EXPECT_EQ (amp.data.handles[0], amp.data.curve[1]);
        EXPECT_EQ (amp.data.handles[1], amp.data.curve[2]);
        EXPECT_EQ (amp.data.handles[2], amp.data.curve[4]);

        d.picture (tag ("advanced-graphs-synth-808-sub", scale));

        // A real drag of the attack handle to the right is one undo step, and the knob shows the value;
        // a real double-click on it resets it in one more.
        auto& attack = controlOf (cardOf (panel, "Amp Env"), "aEnvA");
        ASSERT_NE (attack.slider, nullptr);
        const double before = attack.slider->getValue();
        CQ7Test::UndoSteps steps (d.processor);
        const float handleX = amp.data.handles[0].x;
        const auto start = amp.toPixel (amp.data.handles[0]);
        dragHandle (d, amp, 0, start + juce::Point<float> (0.25f * amp.plotWidth(), 0.0f));
        EXPECT_EQ (steps.count(), 1);
        const double dragged = attack.slider->getValue();
        EXPECT_GT (dragged, before) << "a drag to the right lengthens the attack";
        EXPECT_GT (amp.data.handles[0].x, handleX) << "the handle follows";

        doubleClickHandle (d, amp, 0);
        EXPECT_EQ (steps.count(), 2) << "the reset is one more step";
        EXPECT_NE (attack.slider->getValue(), dragged);
        const auto* param = attack.graphParam();
        EXPECT_NEAR (attack.readRaw (param), param->convertFrom0to1 (param->getDefaultValue()), 1e-4f)
            << "the double-click gives the default";

        // A real drag of the filter handle down and to the left lowers cutoff and resonance in one step.
        auto& cutoff = controlOf (cardOf (panel, "Filter"), "filterCutoff");
        auto& reso = controlOf (cardOf (panel, "Filter"), "filterReso");
        const float cutoffBefore = cutoff.readRaw (cutoff.graphParam());
        const float resoBefore = reso.readRaw (reso.graphParam());
        CQ7Test::UndoSteps filterSteps (d.processor);
        const auto peak = filter.toPixel (filter.data.handles[0]);
        dragHandle (d, filter, 0, peak + juce::Point<float> (-0.2f * filter.plotWidth(), 0.5f * filter.plotHeight()));
        EXPECT_EQ (filterSteps.count(), 1);
        EXPECT_LT (cutoff.readRaw (cutoff.graphParam()), cutoffBefore);
        EXPECT_LT (reso.readRaw (reso.graphParam()), resoBefore);
        EXPECT_LT (filter.data.markerX, cutoffX) << "the marker follows";
    }
}

TEST (SectionGraphsWindow, ModLfoGraphs)
{
    for (const int scale : kScales)
    {
        SCOPED_TRACE (scale);
        CQ7GuiTest::AdvancedOnDesktop d;
        ASSERT_TRUE (d.loadFactorySound ("808 Sub"));
        HeldNote note (d.processor);
        auto& panel = d.openPage (scale, 3, (int) AdvancedPanel::modPage);
        for (const char* title : { "LFO 1", "LFO 2" })
        {
            SCOPED_TRACE (title);
            auto& g = graphOf (panel, title);
            EXPECT_TRUE (g.isShowing());
            EXPECT_EQ (g.data.label, "Sine");
            EXPECT_TRUE (g.data.handles.empty());
            EXPECT_FALSE (g.data.curve.empty());
        }

        // "Triangle" and "Step" chosen with real clicks in the shape selectors' menus, and a skew as an
        // edit of its knob writes it.
        const auto sineCurve = graphOf (panel, "LFO 1").data.curve;
        const std::pair<const char*, const char*> shapes[] { { "LFO 1", "lfoShape" }, { "LFO 2", "lfo2Shape" } };
        const int items[] = { 1, 7 };
        for (int i = 0; i < 2; ++i)
        {
            auto* combo = controlOf (cardOf (panel, shapes[i].first), shapes[i].second).combo.get();
            ASSERT_NE (combo, nullptr);
            ASSERT_TRUE (d.click (*combo));
            ASSERT_TRUE (CQ7GuiTest::chooseMenuItem (items[i]));
            EXPECT_EQ (d.processor.getPatchValue (d.processor.getEditedPart(), shapes[i].second), (float) items[i]);
        }
        controlOf (cardOf (panel, "LFO 1"), "lfoSkew").writeRaw (0.3f);
        d.editor->ticks (3);
        EXPECT_EQ (graphOf (panel, "LFO 1").data.label, "Triangle  skew 30%");
        EXPECT_NE (graphOf (panel, "LFO 1").data.curve, sineCurve);
        EXPECT_EQ (graphOf (panel, "LFO 2").data.label, "Step");
        EXPECT_TRUE (graphOf (panel, "LFO 2").data.handles.empty());
        d.picture (tag ("advanced-graphs-mod", scale));
    }
}

TEST (SectionGraphsWindow, FxEqHandlesOf808Sub)
{
    for (const int scale : kScales)
    {
        SCOPED_TRACE (scale);
        CQ7GuiTest::AdvancedOnDesktop d;
        ASSERT_TRUE (d.loadFactorySound ("808 Sub"));
        HeldNote note (d.processor);
        auto& panel = d.openPage (scale, 2, (int) AdvancedPanel::fxPage);

        Section* eq = nullptr;
        for (auto& s : Access::sections (panel))
            if (s.graph != nullptr && s.graph->kind == SectionGraph::Kind::Eq)
                eq = &s;
        ASSERT_NE (eq, nullptr);
        auto& g = *eq->graph;
        EXPECT_TRUE (g.isShowing());
        ASSERT_EQ (g.data.handles.size(), 4u);
        EXPECT_NEAR (g.data.handles[0].x, 0.0487f, 1e-3f) << "the high-pass at 28 Hz";

        // The compressor's threshold of -12 dB marks 0.8 of its transfer figure; the held note gives it
        // its live level point.
        auto& comp = graphOf (panel, "Compressor");
        EXPECT_TRUE (comp.isShowing());
        EXPECT_NEAR (comp.data.markerX, 0.8f, 1e-3f);
        EXPECT_TRUE (CQ7GuiTest::pumpUntil (
            [&]
            {
                d.editor->ticks (1);
                return note.blocks.load() > 20 && comp.overlayKind == SectionGraph::kLevelPoint;
            },
            3000))
            << "the compressor's live point while the note plays";

        // The reverb's two decay lines start at the 12 ms pre-delay on the 7.2 s axis.
        auto& reverb = graphOf (panel, "Reverb");
        EXPECT_TRUE (reverb.isShowing());
        ASSERT_FALSE (reverb.data.curve.empty());
        ASSERT_FALSE (reverb.data.reference.empty());
        EXPECT_NEAR (reverb.data.curve[0].x, 0.012f / 7.2f, 1e-5f);
        EXPECT_NEAR (reverb.data.reference[0].x, 0.012f / 7.2f, 1e-5f);
        EXPECT_EQ (reverb.data.curve[0].y, 1.0f);

        d.picture (tag ("advanced-graphs-fx-808-sub", scale));

        // Bell 1 dragged above the plot's top writes +18 dB, in one undo step.
        const auto gainId = AdvancedPanel::eqGainId (eq->fxSlot, 1);
        auto& gain = controlOf (*eq, gainId);
        CQ7Test::UndoSteps steps (d.processor);
        const auto from = g.toPixel (g.data.handles[1]);
        dragHandle (d, g, 1, { from.x, -10.0f });
        EXPECT_EQ (steps.count(), 1);
        EXPECT_NEAR (gain.readRaw (gain.graphParam()), 18.0f, 1e-3f);
        EXPECT_NEAR (g.data.handles[1].y, 0.875f, 1e-3f) << "the handle shows +18 dB";
    }
}

// All eight kinds in part 1's chain, walked with real clicks on the right scroll zone while a note
// plays: every card shows its graph, and the kinds with a live reading show their overlay.
TEST (SectionGraphsWindow, AllEightKindsFiguresAndLiveOverlays)
{
    const std::vector<std::vector<int>> windows { { 0, 1, 2 }, { 3, 4, 5 }, { 5, 6, 7 } };
    const int clicks[] = { 0, 3, 2 };
    // Slot s holds kind s + 1: Modulation, Delay, Reverb, Distortion, Compressor, Auto-Wah, EQ, Filter.
    const int overlayOfSlot[] = { SectionGraph::kNoOverlay,  SectionGraph::kNoOverlay,
                                  SectionGraph::kNoOverlay,  SectionGraph::kTransferPair,
                                  SectionGraph::kLevelPoint, SectionGraph::kFrequencyLine,
                                  SectionGraph::kNoOverlay,  SectionGraph::kFrequencyLine };
    for (const int scale : kScales)
    {
        SCOPED_TRACE (scale);
        CQ7GuiTest::AdvancedOnDesktop d;
        ASSERT_TRUE (d.loadFactorySound ("808 Sub"));
        const int part = d.processor.getEditedPart();
        for (int slot = 0; slot < 8; ++slot)
            d.processor.setPatchValue (part, CQ7IDs::fxSlotIds()[(size_t) slot], (float) (slot + 1));
        HeldNote note (d.processor);
        auto& panel = d.openPage (scale, 2, (int) AdvancedPanel::fxPage);
        panel.setFxSlot (0);
        d.editor->ticks (2);

        for (int w = 0; w < 3; ++w)
        {
            SCOPED_TRACE (w);
            for (int c = 0; c < clicks[w]; ++c)
            {
                auto* peer = d.window->getPeer();
                ASSERT_NE (peer, nullptr);
                const auto at = d.peerPoint (panel, Access::fxScrollRight (panel).getCentre().toFloat());
                CQ7GuiTest::sendMouse (*peer, at, juce::ModifierKeys::leftButtonModifier);
                CQ7GuiTest::sendMouse (*peer, at, {});
                CQ7Test::pumpFor (30);
                d.editor->ticks (2);
            }
            for (const int slot : windows[(size_t) w])
            {
                SCOPED_TRACE (slot);
                Section* card = nullptr;
                for (auto& s : Access::sections (panel))
                    if (s.fxSlot == slot)
                        card = &s;
                ASSERT_NE (card, nullptr);
                ASSERT_NE (card->graph, nullptr);
                auto& g = *card->graph;
                EXPECT_TRUE (g.isShowing());
                EXPECT_EQ (g.kind == SectionGraph::Kind::Eq, slot == 6);
                EXPECT_TRUE (CQ7GuiTest::pumpUntil (
                    [&]
                    {
                        d.editor->ticks (1);
                        return note.blocks.load() > 20 && g.overlayKind == overlayOfSlot[slot];
                    },
                    3000))
                    << "overlay " << g.overlayKind;
            }
            d.picture (tag (("advanced-graphs-fx-kinds-" + juce::String (w + 1)).toRawUTF8(), scale));
        }
    }
}

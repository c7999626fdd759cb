// The step bars in the real editor on the (virtual) display, at UI scales 100 % and 150 %: "808 Sub"
// with LFO 1 playing steps, on the MOD page.

#include "AdvancedOnDesktop.h"

#include <gtest/gtest.h>

#ifndef CQ7_TEST_ARTEFACTS_DIR
#error "CQ7_TEST_ARTEFACTS_DIR must name the folder for the snapshots"
#endif

using CQ7GuiTest::cardOf;

TEST (DimStepsWindow, TheBarsTakeLfoOnesGraphPlaceBesideEnvelopeThree)
{
    for (const int scale : { 100, 150 })
    {
        SCOPED_TRACE (scale);
        CQ7GuiTest::AdvancedOnDesktop d;
        ASSERT_TRUE (d.loadFactorySound ("808 Sub"));
        d.processor.beginManualEdit(); // an edit of its own, as the shape menu makes it
        d.processor.setPatchValue (d.processor.getEditedPart(), "lfoShape", 7.0f);
        d.processor.endManualEdit();
        d.open (scale);
        auto& panel = d.panel();
        ASSERT_TRUE (d.click (*panel.getTabStrip().getTab (3)));
        ASSERT_EQ (panel.getCurrentPage(), (int) AdvancedPanel::modPage);
        d.editor->ticks (3);

        auto& lfo1 = cardOf (panel, "LFO 1");
        ASSERT_NE (lfo1.stepView, nullptr);
        EXPECT_TRUE (lfo1.stepView->isShowing());
        EXPECT_FALSE (lfo1.graph->isVisible());
        EXPECT_EQ (lfo1.stepView->getBounds(), lfo1.graphRect);
        const float expected[] = { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -0.5f, 0.0f, 0.5f };
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR (lfo1.stepView->values[k], expected[k], 1e-6f) << "step " << k + 1;
        EXPECT_TRUE (cardOf (panel, "Env 3").enabled) << "a slot uses Env 3";
        auto& env3 = cardOf (panel, "Env 3");
        ASSERT_NE (env3.graph, nullptr);
        EXPECT_TRUE (env3.graph->isShowing());
        EXPECT_TRUE (cardOf (panel, "LFO 2").graph->isShowing());

        // A selected step shows its value pill.
        lfo1.stepView->selectedStep = 2;
        lfo1.stepView->hoverStep = 2;
        lfo1.stepView->repaint();
        d.picture ("advanced-steps-mod@" + juce::String (scale) + ".png");

        // Real presses through the window: a drag of Env 3's attack handle, then a click on bar 3 near
        // the top of the view; one undo step each.
        auto* peer = d.window->getPeer();
        ASSERT_NE (peer, nullptr);
        const int part = d.processor.getEditedPart();
        const auto press = [&] (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
        {
            const auto down = juce::ModifierKeys::leftButtonModifier;
            CQ7GuiTest::sendMouse (*peer, d.peerPoint (c, from), down);
            for (int i = 1; i <= 6; ++i)
                CQ7GuiTest::sendMouse (*peer, d.peerPoint (c, from + (to - from) * ((float) i / 6.0f)), down);
            CQ7GuiTest::sendMouse (*peer, d.peerPoint (c, to), {});
            CQ7Test::pumpFor (20);
        };
        {
            auto& g = *env3.graph;
            ASSERT_FALSE (g.data.handles.empty());
            const float before = d.processor.getPatchValue (part, "env3A");
            const CQ7Test::UndoSteps steps (d.processor);
            const auto handle = g.toPixel (g.data.handles[0]);
            press (g, handle, handle + juce::Point<float> (24.0f, 0.0f));
            EXPECT_GT (d.processor.getPatchValue (part, "env3A"), before);
            EXPECT_EQ (steps.count(), 1);
        }
        auto& bars = *lfo1.stepView;
        {
            const CQ7Test::UndoSteps steps (d.processor);
            const juce::Point<float> at (bars.getWidth() * 2.5f / 8.0f, bars.getHeight() * 0.3f);
            press (bars, at, at);
            EXPECT_GT (d.processor.getPatchValue (part, "lfoStep3"), 0.05f);
            EXPECT_EQ (steps.count(), 1);
        }
    }
}

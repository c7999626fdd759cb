// The editor's fixed logical layout: every rectangle at both heights, the
// full-width page, the AI page, the master pair from the caption's measured
// width and the key width.

#include "support/EditorRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Rect = juce::Rectangle<int>;
}

// The same rectangles are checked twice. Only the editor's height and the scale grip's y follow H,
// so the other positions must not move when the keyboard is switched off.
TEST (EditorLayout, EveryRectangleAtBothHeights)
{
    for (bool shown : { true, false })
    {
        SCOPED_TRACE (shown ? "keyboard shown" : "keyboard hidden");
        CQ7Test::EditorRig rig;
        // The setting is written before the editor is opened, because the height is checked
        // straight after opening, with no later resize.
        if (! shown)
            rig.writeSettings ("ShowKeyboard=\"0\"");
        auto editor = rig.open();
        auto& e = *editor;
        const int H = shown ? 720 : 662;
        ASSERT_EQ (e.getBounds().withZeroOrigin(), Rect (0, 0, 1280, H));

        EXPECT_EQ (e.getHeader().getBounds(), Rect (0, 0, 1280, 32));
        EXPECT_EQ (e.getHeaderShadow().getBounds(), Rect (0, 32, 1280, 14));
        EXPECT_EQ (e.getOutputMeter().getBounds(), Rect (1102, 4, 132, 24));
        EXPECT_EQ (e.getMenuButton().getBounds(), Rect (890, 4, 64, 24));
        EXPECT_EQ (e.getUndoRedo().getBounds(), Rect (801, 0, 81, 32));

        // The transport starts 96 px right of the measured logo text and is at most 284 px wide.
        // It is cut shorter if the text leaves less than that before the right edge at 1280.
        const int t = HeaderComponent::mirqTextWidth() + 96;
        EXPECT_EQ (e.getTransport().getBounds(), Rect (t, 0, std::min (1280 - t, 284), 32));
        const int r = t + e.getTransport().getWidth();
        // The tab strip is 304 px wide and centred in the gap between the transport's right edge
        // and the undo buttons at 801. With r = 481 the spare space is 16, so the strip would
        // start at 489. The integer division drops an odd pixel.
        EXPECT_EQ (e.getDrawer().getPanel().getTabStrip().getBounds(), Rect (r + (801 - r - 304) / 2, 0, 304, 32));
        EXPECT_EQ (e.getDrawer().getPanel().getTabStrip().getParentComponent(), &e) << "re-parented into the header";

        EXPECT_EQ (e.getKeyboard().getBounds(), Rect (12, 666, 1256, 50));
        // The range from note 36 to 96 has 36 white keys, five octaves of seven plus the top C,
        // and they share the full 1256 px.
        EXPECT_FLOAT_EQ (e.getKeyboard().getKeyWidth(), 1256.0f / 36.0f);
        EXPECT_EQ (e.getColumnPlate().getBounds(), Rect (0, 32, 252, 642));
        EXPECT_EQ (e.getRack().getBounds(), Rect (8, 36, 224, 622));
        EXPECT_EQ (e.getDrawer().getBounds(), Rect (252, 38, 1016, 624));
        EXPECT_EQ (e.getScaleGrip().getBounds(), Rect (1264, H - 16, 16, 16));
        // The banner lies inside the drawer's lower edge, 8 px in from each side: 252 + 8 = 260
        // and 1016 - 16 = 1000.
        EXPECT_EQ (e.getBanner().getBounds(), Rect (260, 638, 1000, 18));
        EXPECT_EQ (e.getPromptPanel().getBounds(), e.getDrawer().getBounds());
        EXPECT_EQ (e.getKeyboard().isVisible(), shown);
        if (! shown)
        {
            // The hidden keyboard keeps y = 666, which is past the lower editor's height of 662.
            EXPECT_GE (e.getKeyboard().getY(), H) << "below the visible editor";
        }
        rig.close (editor);
    }
}

TEST (EditorLayout, TheMasterPairSharesItsSpaceByTheCaptionsMeasuredWidth)
{
    CQ7Test::EditorRig rig;
    auto editor = rig.open();
    auto& label = editor->getMasterLabel();
    const int lw = (int) std::ceil (label.getFont().getStringWidthFloat ("MASTER")) + 2;
    // The cap of 131 is the whole space of the pair, so a very wide caption leaves the knob a
    // width of zero, not a negative one.
    const int lc = std::min (lw, 131);
    ASSERT_GT (lc, 20) << "the caption is measured, not guessed";
    // The label takes one pixel more than lc, and the knob starts where it ends. With lc = 50 the
    // label runs from 962 to 1013 and the knob from 1013 to 1094. The right end stays at 1094 for
    // any caption width.
    EXPECT_EQ (label.getBounds(), Rect (962, 4, lc + 1, 24));
    EXPECT_EQ (editor->getMasterKnob().getBounds(), Rect (963 + lc, 4, 131 - lc, 24));
    EXPECT_EQ (label.getRight(), editor->getMasterKnob().getX());
    EXPECT_EQ (editor->getMasterKnob().getRight(), 1094);
    rig.close (editor);
}

TEST (EditorLayout, TheFullWidthPageHidesTheColumnAndTheAiPageShowsThePromptOverTheDrawer)
{
    CQ7Test::EditorRig rig;
    auto editor = rig.open();
    auto& e = *editor;
    auto& panel = e.getDrawer().getPanel();
    EXPECT_FALSE (e.getPromptPanel().isVisible());

    panel.setPage (AdvancedPanel::mixPage);
    ASSERT_TRUE (panel.isFullWidthPage (panel.getCurrentPage()));
    // Without the column the drawer starts at 12 instead of 252 and keeps its right edge at 1268.
    // The banner follows with the same 8 px inset.
    EXPECT_EQ (e.getDrawer().getBounds(), Rect (12, 38, 1256, 624));
    EXPECT_EQ (e.getBanner().getBounds(), Rect (20, 638, 1240, 18));
    EXPECT_FALSE (e.getColumnPlate().isVisible());
    EXPECT_FALSE (e.getRack().isVisible());
    EXPECT_FALSE (e.getPromptPanel().isVisible());

    panel.setPage (AdvancedPanel::aiPage);
    EXPECT_EQ (e.getDrawer().getBounds(), Rect (252, 38, 1016, 624));
    EXPECT_TRUE (e.getColumnPlate().isVisible());
    EXPECT_TRUE (e.getRack().isVisible());
    EXPECT_TRUE (e.getPromptPanel().isVisible());
    EXPECT_EQ (e.getPromptPanel().getBounds(), e.getDrawer().getBounds());
    // A higher child index is painted later. Both panels have the same bounds, so this order
    // decides which one is seen and gets the clicks.
    EXPECT_GT (e.getIndexOfChildComponent (&e.getPromptPanel()), e.getIndexOfChildComponent (&e.getDrawer()))
        << "in front of the drawer";

    panel.setPage (AdvancedPanel::fxPage);
    EXPECT_FALSE (e.getPromptPanel().isVisible());
    // The page is kept in the processor, which outlives the editor, so the second editor below can
    // open on it.
    EXPECT_EQ (rig.processor->getLastAdvancedPage(), (int) AdvancedPanel::fxPage) << "kept for the next editor";
    rig.close (editor);

    auto next = rig.open();
    EXPECT_EQ (next->getDrawer().getPanel().getCurrentPage(), (int) AdvancedPanel::fxPage);
    rig.close (next);
}

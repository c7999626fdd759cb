// The mixer inside the editor: a hidden child of the advanced panel shown only on the MIX page with
// the page's margins, and driven by the editor's ticks (meters always, texts while it shows).

#include "support/EditorRig.h"

#include "params/CQ7IDs.h"

#include <gtest/gtest.h>

namespace
{
struct MixerInEditor : ::testing::Test
{
    CQ7Test::EditorRig rig;
    std::unique_ptr<CQ7Test::TestEditor> editor = rig.open();
    AdvancedPanel& panel = editor->getDrawer().getPanel();
    MixerPanel& mixer = panel.getMixer();

    ~MixerInEditor() override { rig.close (editor); }

    void name (int part, const juce::String& text)
    {
        rig.processor->getPart (part)->assigned.store (true);
        rig.processor->setPartName (part, text);
    }
};
} // namespace

TEST_F (MixerInEditor, AHiddenChildShownOnlyOnTheMixPageWithItsMargins)
{
    EXPECT_EQ (mixer.getParentComponent(), &panel);
    EXPECT_FALSE (mixer.isVisible());
    EXPECT_EQ ((int) AdvancedPanel::mixPage, 9);

    panel.setPage (AdvancedPanel::mixPage);
    EXPECT_TRUE (mixer.isVisible());
    EXPECT_FALSE (editor->getRack().isVisible()) << "the MIX page takes the whole width";
    ASSERT_GT (panel.getWidth(), 24);
    EXPECT_EQ (mixer.getBounds(), juce::Rectangle<int> (12, 10, panel.getWidth() - 24, panel.getHeight() - 20));
    EXPECT_EQ (mixer.numStrips(), 16);

    // The panel's size follows the drawer: the margins follow the panel.
    panel.setSize (500, 300);
    EXPECT_EQ (mixer.getBounds(), juce::Rectangle<int> (12, 10, 476, 280));
    panel.setSize (10, 10);
    EXPECT_EQ (mixer.getBounds(), juce::Rectangle<int> (12, 10, 0, 0));

    panel.setPage (AdvancedPanel::synthPage);
    EXPECT_FALSE (mixer.isVisible());
    panel.setPage (AdvancedPanel::mixPage);
    panel.setPage (5); // no such page: SYNTH
    EXPECT_EQ (panel.getCurrentPage(), (int) AdvancedPanel::synthPage);
    EXPECT_FALSE (mixer.isVisible());
}

TEST_F (MixerInEditor, ANewEditorOpensOnTheMixPageItWasLeftOn)
{
    panel.setPage (AdvancedPanel::mixPage);
    rig.close (editor);
    editor = rig.open();
    auto& again = editor->getDrawer().getPanel();
    EXPECT_EQ (again.getCurrentPage(), (int) AdvancedPanel::mixPage);
    EXPECT_TRUE (again.getMixer().isVisible());

    // A stored page without a tab opens on SYNTH.
    rig.processor->setLastAdvancedPage (6);
    rig.close (editor);
    editor = rig.open();
    EXPECT_EQ (editor->getDrawer().getPanel().getCurrentPage(), (int) AdvancedPanel::synthPage);
}

TEST_F (MixerInEditor, TheTicksDriveMetersAlwaysAndTextsWhileThePageShows)
{
    auto& strip = mixer.strip (3);
    auto& engine = rig.processor->getEngine();
    name (3, "Bass");

    // A hidden editor: meters only, on each of its quiet ticks.
    editor->showing = false;
    engine.setPartPeakForTests (3, 1.0f);
    editor->ticks (1);
    EXPECT_EQ (engine.partPeakForTests (3), 0.0f);
    EXPECT_GT (strip.meterDb, -1.0f);
    EXPECT_EQ (strip.nameLabel().getText(), "(empty)");

    // Shown, on another page: the meters still move, the texts wait.
    editor->showing = true;
    editor->ticks (2);
    engine.setPartPeakForTests (3, 0.5f);
    editor->ticks (1);
    EXPECT_EQ (engine.partPeakForTests (3), 0.0f);
    EXPECT_EQ (strip.nameLabel().getText(), "(empty)");

    // On the MIX page the quiet ticks bring names, focus and level texts in.
    panel.setPage (AdvancedPanel::mixPage);
    EXPECT_EQ (strip.nameLabel().getText(), "Bass");
    editor->ticks (3);
    name (3, "Sub");
    rig.processor->setEditedPart (3);
    auto* level = rig.processor->getParameterTree().getParameter ("part4Level");
    ASSERT_NE (level, nullptr);
    level->setValueNotifyingHost (level->convertTo0to1 (-6.0f));
    editor->ticks (1);
    EXPECT_EQ (strip.nameLabel().getText(), "Sub");
    EXPECT_EQ (strip.levelLabel().getText(), "-6.0 dB");
    EXPECT_EQ (strip.levelFader().getProperties()["cq7FaderFocus"], juce::var (true));

    // A forced (full) refresh refreshes the mixer too.
    const int full = panel.fullRefreshes;
    name (3, "Sub Two");
    editor->showing = false;
    editor->ticks (1);
    editor->showing = true;
    editor->ticks (1);
    EXPECT_GT (panel.fullRefreshes, full);
    EXPECT_EQ (strip.nameLabel().getText(), "Sub Two");
}

// A channel-rack row's menu ("Part N", "Load Preset...", "Set to Empty") and its layout.

#include "ui/editor/PartRowMenu.h"

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Fills a part's popup menu through PartRowMenu::addItems, reads the items back without showing
// the menu, and calls their actions directly. Loading goes through a callback that records the
// part, while emptying acts on the processor. The stand-alone row component is there so that a
// test can end its life before an action runs. The last test checks the row's cell geometry at a
// usual, a tall and a too narrow size.
struct PartRowsMenu : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    CaldrixAudioProcessor processor;
    std::unique_ptr<juce::Component> row = std::make_unique<juce::Component>();
    std::vector<int> loads;

    struct Item
    {
        juce::String text;
        bool enabled, header;
        std::function<void()> action;
    };

    // The menu is a local, so each item's text, flags and action are copied out; the actions can
    // then run after the menu is gone.
    std::vector<Item> items (int part)
    {
        juce::PopupMenu menu;
        PartRowMenu::addItems (menu, processor, part, row.get(), [this] (int p) { loads.push_back (p); });
        std::vector<Item> out;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();
            out.push_back ({ item.text, item.isEnabled, item.isSectionHeader, item.action });
        }
        return out;
    }
};
} // namespace

TEST_F (PartRowsMenu, HeaderThenTwoItemsWithSetToEmptyEnabledWhenAssignedOrNamed)
{
    // The four combinations of assigned and named: either one is enough to enable "Set to Empty",
    // and only a part with neither has it disabled.
    const struct
    {
        bool assigned;
        const char* name;
        bool enabled;
    } rows[] = { { true, "", true }, { false, "Pad", true }, { true, "Pad", true }, { false, "", false } };
    for (auto& r : rows)
    {
        processor.getPart (4)->assigned.store (r.assigned);
        processor.setPartName (4, r.name);
        const auto menu = items (4);
        ASSERT_EQ (menu.size(), 3u);
        EXPECT_EQ (menu[0].text, "Part 5");
        EXPECT_TRUE (menu[0].header);
        EXPECT_EQ (menu[1].text, "Load Preset...");
        EXPECT_TRUE (menu[1].enabled);
        EXPECT_EQ (menu[2].text, "Set to Empty");
        EXPECT_EQ (menu[2].enabled, r.enabled) << r.assigned << " '" << r.name << "'";
    }
    // Index 16 is past the last part; the menu must still be built, with nothing to empty.
    EXPECT_FALSE (items (16)[2].enabled);
}

TEST_F (PartRowsMenu, TheItemsActWhileTheRowExists)
{
    processor.getPart (4)->assigned.store (true);
    processor.setPartName (4, "Pad");
    auto menu = items (4);
    menu[1].action();
    EXPECT_EQ (loads, std::vector<int> { 4 });
    menu[2].action();
    EXPECT_FALSE (processor.getPart (4)->assigned.load());
    EXPECT_TRUE (processor.getPartName (4).isEmpty());
    EXPECT_EQ (processor.getEditedPart(), 0);

    // A row gone before an item is chosen: nothing happens.
    processor.getPart (4)->assigned.store (true);
    menu = items (4);
    // The copied actions outlive the row, so each has to notice by itself that the row is gone.
    // The one load counted below is from the first half.
    row.reset();
    menu[1].action();
    menu[2].action();
    EXPECT_EQ (loads.size(), 1u);
    EXPECT_TRUE (processor.getPart (4)->assigned.load());
}

TEST_F (PartRowsMenu, RowLayout)
{
    // From the left: 2, number 30, 4, name, 4, knob 28, 4, M 26, 2, S 26, 2. The fixed widths sum
    // to 128, so the name gets 240 - 128 = 112. A 26 px number button is centred in its 30 px
    // column, hence x = 4.
    const auto cells = PartRowMenu::layout (240, 28);
    EXPECT_EQ (cells.number, juce::Rectangle<int> (4, 1, 26, 26));
    EXPECT_EQ (cells.name, juce::Rectangle<int> (36, 1, 112, 26));
    EXPECT_EQ (cells.level, juce::Rectangle<int> (153, 1, 26, 26));
    EXPECT_EQ (cells.mute, juce::Rectangle<int> (184, 1, 26, 26));
    EXPECT_EQ (cells.solo, juce::Rectangle<int> (212, 1, 26, 26));

    // A tall row: squares stay square and centred, the knob at most 28.
    const auto tall = PartRowMenu::layout (240, 42);
    // With 42 px of height the column widths set the limit: 30, 28 and 26 px squares sit at y = 6,
    // 7 and 8.
    EXPECT_EQ (tall.number, juce::Rectangle<int> (2, 6, 30, 30));
    EXPECT_EQ (tall.level, juce::Rectangle<int> (152, 7, 28, 28));
    EXPECT_EQ (tall.solo, juce::Rectangle<int> (212, 8, 26, 26));

    // Too narrow: cells take what is left, nothing negative.
    const auto narrow = PartRowMenu::layout (40, 28);
    for (auto r : { narrow.number, narrow.name, narrow.level, narrow.mute, narrow.solo })
    {
        EXPECT_GE (r.getWidth(), 0);
    }
}

// The advanced panel in the real editor on the (virtual) display, at UI scales 100 % and 150 %: real
// clicks on the five tabs and a real drag on a mixer knob, the page a reopened editor opens on, and
// the modulation cards' states for two factory sounds.

#include "AdvancedOnDesktop.h"

#include <gtest/gtest.h>

#ifndef CQ7_TEST_ARTEFACTS_DIR
#error "CQ7_TEST_ARTEFACTS_DIR must name the folder for the snapshots"
#endif

namespace
{
using Access = AdvancedPanelTest::Access;

// Percentages, handed unchanged to open() and compared with the scale the editor reports as
// applied.
const int kScales[] = { 100, 150 };
} // namespace

TEST (AdvancedPanelWindow, RealClicksOnTheTabsShowTheirPages)
{
    for (const int scale : kScales)
    {
        SCOPED_TRACE (scale);
        // Built inside the loop, so the page remembered at one scale does not decide what the next
        // scale's editor shows.
        CQ7GuiTest::AdvancedOnDesktop d;
        auto& editor = d.open (scale);
        ASSERT_EQ (editor.getAppliedScalePercent(), scale);
        auto& panel = d.panel();
        auto& strip = panel.getTabStrip();
        ASSERT_EQ (strip.getNumTabs(), 5);

        struct Step
        {
            int tab, page;
        };
        // Tab numbers and page constants are paired here. Mix comes first because the knob drag
        // below runs on the first step only, and Mod comes last because the reopened editor is
        // checked for it. Mix is visited twice so that hiding and showing the rack is tried from
        // other pages too.
        const Step steps[] = { { 4, AdvancedPanel::mixPage }, { 0, AdvancedPanel::aiPage },
                               { 2, AdvancedPanel::fxPage },  { 1, AdvancedPanel::synthPage },
                               { 4, AdvancedPanel::mixPage }, { 3, AdvancedPanel::modPage } };
        for (const auto& step : steps)
        {
            SCOPED_TRACE (strip.getTab (step.tab)->getButtonText());
            // A click that misses ends the test here, since the page checks that follow would say
            // nothing about the tab.
            ASSERT_TRUE (d.click (*strip.getTab (step.tab))) << "the click reached the tab";
            EXPECT_EQ (panel.getCurrentPage(), step.page);
            EXPECT_EQ (CQ7Test::onlyTabOn (strip), step.tab);
            EXPECT_EQ (d.processor.getLastAdvancedPage(), step.page);
            // The rack gives way to the mixer on the Mix page alone; the prompt panel shows on the
            // AI page alone.
            EXPECT_EQ (editor.getRack().isVisible(), step.page != AdvancedPanel::mixPage);
            EXPECT_EQ (editor.getPromptPanel().isVisible(), step.page == AdvancedPanel::aiPage);
            EXPECT_EQ (panel.getMixer().isShowing(), step.page == AdvancedPanel::mixPage);

            if (step.page == AdvancedPanel::mixPage)
            {
                auto& mixer = panel.getMixer();
                EXPECT_EQ (mixer.numStrips(), 16);
                for (int i = 0; i < mixer.numStrips(); ++i)
                    EXPECT_TRUE (mixer.strip (i).isShowing()) << i;
                // Compares addresses, so step must stay a reference: a copy would never match and
                // the drag would be skipped silently.
                if (&step == &steps[0])
                {
                    d.picture ("advanced-mix@" + juce::String (scale) + ".png");
                    auto* pan = d.processor.getParameterTree().getRawParameterValue ("part2Pan");
                    ASSERT_NE (pan, nullptr);
                    const float before = pan->load();
                    // Strips count from 0, so strip 1 belongs to part 2. A negative y moves the
                    // pointer up.
                    ASSERT_TRUE (d.drag (mixer.strip (1).panKnob(), 0.0f, -40.0f)) << "the drag reached the knob";
                    EXPECT_GT (pan->load(), before + 0.05f) << "dragged up turns it right";
                    // The neighbouring part keeps its centred pan, which shows that the drag
                    // changed its own strip only.
                    EXPECT_FLOAT_EQ (d.processor.getParameterTree().getRawParameterValue ("part1Pan")->load(), 0.0f);
                }
            }
        }
        d.picture ("advanced-tabs@" + juce::String (scale) + ".png");

        // The page clicked last is the page the next editor opens on.
        auto& again = d.open (scale);
        // Reached through the new editor, because panel and strip were taken from the one opened
        // before.
        EXPECT_EQ (again.getDrawer().getPanel().getCurrentPage(), (int) AdvancedPanel::modPage);
        EXPECT_EQ (CQ7Test::onlyTabOn (again.getDrawer().getPanel().getTabStrip()), 3);
    }
}

TEST (AdvancedPanelWindow, ModulationCardsFollowTheLoadedSoundAndStayEditable)
{
    struct Row
    {
        // The enabled state expected of each card. The eight MOD cards share three flags, as
        // neither sound splits those groups.
        const char* sound;
        bool lfo1, lfo2, arp, mod1to4, mod5to7, mod8;
    };
    const Row rows[] = {
        { "Warm Tine EP", false, true, false, true, true, false },
        { "808 Sub", true, false, false, true, false, false },
    };
    for (const int scale : kScales)
        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (row.sound) + " @" + juce::String (scale));
            CQ7GuiTest::AdvancedOnDesktop d;
            // Loaded before the editor opens, so its cards are first built or refreshed with this
            // sound in place.
            ASSERT_TRUE (d.loadFactorySound (row.sound));
            d.open (scale);
            auto& panel = d.panel();
            panel.setPage (AdvancedPanel::modPage);
            d.editor->ticks (3);

            const auto expect = [&] (const juce::String& title, bool enabled)
            {
                auto* card = Access::find (panel, title);
                // Leaves only the lambda, so the remaining cards are still checked after a missing
                // one.
                ASSERT_NE (card, nullptr) << title;
                EXPECT_EQ (card->enabled, enabled) << title;
                // Runs for disabled cards as well: the card's flag must not disable or hide its
                // controls.
                for (const auto* c : card->controls)
                {
                    EXPECT_TRUE (c->isEnabled()) << title << " " << c->paramId;
                    EXPECT_TRUE (c->isShowing()) << title << " " << c->paramId;
                }
            };
            expect ("LFO 1", row.lfo1);
            expect ("LFO 2", row.lfo2);
            expect ("Arp", row.arp);
            for (int n = 1; n <= 8; ++n)
                expect ("MOD " + juce::String (n), n <= 4 ? row.mod1to4 : (n <= 7 ? row.mod5to7 : row.mod8));
        }
}

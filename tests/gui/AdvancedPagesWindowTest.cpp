// The SYNTH and MOD pages in the real editor on the (virtual) display, at UI scales 100 % and 150 %:
// where the cards and slot rows land, real drags on card knobs and a real click on a card's switch.

#include "AdvancedOnDesktop.h"

#include <gtest/gtest.h>

#ifndef CQ7_TEST_ARTEFACTS_DIR
#error "CQ7_TEST_ARTEFACTS_DIR must name the folder for the snapshots"
#endif

namespace
{
using Access = AdvancedPanelTest::Access;
using Section = AdvancedPanel::Section;

// Each test goes through both scales with a new rig, so edits made at 100 % don't carry over to
// 150 %. The expected positions are the same at both, as they are in the panel's own unscaled
// pixels.
const int kScales[] = { 100, 150 };

using CQ7GuiTest::cardOf;
using CQ7GuiTest::controlOf;

// A real upward drag on a card knob: the value goes up, as one undo step.
void dragKnobUp (CQ7GuiTest::AdvancedOnDesktop& d, const Section& card, const juce::String& id)
{
    // For an unknown id controlOf records a failure and returns the card's first control, so the
    // checks below may then be about another knob.
    auto& control = controlOf (card, id);
    ASSERT_NE (control.slider, nullptr) << id;
    // The drag goes through the window to the point where the knob is, so a hidden knob would
    // never get the press.
    ASSERT_TRUE (control.slider->isShowing()) << id;
    const int part = d.processor.getEditedPart();
    const float before = d.processor.getPatchValue (part, id);
    // Has to exist before the drag so that count() below covers it.
    const CQ7Test::UndoSteps steps (d.processor);
    // Screen y grows downwards, so -60 is up, sent as eight moves of 7.5 px. The loaded sound must
    // leave the value room to rise, or the next check fails.
    ASSERT_TRUE (d.drag (*control.slider, 0.0f, -60.0f)) << "the drag reached " << id;
    EXPECT_GT (d.processor.getPatchValue (part, id), before) << id;
    // All eight moves of one press must end up in a single undo step.
    EXPECT_EQ (steps.count(), 1) << id;
}
} // namespace

TEST (ModPageWindow, SlotGridFirstRowAndRealEdits)
{
    for (const int scale : kScales)
    {
        SCOPED_TRACE (scale);
        CQ7GuiTest::AdvancedOnDesktop d;
        // Loaded before the editor opens, so the page is laid out from this sound from the start.
        ASSERT_TRUE (d.loadFactorySound ("808 Sub"));
        auto& panel = d.openPage (scale, 3, AdvancedPanel::modPage);
        // openPage only records a wrong page and goes on. Stopping here avoids a search for cards
        // on the wrong page.
        ASSERT_EQ (panel.getCurrentPage(), (int) AdvancedPanel::modPage);

        // Slots 1-4 down the left column, 5-8 down the right, 38 px apart, controls 22 px high.
        const auto& slot1 = cardOf (panel, "MOD 1");
        const auto& slot5 = cardOf (panel, "MOD 5");
        EXPECT_GT (slot5.cardRect.getX(), slot1.cardRect.getRight());
        for (int n = 1; n <= 8; ++n)
        {
            SCOPED_TRACE (n);
            const auto& slot = cardOf (panel, "MOD " + juce::String (n));
            // Slots 1 and 5 head the two columns. Slot 7, for example, must sit 38 * ((7 - 1) % 4)
            // = 76 px below slot 5.
            const auto& top = n <= 4 ? slot1 : slot5;
            EXPECT_EQ (slot.cardRect.getX(), top.cardRect.getX());
            EXPECT_EQ (slot.cardRect.getY(), top.cardRect.getY() + 38 * ((n - 1) % 4));
            EXPECT_EQ (slot5.cardRect.getY(), slot1.cardRect.getY());
            for (const auto* c : slot.controls)
            {
                EXPECT_EQ (c->getHeight(), 22) << c->paramId;
                EXPECT_TRUE (c->isShowing()) << c->paramId;
            }
        }

        // The first row by weight, the last card taking the remainder; stretched cards share a height.
        std::vector<const Section*> firstRow;
        // A title that isn't found is left out, and the widths are then worked out for the cards
        // that remain.
        for (const char* title : { "LFO 1", "LFO 2", "Env 3", "Arp" })
            if (auto* card = Access::find (panel, title))
                firstRow.push_back (card);
        // What is left for cards after the 12 px margins on both sides and the 10 px gaps between
        // them: with four cards, the width less 24 and 30.
        const int usable = panel.getWidth() - 24 - 10 * static_cast<int> (firstRow.size() - 1);
        int weights = 0;
        for (const auto* card : firstRow)
            weights += std::max (card->modWeight, 1);
        int x = 12;
        for (size_t j = 0; j < firstRow.size(); ++j)
        {
            const auto& r = firstRow[j]->cardRect;
            SCOPED_TRACE (firstRow[j]->title);
            EXPECT_EQ (r.getX(), x);
            EXPECT_EQ (r.getY(), 10);
            if (j + 1 < firstRow.size())
            {
                // Multiplied before the whole-number division, and the order matters: with 946
                // usable pixels and weights adding up to 12, a weight of 5 gives 4730 / 12 = 394,
                // while dividing first would give 78 * 5 = 390.
                EXPECT_EQ (r.getWidth(), usable * std::max (firstRow[j]->modWeight, 1) / weights);
            }
            else
            {
                EXPECT_EQ (r.getRight(), panel.getWidth() - 12);
            }
            if (firstRow[j]->modRole == 1)
            {
                EXPECT_EQ (r.getHeight(), firstRow.front()->cardRect.getHeight());
            }
            // Continues from the card's real right edge, so one wrong width doesn't also fail the
            // x of all the cards after it.
            x = r.getRight() + 10;
        }
        EXPECT_EQ (firstRow.front()->modWeight, 5);
        EXPECT_EQ (firstRow.back()->title, "Arp");

        // Taken before the edits below, so the picture shows the sound as loaded.
        d.picture ("advanced-mod@" + juce::String (scale) + ".png");

        dragKnobUp (d, cardOf (panel, "LFO 1"), "lfoRate");

        // A click on Arp's LED switches the arpeggiator on; the next refresh makes the card active.
        auto& arp = cardOf (panel, "Arp");
        // The sound must start with the arpeggiator off, or the click below would switch it off
        // instead of on.
        EXPECT_FALSE (arp.enabled);
        auto& on = controlOf (arp, "arpEnabled");
        ASSERT_NE (on.toggle, nullptr);
        ASSERT_TRUE (d.click (*on.toggle)) << "the click reached the LED";
        EXPECT_GT (d.processor.getPatchValue (d.processor.getEditedPart(), "arpEnabled"), 0.5f);
        // arp is a reference taken before the click, so the refresh has to update the card in
        // place and not build a new one.
        d.editor->ticks (2);
        EXPECT_TRUE (arp.enabled);
    }
}

TEST (SynthPageWindow, EngineOnTopThenTheRowOfCardsAndARealEdit)
{
    for (const int scale : kScales)
    {
        SCOPED_TRACE (scale);
        CQ7GuiTest::AdvancedOnDesktop d;
        ASSERT_TRUE (d.loadFactorySound ("Warm Tine EP"));
        auto& panel = d.openPage (scale, 1, AdvancedPanel::synthPage);
        ASSERT_EQ (panel.getCurrentPage(), (int) AdvancedPanel::synthPage);

        const auto& engine = cardOf (panel, "Engine");
        EXPECT_EQ (engine.cardRect.getPosition(), juce::Point<int> (12, 10));
        EXPECT_TRUE (engine.controls.front()->isShowing());

        // In layout order from left to right, because the loop below adds up x from card to card.
        const char* rowTitles[] = { "Pitch",      "Sub / Noise", "Filter", "Filter 2",
                                    "Filter Env", "Amp Env",     "Voice",  "Drive / Out" };
        // Takes off 24 px of margins and seven gaps of 10 px, then rounds down. In a panel 1000 px
        // wide that is 906 / 8 = 113, and the last card takes the 2 px left over and is 115 wide.
        const int width = (panel.getWidth() - 24 - 70) / 8;
        const int rowY = cardOf (panel, rowTitles[0]).cardRect.getY();
        EXPECT_GE (rowY, engine.cardRect.getBottom() + 6) << "the row starts under the engine band";
        int x = 12, tallest = 0;
        // A pass of its own, because the tallest card must be known before any height is compared
        // with it.
        for (const char* title : rowTitles)
            tallest = std::max (tallest, cardOf (panel, title).cardRect.getHeight());
        for (const char* title : rowTitles)
        {
            SCOPED_TRACE (title);
            const auto& card = cardOf (panel, title);
            const auto& r = card.cardRect;
            EXPECT_EQ (r.getX(), x);
            EXPECT_EQ (r.getY(), rowY);
            if (juce::String (title) == "Drive / Out")
            {
                EXPECT_EQ (r.getRight(), panel.getWidth() - 12);
            }
            else
            {
                EXPECT_EQ (r.getWidth(), width);
            }
            // Cards without a graph may be shorter than the row, so their height isn't checked.
            if (card.graphKind != Section::GraphKind::None)
            {
                EXPECT_EQ (r.getHeight(), tallest) << "a card with a graph fills the row";
            }
            for (const auto* c : card.controls)
                EXPECT_TRUE (c->isShowing()) << c->paramId;
            x = r.getRight() + 10;
        }
        // Makes sure the height check in the loop really applied to both filter cards and wasn't
        // skipped for want of a graph.
        EXPECT_NE (cardOf (panel, "Filter").graphKind, Section::GraphKind::None);
        EXPECT_NE (cardOf (panel, "Filter 2").graphKind, Section::GraphKind::None);

        d.picture ("advanced-synth@" + juce::String (scale) + ".png");

        dragKnobUp (d, cardOf (panel, "Filter"), "filterCutoff");
    }
}

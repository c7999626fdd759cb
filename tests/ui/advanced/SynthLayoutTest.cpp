// The SYNTH page's layout at content width 1000: the FM band's columns, one band height for every
// engine, the band forms and their choice, the ordered row, and the engine change.

#include "PanelRig.h"

#include "params/CQ7IDs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace
{
using Access = AdvancedPanelTest::Access;
using Section = AdvancedPanel::Section;
using Rect = juce::Rectangle<int>;

// The expected rectangles depend on this width: the side column with its gap takes 252, then 369 +
// 10 + 369 fills the remaining 748.
constexpr int kWidth = 1000;

// Layout results are keyed by section index, so titles are translated here. A missing title marks
// the test as failed and gives -1, which no section has, so a lookup with at() then throws instead
// of reading another card's rectangle.
int indexOf (CQ7Test::PanelRig& r, const juce::String& title)
{
    const auto& sections = r.sections();
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].title == title)
            return static_cast<int> (i);
    ADD_FAILURE() << "no card " << title;
    return -1;
}

void selectEngine (CQ7Test::PanelRig& r, int engine)
{
    r.write ("engine", static_cast<float> (engine));
    r.panel->refreshFromPatch();
}

// Computes the layout for the cards active now, so the engine has to be selected first. With the
// default height of 0 there is no spare height to hand to the row.
AdvancedPanel::SynthLayout layoutOf (CQ7Test::PanelRig& r, int height = 0)
{
    return r.panel->computeSynthLayout (r.panel->collectActive(), kWidth, height);
}
} // namespace

TEST (SynthLayout, TheFmBandIsASideColumnAndTwoOperatorColumns)
{
    CQ7Test::PanelRig r;
    std::map<int, Rect> out;
    // The engine is an argument here, so the band can be measured without selecting it. The call
    // returns the band's height and fills the map with the card rectangles.
    const int unstretched = r.panel->layoutEngineBand (1, kWidth, 0, 0, &out);
    const auto at = [&] (const char* title) { return out.at (indexOf (r, title)); };

    // U = 116; the side column is two units wide, S = 252.
    EXPECT_EQ (at ("Engine"), Rect (0, 0, 242, 68));
    // The Engine card is 68 high and a gap of 6 follows, which puts this card at 74.
    EXPECT_EQ (at ("FM Algo").getPosition(), juce::Point<int> (0, 74));
    // Two units and the 10 px gap between them: 2 * 116 + 10 = 242. Another gap of 10 gives the
    // 252 where the operators start.
    EXPECT_EQ (at ("FM Algo").getWidth(), 242);
    for (int k = 1; k <= 6; ++k)
    {
        SCOPED_TRACE (k);
        const auto r1 = at (("OP " + juce::String (k)).toRawUTF8());
        // For k = 5 the column starts at 252 + 369 + 10 = 631, and (5 - 1) % 3 = 1 puts the strip
        // at y = 83, directly under OP 4.
        EXPECT_EQ (r1, Rect (k <= 3 ? 252 : 631, 83 * ((k - 1) % 3), 369, 83)) << "the strips of a column touch";
    }
    // The Engine card, the algorithm card and six operators; a ninth entry would mean that a card
    // of another band or of the row got in.
    EXPECT_EQ (out.size(), 8u);
    // Three strips of 83 set this height, before any stretching.
    EXPECT_EQ (unstretched, 249);

    // In the page's layout the last card of each column reaches the band's bottom.
    selectEngine (r, 1);
    const auto layout = layoutOf (r);
    EXPECT_GE (layout.bandHeight, unstretched);
    // These three end their columns, so they take up the extra height; the strips above them keep
    // their 83.
    for (const char* title : { "FM Algo", "OP 3", "OP 6" })
        EXPECT_EQ (layout.rects.at (indexOf (r, title)).getBottom(), layout.bandHeight) << title;
    for (const char* title : { "OP 1", "OP 2", "OP 4", "OP 5" })
        EXPECT_EQ (layout.rects.at (indexOf (r, title)).getHeight(), 83) << title;
}

TEST (SynthLayout, EveryEngineGetsOneBandHeightAndTheRowNeverMoves)
{
    CQ7Test::PanelRig r;
    // Measured without an output map, as just the height is needed. The shared band height may not
    // fall below it.
    const int fmBand = r.panel->layoutEngineBand (1, kWidth, 0, 0, nullptr);
    int bandHeight = -1;
    for (int engine = 0; engine <= 6; ++engine)
    {
        SCOPED_TRACE (engine);
        selectEngine (r, engine);
        const auto layout = layoutOf (r);
        // Engine 0 sets the reference and the later engines are compared with it; -1 can't be
        // mistaken for a real height.
        if (bandHeight < 0)
            bandHeight = layout.bandHeight;
        EXPECT_EQ (layout.bandHeight, bandHeight);
        EXPECT_GE (layout.bandHeight, fmBand);
        for (const auto& [index, rect] : layout.rects)
        {
            const auto& s = r.sections()[static_cast<size_t> (index)];
            SCOPED_TRACE (s.title);
            // An order of 0 or more marks a card of the row, and a negative one marks a band card.
            if (s.order >= 0)
                EXPECT_EQ (rect.getY(), bandHeight + 6) << "the row starts 6 px under the band";
            else
            {
                EXPECT_GE (rect.getY(), 0) << "band cards sit in the band";
                EXPECT_LE (rect.getBottom(), bandHeight);
                EXPECT_LE (rect.getRight(), kWidth) << "band cards stay inside the band";
            }
        }
        // Band cards of one band never overlap.
        for (const auto& [a, ra] : layout.rects)
            for (const auto& [b, rb] : layout.rects)
                if (a < b)
                {
                    // Taking a < b tests a pair once and never a card against itself. The loops
                    // run over the whole layout, so a row card overlapping a band card fails as
                    // well.
                    EXPECT_FALSE (ra.intersects (rb))
                        << r.sections()[(size_t) a].title << " / " << r.sections()[(size_t) b].title;
                }
    }
}

TEST (SynthLayout, BandFormsKeepOneFormPerWidthWidestFirst)
{
    CQ7Test::PanelRig r;
    for (auto& s : r.sections())
    {
        if (s.ruleId != "engine")
            continue;
        SCOPED_TRACE (s.title);
        std::vector<size_t> nonKnobs, knobs;
        // Splits the card's controls into two lists of indexes, as knobs can be spread over
        // several rows and the rest can't.
        AdvancedPanel::bandPartsOf (s, nonKnobs, knobs);
        // At least 1, so a card without knobs still gives one row count and therefore two
        // candidates.
        const int n = std::max (static_cast<int> (knobs.size()), 1);
        std::vector<AdvancedPanel::BandForm> candidates;
        // Builds each row count both side by side and stacked: a card with four knobs gives 8
        // candidates, many of which may share a width.
        for (int rows = 1; rows <= n; ++rows)
            for (const bool stacked : { false, true })
                candidates.push_back (AdvancedPanel::bandFormOf (s, stacked, rows));
        EXPECT_EQ (candidates.size(), static_cast<size_t> (2 * n));

        const auto forms = AdvancedPanel::bandForms (s);
        std::set<int> widths;
        for (const auto& c : candidates)
            widths.insert (c.width);
        // Fatal, because the loop below takes the surviving forms one by one as the answer for
        // their width.
        ASSERT_EQ (forms.size(), widths.size()) << "one form per width";
        for (size_t i = 0; i < forms.size(); ++i)
        {
            if (i > 0)
            {
                EXPECT_LT (forms[i].width, forms[i - 1].width);
            }
            // The survivor of a width: stacked when there is a stacked one, then the lowest.
            bool anyStacked = false;
            // Needs two passes over the candidates: whether a stacked one exists at this width
            // must be settled before heights are compared, or a lower side-by-side form could win.
            int lowest = std::numeric_limits<int>::max();
            for (const auto& c : candidates)
                if (c.width == forms[i].width)
                    anyStacked = anyStacked || c.stacked;
            for (const auto& c : candidates)
                if (c.width == forms[i].width && c.stacked == anyStacked)
                    lowest = std::min (lowest, c.height);
            EXPECT_EQ (forms[i].stacked, anyStacked) << forms[i].width;
            EXPECT_EQ (forms[i].height, lowest) << forms[i].width;
        }
    }

    // "Source" has no knob: two candidates of the same width, the stacked one survives.
    const auto source = AdvancedPanel::bandForms (r.card ("Source"));
    ASSERT_EQ (source.size(), 1u);
    EXPECT_TRUE (source.front().stacked);
    EXPECT_EQ (source.front().width, 116);
    // "Excitation": a type selector beside one knob, or above it.
    const auto excitation = AdvancedPanel::bandForms (r.card ("Excitation"));
    ASSERT_EQ (excitation.size(), 2u);
    // The sum is 170, wider than the 116 of the stacked form, so the side-by-side form comes first
    // in the list.
    EXPECT_EQ (excitation[0].width, 106 + 52 + 2 + 10);
    EXPECT_FALSE (excitation[0].stacked);
    EXPECT_EQ (excitation[1].width, 116);
}

TEST (SynthLayout, ANaturalBandThatFitsGetsItsWidestSideBySideForms)
{
    CQ7Test::PanelRig r;
    // The FM band's height is passed on to the layout of engine 2, and the forms chosen there have
    // to fit within it.
    const int firstPass = r.panel->layoutEngineBand (1, kWidth, 0, 0, nullptr);
    std::map<int, Rect> out;
    r.panel->layoutEngineBand (2, kWidth, firstPass, 0, &out);
    int x = 116 + 10; // after the one-unit side column
    for (const char* title : { "Excitation", "String Body" })
    {
        SCOPED_TRACE (title);
        // The first side-by-side form; a card without selectors has one list of forms.
        std::vector<size_t> nonKnobs, knobs;
        AdvancedPanel::bandPartsOf (r.card (title), nonKnobs, knobs);
        // Side by side and stacked differ in meaning only when a card has both knobs and other
        // controls.
        const bool mixed = ! nonKnobs.empty() && ! knobs.empty();
        AdvancedPanel::BandForm widest;
        bool found = false;
        // The forms come widest first, so the first match is also the widest. For a mixed card the
        // stacked ones are passed over.
        for (const auto& f : AdvancedPanel::bandForms (r.card (title)))
            if ((! mixed || ! f.stacked) && ! found)
                widest = f, found = true;
        ASSERT_TRUE (found);
        // A card with one kind of control yields stacked forms, because a stacked candidate wins
        // when two have the same width.
        EXPECT_EQ (widest.stacked, ! mixed);
        // The expectation on the rectangle below holds for a form that fits the height, so a
        // taller one stops the test here.
        ASSERT_LE (widest.height, firstPass);
        EXPECT_EQ (out.at (indexOf (r, title)), Rect (x, 0, widest.width, widest.height));
        x += widest.width + 10;
    }
    // x already includes the gap after the last card, which is taken off again.
    EXPECT_LE (x - 10, kWidth);

    // Laid out on the page, the controls sit at the form's rectangles.
    selectEngine (r, 2);
    const auto& body = r.card ("String Body");
    // The plan is worked out again from the card's final width. Its rectangles are relative to the
    // card, so the card's position is added below.
    const auto plan = AdvancedPanel::knobCardPlan (body, body.cardRect.getWidth());
    for (size_t k = 0; k < body.controls.size(); ++k)
        EXPECT_EQ (body.controls[k]->getBounds(), plan.rects[k] + body.cardRect.getPosition()) << k;
}

TEST (SynthLayout, TheOrderedRowSharesTheWidthAndGraphCardsTakeItsHeight)
{
    CQ7Test::PanelRig r;
    selectEngine (r, 0);
    const auto layout = layoutOf (r, 900);
    const char* const rowTitles[] = { "Pitch",      "Sub / Noise", "Filter", "Filter 2",
                                      "Filter Env", "Amp Env",     "Voice",  "Drive / Out" };
    int x = 0, tallest = 0;
    // Measured at one unit, 116, the width that the row's cards get apart from the last.
    for (const char* title : rowTitles)
        tallest = std::max (tallest, AdvancedPanel::sectionHeight (r.card (title), 116));
    // The row takes what 900 leaves after the band and 12 px of spacing, 6 of them between band
    // and row, but never less than its tallest card needs.
    const int rowHeight = std::max (tallest, 900 - layout.bandHeight - 12);
    for (size_t i = 0; i < std::size (rowTitles); ++i)
    {
        SCOPED_TRACE (rowTitles[i]);
        const auto& card = r.card (rowTitles[i]);
        const auto rect = layout.rects.at (indexOf (r, rowTitles[i]));
        EXPECT_EQ (rect.getX(), x);
        // Eight cards share 1000 - 7 * 10 = 930, which is 116 each with 2 left over, and the last
        // card takes those 2 so the row ends exactly at the edge.
        EXPECT_EQ (rect.getWidth(), i + 1 < std::size (rowTitles) ? 116 : 118);
        const bool graph = card.graphKind != Section::GraphKind::None;
        // Cards with a graph are stretched to the row's height, while the others keep the height
        // their controls need.
        EXPECT_EQ (rect.getHeight(), graph ? rowHeight : AdvancedPanel::sectionHeight (card, rect.getWidth()));
        x = rect.getRight() + 10;
    }
    EXPECT_EQ (x - 10, kWidth);
    // The total uses the tallest card's own height, not the stretched row, so the 900 passed in
    // doesn't feed back into the height the page asks for.
    EXPECT_EQ (layout.totalHeight, layout.bandHeight + tallest + 12);
}

TEST (SynthLayout, OnlyAnEngineChangeShowsThePageAgain)
{
    CQ7Test::PanelRig r;
    selectEngine (r, 0);
    // Selecting the engine above may itself change the layout, so the counters are cleared before
    // anything is measured.
    r.resetCounts();
    // This counter goes up with the call even when nothing changes, so it is compared with its
    // earlier value.
    const int before = r.panel->engineVisibilityUpdates;
    r.panel->updateEngineSectionVisibility();
    EXPECT_EQ (r.layoutChanges, 0) << "an unchanged engine runs nothing";
    EXPECT_EQ (r.panel->engineVisibilityUpdates, before + 1);

    r.write ("engine", 3.0f);
    // No refresh follows the write, so this call has to notice the new engine by itself.
    r.panel->updateEngineSectionVisibility();
    EXPECT_EQ (r.layoutChanges, 1);
    // The same engine a second time: the count has to stay at 1.
    r.panel->updateEngineSectionVisibility();
    EXPECT_EQ (r.layoutChanges, 1);
    EXPECT_TRUE (r.card ("Grain Scan").controls.front()->isVisible());

    // The editor's timer path: the rules, then the engine.
    r.write ("engine", 6.0f);
    // Both calls together may add just one layout change, taking the count from 1 to 2, so
    // updating the enabled states must not add one of its own.
    r.panel->updateAllSectionEnabledStates();
    r.panel->updateEngineSectionVisibility();
    EXPECT_EQ (r.layoutChanges, 2);
    EXPECT_FALSE (r.card ("Grain Scan").controls.front()->isVisible());
    EXPECT_TRUE (r.card ("Morph").controls.front()->isVisible());
}

TEST (SynthLayout, DegenerateInputsDivideByNothingAndStrayCardsGetNoRectangle)
{
    CQ7Test::PanelRig r;
    selectEngine (r, 1);
    auto active = r.panel->collectActive();
    // Leaves out the row's cards, which is the case where the width would otherwise be shared
    // among zero cards.
    std::vector<int> bandOnly;
    for (const int index : active)
        if (r.sections()[(size_t) index].order < 0)
            bandOnly.push_back (index);

    // No ordered card: the band alone, no row.
    const auto noRow = r.panel->computeSynthLayout (bandOnly, kWidth, 0);
    EXPECT_EQ (noRow.rects.size(), bandOnly.size());
    // Without a row its height counts as 0, but the 12 px of spacing stay.
    EXPECT_EQ (noRow.totalHeight, noRow.bandHeight + 12);

    // Negative, zero, and 30, which is less than a single unit of 116.
    for (const int width : { -200, -1, 0, 30 })
    {
        SCOPED_TRACE (width);
        const auto layout = r.panel->computeSynthLayout (active, width, 0);
        EXPECT_GE (layout.totalHeight, 0);
        // An empty list of cards has to work at these widths too, and gives no rectangles.
        const auto empty = r.panel->computeSynthLayout ({}, width, 0);
        EXPECT_TRUE (empty.rects.empty());
    }

    // A shown card that is neither pinned, nor in a band, nor ordered.
    auto& stray = Access::addCard (*r.panel, AdvancedPanel::synthPage, "Stray", { { CQ7IDs::oscDrift, "Drift" } });
    // -1 keeps the card out of the row, and it has no engine rule that would put it in a band.
    EXPECT_EQ (stray.order, -1);
    r.panel->setPage (AdvancedPanel::synthPage);
    active = r.panel->collectActive();
    // The new card is expected at the end of the list, so its index is the last one.
    const int strayIndex = static_cast<int> (r.sections().size()) - 1;
    // Shows that the card really is active; otherwise the missing rectangle below would prove
    // nothing.
    ASSERT_NE (std::find (active.begin(), active.end(), strayIndex), active.end());
    EXPECT_EQ (layoutOf (r).rects.count (strayIndex), 0u);
}

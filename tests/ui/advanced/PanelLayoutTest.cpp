// The panel's layout and painting: which cards a page shows and in which order, card heights, the
// SYNTH page's placement of titles, controls and diagrams, graph areas, and what paint draws.

#include "ui/advanced/CardRig.h"

#include "ui/controls/PaintProbe.h"

#include <gtest/gtest.h>

using Rect = juce::Rectangle<int>;
using Section = AdvancedPanel::Section;

namespace
{
// Keeps the order of the indexes it is given, so two lists compare equal only if the cards match
// in sequence as well. Comparing titles rather than indexes makes a failed order readable.
juce::StringArray titlesOf (CQ7Test::CardRig& rig, const std::vector<int>& indexes)
{
    juce::StringArray titles;
    for (const int i : indexes)
        titles.add (rig.card (i).title);
    return titles;
}

// Returns the largest single channel value found in the area, not a sum or average, so tinted text
// counts by its strongest channel: a pixel of (0x20, 0x40, 0xd0) gives 0xd0. An area without
// pixels gives 0.
int brightest (const PaintProbe::Canvas& canvas, Rect area)
{
    int best = 0;
    canvas.all (area.toFloat(),
                [&best] (juce::Colour c)
                {
                    best = std::max ({ best, static_cast<int> (c.getRed()), static_cast<int> (c.getGreen()),
                                       static_cast<int> (c.getBlue()) });
                    // The predicate only serves to visit pixels. It answers true for each of them
                    // so that no pixel can end the scan before the maximum is known.
                    return true;
                });
    return best;
}
} // namespace

// The cards are added in an order unlike the expected one, so a list that merely followed
// insertion would fail. Two added cards must be left out of the SYNTH list: one by its engine
// rule, one by its hidden flag.
TEST (PanelLayout, ActiveCardsComePinnedThenBandThenByOrderThenUnordered)
{
    CQ7Test::CardRig rig;
    const int engine = rig.engine();
    auto& band = rig.add (AdvancedPanel::synthPage, "Band", { { "osc1Wave", "Wave" } });
    band.ruleKind = Section::RuleKind::ValueEquals;
    band.ruleId = "engine";
    band.ruleValue = engine;
    auto& otherBand = rig.add (AdvancedPanel::synthPage, "Other Band", { { "osc2Wave", "Wave" } });
    otherBand.ruleKind = Section::RuleKind::ValueEquals;
    otherBand.ruleId = "engine";
    // One above the part's engine, so the rule cannot match and the card stays out of the list,
    // while "Band" with the equal value is in it.
    otherBand.ruleValue = engine + 1;
    rig.add (AdvancedPanel::synthPage, "Loose", { { "oscDrift", "Drift" } });
    // Added after all the rig's own cards, yet its order of 2 has to bring it in between "Filter"
    // and "Filter 2". "Loose", which is given no order, comes last.
    rig.add (AdvancedPanel::synthPage, "Second Two", { { "oscRingMix", "Ring" } }).order = 2;
    auto& hidden = rig.add (AdvancedPanel::synthPage, "Hidden", { { "oscSync", "Sync" } });
    // An order of 0 would give the card an early place, so its absence from the list comes from
    // the hidden flag alone.
    hidden.order = 0;
    hidden.hidden = true;
    rig.add (AdvancedPanel::modPage, "Mod Card", { { "lfoRate", "Rate" } });

    auto& panel = *rig.panel;
    panel.setPage (AdvancedPanel::synthPage);
    // The titles below are written out for engine 0. With another engine the comparison would mean
    // nothing, so the test stops here.
    ASSERT_EQ (engine, 0) << "a new part's engine";
    EXPECT_EQ (titlesOf (rig, panel.collectActive()),
               juce::StringArray ({ "Engine", "OSC 1", "OSC 2", "OSC 1 Wavetable", "OSC 2 Wavetable", "Band", "Pitch",
                                    "Sub / Noise", "Filter", "Second Two", "Filter 2", "Filter Env", "Amp Env", "Voice",
                                    "Drive / Out", "Loose" }));

    panel.setPage (AdvancedPanel::modPage);
    EXPECT_EQ (titlesOf (rig, panel.collectActive()),
               juce::StringArray ({ "LFO 1", "LFO 2", "Env 3", "Arp", "MOD 1", "MOD 2", "MOD 3", "MOD 4", "MOD 5",
                                    "MOD 6", "MOD 7", "MOD 8", "Mod Card" }));
}

TEST (PanelLayout, SectionHeightsByKindOfCard)
{
    CQ7Test::CardRig rig;
    // The result equals the rowLayout formula in the loop below for a single row: 34 * 1 + 34 =
    // 68.
    EXPECT_EQ (AdvancedPanel::sectionHeight (rig.card ("Engine"), 116), 68);

    // Each case spells out its own braced control list, because the length of such a list is fixed
    // in the source. The explicit return type matters: without it the lambda would deduce a value
    // instead of a reference to the card held by the rig.
    const auto addRows = [&] (int n) -> Section&
    {
        switch (n)
        {
            case 0:
                return rig.add (AdvancedPanel::modPage, "Rows", {});
            case 1:
                return rig.add (AdvancedPanel::modPage, "Rows", { { "mod1Src", "Src" } });
            case 2:
                return rig.add (AdvancedPanel::modPage, "Rows", { { "mod1Src", "Src" }, { "mod1Dst", "Dst" } });
            default:
                return rig.add (AdvancedPanel::modPage, "Rows",
                                { { "mod1Src", "Src" }, { "mod1Dst", "Dst" }, { "mod1Amt", "Amt" } });
        }
    };
    for (int n = 0; n <= 3; ++n)
        for (const bool rows : { false, true })
        {
            SCOPED_TRACE (juce::String (n) + (rows ? " rowLayout" : ""));
            auto& card = addRows (n);
            card.rowLayout = rows;
            // A row takes 34 px in a rowLayout card and 32 px otherwise, on top of a constant 34.
            // Three controls give 136 or 130, and a card without controls is 34 high in both
            // cases.
            EXPECT_EQ (AdvancedPanel::sectionHeight (card, 300), (rows ? 34 : 32) * n + 34);
        }

    auto& fx = rig.add (AdvancedPanel::fxPage, "Delay", {});
    fx.fxSlot = 0;
    EXPECT_EQ (AdvancedPanel::sectionHeight (fx, 300), 429);

    // Knob cards: the plan, 3 + 5 below it (5 beside a side title), and the graph's allowance.
    auto& op = rig.add (AdvancedPanel::synthPage, "OP 3",
                        { { "fmOp3Ratio", "Ratio" },
                          { "fmOp3Level", "Level" },
                          { "fmOp3A", "A" },
                          { "fmOp3D", "D" },
                          { "fmOp3S", "S" },
                          { "fmOp3R", "R" },
                          { "fmOp3Fixed", "Fixed" },
                          { "fmOp3FixedHz", "Hz" } });
    op.sideTitle = true;
    // Beside a side title only 5 px are added, so a height of 83 means the plan itself is 78 high
    // at this width.
    EXPECT_EQ (AdvancedPanel::sectionHeight (op, 369), 83);
    EXPECT_EQ (AdvancedPanel::sectionHeight (rig.card ("Arp"), 183), 181 + 8);

    struct Graphed
    {
        const char* title;
        // The allowance is the graph's least height plus the 4 px gap above it, as the graph area
        // test shows: 125 + 4 = 129 for an LFO and 48 + 4 = 52 for a filter. It does not depend on
        // the card's width.
        int width, allowance;
    };
    for (const auto& c : { Graphed { "LFO 1", 303, 129 }, Graphed { "LFO 2", 376, 129 }, Graphed { "Filter", 188, 52 },
                           Graphed { "Filter 2", 400, 52 } })
    {
        SCOPED_TRACE (c.title);
        auto& card = rig.card (c.title);
        ASSERT_NE (card.graphKind, Section::GraphKind::None);
        // Measure with the graph first, then clear graphKind on the same card and measure again.
        // Title, controls and width stay equal, so the difference is the graph's share alone.
        const int with = AdvancedPanel::sectionHeight (card, c.width);
        card.graphKind = Section::GraphKind::None;
        EXPECT_EQ (with - AdvancedPanel::sectionHeight (card, c.width), c.allowance);
        EXPECT_EQ (with, AdvancedPanel::knobCardPlan (card, c.width).height + 8 + c.allowance);
    }
}

TEST (PanelLayout, PagesWithoutCardsNeedTheMarginAndOnlyTheMixerIsPlaced)
{
    CQ7Test::CardRig rig;
    auto& panel = *rig.panel;
    // Bounds that no real layout is expected to produce. Any control that the layout places will
    // no longer have them, which is how untouched() notices it.
    const Rect sentinel (1, 2, 3, 4);
    // Goes over the cards of every page, not just the current one, so a control placed on behalf
    // of another page is noticed too. Call it after setPage, so that a control found moved was
    // moved by the resized() that follows.
    const auto markAll = [&]
    {
        for (int i = 0; i < rig.sectionCount(); ++i)
            for (auto* control : rig.card (i).controls)
                control->setBounds (sentinel);
    };
    const auto untouched = [&]
    {
        for (int i = 0; i < rig.sectionCount(); ++i)
            for (auto* control : rig.card (i).controls)
                if (control->getBounds() != sentinel)
                    return false;
        return true;
    };

    panel.setPage (AdvancedPanel::mixPage);
    markAll();
    panel.resized();
    // The 20 px are the top and bottom margins of 10 each, the same inset the mixer gets below.
    // The side margins are 12 each, hence the width less 24.
    EXPECT_EQ (panel.getRequiredHeight(), 20);
    EXPECT_TRUE (untouched());
    EXPECT_EQ (panel.getMixer().getBounds(), Rect (12, 10, panel.getWidth() - 24, panel.getHeight() - 20));

    // Marked before the page changes, unlike the controls, so neither setPage nor resized() may
    // move the mixer while the AI page is shown.
    panel.getMixer().setBounds (sentinel);
    panel.setPage (AdvancedPanel::aiPage);
    markAll();
    panel.resized();
    EXPECT_EQ (panel.getRequiredHeight(), 20);
    EXPECT_TRUE (untouched());
    EXPECT_EQ (panel.getMixer().getBounds(), sentinel);

    // A MOD page whose cards are all hidden.
    for (int i = 0; i < rig.sectionCount(); ++i)
        if (rig.card (i).page == AdvancedPanel::modPage)
            rig.card (i).hidden = true;
    panel.setPage (AdvancedPanel::modPage);
    markAll();
    panel.resized();
    EXPECT_EQ (panel.getRequiredHeight(), 20);
    EXPECT_TRUE (untouched());
}

// The cards are configured first and laid out afterwards. Positions are then checked relative to
// each cardRect, so the test does not depend on how the page divides its width among the cards.
TEST (PanelLayout, SynthCardsPlaceTitlesControlsRowsAndTheDiagram)
{
    CQ7Test::CardRig rig;
    auto& panel = *rig.panel;
    panel.setSize (2424, 900); // wide enough for thirteen cards in the row
    auto& plain = rig.add (AdvancedPanel::synthPage, "Plain", { { "filterCutoff", "Cut" }, { "filterReso", "Reso" } });
    plain.order = 8;
    // This reference, like those to the cards added after it, is read after further add calls, so
    // the rig must keep existing cards at a stable address as it grows.
    auto& toggled =
        rig.add (AdvancedPanel::synthPage, "Toggled", { { "part1Mute", "Mute" }, { "filterEnvAmt", "Env" } }, true);
    toggled.order = 9;
    ASSERT_NE (toggled.headerToggle, nullptr);
    auto& op = rig.add (
        AdvancedPanel::synthPage, "OP 1",
        { { "fmOp1Ratio", "Ratio" }, { "fmOp1Level", "Level" }, { "fmOp1Fixed", "Fixed" }, { "fmOp1FixedHz", "Hz" } });
    op.sideTitle = true;
    op.order = 10;
    auto& rows = rig.add (AdvancedPanel::synthPage, "Rows",
                          { { "subOctave", "Oct" }, { "noiseColor", "Colour" }, { "driveType", "Type" } });
    rows.rowLayout = true;
    rows.order = 11;
    auto& algo = rig.add (AdvancedPanel::synthPage, "Algo", { { "fmAlgo", "Algo" }, { "fmFeedback", "Fbk" } });
    algo.fmView = std::make_unique<CQ7FmAlgo::View>();
    algo.order = 12;
    // Comes after the last change to the cards, because title style, row layout, order and diagram
    // all feed the layout. No resized() follows, so setPage itself has to leave the cards placed.
    panel.setPage (AdvancedPanel::synthPage);

    for (const char* title : { "Plain", "Toggled", "Algo", "Filter", "Voice" })
    {
        SCOPED_TRACE (title);
        const auto& s = rig.card (title);
        const auto c = s.cardRect;
        ASSERT_GT (c.getWidth(), 150);
        // The width of the left column in a card with a diagram. At the widths asserted above it
        // is capped at 88. A card 200 wide then has a title of 83 with a diagram, 180 without one,
        // and 158 when a header toggle takes 22 of it.
        const int a = std::min (std::max (c.getWidth(), 50) - 10, 88);
        const int titleWidth = (s.fmView != nullptr ? a - 5 : c.getWidth() - 20) - (s.headerToggle != nullptr ? 22 : 0);
        EXPECT_EQ (s.titleRect, Rect (c.getX() + 10, c.getY() + 8, titleWidth, 14));
        // The plan is asked for with the card's final height as well as its width, unlike
        // knobCardPlan, which gets only the width. Its rectangles are relative to the card's
        // corner, so the card's position is added before comparing.
        const auto plan = panel.placedKnobCardPlan (s, c.getWidth(), c.getHeight());
        for (size_t k = 0; k < s.controls.size(); ++k)
            EXPECT_EQ (s.controls[k]->getBounds(), plan.rects[k] + c.getPosition()) << s.controls[k]->paramId;
    }
    // The toggle starts where the shortened title ends, 32 px before the card's right edge, and is
    // 22 wide, which leaves the same 10 px inset the title has on the left.
    EXPECT_EQ (toggled.headerToggle->getBounds(),
               Rect (toggled.cardRect.getRight() - 32, toggled.cardRect.getY() + 7, 22, 18));
    EXPECT_TRUE (toggled.headerToggle->isVisible());

    const auto oc = op.cardRect;
    // A side title stands 34 px down in a narrow strip at the left, 29 px wide whatever the card's
    // width, instead of running across the top.
    EXPECT_EQ (op.titleRect, Rect (oc.getX() + 10, oc.getY() + 34, 29, 14));
    EXPECT_EQ (op.controls[3]->getBounds(), op.controls[0]->getBounds())
        << "the fixed frequency shares the ratio's cell";

    const auto ac = algo.cardRect;
    const int a = std::min (std::max (ac.getWidth(), 50) - 10, 88);
    // The diagram takes what the left column leaves. In a card 200 wide it starts at 99 and is 93
    // wide, so it ends at 192, 8 px inside the right edge, matching the 8 px kept above and below.
    EXPECT_EQ (algo.fmView->getBounds(),
               Rect (ac.getX() + a + 11, ac.getY() + 8, ac.getWidth() - a - 19, ac.getHeight() - 16));

    for (const char* title : { "Engine", "Rows" })
    {
        SCOPED_TRACE (title);
        const auto& s = rig.card (title);
        for (size_t k = 0; k < s.controls.size(); ++k)
            EXPECT_EQ (s.controls[k]->getBounds(),
                       Rect (s.cardRect.getX() + 8, s.cardRect.getY() + 26 + 34 * static_cast<int> (k),
                             s.cardRect.getWidth() - 16, 32));
    }
}

TEST (PanelLayout, GraphAreasSitUnderThePlan)
{
    CQ7Test::CardRig rig;
    struct Case
    {
        int page;
        Section::GraphKind kind;
        Rect card;
        // Where the plan ends, in the same coordinates as the card and not as an offset into it: a
        // top of 100 puts the graph at y 104.
        int top;
        Rect expected;
    };
    // Both cards share a corner and a width, so x 28 and width 184 hold for each graph. Only the
    // bottoms differ, at 80 and 430. On the MOD page the graph is 125 high in either card. The
    // SYNTH filter graph stretches to 8 px above the bottom, 430 - 100 - 12 = 318, but does not
    // shrink below 48: in the small card 80 - 60 - 12 would leave only 8.
    const Rect small (20, 30, 200, 50), tall (20, 30, 200, 400);
    const Case cases[] = {
        { AdvancedPanel::modPage, Section::GraphKind::None, tall, 100, {} },
        { AdvancedPanel::synthPage, Section::GraphKind::None, tall, 100, {} },
        { AdvancedPanel::modPage, Section::GraphKind::LfoShape, small, 60, { 28, 64, 184, 125 } },
        { AdvancedPanel::modPage, Section::GraphKind::Envelope, tall, 100, { 28, 104, 184, 125 } },
        { AdvancedPanel::synthPage, Section::GraphKind::Filter, tall, 100, { 28, 104, 184, 430 - 100 - 12 } },
        { AdvancedPanel::synthPage, Section::GraphKind::Filter, small, 60, { 28, 64, 184, 48 } },
        { AdvancedPanel::fxPage, Section::GraphKind::Eq, tall, 370, { 28, 374, 184, 48 } },
    };
    for (const auto& c : cases)
    {
        auto& s = rig.add (c.page, "Graph", {});
        s.graphKind = c.kind;
        EXPECT_EQ (AdvancedPanel::graphRectFor (s, c.card, c.top), c.expected)
            << c.page << " " << static_cast<int> (c.kind) << " " << c.top;
    }
}

TEST (PanelLayout, PaintShowsInactiveAndDimmedCardsAndTheSlotArrows)
{
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        CQ7Test::CardRig rig;
        auto& panel = *rig.panel;
        panel.setPage (AdvancedPanel::modPage);
        auto& lfo1 = rig.card ("LFO 1");
        auto& lfo2 = rig.card ("LFO 2");
        auto& arp = rig.card ("Arp");
        auto& slot1 = rig.card ("MOD 1");
        auto& slot2 = rig.card ("MOD 2");
        const auto paintNow = [&]
        {
            PaintProbe::Canvas canvas (panel.getWidth(), panel.getHeight(), scale);
            // Calling paint directly draws the panel's own content and not its child components,
            // so the knobs cannot cover the pixels sampled below.
            panel.paint (canvas.g);
            return canvas;
        };

        // Only these flags change between the three paints and no layout runs in between, so the
        // same coordinates can be compared across the canvases.
        lfo1.enabled = true;
        lfo2.enabled = false;
        arp.enabled = true;
        arp.dimmed = false;
        slot1.enabled = true;
        slot2.enabled = false;
        const auto plainCanvas = paintNow();
        arp.dimmed = true;
        const auto dimmedCanvas = paintNow();
        arp.dimmed = false;
        arp.enabled = false;
        const auto disabledCanvas = paintNow();

        // Titles: the enabled card's is bright; an inactive or dimmed card's is not.
        const int bright = brightest (plainCanvas, lfo1.titleRect);
        EXPECT_GT (bright, 0xd8);
        EXPECT_LT (brightest (plainCanvas, lfo2.titleRect), bright - 0x40);
        EXPECT_LT (brightest (dimmedCanvas, arp.titleRect), bright - 0x40);
        EXPECT_LT (brightest (disabledCanvas, arp.titleRect), bright - 0x40);

        // Surfaces: a dimmed card's is darker; a card that is only disabled keeps its surface.
        // (Below the title, where the full surface is lighter than the ground it fades to.)
        const auto surface = juce::Point<float> (static_cast<float> (arp.cardRect.getCentreX()),
                                                 static_cast<float> (arp.cardRect.getY() + 30));
        const auto plain = plainCanvas.at (surface.x, surface.y);
        EXPECT_LT (dimmedCanvas.at (surface.x, surface.y).getPerceivedBrightness(),
                   plain.getPerceivedBrightness() - 0.01f);
        EXPECT_EQ (disabledCanvas.at (surface.x, surface.y), plain);

        // Arrows: the shaft's colour over the well, at 0xe6 while enabled and 0x66 otherwise.
        const auto arrowStrength = [&] (const Section& s)
        {
            const auto a = s.arrowRect;
            const float cy = static_cast<float> (a.getY() + a.getHeight() / 2);
            const auto well = plainCanvas.at (static_cast<float> (a.getX() - 30), cy);
            float best = 0.0f;
            // Stays clear of both ends of the arrow and tries several heights around the middle.
            // The maximum picks the pixel the thin line covers most, since partly covered pixels
            // would read too weak.
            for (float x = static_cast<float> (a.getX() + 5); x < static_cast<float> (a.getRight() - 8); x += 0.5f)
                for (const float dy : { -1.0f, -0.5f, 0.0f, 0.5f })
                {
                    const auto c = plainCanvas.at (x, cy + dy);
                    best = std::max (best, static_cast<float> (c.getRed() - well.getRed()) /
                                               static_cast<float> (0xae - well.getRed()));
                }
            return best;
        };
        const float on = arrowStrength (slot1);
        const float off = arrowStrength (slot2);
        // Partial coverage weakens both arrows by the same factor, which cancels in the ratio, so
        // this holds at either scale: 230 / 102 is about 2.25.
        EXPECT_NEAR (on / off, static_cast<float> (0xe6) / 0x66, 0.15f);
        // At double scale the line is 2.8 physical pixels thick and must fill at least one row
        // completely, so the absolute opacity can be read. At single scale 1.4 px may be split
        // over two rows with neither one full.
        if (scale == 2.0f) // whole physical rows lie inside the 1.4 px line
        {
            EXPECT_NEAR (on, 0xe6 / 255.0f, 0.03f);
            EXPECT_NEAR (off, 0x66 / 255.0f, 0.03f);
        }

        // The AI and MIX pages paint nothing, whatever the MOD page left behind.
        for (const int page : { AdvancedPanel::aiPage, AdvancedPanel::mixPage })
        {
            panel.setPage (page);
            EXPECT_TRUE (paintNow().blank()) << page;
        }
    }
}

TEST (PanelLayout, APanelNarrowerThanItsMarginsLaysOutAndPaints)
{
    CQ7Test::CardRig rig;
    auto& panel = *rig.panel;
    for (const int page : { AdvancedPanel::synthPage, AdvancedPanel::modPage })
        for (const int width : { 0, 10, 23 })
        {
            SCOPED_TRACE (juce::String (page) + " at " + juce::String (width));
            panel.setPage (page);
            panel.setSize (width, 300);
            EXPECT_GE (panel.getRequiredHeight(), 20);
            // Repeats the layout with no height either. The explicit resized() makes it run once
            // more at a size that has not changed.
            panel.setSize (width, 0);
            panel.resized();
            // The canvas needs at least one pixel of width even when the panel has none. No
            // expectation follows the paint: getting through it is the check.
            PaintProbe::Canvas canvas (std::max (width, 1), 300);
            panel.paint (canvas.g);
        }
}

// Knob card plans: where each control of a card goes at a given width, by tier and card form, and the
// swap pairs that share one cell.

#include "ui/advanced/CardRig.h"

#include "ui/advanced/CQ7SynthCard.h"
#include "ui/controls/CQ7LookAndFeel.h"

#include <gtest/gtest.h>

using Rect = juce::Rectangle<int>;
using Plan = AdvancedPanel::KnobCardPlan;

namespace
{
int ledOf (const ParamControl* control)
{
    return CQ7LookAndFeel::ledNaturalWidth (control->toggle->getButtonText());
}
} // namespace

TEST (CardPlan, AnOperatorCardPutsSixKnobsBesideItsTitleAndTheFixedFrequencyInTheRatioCell)
{
    CQ7Test::CardRig rig;
    auto& op = rig.add (AdvancedPanel::synthPage, "OP 3",
                        { { "fmOp3Ratio", "Ratio" },
                          { "fmOp3Level", "Level" },
                          { "fmOp3A", "A" },
                          { "fmOp3D", "D" },
                          { "fmOp3S", "S" },
                          { "fmOp3R", "R" },
                          { "fmOp3Fixed", "Fixed" },
                          { "fmOp3FixedHz", "Fixed Hz" } });
    // With the title at the side the knobs start at y 5 instead of 26, to the right of it.
    op.sideTitle = true;

    const auto plan = AdvancedPanel::knobCardPlan (op, 400);
    ASSERT_EQ (plan.rects.size(), 8u);
    // Six columns of 57 px with 2 px between them, so 59 px apart; the last one spans 336 to 393
    // in the 400 px card.
    const int xs[] = { 41, 100, 159, 218, 277, 336 };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (plan.rects[i], Rect (xs[i], 5, 57, 73)) << op.controls[i]->paramId;
    EXPECT_TRUE (plan.rects[6].isEmpty()) << "the switch has no cell";
    EXPECT_EQ (plan.rects[7], plan.rects[0]) << "the fixed frequency takes the ratio's cell";
    EXPECT_EQ (plan.height, 78);
}

TEST (CardPlan, NarrowCardsCentreALoneKnobAndPairTheOthers)
{
    CQ7Test::CardRig rig;
    auto& one = rig.add (AdvancedPanel::synthPage, "One", { { "filterCutoff", "Cut" } });
    auto& two = rig.add (AdvancedPanel::synthPage, "Two", { { "filterCutoff", "Cut" }, { "filterReso", "Reso" } });
    auto& three = rig.add (AdvancedPanel::synthPage, "Three",
                           { { "filterEnvAmt", "Env" }, { "filterKeyTrk", "Key" }, { "oscRingMix", "Ring" } });
    auto& lone = rig.add (AdvancedPanel::synthPage, "Lone", { { "oscRingMix", "Ring" } });

    for (const int width : { 20, 50, 61, 100, 150, 223 })
    {
        SCOPED_TRACE (width);
        // Widths under 50 are laid out as 50. Two columns share what the two 5 px edges and the 2
        // px gap leave, hence the 12: at 100 px, u = 44. A Primary knob's cell is as high as its
        // width held between 52 and 62, plus 25: 44 gives 77 and, at 150 px, 69 gives 87.
        const int e = std::max (width, 50);
        const int u = (e - 12) / 2;
        const int cell = juce::jlimit (52, 62, u) + 25;

        const auto p1 = AdvancedPanel::knobCardPlan (one, width);
        // A lone knob keeps the width of one column and is centred between the edges: at 100 px,
        // (90 - 44) / 2 + 5 = 28.
        EXPECT_EQ (p1.rects[0], Rect (((e - 10) - u) / 2 + 5, 26, u, cell));
        EXPECT_EQ (p1.height, 26 + cell);

        const auto p2 = AdvancedPanel::knobCardPlan (two, width);
        EXPECT_EQ (p2.rects[0], Rect (5, 26, u, cell));
        EXPECT_EQ (p2.rects[1], Rect (u + 7, 26, u, cell));
        EXPECT_EQ (p2.height, 26 + cell);

        const auto p3 = AdvancedPanel::knobCardPlan (three, width);
        // None of these three is Primary, so their height is 73 whatever the width. The third
        // starts a new row 73 + 4 = 77 px lower and stays in the left column; only a knob alone on
        // its card is centred.
        EXPECT_EQ (p3.rects[0], Rect (5, 26, u, 73));
        EXPECT_EQ (p3.rects[1], Rect (u + 7, 26, u, 73));
        EXPECT_EQ (p3.rects[2], Rect (5, 26 + 77, u, 73));
        EXPECT_EQ (p3.height, 26 + 77 + 73);

        const auto p4 = AdvancedPanel::knobCardPlan (lone, width);
        EXPECT_EQ (p4.rects[0], Rect (((e - 10) - u) / 2 + 5, 26, u, 73));
    }
}

TEST (CardPlan, NarrowCardsPutSelectorsInRowsOfTheirColumnsAboveTheKnobs)
{
    CQ7Test::CardRig rig;
    // "Arp": two selector columns; its switch sits at the bottom of its 30 px row.
    const auto& arp = rig.card ("Arp");
    ASSERT_EQ (arp.selectorColumns, 2);
    // Two columns of 82 px start at 8 and 92, in rows 30 px high and 4 px apart, so the tops are
    // 26, 60 and 94. Octaves comes after Gate on the card but stands above it, because selectors
    // and switches are placed before knobs. Gate is (183 - 12) / 2 = 85 wide, centred at (173 -
    // 85) / 2 + 5 = 49, and 62 + 25 = 87 high.
    const auto plan = AdvancedPanel::knobCardPlan (arp, 183);
    EXPECT_EQ (plan.rects[0], Rect (8, 36, 82, 20));  // On
    EXPECT_EQ (plan.rects[1], Rect (92, 26, 82, 30)); // Mode
    EXPECT_EQ (plan.rects[2], Rect (8, 60, 82, 30));  // Rate
    EXPECT_EQ (plan.rects[3], Rect (49, 94, 85, 87)); // Gate, Primary, centred
    EXPECT_EQ (plan.rects[4], Rect (92, 60, 82, 30)); // Octaves
    EXPECT_EQ (plan.height, 181);
}

TEST (CardPlan, WideCardsShareOneSelectorGridWrapTheKnobsAndPutTheEnvelopeLast)
{
    CQ7Test::CardRig rig;
    auto& card = rig.add (AdvancedPanel::synthPage, "Wide",
                          { { "aEnvA", "A" },
                            { "lfoShape", "Shape" },
                            { "aEnvD", "D" },
                            { "lfoDest", "Dest" },
                            { "aEnvS", "S" },
                            { "lfoSyncNote", "Note" },
                            { "aEnvR", "R" },
                            { "lfo2Shape", "Shape" },
                            { "filterEnvAmt", "Env" },
                            { "lfo2Dest", "Dest" },
                            { "filterCutoff", "Cut" },
                            { "filterKeyTrk", "Key" },
                            { "filterReso", "Reso" },
                            { "oscRingMix", "Ring" } });
    const auto plan = AdvancedPanel::knobCardPlan (card, 400);
    // Selectors, envelope stages and other knobs are mixed on this card, so a control's place
    // follows from its kind and not from its index; hence the lookup by ID.
    const auto at = [&] (const char* id) { return plan.rects[rig.controlIndex (card, id)]; };

    // Five selectors, at most (400 - 14) / 102 = 3 a row, all on one grid of 126 px columns.
    EXPECT_EQ (at ("lfoShape"), Rect (8, 26, 126, 30));
    EXPECT_EQ (at ("lfoDest"), Rect (136, 26, 126, 30));
    EXPECT_EQ (at ("lfoSyncNote"), Rect (264, 26, 126, 30));
    EXPECT_EQ (at ("lfo2Shape"), Rect (8, 60, 126, 30));
    EXPECT_EQ (at ("lfo2Dest"), Rect (136, 60, 126, 30));

    // Nine knobs on (400 - 8) / 54 = 7 columns 54 wide: Primary first, then Secondary, then the
    // envelope in stage order, wrapping into a second row.
    const char* order[] = { "filterCutoff", "filterReso", "filterEnvAmt", "filterKeyTrk", "oscRingMix",
                            "aEnvA",        "aEnvD",      "aEnvS",        "aEnvR" };
    for (int k = 0; k < 9; ++k)
    {
        SCOPED_TRACE (order[k]);
        const bool primary = k < 2;
        // Columns are 54 + 2 = 56 px apart, so k = 6 ends at 341 + 54 = 395 and k = 7 is back at x
        // 5. The first row is as high as its tallest cell, the Primary one of 54 + 25 = 79, so the
        // second starts at 94 + 79 + 4 = 177 although the other cells are 73 high.
        EXPECT_EQ (at (order[k]), Rect (5 + (k % 7) * 56, k < 7 ? 94 : 94 + 79 + 4, 54, primary ? 79 : 73));
    }
    EXPECT_EQ (plan.height, 94 + 83 + 73);
}

TEST (CardPlan, WideRowsWithASwitchSizeItsLedNaturallyAndShareTheRestAmongTheSelectors)
{
    CQ7Test::CardRig rig;
    const auto& lfo = rig.card ("LFO 1");
    const auto plan = AdvancedPanel::knobCardPlan (lfo, 400);
    const int led = ledOf (lfo.controls[rig.controlIndex (lfo, "lfoSync")]);
    ASSERT_GT (led, 26);
    ASSERT_LT (led, 138) << "the row holds three selectors and the switch only while it fits";
    // What the switch and the gaps leave is shared by three selectors. With a switch of 61 px,
    // free = 386 - 8 - 61 = 317: two selectors get 317 / 3 = 105 and the last takes the remaining
    // 107, so no pixel is lost to rounding.
    const int free = (400 - 14) - 2 * 4 - led;
    const auto at = [&] (const char* id) { return plan.rects[rig.controlIndex (lfo, id)]; };
    EXPECT_EQ (at ("lfoShape"), Rect (8, 26, free / 3, 30));
    EXPECT_EQ (at ("lfoDest"), Rect (8 + free / 3 + 2, 26, free / 3, 30));
    EXPECT_EQ (at ("lfoSync"), Rect (8 + 2 * (free / 3 + 2), 36, led, 20));
    EXPECT_EQ (at ("lfoSyncNote"), Rect (8 + 2 * (free / 3 + 2) + led + 2, 26, free - 2 * (free / 3), 30));
    EXPECT_EQ (at ("lfoSyncNote").getRight(), 400 - 8) << "the row ends 8 px before the edge";
}

TEST (CardPlan, AWideRowHoldingOnlyASwitchNeverSharesFreeRoom)
{
    CQ7Test::CardRig rig;
    auto& pitch = rig.add (AdvancedPanel::synthPage, "Pitch",
                           { { "osc1Tune", "Tune" },
                             { "osc1Fine", "Fine" },
                             { "pitchEnvAmt", "Env Amt" },
                             { "pitchEnvDecay", "Env Decay" },
                             { "oscDrift", "Drift" },
                             { "oscPhaseReset", "Phase Rst" } });
    for (const int width : { 224, 300, 400, 900 })
    {
        SCOPED_TRACE (width);
        const auto plan = AdvancedPanel::knobCardPlan (pitch, width);
        const int led = ledOf (pitch.controls[5]);
        // The switch is the only cell of its row and keeps its natural width even at 900 px; it is
        // cut only when the card less its two 8 px edges is narrower.
        EXPECT_EQ (plan.rects[5], Rect (8, 26, std::min (width - 16, led), 20));
        // The knobs start under the 20 px switch row, Primary first.
        EXPECT_EQ (plan.rects[0].getY(), 50);
        EXPECT_EQ (plan.rects[2].getY(), 50);
        // Index 2 follows index 0 in the row: Env Amt is placed before Fine, which comes earlier
        // on the card.
        EXPECT_EQ (plan.rects[2].getX(), plan.rects[0].getRight() + 2);
    }
}

TEST (CardPlan, ACardBesideTheAlgorithmDiagramIsOneColumn)
{
    CQ7Test::CardRig rig;
    auto& algo = rig.add (AdvancedPanel::synthPage, "FM Algo",
                          { { "fmAlgo", "Algo" }, { "fmFeedback", "Fbk" }, { "fmOp1Fixed", "Fixed" } });
    algo.fmView = std::make_unique<CQ7FmAlgo::View>();
    struct Case
    {
        int width, column, knob, knobX;
    };
    // The column is the width less 10, held between 40 and 88, and the knob is at most 52 wide and
    // centred in it: at 80 px, column 70 and knob x (70 - 52) / 2 + 5 = 14. At 10 px the knob
    // narrows to the 40 px column and starts at 5.
    const Case cases[] = {
        { 10, 40, 40, 5 }, { 50, 40, 40, 5 }, { 80, 70, 52, 14 }, { 98, 88, 52, 23 }, { 300, 88, 52, 23 }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const auto plan = AdvancedPanel::knobCardPlan (algo, c.width);
        EXPECT_EQ (plan.rects[0], Rect (8, 26, c.column - 3, 30));
        EXPECT_EQ (plan.rects[1], Rect (c.knobX, 60, c.knob, 73));
        // The switch gets a row of its own at 60 + 73 + 4 = 137, while on an operator card the
        // same kind of switch has no cell.
        EXPECT_EQ (plan.rects[2], Rect (8, 137, c.column - 3, 20)) << "no swap handling beside the diagram";
        EXPECT_EQ (plan.height, 157);
    }
}

TEST (CardPlan, EmptyCardsAreTwentySixHighAndNarrowWidthsCountAsFifty)
{
    CQ7Test::CardRig rig;
    auto& emptyAlgo = rig.add (AdvancedPanel::synthPage, "Empty Algo", {});
    emptyAlgo.fmView = std::make_unique<CQ7FmAlgo::View>();
    auto& empty = rig.add (AdvancedPanel::synthPage, "Empty", {});
    for (const int width : { 0, 100, 223, 224, 400 })
    {
        EXPECT_EQ (AdvancedPanel::knobCardPlan (emptyAlgo, width).height, 26) << width;
        EXPECT_EQ (AdvancedPanel::knobCardPlan (empty, width).height, 26) << width;
    }

    auto& op = rig.add (AdvancedPanel::synthPage, "OP 1",
                        { { "fmOp1Ratio", "Ratio" }, { "fmOp1Level", "Level" }, { "fmOp1FixedHz", "Fixed Hz" } });
    op.sideTitle = true;
    auto& algo = rig.add (AdvancedPanel::synthPage, "Algo", { { "fmAlgo", "Algo" }, { "fmFeedback", "Fbk" } });
    algo.fmView = std::make_unique<CQ7FmAlgo::View>();
    const auto& arp = rig.card ("Arp");
    // One card for each form with its own arithmetic: title at the side, diagram, and selectors in
    // columns. The lower limit has to hold in all three, or a column width could come out negative
    // at -40.
    for (const auto* card : std::initializer_list<const AdvancedPanel::Section*> { &op, &algo, &arp })
        for (const int width : { -40, 0, 49 })
        {
            const auto narrow = AdvancedPanel::knobCardPlan (*card, width);
            const auto fifty = AdvancedPanel::knobCardPlan (*card, 50);
            EXPECT_EQ (narrow.rects, fifty.rects) << card->title << " at " << width;
            EXPECT_EQ (narrow.height, fifty.height) << card->title << " at " << width;
        }
}

TEST (CardPlan, SpreadingSharesTheExtraHeightAboveEachRowAndBelowTheLast)
{
    // Of the height, 8 px are kept back and the spare rest is split into one part more than there
    // are rows. A row's shift is rounded down from the running total: at 300 px, 300 - 8 - 181 =
    // 111 gives 111 / 4 = 27, 222 / 4 = 55 and 333 / 4 = 83, so the tops are 53, 115 and 177.
    // Rounding a single part first would put the third at 175. At 190 px the one spare pixel moves
    // nothing.
    struct Case
    {
        int height;
        std::vector<int> tops; // of the three rows after spreading
        int planHeight;
    };
    // Rows at 26, 60 and 94, content 181 high, one empty rectangle.
    const Case cases[] = {
        { 100, { 26, 60, 94 }, 181 }, { 189, { 26, 60, 94 }, 181 },  { 190, { 26, 60, 94 }, 181 },
        { 193, { 27, 62, 97 }, 184 }, { 229, { 36, 80, 124 }, 211 }, { 300, { 53, 115, 177 }, 264 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        Plan plan;
        plan.rects = { { 8, 26, 100, 30 }, { 120, 26, 100, 30 }, {}, { 8, 60, 100, 30 }, { 5, 94, 60, 87 } };
        plan.height = 181;
        AdvancedPanel::spreadRowsEvenly (plan, c.height);
        EXPECT_EQ (plan.rects[0].getY(), c.tops[0]);
        EXPECT_EQ (plan.rects[1].getY(), c.tops[0]);
        EXPECT_TRUE (plan.rects[2].isEmpty()) << "empty cells stay where they are";
        EXPECT_EQ (plan.rects[3].getY(), c.tops[1]);
        EXPECT_EQ (plan.rects[4].getY(), c.tops[2]);
        EXPECT_EQ (plan.rects[4].getHeight(), 87);
        // The plan grows by the shift of its last row alone, 181 + 83 = 264 at 300 px; the part
        // below that row isn't counted.
        EXPECT_EQ (plan.height, c.planHeight);
    }

    Plan none;
    none.rects = { {}, {} };
    none.height = 26;
    AdvancedPanel::spreadRowsEvenly (none, 400);
    EXPECT_EQ (none.height, 26) << "a plan without rows does not grow";
}

TEST (CardPlan, CardsOfAColumnGroupTakeTheRowsOfTheGroupsTallestPlan)
{
    CQ7Test::CardRig rig;
    // Two cards without graphs in a group of their own: two rows (26, 60) and three (26, 60, 94).
    auto& shorter = rig.add (AdvancedPanel::modPage, "Short", { { "arpMode", "Mode" }, { "arpGate", "Gate" } });
    auto& taller =
        rig.add (AdvancedPanel::modPage, "Tall",
                 { { "arpMode", "Mode" }, { "arpRate", "Rate" }, { "arpOctaves", "Oct" }, { "arpGate", "Gate" } });
    auto& alone = rig.add (AdvancedPanel::modPage, "Alone", { { "arpMode", "Mode" }, { "arpGate", "Gate" } });
    for (auto* card : { &shorter, &taller, &alone })
        card->modRole = 1;
    shorter.columnGroup = taller.columnGroup = 7;

    // The numbers below start from these two heights, 60 + 87 = 147 and 94 + 87 = 181, so a change
    // in the plain plan stops the test here.
    ASSERT_EQ (AdvancedPanel::knobCardPlan (shorter, 300).height, 147);
    ASSERT_EQ (AdvancedPanel::knobCardPlan (taller, 300).height, 181);

    // The taller card spreads its own rows over 300 px: 111 extra in four parts.
    const auto tall = (*rig.panel).placedKnobCardPlan (taller, 300, 300);
    EXPECT_EQ (tall.rects[0].getY(), 53);
    EXPECT_EQ (tall.rects[2].getY(), 115);
    EXPECT_EQ (tall.rects[3].getY(), 177);
    EXPECT_EQ (tall.height, 264);

    // The shorter one takes the taller's first two rows and keeps its height.
    const auto aligned = (*rig.panel).placedKnobCardPlan (shorter, 300, 300);
    EXPECT_EQ (aligned.rects[0].getY(), 53);
    // Had the card spread its own two rows, they would stand at 74 and 156, as for the ungrouped
    // card below, out of line with its neighbour.
    EXPECT_EQ (aligned.rects[1].getY(), 115);
    EXPECT_EQ (aligned.height, 147);

    // Outside a group a card spreads its own rows: 145 extra in three parts.
    const auto own = (*rig.panel).placedKnobCardPlan (alone, 300, 300);
    EXPECT_EQ (own.rects[0].getY(), 74);
    EXPECT_EQ (own.rects[1].getY(), 156);
    // The last row moves by two of the three parts, 290 / 3 = 96, and the height grows with it;
    // the first row moves by 145 / 3 = 48.
    EXPECT_EQ (own.height, 147 + 96);

    // Cards with a graph and cards of other pages keep their plan.
    alone.graphKind = AdvancedPanel::Section::GraphKind::Envelope;
    EXPECT_EQ ((*rig.panel).placedKnobCardPlan (alone, 300, 300).rects, AdvancedPanel::knobCardPlan (alone, 300).rects);
    auto& synth = rig.add (AdvancedPanel::synthPage, "Synth", { { "arpMode", "Mode" }, { "arpGate", "Gate" } });
    EXPECT_EQ ((*rig.panel).placedKnobCardPlan (synth, 300, 300).rects, AdvancedPanel::knobCardPlan (synth, 300).rects);
}

TEST (CardPlan, SwapRulesAreFoundByEachOfTheirIdsAndByNothingElse)
{
    const auto& rules = CQ7SynthCard::swapRules();
    ASSERT_EQ (rules.size(), 6u);
    for (int op = 1; op <= 6; ++op)
    {
        SCOPED_TRACE (op);
        const auto& rule = rules[static_cast<size_t> (op - 1)];
        const std::string n = std::to_string (op);
        EXPECT_EQ (rule.shownId, "fmOp" + n + "Ratio");
        EXPECT_EQ (rule.alternateId, "fmOp" + n + "FixedHz");
        EXPECT_EQ (rule.switchId, "fmOp" + n + "Fixed");
        // Compared by address: the lookups return the table's own entry, not a copy.
        EXPECT_EQ (CQ7SynthCard::swapRuleForShown (rule.shownId), &rule);
        EXPECT_EQ (CQ7SynthCard::swapRuleForAlternate (rule.alternateId), &rule);
        EXPECT_EQ (CQ7SynthCard::swapRuleForSwitch (rule.switchId), &rule);
        // Each lookup knows one role only; an ID that is in the rule under another role finds
        // nothing.
        EXPECT_EQ (CQ7SynthCard::swapRuleForShown (rule.alternateId), nullptr);
        EXPECT_EQ (CQ7SynthCard::swapRuleForAlternate (rule.switchId), nullptr);
        EXPECT_EQ (CQ7SynthCard::swapRuleForSwitch (rule.shownId), nullptr);
        // Searching backwards from position 0 can match only at the start, so this checks a prefix
        // and leaves the rest of the tooltip free.
        EXPECT_EQ (
            rule.shownTooltip.rfind ("Click the label to switch to FIXED HZ: the operator ignores the played note", 0),
            0u);
        EXPECT_EQ (rule.alternateTooltip.rfind ("Click the label to switch back to RATIO: the operator follows", 0),
                   0u);
    }
    // Near misses show that the whole ID is compared, case included: a wrong operator number, a
    // lower-case letter, a trailing space and a trailing digit all find nothing.
    for (const std::string other : { "", "fmOp1Level", "fmOp7Ratio", "fmop1Ratio", "fmOp1Ratio ", "fmOp1FixedHz2" })
    {
        EXPECT_EQ (CQ7SynthCard::swapRuleForShown (other), nullptr) << other;
        EXPECT_EQ (CQ7SynthCard::swapRuleForAlternate (other), nullptr) << other;
        EXPECT_EQ (CQ7SynthCard::swapRuleForSwitch (other), nullptr) << other;
    }
}

TEST (CardPlan, AnAlternateWithoutItsShownKnobOnTheCardGetsNoCell)
{
    CQ7Test::CardRig rig;
    auto& card = rig.add (AdvancedPanel::synthPage, "Half", { { "fmOp2Level", "Level" }, { "fmOp2FixedHz", "Hz" } });
    const auto plan = AdvancedPanel::knobCardPlan (card, 150);
    EXPECT_FALSE (plan.rects[0].isEmpty());
    // The alternate has no cell of its own and borrows the shown knob's. With no Ratio on the card
    // its rectangle stays empty, and isSwapUnplaced can tell so from the control alone.
    EXPECT_TRUE (plan.rects[1].isEmpty());
    EXPECT_TRUE (AdvancedPanel::isSwapUnplaced (card.controls[1]));
    EXPECT_FALSE (AdvancedPanel::isSwapUnplaced (card.controls[0]));
}

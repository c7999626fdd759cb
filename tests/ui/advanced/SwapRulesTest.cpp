// The FM operators' ratio and fixed-frequency knobs sharing one cell: which one shows, where the other
// goes, what a click and a popup click on the caption do, and the captions' tooltips.

#include "PanelRig.h"

#include "support/MouseEvents.h"
#include "ui/advanced/CQ7SynthCard.h"
#include "ui/controls/CQ7ParamMenu.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Section = AdvancedPanel::Section;

// A panel on the FM engine's SYNTH page, operator 2's three controls at hand.
struct SwapRig
{
    // Declared first because members are built in declaration order and the references below bind
    // to cards inside it.
    CQ7Test::PanelRig r;
    Section& op2 = r.card ("OP 2");
    // The indexes 0, 6 and 7 are positions in the card's control list. The first test asserts the
    // three parameter ids, so a changed order on the card fails there by name.
    ParamControl& ratio = *op2.controls[0];
    ParamControl& fixed = *op2.controls[6];
    ParamControl& fixedHz = *op2.controls[7];

    // Tests start on the SYNTH page with engine 1 and the switch off, which is the state where the
    // ratio knob shows.
    SwapRig() { show (AdvancedPanel::synthPage, 1, 0.0f); }

    // Both values are written before the refresh, so the panel takes in engine and switch
    // together, and the page is set last.
    void show (int page, int engine, float fixedOn)
    {
        r.write ("engine", static_cast<float> (engine));
        r.write ("fmOp2Fixed", fixedOn);
        r.panel->refreshFromPatch();
        r.panel->setPage (page);
    }

    // Reads the stored value of the edited part rather than the control, so a test can tell a
    // changed patch from a changed display.
    float fixedValue() const { return r.processor->getPatchValue (r.processor->getEditedPart(), "fmOp2Fixed"); }
};
} // namespace

TEST (SwapRules, TheSwitchTheActivePageAndTheEngineDecideWhichKnobShows)
{
    SwapRig s;
    ASSERT_EQ (s.ratio.paramId, "fmOp2Ratio");
    ASSERT_EQ (s.fixed.paramId, "fmOp2Fixed");
    ASSERT_EQ (s.fixedHz.paramId, "fmOp2FixedHz");
    struct Case
    {
        float fixedOn;
        int page;
        int engine;
        bool ratioShows, fixedHzShows;
    };
    // Two switch values, two pages and two engines give eight rows. Only the two rows with the
    // SYNTH page and engine 1 show a knob: 0.0 shows the ratio, 1.0 shows the fixed frequency, and
    // no row shows both.
    const Case cases[] = {
        { 0.0f, AdvancedPanel::synthPage, 1, true, false },  { 1.0f, AdvancedPanel::synthPage, 1, false, true },
        { 0.0f, AdvancedPanel::modPage, 1, false, false },   { 1.0f, AdvancedPanel::modPage, 1, false, false },
        { 0.0f, AdvancedPanel::synthPage, 0, false, false }, { 1.0f, AdvancedPanel::synthPage, 0, false, false },
        { 0.0f, AdvancedPanel::modPage, 0, false, false },   { 1.0f, AdvancedPanel::modPage, 0, false, false },
    };
    // The rows share one rig, so a state is reached from the row before it and leftover visibility
    // would be caught.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fixedOn) + " page " + juce::String (c.page) + " engine " +
                      juce::String (c.engine));
        s.show (c.page, c.engine, c.fixedOn);
        EXPECT_EQ (s.ratio.isVisible(), c.ratioShows);
        EXPECT_EQ (s.fixedHz.isVisible(), c.fixedHzShows);
        EXPECT_FALSE (s.fixed.isVisible()) << "the switch never shows";
        // The swap state is a control's part in the swap, not what is showing now: 1, 2 and 3 hold
        // in all eight rows, even where both knobs are hidden.
        EXPECT_EQ (s.ratio.swapState, 1);
        EXPECT_EQ (s.fixedHz.swapState, 2);
        EXPECT_EQ (s.fixed.swapState, 3);
        // Both knobs name the switch's parameter, not each other, since that is the value a
        // caption click changes.
        EXPECT_EQ (s.ratio.swapText, "fmOp2Fixed");
        EXPECT_EQ (s.fixedHz.swapText, "fmOp2Fixed");
        EXPECT_TRUE (s.fixed.swapText.isEmpty());
    }

    // The other controls of the strip keep their own visibility.
    s.show (AdvancedPanel::synthPage, 1, 1.0f);
    // Indexes 1 to 5 lie between the ratio knob at 0 and the switch at 6, and have to stay visible
    // while the swap is on.
    for (size_t k = 1; k <= 5; ++k)
        EXPECT_TRUE (s.op2.controls[k]->isVisible()) << s.op2.controls[k]->paramId;
    // 0 marks a control that takes no part in a swap.
    EXPECT_EQ (s.op2.controls[1]->swapState, 0);
}

TEST (SwapRules, TheAlternateTakesTheShownKnobsRectangleInEveryPlan)
{
    SwapRig s;
    // 369 is the strip width that the layout tests expect at content width 1000. The plan's
    // rectangles run parallel to the card's controls.
    const auto plan = AdvancedPanel::knobCardPlan (s.op2, 369);
    EXPECT_FALSE (plan.rects[0].isEmpty());
    EXPECT_EQ (plan.rects[7], plan.rects[0]);
    EXPECT_TRUE (plan.rects[6].isEmpty()) << "the switch has no cell";

    // Laid out on the page, the visible knob sits in that cell whichever it is.
    s.show (AdvancedPanel::synthPage, 1, 1.0f);
    // The ratio knob is hidden here but keeps its bounds, so the two can be compared directly.
    EXPECT_EQ (s.fixedHz.getBounds(), s.ratio.getBounds());
    // Plan rectangles are relative to the card, so the card's position is added to get panel
    // coordinates.
    EXPECT_EQ (s.fixedHz.getBounds(), plan.rects[0] + s.op2.cardRect.getPosition());

    const auto forms = AdvancedPanel::bandForms (s.op2);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE (forms.empty());
    for (const auto& form : forms)
    {
        SCOPED_TRACE (juce::String (form.width) + (form.stacked ? " stacked" : ""));
        EXPECT_FALSE (form.plan.rects[0].isEmpty());
        EXPECT_EQ (form.plan.rects[7], form.plan.rects[0]);
        EXPECT_TRUE (form.plan.rects[6].isEmpty());
    }
}

TEST (SwapRules, ACaptionClickFlipsTheSwitchInOneUndoStep)
{
    SwapRig s;
    ASSERT_TRUE (s.ratio.isVisible());
    // The visible knob's caption, there and back: each click is one step and swaps the knobs.
    for (auto* knob : { &s.ratio, &s.fixedHz })
    {
        SCOPED_TRACE (knob->paramId);
        // The second pass relies on the first: the ratio's caption takes the switch from 0 to 1,
        // then the fixed knob's caption takes it back to 0.
        const bool toFixed = knob == &s.ratio;
        const CQ7Test::UndoSteps steps (*s.r.processor);
        // No refresh follows the click, so the knobs must have been swapped by the time this call
        // returns.
        knob->runCaptionClick();
        EXPECT_EQ (steps.count(), 1);
        EXPECT_EQ (s.fixedValue() > 0.5f, toFixed);
        EXPECT_EQ (s.ratio.isVisible(), ! toFixed);
        EXPECT_EQ (s.fixedHz.isVisible(), toFixed);
    }

    // Undo brings back what the click replaced, at the next refresh.
    s.ratio.runCaptionClick();
    ASSERT_TRUE (s.fixedHz.isVisible());
    s.r.processor->undo();
    s.r.panel->refreshFromPatch();
    EXPECT_LT (s.fixedValue(), 0.5f);
    EXPECT_TRUE (s.ratio.isVisible());
    EXPECT_FALSE (s.fixedHz.isVisible());

    // A disabled knob (another engine) does nothing.
    s.show (AdvancedPanel::synthPage, 0, 0.0f);
    ASSERT_FALSE (s.ratio.isEnabled());
    // Created after the engine change, so the writes made by show() are not counted against the
    // click.
    const CQ7Test::UndoSteps none (*s.r.processor);
    s.ratio.runCaptionClick();
    EXPECT_EQ (none.count(), 0);
    EXPECT_LT (s.fixedValue(), 0.5f);
}

TEST (SwapRules, CaptionTooltipsComeBeforeTheHelpText)
{
    SwapRig s;
    const auto* rule = CQ7SynthCard::swapRuleForShown ("fmOp2Ratio");
    ASSERT_NE (rule, nullptr);
    struct Case
    {
        ParamControl* control;
        std::string tooltip;
        const char* start;
    };
    for (const auto& c : { Case { &s.ratio, rule->shownTooltip, "Click the label to switch to FIXED HZ" },
                           Case { &s.fixedHz, rule->alternateTooltip, "Click the label to switch back to RATIO" } })
    {
        SCOPED_TRACE (c.control->paramId);
        ASSERT_NE (c.control->slider, nullptr);
        const auto help = c.control->helpText();
        // With an empty help text the comparison below would say nothing about the order of the
        // two parts.
        ASSERT_TRUE (help.isNotEmpty());
        EXPECT_EQ (c.control->slider->getTooltip(), juce::String (c.tooltip) + "\n\n" + help);
        // The comparison above ties the tooltip to the rule, and this one pins the rule's own
        // wording, which could otherwise change unnoticed.
        EXPECT_TRUE (c.control->slider->getTooltip().startsWith (c.start));
    }
}

TEST (SwapRules, APopupClickOnEitherCaptionOpensTheSwitchsMenu)
{
    SwapRig s;
    std::vector<juce::String> menus;
    // The sink receives the id a menu is opened for, so the test can tell the switch's menu from
    // the knob's own.
    CQ7ParamMenu::globalSinkForTests() = [&menus] (const juce::String& id, const juce::PopupMenu&)
    { menus.push_back (id); };
    for (const bool on : { false, true })
    {
        s.show (AdvancedPanel::synthPage, 1, on ? 1.0f : 0.0f);
        auto& knob = on ? s.fixedHz : s.ratio;
        ASSERT_TRUE (knob.isVisible());
        ASSERT_NE (knob.captionHit, nullptr);
        // The overlay is a child of the knob, so its bounds are already in the coordinates that
        // the knob's mouseDown expects.
        const auto caption = knob.captionHit->getBounds().getCentre().toFloat();
        menus.clear();
        knob.mouseDown (CQ7Test::mouseEvent (knob, caption, CQ7Test::rightButton));
        ASSERT_EQ (menus.size(), 1u) << knob.paramId;
        EXPECT_EQ (menus.front(), "fmOp2Fixed");

        // Below the caption the knob's own menu opens.
        menus.clear();
        // Same x, but 4 px above the knob's bottom edge, so only the height of the click decides
        // between the two menus.
        knob.mouseDown (
            CQ7Test::mouseEvent (knob, { caption.x, (float) knob.getHeight() - 4.0f }, CQ7Test::rightButton));
        ASSERT_EQ (menus.size(), 1u);
        EXPECT_EQ (menus.front(), knob.paramId);
    }
    CQ7ParamMenu::globalSinkForTests() = nullptr;
}

TEST (SwapRules, OnlyThePairGetsCaptionOverlaysNamingTheSwitch)
{
    SwapRig s;
    for (int k = 1; k <= 6; ++k)
    {
        auto& op = s.r.card ("OP " + juce::String (k));
        const juce::String switchId ("fmOp" + juce::String (k) + "Fixed");
        for (auto* c : op.controls)
        {
            SCOPED_TRACE (c->paramId);
            // The pair is picked by caption, so the switch itself falls on the other side and must
            // have neither overlay nor partner.
            const bool pair = c->caption == "Ratio" || c->caption == "Fixed Hz";
            EXPECT_EQ (c->captionHit != nullptr, pair);
            EXPECT_EQ (static_cast<bool> (c->onCaptionClick), pair);
            if (! pair)
            {
                EXPECT_EQ (c->captionPartner.getComponent(), nullptr);
                continue;
            }
            const auto& props = c->captionHit->getProperties();
            // The overlay carries the switch's id, not its knob's: on operator 2 both overlays
            // hold "fmOp2Fixed".
            EXPECT_EQ (props[CQ7ParamMenu::kBoundIdProp].toString(), switchId);
            EXPECT_TRUE ((bool) props[CQ7ParamMenu::kViaParentProp]);
            auto* partner = dynamic_cast<ParamControl*> (c->captionPartner.getComponent());
            ASSERT_NE (partner, nullptr);
            EXPECT_EQ (partner->paramId, switchId);
            EXPECT_EQ (c->captionHit->getParentComponent(), c);
        }
    }
    // No other card has an overlay.
    for (auto& card : s.r.sections())
        if (! card.sideTitle)
        {
            // Cards with a side title are skipped because the operator strips, checked above, have
            // one.
            for (const auto* c : card.controls)
                EXPECT_EQ (c->captionHit, nullptr) << card.title << " " << c->paramId;
        }
}

// The advanced panel's frame: pages and tabs, the tab strip's geometry and track, the cards' enable
// rules with their controls and header toggles, the cached readers and the layout signature.

#include "PanelRig.h"

#include "params/CQ7IDs.h"
#include "support/MessagePump.h"
#include "ui/controls/PaintProbe.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Access = AdvancedPanelTest::Access;
using Section = AdvancedPanel::Section;
using RuleKind = Section::RuleKind;

// The tab index of a page in the strip's order AI, SYNTH, FX, MOD, MIX.
int tabOf (int page)
{
    // Page 0 and a number without a case both reach the default, so tabOf (0) and tabOf (5) are 1.
    // A new page needs its own case here, or its checks would look for the SYNTH tab.
    switch (page)
    {
        case AdvancedPanel::aiPage:
            return 0;
        case AdvancedPanel::fxPage:
            return 2;
        case AdvancedPanel::modPage:
            return 3;
        case AdvancedPanel::mixPage:
            return 4;
        default:
            return 1;
    }
}

// One expected outcome of setPage. The last three numbers are callback totals since the rig's
// counters were last reset, so in a chain of page changes they add up.
struct PageState
{
    int page, layout, ai, full;
};

void expectState (CQ7Test::PanelRig& r, const PageState& want)
{
    EXPECT_EQ (r.panel->getCurrentPage(), want.page);
    EXPECT_EQ (r.onlyTabOn(), tabOf (want.page));
    EXPECT_EQ (r.panel->getMixer().isVisible(), want.page == AdvancedPanel::mixPage);
    EXPECT_EQ (r.layoutChanges, want.layout);
    EXPECT_EQ (r.aiPageChanges, want.ai);
    EXPECT_EQ (r.fullWidthChanges, want.full);
    EXPECT_EQ (r.processor->getLastAdvancedPage(), want.page) << "stored for the next editor";
}
} // namespace

TEST (AdvancedFrame, SetPageShowsOnePageWithItsTabAndTellsTheEditorWhatChanged)
{
    CQ7Test::PanelRig r;
    struct Case
    {
        int asked;
        PageState after;
    };
    const Case cases[] = {
        { 0, { 0, 1, 0, 0 } }, { 1, { 1, 1, 0, 0 } }, { 2, { 2, 1, 0, 0 } },
        { 3, { 3, 1, 1, 0 } }, { 9, { 9, 1, 0, 1 } }, { 5, { 0, 1, 0, 0 } }, // 5 has no tab: SYNTH
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.asked);
        // The totals depend on the page being left, and the case before stored its own page.
        // Without this line the case for 9 would start on the AI page and count an AI change too.
        r.processor->setLastAdvancedPage (0);
        r.open();
        r.resetCounts();
        r.panel->setPage (c.asked);
        expectState (r, c.after);
    }

    // 3 -> 9 -> 0: leaving AI for MIX fires both callbacks, MIX to SYNTH only the full-width one.
    r.processor->setLastAdvancedPage (0);
    r.open();
    r.resetCounts();
    r.panel->setPage (3);
    expectState (r, { 3, 1, 1, 0 });
    // Two layouts by now, and two AI changes, because entering page 3 and leaving it count once
    // each; the full-width total rises for the first time.
    r.panel->setPage (9);
    expectState (r, { 9, 2, 2, 1 });
    r.panel->setPage (0);
    expectState (r, { 0, 3, 2, 2 });

    // The current page again still lays the panel out (an engine change re-shows the page).
    r.panel->setPage (0);
    expectState (r, { 0, 4, 2, 2 });
}

TEST (AdvancedFrame, AClickOnAnotherTabShowsItsPageOnce)
{
    CQ7Test::PanelRig r;
    auto& strip = r.panel->getTabStrip();
    const int pages[] = { 3, 0, 1, 2, 9 };
    ASSERT_EQ (strip.getNumTabs(), 5);
    for (int from = 0; from < 5; ++from)
        for (int to = 0; to < 5; ++to)
        {
            if (to == from)
                continue;
            SCOPED_TRACE (juce::String (from) + " -> " + juce::String (to));
            // The start page is set directly, and that call lays the panel out as well, so the
            // counters are reset after it; the 1 expected below belongs to the click alone.
            r.panel->setPage (pages[from]);
            r.resetCounts();
            strip.getTab (to)->triggerClick();
            CQ7Test::pumpMessages(); // the click is posted
            EXPECT_EQ (r.layoutChanges, 1) << "setPage ran once";
            EXPECT_EQ (r.panel->getCurrentPage(), pages[to]);
            EXPECT_EQ (r.onlyTabOn(), to);
            EXPECT_EQ (r.processor->getLastAdvancedPage(), pages[to]);
        }
}

TEST (AdvancedFrame, TheStripCentresItsTabsOnADarkTrack)
{
    CQ7Test::PanelRig r;
    auto& strip = r.panel->getTabStrip();

    // Five tabs of 56 px with 4 px gaps take 5 * 56 + 4 * 4 = 296 px. In 304 px that leaves 8, so
    // the first starts at 4 and the others follow 60 px apart; vertically, (32 - 22) / 2 = 5.
    strip.setSize (304, 32);
    const int xs[] = { 4, 64, 124, 184, 244 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (strip.getTab (i)->getBounds(), juce::Rectangle<int> (xs[i], 5, 56, 22)) << i;

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        PaintProbe::Canvas canvas (304, 32, scale);
        // Calling paint directly draws the strip without its child tabs, so the track is tested on
        // its own.
        strip.paint (canvas.g);
        // The alpha test keeps an unpainted pixel from passing as dark track.
        const auto darkTrack = [] (juce::Colour c) { return c.getAlpha() > 0 && PaintProbe::isDark (c); };
        // Tab 0 ends at 60 and tab 1 starts at 64; the area from 60.5 to 63.5 stays inside that
        // gap.
        EXPECT_TRUE (canvas.all ({ 60.5f, 8.0f, 3.0f, 16.0f }, darkTrack)) << "between the first two tabs";
        EXPECT_TRUE (canvas.transparentIn ({ 0.0f, 0.0f, 304.0f, 1.0f })) << "above the track";
        EXPECT_TRUE (canvas.transparentIn ({ 0.0f, 31.0f, 304.0f, 1.0f })) << "below the track";
        EXPECT_TRUE (canvas.transparentIn ({ 0.0f, 0.0f, 1.0f, 32.0f })) << "left of the track";
    }

    // The 296 px don't fit in 200, so the tabs start at 0 instead of a negative offset and are cut
    // at the right edge: the fourth spans 180 to 200 and keeps 20 px, the fifth would start at 240
    // and gets none.
    strip.setSize (200, 32);
    const int widths[] = { 56, 56, 56, 20, 0 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (strip.getTab (i)->getWidth(), widths[i]) << i;
    EXPECT_EQ (strip.getTab (0)->getX(), 0);
}

// Each case forces its card into the wrong state, runs one pass and checks the result, then runs a
// second pass that must change nothing. Together the two passes show that the panel repaints on a
// change of state and not on each call.
TEST (AdvancedFrame, RulesDecideTheCardsStateAndTheirControlsFollowUnlessKept)
{
    CQ7Test::PanelRig r;
    auto& panel = *r.panel;
    // Test cards on the MOD page while SYNTH shows: their controls are hidden, so the only repaints
    // are the panel's own.
    panel.setPage (AdvancedPanel::synthPage);

    struct Case
    {
        const char* what;
        RuleKind kind;
        const char* id;
        int value; // ValueEquals: the value to match; ModSourceInUse: the source
        std::vector<std::pair<const char*, float>> writes;
        bool enabled;
    };
    // Halves round away from zero, so -0.5 matches -1 and 0.5 matches 1, while a switch is on only
    // above 0.5. A modulation source is in use when its own switch is on or when a slot names it
    // with a destination other than 0: source 1 with destination 2 counts, with destination 0 it
    // doesn't. A rule whose ID finds no parameter leaves its card enabled.
    const Case cases[] = {
        { "no rule", RuleKind::None, "", 0, {}, true },
        { "-0.5 rounds to -1", RuleKind::ValueEquals, "lfoStep1", -1, { { "lfoStep1", -0.5f } }, true },
        { "-0.5 is not 0", RuleKind::ValueEquals, "lfoStep1", 0, { { "lfoStep1", -0.5f } }, false },
        { "0.49 rounds to 0", RuleKind::ValueEquals, "lfoStep1", 0, { { "lfoStep1", 0.49f } }, true },
        { "0.5 rounds to 1", RuleKind::ValueEquals, "lfoStep1", 1, { { "lfoStep1", 0.5f } }, true },
        { "0.5 is not 0", RuleKind::ValueEquals, "lfoStep1", 0, { { "lfoStep1", 0.5f } }, false },
        { "0.5 is off", RuleKind::SwitchOn, "lfoAmount", 0, { { "lfoAmount", 0.5f } }, false },
        { "0.51 is on", RuleKind::SwitchOn, "lfoAmount", 0, { { "lfoAmount", 0.51f } }, true },
        { "own switch on",
          RuleKind::ModSourceInUse,
          "lfoDest",
          1,
          { { "lfoDest", 1.0f }, { "mod3Src", 0.0f }, { "mod3Dst", 0.0f } },
          true },
        { "a slot uses the source",
          RuleKind::ModSourceInUse,
          "lfoDest",
          1,
          { { "lfoDest", 0.0f }, { "mod3Src", 1.0f }, { "mod3Dst", 2.0f } },
          true },
        { "the slot has no destination",
          RuleKind::ModSourceInUse,
          "lfoDest",
          1,
          { { "lfoDest", 0.0f }, { "mod3Src", 1.0f }, { "mod3Dst", 0.0f } },
          false },
        { "a slot uses another source",
          RuleKind::ModSourceInUse,
          "lfoDest",
          9,
          { { "lfoDest", 0.0f }, { "mod3Src", 1.0f }, { "mod3Dst", 2.0f } },
          false },
        { "an empty ID", RuleKind::SwitchOn, "", 0, {}, true },
        { "an unknown ID", RuleKind::ValueEquals, "noSuchParameter", 4, {}, true },
    };

    for (const bool keep : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + (keep ? ", controls kept" : ""));
            auto& card = Access::addCard (panel, AdvancedPanel::modPage, "Test", { { CQ7IDs::lfoRate, "Rate" } });
            card.ruleKind = c.kind;
            card.ruleId = c.id;
            // One number fills both fields, because a case uses at most one of them: it is the
            // value to match for a ValueEquals rule and the source for ModSourceInUse.
            card.ruleValue = c.value;
            card.ruleSource = c.value;
            card.keepControlsEnabled = keep;
            const auto index = Access::sections (panel).size() - 1;
            for (const auto& [id, v] : c.writes)
                r.write (id, v);
            panel.updateAllSectionEnabledStates(); // settles the real cards too

            auto& spy = CQ7Test::RepaintSpy::installOn (panel);
            // From the other state, so that this pass has to change the card.
            Access::sections (panel)[index].enabled = ! c.enabled;
            for (auto* control : Access::sections (panel)[index].controls)
                control->setEnabled (! c.enabled);
            // Flipping the controls may cause repaints of its own, which must not count for the
            // pass.
            spy.count = 0;
            panel.updateAllSectionEnabledStates();
            const auto& s = Access::sections (panel)[index];
            EXPECT_EQ (s.enabled, c.enabled);
            EXPECT_EQ (panel.computeSectionEnabled (s), c.enabled);
            // With keepControlsEnabled the pass leaves the control in the state set up above, the
            // opposite of the card's: when the card ends disabled, the control is still enabled,
            // and the other way round.
            EXPECT_EQ (s.controls.front()->isEnabled(), keep ? ! c.enabled : c.enabled);
            EXPECT_EQ (spy.count, 1) << "one repaint for the pass";
            panel.updateAllSectionEnabledStates();
            EXPECT_EQ (spy.count, 1) << "nothing changed: no repaint";
            panel.setCachedComponentImage (nullptr);
            s.controls.front()->setEnabled (true);
            Access::sections (panel)[index].ruleKind = RuleKind::None; // out of the later passes
            Access::sections (panel)[index].enabled = true;
        }
}

TEST (AdvancedFrame, AHostSwitchBecomesTheCardsHeaderToggle)
{
    CQ7Test::PanelRig r;
    auto& panel = *r.panel;
    auto& tree = r.processor->getParameterTree();
    auto* mute = tree.getParameter ("part1Mute");
    ASSERT_NE (mute, nullptr);
    ASSERT_TRUE (mute->isBoolean());

    // Two parameters go in and one control comes out: the switch turns into the header toggle, and
    // addCard also gives the card a SwitchOn rule on it, so the toggle decides the card's state
    // without further setup.
    auto& card =
        Access::addCard (panel, AdvancedPanel::modPage, "Switched",
                         { { juce::ParameterID { "part1Mute", 1 }, "Mute" }, { CQ7IDs::lfoRate, "Rate" } }, true);
    ASSERT_NE (card.headerToggle, nullptr);
    EXPECT_EQ (card.headerToggleId, "part1Mute");
    EXPECT_EQ (card.ruleKind, RuleKind::SwitchOn);
    EXPECT_EQ (card.ruleId, "part1Mute");
    ASSERT_EQ (card.controls.size(), 1u) << "no control for the switch";
    EXPECT_EQ (card.controls.front()->paramId, "lfoRate");
    EXPECT_EQ (card.headerToggle->getParentComponent(), &panel);

    // Bound both ways.
    mute->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (card.headerToggle->getToggleState());
    // The synchronous notification carries the change to the parameter before the next line reads
    // it.
    card.headerToggle->setToggleState (false, juce::sendNotificationSync);
    EXPECT_LT (mute->getValue(), 0.5f);

    // Off with its switch, the toggle stays clickable to turn it on again.
    panel.updateAllSectionEnabledStates();
    auto* s = Access::find (panel, "Switched");
    EXPECT_FALSE (s->enabled);
    EXPECT_TRUE (s->headerToggle->isEnabled());
    EXPECT_FALSE (s->controls.front()->isEnabled());
    mute->setValueNotifyingHost (1.0f);
    panel.updateAllSectionEnabledStates();
    EXPECT_TRUE (s->enabled);

    // A card of another engine turned off: the toggle goes off too.
    s->ruleKind = RuleKind::ValueEquals;
    s->ruleId = "engine";
    s->ruleValue = 4;
    // Engine is 0 and the rule wants 4, so the card is off although its own switch is still on
    // from above.
    r.write ("engine", 0.0f);
    panel.updateAllSectionEnabledStates();
    EXPECT_FALSE (s->enabled);
    EXPECT_FALSE (s->headerToggle->isEnabled());
    r.write ("engine", 4.0f);
    panel.updateAllSectionEnabledStates();
    EXPECT_TRUE (s->headerToggle->isEnabled());

    // A ValueEquals rule on anything else leaves it clickable.
    s->ruleId = "lfoStep1";
    s->ruleValue = 1;
    // A value of 0 against a wanted 1 turns the card off just as the engine did; what keeps the
    // toggle enabled is the ID in the rule, not its kind.
    r.write ("lfoStep1", 0.0f);
    panel.updateAllSectionEnabledStates();
    EXPECT_FALSE (s->enabled);
    EXPECT_TRUE (s->headerToggle->isEnabled());
}

TEST (AdvancedFrame, ReadScopedSeesTheOpenEditFollowsTheEditedPartAndFallsBack)
{
    CQ7Test::PanelRig r;
    auto& panel = *r.panel;
    auto& p = *r.processor;
    auto& cutoff = panel.readRefFor ("filterCutoff");
    EXPECT_TRUE (cutoff.isPatch);
    EXPECT_EQ (&panel.readRefFor ("filterCutoff"), &cutoff) << "cached";

    p.beginPatchEdit (0);
    p.setPatchValue (0, "filterCutoff", 1234.0f);
    // The edit is still open here, so a reader that waited for endPatchEdit would return the old
    // value.
    EXPECT_FLOAT_EQ (panel.readScoped (cutoff, "filterCutoff", -1.0f), 1234.0f) << "inside the edit";
    p.endPatchEdit (0);
    EXPECT_FLOAT_EQ (panel.readScoped (cutoff, "filterCutoff", -1.0f), 1234.0f);

    p.setPatchValue (6, "filterCutoff", 777.0f);
    p.setEditedPart (6);
    // Compared exactly with the part's stored value, but with 777 only within 0.01: storing may
    // alter the number slightly, reading may not.
    EXPECT_EQ (panel.readScoped (cutoff, "filterCutoff", -1.0f), p.getPatchValue (6, "filterCutoff"));
    EXPECT_NEAR (panel.readScoped (cutoff, "filterCutoff", -1.0f), 777.0f, 0.01f);

    auto& level = panel.readRefFor ("part1Level");
    EXPECT_FALSE (level.isPatch);
    EXPECT_NE (level.rawValue, nullptr);
    // The reader holds a raw value, yet readScoped returns the caller's fallback, since the ID
    // isn't part of a patch.
    EXPECT_FLOAT_EQ (panel.readScoped (level, "part1Level", -7.0f), -7.0f) << "a host-only ID";
    auto& unknown = panel.readRefFor ("noSuchParameter");
    EXPECT_FALSE (unknown.isPatch);
    EXPECT_EQ (unknown.rawValue, nullptr);
    EXPECT_FLOAT_EQ (panel.readScoped (unknown, "noSuchParameter", -7.0f), -7.0f);
}

TEST (AdvancedFrame, ParameterChangedOnAnotherThreadOnlyMarksTheFlag)
{
    CQ7Test::PanelRig r;
    auto& panel = *r.panel;
    const int full = panel.fullRefreshes;
    const int enabled = panel.enabledStateUpdates;
    const auto signature = panel.layoutSignature();
    std::thread other ([&panel] { panel.parameterChanged ("lfoDest", 1.0f); });
    // The join makes the thread's writes visible here, and no messages are pumped before the
    // checks, so they see what the call did by itself and not a later refresh.
    other.join();
    EXPECT_TRUE (panel.parametersDirty.load());
    EXPECT_EQ (panel.fullRefreshes, full);
    EXPECT_EQ (panel.enabledStateUpdates, enabled);
    EXPECT_EQ (panel.layoutSignature(), signature);
}

TEST (AdvancedFrame, TheLayoutSignatureMovesWithEachInputAlone)
{
    CQ7Test::PanelRig r;
    auto& panel = *r.panel;
    struct Case
    {
        const char* what;
        std::function<void (AdvancedPanel&)> move;
    };
    // All inputs but the page are changed through Access, which moves one of them without the
    // steps that would usually change others along with it.
    const Case cases[] = {
        { "cards' generation", [] (AdvancedPanel& p) { ++Access::cardGeneration (p); } },
        { "page", [] (AdvancedPanel& p) { p.setPage (AdvancedPanel::modPage); } },
        { "selected slot", [] (AdvancedPanel& p) { ++Access::fxSelectedSlot (p); } },
        { "selected kind", [] (AdvancedPanel& p) { ++Access::fxSelectedKind (p); } },
        { "first card in view", [] (AdvancedPanel& p) { ++Access::fxFirstCard (p); } },
        { "cards' part", [] (AdvancedPanel& p) { ++Access::fxCardsPart (p); } },
        { "controls",
          [&r] (AdvancedPanel& p) { Access::controls (p).add (new ParamControl (*r.processor, "lfoRate", "Rate")); } },
        { "sections", [] (AdvancedPanel& p) { Access::sections (p).emplace_back(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Taken anew for each case, as the earlier changes are left in place and pile up.
        const auto before = panel.layoutSignature();
        c.move (panel);
        EXPECT_NE (panel.layoutSignature(), before);
    }

    panel.refreshFromPatch();
    // The first refresh may rebuild what the cases above changed behind the panel's back, so the
    // settled value is taken after it. The second refresh meets the same part and must leave the
    // signature alone, or a refresh without a change would look like a new layout.
    const auto settled = panel.layoutSignature();
    panel.refreshFromPatch();
    EXPECT_EQ (panel.layoutSignature(), settled) << "an unchanged part";
}

// The SYNTH page's own cards as the engine selects them: which band cards show for each engine, what
// stays enabled off the FM engine, shared parameters, operator strips and the FM diagram's view.

#include "PanelRig.h"
#include "support/EditorRig.h"

#include "ui/advanced/CQ7SynthCard.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Section = AdvancedPanel::Section;

// A band card is one whose rule compares the engine parameter with a value. That value, ruleValue,
// is the engine the card belongs to, and the tests use it to find the cards of other engines.
bool isBandCard (const Section& s)
{
    return s.ruleKind == Section::RuleKind::ValueEquals && s.ruleId == "engine";
}

// The engine written through the store, then the refresh the editor's timer runs.
void selectEngine (CQ7Test::PanelRig& r, int engine)
{
    r.write ("engine", static_cast<float> (engine));
    r.panel->refreshFromPatch();
}

// The titles of the band cards the page shows, in display order.
std::vector<juce::String> shownBandCards (CQ7Test::PanelRig& r)
{
    std::vector<juce::String> titles;
    // collectActive() gives indexes into the panel's sections, not cards. Its order is kept, so
    // callers can compare titles together with their sequence.
    for (const int index : r.panel->collectActive())
    {
        const auto& s = r.sections()[static_cast<size_t> (index)];
        if (isBandCard (s))
            titles.push_back (s.title);
    }
    return titles;
}

// Returns the first control with this caption. If there is none, the test is marked as failed and
// the card's first control is returned, so the caller still gets a valid reference; the card must
// therefore have at least one control.
ParamControl& controlOf (Section& card, const juce::String& caption)
{
    for (auto* c : card.controls)
        if (c->caption == caption)
            return *c;
    ADD_FAILURE() << "no " << caption << " on " << card.title;
    return *card.controls.front();
}
} // namespace

TEST (SynthCards, EachEngineShowsItsOwnBandCardsAndTheRowStays)
{
    CQ7Test::PanelRig r;
    // The row number is the engine value, so engine 3 is checked against "Source", "Grain Scan",
    // "Grain Cloud". The comparison includes order, so moving a card within a band fails too.
    const std::vector<std::vector<juce::String>> expected {
        { "OSC 1", "OSC 2", "OSC 1 Wavetable", "OSC 2 Wavetable" },
        { "FM Algo", "OP 1", "OP 2", "OP 3", "OP 4", "OP 5", "OP 6" },
        { "Excitation", "String Body" },
        { "Source", "Grain Scan", "Grain Cloud" },
        { "Spectrum", "Harmonics", "Position" },
        { "Body", "Resonance" },
        { "Layer A", "Layer B", "Unison", "Shape", "Morph" },
    };
    // Visits the seven engines once, out of order, so the result has to follow from the current
    // engine and not from stepping up by one.
    for (const int engine : { 3, 0, 6, 1, 2, 5, 4 })
    {
        SCOPED_TRACE (engine);
        selectEngine (r, engine);
        EXPECT_EQ (shownBandCards (r), expected[static_cast<size_t> (engine)]);
        // These four cards belong to no single engine, so they have to stay visible and enabled
        // through all the changes.
        for (const char* title : { "Pitch", "Filter Env", "Amp Env", "Engine" })
        {
            auto& card = r.card (title);
            EXPECT_TRUE (card.controls.front()->isVisible()) << title;
            EXPECT_TRUE (card.enabled) << title;
        }
        // Cards of the other engines keep their controls hidden.
        for (auto& s : r.sections())
            if (isBandCard (s) && s.ruleValue != engine)
            {
                for (const auto* c : s.controls)
                    EXPECT_FALSE (c->isVisible()) << s.title << " " << c->paramId;
            }
    }
}

// The advanced panel inside an editor.
AdvancedPanel* panelIn (juce::Component& c)
{
    // Depth first: the component itself is tested before its children, and the first panel found
    // ends the search. The result is null when the tree holds none.
    if (auto* p = dynamic_cast<AdvancedPanel*> (&c))
        return p;
    for (auto* child : c.getChildren())
        if (auto* p = panelIn (*child))
            return p;
    return nullptr;
}

// Every card title the SYNTH page shows for any engine, and those of the MOD page, fits its place in
// the editor as it opens, once narrowed as far as the painter narrows titles: none is cut short.
TEST (SynthCards, EveryCardTitleFitsItsPlace)
{
    CQ7Test::EditorRig rig;
    auto editor = rig.open();
    // The panel is found in the editor's component tree, not owned here, so the pointer is used
    // only until the editor is closed.
    AdvancedPanel* panel = panelIn (*editor);
    ASSERT_NE (panel, nullptr);
    const auto font = AdvancedPanelTest::Access::cardTitleFont();
    // Counts the titles really measured. Without the check at the end, empty title rectangles
    // would let the test pass having compared nothing.
    int checked = 0;
    const auto check = [&] (const juce::String& where)
    {
        for (const int index : panel->collectActive())
        {
            const auto& s = AdvancedPanelTest::Access::sections (*panel)[static_cast<size_t> (index)];
            // A card without a title rectangle has no place to fit into and is left out of the
            // count.
            if (s.titleRect.isEmpty())
                continue;
            // A modulation slot's row shows only its number.
            const bool slotRow = s.page == AdvancedPanel::modPage && s.modRole == 2;
            // For a slot row, just the part after the last space is measured, so a title ending in
            // " 4" counts as "4". The text is measured in upper case.
            const auto text = (slotRow ? s.title.fromLastOccurrenceOf (" ", false, false) : s.title).toUpperCase();
            // The full text width times the smallest allowed scale is the narrowest the title can
            // get, and that must not exceed its rectangle.
            EXPECT_LE (font.getStringWidthFloat (text) * AdvancedPanelTest::Access::kTitleMinScale,
                       static_cast<float> (s.titleRect.getWidth()))
                << where << ": " << text << " in " << s.titleRect.getWidth() << " px";
            ++checked;
        }
    };
    for (const int engine : { 0, 1, 2, 3, 4, 5, 6 })
    {
        rig.processor->setPatchValue (rig.processor->getEditedPart(), "engine", static_cast<float> (engine));
        panel->refreshFromPatch();
        check ("engine " + juce::String (engine));
    }
    // The MOD page is checked once, with engine 6 still selected from the loop.
    panel->setPage (AdvancedPanel::modPage);
    check ("MOD page");
    EXPECT_GT (checked, 60);
    rig.close (editor);
}

TEST (SynthCards, OffTheFmEngineTheAlgorithmStaysEnabledAndTheOperatorsDoNot)
{
    CQ7Test::PanelRig r;
    for (const int engine : { 0, 1, 4 })
    {
        SCOPED_TRACE (engine);
        selectEngine (r, engine);
        // The algorithm's controls stay enabled on engines 0 and 4 although their card is marked
        // as not enabled below. The card's flag and its controls' state are separate things, so
        // one can't stand in for the other.
        for (const auto* c : r.card ("FM Algo").controls)
            EXPECT_TRUE (c->isEnabled()) << c->paramId;
        for (int k = 1; k <= 6; ++k)
            for (const auto* c : r.card ("OP " + juce::String (k)).controls)
                EXPECT_EQ (c->isEnabled(), engine == 1) << c->paramId;
        EXPECT_EQ (r.card ("FM Algo").enabled, engine == 1);
        // A contrast to the FM cards: this control follows its own engine, 0, and is disabled on 1
        // and 4.
        EXPECT_EQ (r.card ("OSC 1").controls.front()->isEnabled(), engine == 0);
    }
}

TEST (SynthCards, ThePositionCardEditsTheWavetablePositionsOfBothOscillators)
{
    CQ7Test::PanelRig r;
    selectEngine (r, 4);
    const int part = r.processor->getEditedPart();
    struct Case
    {
        const char* caption;
        const char* wavetableCard;
        const char* id;
        float value;
    };
    // The two values differ, so a knob wired to the wrong oscillator would show up as 0.3 where
    // 0.7 is expected.
    for (const auto& c : { Case { "Peak", "OSC 1 Wavetable", "osc1WtPos", 0.3f },
                           Case { "Shift", "OSC 2 Wavetable", "osc2WtPos", 0.7f } })
    {
        SCOPED_TRACE (c.caption);
        auto& knob = controlOf (r.card ("Position"), c.caption);
        ASSERT_EQ (knob.paramId, c.id);
        // Writes through the Position card's knob, and the next line reads the same id back from
        // the processor.
        knob.writeRaw (c.value);
        EXPECT_FLOAT_EQ (r.processor->getPatchValue (part, c.id), c.value);

        // The wavetable cards belong to engine 0. Selecting it also runs the refresh, after which
        // their knob has to show the value written on the other card.
        selectEngine (r, 0);
        auto& pos = controlOf (r.card (c.wavetableCard), "Pos");
        ASSERT_EQ (pos.paramId, c.id);
        ASSERT_NE (pos.slider, nullptr);
        EXPECT_FLOAT_EQ (static_cast<float> (pos.slider->getValue()), c.value) << "the knob shows the value";
        EXPECT_FLOAT_EQ (pos.readRaw (pos.graphParam()), c.value);
        // Back to engine 4, whose band holds the Position card, for the next pass.
        selectEngine (r, 4);
    }
}

TEST (SynthCards, OperatorStripsCentreTheirSwitchAndKeepCardKnobs)
{
    CQ7Test::PanelRig r;
    for (int k = 1; k <= 6; ++k)
    {
        auto& op = r.card ("OP " + juce::String (k));
        SCOPED_TRACE (op.title);
        EXPECT_TRUE (op.sideTitle);
        EXPECT_EQ (op.headerToggle, nullptr);
        for (auto* c : op.controls)
        {
            SCOPED_TRACE (c->paramId);
            const auto tier = CQ7SynthCard::tierOf (c->paramId);
            // The switch is hidden on the page by the swap rule, yet it still has its own tier, a
            // toggle and a centred layout, while the strip's other controls are secondary knobs.
            if (c->caption == "Fixed")
            {
                EXPECT_EQ (tier, CQ7SynthCard::Tier::Switch);
                EXPECT_TRUE (c->centredLayout);
                EXPECT_EQ (c->captionLabel.getJustificationType(), juce::Justification (juce::Justification::centred));
                EXPECT_NE (c->toggle, nullptr);
            }
            else
            {
                EXPECT_EQ (tier, CQ7SynthCard::Tier::Secondary);
                EXPECT_FALSE (c->centredLayout);
                EXPECT_TRUE (c->synthKnob);
            }
        }
    }
}

TEST (SynthCards, TheFmViewIsAHiddenTransparentChildUntilItsCardShows)
{
    CQ7Test::PanelRig r;
    selectEngine (r, 0);
    auto& algo = r.card ("FM Algo");
    ASSERT_NE (algo.fmView, nullptr);
    auto& view = *algo.fmView;
    // The view is a child of the panel, so its bounds and the card's rectangle share one
    // coordinate system and can be compared below.
    EXPECT_EQ (view.getParentComponent(), r.panel.get());
    EXPECT_FALSE (view.isVisible());
    EXPECT_FALSE (view.isOpaque());
    EXPECT_TRUE (view.getTooltip().startsWith ("FM algorithm: boxes are the operators (OP 1-6)"));
    EXPECT_TRUE (view.getTooltip().endsWith ("the small loop on OP 1 / OP 2 = Feedback."));
    // The view holds these values while its card is hidden: algorithm 0, no feedback and full
    // operator levels.
    EXPECT_EQ (view.algorithm, 0);
    EXPECT_EQ (view.feedback, 0.0f);
    for (const float level : view.levels)
        EXPECT_EQ (level, 1.0f);

    selectEngine (r, 1);
    EXPECT_TRUE (view.isVisible());
    EXPECT_FALSE (view.getBounds().isEmpty());
    EXPECT_TRUE (algo.cardRect.contains (view.getBounds())) << "the diagram sits inside its card";

    // No refresh runs between these page changes, so setPage() alone has to hide and show the
    // view.
    r.panel->setPage (AdvancedPanel::modPage);
    EXPECT_FALSE (view.isVisible());
    r.panel->setPage (AdvancedPanel::synthPage);
    EXPECT_TRUE (view.isVisible());
    selectEngine (r, 2);
    EXPECT_FALSE (view.isVisible());

    for (auto& s : r.sections())
        if (s.title != "FM Algo")
        {
            EXPECT_EQ (s.fmView, nullptr) << s.title;
        }
}

// The MOD page's "Env 3" and step LFO cards on a real processor: typed step values, the hidden step
// controls, where the step bars show, and how nudges fall into undo steps.

#include "PanelRig.h"

#include "params/CQ7IDs.h"
#include "support/ClockPin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using Access = AdvancedPanelTest::Access;
using Section = AdvancedPanel::Section;

// Counts the history entries of the part being edited. The tests compare two calls rather than a
// fixed number, because their setup may already have added entries.
int historySize (CQ7Test::PanelRig& r)
{
    return r.processor->getHistory (r.processor->getEditedPart()).size();
}

// The step bars belong to the "LFO 1" card, not to the card that holds the step controls, so they
// are looked up through that title.
CQ7StepBars::View& stepView (CQ7Test::PanelRig& r)
{
    auto& view = r.card ("LFO 1").stepView;
    EXPECT_NE (view, nullptr);
    return *view;
}

// The position in the panel's card list, which is the kind of index collectActive() returns; -1 if
// no card has the title.
int sectionIndex (CQ7Test::PanelRig& r, const juce::String& title)
{
    const auto& all = r.sections();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].title == title)
            return (int) i;
    return -1;
}
} // namespace

// The rows run on one panel and build on each other: the value left by one row is the starting
// value of the next row for the same step. That decides whether a row changes anything, and so
// whether an undo step is due.
TEST (AdvModSteps, TypedTextsWriteOnlyNumbersInfinitiesAndTheRatioLimit)
{
    CQ7Test::PanelRig r;
    auto& p = *r.processor;
    // A test card of eight step sources: a compressor ratio (":1"), envelope 3's attack (seconds,
    // read in ms when typed so) and six step values (-1 .. 1).
    ASSERT_TRUE (p.setPatchValue (p.getEditedPart(), "fxSlot1", (float) FxKind::Compressor));
    // Stays -1 if the compressor has no frame with that key, which the check after the loop turns
    // into a failure.
    int ratioFrame = -1;
    for (int k = 0; k < CQ7Limits::kFramesPerSlot && ratioFrame < 0; ++k)
        if (const auto* frame = CQ7Fx::frameFor (FxKind::Compressor, k);
            frame != nullptr && juce::String (frame->key) == "ratio")
            ratioFrame = k;
    ASSERT_GE (ratioFrame, 0);
    auto& card = Access::addCard (*r.panel, AdvancedPanel::modPage, "Typed",
                                  { { CQ7IDs::env3A, "A" },
                                    { CQ7IDs::lfoStepParamIds()[0], "1" },
                                    { CQ7IDs::lfoStepParamIds()[1], "2" },
                                    { CQ7IDs::lfoStepParamIds()[2], "3" },
                                    { CQ7IDs::lfoStepParamIds()[3], "4" },
                                    { CQ7IDs::lfoStepParamIds()[4], "5" },
                                    { CQ7IDs::lfoStepParamIds()[5], "6" } });
    // An effect frame's ID does not say what it controls, as that depends on the slot's kind, so
    // this control is built with the compressor's own frame description. It goes into the panel's
    // list of controls and, below, into the card.
    auto* ratio = Access::controls (*r.panel).add (new ParamControl (
        p, CQ7IDs::fxFrameIds()[(size_t) ratioFrame], *CQ7Fx::frameFor (FxKind::Compressor, ratioFrame)));
    // Inserted in front, it moves the attack to index 1 and the six step values to 2 to 7,
    // matching the constants below.
    card.controls.insert (card.controls.begin(), ratio);
    // From here on, step k of the binding of LFO 1's bars is control k of the test card.
    Access::attachStepSurface (*r.panel, "LFO 1", "Typed");
    auto& b = stepView (r).binding;
    ASSERT_TRUE (b.applyText && b.getValue && b.valueText);
    ASSERT_EQ (b.valueText (0, 4.0f).getLastCharacters (2), ":1") << "the ratio's unit";
    constexpr int kRatio = 0, kAttack = 1, kStep = 2;
    // Written to a step that no row below uses, so the rows start from values they can predict.
    ASSERT_TRUE (b.applyText (kStep + 1, "0.1", "")); // the history's first entry is in place

    // NaN marks a row that expects no change. It is unequal to everything, itself included, so it
    // has to be recognised with std::isnan.
    const float kKeep = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        int step;
        const char* text;
        const char* opening;
        bool written;
        float value; // kKeep: the value before
    };
    // Numbers are limited to the parameter's range: "3" becomes 1, "-7" becomes -1, "9" seconds
    // becomes 5, and the infinities land on the ends. "250 ms" is 0.25 s. The word for the limit
    // works in either case and with text after it, and gives the ratio 21.
    const Case cases[] = {
        { kStep, " 0.5 ", "0.5", false, kKeep }, // the opening text, trimmed
        { kStep, "   ", "", false, kKeep },
        { kStep, "", "0.00", false, kKeep },
        { kRatio, "LIMIT x", "4.0:1", true, 21.0f },
        { kRatio, "limiter", "4.0:1", true, 21.0f },
        { kAttack, "250 ms", "2.00 ms", true, 0.25f },
        { kAttack, "9", "2.00 ms", true, 5.0f },
        { kStep, "0.25", "0.00", true, 0.25f },
        { kStep, "3", "0.00", true, 1.0f },
        { kStep, "-7", "0.00", true, -1.0f },
        { kStep, "nan", "0.00", false, kKeep },
        { kStep, "abc", "0.00", false, kKeep },
        { kStep, "limit", "0.00", false, kKeep }, // only a ratio has a limit
        { kStep, "inf", "0.00", true, 1.0f },
        { kStep, "-inf", "0.00", true, -1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("step ") + juce::String (c.step) + " \"" + c.text + "\"");
        // Taken before typing, since both the unchanged value and the undo count are judged
        // against the state just before this row.
        const float before = b.getValue (c.step);
        const int undoSteps = historySize (r);
        EXPECT_EQ (b.applyText (c.step, c.text, c.opening), c.written);
        const float after = b.getValue (c.step);
        EXPECT_FALSE (std::isnan (after));
        if (std::isnan (c.value))
            EXPECT_EQ (after, before);
        else
            EXPECT_NEAR (after, c.value, 1e-4f);
        // A written value that equals the old one adds no undo step. The "limiter" row shows it:
        // the ratio is already 21 from the row before, so applyText() reports true while the
        // history keeps its size.
        EXPECT_EQ (historySize (r), undoSteps + (c.written && after != before ? 1 : 0));
    }
}

TEST (AdvModSteps, TheStepCardIsNeverShownAndItsControlsTakeNoClicks)
{
    CQ7Test::PanelRig r;
    auto& panel = *r.panel;
    const int steps = sectionIndex (r, "LFO Steps");
    ASSERT_GE (steps, 0);
    const auto& card = r.card ("LFO Steps");
    ASSERT_EQ (card.controls.size(), 8u);
    // 7 is the Step shape, so the card stays away even when its values are in use.
    r.write ("lfoShape", 7.0f);
    for (const int page : { (int) AdvancedPanel::modPage, (int) AdvancedPanel::synthPage, (int) AdvancedPanel::fxPage })
    {
        SCOPED_TRACE (page);
        panel.setPage (page);
        panel.refreshFromPatch();
        const auto active = panel.collectActive();
        EXPECT_EQ (std::count (active.begin(), active.end(), steps), 0);
        for (auto* c : card.controls)
        {
            SCOPED_TRACE (c->paramId);
            EXPECT_TRUE (c->stepControl);
            EXPECT_FALSE (c->isVisible());
            EXPECT_FALSE (c->captionLabel.isVisible());
            ASSERT_NE (c->slider, nullptr);
            EXPECT_FALSE (c->slider->isVisible());
            // Both start as true, so the checks below pass only if the call sets them to false.
            bool self = true, children = true;
            c->getInterceptsMouseClicks (self, children);
            EXPECT_FALSE (self);
            EXPECT_FALSE (children);
            // Even laid over the page and shown, a click there does not reach it.
            c->setBounds (0, 0, 200, 200);
            // JUCE's hit test passes over a component that takes no clicks for itself or its
            // children, even a visible one. It is hidden again afterwards so that it cannot affect
            // the next control or page.
            c->setVisible (true);
            EXPECT_NE (panel.getComponentAt (100, 100), c);
            c->setVisible (false);
        }
    }

    auto& view = stepView (r);
    // The bars are a child of the panel itself, placed over the graph's area, and not of a card.
    EXPECT_EQ (view.getParentComponent(), &panel);
    EXPECT_EQ (view.getTitle(), "LFO Steps");
    EXPECT_TRUE (view.getDescription().startsWith ("Eight step values of the LFO, used when its shape is Step."));
    EXPECT_TRUE (view.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::CrosshairCursor));
    EXPECT_EQ (r.card ("LFO 2").stepView, nullptr);
    EXPECT_EQ (r.card ("Env 3").graph->kind, CQ7Graph::SectionGraph::Kind::Envelope);
}

TEST (AdvModSteps, TheBarsReplaceLfoOnesGraphOnlyForStepOnTheModPage)
{
    CQ7Test::PanelRig r;
    auto& panel = *r.panel;
    r.write ("lfo2Shape", 7.0f); // the second LFO has no bars whatever its shape
    struct Case
    {
        float shape;
        int page;
        bool bars;
    };
    // Fractional shapes are rounded to the nearest: 6.6 and 7.4 both count as 7 and show the bars,
    // 6.0 does not. On the SYNTH page even shape 7 shows none.
    const Case cases[] = { { 6.0f, AdvancedPanel::modPage, false },   { 7.0f, AdvancedPanel::modPage, true },
                           { 6.0f, AdvancedPanel::synthPage, false }, { 7.0f, AdvancedPanel::synthPage, false },
                           { 6.6f, AdvancedPanel::modPage, true },    { 7.4f, AdvancedPanel::modPage, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.shape) + " on page " + juce::String (c.page));
        r.write ("lfoShape", c.shape);
        panel.setPage (c.page);
        // write() changes the patch, and this call makes the panel read the new shape.
        panel.refreshFromPatch();
        const bool mod = c.page == AdvancedPanel::modPage;
        auto& lfo1 = r.card ("LFO 1");
        EXPECT_EQ (stepView (r).isVisible(), c.bars);
        // On the MOD page exactly one of the bars and the graph is visible, and off it neither is.
        EXPECT_EQ (lfo1.graph->isVisible(), mod && ! c.bars);
        EXPECT_EQ (r.card ("LFO 2").graph->isVisible(), mod);
        if (c.bars)
        {
            EXPECT_EQ (stepView (r).getBounds(), lfo1.graphRect);
            // Without this, two empty rectangles would pass as equal.
            EXPECT_FALSE (lfo1.graphRect.isEmpty());
        }
    }
}

// Two nudges are joined when they hit the same step and follow each other closely: 300 ms apart
// they make one undo step, 600 ms apart two. Another step starts a new entry even after 300 ms.
TEST (AdvModSteps, NudgesOfOneStepWithinHalfASecondMakeOneUndoStep)
{
    struct Case
    {
        const char* name;
        bool secondStep;
        std::uint32_t gapMs;
        int undoSteps;
    };
    for (const auto& c : { Case { "one step", false, 300, 1 }, Case { "two steps", true, 300, 2 },
                           Case { "one step, later", false, 600, 2 } })
    {
        SCOPED_TRACE (c.name);
        // Declared before the rig, so the panel and its history run on the pinned time from the
        // start.
        CQ7Test::ClockPin clock (5000);
        CQ7Test::PanelRig r;
        r.write ("lfoShape", 7.0f);
        r.panel->setPage (AdvancedPanel::modPage);
        r.panel->refreshFromPatch();
        r.write ("lfoStep3", 0.0f);
        r.write ("lfoStep4", -0.5f);
        r.panel->refreshFromPatch();
        auto& view = stepView (r);
        // Uses index 6, a step that neither nudge touches, so it does not alter the values checked
        // at the end.
        ASSERT_TRUE (view.binding.applyText (6, "0.2", "")); // the history's first entry is in place
        // A full second after the setup's writes, so the first nudge cannot be joined to one of
        // them.
        clock.set (6000);
        // Indices count from 0, so 2 is "lfoStep3" and 3 below is "lfoStep4".
        view.selectedStep = 2;
        const int start = historySize (r);
        ASSERT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
        clock.set (6000 + c.gapMs);
        if (c.secondStep)
            view.selectedStep = 3;
        ASSERT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
        EXPECT_EQ (historySize (r) - start, c.undoSteps);
        // Each press of the up key adds 0.05. Two on one step give 0 + 0.05 + 0.05 = 0.1; one on
        // each give 0.05 and -0.5 + 0.05 = -0.45.
        EXPECT_NEAR (view.binding.getValue (2), c.secondStep ? 0.05f : 0.1f, 1e-5f);
        EXPECT_NEAR (view.binding.getValue (3), c.secondStep ? -0.45f : -0.5f, 1e-5f);
    }
}

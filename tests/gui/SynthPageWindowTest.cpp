// The SYNTH page's engine bands in the real editor on the (virtual) display, at UI scales 100 % and
// 150 %: the FM band's columns and swap captions, a real engine change through the selector's menu, the
// subtractive band, one factory sound per engine with its picture, and the row that never moves.

#include "AdvancedOnDesktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#ifndef CQ7_TEST_ARTEFACTS_DIR
#error "CQ7_TEST_ARTEFACTS_DIR must name the folder for the snapshots"
#endif

namespace
{
using Access = AdvancedPanelTest::Access;
using Section = AdvancedPanel::Section;

const int kScales[] = { 100, 150 };

// The order is the left-to-right order that expectTheRow walks. Its width formula is written for
// eight cards, and the last title is compared by name there, so a change to this list needs a
// change in that function too.
const char* const kRowTitles[] = { "Pitch",      "Sub / Noise", "Filter", "Filter 2",
                                   "Filter Env", "Amp Env",     "Voice",  "Drive / Out" };

using CQ7GuiTest::cardOf;
using CQ7GuiTest::controlOf;

// A card belongs to the band when its rule ties it to one value of the "engine" parameter; that
// value is in ruleValue. Cards with another kind of rule, or a rule on another parameter, do not
// count.
bool isBandCard (const Section& s)
{
    return s.ruleKind == Section::RuleKind::ValueEquals && s.ruleId == "engine";
}

// The band cards whose controls the display shows, in creation order.
std::vector<juce::String> showingBandCards (AdvancedPanel& panel)
{
    std::vector<juce::String> titles;
    // One showing control is enough. An operator card holds both RATIO and FIXED HZ and shows one
    // of them at a time, so asking for all controls would drop every operator card from the list.
    // A card without controls is not listed.
    for (auto& s : Access::sections (panel))
        if (isBandCard (s) &&
            std::any_of (s.controls.begin(), s.controls.end(), [] (const ParamControl* c) { return c->isShowing(); }))
            titles.push_back (s.title);
    return titles;
}

// A real left click at a point of c (its own coordinates) through the window's peer; true when the
// press reached c.
struct PressWatch : juce::MouseListener
{
    // The second argument also reports presses on nested children. A click on a caption inside a
    // control lands on such a child and would otherwise go unseen.
    explicit PressWatch (juce::Component& c) : target (c) { target.addMouseListener (this, true); }
    // Component keeps a plain pointer to its listener, so the watch has to unregister before it
    // goes out of scope.
    ~PressWatch() override { target.removeMouseListener (this); }
    void mouseDown (const juce::MouseEvent&) override { reached = true; }
    juce::Component& target;
    bool reached = false;
};

// The watch is registered before the press is sent and read after the messages have been pumped.
// The result is false when the window has no peer, or when another component took the press, so a
// covered control fails the test instead of passing unnoticed.
bool clickAt (CQ7GuiTest::AdvancedOnDesktop& d, juce::Component& c, juce::Point<float> local)
{
    auto* peer = d.window->getPeer();
    if (peer == nullptr)
        return false;
    PressWatch watch (c);
    const auto at = d.peerPoint (c, local);
    CQ7GuiTest::sendMouse (*peer, at, juce::ModifierKeys::leftButtonModifier);
    // The empty modifiers are the release; without it the button would stay down for the next
    // click or drag.
    CQ7GuiTest::sendMouse (*peer, at, {});
    CQ7Test::pumpFor (20);
    return watch.reached;
}

// Opens the page with a factory sound in part 1 at a UI scale; the SYNTH tab really clicked.
AdvancedPanel& openSynthPage (CQ7GuiTest::AdvancedOnDesktop& d, const char* sound, int scale)
{
    // A failed load is only recorded, because ASSERT_TRUE cannot be used in a function that
    // returns a value. The returned panel belongs to the editor in d, so the reference is good
    // only as long as d lives.
    EXPECT_TRUE (d.loadFactorySound (sound)) << sound;
    return d.openPage (scale, 1, AdvancedPanel::synthPage);
}

// The band's bottom, where the row starts 6 px below, and the row of ordered cards left to right at equal
// widths (the last taking the remainder). Returns the row's y.
int expectTheRow (AdvancedPanel& panel)
{
    const auto& first = cardOf (panel, kRowTitles[0]);
    // The first card gives the reference height, so this function checks only that the cards line
    // up. That the row stays in place is for callers to check, by comparing the returned y.
    const int y = first.cardRect.getY();
    // 24 is the two 12 px margins and 70 the seven gaps of 10 px. A panel 1256 px wide leaves 1162
    // px: seven cards of 145 and 2 px over, which make the last card 147.
    const int width = (panel.getWidth() - 24 - 70) / 8;
    int x = 12;
    for (const char* title : kRowTitles)
    {
        SCOPED_TRACE (title);
        const auto& card = cardOf (panel, title);
        EXPECT_EQ (card.cardRect.getX(), x);
        EXPECT_EQ (card.cardRect.getY(), y);
        if (juce::String (title) == "Drive / Out")
        {
            // The last card takes the rounding remainder, so its right edge is checked against the
            // margin and not its width.
            EXPECT_EQ (card.cardRect.getRight(), panel.getWidth() - 12);
        }
        else
        {
            EXPECT_EQ (card.cardRect.getWidth(), width);
        }
        for (const auto* c : card.controls)
            EXPECT_TRUE (c->isShowing()) << c->paramId;
        // The next position follows from the card's real right edge, so one card of a wrong width
        // is reported once and does not make all the cards after it fail.
        x = card.cardRect.getRight() + 10;
    }
    return y;
}

// Every band card that shows lies inside the band, and no two shown cards overlap.
void expectBandCardsApart (AdvancedPanel& panel, int bandBottom)
{
    std::vector<const Section*> shown;
    // isOnActivePage takes a section's index, hence the counted loop. Cards of other pages are
    // left out, since their rectangles may cover the same area.
    for (int i = 0; i < (int) Access::sections (panel).size(); ++i)
        if (panel.isOnActivePage (i))
            shown.push_back (&Access::sections (panel)[(size_t) i]);
    for (const auto* s : shown)
    {
        // Only band cards are held to the band's bottom; the row's cards lie below it and take
        // part in the overlap check alone.
        if (isBandCard (*s))
        {
            EXPECT_LE (s->cardRect.getBottom(), bandBottom) << s->title;
            EXPECT_LE (s->cardRect.getRight(), panel.getWidth() - 12) << s->title;
        }
        // Comparing the addresses visits each pair once and never a card with itself. Rectangles
        // that only share an edge do not intersect, so stacked operator cards that touch still
        // pass.
        for (const auto* t : shown)
            if (s < t)
            {
                EXPECT_FALSE (s->cardRect.intersects (t->cardRect)) << s->title << " / " << t->title;
            }
    }
}
} // namespace

TEST (SynthPageWindow, TheFmBandItsSwapCaptionsAndARealEngineChange)
{
    for (const int scale : kScales)
    {
        SCOPED_TRACE (scale);
        CQ7GuiTest::AdvancedOnDesktop d;
        auto& panel = openSynthPage (d, "Warm Tine EP", scale);
        const int part = d.processor.getEditedPart();
        // The rest of the test relies on the sound using engine 1 and having operator 6 at a fixed
        // frequency, so it stops here if the sound differs.
        ASSERT_EQ (d.processor.getPatchValue (part, "engine"), 1.0f);
        ASSERT_GT (d.processor.getPatchValue (part, "fmOp6Fixed"), 0.5f);

        EXPECT_EQ (showingBandCards (panel),
                   (std::vector<juce::String> { "FM Algo", "OP 1", "OP 2", "OP 3", "OP 4", "OP 5", "OP 6" }));
        const int rowY = expectTheRow (panel);
        const int bandBottom = rowY - 6;
        expectBandCardsApart (panel, bandBottom);
        // Operators 1 to 3 form one column and 4 to 6 the other. Top at 10, no gap between
        // neighbours and the last card ending at the band's bottom together prove that each column
        // fills the band.
        for (const char* column : { "OP 1", "OP 4" })
        {
            const auto& top = cardOf (panel, column);
            EXPECT_EQ (top.cardRect.getY(), 10) << column;
        }
        for (const auto& [upper, lower] :
             { std::pair { "OP 1", "OP 2" }, { "OP 2", "OP 3" }, { "OP 4", "OP 5" }, { "OP 5", "OP 6" } })
            EXPECT_EQ (cardOf (panel, upper).cardRect.getBottom(), cardOf (panel, lower).cardRect.getY())
                << upper << " touches " << lower;
        for (const char* title : { "OP 3", "OP 6", "FM Algo" })
            EXPECT_EQ (cardOf (panel, title).cardRect.getBottom(), bandBottom) << title;
        EXPECT_TRUE (cardOf (panel, "FM Algo").fmView->isShowing());

        // Operator 6 is at a fixed frequency: its FIXED HZ knob sits where the others show RATIO.
        for (int k = 1; k <= 6; ++k)
        {
            SCOPED_TRACE (k);
            const auto& op = cardOf (panel, "OP " + juce::String (k));
            auto& ratio = controlOf (op, "fmOp" + juce::String (k) + "Ratio");
            auto& fixedHz = controlOf (op, "fmOp" + juce::String (k) + "FixedHz");
            auto& fixed = controlOf (op, "fmOp" + juce::String (k) + "Fixed");
            EXPECT_EQ (ratio.isShowing(), k != 6);
            EXPECT_EQ (fixedHz.isShowing(), k == 6);
            EXPECT_FALSE (fixed.isShowing());
            // The hidden knob has the same bounds as the visible one, so a swap changes only which
            // of them is visible.
            EXPECT_EQ (fixedHz.getBounds(), ratio.getBounds());
            EXPECT_EQ (ratio.getX() - op.cardRect.getX(), 41);
        }

        d.picture ("advanced-synth-fm@" + juce::String (scale) + ".png");

        // A real click on operator 2's RATIO caption brings its FIXED HZ knob into the same cell.
        {
            const auto& op2 = cardOf (panel, "OP 2");
            auto& ratio = controlOf (op2, "fmOp2Ratio");
            auto& fixedHz = controlOf (op2, "fmOp2FixedHz");
            ASSERT_NE (ratio.captionHit, nullptr);
            // The counter is made right before the click, so it counts only the steps the click
            // adds.
            const CQ7Test::UndoSteps steps (d.processor);
            // The caption's bounds are relative to the control that holds it, so the click point
            // is given in that control's coordinates.
            ASSERT_TRUE (clickAt (d, ratio, ratio.captionHit->getBounds().getCentre().toFloat()));
            EXPECT_GT (d.processor.getPatchValue (part, "fmOp2Fixed"), 0.5f);
            EXPECT_EQ (steps.count(), 1);
            EXPECT_FALSE (ratio.isShowing());
            EXPECT_TRUE (fixedHz.isShowing());
            EXPECT_EQ (fixedHz.getBounds(), ratio.getBounds());
        }

        // A real drag on operator 1's LEVEL knob.
        {
            auto& level = controlOf (cardOf (panel, "OP 1"), "fmOp1Level");
            ASSERT_NE (level.slider, nullptr);
            // The starting value picks the direction, since a knob already at one end could not
            // move further that way. From 0.8 the drag goes 40 px down, from 0.3 it goes 40 px up.
            const float before = d.processor.getPatchValue (part, "fmOp1Level");
            const CQ7Test::UndoSteps steps (d.processor);
            // Towards the middle of the range, whichever end the sound starts from.
            ASSERT_TRUE (d.drag (*level.slider, 0.0f, before > 0.5f ? 40.0f : -40.0f));
            EXPECT_NE (d.processor.getPatchValue (part, "fmOp1Level"), before);
            EXPECT_EQ (steps.count(), 1);
        }

        // Real clicks on the engine selector and on "Granular" in its menu.
        {
            auto* combo = cardOf (panel, "Engine").controls.front()->combo.get();
            ASSERT_NE (combo, nullptr);
            ASSERT_TRUE (d.click (*combo));
            // The menu item's number equals the engine value it writes, as the check for 3 below
            // shows.
            ASSERT_TRUE (CQ7GuiTest::chooseMenuItem (3));
            d.editor->ticks (3);
            EXPECT_EQ (d.processor.getPatchValue (part, "engine"), 3.0f);
            EXPECT_EQ (showingBandCards (panel), (std::vector<juce::String> { "Source", "Grain Scan", "Grain Cloud" }));
            EXPECT_EQ (expectTheRow (panel), rowY) << "the row stays";
            EXPECT_FALSE (cardOf (panel, "FM Algo").fmView->isShowing());
        }
    }
}

TEST (SynthPageWindow, TheSubtractiveBandAndTheRowOfBothSounds)
{
    for (const int scale : kScales)
    {
        SCOPED_TRACE (scale);
        // The first sound sets the reference, so the comparison has effect from the second one on.
        // It starts again for each scale.
        int rowY = -1;
        for (const char* sound : { "808 Sub", "Warm Tine EP" })
        {
            SCOPED_TRACE (sound);
            CQ7GuiTest::AdvancedOnDesktop d;
            auto& panel = openSynthPage (d, sound, scale);
            const int y = expectTheRow (panel);
            if (rowY < 0)
                rowY = y;
            EXPECT_EQ (y, rowY) << "the same band height for both sounds";
            // The FM sound is here only for its row's position; the checks below describe the
            // subtractive band.
            if (juce::String (sound) != "808 Sub")
                continue;

            EXPECT_EQ (showingBandCards (panel),
                       (std::vector<juce::String> { "OSC 1", "OSC 2", "OSC 1 Wavetable", "OSC 2 Wavetable" }));
            // Starting at the engine card's right edge makes the strict comparison demand a gap
            // before every card, the first included.
            int x = cardOf (panel, "Engine").cardRect.getRight();
            for (const char* title : { "OSC 1", "OSC 2", "OSC 1 Wavetable", "OSC 2 Wavetable" })
            {
                const auto& r = cardOf (panel, title).cardRect;
                EXPECT_GT (r.getX(), x) << title << " follows on the right";
                EXPECT_EQ (r.getY(), 10) << title;
                x = r.getRight();
            }
            expectBandCardsApart (panel, y - 6);
            // Hidden and disabled are separate states. With this engine neither the operators nor
            // "FM Algo" show, but only the operators' controls are disabled; those of "FM Algo"
            // must stay enabled.
            for (int k = 1; k <= 6; ++k)
                for (const auto* c : cardOf (panel, "OP " + juce::String (k)).controls)
                    EXPECT_FALSE (c->isEnabled()) << c->paramId;
            for (const auto* c : cardOf (panel, "FM Algo").controls)
                EXPECT_TRUE (c->isEnabled()) << c->paramId;
        }
    }
}

TEST (SynthPageWindow, OneFactorySoundPerEngineShowsOnlyItsBand)
{
    // A sound's place in the list is the engine value it must have, which is checked after each
    // load; reordering the list breaks the test.
    const char* const sounds[] = { "808 Sub",     "Warm Tine EP", "Funk Slap",   "Deep Space",
                                   "Church Bell", "Glass Bowl",   "Digital Bass" };
    for (const int scale : kScales)
    {
        SCOPED_TRACE (scale);
        int rowY = -1;
        for (int engine = 0; engine < 7; ++engine)
        {
            SCOPED_TRACE (sounds[engine]);
            CQ7GuiTest::AdvancedOnDesktop d;
            auto& panel = openSynthPage (d, sounds[engine], scale);
            ASSERT_EQ (d.processor.getPatchValue (d.processor.getEditedPart(), "engine"), (float) engine);

            // The expected titles come from the cards' own rules, so a new band card needs no
            // change here. Both lists follow the order of the sections and can be compared
            // directly.
            std::vector<juce::String> expected;
            for (auto& s : Access::sections (panel))
                if (isBandCard (s) && s.ruleValue == engine)
                    expected.push_back (s.title);
            EXPECT_EQ (showingBandCards (panel), expected);
            // The comparison above gives only card titles; this loop names the control that shows
            // when it should not.
            for (auto& s : Access::sections (panel))
                if (isBandCard (s) && s.ruleValue != engine)
                {
                    for (const auto* c : s.controls)
                        EXPECT_FALSE (c->isShowing()) << s.title << " " << c->paramId;
                }

            const int y = expectTheRow (panel);
            if (rowY < 0)
                rowY = y;
            EXPECT_EQ (y, rowY) << "one band height for every engine";
            expectBandCardsApart (panel, y - 6);

            // Every shown control lies inside its card.
            for (int i = 0; i < (int) Access::sections (panel).size(); ++i)
            {
                if (! panel.isOnActivePage (i))
                    continue;
                const auto& s = Access::sections (panel)[(size_t) i];
                // Visible controls only, since those swapped out or hidden by a rule need not have
                // a place in the card. The card's rectangle and the control's bounds are compared
                // in the same coordinates, without conversion.
                for (const auto* c : s.controls)
                    if (c->isVisible())
                    {
                        EXPECT_TRUE (s.cardRect.contains (c->getBounds())) << s.title << " " << c->paramId;
                    }
            }

            d.picture ("advanced-synth-engine" + juce::String (engine) + "@" + juce::String (scale) + ".png");
        }
    }
}

// The status banner: which buttons a message gets, where they sit, when a message ends, what it paints
// and where clicks between its buttons go. Durations are scaled down; time-outs run through the
// framework's timer thread and the message pump.

#include "ui/editor/StatusBanner.h"

#include "support/FreshUserSettings.h"
#include "support/MessagePump.h"
#include "ui/controls/PaintProbe.h"

#include <gtest/gtest.h>

#include <memory>

// The fixture carries the class's name, so the tests live in a namespace of their own.
namespace BannerTest
{
using Banner = ::StatusBanner;

// Fractional milliseconds from the high-resolution counter. The starting point has no meaning, so
// the tests use only differences between two readings.
double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Members are built in the order declared and destroyed in reverse, so JUCE is up before the
// banner exists and is shut down only after the banner is gone. Keep the banner below the
// initialiser.
struct StatusBanner : ::testing::Test
{
    CQ7Test::FreshUserSettings settings;
    juce::ScopedJuceInitialiser_GUI gui;
    Banner banner;

    // The expected pixel positions in the tests below rest on this size, except where a test sets
    // its own bounds.
    StatusBanner() { banner.setBounds (0, 0, 400, 24); }

    // Pumps until the banner is back to None; the time that took, or -1 when it did not within ms.
    double msUntilHidden (double since, int ms)
    {
        // Goes by the level and not by visibility. The -1 on failure falls below each caller's
        // lower bound, so a banner that never ends can't pass as a quick one.
        if (! CQ7Test::pumpUntil ([this] { return banner.getLevel() == Banner::None; }, ms))
            return -1.0;
        return now() - since;
    }
};

TEST_F (StatusBanner, AnErrorWithoutActionsShowsTheCloseButtonOnlyAndEndsAfterItsDuration)
{
    // Read before the call to show, so the measured time can't miss a part of the duration that
    // has already run.
    const auto shown = now();
    banner.show (Banner::Error, "Preset could not be loaded", {}, {}, 300);
    EXPECT_TRUE (banner.isVisible());
    EXPECT_EQ (banner.getLevel(), Banner::Error);
    EXPECT_EQ (banner.getMessage(), "Preset could not be loaded");
    EXPECT_TRUE (banner.getCloseButton().isVisible());
    // The label isn't ASCII, which the plain char constructor of juce::String expects, so its
    // bytes are wrapped as UTF-8.
    EXPECT_EQ (banner.getCloseButton().getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xc3\x97")));
    EXPECT_EQ (banner.getCloseButton().getTooltip(), "Dismiss");
    EXPECT_FALSE (banner.getActionButton().isVisible());
    EXPECT_FALSE (banner.getSecondButton().isVisible());

    const double took = msUntilHidden (shown, 5000);
    EXPECT_GE (took, 290.0);
    EXPECT_LT (took, 5000.0);
    EXPECT_FALSE (banner.isVisible());
    EXPECT_TRUE (banner.getMessage().isEmpty());
}

TEST_F (StatusBanner, AButtonShowsOnlyWithBothItsLabelAndItsFunction)
{
    // One call to show and the buttons it must leave visible. Label and function vary separately,
    // because either one alone must not bring up a button.
    struct Case
    {
        const char* name;
        Banner::Level level;
        const char* label;
        bool function;
        const char* secondLabel;
        bool secondFunction;
        bool action, second, close;
    };
    // The rows run on one banner, so each must also clear what the row before left: the warning in
    // the third row has to hide the button that "Undo" brought up. Close is expected for
    // everything except Info, even for None and for a value outside the enum.
    const Case table[] = {
        { "info, no actions", Banner::Info, "", false, "", false, false, false, false },
        { "info, one action", Banner::Info, "Undo", true, "", false, true, false, false },
        { "warning, label without function", Banner::Warning, "Retry", false, "", false, false, false, true },
        { "warning, function without label", Banner::Warning, "", true, "", false, false, false, true },
        { "error, two actions", Banner::Error, "Send Log", true, "Details", true, true, true, true },
        { "error, second label without function", Banner::Error, "Send Log", true, "Details", false, true, false,
          true },
        { "none", Banner::None, "", false, "", false, false, false, true },
        { "unknown level", static_cast<Banner::Level> (7), "", false, "", false, false, false, true },
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        // The lambda is wrapped explicitly because a conditional expression finds no common type
        // for a bare lambda and nullptr.
        banner.show (c.level, "Message", c.label, c.function ? std::function<void()> ([] {}) : nullptr, 5000,
                     c.secondLabel, c.secondFunction ? std::function<void()> ([] {}) : nullptr);
        // Holds for the None row too: a call to show makes the banner visible whatever the level.
        EXPECT_TRUE (banner.isVisible());
        EXPECT_EQ (banner.getActionButton().isVisible(), c.action);
        EXPECT_EQ (banner.getSecondButton().isVisible(), c.second);
        EXPECT_EQ (banner.getCloseButton().isVisible(), c.close);
        // The text is set even when the button stays hidden, as with "Retry" without a function.
        EXPECT_EQ (banner.getActionButton().getButtonText(), c.label);
    }
}

TEST_F (StatusBanner, AnActionRunsAndTheMessageStaysTheCloseButtonEndsIt)
{
    // The callbacks keep references to these locals while the banner, a fixture member, outlives
    // them, so no click may still be pending when the test body ends.
    int runs = 0, secondRuns = 0;
    banner.show (
        Banner::Error, "Request failed", "Send Log", [&runs] { ++runs; }, 5000, "Retry",
        [&secondRuns] { ++secondRuns; });
    // triggerClick only posts a message; the callback runs once the pump delivers it, hence the
    // wait before the counters are checked.
    banner.getActionButton().triggerClick();
    ASSERT_TRUE (CQ7Test::pumpUntil ([&runs] { return runs == 1; }, 2000));
    EXPECT_EQ (secondRuns, 0);
    EXPECT_EQ (banner.getLevel(), Banner::Error);
    banner.getSecondButton().triggerClick();
    ASSERT_TRUE (CQ7Test::pumpUntil ([&secondRuns] { return secondRuns == 1; }, 2000));
    EXPECT_EQ (banner.getMessage(), "Request failed");

    banner.getCloseButton().triggerClick();
    ASSERT_TRUE (CQ7Test::pumpUntil ([this] { return banner.getLevel() == Banner::None; }, 2000));
    EXPECT_FALSE (banner.isVisible());
    EXPECT_TRUE (banner.getMessage().isEmpty());
    // The labels stay until the next show sets them.
    EXPECT_EQ (banner.getActionButton().getButtonText(), "Send Log");
    EXPECT_EQ (runs, 1);
}

// A loaded machine delivers timers late, never early: only lower bounds are tight.
TEST_F (StatusBanner, AnEarlierTimeOutEndsALaterMessageOfTheSameLevel)
{
    const auto first = now();
    banner.show (Banner::Warning, "MIDI learn armed", {}, {}, 300);
    CQ7Test::pumpFor (100);
    // Its own 20000 ms lie beyond the 10000 ms wait below, so only the first message's time-out,
    // due about 200 ms from here, can hide the banner in time.
    banner.show (Banner::Warning, "Move a controller", {}, {}, 20000);
    const double took = msUntilHidden (first, 10000);
    ASSERT_GE (took, 0.0) << "the second message ran on after the first one's time-out";
    EXPECT_GE (took, 290.0);
}

TEST_F (StatusBanner, AMessageOfAnotherLevelEndsOnlyOnItsOwnTimeOut)
{
    banner.show (Banner::Warning, "MIDI learn armed", {}, {}, 200);
    const auto second = now();
    banner.show (Banner::Info, "Controller 7 bound", {}, {}, 1500);

    // Timers due later are delivered later: once this one ran, the warning's time-out has run too.
    bool warningDue = false;
    juce::Timer::callAfterDelay (250, [&warningDue] { warningDue = true; });
    ASSERT_TRUE (CQ7Test::pumpUntil ([&warningDue] { return warningDue; }, 10000));
    EXPECT_EQ (banner.getLevel(), Banner::Info) << "the warning's time-out ended the info";
    EXPECT_EQ (banner.getMessage(), "Controller 7 bound");

    const double took = msUntilHidden (second, 10000);
    EXPECT_GE (took, 1490.0);
}

TEST_F (StatusBanner, ABannerDeletedBeforeItsTimeOutIgnoresIt)
{
    // A separate banner, since the fixture's can't be destroyed in mid-test. Its 50 ms time-out is
    // still pending at the reset and falls due within the 200 ms pumped afterwards.
    auto doomed = std::make_unique<Banner>();
    doomed->show (Banner::Error, "Gone soon", {}, {}, 50);
    doomed.reset();
    CQ7Test::pumpFor (200); // nothing to see; a dangling banner would crash or trip the sanitizers
    SUCCEED();
}

TEST_F (StatusBanner, ButtonsAreTakenFromTheRightEnd)
{
    // Error with both actions: close square, gap, second, gap, action.
    banner.show (
        Banner::Error, "Message", "Send Log", [] {}, 5000, "Retry", [] {});
    // From the right: 400 - 4 - 20 = 376 for the close square, 376 - 4 - 96 = 276 for the second
    // button, 276 - 4 - 96 = 176 for the action.
    EXPECT_EQ (banner.getCloseButton().getBounds(), juce::Rectangle<int> (376, 2, 20, 20));
    EXPECT_EQ (banner.getSecondButton().getBounds(), juce::Rectangle<int> (276, 2, 96, 20));
    EXPECT_EQ (banner.getActionButton().getBounds(), juce::Rectangle<int> (176, 2, 96, 20));

    // Info with one action: no close button, the action keeps 8 px to the right edge.
    banner.show (
        Banner::Info, "Message", "Undo", [] {}, 5000);
    EXPECT_EQ (banner.getActionButton().getBounds(), juce::Rectangle<int> (296, 2, 96, 20));

    // Too narrow for all: what is left, never negative.
    banner.setBounds (0, 0, 60, 24);
    banner.show (
        Banner::Error, "Message", "Send Log", [] {}, 5000);
    EXPECT_EQ (banner.getCloseButton().getBounds(), juce::Rectangle<int> (36, 2, 20, 20));
    // The close square starts at 36, so the action ends at 32 after the gap. With 4 px kept at the
    // left, 28 of its usual 96 px remain.
    EXPECT_EQ (banner.getActionButton().getBounds(), juce::Rectangle<int> (4, 2, 28, 20));
}

TEST_F (StatusBanner, TheBoxIsTheLevelColourOverTheBackgroundAndNoneDrawsNothing)
{
    const juce::uint32 background = 0xff15171a;
    struct Case
    {
        Banner::Level level;
        // Colour without alpha; the expected value below adds it.
        juce::uint32 accent;
    };
    for (const auto c : { Case { Banner::Error, 0xe63946 }, Case { Banner::Warning, 0xe6a04c },
                          Case { Banner::Info, 0x9ccbf0 }, Case { static_cast<Banner::Level> (9), 0xaeb6c1 } })
    {
        for (const float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (juce::String (static_cast<int> (c.level)) + " at scale " + juce::String (scale));
            banner.show (c.level, "x", {}, {}, 5000);
            PaintProbe::Canvas canvas (400, 24, scale);
            canvas.g.fillAll (juce::Colour (background));
            banner.paint (canvas.g);
            // Alpha 0x2e is 46 of 255, about 18 percent. For Error, red goes from 21 towards 230
            // and ends near 21 + 209 * 46 / 255, about 59.
            const auto expected = juce::Colour (background).overlaidWith (juce::Colour (0x2e000000 | c.accent));
            // Right of the one-letter text, clear of the outline.
            EXPECT_TRUE (PaintProbe::near (canvas.at (200.0f, 12.0f), expected.getARGB(), 2));
            // This point lies inside the close button's bounds, but calling paint directly draws
            // the banner alone and none of its children.
            EXPECT_TRUE (PaintProbe::near (canvas.at (390.0f, 3.0f), expected.getARGB(), 2));
        }
    }

    // This canvas gets no background fill, so any pixel the banner drew would show.
    banner.show (Banner::None, "not drawn", {}, {}, 5000);
    PaintProbe::Canvas canvas (400, 24);
    banner.paint (canvas.g);
    EXPECT_TRUE (canvas.blank());
}

TEST_F (StatusBanner, AClickBetweenTheButtonsReachesWhatLiesBelow)
{
    juce::Component window, below;
    window.setBounds (0, 0, 400, 100);
    window.addAndMakeVisible (below);
    below.setBounds (window.getLocalBounds());
    // Added after the component below, so the banner is in front of it and would take the clicks
    // if it claimed its whole area. It stays hidden until show.
    window.addChildComponent (banner);
    banner.setBounds (0, 10, 400, 24);
    // getComponentAt finds nothing in an invisible component, so the window must be visible even
    // without a desktop peer.
    window.setVisible (true);

    banner.show (
        Banner::Error, "Message", "Send Log", [] {}, 5000, "Retry", [] {});
    EXPECT_EQ (window.getComponentAt (100, 22), &below) << "on the text";
    // The action ends at x = 272 and the second button starts at 276, so 274 hits neither.
    EXPECT_EQ (window.getComponentAt (274, 22), &below) << "in the gap between the actions";
    EXPECT_EQ (window.getComponentAt (2, 12), &below) << "on the banner's margin";
    // Button bounds are relative to the banner, which sits 10 px down in the window: the centre
    // (224, 12) becomes (224, 22).
    EXPECT_EQ (window.getComponentAt (banner.getActionButton().getBounds().getCentre() + juce::Point<int> (0, 10)),
               &banner.getActionButton());
    EXPECT_EQ (window.getComponentAt (banner.getCloseButton().getBounds().getCentre() + juce::Point<int> (0, 10)),
               &banner.getCloseButton());
}
} // namespace BannerTest

// The header bar: the avatar's tooltip and ring, the signed-out glyph, where clicks go, and the preset
// navigator's and the undo buttons' layout. Painted into images; events synthesised.

#include "ui/editor/HeaderComponent.h"
#include "ui/editor/HeaderTransport.h"
#include "ui/editor/HeaderUndoRedo.h"

#include "support/FreshUserSettings.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "ui/controls/PaintProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using CQ7Test::mouseEvent;
using PaintProbe::Canvas;

// The tests drive the header's components without a window: they set public fields and bounds,
// call paint or a mouse handler directly, then check pixels, stored areas, cursors and callback
// counts. The fixture supplies a header 600 wide and 32 high, while the transport and undo strips
// are built inside their own tests. Painting is more than a picture here, because the lettering
// and badge can be clicked only after paint has stored their areas. Clicks triggered on child
// buttons arrive through the message queue, so those tests pump messages before they read a
// counter.
constexpr int kWidth = 600;
// At 576 this is the middle of the area the tooltip test pins down, x 562 to 589 and y 4 to 27,
// whose vertical middle is 16.
constexpr float kCx = kWidth - 24.0f; // the avatar's centre line

// Each TEST_F gets a new instance, so sign-in state, usage and callbacks set in one test cannot
// reach another.
struct Header : ::testing::Test
{
    // Member order matters: the header is built after JUCE is initialised and destroyed before it
    // shuts down.
    CQ7Test::FreshUserSettings settings;
    juce::ScopedJuceInitialiser_GUI gui;
    HeaderComponent header;

    Header() { header.setBounds (0, 0, kWidth, 32); }

    // Calls paint directly, so only the header's own drawing lands in the image. As a side effect
    // it refreshes the areas that clicks are tested against. Sample points stay in unscaled
    // coordinates at either scale.
    Canvas painted (float scale = 1.0f)
    {
        Canvas canvas (kWidth, 32, scale);
        header.paint (canvas.g);
        return canvas;
    }

    // Sends only the release, with no press before it, so whatever a test counts was started by
    // mouseUp alone.
    void release (juce::Point<int> at, juce::ModifierKeys mods)
    {
        header.mouseUp (mouseEvent (header, at.toFloat(), mods));
    }
};

// A point on the usage ring, turned clockwise from 12 o'clock by the given fraction of a circle.
juce::Point<float> onRing (double fraction)
{
    // Sine drives x and the negated cosine drives y because y grows downwards. A fraction of 0.25
    // gives (582.75, 16), the 3 o'clock point at radius 6.75.
    const double a = fraction * juce::MathConstants<double>::twoPi;
    return { kCx + 6.75f * (float) std::sin (a), 16.0f - 6.75f * (float) std::cos (a) };
}

// Loops over the first image's size only, so both canvases must be made with the same size and
// scale.
bool sameImage (const Canvas& a, const Canvas& b)
{
    for (int y = 0; y < a.image.getHeight(); ++y)
        for (int x = 0; x < a.image.getWidth(); ++x)
            if (a.image.getPixelAt (x, y) != b.image.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

// Being signed out wins over any usage figure, and a negative or NaN usage counts as unknown and
// is left out of the text. Known values are rounded and capped at 100.
TEST_F (Header, TheAvatarTooltip)
{
    struct Case
    {
        bool signedIn;
        double usage;
        const char* text;
    };
    // NaN needs its own row because every ordered comparison with it is false, so a plain test for
    // a negative usage would let it through. The 84.5 and 85.5 rows fix how halves round: to the
    // even neighbour, 84 and 86.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case table[] = {
        { false, -1.0, "Sign in" },
        { false, 85.0, "Sign in" },
        { true, -1.0, "Account" },
        { true, nan, "Account" },
        { true, 0.0, "Account - AI usage 0%" },
        { true, 79.6, "Account - AI usage 80%" },
        { true, 84.5, "Account - AI usage 84%" },
        { true, 85.5, "Account - AI usage 86%" },
        { true, 100.0, "Account - AI usage 100%" },
        { true, 250.0, "Account - AI usage 100%" },
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE (juce::String (c.signedIn ? "in " : "out ") + juce::String (c.usage));
        header.signedIn = c.signedIn;
        header.aiUsagePercent = c.usage;
        // The two hits and three misses fix the edges: x 562 and 589 are inside while 561 and 590
        // are outside, and y 27 is inside while 28 is not.
        EXPECT_EQ (header.tooltipAt ({ kWidth - 38, 4 }), c.text) << "top-left corner";
        EXPECT_EQ (header.tooltipAt ({ kWidth - 11, 27 }), c.text) << "bottom-right corner";
        EXPECT_EQ (header.tooltipAt ({ kWidth - 39, 10 }), "") << "left of the avatar";
        EXPECT_EQ (header.tooltipAt ({ kWidth - 10, 10 }), "") << "right of the avatar";
        EXPECT_EQ (header.tooltipAt ({ kWidth - 20, 28 }), "") << "below the avatar";
    }
}

// Checks the arc's colour and its length together. The rows put 79.6 in blue, 85 in amber and 100
// in red, and 250 draws like 100.
TEST_F (Header, TheUsageRing)
{
    struct Case
    {
        double usage;
        juce::uint32 colour;
        // Both fractions keep a distance from the arc's true end, so a softened edge cannot decide
        // the result. For 85 the arc ends at 0.85, and the samples are 0.75 and 0.92.
        double lastLit;  // a fraction of the circle still on the arc
        double firstOff; // and one beyond its end (above 1: none)
    };
    const Case table[] = {
        { 85.0, 0xffe6a04c, 0.75, 0.92 }, { 100.0, 0xffe63946, 0.95, 2.0 }, { 250.0, 0xffe63946, 0.95, 2.0 },
        { 79.6, 0xff9ccbf0, 0.75, 0.9 },  { 30.0, 0xff9ccbf0, 0.25, 0.5 },
    };
    header.signedIn = true;
    for (const float scale : { 1.0f, 2.0f })
        for (const auto& c : table)
        {
            SCOPED_TRACE (juce::String (c.usage) + " at scale " + juce::String (scale));
            header.aiUsagePercent = c.usage;
            const auto canvas = painted (scale);
            // The fixed samples catch a gap in the middle of a long arc. For 30 the 0.5 sample
            // lies beyond lastLit of 0.25 and is skipped by the check below.
            for (const double lit : { 0.25, 0.5, c.lastLit })
            {
                if (lit <= c.lastLit)
                {
                    EXPECT_TRUE (PaintProbe::near (canvas.at (onRing (lit).x, onRing (lit).y), c.colour, 2)) << lit;
                }
            }
            if (c.firstOff <= 1.0)
            {
                const auto off = onRing (c.firstOff);
                // The wide tolerance makes this strict: the pixel has to differ clearly from the
                // arc's colour, not just by a shade.
                EXPECT_FALSE (PaintProbe::near (canvas.at (off.x, off.y), c.colour, 40)) << c.firstOff;
            }
        }

    // At 0 only the dark track: the same picture as an unknown usage, darker than the bare face.
    header.aiUsagePercent = -1.0;
    // Both pictures are taken while signed in. Signing out comes last, because it removes the
    // track and so gives the bare face to compare with.
    const auto unknown = painted();
    header.aiUsagePercent = 0.0;
    const auto zero = painted();
    EXPECT_TRUE (sameImage (zero, unknown));
    header.signedIn = false;
    const auto signedOut = painted();
    const auto ringPoint = onRing (0.25);
    EXPECT_LT (zero.at (ringPoint.x, ringPoint.y).getBrightness(),
               signedOut.at (ringPoint.x, ringPoint.y).getBrightness());
}

// Usage is set to 85 on purpose: it would give an amber ring if signed in, and that amber is the
// colour the last check rules out.
TEST_F (Header, SignedOutShowsTheWhitePersonWhateverTheUsage)
{
    header.signedIn = false;
    header.aiUsagePercent = 85.0;
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto canvas = painted (scale);
        // An exact match works only well inside a shape, where no edge smoothing mixes in the
        // background.
        EXPECT_TRUE (PaintProbe::exactly (canvas.at (kCx, 11.84f), 0xffffffff)) << "head";
        EXPECT_TRUE (PaintProbe::exactly (canvas.at (kCx, 21.0f), 0xffffffff)) << "shoulders";
        EXPECT_TRUE (PaintProbe::exactly (canvas.at (kCx - 4.0f, 22.5f), 0xffffffff)) << "shoulder";
        EXPECT_FALSE (PaintProbe::near (canvas.at (kCx, 7.0f), 0xffffffff, 60)) << "above the head";
        EXPECT_FALSE (PaintProbe::near (canvas.at (onRing (0.25).x, onRing (0.25).y), 0xffe6a04c, 40)) << "no ring";
    }
}

TEST_F (Header, LetteringAndBadgeAnswerWhereTheyWerePainted)
{
    int logo = 0, help = 0;
    header.onLogoClick = [&logo] { ++logo; };
    header.onHelpClick = [&help] { ++help; };

    // The maker's lettering is as wide as its text, so everything to its right is worked out from
    // w: the lettering ends at 62 + w and the badge starts 10 pixels later, at 72 + w.
    const int w = HeaderComponent::mirqTextWidth();
    const juce::Point<int> product { 30, 14 }, maker { 62 + w / 2, 14 }, badge { 72 + w + 8, 16 };

    // Nothing was painted yet, so nothing is there to click.
    for (const auto at : { product, maker, badge })
        release (at, CQ7Test::leftButton);
    EXPECT_EQ (logo + help, 0);

    // This paint fills the three areas; the same points that did nothing above now respond.
    painted();
    EXPECT_EQ (header.productTextArea, juce::Rectangle<int> (14, 0, 48, 28));
    EXPECT_EQ (header.mirqTextArea, juce::Rectangle<int> (62, 0, w, 26));
    EXPECT_EQ (header.helpBadgeArea, juce::Rectangle<int> (72 + w, 8, 16, 16));

    // Product and maker lettering share one callback, so two releases on different words give a
    // count of 2.
    release (product, CQ7Test::leftButton);
    release (maker, CQ7Test::rightButton);
    EXPECT_EQ (logo, 2) << "any button's release on the lettering";
    release (badge, CQ7Test::leftButton);
    EXPECT_EQ (help, 1);
    release ({ 300, 14 }, CQ7Test::leftButton);
    EXPECT_EQ (logo + help, 3) << "empty surface";

    // Hover over the badge lights it and shows the hand; leaving puts both back.
    header.mouseMove (mouseEvent (header, badge.toFloat(), {}));
    EXPECT_TRUE (header.helpHover);
    EXPECT_TRUE (header.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    // The exit position lies below the 32 pixel header. The hover flag and the cursor have to be
    // reset together, or one would stay behind after the mouse has left.
    header.mouseExit (mouseEvent (header, { 300.0f, 40.0f }, {}));
    EXPECT_FALSE (header.helpHover);
    EXPECT_TRUE (header.getMouseCursor() == juce::MouseCursor::NormalCursor);
}

TEST_F (Header, TheAvatarAnswersOnlyWithAnAccountCallback)
{
    const juce::Point<int> avatar { kWidth - 24, 16 };
    painted();
    header.mouseMove (mouseEvent (header, avatar.toFloat(), {}));
    // Without a callback the avatar must not look clickable. The cursor is checked again after the
    // callback is set and another move is sent.
    EXPECT_TRUE (header.getMouseCursor() == juce::MouseCursor::NormalCursor);
    release (avatar, CQ7Test::leftButton); // nothing to run, nothing happens

    int account = 0;
    header.onAccountClick = [&account] { ++account; };
    header.mouseMove (mouseEvent (header, avatar.toFloat(), {}));
    EXPECT_TRUE (header.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    release (avatar, CQ7Test::leftButton);
    // The corner release with the right button counts, and the one at x 591 does not, which leaves
    // 2.
    release ({ kWidth - 38, 4 }, CQ7Test::rightButton);
    release ({ kWidth - 9, 16 }, CQ7Test::leftButton); // just right of it
    EXPECT_EQ (account, 2);
}

// At 284 the row fits exactly: 4 margin, 28 button, 5 gap, 210 name, 5 gap, 28 button, 4 margin.
// Extra width stays unused on the right. Less width is taken from the right end first, and sizes
// stop at 0 instead of going negative. At 100 the usable edge is 96, so the name gets 96 - 37 = 59
// and the next button gets nothing.
TEST_F (Header, TheTransportLaysOutFromTheLeft)
{
    struct Case
    {
        int width;
        juce::Rectangle<int> prev, name, next;
    };
    const Case table[] = {
        { 284, { 4, 4, 28, 24 }, { 37, 4, 210, 24 }, { 252, 4, 28, 24 } },
        { 320, { 4, 4, 28, 24 }, { 37, 4, 210, 24 }, { 252, 4, 28, 24 } },
        { 100, { 4, 4, 28, 24 }, { 37, 4, 59, 24 }, { 96, 4, 0, 24 } },
        { 40, { 4, 4, 28, 24 }, { 36, 4, 0, 24 }, { 36, 4, 0, 24 } },
        { 20, { 4, 4, 12, 24 }, { 16, 4, 0, 24 }, { 16, 4, 0, 24 } },
        { 4, { 4, 4, 0, 24 }, { 4, 4, 0, 24 }, { 4, 4, 0, 24 } },
    };
    // One transport goes through all the widths, so each layout must follow from the current
    // bounds and not from the previous ones.
    HeaderTransport transport;
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.width);
        transport.setBounds (0, 0, c.width, 32);
        EXPECT_EQ (transport.prevButton.getBounds(), c.prev);
        EXPECT_EQ (transport.nameArea, c.name);
        EXPECT_EQ (transport.nextButton.getBounds(), c.next);
    }
    EXPECT_EQ (transport.prevButton.getButtonText(), "<");
    EXPECT_EQ (transport.nextButton.getButtonText(), ">");
}

TEST_F (Header, TheTransportRunsItsCallbacks)
{
    HeaderTransport transport;
    transport.setBounds (0, 0, 284, 32);
    int previous = 0, next = 0, name = 0;

    // Nothing set: clicks do nothing.
    transport.prevButton.triggerClick();
    transport.mouseDown (mouseEvent (transport, { 100.0f, 16.0f }, CQ7Test::leftButton));
    // The click above is still queued. It has to be delivered while no callback is set, or it
    // would be counted later and previous would reach 2.
    CQ7Test::pumpMessages();

    transport.onPrevious = [&previous] { ++previous; };
    transport.onNext = [&next] { ++next; };
    transport.onNameClick = [&name] { ++name; };
    transport.prevButton.triggerClick();
    transport.nextButton.triggerClick();
    transport.nextButton.triggerClick();
    // Triggered clicks are asynchronous, so the counters are waited for, not read straight away.
    ASSERT_TRUE (CQ7Test::pumpUntil ([&] { return previous == 1 && next == 2; }, 2000));

    const auto press = [&transport] (float x, juce::ModifierKeys mods) {
        transport.mouseDown (mouseEvent (transport, { x, 16.0f }, mods));
    };
    press (100.0f, CQ7Test::leftButton);
    EXPECT_EQ (name, 1) << "on the press";
    press (100.0f, CQ7Test::rightButton);
    press (100.0f, CQ7Test::ctrlClick);
    EXPECT_EQ (name, 1) << "popup clicks";
    press (2.0f, CQ7Test::leftButton);
    // This point lies over the next button, but the event goes straight to the transport, so it
    // tests the transport's own check against the name area, x 37 to 247.
    press (270.0f, CQ7Test::leftButton);
    EXPECT_EQ (name, 1) << "outside the name";

    transport.mouseMove (mouseEvent (transport, { 100.0f, 16.0f }, {}));
    EXPECT_TRUE (transport.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    transport.mouseMove (mouseEvent (transport, { 2.0f, 16.0f }, {}));
    EXPECT_TRUE (transport.getMouseCursor() == juce::MouseCursor::NormalCursor);
}

TEST_F (Header, AnEmptyPresetNameShowsInitPatch)
{
    HeaderTransport transport;
    transport.setBounds (0, 0, 284, 32);
    // Sets the name and paints onto a new canvas each time, so nothing from an earlier name can
    // show through.
    const auto paintName = [&transport] (const juce::String& name)
    {
        transport.presetName = name;
        Canvas canvas (284, 32);
        transport.paint (canvas.g);
        return canvas;
    };
    const auto empty = paintName ({});
    EXPECT_TRUE (sameImage (empty, paintName ("(init patch)")));
    // Guards the check above: if no name were drawn at all, the two pictures would match as well.
    EXPECT_FALSE (sameImage (empty, paintName ("Warm Tine EP")));
    // The text is the accent blue inside the well.
    EXPECT_TRUE (empty.anyIn ({ 43.0f, 8.0f, 100.0f, 16.0f },
                              [] (juce::Colour c) { return PaintProbe::near (c, 0xff9ccbf0, 8); }));
}

TEST_F (Header, UndoAndRedoStartDisabled)
{
    HeaderUndoRedo buttons;
    // 81 is two buttons of 38 with a gap of 5.
    buttons.setBounds (0, 0, 81, 32);
    EXPECT_EQ (buttons.undoButton.direction, 0);
    EXPECT_EQ (buttons.redoButton.direction, 1);
    EXPECT_EQ (buttons.undoButton.getTooltip(), "Undo  (Ctrl+Z)");
    EXPECT_EQ (buttons.redoButton.getTooltip(), "Redo  (Ctrl+Shift+Z)");
    EXPECT_EQ (buttons.undoButton.getBounds(), juce::Rectangle<int> (0, 4, 38, 24));
    EXPECT_EQ (buttons.redoButton.getBounds(), juce::Rectangle<int> (43, 4, 38, 24));
    // Too small on purpose: a height of 6 leaves nothing between the 4 pixel margins, and redo
    // keeps 50 - 43 = 7 of its width.
    buttons.setBounds (0, 0, 50, 6);
    EXPECT_EQ (buttons.undoButton.getBounds(), juce::Rectangle<int> (0, 4, 38, 0));
    EXPECT_EQ (buttons.redoButton.getBounds(), juce::Rectangle<int> (43, 4, 7, 0));

    int undos = 0, redos = 0;
    buttons.onUndo = [&undos] { ++undos; };
    buttons.onRedo = [&redos] { ++redos; };
    EXPECT_TRUE (buttons.undoButton.isVisible() && buttons.redoButton.isVisible());
    EXPECT_FALSE (buttons.undoButton.isEnabled());
    EXPECT_FALSE (buttons.redoButton.isEnabled());
    buttons.undoButton.triggerClick();
    // The queued click must be handled while the button is still disabled. Enabling it first could
    // let this click through and spoil the counts below.
    CQ7Test::pumpMessages();
    EXPECT_EQ (undos, 0) << "disabled";

    buttons.undoButton.setEnabled (true);
    buttons.redoButton.setEnabled (true);
    buttons.undoButton.triggerClick();
    buttons.redoButton.triggerClick();
    ASSERT_TRUE (CQ7Test::pumpUntil ([&] { return undos == 1 && redos == 1; }, 2000));
}

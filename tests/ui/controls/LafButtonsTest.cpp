#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7LookAndFeel.h"

#include "ui/controls/PaintProbe.h"

using PaintProbe::Canvas;
using PaintProbe::exactly;
using PaintProbe::near;

namespace
{
constexpr float kScales[] = { 1.0f, 2.0f };

struct LafButtons : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    CQ7LookAndFeel lf;

    // Buttons draw with lf as they would in a window of ours; they live in the test body, gone before lf.
    template <typename B> B& styled (B& button)
    {
        button.setLookAndFeel (&lf);
        return button;
    }

    void paintBackground (Canvas& c, juce::Button& button, juce::Colour colour, bool highlighted, bool down)
    {
        lf.drawButtonBackground (c.g, button, colour, highlighted, down);
    }

    // The caption's pixels on a transparent canvas.
    Canvas caption (juce::TextButton& button, float scale = 1.0f)
    {
        Canvas c (button.getWidth(), button.getHeight(), scale);
        lf.drawButtonText (c.g, button, false, false);
        return c;
    }
};

juce::Font ledFontAt (float height)
{
    return CQ7Fonts::bold (height).withExtraKerningFactor (0.07f);
}
} // namespace

TEST_F (LafButtons, BodyUnderFourPixelsIsAFlatPlateWhateverTheForm)
{
    enum Form
    {
        plain,
        tab,
        toggledTab,
        toggled
    };
    for (const Form form : { plain, tab, toggledTab, toggled })
    {
        for (const float scale : kScales)
        {
            SCOPED_TRACE (testing::Message() << "form " << form << " at " << scale);
            juce::TextButton button ("OK");
            styled (button);
            button.setBounds (0, 0, 40, 6); // inset 1.5 leaves a 3 px body
            if (form == tab || form == toggledTab)
                button.getProperties().set ("cq7TabButton", true);
            if (form == toggledTab || form == toggled)
                button.setToggleState (true, juce::dontSendNotification);

            Canvas c (40, 6, scale);
            paintBackground (c, button, juce::Colour (0xff9ccbf0), false, false);
            EXPECT_TRUE (
                c.all ({ 0.0f, 0.0f, 40.0f, 6.0f }, [] (juce::Colour p) { return p.getARGB() == 0xff292d33; }));
        }
    }
}

TEST_F (LafButtons, TabPaintsOnlyWhenToggledOn)
{
    juce::TextButton tabButton ("SYNTH");
    styled (tabButton);
    tabButton.setBounds (0, 0, 80, 30);
    tabButton.getProperties().set ("cq7TabButton", true);

    Canvas off (80, 30);
    paintBackground (off, tabButton, juce::Colour (0xff292d33), true, true);
    EXPECT_TRUE (off.blank());

    tabButton.setToggleState (true, juce::dontSendNotification);
    Canvas on (80, 30);
    paintBackground (on, tabButton, juce::Colour (0xff292d33), false, false);
    // Raised: an opaque touch face lighter than the well colours.
    const auto face = on.at (40.0f, 15.0f);
    EXPECT_EQ (face.getAlpha(), 0xff);
    EXPECT_FALSE (PaintProbe::isDark (face));
}

TEST_F (LafButtons, BrightOpaqueColourMakesAnAccentBody)
{
    const struct
    {
        juce::uint32 colour;
        bool highlighted;
        bool down;
        bool accentBody;
        juce::uint32 body;
    } cases[] = {
        { 0xff9ccbf0, false, false, true, 0xff9ccbf0 },
        { 0xff9ccbf0, true, false, true, 0xffa6d0f1 }, // each channel lifted by 0.12 and truncated
        { 0xff9ccbf0, false, true, true, 0xff9ccbf0 }, // held down it stays an accent body
        { 0xffd9c9a3, false, false, true, 0xffd9c9a3 },
        { 0xaf9ccbf0, false, false, false, 0 }, // alpha 175: not mostly opaque
        { 0xff7f7f7f, false, false, false, 0 }, // brightest channel 127: not bright
    };
    for (const auto& t : cases)
    {
        for (const float scale : kScales)
        {
            SCOPED_TRACE (testing::Message()
                          << std::hex << t.colour << " hl " << t.highlighted << " down " << t.down << " at " << scale);
            juce::TextButton button ("GO");
            styled (button);
            button.setBounds (0, 0, 80, 30);
            Canvas c (80, 30, scale);
            paintBackground (c, button, juce::Colour (t.colour), t.highlighted, t.down);

            const auto centre = c.at (40.0f, 15.0f);
            if (t.accentBody)
            {
                EXPECT_TRUE (exactly (centre, t.body));
                // The halo just outside the body is the colour, translucent.
                const auto halo = c.at (1.8f, 15.0f);
                EXPECT_GT (halo.getAlpha(), 0);
                EXPECT_LT (halo.getAlpha(), 0xff);
            }
            else
            {
                EXPECT_EQ (centre.getAlpha(), 0xff);
                EXPECT_LT (centre.getBlue(), 0xb0) << "0x" << centre.toDisplayString (true);
            }
        }
    }
}

TEST_F (LafButtons, ToggledButtonIsSunkenEvenWhenBright)
{
    for (const float scale : kScales)
    {
        SCOPED_TRACE (scale);
        juce::TextButton button ("ON");
        styled (button);
        button.setBounds (0, 0, 80, 30);
        button.setToggleState (true, juce::dontSendNotification);
        Canvas c (80, 30, scale);
        paintBackground (c, button, juce::Colour (0xff9ccbf0), true, false);
        EXPECT_TRUE (PaintProbe::isDark (c.at (40.0f, 20.0f)));
        EXPECT_EQ (c.at (40.0f, 20.0f).getAlpha(), 0xff);
    }
}

TEST_F (LafButtons, CaptionFontIsBoldAtButtonHeightCappedAt22LessSix)
{
    juce::TextButton button;
    styled (button);
    for (const int h : { 10, 18, 22, 30, 60 })
    {
        SCOPED_TRACE (h);
        const auto font = lf.getTextButtonFont (button, h);
        EXPECT_EQ (font, CQ7Fonts::bold (static_cast<float> (juce::jmin (h, 22) - 6)));
        EXPECT_EQ (font.getTypefacePtr().get(), CQ7Fonts::getBoldTypeface().get());
    }
}

TEST_F (LafButtons, DisabledCaptionHasHalfAlphaAndNoGlow)
{
    juce::TextButton button ("PLAY");
    styled (button);
    button.setBounds (0, 0, 120, 30);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);

    const int enabledAlpha = caption (button).maxAlphaIn ({ 0.0f, 0.0f, 120.0f, 30.0f });
    button.setEnabled (false);
    const int disabledAlpha = caption (button).maxAlphaIn ({ 0.0f, 0.0f, 120.0f, 30.0f });
    EXPECT_EQ (enabledAlpha, 0xff);
    EXPECT_NEAR (disabledAlpha, 128, 2);

    // With a glow colour: enabled glows (more pixels touched), disabled is the plain caption in that
    // colour at half alpha.
    const juce::Colour glowColour (0xffd9c9a3);
    const auto countPainted = [] (const Canvas& c)
    {
        int n = 0;
        c.all ({ 0.0f, 0.0f, 120.0f, 30.0f },
               [&n] (juce::Colour p)
               {
                   n += p.getAlpha() > 0 ? 1 : 0;
                   return true;
               });
        return n;
    };
    juce::TextButton glowing ("PLAY");
    styled (glowing);
    glowing.setBounds (0, 0, 120, 30);
    glowing.setColour (CQ7LookAndFeel::glowTextColourId, glowColour);
    juce::TextButton tinted ("PLAY");
    styled (tinted);
    tinted.setBounds (0, 0, 120, 30);
    tinted.setColour (juce::TextButton::textColourOffId, glowColour);
    EXPECT_GT (countPainted (caption (glowing)), countPainted (caption (tinted)));

    glowing.setEnabled (false);
    tinted.setEnabled (false);
    const auto a = caption (glowing);
    const auto b = caption (tinted);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ (a.image.getPixelAt (x, y), b.image.getPixelAt (x, y)) << x << ", " << y;
}

TEST_F (LafButtons, LedNaturalWidthFitsTheCaptionInTrackedBold10)
{
    EXPECT_EQ (CQ7LookAndFeel::ledNaturalWidth (""), 26);
    for (const auto* caption : { "SYNC", "MIDI LEARN", "W" })
    {
        SCOPED_TRACE (caption);
        const float w = ledFontAt (10.0f).getStringWidthFloat (caption);
        EXPECT_EQ (CQ7LookAndFeel::ledNaturalWidth (caption), static_cast<int> (std::ceil (w + 26.0f)));
    }
}

TEST_F (LafButtons, LedCaptionShrinksToFitButNeverBelowNinePixels)
{
    const juce::String text ("MULTICORE");
    const float natural = ledFontAt (10.0f).getStringWidthFloat (text);

    const auto fits = CQ7LookAndFeel::ledCaptionFont (text, natural + 1.0f);
    EXPECT_FLOAT_EQ (fits.getHeight(), 10.0f);

    const auto shrunk = CQ7LookAndFeel::ledCaptionFont (text, natural * 0.95f);
    EXPECT_NEAR (shrunk.getHeight(), 9.5f, 1.0e-4f);

    const auto floor = CQ7LookAndFeel::ledCaptionFont (text, natural * 0.5f);
    EXPECT_FLOAT_EQ (floor.getHeight(), 9.0f);

    for (const auto& f : { fits, shrunk, floor })
    {
        EXPECT_FLOAT_EQ (f.getExtraKerningFactor(), 0.07f);
        EXPECT_EQ (f.getTypefacePtr().get(), CQ7Fonts::getBoldTypeface().get());
    }
}

TEST_F (LafButtons, LedDotIsLitWhenOnAndDarkWhenOff)
{
    juce::ToggleButton led;
    styled (led);
    CQ7LookAndFeel::makeLedToggle (led, "Sync");
    EXPECT_EQ (led.getButtonText(), "SYNC");
    EXPECT_TRUE (led.getProperties().contains ("cq7LedButton"));
    led.setBounds (0, 0, 100, 24);

    // m = 2.4, body height 21.6: the dot's centre is (7 + m + 2.5, m + 10.8).
    const juce::Point<float> dot (11.9f, 13.2f);
    for (const float scale : kScales)
    {
        SCOPED_TRACE (scale);
        led.setToggleState (true, juce::dontSendNotification);
        Canvas on (100, 24, scale);
        lf.drawToggleButton (on.g, led, false, false);
        EXPECT_TRUE (exactly (on.at (dot.x, dot.y), 0xff9ccbf0));

        led.setToggleState (false, juce::dontSendNotification);
        Canvas off (100, 24, scale);
        lf.drawToggleButton (off.g, led, false, false);
        EXPECT_TRUE (exactly (off.at (dot.x, dot.y), 0xff0e1013));
    }
}

TEST_F (LafButtons, DisabledLedToggleIsDrawnAtFortyFivePercentAsAWhole)
{
    juce::ToggleButton led;
    styled (led);
    CQ7LookAndFeel::makeLedToggle (led, "Sync");
    led.setBounds (0, 0, 100, 24);
    led.setToggleState (true, juce::dontSendNotification);
    led.setEnabled (false);

    for (const float scale : kScales)
    {
        SCOPED_TRACE (scale);
        Canvas c (100, 24, scale);
        lf.drawToggleButton (c.g, led, false, false);
        const auto dot = c.at (11.9f, 13.2f);
        EXPECT_NEAR (dot.getAlpha(), 115, 2);
        EXPECT_TRUE (near (dot.withAlpha (static_cast<juce::uint8> (0xff)), 0xff9ccbf0, 3));
        // The sunken body under the caption, too, is translucent.
        EXPECT_NEAR (c.at (60.0f, 22.5f).getAlpha(), 115, 2);
    }
}

TEST_F (LafButtons, PlainToggleIsASwitchWhoseThumbFollowsTheTick)
{
    // A 40 x 24 box: a 25.2 x 14.88 track from x 7.4, thumbs 10.88 across centred at y 12.
    const juce::Point<float> leftThumb (7.4f + 2.0f + 5.44f, 12.0f);
    const juce::Point<float> rightThumb (7.4f + 25.2f - 2.0f - 5.44f, 12.0f);
    juce::ToggleButton button;
    styled (button);
    for (const float scale : kScales)
    {
        SCOPED_TRACE (scale);
        Canvas ticked (40, 24, scale);
        lf.drawTickBox (ticked.g, button, 0.0f, 0.0f, 40.0f, 24.0f, true, true, false, false);
        EXPECT_TRUE (exactly (ticked.at (rightThumb.x, rightThumb.y), 0xff9ccbf0));
        // The left end shows the track: the well under a faint accent wash.
        const auto trackEnd = ticked.at (leftThumb.x, leftThumb.y);
        EXPECT_LT (trackEnd.getRed(), 0x40);
        EXPECT_LT (trackEnd.getBlue(), 0x60);

        Canvas clear (40, 24, scale);
        lf.drawTickBox (clear.g, button, 0.0f, 0.0f, 40.0f, 24.0f, false, true, false, false);
        const auto thumb = clear.at (leftThumb.x, leftThumb.y);
        EXPECT_EQ (thumb.getAlpha(), 0xff);
        EXPECT_FALSE (PaintProbe::isDark (thumb));
        EXPECT_TRUE (PaintProbe::isDark (clear.at (rightThumb.x, rightThumb.y)));
    }

    // Without the LED property a toggle button is drawn as the framework's layout around the switch.
    juce::ToggleButton labelled ("Keyboard");
    styled (labelled);
    labelled.setBounds (0, 0, 120, 24);
    Canvas c (120, 24);
    lf.drawToggleButton (c.g, labelled, false, false);
    EXPECT_FALSE (c.blank());
}

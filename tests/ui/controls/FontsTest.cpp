#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7LookAndFeel.h"

#include <gtest/gtest.h>

#include <thread>

TEST (Fonts, EmbeddedFacesAreInterRegularAndBold)
{
    const auto regular = CQ7Fonts::getRegularTypeface();
    const auto boldFace = CQ7Fonts::getBoldTypeface();
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (boldFace, nullptr);
    EXPECT_EQ (regular->getName(), "Inter");
    EXPECT_EQ (regular->getStyle(), "Regular");
    EXPECT_EQ (boldFace->getName(), "Inter");
    EXPECT_EQ (boldFace->getStyle(), "Bold");
    // Real outlines, not an empty fallback face.
    EXPECT_GT (CQ7Fonts::body (13.0f).getStringWidthFloat ("Cutoff"), 20.0f);
}

TEST (Fonts, OneTypefacePerFaceAlsoWhenTwoThreadsAskFirst)
{
    juce::Typeface* regular[2] = {};
    juce::Typeface* boldFace[2] = {};
    std::thread first (
        [&]
        {
            regular[0] = CQ7Fonts::getRegularTypeface().get();
            boldFace[0] = CQ7Fonts::getBoldTypeface().get();
        });
    std::thread second (
        [&]
        {
            boldFace[1] = CQ7Fonts::getBoldTypeface().get();
            regular[1] = CQ7Fonts::getRegularTypeface().get();
        });
    first.join();
    second.join();

    EXPECT_EQ (regular[0], regular[1]);
    EXPECT_EQ (boldFace[0], boldFace[1]);
    EXPECT_NE (regular[0], boldFace[0]);
    EXPECT_EQ (CQ7Fonts::getRegularTypeface().get(), regular[0]);
    EXPECT_EQ (CQ7Fonts::getBoldTypeface().get(), boldFace[0]);
}

TEST (Fonts, RoleNamesGiveTheTwoFacesAtTheRequestedHeightWithoutTracking)
{
    for (const float h : { 9.0f, 10.0f, 13.0f, 16.5f, 22.0f })
    {
        SCOPED_TRACE (h);
        EXPECT_EQ (CQ7Fonts::heading (h), CQ7Fonts::bold (h));
        EXPECT_EQ (CQ7Fonts::body (h), CQ7Fonts::mono (h));

        const struct
        {
            juce::Font font;
            juce::Typeface* face;
        } cases[] = { { CQ7Fonts::heading (h), CQ7Fonts::getBoldTypeface().get() },
                      { CQ7Fonts::bold (h), CQ7Fonts::getBoldTypeface().get() },
                      { CQ7Fonts::body (h), CQ7Fonts::getRegularTypeface().get() },
                      { CQ7Fonts::mono (h), CQ7Fonts::getRegularTypeface().get() } };
        for (const auto& c : cases)
        {
            EXPECT_EQ (c.font.getTypefacePtr().get(), c.face);
            EXPECT_EQ (c.font.getTypefaceName(), "Inter");
            EXPECT_FLOAT_EQ (c.font.getHeight(), h);
            EXPECT_EQ (c.font.getExtraKerningFactor(), 0.0f);
            EXPECT_EQ (c.font.getHorizontalScale(), 1.0f);
        }
        EXPECT_EQ (CQ7Fonts::bold (h).getTypefaceStyle(), "Bold");
        EXPECT_EQ (CQ7Fonts::body (h).getTypefaceStyle(), "Regular");
    }
}

// A plug-in leaves the framework's default look to the host: text the framework sets in a menu or an
// alert window of ours gets Inter from our look itself.
TEST (Fonts, MenusAndAlertWindowsOfTheLookAreSetInInterWithoutTouchingTheFrameworkDefault)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto* frameworkDefault = &juce::LookAndFeel::getDefaultLookAndFeel();
    {
        CQ7LookAndFeel look;
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), frameworkDefault);
        EXPECT_NE (juce::Font().getTypefacePtr().get(), CQ7Fonts::getRegularTypeface().get());

        const struct
        {
            const char* what;
            juce::Font font;
            juce::Typeface* face;
        } cases[] = { { "menu", look.getPopupMenuFont(), CQ7Fonts::getRegularTypeface().get() },
                      { "alert title", look.getAlertWindowTitleFont(), CQ7Fonts::getBoldTypeface().get() },
                      { "alert message", look.getAlertWindowMessageFont(), CQ7Fonts::getRegularTypeface().get() },
                      { "alert labels", look.getAlertWindowFont(), CQ7Fonts::getRegularTypeface().get() } };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            EXPECT_EQ (c.font.getTypefacePtr().get(), c.face);
        }

        // The dialogs themselves, on a display: EditorMenus in the gui tests.
    }
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), frameworkDefault);
}

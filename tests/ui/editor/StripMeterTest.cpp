// A mixer strip's meter: rises at once, falls 0.8 dB per call, and touches its fader only when the shown
// level moved by more than 0.05 dB.

#include "ui/editor/StripMeter.h"

#include "ui/controls/CQ7LookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// A strip's level fader (-36..12 dB, linear) and its two meter levels as the strip starts them.
struct Strip
{
    Strip()
    {
        fader.setRange (-36.0, 12.0);
        fader.getProperties().set ("cq7FaderMeter", 0.0);
    }

    void update (float peak) { CQ7StripMeter::update (fader, meterDb, sentMeterDb, peak); }
    double shown() const { return static_cast<double> (fader.getProperties()["cq7FaderMeter"]); }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::Slider fader { juce::Slider::LinearVertical, juce::Slider::NoTextBox };
    float meterDb = CQ7StripMeter::kFloorDb;
    float sentMeterDb = CQ7StripMeter::kFloorDb;
};

float dbToPeak (float db)
{
    return std::pow (10.0f, db / 20.0f);
}
} // namespace

TEST (StripMeter, FullScaleThenSilenceShowsZeroDbAndFallsPointEightPerCallToTheFloor)
{
    Strip strip;
    strip.update (1.0f);
    EXPECT_FLOAT_EQ (strip.meterDb, 0.0f);
    EXPECT_FLOAT_EQ (strip.sentMeterDb, 0.0f);
    EXPECT_DOUBLE_EQ (strip.shown(), CQ7LookAndFeel::faderProp (strip.fader, 0.0));
    EXPECT_NEAR (strip.shown(), 0.75, 1e-6); // 0 dB on a -36..12 travel

    float expected = 0.0f;
    int calls = 0;
    while (strip.meterDb > CQ7StripMeter::kFloorDb)
    {
        const double before = strip.shown();
        const float sentBefore = strip.sentMeterDb;
        strip.update (0.0f);
        expected = std::max (expected - 0.8f, -36.0f);
        ASSERT_NEAR (strip.meterDb, expected, 1e-4f) << calls;
        // Each step of 0.8 dB reaches the fader; the rounding rest of the sum at the floor does not.
        if (std::abs (strip.meterDb - sentBefore) > 0.05f)
            EXPECT_LT (strip.shown(), before) << calls;
        else
            EXPECT_EQ (strip.shown(), before) << calls;
        ASSERT_LT (++calls, 100);
    }
    EXPECT_GE (calls, 45); // 36 / 0.8, and perhaps one more for the rounding rest
    EXPECT_NEAR (strip.shown(), 0.0, 1e-5);

    // At the floor silence changes nothing.
    strip.fader.getProperties().set ("cq7FaderMeter", 0.5);
    strip.update (0.0f);
    EXPECT_DOUBLE_EQ (strip.shown(), 0.5);
}

TEST (StripMeter, TheFaderChangesOnlyOnAMoveOverFiveHundredthsOfADecibel)
{
    Strip strip;
    strip.update (dbToPeak (-10.0f));
    ASSERT_NEAR (strip.sentMeterDb, -10.0f, 1e-4f);
    const double atMinus10 = strip.shown();

    strip.update (dbToPeak (-9.96f)); // rises 0.04 dB: shown, not sent
    EXPECT_NEAR (strip.meterDb, -9.96f, 1e-4f);
    EXPECT_NEAR (strip.sentMeterDb, -10.0f, 1e-4f);
    EXPECT_DOUBLE_EQ (strip.shown(), atMinus10);

    strip.update (dbToPeak (-9.9f)); // 0.1 dB from what the fader shows
    EXPECT_NEAR (strip.sentMeterDb, -9.9f, 1e-4f);
    EXPECT_DOUBLE_EQ (strip.shown(), CQ7LookAndFeel::faderProp (strip.fader, static_cast<double> (strip.meterDb)));

    // Louder than the top of the fader: clamped at +60 dB, shown at the end of the travel.
    strip.update (5000.0f);
    EXPECT_FLOAT_EQ (strip.meterDb, 60.0f);
    EXPECT_DOUBLE_EQ (strip.shown(), 1.0);
}

TEST (StripMeter, APeakThatIsNotANumberReadsAsSilence)
{
    for (const float broken : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() })
    {
        Strip strip;
        strip.update (1.0f);
        strip.update (broken);
        EXPECT_FLOAT_EQ (strip.meterDb, -0.8f) << broken; // falls as from silence
        EXPECT_FALSE (std::isnan (strip.shown()));
        for (int i = 0; i < 60; ++i)
            strip.update (broken);
        EXPECT_FLOAT_EQ (strip.meterDb, CQ7StripMeter::kFloorDb);
        strip.update (0.5f); // and the meter still follows a real level
        EXPECT_NEAR (strip.meterDb, -6.0206f, 1e-3f);
    }
}

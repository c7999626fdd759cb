// What a handle position turns back into: the filter resonance for a handle height, the envelope knob
// positions for a handle's place, the EQ gain and the frequency at an x. A handle let go where it is
// must write the values it was drawn from.

#include "dsp/fx/CQ7Fx.h"
#include "params/CQ7Choices.h"
#include "params/CQ7FxTemplates.h"
#include "ui/advanced/CQ7FxFigures.h"
#include "ui/advanced/CQ7GraphCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>

namespace
{
// Draws a handle for a known resonance, then asks for the resonance of its height. The height
// alone decides, so the round trip can only work where each height belongs to one resonance.
TEST (AdvGraphEdit, FilterResoFromYGivesBackTheResonanceOfAHandleHeight)
{
    double worst = 0.0;
    // Type 4, Notch, is left out: its handle lies at height 0 for each resonance, so nothing can
    // be read back.
    for (const int type : { 0, 1, 2, 3, 5, 6, 7 })
        for (const float rMax : { 1.0f, 0.98f })
            for (float r = 0.02f; r <= 0.94f; r += 0.04f)
            {
                const float y = CQ7Graph::filterData ((float) type, 1000.0f, r, true).handles[0].y;
                // 24 dB is the top edge. LP24 at 0.86, for example, has k = 0.24 and a gain of
                // 17.4, about 24.8 dB, and shares its height with higher resonances.
                if (CQ7Graph::decibels (CQ7Graph::filterPeakGain (type, r)) >= 24.0f)
                    continue; // drawn clipped at the top
                // The answer must not depend on rMax as long as the resonance lies below it.
                const float back = CQ7Graph::filterResoFromY (type, y, rMax);
                // Below the resonance-0 peak every resonance sits at 0 (LP24, Diode, Ladder start low).
                const float floorY = CQ7Graph::filterData ((float) type, 1000.0f, 0.0f, true).handles[0].y;
                if (y <= floorY)
                {
                    EXPECT_EQ (back, 0.0f);
                    continue;
                }
                worst = std::max (worst, (double) std::abs (back - r));
                EXPECT_NEAR (back, r, 0.01f) << CQ7Choices::filterType[type] << " r " << r << " rMax " << rMax;
            }
    std::cout << "largest resonance error over the table: " << worst << "\n";
}

TEST (AdvGraphEdit, FilterResoFromYAtItsEnds)
{
    struct Case
    {
        int type;
        float y, rMax, expected;
    };
    // Near the top edge the result is rMax itself: y 0.999 is 23.94 dB, which LP12 reaches at
    // about 0.948, yet 1.0 is expected, so the end of the range stays within reach of a drag. Type
    // 5 peaks at exactly 0 dB with resonance 0, so y 0.6 gives 0. An rMax of 0 or below leaves 0
    // as the only result.
    const Case cases[] {
        { 0, 0.999f, 1.0f, 1.0f }, { 0, 5.0f, 0.7f, 0.7f }, { 6, 0.999f, 0.5f, 0.5f }, { 0, 0.0f, 1.0f, 0.0f },
        { 0, -2.0f, 1.0f, 0.0f },  { 0, 0.5f, 1.0f, 0.0f }, // -6 dB: below LP12's peak
        { 5, 0.6f, 1.0f, 0.0f },   { 3, 0.3f, 1.0f, 0.0f }, { 0, 0.8f, 0.0f, 0.0f },   { 0, 0.8f, -1.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (CQ7Graph::filterResoFromY (c.type, c.y, c.rMax), c.expected, 0.005f)
            << "type " << c.type << " y " << c.y << " rMax " << c.rMax;

    // LP12 peaks at -5.85 dB with resonance 0; -5 dB needs 1 / (2 (0.98 - r)) = 10^(-5/20): r = 0.0909.
    EXPECT_NEAR (CQ7Graph::filterResoFromY (0, CQ7Graph::filterYOfDb (-5.0f), 1.0f), 0.0909f, 0.001f);
}

// Each handle is dropped exactly where it was drawn, and the stages it writes are collected. The
// stages are 0 attack, 1 decay, 2 sustain and 3 release.
TEST (AdvGraphEdit, EnvelopeHandlesWriteTheValuesTheyWereDrawnFrom)
{
    const float knobs[][4] { { 0.0f, 0.0f, 0.0f, 0.0f },
                             { 1.0f, 1.0f, 1.0f, 1.0f },
                             { 0.3f, 0.6f, 0.25f, 0.8f },
                             { 0.75f, 0.1f, 0.9f, 0.05f } };
    for (const auto& k : knobs)
    {
        const auto d = CQ7Graph::envelopeData (k[0], k[1], k[2], k[3]);
        std::map<int, float> written;
        // The attack and decay knobs are passed along because the later segments start where these
        // end: without them an x cannot be turned into a decay or release width.
        for (int handle = 0; handle < 3; ++handle)
            for (const auto& [stage, value] : CQ7Graph::envelopeDrag (handle, d.handles[(size_t) handle], k[0], k[1]))
                written[stage] = value;
        // Three handles cover four stages, since the middle one writes decay from its x and
        // sustain from its y.
        ASSERT_EQ (written.size(), 4u);
        for (int stage = 0; stage < 4; ++stage)
            EXPECT_NEAR (written[stage], k[stage], 1e-5f) << "stage " << stage << " of " << k[0] << " " << k[1];
    }

    using W = std::vector<std::pair<int, float>>;
    EXPECT_EQ (CQ7Graph::envelopeDrag (0, { -0.4f, 0.3f }, 0.5f, 0.5f), (W { { 0, 0.0f } })) << "attack far left";
    // 0.26 is the widest attack, so the knob is already at 1 here and stays there further right.
    EXPECT_EQ (CQ7Graph::envelopeDrag (0, { 0.26f, 0.3f }, 0.5f, 0.5f), (W { { 0, 1.0f } }));
    EXPECT_EQ (CQ7Graph::envelopeDrag (0, { 0.6f, 0.3f }, 0.5f, 0.5f), (W { { 0, 1.0f } }));
    EXPECT_EQ (CQ7Graph::envelopeDrag (2, { 1.4f, 0.3f }, 1.0f, 1.0f), (W { { 3, 1.0f } })) << "release beyond 1";
    // Decay left of the peak writes 0, its height the sustain.
    EXPECT_EQ (CQ7Graph::envelopeDrag (1, { 0.05f, 0.5f }, 0.5f, 0.5f), (W { { 1, 0.0f }, { 2, 0.5f } }));
    // The sustain is the second entry of the pair; its height of 1.7 is limited to 1.
    EXPECT_EQ (CQ7Graph::envelopeDrag (1, { 0.3f, 1.7f }, 0.0f, 0.5f).back(), (std::pair<int, float> { 2, 1.0f }));
    // There is no fourth handle, so an unknown index writes nothing.
    EXPECT_TRUE (CQ7Graph::envelopeDrag (3, { 0.5f, 0.5f }, 0.5f, 0.5f).empty());
}

TEST (AdvGraphEdit, EqAndFilterAxesBack)
{
    struct Case
    {
        float y, gain;
    };
    // The axis spans 48 dB with 0 dB in the middle: 0.625 gives 0.125 * 48 = 6. The gain stops at
    // 18 dB, reached at 0.875, so the outer eighth of the plot on either side adds nothing.
    for (const auto& c : { Case { 1.0f, 18.0f }, Case { 0.875f, 18.0f }, Case { 0.5f, 0.0f }, Case { 0.625f, 6.0f },
                           Case { 0.0f, -18.0f }, Case { -3.0f, -18.0f }, Case { 9.0f, 18.0f } })
        EXPECT_FLOAT_EQ (CQ7Graph::eqGainFromY (c.y), c.gain) << c.y;

    // The frequency is 20 * 1000^x with x held to 0..1, so positions outside the plot give 20 Hz
    // or 20 kHz.
    EXPECT_EQ (CQ7Graph::hzOfX (-0.01f), 20.0f);
    EXPECT_FLOAT_EQ (CQ7Graph::hzOfX (0.0f), 20.0f);
    EXPECT_NEAR (CQ7Graph::hzOfX (1.0f), 20000.0f, 0.05f);
    EXPECT_NEAR (CQ7Graph::hzOfX (3.0f), 20000.0f, 0.05f);
    // The tolerance grows with the frequency because a small error in x is a constant ratio in Hz.
    for (const float hz : { 28.0f, 600.0f, 12345.0f })
        EXPECT_NEAR (CQ7Graph::hzOfX (CQ7Graph::xOfHz (hz)), hz, hz * 1e-5f);
    EXPECT_NEAR (CQ7Graph::xOfHz (600.0f), std::log (30.0f) / 6.9077554f, 1e-6f);
}
TEST (AdvGraphEdit, EqHandlesMoveTheirBandsFrames)
{
    // "none" stands for a band without such a frame; the pass filters at both ends have no gain,
    // so dragging them vertically has no frame to move.
    const auto keyOf = [] (int frame) -> juce::String
    {
        const auto* f = CQ7Fx::frameFor (FxKind::EQ, frame);
        return f == nullptr ? "none" : f->key;
    };
    const char* freq[] { "b1Freq", "b2Freq", "b3Freq", "b4Freq" };
    const char* gain[] { "none", "b2Gain", "b3Gain", "none" };
    const char* names[] { "HPF", "M1", "M2", "LPF" };
    for (int band = 0; band < 4; ++band)
    {
        EXPECT_EQ (keyOf (CQ7Graph::eqFreqFrame (band)), freq[band]);
        EXPECT_EQ (keyOf (CQ7Graph::eqGainFrame (band)), gain[band]);
        EXPECT_EQ (CQ7Graph::eqBandName (band), names[band]);
    }
    // Band indices are held to 0..3: 9 acts as the last band, and -2 as the first, whose frequency
    // is frame 1.
    EXPECT_EQ (CQ7Graph::eqBandName (9), "LPF");
    EXPECT_EQ (CQ7Graph::eqFreqFrame (-2), 1);
}

TEST (AdvGraphEdit, KnobPositionsFollowTheParametersSkew)
{
    const auto* hpHz = CQ7FxTemplates::forFrame (*CQ7Fx::frameFor (FxKind::EQ, 1));   // 20..800 Hz, skewed
    const auto* bellDb = CQ7FxTemplates::forFrame (*CQ7Fx::frameFor (FxKind::EQ, 7)); // -18..18 dB
    ASSERT_NE (hpHz, nullptr);
    // A null parameter is accepted by the functions below and means a linear 0..1 knob, so a
    // failed lookup has to stop the test here.
    ASSERT_NE (bellDb, nullptr);

    EXPECT_FLOAT_EQ (CQ7Graph::plainAtKnob (bellDb, 0.5f), 0.0f) << "the middle of the knob";
    EXPECT_FLOAT_EQ (CQ7Graph::plainAtKnob (bellDb, 2.0f), 18.0f);
    // NaN counts as position 0, the low end, and so never reaches the parameter.
    EXPECT_FLOAT_EQ (CQ7Graph::plainAtKnob (bellDb, std::nanf ("")), -18.0f);
    EXPECT_EQ (CQ7Graph::knobPosition (hpHz, 20.0f), 0.0f);
    // 5000 Hz is above the range of 800 and is held at the full position.
    EXPECT_EQ (CQ7Graph::knobPosition (hpHz, 5000.0f), 1.0f);
    for (const float p : { 0.1f, 0.35f, 0.8f })
        EXPECT_NEAR (CQ7Graph::knobPosition (hpHz, CQ7Graph::plainAtKnob (hpHz, p)), p, 1e-5f);
    // A linear knob would show (20 + 800) / 2 = 410 Hz at its middle.
    EXPECT_LT (CQ7Graph::plainAtKnob (hpHz, 0.5f), 410.0f) << "skewed toward the low end";
    EXPECT_FLOAT_EQ (CQ7Graph::defaultPlain (hpHz), 20.0f);
    EXPECT_FLOAT_EQ (CQ7Graph::defaultPlain (bellDb), 0.0f);

    // Without a parameter: 0..1, linear, default 0.
    EXPECT_EQ (CQ7Graph::knobPosition (nullptr, 0.25f), 0.25f);
    // The limits to 0..1 hold without a parameter too.
    EXPECT_EQ (CQ7Graph::knobPosition (nullptr, -3.0f), 0.0f);
    EXPECT_EQ (CQ7Graph::plainAtKnob (nullptr, 1.5f), 1.0f);
    EXPECT_EQ (CQ7Graph::defaultPlain (nullptr), 0.0f);
}
} // namespace

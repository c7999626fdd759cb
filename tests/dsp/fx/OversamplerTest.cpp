#include "dsp/fx/Oversampler.h"
#include "support/FxUnitRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
using CQ7Os::Oversampler;

constexpr double kTwoPi = 6.283185307179586;

struct Identity
{
    float operator() (float x) const noexcept { return x; }
};

struct Bend
{
    float operator() (float x) const noexcept { return CQ7HalfBand::tanh7 (2.5f * x); }
};

// Keeps every value the shaper sees: the interpolated signal at the higher rate.
struct Recorder
{
    std::vector<float> seen;
    float operator() (float x)
    {
        seen.push_back (x);
        return x;
    }
};

// Magnitude of x at f cycles per sample, Hann-windowed, normalised to the window's sum.
double amplitude (const std::vector<float>& x, double f)
{
    std::complex<double> sum { 0.0, 0.0 };
    double weights = 0.0;
    const double n = (double) x.size();
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (kTwoPi * (double) i / n);
        sum += w * (double) x[i] * std::polar (1.0, -kTwoPi * f * (double) i);
        weights += w;
    }
    return std::abs (sum) / weights;
}

TEST (Oversampler, AConstantGivesTheShapedConstantFromTheFirstCall)
{
    for (const int factor : { 2, 4 })
        for (const float v : { 0.3f, -0.7f, 1.5f, 0.0f })
        {
            SCOPED_TRACE (testing::Message() << factor << "x, " << v);
            Oversampler os;
            Bend bend;
            Identity identity;
            Oversampler dry;
            const float expected = bend (v);
            for (int i = 0; i < 64; ++i)
            {
                ASSERT_NEAR (os.runImpl (v, factor, bend), expected, 2e-7f) << "call " << i;
                ASSERT_NEAR (dry.runImpl (v, factor, identity), v, 2e-7f) << "call " << i;
            }
        }
}

TEST (Oversampler, TheIdentityRoundTripIsFlatToNearlyHalfTheRate)
{
    for (const int factor : { 2, 4 })
    {
        Oversampler os;
        Identity identity;
        os.runImpl (0.0f, factor, identity); // primed at rest
        std::vector<float> h (8192);
        for (size_t i = 0; i < h.size(); ++i)
            h[i] = os.runImpl (i == 0 ? 1.0f : 0.0f, factor, identity);
        double worst = 0.0;
        for (double f = 0.0; f <= 0.45 + 1e-9; f += 0.005)
            worst = std::max (worst, std::abs (FxTest::responseDb (h, f, 1.0)));
        EXPECT_LT (worst, 0.05) << factor << "x";
    }
}

TEST (Oversampler, TheFirstStageRejectsImagesBySixtyDecibels)
{
    for (const double f : { 0.05, 0.1, 0.2, 0.3, 0.35, 0.4 })
    {
        Oversampler os;
        Recorder recorder;
        for (int i = 0; i < 20000; ++i)
            os.runImpl ((float) std::sin (kTwoPi * f * i), 2, recorder);
        const std::vector<float> settled (recorder.seen.begin() + 2000, recorder.seen.end());
        // At twice the rate the tone sits at f / 2 and its image at (1 - f) / 2.
        const double tone = amplitude (settled, 0.5 * f);
        const double image = amplitude (settled, 0.5 * (1.0 - f));
        const double rejection = 20.0 * std::log10 (tone / image);
        EXPECT_GT (rejection, 60.0) << f << " fs";
        EXPECT_NEAR (tone, 0.5, 0.005); // the positive-frequency half of a unit sine
    }
}

TEST (Oversampler, SwitchingBetweenTwoAndFourTimesKeepsStageOneRunning)
{
    // Two objects see the same low tone; one switches factor every few samples. Stage 1 of both
    // runs on the same inputs, so its memories stay identical, and the outputs differ by no more
    // than the 4x cascade's extra group delay (under a sample at the base rate) makes them.
    Oversampler steady, switching;
    Identity identity;
    double worst = 0.0;
    for (int i = 0; i < 4000; ++i)
    {
        const float x = (float) std::sin (kTwoPi * 0.01 * i);
        const int factor = (i / 7) % 2 == 0 ? 2 : 4;
        const float a = steady.runImpl (x, 2, identity);
        const float b = switching.runImpl (x, factor, identity);
        for (int s = 0; s < 4; ++s)
            ASSERT_EQ (steady.up1State[s], switching.up1State[s]) << "sample " << i;
        EXPECT_EQ (switching.stage2Primed, factor == 4);
        if (i > 10)
            worst = std::max (worst, (double) std::abs (a - b));
    }
    EXPECT_LT (worst, 0.063); // one sample of a 0.01 fs sine
    EXPECT_TRUE (switching.stage1Primed);

    // After a 2x run the next 4x run primes stage 2 from what reaches it.
    Oversampler os;
    os.runImpl (0.4f, 2, identity);
    os.runImpl (0.4f, 2, identity);
    EXPECT_FALSE (os.stage2Primed);
    EXPECT_NEAR (os.runImpl (0.4f, 4, identity), 0.4f, 2e-7f);
    EXPECT_NEAR (os.up2State[0], CQ7HalfBand::kPrimeQuadA * 0.4f, 2e-7f);
    EXPECT_NEAR (os.up2State[1], CQ7HalfBand::kPrimeQuadB * 0.4f, 2e-7f);
}

TEST (Oversampler, FactorsUpToThreeRunTwiceAndFourOrMoreFourTimes)
{
    struct Case
    {
        int factor;
        size_t calls;
    };
    for (const auto c : { Case { -1, 2 }, Case { 0, 2 }, Case { 1, 2 }, Case { 2, 2 }, Case { 3, 2 }, Case { 4, 4 },
                          Case { 5, 4 }, Case { 8, 4 } })
    {
        Oversampler os;
        Recorder recorder;
        os.runImpl (0.1f, c.factor, recorder);
        EXPECT_EQ (recorder.seen.size(), c.calls) << "factor " << c.factor;
    }
}
} // namespace

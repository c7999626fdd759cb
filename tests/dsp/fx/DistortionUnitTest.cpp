/*
 * Checks the distortion unit's shapers, exciter and bitcrusher, the oversampled path around the
 * shapers, and the input level it reports to the editor. The Distortion helper owns a unit with
 * its settings and oversampling factor and hands all of them over after each change. Several tests
 * read the unit's state between steps, because filter priming and the latch of the oversampled
 * path depend on the exact order of mix changes, factor changes and processed samples. The last
 * two tests feed whole blocks through FxTest::runSteady, one against a sample-by-sample reference
 * and one while a second thread reads the level.
 */
#include "support/FxUnitRig.h"
#include "support/Signal.h"

#include "dsp/fx/DistortionFxUnit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <iostream>
#include <limits>
#include <random>
#include <thread>

namespace
{
using FxTest::Values;
using Type = DistortionFxUnit::Type;

constexpr FxKind kDistortion = FxKind::Distortion;
// Indices into the distortion's values. The order must stay that of its frames; one test below
// also writes the type as plain index 1.
enum Frame
{
    focus = 0,
    type,
    drive,
    tone,
    mix,
    asymmetry
};

constexpr double kTwoPi = 6.283185307179586;
// About 1.0526, the highest level the output may reach, used as the bound for the soft limit.
constexpr float kCeiling = 1.0f / 0.95f;

Values distortionValues (std::initializer_list<std::pair<Frame, float>> plain)
{
    return FxTest::withPlain (kDistortion, plain);
}

// Keeps the unit with the settings it was last given. The factor is stored here as well, so
// calling setOversample on the unit directly lasts only until the next set, which hands the stored
// factor over again.
struct Distortion
{
    DistortionFxUnit unit;
    Values values;
    int factor;

    explicit Distortion (const Values& v, int oversample = 1, double rate = 48000.0) : values (v), factor (oversample)
    {
        unit.prepare (rate, 512);
        handOver();
    }

    void handOver()
    {
        unit.setTargets (values.data(), 120.0, 48000.0, false);
        unit.applyCurrent();
        unit.setOversample (factor);
    }

    void set (Frame k, float plain)
    {
        FxTest::setPlain (values, kDistortion, k, plain);
        handOver();
    }

    FxUnit::Stereo step (float left, float right) { return unit.process (left, right); }

    // Feeds the same signal to both sides and keeps the left output. State carries over, so a
    // second call continues where the first ended.
    std::vector<float> run (const std::vector<float>& in)
    {
        std::vector<float> out (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = step (in[i], in[i]).left;
        return out;
    }
};

// The phase is computed from the index in double, so no error builds up over long signals.
std::vector<float> sine (size_t n, double hz, float level, double rate = 48000.0)
{
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = level * (float) std::sin (kTwoPi * hz * (double) i / rate);
    return x;
}

TEST (DistortionUnit, TheShapersStayUnderTheSoftLimitAndLoseDc)
{
    juce::ScopedNoDenormals noDenormals;
    FxTest::Noise noise;
    for (const auto t : { Type::tape, Type::tube, Type::fuzz })
        for (const int factor : { 1, 2, 4 })
            for (const float m : { 0.0f, 0.3f, 1.0f })
            {
                SCOPED_TRACE (testing::Message() << "type " << t << ", " << factor << "x, mix " << m);
                Distortion d (distortionValues ({ { type, (float) t },
                                                  { drive, 1.0f },
                                                  { mix, m },
                                                  { asymmetry, 0.6f },
                                                  { focus, 0.8f },
                                                  { tone, 1.0f } }),
                              factor);
                float loudest = 0.0f;
                for (int i = 0; i < 20000; ++i)
                {
                    // The left side cycles through noise at a million, 1 and 3 times its level,
                    // while the right jumps between -1e6 and 1e6 with each sample.
                    const float scale = i % 3 == 0 ? 1e6f : i % 3 == 1 ? 1.0f : 3.0f;
                    const auto out = d.step (scale * noise.next(), i % 2 == 0 ? -1e6f : 1e6f);
                    loudest = std::max ({ loudest, std::abs (out.left), std::abs (out.right) });
                }
                // The bound holds at mix 0 too, so the limit must act on the dry signal and not
                // just on the shaped one.
                EXPECT_LE (loudest, kCeiling);
                // The lower bound rules out a unit that passes by being silent. Below full wet the
                // huge dry input must push the output past 1; at full wet only the shaped signal
                // is heard, and 0.3 is enough.
                EXPECT_GT (loudest, m < 1.0f ? 1.0f : 0.3f);
            }

    for (const auto t : { Type::tape, Type::tube, Type::fuzz })
        for (const int factor : { 1, 4 })
        {
            SCOPED_TRACE (testing::Message() << "DC, type " << t << ", " << factor << "x");
            // Full wet, because the dry side would pass the constant through and hide whether the
            // shaped signal loses it.
            Distortion d (distortionValues ({ { type, (float) t }, { drive, 0.7f }, { mix, 1.0f } }), factor);
            const auto out = d.run (std::vector<float> (96000, 0.5f));
            // The constant is still audible at the start and has to be gone after 90000 samples,
            // so the offset is removed over time and not by a dead output.
            EXPECT_GT (std::abs (out[10]), 0.1f);
            EXPECT_LT (CQ7Test::peak (out, 90000), 1e-4f);
        }
}

// Power of the lines at multiples of 1 kHz in one second of output: the harmonics of 7 kHz that
// fall below 24 kHz, and everything else, which can only be aliases.
void aliasAndHarmonics (const std::vector<float>& x, double& alias, double& harmonics)
{
    alias = harmonics = 0.0;
    // Takes the last second, so x must hold at least 48000 samples. Each multiple of 1 kHz fits a
    // whole number of cycles into it, which keeps the lines from leaking into one another.
    const size_t n = 48000;
    // Harmonics of 7 kHz above 24 kHz fold back onto other multiples of 1 kHz: the fourth, 28 kHz,
    // lands on 48 - 28 = 20 kHz and counts as an alias.
    for (int k = 1; k <= 24; ++k)
    {
        std::complex<double> sum { 0.0, 0.0 };
        for (size_t i = 0; i < n; ++i)
            sum += (double) x[x.size() - n + i] * std::polar (1.0, -kTwoPi * 1000.0 * k * (double) i / 48000.0);
        const double power = std::norm (sum);
        (k == 7 || k == 14 || k == 21 ? harmonics : alias) += power;
    }
}

TEST (DistortionUnit, OversamplingTheFuzzKeepsItsAliasesDown)
{
    // Indexed by the factor itself, so entries 0 and 3 stay unused.
    double ratio[5] {};
    for (const int factor : { 1, 2, 4 })
    {
        Distortion d (distortionValues ({ { type, Type::fuzz }, { drive, 1.0f }, { mix, 1.0f } }), factor);
        // Two seconds go in and the measurement uses the second one, after the filters have
        // settled.
        const auto out = d.run (sine (2 * 48000, 7000.0, 0.5f));
        double alias = 0.0, harmonics = 0.0;
        aliasAndHarmonics (out, alias, harmonics);
        ratio[factor] = 10.0 * std::log10 (alias / harmonics);
        std::cout << "[ alias ] fuzz at " << factor << "x: " << ratio[factor] << " dB below the harmonics\n";
    }
    // Four times must gain more than 10 dB over the base rate; for twice it is enough to be
    // better.
    EXPECT_LT (ratio[4], ratio[1] - 10.0);
    EXPECT_LT (ratio[2], ratio[1]);
}

TEST (DistortionUnit, TheOversampledPathShapesAConstantFromTheFirstSample)
{
    for (const auto t : { Type::tape, Type::tube, Type::fuzz })
        for (const int factor : { 2, 4 })
        {
            SCOPED_TRACE (testing::Message() << "type " << t << ", " << factor << "x");
            const auto v = distortionValues ({ { type, (float) t }, { drive, 0.3f }, { mix, 0.6f } });
            // Both units get the same constant. The half-band filters must start as if it had been
            // there before, since filters starting from zero would ramp up and miss the 1e-5
            // tolerance in the first samples.
            Distortion base (v, 1), over (v, factor);
            for (int i = 0; i < 200; ++i)
            {
                const float x = -0.4f;
                const auto a = base.step (x, x);
                const auto b = over.step (x, x);
                ASSERT_NEAR (a.left, b.left, 1e-5f) << "sample " << i;
            }
            EXPECT_TRUE (over.unit.shaper.osLatched);
            EXPECT_TRUE (over.unit.shaper.wetOs[0].stage1Primed);
        }
}

TEST (DistortionUnit, TheOversampledPathIsLatchedByTheFirstMixAboveZero)
{
    Distortion d (distortionValues ({ { mix, 0.0f }, { drive, 0.5f } }), 4);
    // A reference, so the checks below see the state as it is after each step.
    auto& os = d.unit.shaper;
    FxTest::Noise noise;
    for (int i = 0; i < 500; ++i)
        d.step (0.3f * noise.next(), 0.3f * noise.next());
    EXPECT_FALSE (os.osLatched) << "a mix of 0 from the start shapes at the base rate";
    EXPECT_FALSE (os.wetOs[0].stage1Primed);

    d.set (mix, 0.5f); // glides from 0
    // One step is enough: the mix has only begun to glide away from 0, and already the path is
    // latched and both stages are primed.
    d.step (0.2f, 0.2f);
    EXPECT_TRUE (os.osLatched);
    EXPECT_TRUE (os.wetOs[0].stage2Primed);
    for (int i = 0; i < 3000; ++i)
        d.step (0.3f * noise.next(), 0.3f * noise.next());
    d.set (mix, 0.0f);
    // Lets the glide finish, so that the mix is exactly 0 and the latch is tested with no wet
    // signal left.
    for (int i = 0; i < 3000; ++i)
        d.step (0.3f * noise.next(), 0.3f * noise.next());
    EXPECT_EQ (os.mix, 0.0f);
    EXPECT_TRUE (os.osLatched) << "it stays when the mix returns to 0";

    // 4x -> 2x -> 4x keeps every state; 2x -> 1x -> 2x primes again from the next input.
    const auto before = os.wetOs[1];
    // Goes to the unit directly, so d keeps its factor of 4. Changing the factor alone leaves both
    // stages primed; it takes a step at 2x to drop the second one.
    d.unit.setOversample (2);
    EXPECT_TRUE (os.osLatched);
    EXPECT_TRUE (os.wetOs[1].stage1Primed && os.wetOs[1].stage2Primed);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ (os.wetOs[1].up1State[s], before.up1State[s]);
    d.step (0.1f, 0.1f);
    EXPECT_FALSE (os.wetOs[1].stage2Primed);
    // Back at 4x the first stage is still primed, because it was in use at 2x as well.
    d.unit.setOversample (4);
    EXPECT_TRUE (os.wetOs[1].stage1Primed);

    // The mix must be above 0 for the path to latch again later. This has to come before
    // setOversample (1), since set hands over the stored factor of 4.
    d.set (mix, 0.7f);
    d.unit.setOversample (1);
    EXPECT_FALSE (os.osLatched);
    EXPECT_FALSE (os.wetOs[0].stage1Primed);
    d.step (0.1f, 0.1f);
    d.unit.setOversample (2);
    // Differs from the 0.1 of the step before, so the states checked below show that priming took
    // this input and not an older one.
    const float x = 0.25f;
    d.step (x, x);
    EXPECT_TRUE (os.osLatched);
    for (int s = 0; s < 4; ++s)
    {
        // The steady state of the first filter stage for a constant x, reached in one step; the
        // wet and the dry filters must both start from it.
        EXPECT_NEAR (os.wetOs[0].up1State[s], CQ7HalfBand::kPairPrime[s] * x, 1e-7f) << "primed from the input";
        EXPECT_NEAR (os.dryOs[0].up1State[s], CQ7HalfBand::kPairPrime[s] * x, 1e-7f);
    }
}

TEST (DistortionUnit, EnteringTheOversampledPathOrLeavingFullWetDoesNotClick)
{
    // A sine through the dry side: the dry signal moves to the half-band filters the moment the mix
    // leaves 0 (or 1), which must not show as a step above what the sine has anyway.
    struct Case
    {
        const char* what;
        float from, to;
    };
    for (const auto c : { Case { "mix up from 0", 0.0f, 0.5f }, Case { "mix down from 1", 1.0f, 0.5f } })
    {
        SCOPED_TRACE (c.what);
        Distortion d (distortionValues ({ { mix, c.from }, { drive, 0.2f } }), 4);
        const auto in = sine (24000, 2000.0, 0.3f);
        std::vector<float> out (in.size());
        for (size_t i = 0; i < in.size(); ++i)
        {
            // The new mix is handed over ahead of sample 12000, which is where the window called
            // around begins.
            if (i == 12000)
                d.set (mix, c.to);
            out[i] = d.step (in[i], in[i]).left;
        }
        const float before = CQ7Test::largestStep (out, 6000, 12000);
        const float around = CQ7Test::largestStep (out, 12000, 12400);
        const float after = CQ7Test::largestStep (out, 18000, 24000);
        std::cout << "[ step ] " << c.what << ": " << before << " " << around << " " << after << "\n";
        // The step size of the sine depends on the mix, so the larger of the two settled values is
        // the reference, with 10 percent to spare.
        EXPECT_LT (around, 1.1f * std::max (before, after));
    }
}

TEST (DistortionUnit, ExciterAndBitcrusherBypassesAreExact)
{
    FxTest::Noise noise;
    // The exciter must pass the input at mix 0 and also at drive 0, the bitcrusher at mix 0 even
    // with full drive and the lowest tone.
    const Values cases[] {
        distortionValues ({ { type, Type::exciter }, { mix, 0.0f }, { drive, 0.8f } }),
        distortionValues ({ { type, Type::exciter }, { mix, 0.8f }, { drive, 0.0f } }),
        distortionValues ({ { type, Type::bitcrusher }, { mix, 0.0f }, { drive, 1.0f }, { tone, 0.0f } }),
    };
    for (size_t c = 0; c < std::size (cases); ++c)
    {
        Distortion d (cases[c]);
        for (int i = 0; i < 5000; ++i)
        {
            const float l = noise.next(), r = 0.5f * noise.next();
            const auto out = d.step (l, r);
            // Compares bits, so a detour such as x + 0 * wet that turned a -0 into 0 would be
            // noticed.
            ASSERT_TRUE (FxTest::sameBits (out.left, l) && FxTest::sameBits (out.right, r))
                << "case " << c << ", sample " << i;
        }
    }
    // The exciter bypassed does not move its filter.
    Distortion d (cases[0]);
    // After one loud step a filter that ran would hold something other than 0.
    d.step (0.7f, 0.7f);
    EXPECT_EQ (d.unit.excite.state[0], 0.0f);
}

TEST (DistortionUnit, TheBitcrusherAtFullDriveHasThreeLevelsAndHoldsAtLowTone)
{
    // At mix 1 the output is x + (held - x): the held value to within a rounding step. At full
    // drive it is -S, 0 or S, S being the envelope when the value was taken.
    FxTest::Noise noise;
    for (const float t : { 1.0f, 0.0f })
    {
        Distortion d (distortionValues ({ { type, Type::bitcrusher }, { drive, 1.0f }, { mix, 1.0f }, { tone, t } }));
        // A second copy of the unit's envelope, and the level it had when the last value was
        // taken. The 0.001 is the floor the level does not go under.
        float envelope = 0.0f, level = 0.001f;
        int levels[3] {};
        for (int i = 0; i < 20000; ++i)
        {
            // The integer division raises the noise every 5000 samples, through 0.2, 0.5, 0.8 and
            // 1.1, so the levels have to follow a growing envelope.
            const float x = (0.2f + 0.3f * (float) (i / 5000)) * noise.next();
            const auto y = d.step (x, x).left;
            // Rises at once to a new peak and otherwise falls by a factor of 0.9996 per sample.
            envelope = envelope < std::abs (x) ? std::abs (x) : envelope * 0.9996f;
            // The phase grows by rate and wraps, so a phase below rate means that it wrapped in
            // this step. Between such samples the level must stay as it was, because the output is
            // held.
            if (d.unit.crusher.phase < d.unit.crusher.rate)
                level = std::max (envelope, 0.001f); // a value was taken at this sample
            // Sorts the output into 0 for negative, 1 for zero and 2 for positive.
            const int which = std::abs (y) <= 1e-6f ? 1 : y > 0.0f ? 2 : 0;
            ASSERT_TRUE (which == 1 || std::abs (std::abs (y) - level) <= 1e-6f)
                << "tone " << t << ", sample " << i << ": " << y << " for " << level;
            ++levels[which];
        }
        // Each of the three levels has to turn up often, so an output stuck at zero cannot pass.
        EXPECT_GT (std::min ({ levels[0], levels[1], levels[2] }), 1000) << "tone " << t;
    }

    // At tone 0 a new value about every 50 samples: at 16 bits every held value is new.
    Distortion d (distortionValues ({ { type, Type::bitcrusher }, { drive, 0.0f }, { mix, 1.0f }, { tone, 0.0f } }));
    int changes = 0;
    float previous = 0.0f;
    const int samples = 20000;
    for (int i = 0; i < samples; ++i)
    {
        const float y = d.step (0.5f * noise.next(), 0.0f).left;
        // The threshold is above the rounding error of x + (held - x), so only a newly taken value
        // counts as a change.
        changes += std::abs (y - previous) > 1e-5f ? 1 : 0;
        previous = y;
    }
    // A rate of 0.02 wraps the phase every 1 / 0.02 = 50 samples, about 400 changes in 20000
    // samples.
    EXPECT_NEAR ((double) samples / changes, 50.0, 1.0);
    EXPECT_NEAR (d.unit.crusher.rate, 0.02f, 1e-6f);
    EXPECT_FALSE (d.unit.restingForSleep()) << "its envelope still holds";
}

TEST (DistortionUnit, OversamplingTypesAndTheLiveReadingTakeAnyValue)
{
    struct Factor
    {
        int asked, taken;
    };
    // A factor that is not on offer drops to the next lower one, 3 to 2 and 8 to 4; below 1 it
    // becomes 1.
    for (const auto f : { Factor { 0, 1 }, Factor { -3, 1 }, Factor { 1, 1 }, Factor { 2, 2 }, Factor { 3, 2 },
                          Factor { 4, 4 }, Factor { 8, 4 } })
    {
        DistortionFxUnit unit;
        unit.prepare (48000.0, 512);
        unit.setOversample (f.asked);
        EXPECT_EQ (unit.shaper.osFactor, f.taken) << f.asked;
    }

    // Types outside the list, through a type frame that reaches them.
    auto frames = FxTest::framesOf (kDistortion);
    frames[1].type = CQ7Fx::FrameType::number;
    frames[1].start = -1.0f;
    frames[1].end = 9.0f;
    frames[1].interval = 1.0f;
    struct TypeCase
    {
        float normalised;
        int type;
    };
    // The widened frame maps 1 to 9 and 0 to -1, both outside the list of types; they must end on
    // exciter and tape.
    for (const auto c : { TypeCase { 1.0f, Type::exciter }, TypeCase { 0.0f, Type::tape } })
    {
        DistortionFxUnit unit;
        unit.prepare (48000.0, 512);
        auto v = FxTest::defaults (kDistortion);
        v[1] = c.normalised;
        CQ7Fx::SlotReader reader;
        reader.values = v.data();
        reader.frames = &frames;
        unit.applyParams (reader, 120.0, 48000.0);
        EXPECT_EQ (unit.type, c.type);
    }

    Distortion d (distortionValues ({}));
    EXPECT_EQ (DistortionFxUnit().liveReading(), FxUnit::kNothingToShow);
    EXPECT_EQ (d.unit.liveReading(), FxUnit::kNothingToShow);
    // Only 0.0008, the larger magnitude of the two sides, counts.
    d.step (0.0005f, -0.0008f);
    EXPECT_EQ (d.unit.liveReading(), FxUnit::kNothingToShow) << "below 0.001";
    d.step (0.25f, -0.5f);
    EXPECT_EQ (d.unit.liveReading(), 0.5f);
    d.step (0.0f, 0.0f);
    // The reading is the larger magnitude of both sides, here 0.5, and one silent sample
    // multiplies it once by the release factor: 100 ms at 48 kHz are 4800 samples, hence exp
    // (-1/4800).
    EXPECT_EQ (d.unit.liveReading(), 0.5f * d.unit.followerRelease) << "a 100 ms release";
    EXPECT_NEAR (d.unit.followerRelease, std::exp (-1.0 / 4800.0), 1e-7);
    d.unit.enterSleep();
    EXPECT_EQ (d.unit.liveReading(), FxUnit::kNothingToShow);
    d.step (0.25f, -0.5f);
    d.unit.resetUnit();
    EXPECT_EQ (d.unit.liveReading(), FxUnit::kNothingToShow);
}

// The input peak of a steady block, which runs in lanes, is the level followLevel gives sample by
// sample, after blocks of every length: loud, faint enough to flush to zero, a NaN or an infinity
// in the input, and a release that keeps the level.
TEST (DistortionUnit, TheSteadyPeakIsThePeakSampleBySample)
{
    juce::ScopedNoDenormals noDenormals;
    struct Row
    {
        const char* name;
        float level;
        float release; // 0: the unit's own
        int oddAt;     // -1: none
        float odd;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The odd samples at 700 and 900 lie in the first burst, which covers samples 0 to 999. A
    // release of 0.7 takes the level below the normal float range after about 245 silent samples,
    // well inside the 1000 of a gap.
    const Row rows[] = {
        { "loud bursts", 0.8f, 0.0f, -1, 0.0f },          { "faint bursts flushed", 3e-9f, 0.0f, -1, 0.0f },
        { "fast release flushes", 0.5f, 0.7f, -1, 0.0f }, { "NaN in a burst", 0.5f, 0.0f, 700, nan },
        { "infinity in a burst", 0.5f, 0.0f, 900, inf },  { "a held level", 0.5f, 1.0f, -1, 0.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Distortion d (distortionValues ({ { type, Type::tape }, { mix, 0.5f } }));
        // Set after the constructor has handed over the settings, so that it replaces the unit's
        // own release.
        if (row.release > 0.0f)
            d.unit.followerRelease = row.release;
        FxTest::Noise noise;
        // A fixed seed gives the same block lengths, 1 to 40 samples, in each run, so a mismatch
        // can be reproduced.
        std::mt19937 random (11);
        float expected = d.unit.follower;
        int mismatches = 0;
        for (int i = 0, block = 0; i < 6000; ++block)
        {
            const int m = std::min (6000 - i, 1 + (int) (random() % 40));
            std::vector<float> l ((size_t) m), r ((size_t) m);
            for (int j = 0; j < m; ++j)
            {
                // Alternates 1000 samples of noise with 1000 of silence. It counts from the start
                // of the signal, so bursts begin and end in the middle of blocks.
                const float gate = ((i + j) / 1000) % 2 == 1 ? 0.0f : row.level;
                const bool odd = (i + j) == row.oddAt;
                l[(size_t) j] = odd ? row.odd : gate * noise.next();
                r[(size_t) j] = odd ? row.odd : gate * noise.next();
            }
            // The reference is worked out before runSteady is given the same buffers. It carries
            // its own level across blocks, so an error in one block is not taken over as the next
            // starting point.
            for (int j = 0; j < m; ++j)
                expected =
                    DistortionFxUnit::followLevel (l[(size_t) j], r[(size_t) j], expected, d.unit.followerRelease);
            FxTest::runSteady (d.unit, l, r);
            // Compares the bits, since a NaN would not equal itself.
            mismatches += FxTest::sameBits (expected, d.unit.follower) ? 0 : 1;
            i += m;
        }
        EXPECT_EQ (mismatches, 0);
    }
}

// Run under the thread sanitizer: the editor polls the reading while the part renders.
TEST (DistortionUnit, TheLiveReadingIsPolledWhileTheUnitPlays)
{
    Distortion d (distortionValues ({ { type, Type::tube }, { mix, 0.8f } }), 2);
    std::atomic<bool> done { false };
    std::atomic<int> seen { 0 };
    std::thread editor (
        [&]
        {
            while (! done.load())
            {
                // Counts only real levels and leaves out readings that stand for nothing to show.
                if (d.unit.liveReading() > -1e8f)
                    seen.fetch_add (1);
                std::this_thread::yield();
            }
        });
    FxTest::Noise noise;
    std::vector<float> l (256), r (256);
    for (int b = 0; b < 2000; ++b)
    {
        // Every fourth block is silent, so the reading falls as well as rises while it is polled.
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = (b % 4 == 3 ? 0.0f : 0.5f) * noise.next();
        FxTest::runSteady (d.unit, l, r);
    }
    // Has to come before join, because the editor loop ends only on this flag. The join in turn
    // comes before d and the counters, which the thread uses by reference, go out of scope.
    done.store (true);
    editor.join();
    // Without at least one level seen, the two threads would not have met and the run would show
    // nothing.
    EXPECT_GT (seen.load(), 0);
}
} // namespace

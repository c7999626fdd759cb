/*
 * Checks the control values behind a voice's modulation. LFO shapes are evaluated straight from a
 * filled Lfo struct, and a bare ModMatrix is tested for finding routes and for summing sources
 * into destinations. The last test renders one sample of a real voice and reads the source values
 * it put into its matrix, including their scaling and limits.
 */
#include "VoiceTestSupport.h"

#include "dsp/voice/ModMatrix.h"
#include "dsp/voice/SynthVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using VoiceTest::Access;
using VoiceTest::Rig;

TEST (VoiceControl, LfoShapes)
{
    struct Case
    {
        int shape;
        double phase;
        float skew;
        float expected;
    };
    // Skew moves the middle of the cycle: at 0.25 the sine crest comes at phase 0.125 and the
    // triangle peak at 0.25. Phase 0.5 already belongs to the low half of the square. The
    // exponential shape is only at -0.5 halfway, where a straight ramp would be at 0.
    const Case cases[] = {
        { SynthVoice::sine, 0.25, 0.5f, 1.0f },        { SynthVoice::sine, 0.75, 0.5f, -1.0f },
        { SynthVoice::sine, 0.125, 0.25f, 1.0f }, // skew 0.25 puts the crest at phase 0.125
        { SynthVoice::triangle, 0.0, 0.5f, -1.0f },    { SynthVoice::triangle, 0.5, 0.5f, 1.0f },
        { SynthVoice::triangle, 0.25, 0.25f, 1.0f },   { SynthVoice::square, 0.49, 0.5f, 1.0f },
        { SynthVoice::square, 0.5, 0.5f, -1.0f },      { SynthVoice::rampUp, 0.75, 0.5f, 0.5f },
        { SynthVoice::rampDown, 0.75, 0.5f, -0.5f },   { SynthVoice::exponential, 0.5, 0.5f, -0.5f },
        { SynthVoice::exponential, 0.0, 0.5f, -1.0f }, { SynthVoice::sampleHold, 0.3, 0.5f, 0.37f },
        { SynthVoice::step, 0.999, 0.5f, 0.5f },       { SynthVoice::step, 0.26, 0.3f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SynthVoice::Lfo lfo;
        lfo.shape = c.shape;
        lfo.phase = c.phase;
        lfo.skew = c.skew;
        // Only the sample-and-hold row expects this value; the other shapes must ignore it.
        lfo.heldValue = 0.37f;
        EXPECT_NEAR (SynthVoice::lfoValue (lfo), c.expected, 1e-6) << c.shape << " " << c.phase;
    }
}

TEST (VoiceControl, MatrixRoutesAndSums)
{
    ModMatrix m;
    m.src[0] = ModMatrix::srcLfo;
    m.dst[0] = ModMatrix::subLvl;
    m.amount[0] = 0.0f;
    m.src[1] = ModMatrix::srcOff;
    m.dst[1] = ModMatrix::subLvl;
    m.amount[1] = 0.8f;
    EXPECT_FALSE (m.hasRouteTo (ModMatrix::subLvl)); // amount 0, source Off

    m.amount[0] = -0.5f;
    EXPECT_TRUE (m.hasRouteTo (ModMatrix::subLvl));
    m.amount[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (m.hasRouteTo (ModMatrix::subLvl)); // NaN counts as not 0
    EXPECT_FALSE (m.hasRouteTo (ModMatrix::noiseLvl));

    // Sums: several routes add up; Off sources and the "Off" destination are skipped.
    ModMatrix sum;
    sum.sourceValues[ModMatrix::srcVelocity] = 0.5f;
    sum.sourceValues[ModMatrix::srcModWheel] = 1.0f;
    sum.src[0] = ModMatrix::srcVelocity, sum.dst[0] = ModMatrix::cutoff, sum.amount[0] = 0.5f;
    sum.src[1] = ModMatrix::srcModWheel, sum.dst[1] = ModMatrix::cutoff, sum.amount[1] = -0.25f;
    sum.src[2] = ModMatrix::srcModWheel, sum.dst[2] = ModMatrix::off, sum.amount[2] = 1.0f;
    sum.src[3] = ModMatrix::srcOff, sum.dst[3] = ModMatrix::vol, sum.amount[3] = 1.0f;
    // The stale 9 must be gone afterwards, which shows that accumulate clears the sums before
    // adding.
    sum.destSums[ModMatrix::vol] = 9.0f;
    sum.accumulate();
    // 0.5 * 0.5 and 1.0 * -0.25 cancel exactly. With the second amount at 1.0 the sum becomes 0.25
    // + 1.0 = 1.25.
    EXPECT_EQ (sum.destSums[ModMatrix::cutoff], 0.0f);
    EXPECT_EQ (sum.destSums[ModMatrix::vol], 0.0f);
    EXPECT_EQ (sum.destSums[ModMatrix::off], 0.0f);
    sum.amount[1] = 1.0f;
    sum.accumulate();
    EXPECT_EQ (sum.destSums[ModMatrix::cutoff], 1.25f);
}

TEST (VoiceControl, ModulationSourcesOfAChunk)
{
    Rig rig;
    SynthVoice& v = *rig.voice;
    v.noteOn (108, 0.5f, false);
    // Both controllers are set outside their range on purpose: 1.5 must arrive as 1 and -0.2 as 0.
    Access::aftertouch (v) = 1.5f;
    Access::modWheel (v) = -0.2f;
    v.envFollow = 0.25f;
    v.renderPhase1 (1);
    // The pointer stays valid for the second note below, whose render overwrites the same array.
    const float* s = Access::matrix (v).sourceValues;
    EXPECT_EQ (s[ModMatrix::srcOff], 0.0f);
    EXPECT_EQ (s[ModMatrix::srcVelocity], 2.0f * Access::velocitySmoothed (v) - 1.0f);
    EXPECT_EQ (s[ModMatrix::srcAftertouch], 1.0f);
    EXPECT_EQ (s[ModMatrix::srcModWheel], 0.0f);
    // Key tracking counts from note 60 in units of 48 semitones, so note 108 gives exactly 1.
    EXPECT_EQ (s[ModMatrix::srcKeyTrack], 48.0f / 48.0f);
    EXPECT_EQ (s[ModMatrix::srcRandom], Access::randomValue (v));
    EXPECT_EQ (s[ModMatrix::srcEnvFollow], 0.25f);
    // The amp gain includes the velocity factor 0.4 + 0.6 * velocity. Dividing it out gives the
    // envelope level, which is then mapped from 0..1 to -1..1.
    EXPECT_EQ (s[ModMatrix::srcAmpEnv], 2.0f * v.ampGainBuf[0] / (0.4f + 0.6f * Access::velocitySmoothed (v)) - 1.0f);
    EXPECT_GE (s[ModMatrix::srcFilterEnv], -1.0f);
    EXPECT_LE (s[ModMatrix::srcFilterEnv], 1.0f);

    v.noteOn (0, 1.0f, false);
    v.renderPhase1 (1);
    EXPECT_EQ (s[ModMatrix::srcKeyTrack], -1.0f); // (0 - 60) / 48 is clamped
}

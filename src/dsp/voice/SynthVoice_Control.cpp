// The control path: envelopes, LFO advance, glide, pitch envelope, velocity smoothing, and the
// loop that cuts a window into control chunks.

#include "dsp/voice/SynthVoice.h"

#include "dsp/voice/CQ7ControlRate.h"
#include "dsp/voice/CQ7VoiceRandom.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace
{
constexpr float kFastOnsetSeconds = 0.002f;  // attacks shorter than this run sample by sample
constexpr float kFastPitchSemitones = 0.01f; // a pitch sweep still larger than this, likewise
constexpr float kTwoPi = 6.2831855f;

// Bends the phase so that `skew` maps to the middle of the cycle.
float skewed (float p, float s) noexcept
{
    // With s = 0.25, p = 0.125 gives 0.25 and p = 0.25 gives 0.5. A skew of 0 always takes the
    // second branch, so it never divides by zero.
    return s > p ? p * 0.5f / s : (p - s) * 0.5f / (1.0f - s) + 0.5f;
}

bool fastAttack (const EnvelopeADSR& env) noexcept
{
    return env.stage == EnvelopeADSR::attack && env.attackSeconds < kFastOnsetSeconds;
}
} // namespace

float SynthVoice::lfoValue (const Lfo& lfo) noexcept
{
    // These two shapes return before the skew is applied, so skew has no effect on them.
    switch (lfo.shape)
    {
        case sampleHold:
            return lfo.heldValue;
        case step:
            // Phase 0.3 gives 2.4 and so step 2; the clamp keeps the index inside the array.
            return lfo.steps[std::clamp ((int) (lfo.phase * 8.0), 0, kLfoSteps - 1)];
        default:
            break;
    }
    const float p = skewed ((float) lfo.phase, lfo.skew);
    switch (lfo.shape)
    {
        case sine:
            return std::sin (p * kTwoPi);
        case triangle:
            // Rises from -1 at p = 0 through 0 at 0.25 to 1 at 0.5, then falls back.
            return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
        case square:
            return p < 0.5f ? 1.0f : -1.0f;
        case rampUp:
            return 2.0f * p - 1.0f;
        case rampDown:
            return 1.0f - 2.0f * p;
        case exponential:
            return 2.0f * p * p - 1.0f;
        default:
            return 0.0f;
    }
}

// The envelopes run first because their count decides how far everything else moves: when the amp
// envelope ends early, the LFOs, glide, pitch envelope and velocity stop at the same sample. A
// count of 0 moves none of them, but tick still receives the current envelope levels.
int SynthVoice::runControl (int n, float* ampOut, ControlTick& tick) noexcept
{
    // The local amp array holds kBufferSize samples, so a larger n must not reach the envelopes.
    n = std::clamp (n, 0, kBufferSize);
    float amp[kBufferSize];
    const int count = EnvelopeADSR::processRuns (ampEnv, amp, n, filterEnv, env3);
    tick.lastAmp = count > 0 ? amp[count - 1] : 0.0f;
    tick.filterEnv = filterEnv.level;
    tick.env3 = env3.level;
    if (count > 0)
        advanceLfos (count);
    finishControl (count, amp, ampOut);
    return count;
}

void SynthVoice::advanceLfos (int count) noexcept
{
    if (lfo1.shape != sampleHold && lfo2.shape != sampleHold)
    {
        // Both phases in one loop, where their chains overlap.
        const double inc1 = (double) lfo1.rateHz / lfo1.sampleRate;
        const double inc2 = (double) lfo2.rateHz / lfo2.sampleRate;
        double p1 = lfo1.phase, p2 = lfo2.phase;
        for (int i = 0; i < count; ++i)
        {
            // One subtraction per sample keeps the phase below 1 only while the increment is below
            // 1, that is, while the LFO rate stays under the sample rate.
            p1 += inc1;
            if (p1 >= 1.0)
                p1 -= 1.0;
            p2 += inc2;
            if (p2 >= 1.0)
                p2 -= 1.0;
        }
        lfo1.phase = p1;
        lfo2.phase = p2;
        return;
    }
    for (auto* lfo : { &lfo1, &lfo2 })
    {
        const double inc = (double) lfo->rateHz / lfo->sampleRate;
        if (lfo->shape == sampleHold)
        {
            // A new value at every wrap of the phase.
            for (int i = 0; i < count; ++i)
            {
                double next = lfo->phase + inc;
                if (next >= 1.0)
                    next -= 1.0;
                // With a positive increment below 1, only a wrap makes the phase smaller: 0.95 +
                // 0.1 becomes 0.05. At rate 0 the phase stays equal and the held value remains.
                if (next < lfo->phase)
                    lfo->heldValue = CQ7VoiceRandom::nextBipolar (lfo->seed);
                lfo->phase = next;
            }
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                lfo->phase += inc;
                if (lfo->phase >= 1.0)
                    lfo->phase -= 1.0;
            }
        }
    }
}

// Each smoother steps once per sample and is skipped once it has settled exactly. With ampOut null
// they still advance, so only the output is left out.
void SynthVoice::finishControl (int count, const float* amp, float* ampOut) noexcept
{
    if (currentFreq != targetFreq)
        for (int i = 0; i < count; ++i)
            currentFreq = currentFreq + (targetFreq - currentFreq) * glideCoef;

    if (pitchEnvValue != 0.0f)
        for (int i = 0; i < count; ++i)
            pitchEnvValue *= pitchEnvCoef;

    if (velocitySmoothed != velocityTarget)
    {
        for (int i = 0; i < count; ++i)
        {
            // The smoother moves before the gain is taken, so sample i already uses its own new
            // velocity. Reading amp[i] before writing ampOut[i] is what lets both be the same
            // buffer.
            velocitySmoothed = velocitySmoothed + (velocityTarget - velocitySmoothed) * velocitySmoothCoef;
            if (ampOut != nullptr)
                ampOut[i] = amp[i] * (0.4f + 0.6f * velocitySmoothed);
        }
    }
    else if (ampOut != nullptr)
    {
        // Velocity 0 still plays at gain 0.4, 0.5 gives 0.7 and 1 gives full level.
        const float velocityGain = 0.4f + 0.6f * velocitySmoothed;
        for (int i = 0; i < count; ++i)
            ampOut[i] = amp[i] * velocityGain;
    }
}

// These conditions are the negation of the ones that shorten a chunk in renderPhase1. Change both
// together, or control run ahead for a whole chunk would meet a chunk of one sample.
bool SynthVoice::wholeChunkNext() const noexcept
{
    return ! singleSampleNext && ! fastAttack (filterEnv) && ! fastAttack (env3) &&
           ! (fastPitchEnv && std::abs (pitchEnvValue * pitchEnvAmount) > kFastPitchSemitones);
}

void SynthVoice::renderPhase1 (int n) noexcept
{
    // The window's results are cleared before the test for parameters, so a voice without them
    // reports an empty window and not the previous one.
    chunkLength = 0;
    fmBatchState = fmNone;
    fmRangeBegin = fmRangeEnd = 0;
    coefTrack1L.segmentCount = 0;
    if (recordedTracks != 0)
    {
        if ((recordedTracks & 1) != 0)
            coefTrack2L.segmentCount = 0;
        if ((recordedTracks & 2) != 0)
            coefTrack1R.segmentCount = 0;
        if ((recordedTracks & 4) != 0)
            coefTrack2R.segmentCount = 0;
        recordedTracks = 0;
    }
    std::memset (windowSummary, 0, sizeof (windowSummary));

    if (cache == nullptr)
        return;

    n = std::clamp (n, 0, kBufferSize);
    int done = 0;
    std::uint64_t fast = 0;
    // A chunk whose control the part ran in lanes renders even when that control ended the note.
    while (done < n && (ampEnv.stage != EnvelopeADSR::idle || controlPrepared))
    {
        int len = std::min (n - done, kBufferSize);
        // The length is chosen again on every pass, so long chunks return in the same window as
        // soon as a fast attack or pitch sweep is over. Samples forced by this flag are not
        // counted in fast.
        if (singleSampleNext)
        {
            len = 1;
        }
        else if (fastAttack (filterEnv) || fastAttack (env3) ||
                 (fastPitchEnv && std::abs (pitchEnvValue * pitchEnvAmount) > kFastPitchSemitones))
        {
            // Short onsets are not smeared over a long chunk.
            len = 1;
            ++fast;
        }
        const int rendered = renderChunk (len, done);
        // Added before the test below, so the samples of a chunk that ended early still count
        // towards chunkLength.
        done += rendered;
        if (rendered < len)
            break;
    }

    // Prepared control belongs to this window alone; left set, it would let the loop run for an
    // idle voice in the next one.
    controlPrepared = false;
    valuesPrepared = false;
    chunkLength = done;
    if (fast > 0)
        CQ7ControlRate::fastSamplesForTests().fetch_add (fast, std::memory_order_relaxed);

    // Whole means the range starts at 0 and reaches the full n. If a note ends after 40 of 64
    // samples, the range 0 to 40 equals done but not n, so it is partial.
    if (fmRangeEnd > fmRangeBegin)
        fmBatchState = (fmRangeBegin == 0 && fmRangeEnd == done && done == n) ? fmWhole : fmPartial;
}

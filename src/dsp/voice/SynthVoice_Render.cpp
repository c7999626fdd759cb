// One control chunk of a voice: LFOs and matrix, per-sample ramps of the live values, filter
// targets and coefficient records, the chunk buffers and markers, and the engines (the
// subtractive one in full).

#include "dsp/voice/SynthVoice.h"

#include "dsp/CQ7Math.h"
#include "dsp/voice/CQ7ChunkRoute.h"
#include "dsp/voice/CQ7EngineLevels.h"
#include "dsp/voice/CQ7FloatChange.h"
#include "dsp/voice/CQ7VoiceRandom.h"
#include "params/ParameterCache.h"
#include "params/SafeInt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
namespace Slot = CQ7CacheSlots;

constexpr int kMax = SynthVoice::kBufferSize;
constexpr float kSqrt2 = 1.4142135f;
constexpr float kSemitoneOctaves = 0.083333336f; // 1 / 12
constexpr float kRingThreshold = 0.001f;

using CQ7ChunkRoute::kChunkStartBit;
using CQ7ChunkRoute::kFilter2OffBit;
using CQ7ChunkRoute::kPanBit;
using CQ7ChunkRoute::kSideBit;
constexpr std::uint8_t kMarkUnused = 2;

// LFO destination choice values.
constexpr int lfoToPitch = 1, lfoToCutoff = 2, lfoToPulseWidth = 3;

// Unipolar 0..1 source as -1..1.
float bipolar (float x) noexcept
{
    return x < 0.0f ? -1.0f : 2.0f * std::min (x, 1.0f) - 1.0f;
}

// Spreads a once-per-chunk value over the chunk; the last sample gets the new value exactly.
void ramp (float* out, int done, float previous, float next) noexcept
{
    if (done <= 0)
        return;
    const float inv = 1.0f / (float) done;
    const float delta = next - previous;
    for (int i = 0; i < done - 1; ++i)
        out[i] = previous + ((float) (i + 1) * inv) * delta;
    out[done - 1] = next;
}

bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

float oscFrequency (float base, float ratio) noexcept
{
    const float f = base * ratio;
    if (! std::isfinite (f))
        return 440.0f;
    return std::clamp (f, 0.01f, 1000000.0f);
}

// Resonance falls towards the top of the range so the filter stays tame near Nyquist.
float resonanceScale (float cutoff, double sampleRate) noexcept
{
    const float k = CQ7Math::clamp01 ((float) (cutoff / (sampleRate * 0.5 * 0.9)));
    return 1.0f - 0.5f * k * k;
}

// Live parameter reads of one chunk.
struct Live
{
    const ParameterCache& cache;
    float operator() (int s) const noexcept { return cache.slots[s]->load (std::memory_order_relaxed); }
    float orElse (int s, float fallback) const noexcept
    {
        const auto* p = cache.slots[s];
        return p != nullptr ? p->load (std::memory_order_relaxed) : fallback;
    }
    bool bound (int s) const noexcept { return cache.slots[s] != nullptr; }
    static int truncate (float v) noexcept { return CQ7SafeInt::truncate ((double) v); }
};
} // namespace

float SynthVoice::pitchRatio (PitchMemoSlot slot, float key) noexcept
{
    PitchMemo& m = pitchRatioMemo[slot];
    if (! m.valid || ! sameBits (m.key, key))
    {
        m.key = key;
        m.value = std::exp2 (key);
        m.valid = true;
    }
    return m.value;
}

float SynthVoice::subSample (float freq) noexcept
{
    subFreq = freq;
    subPhase += (double) (freq / (float) (1 << subOctave)) / subSampleRate;
    // Whole cycles off, not just one: a pitch modulated far up can advance more than a cycle
    // per sample, and the phase must not grow without bound.
    if (subPhase >= 1.0)
        subPhase -= std::floor (subPhase);
    // Quarter-wave fold keeps the sine argument small.
    double d = subPhase - std::floor (subPhase + 0.5);
    if (std::abs (d) > 0.25)
        d = (d >= 0.0 ? 0.5 : -0.5) - d;
    return (float) std::sin (2.0 * CQ7Math::kPi * d);
}

// Noise that follows the level of the signal it is added to, like breath in a wind tone.
float SynthVoice::breathNoise (float signal) noexcept
{
    const float e = std::abs (signal);
    breathEnv += (e - breathEnv) * (e > breathEnv ? breathAttackCoef : breathReleaseCoef);
    breathGain += (std::min (1.0f, e / std::max (1e-5f, breathEnv)) - breathGain) * breathSmoothCoef;
    return CQ7VoiceRandom::nextBipolar (noise.state) * CQ7Math::clamp01 (breathGain * 2.2f);
}

void SynthVoice::fmRunScalar (int begin, int end) noexcept
{
    begin = std::clamp (begin, 0, kMax);
    end = std::clamp (end, begin, kMax);
    std::fill (fmOutBuf + begin, fmOutBuf + end, 0.0f);
    fmFinishRange (begin, end);
}

void SynthVoice::fmFinishRange (int begin, int end) noexcept
{
    begin = std::clamp (begin, 0, kMax);
    end = std::clamp (end, begin, kMax);
    std::fill (preFilterA + begin, preFilterA + end, 0.0f);
}

int SynthVoice::renderChunk (int n, int start) noexcept
{
    start = std::clamp (start, 0, kMax - 1);
    n = std::clamp (n, 0, kMax - start);
    const Live live { *cache };

    // Control.
    ControlTick tick;
    const int done = runControl (n, ampGainBuf + start, tick);
    const float fenv = tick.filterEnv;

    // LFOs, sources, matrix.
    const float lfoOut[2] = { lfoValue (lfo1), lfoValue (lfo2) };
    float* sv = matrix.sourceValues;
    sv[ModMatrix::srcOff] = 0.0f;
    sv[ModMatrix::srcLfo] = std::clamp (lfoOut[0], -1.0f, 1.0f);
    sv[ModMatrix::srcFilterEnv] = bipolar (fenv);
    sv[ModMatrix::srcAmpEnv] = bipolar (tick.lastAmp);
    sv[ModMatrix::srcVelocity] = bipolar (velocitySmoothed);
    sv[ModMatrix::srcAftertouch] = CQ7Math::clamp01 (aftertouch);
    sv[ModMatrix::srcModWheel] = CQ7Math::clamp01 (modWheel);
    sv[ModMatrix::srcKeyTrack] = std::clamp ((float) (currentNote - 60) / 48.0f, -1.0f, 1.0f);
    sv[ModMatrix::srcRandom] = randomValue;
    sv[ModMatrix::srcLfo2] = std::clamp (lfoOut[1], -1.0f, 1.0f);
    sv[ModMatrix::srcEnv3] = bipolar (tick.env3);
    sv[ModMatrix::srcEnvFollow] = CQ7Math::clamp01 (envFollow);
    matrix.accumulate();
    const float* d = matrix.destSums;

    // LFO depths and destinations.
    const float depth[2] = { CQ7Math::clamp01 (
                                 CQ7Math::clamp01 (live (Slot::lfoAmount) + live (Slot::lfoWheelDepth) * modWheel) +
                                 d[ModMatrix::lfoAmt]),
                             CQ7Math::clamp01 (live.orElse (Slot::lfo2Amount, 0.0f)) };
    const int lfoDest[2] = { Live::truncate (live (Slot::lfoDest)),
                             Live::truncate (live.orElse (Slot::lfo2Dest, 0.0f)) };
    float lfoPitchCents = 0.0f, cutMod = 0.0f, pwMod = 0.0f;
    for (int k = 0; k < 2; ++k)
    {
        const float v = lfoOut[k] * depth[k];
        switch (lfoDest[k])
        {
            case lfoToPitch:
                lfoPitchCents += v * 200.0f;
                break; // oscillator 1 only
            case lfoToCutoff:
                cutMod += v;
                break;
            case lfoToPulseWidth:
                pwMod += v * 0.4f;
                break;
            default:
                break;
        }
    }

    // Pitch.
    const float pitchEnvCents = pitchEnvValue * pitchEnvAmount * 100.0f;
    const float globalCents = pitchBend * 100.0f + live.orElse (Slot::masterTranspose, 0.0f) * 100.0f;
    float cents1 = d[ModMatrix::osc1Pitch] * 1200.0f + live (Slot::osc1Tune) * 100.0f + live (Slot::osc1Fine) +
                   d[ModMatrix::pitch] * 2400.0f + pitchEnvCents + lfoPitchCents;
    float cents2 = d[ModMatrix::osc2Pitch] * 1200.0f + live (Slot::osc2Tune) * 100.0f + live (Slot::osc2Detune) +
                   d[ModMatrix::pitch] * 2400.0f + pitchEnvCents;
    cents1 += globalCents;
    cents2 += globalCents;
    const float freq1Now = oscFrequency (currentFreq, pitchRatio (memoOsc1, cents1 / 1200.0f));
    const float freq2Now = oscFrequency (currentFreq, pitchRatio (memoOsc2, cents2 / 1200.0f));

    // Levels, shapes, volume and pan.
    ChunkState now;
    now.freq1 = freq1Now;
    now.freq2 = freq2Now;
    now.levels[0] = CQ7Math::clamp01 (live (Slot::mixOsc1) - d[ModMatrix::oscMix]);
    now.levels[1] = CQ7Math::clamp01 (live (Slot::mixOsc2) + d[ModMatrix::oscMix]);
    now.levels[2] = CQ7Math::clamp01 (live (Slot::subLevel) + d[ModMatrix::subLvl]);
    now.levels[3] = CQ7Math::clamp01 (live (Slot::noiseLevel) + d[ModMatrix::noiseLvl]);
    const bool pos1Bound = live.bound (Slot::osc1WtPos), pos2Bound = live.bound (Slot::osc2WtPos);
    const float pos1Sum = live.orElse (Slot::osc1WtPos, 0.0f) + d[ModMatrix::wt1Pos];
    const float pos2Sum = live.orElse (Slot::osc2WtPos, 0.0f) + d[ModMatrix::wt2Pos];
    now.shapes[0] = std::clamp (live (Slot::osc1Pw) + pwMod, 0.05f, 0.95f);
    now.shapes[1] = std::clamp (live (Slot::osc2Pw) + pwMod, 0.05f, 0.95f);
    now.shapes[2] = CQ7Math::clamp01 (pos1Sum);
    now.shapes[3] = CQ7Math::clamp01 (pos2Sum);
    now.wtMods[0] = d[ModMatrix::wt1Pos];
    now.wtMods[1] = d[ModMatrix::wt2Pos];
    now.wtMods[2] = pos1Sum;
    now.wtMods[3] = pos2Sum;
    now.fmFeedback = d[ModMatrix::fmFbk];
    now.volume = std::clamp (1.0f + d[ModMatrix::vol], 0.0f, 2.0f);
    const float panValue = d[ModMatrix::pan];
    const bool panZero = panValue == 0.0f;
    if (! panZero)
    {
        const float angle = panValue < -1.0f ? 0.0f : (std::min (panValue, 1.0f) + 1.0f) * 0.25f * CQ7Math::kPiF;
        now.pan[0] = kSqrt2 * std::cos (angle);
        now.pan[1] = kSqrt2 * std::sin (angle);
    }

    // The first chunk of a note starts where it is: no ramps.
    if (singleSampleNext)
    {
        chunkState = now;
        panWasZero = panZero;
    }
    const ChunkState& was = chunkState;
    const bool freqChanged = was.freq1 != now.freq1 || was.freq2 != now.freq2;
    bool shapesChanged = false, levelsChanged = false, wtModsChanged = false;
    for (int k = 0; k < 4; ++k)
    {
        shapesChanged = shapesChanged || was.shapes[k] != now.shapes[k];
        levelsChanged = levelsChanged || was.levels[k] != now.levels[k];
        wtModsChanged = wtModsChanged || was.wtMods[k] != now.wtMods[k];
    }
    const bool anyChanged = freqChanged || shapesChanged || levelsChanged || wtModsChanged;

    // Engine and FM range.
    const int engine = Live::truncate (live.orElse (Slot::engine, 0.0f));
    const bool isFm = engine == fmEngine;
    const bool isSubtractive = engine < fmEngine || engine > wavetableEngine; // 0, and any unknown value
    if (isFm)
    {
        if (fmRangeEnd == fmRangeBegin)
            fmRangeBegin = fmRangeEnd = start;
    }
    else if (fmRangeEnd > fmRangeBegin)
    {
        // The engine left FM inside this window: its pending samples are rendered now.
        const int begin = fmRangeBegin, end = fmRangeEnd;
        fmRangeBegin = fmRangeEnd = 0;
        fmRunScalar (begin, end);
    }

    // Filter 1 target.
    const int routing = std::clamp (Live::truncate (live.orElse (Slot::filterRouting, 0.0f)), 0, 2);
    const bool filter2On = routing != 0;
    const float velScale = velocitySmoothed * 0.5f + 0.5f;
    PitchMemo& keyMemo = pitchRatioMemo[memoKeyTrack];
    if (! keyMemo.valid || ! sameBits (keyMemo.key, currentFreq))
    {
        keyMemo.key = currentFreq;
        keyMemo.value = std::max (0.0f, 12.0f * std::log2 (std::max (currentFreq, 20.0f) / 110.0f));
        keyMemo.valid = true;
    }
    const float keySemis = keyMemo.value;
    const float octaves1 = 4.0f * d[ModMatrix::cutoff] + 2.0f * cutMod +
                           (live (Slot::filterEnvAmt) * velScale * 60.0f * fenv + keySemis * live (Slot::filterKeyTrk) +
                            aftertouch * 12.0f + (timbre - 0.5f) * 24.0f) *
                               kSemitoneOctaves;
    const float cutoff1 = live (Slot::filterCutoff) * pitchRatio (memoFilter1, octaves1);
    const float reso1 = live (Slot::filterReso) + d[ModMatrix::resonance];
    const float scale1 = resonanceScale (cutoff1, sampleRate);
    filter1L.rampTo (cutoff1, reso1, scale1, done);

    // Filter 2 target: envelope and key tracking only.
    float cutoff2 = 0.0f, reso2 = 0.0f, scale2 = 1.0f;
    if (filter2On)
    {
        const float octaves2 = (live.orElse (Slot::filter2EnvAmt, 0.0f) * velScale * 60.0f * fenv +
                                live.orElse (Slot::filter2KeyTrk, 0.0f) * keySemis) *
                               kSemitoneOctaves;
        cutoff2 = live.orElse (Slot::filter2Cutoff, 1000.0f) * pitchRatio (memoFilter2, octaves2);
        reso2 = live.orElse (Slot::filter2Reso, 0.0f);
        scale2 = resonanceScale (cutoff2, sampleRate);
        filter2L.rampTo (cutoff2, reso2, scale2, done);
        // A filter that comes back starts at its target, not from values it had long ago.
        if (! filter2Live)
            filter2L.snapToTarget();
        filter2Live = true;
    }
    else
    {
        filter2Live = false;
    }

    // Side-channel filters, while spread subtractive unison makes a side signal.
    const bool sideRuns = unisonWidthRaw > 0.0f && isSubtractive;
    if (sideRuns)
    {
        filter1R.rampTo (cutoff1, reso1, scale1, done);
        if (! filter1RLive)
            filter1R.snapToTarget();
        filter1RLive = true;
        if (filter2On)
        {
            filter2R.rampTo (cutoff2, reso2, scale2, done);
            if (! filter2RLive)
                filter2R.snapToTarget();
            filter2RLive = true;
        }
        else
        {
            filter2RLive = false;
        }
    }
    else
    {
        filter1RLive = false;
        filter2RLive = false;
    }

    // Coefficient records for the filter batch.
    coefTrack1L.record (filter1L, start, done);
    if (filter2On)
    {
        coefTrack2L.record (filter2L, start, done);
        windowSummary[3] = 1;
    }
    if (sideRuns)
    {
        coefTrack1R.record (filter1R, start, done);
        if (filter2On)
            coefTrack2R.record (filter2R, start, done);
    }

    // Drive amount and the chunk's markers.
    const float dDrive = d[ModMatrix::driveAmt];
    const float chunkDriveAmount = dDrive != 0.0f ? CQ7Math::clamp01 (driveAmount + dDrive) : driveAmount;
    chunkFold[start] = live.orElse (Slot::oscFoldAmount, 0.0f);
    chunkLen[start] = (std::int16_t) done;
    chunkDrive[start] = chunkDriveAmount;
    chunkTrim[start] = CQ7EngineLevels::kPost[CQ7EngineLevels::postIndex (engine)];

    // Per-sample flags, volume and pan.
    const bool panActive = ! (panZero && panWasZero);
    if (done >= 1)
    {
        const auto flags = (std::uint8_t) (routing | (panActive ? kPanBit : 0));
        std::fill (routeFlags + start, routeFlags + start + done, flags);
        std::fill (filter2Marks + start, filter2Marks + start + done, (std::uint8_t) (filter2On ? 1 : 0));
        std::fill (side1Marks + start, side1Marks + start + done, kMarkUnused);
        std::fill (side2Marks + start, side2Marks + start + done, kMarkUnused);
    }
    routeFlags[start] |= (std::uint8_t) (kChunkStartBit | (filter2On ? 0 : kFilter2OffBit));
    if (! filter2On)
        filter2Marks[start] = kMarkUnused;
    ramp (volumeBuf + start, done, was.volume, now.volume);
    if (panActive)
    {
        ramp (panLBuf + start, done, was.pan[0], now.pan[0]);
        ramp (panRBuf + start, done, was.pan[1], now.pan[1]);
    }

    // The engine.
    int sideSamples = 0;
    float freq1[kMax];
    ramp (freq1, done, was.freq1, now.freq1);
    const bool subNoiseNeeded =
        now.levels[2] != 0.0f || now.levels[3] != 0.0f || was.levels[2] != 0.0f || was.levels[3] != 0.0f;
    float subLevels[kMax], noiseLevels[kMax];
    if (subNoiseNeeded || isFm)
    {
        ramp (subLevels, done, was.levels[2], now.levels[2]);
        ramp (noiseLevels, done, was.levels[3], now.levels[3]);
    }

    if (done >= 1 && isFm)
    {
        std::copy (freq1, freq1 + done, fmFreqBuf + start);
        ramp (fmFeedbackModBuf + start, done, was.fmFeedback, now.fmFeedback);
        std::copy (subLevels, subLevels + done, subLevelBuf + start);
        std::copy (noiseLevels, noiseLevels + done, noiseLevelBuf + start);
        std::fill (fmFreqChanged + start, fmFreqChanged + start + done, (std::uint8_t) (freqChanged ? 1 : 0));
        fmFreqChanged[start] = 1;
    }
    else if (done >= 1 && isSubtractive)
    {
        float freq2[kMax], pw1[kMax], pw2[kMax], wt1[kMax], wt2[kMax], l1[kMax], l2[kMax];
        ramp (freq2, done, was.freq2, now.freq2);
        ramp (pw1, done, was.shapes[0], now.shapes[0]);
        ramp (pw2, done, was.shapes[1], now.shapes[1]);
        ramp (wt1, done, was.shapes[2], now.shapes[2]);
        ramp (wt2, done, was.shapes[3], now.shapes[3]);
        ramp (l1, done, was.levels[0], now.levels[0]);
        ramp (l2, done, was.levels[1], now.levels[1]);

        float mid1[kMax], side1[kMax], mid2[kMax], side2[kMax], syncFrac[kMax];
        std::uint8_t syncMarks[kMax];
        const bool perSample = freqChanged || shapesChanged;
        osc1.renderChunk (done, freq1, pw1, pos1Bound ? wt1 : nullptr, perSample, nullptr, mid1, side1, syncMarks,
                          syncFrac, nullptr);
        osc2.renderChunk (done, freq2, pw2, pos2Bound ? wt2 : nullptr, perSample, oscSyncOn ? syncMarks : nullptr, mid2,
                          side2, nullptr, nullptr, syncFrac);

        const float ring = live.orElse (Slot::oscRingMix, 0.0f);
        const bool ringOn = ring > kRingThreshold;
        const bool wide = unisonWidthRaw > 0.0f;
        // Offsets from asymmetric waves, ring products and sync resets would push the filters.
        const bool dcArmed = osc1.asymmetric || osc2.asymmetric || ringOn || oscSyncOn;
        const float trim = CQ7EngineLevels::kOutput[subtractive];
        // Samples the correction stays up after its sources stop; saturating, since dcCoef is
        // still 0 on a voice that was never prepared.
        const int dcHoldSamples = CQ7SafeInt::truncate ((double) (8.0f / std::max (1e-9f, dcCoef)));

        for (int i = 0; i < done; ++i)
        {
            float rm = 0.0f, rs = 0.0f;
            if (ringOn)
            {
                rm = 2.0f * ring * (mid1[i] * mid2[i] + (wide ? 0.25f * side1[i] * side2[i] : 0.0f));
                if (wide)
                    rs = 2.0f * ring * (mid1[i] * side2[i] + mid2[i] * side1[i]);
            }
            float mid = mid1[i] * l1[i] + mid2[i] * l2[i] + rm;
            const float beforeSub = mid;
            if (subNoiseNeeded && subLevels[i] > 0.0f)
                mid += subLevels[i] * subSample (freq1[i]);
            if (subNoiseNeeded && noiseLevels[i] > 0.0f)
                mid += noiseLevels[i] * (breathOn ? breathNoise (beforeSub) : noise.process());

            const float s1 = side1[i] * l1[i] + rs;
            const float s2 = side2[i] * l2[i];

            if (dcArmed || dcState != 0.0f)
            {
                if (dcArmed)
                {
                    dcHold = dcHoldSamples;
                    dcFade = std::min (1.0f, dcFade + 2.25f * dcCoef);
                }
                else if (dcHold > 0)
                {
                    --dcHold;
                }
                else
                {
                    dcFade = std::max (0.0f, dcFade - 2.25f * dcCoef);
                }
                const float y = dcState + dcCoef * (mid - dcState);
                mid -= dcFade * y;
                dcState = (! dcArmed && dcFade == 0.0f) ? 0.0f : y;
            }

            const int at = start + i;
            preFilterA[at] = mid * trim * 0.5f;
            if (wide)
            {
                const float s = (s1 + s2) * trim * 0.5f;
                if (s != 0.0f)
                {
                    routeFlags[at] |= kSideBit;
                    preFilterB[at] = s * 0.5f;
                    side1Marks[at] = 1;
                    if (filter2On)
                        side2Marks[at] = 1;
                    ++sideSamples;
                }
            }
        }
    }
    else if (done >= 1)
    {
        // Engines with their own sound source; the sub oscillator and noise join at the level
        // they have in the subtractive engine, after the post trim.
        float engineOut[kMax];
        std::fill (engineOut, engineOut + done, 0.0f);
        switch (engine)
        {
            case granularEngine:
                granular.freq = std::clamp (freq1[done - 1], 20.0f, 20000.0f);
                break;
            case additiveEngine:
            {
                float posA[kMax], posB[kMax];
                ramp (posA, done, was.wtMods[2], now.wtMods[2]);
                ramp (posB, done, was.wtMods[3], now.wtMods[3]);
                for (int i = 0; i < done; ++i)
                {
                    if (i == 0 || freqChanged)
                        additive.frequency = freq1[i];
                    if (i == 0 || anyChanged)
                    {
                        additive.morphTarget[0] = CQ7Math::clamp01 (posA[i]);
                        additive.morphTarget[1] = CQ7Math::clamp01 (posB[i]);
                    }
                    if (additive.snapMorph)
                    {
                        additive.morphCurrent[0] = additive.morphTarget[0];
                        additive.morphCurrent[1] = additive.morphTarget[1];
                        additive.snapMorph = false;
                    }
                }
                break;
            }
            case modalEngine:
                for (int i = 0; i < done; ++i)
                    if (i == 0 || freqChanged)
                        modal.setFrequency (freq1[i]);
                break;
            case wavetableEngine:
            {
                float mod1[kMax], mod2[kMax];
                ramp (mod1, done, was.wtMods[0], now.wtMods[0]);
                ramp (mod2, done, was.wtMods[1], now.wtMods[1]);
                wavetable.renderChunk (done, freq1, freqChanged, mod1, mod2, anyChanged, engineOut);
                break;
            }
            default: // the string: its loop is still to come
                break;
        }

        const float factor = CQ7EngineLevels::kOutput[engine];
        const float subNoiseFactor = CQ7EngineLevels::kSubNoise / CQ7EngineLevels::kPost[engine];
        for (int i = 0; i < done; ++i)
        {
            float x = engineOut[i] * factor;
            if (subNoiseNeeded && (subLevels[i] > 0.0f || noiseLevels[i] > 0.0f))
            {
                const float noiseSample = breathOn ? breathNoise (x) : noise.process();
                const float sub = subSample (freq1[i]);
                x = x + (noiseLevels[i] * noiseSample + subLevels[i] * sub) * subNoiseFactor;
            }
            preFilterA[start + i] = x * 0.5f;
        }
    }

    // What the window's consumers may skip.
    const auto sideSome = (std::uint8_t) ((sideSamples < done ? 2 : 0) | (sideSamples > 0 ? 1 : 0));
    windowSummary[0] |= (std::uint8_t) ((filter2On ? 0 : 2) | (filter2On ? 1 : 0));
    windowSummary[1] |= sideSome;
    windowSummary[2] |= filter2On ? sideSome : (std::uint8_t) 2;

    if (isFm)
        fmRangeEnd = start + done;
    chunkState = now;
    panWasZero = panZero;
    singleSampleNext = false;
    return done;
}

// One control chunk of a voice: LFOs and matrix, the chunk's end values and what changed, filter
// targets and coefficient records, the chunk markers, then the engine (SynthVoice_Engines.cpp).

#include "dsp/voice/SynthVoice.h"

#include "dsp/CQ7Math.h"
#include "dsp/voice/CQ7ChunkMath.h"
#include "dsp/voice/CQ7ChunkRoute.h"
#include "dsp/voice/CQ7EngineLevels.h"
#include "dsp/voice/CQ7Simd.h"
#include "dsp/voice/ParamIntake.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace
{
namespace Slot = CQ7CacheSlots;
using CQ7Simd::F4;
using namespace CQ7ChunkMath;

constexpr int kMax = SynthVoice::kBufferSize;

using CQ7ChunkRoute::kChunkStartBit;
using CQ7ChunkRoute::kFilter2OffBit;
using CQ7ChunkRoute::kPanBit;
using CQ7ChunkRoute::kSideBit;
constexpr std::uint8_t kMarkUnused = 2;

// The usual chunk length, for which the marks and ramps below get code sized at build time.
constexpr int kUsualChunk = 32;

// n bytes of `value` from out on.
void fillMarks (std::uint8_t* out, int n, std::uint8_t value) noexcept
{
    if (n == kUsualChunk)
        std::memset (out, value, kUsualChunk);
    else
        std::memset (out, value, (size_t) n);
}

// CQ7Engine::ramp, the usual length apart; inlined, as its call would cost a good part of it.
[[gnu::always_inline]] inline void rampChunk (float* out, int n, float previous, float next) noexcept
{
    if (n == kUsualChunk)
        CQ7Engine::ramp (out, kUsualChunk, previous, next);
    else
        CQ7Engine::ramp (out, n, previous, next);
}

// The first four floats of a chunk's values: the two pitches, then the first two shapes.
const float* headOf (const CQ7Engine::ChunkValues& values) noexcept
{
    static_assert (offsetof (CQ7Engine::ChunkValues, freq1) == 0 && offsetof (CQ7Engine::ChunkValues, freq2) == 4 &&
                   offsetof (CQ7Engine::ChunkValues, shapes) == 8);
    return reinterpret_cast<const float*> (&values);
}

// A filter that comes back starts at its target, not from values it had long ago.
void rampFilter (LadderFilter& filter, bool& live, float cutoff, float reso, float scale, int done,
                 const LadderFilter::CutoffCoefs& made) noexcept
{
    filter.rampTo (cutoff, reso, scale, done, &made);
    if (! live)
        filter.snapToTarget();
    live = true;
}
} // namespace

float SynthVoice::keyTrackSemitones() noexcept
{
    PitchMemo& keyMemo = pitchRatioMemo[memoKeyTrack];
    if (! keyMemo.valid || ! CQ7Math::sameBits (keyMemo.key, currentFreq))
    {
        keyMemo.key = currentFreq;
        keyMemo.value = std::max (0.0f, 12.0f * std::log2 (std::max (currentFreq, 20.0f) / 110.0f));
        keyMemo.valid = true;
    }
    return keyMemo.value;
}

SynthVoice::LfoMods SynthVoice::modulate (const ParamIntake& live, const ControlTick& tick) noexcept
{
    // LFOs, sources, matrix. An LFO with no destination and no route from it is not evaluated.
    const int lfoDest[2] = { ParamIntake::truncate (live.value (Slot::lfoDest)),
                             ParamIntake::truncate (live.valueOr (Slot::lfo2Dest, 0.0f)) };
    const float lfo2Amount = CQ7Math::clamp01 (live.valueOr (Slot::lfo2Amount, 0.0f));
    const std::uint32_t routed = matrix.sourcesRead();
    const bool lfoRead[2] = { lfoMoves (lfoDest[0]) || (routed >> ModMatrix::srcLfo & 1u) != 0,
                              (lfoMoves (lfoDest[1]) && lfo2Amount != 0.0f) ||
                                  (routed >> ModMatrix::srcLfo2 & 1u) != 0 };
    const float lfoOut[2] = { lfoRead[0] ? lfoValue (lfo1) : 0.0f, lfoRead[1] ? lfoValue (lfo2) : 0.0f };
    float* sv = matrix.sourceValues;
    sv[ModMatrix::srcOff] = 0.0f;
    sv[ModMatrix::srcLfo] = std::clamp (lfoOut[0], -1.0f, 1.0f);
    sv[ModMatrix::srcFilterEnv] = bipolar (tick.filterEnv);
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
    const float depth[2] = { CQ7Math::clamp01 (CQ7Math::clamp01 (live.value (Slot::lfoAmount) +
                                                                 live.value (Slot::lfoWheelDepth) * modWheel) +
                                               d[ModMatrix::lfoAmt]),
                             lfo2Amount };
    LfoMods mods;
    for (int k = 0; k < 2; ++k)
    {
        const float v = lfoOut[k] * depth[k];
        switch (lfoDest[k])
        {
            case lfoToPitch:
                mods.pitchCents += v * 200.0f;
                break; // oscillator 1 only
            case lfoToCutoff:
                mods.cutoff += v;
                break;
            case lfoToPulseWidth:
                mods.pulseWidth += v * 0.4f;
                break;
            default:
                break;
        }
    }
    return mods;
}

SynthVoice::ChunkState SynthVoice::chunkValues (const ParamIntake& live, const LfoMods& lfo) noexcept
{
    const float* d = matrix.destSums;

    // Pitch.
    const float pitchEnvCents = pitchEnvValue * pitchEnvAmount * 100.0f;
    const float globalCents = pitchBend * 100.0f + live.valueOr (Slot::masterTranspose, 0.0f) * 100.0f;
    float cents1 = d[ModMatrix::osc1Pitch] * 1200.0f + live.value (Slot::osc1Tune) * 100.0f +
                   live.value (Slot::osc1Fine) + d[ModMatrix::pitch] * 2400.0f + pitchEnvCents + lfo.pitchCents;
    float cents2 = d[ModMatrix::osc2Pitch] * 1200.0f + live.value (Slot::osc2Tune) * 100.0f +
                   live.value (Slot::osc2Detune) + d[ModMatrix::pitch] * 2400.0f + pitchEnvCents;
    cents1 += globalCents;
    cents2 += globalCents;

    // Levels, shapes, volume and pan.
    ChunkState now;
    now.freq1 = oscFrequency (currentFreq, pitchRatio (memoOsc1, cents1 / 1200.0f));
    now.freq2 = oscFrequency (currentFreq, pitchRatio (memoOsc2, cents2 / 1200.0f));
    now.levels[0] = CQ7Math::clamp01 (live.value (Slot::mixOsc1) - d[ModMatrix::oscMix]);
    now.levels[1] = CQ7Math::clamp01 (live.value (Slot::mixOsc2) + d[ModMatrix::oscMix]);
    now.levels[2] = CQ7Math::clamp01 (live.value (Slot::subLevel) + d[ModMatrix::subLvl]);
    now.levels[3] = CQ7Math::clamp01 (live.value (Slot::noiseLevel) + d[ModMatrix::noiseLvl]);
    const float pos1Sum = live.valueOr (Slot::osc1WtPos, 0.0f) + d[ModMatrix::wt1Pos];
    const float pos2Sum = live.valueOr (Slot::osc2WtPos, 0.0f) + d[ModMatrix::wt2Pos];
    now.shapes[0] = std::clamp (live.value (Slot::osc1Pw) + lfo.pulseWidth, 0.05f, 0.95f);
    now.shapes[1] = std::clamp (live.value (Slot::osc2Pw) + lfo.pulseWidth, 0.05f, 0.95f);
    now.shapes[2] = CQ7Math::clamp01 (pos1Sum);
    now.shapes[3] = CQ7Math::clamp01 (pos2Sum);
    now.wtMods[0] = d[ModMatrix::wt1Pos];
    now.wtMods[1] = d[ModMatrix::wt2Pos];
    now.wtMods[2] = pos1Sum;
    now.wtMods[3] = pos2Sum;
    now.fmFeedback = d[ModMatrix::fmFbk];
    now.volume = std::clamp (1.0f + d[ModMatrix::vol], 0.0f, 2.0f);
    const float panValue = d[ModMatrix::pan];
    if (panValue != 0.0f)
        panGains (panValue, now.pan);
    return now;
}

SynthVoice::FilterTargets SynthVoice::filterTargets (const ParamIntake& live, float fenv, float cutMod) noexcept
{
    const float* d = matrix.destSums;
    FilterTargets t;
    t.route.routing = std::clamp (ParamIntake::truncate (live.valueOr (Slot::filterRouting, 0.0f)), 0, 2);
    t.route.filter2On = t.route.routing != 0;

    // Filter 1: envelope, key tracking, pressure, timbre, LFO and matrix.
    const float velScale = velocitySmoothed * 0.5f + 0.5f;
    const float keySemis = keyTrackSemitones();
    const float octaves1 = 4.0f * d[ModMatrix::cutoff] + 2.0f * cutMod +
                           (live.value (Slot::filterEnvAmt) * velScale * 60.0f * fenv +
                            keySemis * live.value (Slot::filterKeyTrk) + aftertouch * 12.0f + (timbre - 0.5f) * 24.0f) *
                               kSemitoneOctaves;
    t.cutoff1 = live.value (Slot::filterCutoff) * pitchRatio (memoFilter1, octaves1);
    t.reso1 = live.value (Slot::filterReso) + d[ModMatrix::resonance];
    t.scale1 = resonanceScale (t.cutoff1, sampleRate);

    // Filter 2: envelope and key tracking only.
    if (t.route.filter2On)
    {
        const float octaves2 = (live.valueOr (Slot::filter2EnvAmt, 0.0f) * velScale * 60.0f * fenv +
                                live.valueOr (Slot::filter2KeyTrk, 0.0f) * keySemis) *
                               kSemitoneOctaves;
        t.cutoff2 = live.valueOr (Slot::filter2Cutoff, 1000.0f) * pitchRatio (memoFilter2, octaves2);
        t.reso2 = live.valueOr (Slot::filter2Reso, 0.0f);
        t.scale2 = resonanceScale (t.cutoff2, sampleRate);
    }
    return t;
}

// Inlined into renderChunk, its one caller, as is writeChunkMarkers.
[[gnu::always_inline]] inline SynthVoice::FilterRoute
SynthVoice::setFilterTargets (const FilterTargets& t, bool sideRuns, int start, int done) noexcept
{
    const FilterRoute route = t.route;
    const bool filter2On = route.filter2On;
    filter1L.rampTo (t.cutoff1, t.reso1, t.scale1, done, &t.made1);
    if (filter2On)
        rampFilter (filter2L, filter2Live, t.cutoff2, t.reso2, t.scale2, done, t.made2);
    else
        filter2Live = false;

    // Side-channel filters, while spread subtractive unison makes a side signal.
    if (sideRuns)
    {
        rampFilter (filter1R, filter1RLive, t.cutoff1, t.reso1, t.scale1, done, t.made1);
        if (filter2On)
            rampFilter (filter2R, filter2RLive, t.cutoff2, t.reso2, t.scale2, done, t.made2);
        else
            filter2RLive = false;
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
        recordedTracks |= 1;
    }
    if (sideRuns)
    {
        coefTrack1R.record (filter1R, start, done);
        recordedTracks |= filter2On ? 6 : 2;
        if (filter2On)
            coefTrack2R.record (filter2R, start, done);
    }
    return route;
}

[[gnu::always_inline]] inline void SynthVoice::writeChunkMarkers (const ParamIntake& live, const FilterRoute& route,
                                                                  bool panActive, int engine, int start,
                                                                  int done) noexcept
{
    // Fold, drive and trim of the chunk, at its start.
    const float dDrive = matrix.destSums[ModMatrix::driveAmt];
    const float chunkDriveAmount = dDrive != 0.0f ? CQ7Math::clamp01 (driveAmount + dDrive) : driveAmount;
    chunkFold[start] = live.valueOr (Slot::oscFoldAmount, 0.0f);
    chunkLen[start] = (std::int16_t) done;
    chunkDrive[start] = chunkDriveAmount;
    chunkTrim[start] = CQ7EngineLevels::kPost[CQ7EngineLevels::postIndex (engine)];

    // Per-sample flags and marks.
    const bool filter2On = route.filter2On;
    if (done >= 1)
    {
        const auto flags = (std::uint8_t) (route.routing | (panActive ? kPanBit : 0));
        fillMarks (routeFlags + start, done, flags);
        fillMarks (filter2Marks + start, done, (std::uint8_t) (filter2On ? 1 : 0));
        fillMarks (side1Marks + start, done, kMarkUnused);
        fillMarks (side2Marks + start, done, kMarkUnused);
    }
    routeFlags[start] |= (std::uint8_t) (kChunkStartBit | (filter2On ? 0 : kFilter2OffBit));
    if (! filter2On)
        filter2Marks[start] = kMarkUnused;
}

void SynthVoice::markSide (int start, int done, bool filter2On) noexcept
{
    for (int at = start; at < start + done; ++at)
        if (side1Marks[at] == 1)
        {
            routeFlags[at] |= kSideBit;
            if (filter2On)
                side2Marks[at] = 1;
        }
}

int SynthVoice::renderChunk (int n, int start) noexcept
{
    start = std::clamp (start, 0, kMax - 1);
    n = std::clamp (n, 0, kMax - start);
    const ParamIntake live { *cache };

    // Control, LFOs and matrix.
    ControlTick tick;
    int done = 0;
    if (controlPrepared)
    {
        // Run by the part for its voices side by side: this is the window's one chunk.
        tick = preparedTick;
        done = std::min ((int) preparedCount, n);
        controlPrepared = false;
    }
    else
    {
        done = runControl (n, ampGainBuf + start, tick);
    }
    // The chunk's end values and filter targets, from the part's lanes or computed here; the first
    // chunk of a note starts where it is: no ramps.
    if (! valuesPrepared)
    {
        const LfoMods lfo = modulate (live, tick);
        preparedNow = chunkValues (live, lfo);
        preparedTargets = filterTargets (live, tick.filterEnv, lfo.cutoff);
    }
    valuesPrepared = false;
    const ChunkState& now = preparedNow;
    const FilterTargets& targets = preparedTargets;
    const bool panZero = matrix.destSums[ModMatrix::pan] == 0.0f;
    if (singleSampleNext)
    {
        chunkState = now;
        panWasZero = panZero;
    }
    const ChunkState& was = chunkState;
    // What moved, four values to a compare (as != sees them: -0 equals +0, NaN always moved); the
    // two pitches are the first two of the values' first four.
    const auto moved = [] (const float* a, const float* b) { return ~(F4::load (a) == F4::load (b)); };
    const bool freqChanged = (moved (headOf (was), headOf (now)).bits() & 3) != 0;
    const bool shapesChanged = moved (was.shapes, now.shapes).any();
    const bool anyChanged =
        freqChanged || shapesChanged || (moved (was.levels, now.levels) | moved (was.wtMods, now.wtMods)).any();

    // Engine, FM range, filters and markers.
    const int engine = ParamIntake::truncate (live.valueOr (Slot::engine, 0.0f));
    // The engine's values are read only when the part's moved since it last read them.
    if (partStamp != nullptr && engineStamps[CQ7EngineLevels::postIndex (engine)] != *partStamp)
        takeEngineParameters (engine);
    const bool isFm = engine == fmEngine;
    const bool isSubtractive = engine < fmEngine || engine > wavetableEngine; // 0, and any unknown value
    if (isFm && fmRangeEnd == fmRangeBegin)
    {
        // The usual FM chunk opens the window's range (followFmRange's first case).
        fmRangeBegin = fmRangeEnd = start;
        fmSubNoise = false;
    }
    else if (isFm || fmRangeEnd > fmRangeBegin)
        followFmRange (isFm, start);
    const FilterRoute route = setFilterTargets (targets, isSubtractive && oscSection.makesSide(), start, done);
    const bool panActive = ! (panZero && panWasZero);
    writeChunkMarkers (live, route, panActive, engine, start, done);

    // Volume and pan.
    rampChunk (volumeBuf + start, done, was.volume, now.volume);
    if (panActive)
    {
        rampChunk (panLBuf + start, done, was.pan[0], now.pan[0]);
        rampChunk (panRBuf + start, done, was.pan[1], now.pan[1]);
    }

    // The engine, with oscillator 1's pitch and the sub and noise levels every engine may add. FM
    // ramps the pitch itself, straight into its queue, from the same two values.
    float freq1[kMax];
    if (! isFm)
        rampChunk (freq1, done, was.freq1, now.freq1);
    // Sub and noise are levels 2 and 3.
    const auto nonZero = [] (const float* a) { return ~(F4::load (a) == F4::zero()); };
    const bool subNoiseNeeded = ((nonZero (now.levels) | nonZero (was.levels)).bits() & 12) != 0;
    float subLevels[kMax], noiseLevels[kMax];
    if (subNoiseNeeded)
    {
        rampChunk (subLevels, done, was.levels[2], now.levels[2]);
        rampChunk (noiseLevels, done, was.levels[3], now.levels[3]);
    }
    int sideSamples = 0;
    if (done >= 1)
    {
        CQ7Engine::Chunk chunk;
        chunk.n = done;
        chunk.start = start;
        chunk.freq = isFm ? nullptr : freq1;
        chunk.was = &was;
        chunk.now = &now;
        chunk.freqChanged = freqChanged;
        chunk.shapesChanged = shapesChanged;
        chunk.anyChanged = anyChanged;
        chunk.subNoise = subNoiseNeeded;
        chunk.subLevels = subLevels;
        chunk.noiseLevels = noiseLevels;
        chunk.cache = cache;
        sideSamples = renderEngine (engine, chunk);
        if (sideSamples > 0)
            markSide (start, done, route.filter2On);
    }

    // What the window's consumers may skip.
    const bool filter2On = route.filter2On;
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

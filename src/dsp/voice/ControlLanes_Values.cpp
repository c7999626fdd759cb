// The chunk's values for a part's voices side by side: LFO values, the matrix's sources and sums,
// the end values and the filter targets, one lane per voice, the part's values read once.

#include "dsp/voice/ControlLanes.h"

#include "dsp/CQ7Math.h"
#include "dsp/voice/CQ7ChunkMath.h"
#include "dsp/voice/CQ7CutoffLanes.h"
#include "dsp/voice/CQ7LaneTranspose.h"
#include "dsp/voice/CQ7SimdWide.h"
#include "dsp/voice/ParamIntake.h"
#include "dsp/voice/SynthVoice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
namespace Slot = CQ7CacheSlots;
using namespace CQ7ChunkMath;

constexpr int kLanes = ControlLanes::kLanes;
constexpr int kRoutes = CQ7Limits::kModSlots;
using Row = float[kLanes];
using CQ7Simd::F8;
using Values = CQ7Engine::ChunkValues;

// ChunkValues from freq1 to volume, sixteen floats in a row; the pan gains follow.
constexpr int kNowRows = 16;
enum NowRow
{
    nowFreq1 = 0,
    nowFreq2,
    nowShapes,
    nowWtMods = nowShapes + 4,
    nowLevels = nowWtMods + 4,
    nowFmFeedback = nowLevels + 4,
    nowVolume
};
static_assert (offsetof (Values, shapes) == nowShapes * sizeof (float) &&
               offsetof (Values, wtMods) == nowWtMods * sizeof (float) &&
               offsetof (Values, levels) == nowLevels * sizeof (float) &&
               offsetof (Values, fmFeedback) == nowFmFeedback * sizeof (float) &&
               offsetof (Values, volume) == nowVolume * sizeof (float) &&
               offsetof (Values, pan) == kNowRows * sizeof (float));
static_assert (ModMatrix::kDestinations == 16);

// What the chunk reads of the part's values, and the matrix's routes that count, in slot order.
struct PartValues
{
    int lfoDest[2] {};
    float lfo2Amount = 0.0f, lfoAmount = 0.0f, lfoWheelDepth = 0.0f;
    float transposeCents = 0.0f, tune1Cents = 0.0f, fine1 = 0.0f, tune2Cents = 0.0f, detune2 = 0.0f;
    float mix1 = 0.0f, mix2 = 0.0f, sub = 0.0f, noise = 0.0f, wtPos1 = 0.0f, wtPos2 = 0.0f, pw1 = 0.0f, pw2 = 0.0f;
    float envAmt1 = 0.0f, keyTrk1 = 0.0f, cutoff1 = 0.0f, reso1 = 0.0f;
    float envAmt2 = 0.0f, keyTrk2 = 0.0f, cutoff2 = 0.0f, reso2 = 0.0f;
    // Routes 0..routes-1 (readPart writes no more; nothing reads past them).
    int routes = 0;
    int src[kRoutes], dst[kRoutes];
    float amount[kRoutes];
};

// Per lane: the inputs from each voice, the matrix's sources and sums, and what the voices take.
struct ValueRows
{
    alignas (64) Row filterEnv, env3, lastAmp, velocity, aftertouch, modWheel, note, random, follow;
    alignas (64) Row lfo[2];
    alignas (64) Row pitchEnvCents, bend, timbre, keySemis;
    alignas (64) Row sums[ModMatrix::kDestinations];
    alignas (64) Row keys1, keys2, octaves1, octaves2, reso1;
    // The chunk's end values in ChunkValues order, freq1 to volume; a voice's column is its values.
    alignas (64) Row now[kNowRows];
    // From the voices' exp2 memos: the oscillators' and the filters' pitch ratios; then the cutoffs
    // and resonance scales.
    alignas (64) Row base, ratios1, ratios2, filterRatios1, filterRatios2;
    alignas (64) Row cutoff1, scale1, cutoff2, scale2;
    alignas (64) double rate[kLanes];
};

PartValues readPart (const ParamIntake& live, const ModMatrix& matrix) noexcept
{
    PartValues p;
    p.lfoDest[0] = ParamIntake::truncate (live.value (Slot::lfoDest));
    p.lfoDest[1] = ParamIntake::truncate (live.valueOr (Slot::lfo2Dest, 0.0f));
    p.lfo2Amount = CQ7Math::clamp01 (live.valueOr (Slot::lfo2Amount, 0.0f));
    p.lfoAmount = live.value (Slot::lfoAmount);
    p.lfoWheelDepth = live.value (Slot::lfoWheelDepth);
    p.transposeCents = live.valueOr (Slot::masterTranspose, 0.0f) * 100.0f;
    p.tune1Cents = live.value (Slot::osc1Tune) * 100.0f;
    p.fine1 = live.value (Slot::osc1Fine);
    p.tune2Cents = live.value (Slot::osc2Tune) * 100.0f;
    p.detune2 = live.value (Slot::osc2Detune);
    p.mix1 = live.value (Slot::mixOsc1);
    p.mix2 = live.value (Slot::mixOsc2);
    p.sub = live.value (Slot::subLevel);
    p.noise = live.value (Slot::noiseLevel);
    p.wtPos1 = live.valueOr (Slot::osc1WtPos, 0.0f);
    p.wtPos2 = live.valueOr (Slot::osc2WtPos, 0.0f);
    p.pw1 = live.value (Slot::osc1Pw);
    p.pw2 = live.value (Slot::osc2Pw);
    p.envAmt1 = live.value (Slot::filterEnvAmt);
    p.keyTrk1 = live.value (Slot::filterKeyTrk);
    p.cutoff1 = live.value (Slot::filterCutoff);
    p.reso1 = live.value (Slot::filterReso);
    p.envAmt2 = live.valueOr (Slot::filter2EnvAmt, 0.0f);
    p.keyTrk2 = live.valueOr (Slot::filter2KeyTrk, 0.0f);
    p.cutoff2 = live.valueOr (Slot::filter2Cutoff, 1000.0f);
    p.reso2 = live.valueOr (Slot::filter2Reso, 0.0f);
    for (int k = 0; k < kRoutes; ++k)
        if (matrix.src[k] > ModMatrix::srcOff && matrix.src[k] < ModMatrix::kSources &&
            matrix.dst[k] > ModMatrix::off && matrix.dst[k] < ModMatrix::kDestinations)
        {
            p.src[p.routes] = matrix.src[k];
            p.dst[p.routes] = matrix.dst[k];
            p.amount[p.routes] = matrix.amount[k];
            ++p.routes;
        }
    return p;
}

// Bit i set where matrices[i] routes as matrices[0]: the same sources, destinations and amounts
// bit for bit (of count <= 16).
typedef long long RouteBits __attribute__ ((vector_size (32)));
static_assert (offsetof (ModMatrix, dst) == offsetof (ModMatrix, src) + sizeof (RouteBits) &&
               offsetof (ModMatrix, amount) == offsetof (ModMatrix, dst) + sizeof (RouteBits) &&
               sizeof (ModMatrix::src) == sizeof (RouteBits));

CQ7_LANES_INLINE RouteBits routeBits (const ModMatrix& m, int j)
{
    RouteBits bits;
    std::memcpy (&bits, reinterpret_cast<const char*> (m.src) + j * sizeof (RouteBits), sizeof (bits));
    return bits;
}

CQ7_WIDE_CLONES std::uint32_t routesLikeFirst (const ModMatrix* const* matrices, int count)
{
    const RouteBits first[3] = { routeBits (*matrices[0], 0), routeBits (*matrices[0], 1),
                                 routeBits (*matrices[0], 2) };
    std::uint32_t alike = 0;
    for (int i = 0; i < count; ++i)
    {
        const ModMatrix& m = *matrices[i];
        const RouteBits differ =
            (routeBits (m, 0) ^ first[0]) | (routeBits (m, 1) ^ first[1]) | (routeBits (m, 2) ^ first[2]);
        std::uint64_t words[4];
        std::memcpy (words, &differ, sizeof (words));
        alike |= (words[0] | words[1] | words[2] | words[3]) == 0 ? 1u << i : 0u;
    }
    return alike;
}

// std::clamp, std::min and the chunk's bipolar in lanes, with the same comparisons (NaN passes
// std::clamp unchanged).
CQ7_LANES_INLINE F8 clampTo (F8 x, float lo, float hi)
{
    const F8 low = F8::broadcast (lo), high = F8::broadcast (hi);
    return select (x < low, low, select (high < x, high, x));
}

CQ7_LANES_INLINE F8 clamp01 (F8 x)
{
    return clampTo (x, 0.0f, 1.0f);
}

CQ7_LANES_INLINE F8 bipolarOf (F8 x)
{
    const F8 one = F8::broadcast (1.0f);
    const F8 upper = select (one < x, one, x);
    return select (x < F8::zero(), F8::broadcast (-1.0f), 2.0f * upper - 1.0f);
}

// Lanes o..o+7 of a row.
CQ7_LANES_INLINE F8 at (const Row& row, int o)
{
    return F8::load (row + o);
}

// Everything between the voices' inputs and the values that need exp2 or more, each expression as
// the voice's own chunk writes it, for lanes o..o+7.
CQ7_LANES_INLINE void valueHalf (const PartValues& p, ValueRows& r, int o)
{
    F8 d[ModMatrix::kDestinations];
    for (auto& sum : d)
        sum = F8::zero();
    if (p.routes > 0)
    {
        F8 sv[ModMatrix::kSources];
        sv[ModMatrix::srcOff] = F8::zero();
        sv[ModMatrix::srcLfo] = clampTo (at (r.lfo[0], o), -1.0f, 1.0f);
        sv[ModMatrix::srcFilterEnv] = bipolarOf (at (r.filterEnv, o));
        sv[ModMatrix::srcAmpEnv] = bipolarOf (at (r.lastAmp, o));
        sv[ModMatrix::srcVelocity] = bipolarOf (at (r.velocity, o));
        sv[ModMatrix::srcAftertouch] = clamp01 (at (r.aftertouch, o));
        sv[ModMatrix::srcModWheel] = clamp01 (at (r.modWheel, o));
        sv[ModMatrix::srcKeyTrack] = clampTo (at (r.note, o) / 48.0f, -1.0f, 1.0f);
        sv[ModMatrix::srcRandom] = at (r.random, o);
        sv[ModMatrix::srcLfo2] = clampTo (at (r.lfo[1], o), -1.0f, 1.0f);
        sv[ModMatrix::srcEnv3] = bipolarOf (at (r.env3, o));
        sv[ModMatrix::srcEnvFollow] = clamp01 (at (r.follow, o));
        for (int route = 0; route < p.routes; ++route)
            d[p.dst[route]] = d[p.dst[route]] + sv[p.src[route]] * p.amount[route];
        // Without routes the sums are all 0 and their rows are not read.
        for (int dest = 0; dest < ModMatrix::kDestinations; ++dest)
            d[dest].store (r.sums[dest] + o);
    }

    // LFO depths and destinations.
    const F8 modWheel = at (r.modWheel, o);
    const F8 depth[2] = { clamp01 (clamp01 (p.lfoAmount + p.lfoWheelDepth * modWheel) + d[ModMatrix::lfoAmt]),
                          F8::broadcast (p.lfo2Amount) };
    F8 pitchCents = F8::zero(), cutoff = F8::zero(), pulseWidth = F8::zero();
    for (int j = 0; j < 2; ++j)
    {
        const F8 v = at (r.lfo[j], o) * depth[j];
        if (p.lfoDest[j] == lfoToPitch)
            pitchCents = pitchCents + v * 200.0f;
        else if (p.lfoDest[j] == lfoToCutoff)
            cutoff = cutoff + v;
        else if (p.lfoDest[j] == lfoToPulseWidth)
            pulseWidth = pulseWidth + v * 0.4f;
    }

    // Pitch.
    const F8 pitchEnvCents = at (r.pitchEnvCents, o);
    const F8 globalCents = at (r.bend, o) * 100.0f + p.transposeCents;
    const F8 cents1 = d[ModMatrix::osc1Pitch] * 1200.0f + p.tune1Cents + p.fine1 + d[ModMatrix::pitch] * 2400.0f +
                      pitchEnvCents + pitchCents + globalCents;
    const F8 cents2 = d[ModMatrix::osc2Pitch] * 1200.0f + p.tune2Cents + p.detune2 + d[ModMatrix::pitch] * 2400.0f +
                      pitchEnvCents + globalCents;
    (cents1 / 1200.0f).store (r.keys1 + o);
    (cents2 / 1200.0f).store (r.keys2 + o);

    // Levels, shapes, position modulation, feedback and volume.
    clamp01 (p.mix1 - d[ModMatrix::oscMix]).store (r.now[nowLevels] + o);
    clamp01 (p.mix2 + d[ModMatrix::oscMix]).store (r.now[nowLevels + 1] + o);
    clamp01 (p.sub + d[ModMatrix::subLvl]).store (r.now[nowLevels + 2] + o);
    clamp01 (p.noise + d[ModMatrix::noiseLvl]).store (r.now[nowLevels + 3] + o);
    const F8 pos1Sum = p.wtPos1 + d[ModMatrix::wt1Pos];
    const F8 pos2Sum = p.wtPos2 + d[ModMatrix::wt2Pos];
    clampTo (p.pw1 + pulseWidth, 0.05f, 0.95f).store (r.now[nowShapes] + o);
    clampTo (p.pw2 + pulseWidth, 0.05f, 0.95f).store (r.now[nowShapes + 1] + o);
    clamp01 (pos1Sum).store (r.now[nowShapes + 2] + o);
    clamp01 (pos2Sum).store (r.now[nowShapes + 3] + o);
    d[ModMatrix::wt1Pos].store (r.now[nowWtMods] + o);
    d[ModMatrix::wt2Pos].store (r.now[nowWtMods + 1] + o);
    pos1Sum.store (r.now[nowWtMods + 2] + o);
    pos2Sum.store (r.now[nowWtMods + 3] + o);
    d[ModMatrix::fmFbk].store (r.now[nowFmFeedback] + o);
    clampTo (1.0f + d[ModMatrix::vol], 0.0f, 2.0f).store (r.now[nowVolume] + o);

    // Filter octaves.
    const F8 velScale = at (r.velocity, o) * 0.5f + 0.5f;
    const F8 fenv = at (r.filterEnv, o), keySemis = at (r.keySemis, o);
    const F8 octaves1 = 4.0f * d[ModMatrix::cutoff] + 2.0f * cutoff +
                        (p.envAmt1 * velScale * 60.0f * fenv + keySemis * p.keyTrk1 + at (r.aftertouch, o) * 12.0f +
                         (at (r.timbre, o) - 0.5f) * 24.0f) *
                            kSemitoneOctaves;
    octaves1.store (r.octaves1 + o);
    ((p.envAmt2 * velScale * 60.0f * fenv + p.keyTrk2 * keySemis) * kSemitoneOctaves).store (r.octaves2 + o);
    (p.reso1 + d[ModMatrix::resonance]).store (r.reso1 + o);
}

CQ7_WIDE_CLONES void valueLanes (const PartValues& p, ValueRows& r, int lanes)
{
    valueHalf (p, r, 0);
    if (lanes > 8)
        valueHalf (p, r, 8);
}

// oscFrequency: NaN and infinities give 440, the rest clamps.
CQ7_LANES_INLINE F8 frequencyOf (F8 base, F8 ratio)
{
    const F8 f = base * ratio;
    return select ((f - f) == F8::zero(), clampTo (f, 0.01f, 1000000.0f), F8::broadcast (440.0f));
}

typedef float RawF4 __attribute__ ((vector_size (16)));
typedef double RawD4 __attribute__ ((vector_size (32)));

// resonanceScale of lanes o..o+7, the quotient in double as there.
CQ7_LANES_INLINE F8 scaleOf (F8 cutoff, const double* rate, int o)
{
    alignas (32) float c[8], k[8];
    cutoff.store (c);
    for (int q = 0; q < 8; q += 4)
    {
        RawF4 in;
        RawD4 rates;
        std::memcpy (&in, c + q, sizeof (in));
        std::memcpy (&rates, rate + o + q, sizeof (rates));
        const RawF4 ratio = __builtin_convertvector(__builtin_convertvector(in, RawD4) / (rates * 0.5 * 0.9), RawF4);
        std::memcpy (k + q, &ratio, sizeof (ratio));
    }
    const F8 clamped = clamp01 (F8::load (k));
    return 1.0f - 0.5f * clamped * clamped;
}

// The oscillator frequencies into the end values, and the cutoffs and their resonance scales,
// from the ratios the voices' memos gave; filter 2's where it is on.
CQ7_WIDE_CLONES void finishLanes (const PartValues& p, ValueRows& r, bool filter2On, int lanes)
{
    for (int o = 0; o < lanes; o += 8)
    {
        const F8 base = at (r.base, o);
        frequencyOf (base, at (r.ratios1, o)).store (r.now[nowFreq1] + o);
        frequencyOf (base, at (r.ratios2, o)).store (r.now[nowFreq2] + o);
        const F8 cutoff1 = p.cutoff1 * at (r.filterRatios1, o);
        cutoff1.store (r.cutoff1 + o);
        scaleOf (cutoff1, r.rate, o).store (r.scale1 + o);
        if (filter2On)
        {
            const F8 cutoff2 = p.cutoff2 * at (r.filterRatios2, o);
            cutoff2.store (r.cutoff2 + o);
            scaleOf (cutoff2, r.rate, o).store (r.scale2 + o);
        }
    }
}

// The end values' and, where some route sums, the sums' columns into each voice.
CQ7_WIDE_CLONES void valueColumns (const ValueRows& r, float* const* nowOut, float* const* sumsOut, bool sums,
                                   int lanes)
{
    CQ7LaneTranspose::columns16 (r.now, nowOut, lanes);
    if (sums)
        CQ7LaneTranspose::columns16 (r.sums, sumsOut, lanes);
}

} // namespace

void ControlLanes::runValues (SynthVoice* const* voices, int count, const ParameterCache& cache) noexcept
{
    count = std::clamp (count, 0, kLanes);

    // The lanes: voices that took their control from run, read this cache and route as the first.
    SynthVoice* lanes[kLanes];
    const ModMatrix* matrices[kLanes];
    int taken = 0;
    for (int k = 0; k < count; ++k)
    {
        SynthVoice* v = voices[k];
        if (v != nullptr && v->controlPrepared && v->cache == &cache)
        {
            lanes[taken] = v;
            matrices[taken++] = &v->matrix;
        }
    }
    if (taken == 0)
        return;
    const std::uint32_t alike = taken > 1 ? routesLikeFirst (matrices, taken) : 1u;
    int used = 0;
    for (int k = 0; k < taken; ++k)
        if ((alike >> k & 1u) != 0)
            lanes[used++] = lanes[k];

    const ParamIntake live { cache };
    const PartValues part = readPart (live, lanes[0]->matrix);
    const std::uint32_t routed = lanes[0]->matrix.sourcesRead();
    const bool lfoRead[2] = { lfoMoves (part.lfoDest[0]) || (routed >> ModMatrix::srcLfo & 1u) != 0,
                              (lfoMoves (part.lfoDest[1]) && part.lfo2Amount != 0.0f) ||
                                  (routed >> ModMatrix::srcLfo2 & 1u) != 0 };
    const int routing = std::clamp (ParamIntake::truncate (live.valueOr (Slot::filterRouting, 0.0f)), 0, 2);

    // Lanes past the voices, up to the eight or sixteen the vectors read, compute from zeros;
    // nothing reads them.
    // The sources only a route reads; their rows stay 0 where no route of the part reads any.
    std::uint32_t sourcesOnlyRouted = 0;
    for (int route = 0; route < part.routes; ++route)
        sourcesOnlyRouted |= 1u << part.src[route];
    sourcesOnlyRouted &= 1u << ModMatrix::srcEnv3 | 1u << ModMatrix::srcAmpEnv | 1u << ModMatrix::srcKeyTrack |
                         1u << ModMatrix::srcRandom | 1u << ModMatrix::srcEnvFollow;

    alignas (64) ValueRows r;
    const int span = used <= 8 ? 8 : kLanes;
    for (Row* row : { &r.filterEnv, &r.env3, &r.lastAmp, &r.velocity, &r.aftertouch, &r.modWheel, &r.note, &r.random,
                      &r.follow, &r.lfo[0], &r.lfo[1], &r.pitchEnvCents, &r.bend, &r.timbre, &r.keySemis })
        if (span == 8)
            std::memset (*row, 0, 8 * sizeof (float));
        else
            std::memset (*row, 0, sizeof (Row));
    for (int k = 0; k < used; ++k)
    {
        SynthVoice& v = *lanes[k];
        r.filterEnv[k] = v.preparedTick.filterEnv;
        r.velocity[k] = v.velocitySmoothed;
        r.aftertouch[k] = v.aftertouch;
        r.modWheel[k] = v.modWheel;
        if (sourcesOnlyRouted != 0)
        {
            r.env3[k] = v.preparedTick.env3;
            r.lastAmp[k] = v.preparedTick.lastAmp;
            r.note[k] = (float) (v.currentNote - 60);
            r.random[k] = v.randomValue;
            r.follow[k] = v.envFollow;
        }
        r.lfo[0][k] = lfoRead[0] ? SynthVoice::lfoValue (v.lfo1) : 0.0f;
        r.lfo[1][k] = lfoRead[1] ? SynthVoice::lfoValue (v.lfo2) : 0.0f;
        r.pitchEnvCents[k] = v.pitchEnvValue * v.pitchEnvAmount * 100.0f;
        r.bend[k] = v.pitchBend;
        r.timbre[k] = v.timbre;
        r.keySemis[k] = v.keyTrackSemitones();
    }

    valueLanes (part, r, used);

    // The exp2 of each voice's keys from its memos, then the frequencies, cutoffs and scales in
    // lanes; the lanes past the voices compute from zeros.
    const bool filter2On = routing != 0;
    if (used < span)
    {
        for (Row* row : { &r.base, &r.ratios1, &r.ratios2, &r.filterRatios1, &r.filterRatios2 })
            std::fill (*row + used, *row + span, 0.0f);
        std::fill (r.rate + used, r.rate + span, 1.0);
    }
    for (int k = 0; k < used; ++k)
    {
        SynthVoice& v = *lanes[k];
        r.base[k] = v.currentFreq;
        r.ratios1[k] = v.pitchRatio (SynthVoice::memoOsc1, r.keys1[k]);
        r.ratios2[k] = v.pitchRatio (SynthVoice::memoOsc2, r.keys2[k]);
        r.filterRatios1[k] = v.pitchRatio (SynthVoice::memoFilter1, r.octaves1[k]);
        r.filterRatios2[k] = filter2On ? v.pitchRatio (SynthVoice::memoFilter2, r.octaves2[k]) : 0.0f;
        r.rate[k] = v.sampleRate;
    }
    finishLanes (part, r, filter2On, used);

    // Each voice's end values and matrix sums are its columns of the rows (the sums of
    // destinations no route reaches are 0; all of them without routes).
    float* nowOut[kLanes];
    float* sumsOut[kLanes];
    for (int k = 0; k < used; ++k)
    {
        nowOut[k] = reinterpret_cast<float*> (&lanes[k]->preparedNow);
        sumsOut[k] = lanes[k]->matrix.destSums;
    }
    valueColumns (r, nowOut, sumsOut, part.routes > 0, used);

    for (int k = 0; k < used; ++k)
    {
        SynthVoice& v = *lanes[k];
        if (part.routes == 0)
            v.matrix.clearSums();
        SynthVoice::ChunkState& now = v.preparedNow;
        now.pan[0] = now.pan[1] = 1.0f;
        if (part.routes > 0 && r.sums[ModMatrix::pan][k] != 0.0f)
            panGains (r.sums[ModMatrix::pan][k], now.pan);

        SynthVoice::FilterTargets& t = v.preparedTargets;
        t.route.routing = routing;
        t.route.filter2On = filter2On;
        t.cutoff1 = r.cutoff1[k];
        t.reso1 = r.reso1[k];
        t.scale1 = r.scale1[k];
        if (filter2On)
        {
            t.cutoff2 = r.cutoff2[k];
            t.reso2 = part.reso2;
            t.scale2 = r.scale2[k];
        }
        else
        {
            t.cutoff2 = t.reso2 = 0.0f;
            t.scale2 = 1.0f;
        }
        v.valuesPrepared = true;
    }

    // The cutoff values of every filter 1 and 2 whose cutoff moved, side by side, into the
    // targets; rampTo takes them (the side-channel filters too, at the same cutoff and rate). For
    // a few voices the lanes would run mostly empty: their filters compute their own.
    constexpr int kFewestVoices = 4;
    if (used < kFewestVoices)
        return;
    alignas (64) CQ7CutoffLanes::Rows rows;
    LadderFilter::CutoffCoefs* made[CQ7CutoffLanes::kRows];
    int moved = 0;
    // The clamp and rate are LadderFilter::clampedCutoff and effectiveRate written out, as their
    // calls would cost a good part of this; a set that misses only makes rampTo compute its own.
    const auto add = [&] (const LadderFilter& f, float cutoff, LadderFilter::CutoffCoefs& to)
    {
        const float upper = static_cast<float> (LadderFilter::kMaxCutoffRatio * f.sampleRate);
        const float fc = cutoff < LadderFilter::kMinCutoffHz ? LadderFilter::kMinCutoffHz : std::min (upper, cutoff);
        if (! f.coefsDirty && CQ7Math::sameBits (fc, f.cutoffHz))
            return;
        rows.fc[moved] = fc;
        rows.rate[moved] = f.oversample == 2 && f.mode >= LadderFilter::Steiner ? 2.0 * f.sampleRate : f.sampleRate;
        made[moved++] = &to;
    };
    for (int k = 0; k < used; ++k)
    {
        SynthVoice& v = *lanes[k];
        SynthVoice::FilterTargets& t = v.preparedTargets;
        add (v.filter1L, t.cutoff1, t.made1);
        if (t.route.filter2On)
            add (v.filter2L, t.cutoff2, t.made2);
    }
    CQ7CutoffLanes::make (rows, moved);
    for (int j = 0; j < moved; ++j)
        *made[j] = CQ7CutoffLanes::row (rows, j);
}

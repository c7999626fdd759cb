// The chunk's values for a part's voices side by side: LFO values, the matrix's sources and sums,
// the end values and the filter targets, one lane per voice, the part's values read once.

#include "dsp/voice/ControlLanes.h"

#include "dsp/voice/CQ7ChunkMath.h"
#include "dsp/voice/CQ7CutoffLanes.h"
#include "dsp/voice/CQ7SimdWide.h"
#include "dsp/voice/ParamIntake.h"
#include "dsp/voice/SynthVoice.h"

#include <algorithm>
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

// What the chunk reads of the part's values, and the matrix's routes that count, in slot order.
struct PartValues
{
    int lfoDest[2] {};
    float lfo2Amount = 0.0f, lfoAmount = 0.0f, lfoWheelDepth = 0.0f;
    float transposeCents = 0.0f, tune1Cents = 0.0f, fine1 = 0.0f, tune2Cents = 0.0f, detune2 = 0.0f;
    float mix1 = 0.0f, mix2 = 0.0f, sub = 0.0f, noise = 0.0f, wtPos1 = 0.0f, wtPos2 = 0.0f, pw1 = 0.0f, pw2 = 0.0f;
    float envAmt1 = 0.0f, keyTrk1 = 0.0f, cutoff1 = 0.0f, reso1 = 0.0f;
    float envAmt2 = 0.0f, keyTrk2 = 0.0f, cutoff2 = 0.0f, reso2 = 0.0f;
    int routes = 0;
    int src[kRoutes] {}, dst[kRoutes] {};
    float amount[kRoutes] {};
};

// Per lane: the inputs from each voice, the matrix's sources and sums, and what the voices take.
struct ValueRows
{
    alignas (64) Row filterEnv, env3, lastAmp, velocity, aftertouch, modWheel, note, random, follow;
    alignas (64) Row lfo[2];
    alignas (64) Row pitchEnvCents, bend, timbre, keySemis;
    alignas (64) Row sums[ModMatrix::kDestinations];
    alignas (64) Row cents1, cents2, octaves1, octaves2, reso1;
    alignas (64) Row levels[4], shapes[4], wtMods[4];
    alignas (64) Row volume;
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

// Whether two matrices route alike: the same sources, destinations and amounts bit for bit.
bool sameRoutes (const ModMatrix& a, const ModMatrix& b) noexcept
{
    static_assert (sizeof (a.src) == sizeof (a.amount) && sizeof (a.dst) == sizeof (a.amount));
    return std::memcmp (a.src, b.src, sizeof (a.src)) == 0 && std::memcmp (a.dst, b.dst, sizeof (a.dst)) == 0 &&
           std::memcmp (a.amount, b.amount, sizeof (a.amount)) == 0;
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
    }
    for (int dest = 0; dest < ModMatrix::kDestinations; ++dest)
        d[dest].store (r.sums[dest] + o);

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
    cents1.store (r.cents1 + o);
    cents2.store (r.cents2 + o);

    // Levels, shapes and volume.
    clamp01 (p.mix1 - d[ModMatrix::oscMix]).store (r.levels[0] + o);
    clamp01 (p.mix2 + d[ModMatrix::oscMix]).store (r.levels[1] + o);
    clamp01 (p.sub + d[ModMatrix::subLvl]).store (r.levels[2] + o);
    clamp01 (p.noise + d[ModMatrix::noiseLvl]).store (r.levels[3] + o);
    const F8 pos1Sum = p.wtPos1 + d[ModMatrix::wt1Pos];
    const F8 pos2Sum = p.wtPos2 + d[ModMatrix::wt2Pos];
    clampTo (p.pw1 + pulseWidth, 0.05f, 0.95f).store (r.shapes[0] + o);
    clampTo (p.pw2 + pulseWidth, 0.05f, 0.95f).store (r.shapes[1] + o);
    clamp01 (pos1Sum).store (r.shapes[2] + o);
    clamp01 (pos2Sum).store (r.shapes[3] + o);
    pos1Sum.store (r.wtMods[2] + o);
    pos2Sum.store (r.wtMods[3] + o);
    clampTo (1.0f + d[ModMatrix::vol], 0.0f, 2.0f).store (r.volume + o);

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

bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

} // namespace

void ControlLanes::runValues (SynthVoice* const* voices, int count, const ParameterCache& cache) noexcept
{
    count = std::clamp (count, 0, kLanes);

    // The lanes: voices that took their control from run, read this cache and route as the first.
    SynthVoice* lanes[kLanes];
    int used = 0;
    for (int k = 0; k < count; ++k)
    {
        SynthVoice* v = voices[k];
        if (v != nullptr && v->controlPrepared && v->cache == &cache &&
            (used == 0 || sameRoutes (lanes[0]->matrix, v->matrix)))
            lanes[used++] = v;
    }
    if (used == 0)
        return;

    const ParamIntake live { cache };
    const PartValues part = readPart (live, lanes[0]->matrix);
    const std::uint32_t routed = lanes[0]->matrix.sourcesRead();
    const bool lfoRead[2] = { lfoMoves (part.lfoDest[0]) || (routed >> ModMatrix::srcLfo & 1u) != 0,
                              (lfoMoves (part.lfoDest[1]) && part.lfo2Amount != 0.0f) ||
                                  (routed >> ModMatrix::srcLfo2 & 1u) != 0 };
    const int routing = std::clamp (ParamIntake::truncate (live.valueOr (Slot::filterRouting, 0.0f)), 0, 2);

    // Lanes past the voices, up to the eight or sixteen the vectors read, compute from zeros;
    // nothing reads them.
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
        r.env3[k] = v.preparedTick.env3;
        r.lastAmp[k] = v.preparedTick.lastAmp;
        r.velocity[k] = v.velocitySmoothed;
        r.aftertouch[k] = v.aftertouch;
        r.modWheel[k] = v.modWheel;
        r.note[k] = (float) (v.currentNote - 60);
        r.random[k] = v.randomValue;
        r.follow[k] = v.envFollow;
        r.lfo[0][k] = lfoRead[0] ? SynthVoice::lfoValue (v.lfo1) : 0.0f;
        r.lfo[1][k] = lfoRead[1] ? SynthVoice::lfoValue (v.lfo2) : 0.0f;
        r.pitchEnvCents[k] = v.pitchEnvValue * v.pitchEnvAmount * 100.0f;
        r.bend[k] = v.pitchBend;
        r.timbre[k] = v.timbre;
        r.keySemis[k] = v.keyTrackSemitones();
    }

    valueLanes (part, r, used);

    for (int k = 0; k < used; ++k)
    {
        SynthVoice& v = *lanes[k];
        // The sums of destinations no route reaches are 0.
        v.matrix.clearSums();
        for (int route = 0; route < part.routes; ++route)
            v.matrix.destSums[part.dst[route]] = r.sums[part.dst[route]][k];

        SynthVoice::ChunkState& now = v.preparedNow;
        now.freq1 = oscFrequency (v.currentFreq, v.pitchRatio (SynthVoice::memoOsc1, r.cents1[k] / 1200.0f));
        now.freq2 = oscFrequency (v.currentFreq, v.pitchRatio (SynthVoice::memoOsc2, r.cents2[k] / 1200.0f));
        for (int j = 0; j < 4; ++j)
        {
            now.levels[j] = r.levels[j][k];
            now.shapes[j] = r.shapes[j][k];
        }
        now.wtMods[0] = r.sums[ModMatrix::wt1Pos][k];
        now.wtMods[1] = r.sums[ModMatrix::wt2Pos][k];
        now.wtMods[2] = r.wtMods[2][k];
        now.wtMods[3] = r.wtMods[3][k];
        now.fmFeedback = r.sums[ModMatrix::fmFbk][k];
        now.volume = r.volume[k];
        now.pan[0] = now.pan[1] = 1.0f;
        if (r.sums[ModMatrix::pan][k] != 0.0f)
            panGains (r.sums[ModMatrix::pan][k], now.pan);

        SynthVoice::FilterTargets& t = v.preparedTargets;
        t.route.routing = routing;
        t.route.filter2On = routing != 0;
        t.cutoff1 = part.cutoff1 * v.pitchRatio (SynthVoice::memoFilter1, r.octaves1[k]);
        t.reso1 = r.reso1[k];
        t.scale1 = resonanceScale (t.cutoff1, v.sampleRate);
        if (t.route.filter2On)
        {
            t.cutoff2 = part.cutoff2 * v.pitchRatio (SynthVoice::memoFilter2, r.octaves2[k]);
            t.reso2 = part.reso2;
            t.scale2 = resonanceScale (t.cutoff2, v.sampleRate);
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
        if (! f.coefsDirty && sameBits (fc, f.cutoffHz))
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

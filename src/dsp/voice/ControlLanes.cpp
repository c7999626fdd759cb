#include "dsp/voice/ControlLanes.h"

#include "dsp/voice/CQ7LaneTranspose.h"
#include "dsp/voice/CQ7Simd.h"
#include "dsp/voice/CQ7SimdWide.h"
#include "dsp/voice/SynthVoice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr int kLanes = ControlLanes::kLanes;
static_assert (kLanes == 16);

// Eight lanes per vector: one register where the clone has 32-byte registers, two elsewhere.
typedef float V8 __attribute__ ((vector_size (32)));
typedef std::int32_t I8 __attribute__ ((vector_size (32)));
typedef double D4 __attribute__ ((vector_size (32)));
constexpr int kHalves = kLanes / 8;

CQ7_LANES_INLINE V8 load8 (const float* p)
{
    V8 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

CQ7_LANES_INLINE V8 absolute (V8 x)
{
    I8 bits;
    std::memcpy (&bits, &x, sizeof (bits));
    bits &= 0x7fffffff;
    std::memcpy (&x, &bits, sizeof (bits));
    return x;
}

CQ7_LANES_INLINE bool anyLane (I8 m)
{
    CQ7Simd::RawI4 q[2];
    std::memcpy (q, &m, sizeof (q));
    return CQ7Simd::signBits (q[0] | q[1]) != 0;
}

// Whether no lane of a law can end its stage within the next n steps, from a bound rather than
// the steps. With 0 <= coef <= 1 the exact level after k <= n steps lies on the target's side of
// the start, at a distance from the target between d (1 - n coef) and d, d being the distance now;
// each float step adds at most 10 x 2^-24 (6e-7) of rounding for levels and targets within +-2,
// and the step's map never widens an earlier error, so the float level strays at most n x 6e-7
// from the exact one. The margin (n + 4) x 1e-6 covers that and the rounding of the bound itself.
// Then the lowest and highest levels reachable bound the three end tests; NaN or anything out of
// range answers no.
CQ7_LANES_INLINE I8 endFree (V8 x, V8 t, V8 c, V8 above, V8 within, V8 below, float n)
{
    const V8 zero = (V8) {}, one = zero + 1.0f, two = zero + 2.0f;
    const float eps = (n + 4.0f) * 1e-6f;
    const V8 reach = absolute (t - x) * (one - n * c) - eps; // the distance to the target stays above this
    const I8 up = x <= t, near = ~(reach > eps);
    const V8 high = near ? (x < t ? t : x) + eps : up ? t - reach : x + eps;
    const V8 low = near ? (x < t ? x : t) - eps : up ? x - eps : t + reach;
    const I8 ranges = (absolute (x) <= two) & (absolute (t) <= two) & (c >= zero) & (c <= one);
    return ranges & (high < above) & (low >= below) & ((within <= zero) | (reach >= within));
}

CQ7_LANES_INLINE bool allLanes (I8 m)
{
    CQ7Simd::RawI4 q[2];
    std::memcpy (q, &m, sizeof (q));
    return CQ7Simd::signBits (q[0] & q[1]) == 15;
}

// Lanes whose step x + (target - x) x coef gives x back bit for bit: a coefficient of zero and a
// finite target - x (so the product is a zero), the level not -0 (-0 + +0 is +0). A held sustain
// and an idle envelope.
CQ7_LANES_INLINE I8 stillLanes (V8 x, V8 t, V8 c)
{
    const V8 zero = (V8) {};
    I8 bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const I8 negativeZero = bits == (I8) {} + (std::int32_t) 0x80000000;
    return (c == zero) & (absolute (t - x) < zero + __builtin_inff()) & ~negativeZero;
}

// The steps of envelopeLanes where no lane ends its stage, for the envelopes in `Moving` (bit e for
// envelope e); the others keep their levels, which their steps would give back unchanged.
template <int H, int Moving>
CQ7_LANES_INLINE void freeSteps (V8 (&x)[3][H], const V8 (&t)[3][H], const V8 (&c)[3][H], float (*amp)[kLanes], int n)
{
    for (int p = 0; p < n; ++p)
    {
        for (int e = 0; e < 3; ++e)
            if ((Moving >> e & 1) != 0)
                for (int h = 0; h < H; ++h)
                    x[e][h] = x[e][h] + (t[e][h] - x[e][h]) * c[e][h];
        for (int h = 0; h < H; ++h)
            std::memcpy (amp[p] + 8 * h, &x[0][h], sizeof (V8));
    }
}

// Steps the three envelopes' recurrences up to n samples, the amp envelope's levels into amp;
// stops before the first sample at which any lane would end its stage. Returns the samples done.
// H halves of eight lanes: one when no more than eight voices run. Where no lane can end its stage
// within the n samples (endFree), the same steps run without the end tests, and an envelope whose
// every lane keeps its level (stillLanes) is not stepped.
template <int H>
CQ7_LANES_INLINE int envelopeLanes (ControlLanes::Envelopes* envs, float (*amp)[kLanes], int n, bool& ampStill)
{
    V8 x[3][H], t[3][H], c[3][H];
    I8 free = ~(I8) {};
    int moving = 0;
    for (int e = 0; e < 3; ++e)
    {
        I8 still = ~(I8) {};
        for (int h = 0; h < H; ++h)
        {
            x[e][h] = load8 (envs[e].level + 8 * h);
            t[e][h] = load8 (envs[e].target + 8 * h);
            c[e][h] = load8 (envs[e].coef + 8 * h);
            free &= endFree (x[e][h], t[e][h], c[e][h], load8 (envs[e].endAbove + 8 * h),
                             load8 (envs[e].endWithin + 8 * h), load8 (envs[e].endBelow + 8 * h), (float) n);
            still &= stillLanes (x[e][h], t[e][h], c[e][h]);
        }
        moving |= allLanes (still) ? 0 : 1 << e;
    }
    int p = 0;
    ampStill = (moving & 1) == 0 && allLanes (free);
    if (allLanes (free))
    {
        switch (moving)
        {
            case 0:
                freeSteps<H, 0> (x, t, c, amp, n);
                break;
            case 1:
                freeSteps<H, 1> (x, t, c, amp, n);
                break;
            case 2:
                freeSteps<H, 2> (x, t, c, amp, n);
                break;
            case 3:
                freeSteps<H, 3> (x, t, c, amp, n);
                break;
            case 4:
                freeSteps<H, 4> (x, t, c, amp, n);
                break;
            case 5:
                freeSteps<H, 5> (x, t, c, amp, n);
                break;
            case 6:
                freeSteps<H, 6> (x, t, c, amp, n);
                break;
            default:
                freeSteps<H, 7> (x, t, c, amp, n);
                break;
        }
        p = n;
    }
    else
    {
        V8 above[3][H], within[3][H], below[3][H];
        for (int e = 0; e < 3; ++e)
            for (int h = 0; h < H; ++h)
            {
                above[e][h] = load8 (envs[e].endAbove + 8 * h);
                within[e][h] = load8 (envs[e].endWithin + 8 * h);
                below[e][h] = load8 (envs[e].endBelow + 8 * h);
            }
        for (; p < n; ++p)
        {
            V8 y[3][H];
            I8 ends = (I8) {};
            for (int e = 0; e < 3; ++e)
                for (int h = 0; h < H; ++h)
                {
                    const V8 v = x[e][h] + (t[e][h] - x[e][h]) * c[e][h];
                    y[e][h] = v;
                    ends |= (v >= above[e][h]) | (absolute (v - t[e][h]) < within[e][h]) | (v < below[e][h]);
                }
            if (anyLane (ends))
                break;
            for (int e = 0; e < 3; ++e)
                for (int h = 0; h < H; ++h)
                    x[e][h] = y[e][h];
            for (int h = 0; h < H; ++h)
                std::memcpy (amp[p] + 8 * h, &x[0][h], sizeof (V8));
        }
    }
    for (int e = 0; e < 3; ++e)
        for (int h = 0; h < H; ++h)
            std::memcpy (envs[e].level + 8 * h, &x[e][h], sizeof (V8));
    return p;
}

// ampStill: every lane's amp level stays what it was over all n samples.
CQ7_WIDE_CLONES int stepEnvelopes (ControlLanes::Envelopes* envs, float (*amp)[kLanes], int n, int lanes,
                                   bool& ampStill)
{
    return lanes <= 8 ? envelopeLanes<1> (envs, amp, n, ampStill) : envelopeLanes<kHalves> (envs, amp, n, ampStill);
}

typedef std::int64_t L4 __attribute__ ((vector_size (32)));

// Two LFO phases per lane over n samples, wrapping at 1 as the scalar loop does. Where no lane of
// an LFO can reach 1 within the n steps, they run without the wrap test: the exact phases stay
// below max (p, p + n inc); from a start above -1 a rising phase's n float steps stray from them
// by at most n x 2^-53, far inside the margin, and a falling one never rises above its start (NaN
// or infinite values take the tested loop).
template <int Q> CQ7_LANES_INLINE void phaseLanes (double (*phases)[kLanes], const double (*increments)[kLanes], int n)
{
    const double limit = 1.0 - 1e-9;
    for (int l = 0; l < 2; ++l)
    {
        D4 p[Q], inc[Q];
        for (int v = 0; v < Q; ++v)
        {
            std::memcpy (&p[v], phases[l] + 4 * v, sizeof (D4));
            std::memcpy (&inc[v], increments[l] + 4 * v, sizeof (D4));
        }
        L4 below = ~(L4) {};
        for (int v = 0; v < Q; ++v)
            below &= (p[v] > -1.0) & (p[v] < limit) & (p[v] + (double) n * inc[v] < limit);
        std::int64_t lanesBelow[4];
        std::memcpy (lanesBelow, &below, sizeof (below));
        if ((lanesBelow[0] & lanesBelow[1] & lanesBelow[2] & lanesBelow[3]) != 0)
        {
#pragma GCC unroll 4
            for (int i = 0; i < n; ++i)
                for (int v = 0; v < Q; ++v)
                    p[v] = p[v] + inc[v];
        }
        else
        {
            for (int i = 0; i < n; ++i)
                for (int v = 0; v < Q; ++v)
                {
                    p[v] = p[v] + inc[v];
                    p[v] = p[v] >= 1.0 ? p[v] - 1.0 : p[v];
                }
        }
        for (int v = 0; v < Q; ++v)
            std::memcpy (phases[l] + 4 * v, &p[v], sizeof (D4));
    }
}

// The increments of Q groups of four lanes, the rates over the sample rates, into increments.
template <int Q>
CQ7_LANES_INLINE void incrementLanes (double (*increments)[kLanes], const double (*rates)[kLanes],
                                      const double (*sampleRates)[kLanes])
{
    for (int l = 0; l < 2; ++l)
        for (int v = 0; v < Q; ++v)
        {
            D4 rate, rateOf;
            std::memcpy (&rate, rates[l] + 4 * v, sizeof (D4));
            std::memcpy (&rateOf, sampleRates[l] + 4 * v, sizeof (D4));
            const D4 inc = rate / rateOf;
            std::memcpy (increments[l] + 4 * v, &inc, sizeof (D4));
        }
}

// Both LFOs' increments and phases over n samples in Q groups of four lanes: the fewest that hold
// the voices.
CQ7_WIDE_CLONES void stepPhases (double (*phases)[kLanes], double (*increments)[kLanes], const double (*rates)[kLanes],
                                 const double (*sampleRates)[kLanes], int n, int lanes)
{
    if (lanes <= 4)
    {
        incrementLanes<1> (increments, rates, sampleRates);
        phaseLanes<1> (phases, increments, n);
    }
    else if (lanes <= 8)
    {
        incrementLanes<2> (increments, rates, sampleRates);
        phaseLanes<2> (phases, increments, n);
    }
    else
    {
        incrementLanes<kLanes / 4> (increments, rates, sampleRates);
        phaseLanes<kLanes / 4> (phases, increments, n);
    }
}

// Glide and pitch envelope over n samples in the lanes below span (8 or 16) that move them, each
// step as the voice's own loop takes it; a half of the lanes in which only one of them moves steps
// only that one.
CQ7_WIDE_CLONES void stepGlides (float (*glides)[kLanes], float (*pitchEnvs)[kLanes],
                                 const std::int32_t (*moving)[kLanes], int n, int span)
{
    for (int h = 0; h < span / 8; ++h)
    {
        const int o = 8 * h;
        V8 freq = load8 (glides[0] + o), pitch = load8 (pitchEnvs[0] + o);
        const V8 target = load8 (glides[1] + o), coef = load8 (glides[2] + o), decay = load8 (pitchEnvs[1] + o);
        I8 glideOn, pitchOn;
        std::memcpy (&glideOn, moving[0] + o, sizeof (glideOn));
        std::memcpy (&pitchOn, moving[1] + o, sizeof (pitchOn));
        const bool glideLanes = anyLane (glideOn), pitchLanes = anyLane (pitchOn);
        if (glideLanes && pitchLanes)
            for (int i = 0; i < n; ++i)
            {
                freq = glideOn != 0 ? freq + (target - freq) * coef : freq;
                pitch = pitchOn != 0 ? pitch * decay : pitch;
            }
        else if (glideLanes)
            for (int i = 0; i < n; ++i)
                freq = glideOn != 0 ? freq + (target - freq) * coef : freq;
        else if (pitchLanes)
            for (int i = 0; i < n; ++i)
                pitch = pitchOn != 0 ? pitch * decay : pitch;
        else
            continue;
        std::memcpy (glides[0] + o, &freq, sizeof (freq));
        std::memcpy (pitchEnvs[0] + o, &pitch, sizeof (pitch));
    }
}

CQ7_WIDE_CLONES void peakLanes (float* peaks, const float* decays, const int* lengths, const float (*inputs)[kLanes],
                                int longest)
{
    for (int h = 0; h < kHalves; ++h)
    {
        const int o = 8 * h;
        bool any = false, whole = true;
        for (int k = o; k < o + 8; ++k)
        {
            any = any || lengths[k] > 0;
            whole = whole && lengths[k] >= longest;
        }
        if (! any)
            continue;
        V8 peak = load8 (peaks + o);
        const V8 decay = load8 (decays + o);
        I8 length;
        std::memcpy (&length, lengths + o, sizeof (length));
        if (whole)
            for (int j = 0; j < longest; ++j)
            {
                const V8 in = load8 (inputs[j] + o);
                const V8 decayed = peak * decay;
                peak = decayed < in ? in : decayed;
            }
        else
            for (int j = 0; j < longest; ++j)
            {
                const V8 in = load8 (inputs[j] + o);
                const V8 decayed = peak * decay;
                // std::max (decayed, in); a lane past its length keeps its peak.
                const V8 next = decayed < in ? in : decayed;
                peak = length > j ? next : peak;
            }
        std::memcpy (peaks + o, &peak, sizeof (peak));
    }
}

using CQ7LaneTranspose::transpose8;

// One half's 8 x 8 blocks of lanesOut; Every: all eight lanes have an output.
template <bool Every>
CQ7_LANES_INLINE void halfOut (const float (*amp)[kLanes], V8 gain, float* const* outs, int o, int n)
{
    for (int i = 0; i < n; i += 8)
    {
        V8 rows[8], cols[8];
        for (int j = 0; j < 8; ++j)
            rows[j] = load8 (amp[i + j] + o) * gain;
        transpose8 (rows, cols);
#pragma GCC unroll 8
        for (int l = 0; l < 8; ++l)
            if (Every || outs[l] != nullptr)
                std::memcpy (outs[l] + i, &cols[l], sizeof (V8));
    }
}

// outs[k][i] = amp[i][k] x gains[k] for i < n (a multiple of 8), in the lanes below span (8 or 16)
// with an output.
CQ7_WIDE_CLONES void lanesOut (const float (*amp)[kLanes], const float* gains, float* const* outs, int n, int span)
{
    for (int h = 0; h < span / 8; ++h)
    {
        const int o = 8 * h;
        int outputs = 0;
        for (int k = o; k < o + 8; ++k)
            outputs += outs[k] != nullptr ? 1 : 0;
        if (outputs == 0)
            continue;
        const V8 gain = load8 (gains + o);
        if (outputs == 8)
            halfOut<true> (amp, gain, outs + o, o, n);
        else
            halfOut<false> (amp, gain, outs + o, o, n);
    }
}

void setLaw (ControlLanes::Envelopes& e, int k, const EnvelopeADSR::Law& law) noexcept
{
    e.level[k] = law.level;
    e.target[k] = law.target;
    e.coef[k] = law.coef;
    e.endAbove[k] = law.endAbove;
    e.endWithin[k] = law.endWithin;
    e.endBelow[k] = law.endBelow;
}

// n copies of value from out on.
void fillLevel (float* out, int n, float value) noexcept
{
    constexpr int kUsualChunk = 32;
    if (n == kUsualChunk)
        std::fill (out, out + kUsualChunk, value);
    else
        std::fill (out, out + n, value);
}

bool stageSteps (const EnvelopeADSR& env) noexcept
{
    return env.stage >= EnvelopeADSR::attack && env.stage <= EnvelopeADSR::releaseStage;
}

// Lanes 0..Span-1 of a row set to one value, in whole vectors.
template <int Span, typename T> void fillRow (T* row, T value) noexcept
{
    for (int k = 0; k < Span; ++k)
        row[k] = value;
}

// Lanes 0..Span-1 as idle laws and still LFO phases, as the lanes no voice steps hold.
template <int Span>
void idleLanes (ControlLanes::Envelopes (&envs)[3], double (*phases)[kLanes], double (*rates)[kLanes],
                double (*sampleRates)[kLanes]) noexcept
{
    const EnvelopeADSR::Law idle = EnvelopeADSR().law();
    for (auto& e : envs)
    {
        fillRow<Span> (e.level, idle.level);
        fillRow<Span> (e.target, idle.target);
        fillRow<Span> (e.coef, idle.coef);
        fillRow<Span> (e.endAbove, idle.endAbove);
        fillRow<Span> (e.endWithin, idle.endWithin);
        fillRow<Span> (e.endBelow, idle.endBelow);
    }
    for (int l = 0; l < 2; ++l)
    {
        fillRow<Span> (phases[l], 0.0);
        fillRow<Span> (rates[l], 0.0);
        fillRow<Span> (sampleRates[l], 1.0);
    }
}
} // namespace

void ControlLanes::run (SynthVoice* const* voices, int count, int n) noexcept
{
    n = std::clamp (n, 0, CQ7Limits::kMaxChunkSamples);
    count = std::clamp (count, 0, kLanes);
    if (n == 0 || count == 0)
        return;

    // The lanes the stepping reads: eight when no more than eight voices run.
    const int span = count <= 8 ? 8 : kLanes;

    // Lanes past count, and voices whose amp envelope is in no known stage, hold still: idle laws
    // and still phases.
    // The LFO increments are the rates over the sample rates, divided in the lanes.
    const EnvelopeADSR::Law idle = EnvelopeADSR().law();
    bool inLanes[kLanes] {};
    bool glidesMove = false;
    alignas (64) double rates[2][kLanes];
    alignas (64) double sampleRates[2][kLanes];
    // Where lanes past the voices remain, every lane starts idle in whole vectors; the voices'
    // lanes are then set over.
    const bool idleFirst = count < span;
    if (idleFirst && span == 8)
        idleLanes<8> (envs, phases, rates, sampleRates);
    else if (idleFirst)
        idleLanes<kLanes> (envs, phases, rates, sampleRates);
    for (int k = 0; k < (idleFirst ? count : span); ++k)
    {
        SynthVoice* v = voices[k];
        inLanes[k] = v != nullptr && stageSteps (v->ampEnv);
        if (! inLanes[k])
        {
            if (idleFirst)
                continue;
            for (auto& e : envs)
                setLaw (e, k, idle);
            phases[0][k] = phases[1][k] = rates[0][k] = rates[1][k] = 0.0;
            sampleRates[0][k] = sampleRates[1][k] = 1.0;
            continue;
        }
        setLaw (envs[0], k, v->ampEnv.law());
        setLaw (envs[1], k, v->filterEnv.law());
        setLaw (envs[2], k, v->env3.law());
        const bool lfoLanes = v->lfo1.shape != SynthVoice::sampleHold && v->lfo2.shape != SynthVoice::sampleHold;
        phases[0][k] = lfoLanes ? v->lfo1.phase : 0.0;
        phases[1][k] = lfoLanes ? v->lfo2.phase : 0.0;
        rates[0][k] = lfoLanes ? (double) v->lfo1.rateHz : 0.0;
        rates[1][k] = lfoLanes ? (double) v->lfo2.rateHz : 0.0;
        sampleRates[0][k] = lfoLanes ? v->lfo1.sampleRate : 1.0;
        sampleRates[1][k] = lfoLanes ? v->lfo2.sampleRate : 1.0;
        glidesMove = glidesMove || v->currentFreq != v->targetFreq || v->pitchEnvValue != 0.0f;
    }

    // Envelopes that hold their levels are not stepped; where the amp levels all hold, each voice's
    // row of the chunk is its level.
    bool ampStill = false;
    const int together = stepEnvelopes (envs, amp, n, count, ampStill);
    stepPhases (phases, increments, rates, sampleRates, n, count);

    // Glide (frequency, target, coefficient) and pitch envelope (value, coefficient) per lane, and
    // which lanes move them; only where some voice moves one.
    alignas (64) float glides[3][kLanes];
    alignas (64) float pitchEnvs[2][kLanes];
    if (glidesMove)
    {
        // Lanes without a voice that steps hold zeros and move nothing.
        alignas (64) std::int32_t moving[2][kLanes] {};
        for (float* row : { glides[0], glides[1], glides[2], pitchEnvs[0], pitchEnvs[1] })
            fillRow<kLanes> (row, 0.0f);
        for (int k = 0; k < count; ++k)
        {
            if (! inLanes[k])
                continue;
            const SynthVoice* v = voices[k];
            glides[0][k] = v->currentFreq;
            glides[1][k] = v->targetFreq;
            glides[2][k] = v->glideCoef;
            pitchEnvs[0][k] = v->pitchEnvValue;
            pitchEnvs[1][k] = v->pitchEnvCoef;
            moving[0][k] = v->currentFreq != v->targetFreq ? -1 : 0;
            moving[1][k] = v->pitchEnvValue != 0.0f ? -1 : 0;
        }
        stepGlides (glides, pitchEnvs, moving, n, span);
    }

    // While every lane ran the whole chunk, the amp levels leave the lanes in 8 x 8 blocks, each
    // voice's settled velocity gain on (1 where it still moves: the voice applies it below).
    const bool blocksOut = together == n && n % 8 == 0;
    const bool levelsOut = together == n && ampStill;
    if (blocksOut && ! levelsOut)
    {
        alignas (64) float gains[kLanes];
        float* outs[kLanes];
        for (int k = 0; k < span; ++k)
        {
            const SynthVoice* v = inLanes[k] ? voices[k] : nullptr;
            const bool settled = v != nullptr && v->velocitySmoothed == v->velocityTarget;
            gains[k] = settled ? 0.4f + 0.6f * v->velocitySmoothed : 1.0f;
            outs[k] = v != nullptr ? voices[k]->ampGainBuf : nullptr;
        }
        lanesOut (amp, gains, outs, n, span);
    }

    for (int k = 0; k < count; ++k)
    {
        if (! inLanes[k])
            continue;
        SynthVoice& v = *voices[k];
        float* out = v.ampGainBuf;
        // A settled velocity over the whole chunk: its gain goes on here, in the copy out of the lanes.
        const bool gainHere = together == n && v.velocitySmoothed == v.velocityTarget;
        if (levelsOut)
        {
            // Each row's level, with the gain the copies below would put on.
            const float level = envs[0].level[k];
            const float gain = gainHere ? 0.4f + 0.6f * v.velocitySmoothed : 1.0f;
            fillLevel (out, n, blocksOut || gainHere ? level * gain : level);
        }
        else if (! blocksOut && gainHere)
        {
            const float velocityGain = 0.4f + 0.6f * v.velocitySmoothed;
            for (int i = 0; i < n; ++i)
                out[i] = amp[i][k] * velocityGain;
        }
        else if (! blocksOut)
        {
            for (int i = 0; i < together; ++i)
                out[i] = amp[i][k];
        }
        if (together > 0)
        {
            v.ampEnv.level = envs[0].level[k];
            v.filterEnv.level = envs[1].level[k];
            v.env3.level = envs[2].level[k];
        }
        int done = together;
        if (together < n)
            done += EnvelopeADSR::processRuns (v.ampEnv, out + together, n - together, v.filterEnv, v.env3);

        SynthVoice::ControlTick& tick = v.preparedTick;
        tick.lastAmp = gainHere ? amp[n - 1][k] : done > 0 ? out[done - 1] : 0.0f;
        tick.filterEnv = v.filterEnv.level;
        tick.env3 = v.env3.level;
        const bool lfoLanes = v.lfo1.shape != SynthVoice::sampleHold && v.lfo2.shape != SynthVoice::sampleHold;
        if (lfoLanes && done == n)
        {
            v.lfo1.phase = phases[0][k];
            v.lfo2.phase = phases[1][k];
        }
        else if (done > 0)
        {
            v.advanceLfos (done);
        }
        if (gainHere)
        {
            // Glide and pitch envelope from the lanes (unmoved where none moves); the velocity is
            // settled and its gain is on.
            if (glidesMove)
            {
                v.currentFreq = glides[0][k];
                v.pitchEnvValue = pitchEnvs[0][k];
            }
        }
        else
        {
            v.finishControl (done, out, out);
        }
        v.preparedCount = done;
        v.controlPrepared = true;
    }
}

int ControlLanes::stepLaws (Envelopes* laws, float (*levels)[kLanes], int n, int lanes) noexcept
{
    bool ampStill = false;
    return stepEnvelopes (laws, levels, std::clamp (n, 0, CQ7Limits::kMaxChunkSamples), lanes, ampStill);
}

void ControlLanes::followPeaks (float* peaks, const float* decays, const int* lengths, const float (*inputs)[kLanes],
                                int longest) noexcept
{
    peakLanes (peaks, decays, lengths, inputs, std::clamp (longest, 0, CQ7Limits::kMaxChunkSamples));
}

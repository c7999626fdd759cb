#include "dsp/voice/SubtractiveBatch.h"

#include "dsp/voice/CQ7OscMath.h"
#include "dsp/voice/Oscillator.h"
#include "dsp/voice/SubtractiveEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Function clones pick their lanes through a resolver that runs while the program is loaded,
// before a sanitizer's runtime is up, so sanitizer builds keep the one default version.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_ADDRESS__) &&             \
    ! defined(__SANITIZE_THREAD__)
#define CQ7_BATCH_LANES __attribute__ ((target_clones ("arch=x86-64-v4", "avx2", "default")))
#define CQ7_WIDE_COPIES 1
#include <immintrin.h>
#else
#define CQ7_BATCH_LANES
#endif

namespace
{

constexpr int kMax = CQ7Limits::kMaxChunkSamples;
constexpr int kLanes = SubtractiveBatch::kLanes;
constexpr int kCopies = SubtractiveBatch::kCopies;
constexpr int kGroups = SubtractiveBatch::kGroups;
using LaneSet = SubtractiveBatch::LaneSet;

typedef double D4 __attribute__ ((vector_size (32)));
typedef float F4 __attribute__ ((vector_size (16)));
typedef std::int64_t L4 __attribute__ ((vector_size (32)));
typedef std::int32_t I4 __attribute__ ((vector_size (16)));

// Vector helpers take and give their vectors by reference: vectors by value would depend on the
// clone's calling convention.
template <typename V, typename T> void load (V& v, const T* p) noexcept
{
    std::memcpy (&v, p, sizeof (v));
}

template <typename V, typename T> void store (T* p, const V& v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

// Whether any lane of a 64-bit mask is set.
inline __attribute__ ((always_inline)) bool anyLane (const L4& m) noexcept
{
    typedef std::int64_t L2 __attribute__ ((vector_size (16)));
    const L2 b = __builtin_shufflevector (m, m, 0, 1) | __builtin_shufflevector (m, m, 2, 3);
    return (b[0] | b[1]) != 0;
}

// CQ7OscMath::polyBlep lane by lane (0 where x is away from an edge).
inline __attribute__ ((always_inline)) void polyBlepLanes (const D4& x, const D4& dt, F4& out) noexcept
{
    const D4 one = D4 {} + 1.0;
    const L4 rising = dt > x;
    const L4 falling = x > one - dt;
    const D4 t = (rising != 0 ? x : x - one) / dt;
    const D4 r1 = 2.0 * t - t * t - one;
    const D4 r2 = t * t + 2.0 * t + one;
    const D4 zero = D4 {};
    const D4 r = rising != 0 ? r1 : (falling != 0 ? r2 : zero);
    out = __builtin_convertvector(r, F4);
}

// One group's pitches over the chunk (laneFrequencies), for ramps followed sample by sample or
// not, with drift from the span's segments, from the factors F holds, or without drift.
enum class DriftFrom
{
    none,
    spans,
    rows
};

template <bool PerSample, DriftFrom Drift>
inline __attribute__ ((always_inline)) void groupFrequencies (const LaneSet& set, int n, double (*F)[kLanes]) noexcept
{
    const float inv = 1.0f / (float) n;
    const F4 lo = F4 {} + 0.01f;
    F4 from4, delta, to4, first, top;
    I4 driftF, perSample;
    load (perSample, set.perSample);
    load (from4, set.rampFrom);
    load (delta, set.rampDelta);
    load (to4, set.rampTo);
    load (first, set.firstValue);
    load (top, set.top);
    load (driftF, set.drift);
    const L4 drift = __builtin_convertvector(driftF, L4);
    D4 fromA, stepA, fromB, stepB, position;
    load (fromA, set.fromA);
    load (stepA, set.stepA);
    load (fromB, set.fromB);
    load (stepB, set.stepB);
    load (position, set.position);
    const D4 segment = D4 {} + (double) CQ7OscMath::kDriftSegment;
    F4 steady = first < lo ? lo : (top < first ? top : first);
    const D4 steadyBase = __builtin_convertvector(steady, D4);
    // Whether every lane's span stays in its first segment over the chunk, and whether every lane drifts.
    bool oneSegment = true, allDrift = true;
    for (int l = 0; l < kLanes; ++l)
    {
        oneSegment = oneSegment && set.position[l] + (double) n <= (double) CQ7OscMath::kDriftSegment;
        allDrift = allDrift && set.drift[l] != 0;
    }
    // The span's sample counts, whole numbers, so counting up gives what position + (i + 1) gives.
    D4 at = position + 1.0;
    // Sample i, at span count `count`, each lane's drift factor from + step * (count - offset): its
    // first segment's (offset 0, count - 0 being count itself) or its second's (offset one segment).
    const auto sample = [&](int i, const D4& count, const D4& from, const D4& step, const D4& offset, bool offsets)
        __attribute__ ((always_inline))
    {
        D4 base = steadyBase;
        if (PerSample)
        {
            F4 f = from4 + ((float) (i + 1) * inv) * delta;
            if (i == n - 1)
                f = to4;
            f = perSample != 0 ? f : first;
            f = f < lo ? lo : (top < f ? top : f);
            base = __builtin_convertvector(f, D4);
        }
        D4 chosen = base;
        if (Drift == DriftFrom::spans)
        {
            const D4 factor = from + step * (offsets ? count - offset : count);
            chosen = allDrift ? base * factor : (drift != 0 ? base * factor : base);
        }
        else if (Drift == DriftFrom::rows)
        {
            D4 factor;
            load (factor, F[i]);
            chosen = drift != 0 ? base * factor : base;
        }
        store (F[i], chosen);
    };
    // Samples i..to-1.
    const auto run = [&](int i, int to, const D4& from, const D4& step, const D4& offset, bool offsets)
        __attribute__ ((always_inline))
    {
        // Four counts a step apart, each counting up by four: the same whole numbers, exactly, without
        // one sample's count waiting on the last one's.
        D4 ats[4] = { at, at + 1.0, at + 2.0, at + 3.0 };
        for (; i + 4 <= to; i += 4)
            for (int u = 0; u < 4; ++u)
            {
                sample (i + u, ats[u], from, step, offset, offsets);
                ats[u] += 4.0;
            }
        at = ats[0];
        for (; i < to; ++i, at += 1.0)
            sample (i, at, from, step, offset, offsets);
    };
    if (Drift != DriftFrom::spans || oneSegment)
    {
        run (0, n, fromA, stepA, D4 {}, false);
        return;
    }
    // Runs between the lanes' segment ends, each lane in one segment over a run: a lane is in its
    // second segment from sample kDriftSegment - position on.
    for (int i = 0; i < n;)
    {
        int to = n;
        D4 from = fromA, step = stepA, offset = D4 {};
        for (int l = 0; l < kLanes; ++l)
        {
            const int second = CQ7OscMath::kDriftSegment - (int) set.position[l];
            if (i >= second)
            {
                from[l] = fromB[l];
                step[l] = stepB[l];
                offset[l] = segment[l];
            }
            else
                to = std::min (to, second);
        }
        run (i, to, from, step, offset, true);
        i = to;
    }
}

template <bool PerSample>
inline __attribute__ ((always_inline)) void groupFrequenciesOf (const LaneSet& set, int n, double (*F)[kLanes]) noexcept
{
    if (! set.anyDrift)
        groupFrequencies<PerSample, DriftFrom::none> (set, n, F);
    else if (set.spans)
        groupFrequencies<PerSample, DriftFrom::spans> (set, n, F);
    else
        groupFrequencies<PerSample, DriftFrom::rows> (set, n, F);
}

// Every lane's pitch per sample with its drift applied, as Oscillator::renderChunk reads and
// drifts it: the clamped ramp times the drift's factor (from the lane's spans, or waiting in F).
CQ7_BATCH_LANES void laneFrequencies (const LaneSet* sets, int groups, int n, double (*F)[kMax][kLanes]) noexcept
{
    for (int g = 0; g < groups; ++g)
    {
        const LaneSet& set = sets[g];
        bool perSample = false;
        for (int l = 0; l < kLanes; ++l)
            perSample = perSample || set.perSample[l] != 0;
        if (perSample)
            groupFrequenciesOf<true> (set, n, F[g]);
        else
            groupFrequenciesOf<false> (set, n, F[g]);
    }
}

// One sample of a copy in every lane: its plain wave and, for the pulse, whether it lies near an
// edge (where the corrections act; elsewhere they are 0).
template <bool Pulse>
inline __attribute__ ((always_inline)) void plainLanes (const D4& p, const D4& dt, const D4& pw, F4& values,
                                                        L4& near) noexcept
{
    const D4 one = D4 {} + 1.0;
    D4 v;
    if (! Pulse)
    {
        v = 2.0 * p - one;
    }
    else
    {
        near = (dt > p) | (p > one - dt);
        D4 q = p + (one - pw);
        q = q >= one ? q - one : q;
        near = near | (dt > q) | (q > one - dt);
        v = pw > p ? one : -one;
    }
    values = __builtin_convertvector(v, F4);
}

// CQ7OscMath::edgeSample in lanes from the plain values: a lane away from an edge keeps its value
// (its corrections are 0).
template <bool Pulse>
inline __attribute__ ((always_inline)) void correctLanes (const D4& p, const D4& dt, const D4& pw, F4& values) noexcept
{
    const D4 one = D4 {} + 1.0;
    F4 blep;
    polyBlepLanes (p, dt, blep);
    if (! Pulse)
    {
        values = values - blep;
    }
    else
    {
        D4 q = p + (one - pw);
        q = q >= one ? q - one : q;
        F4 blepQ;
        polyBlepLanes (q, dt, blepQ);
        values = values + blep - blepQ;
    }
}

// A copy's values added to the group's sums where the lane has that copy (the first copy starts
// them from 0).
template <bool AllActive>
inline __attribute__ ((always_inline)) void addLanes (float* acc, const F4& values, bool first,
                                                      const I4& activeF) noexcept
{
    // A copy's value is never -0, so the first copy's 0 + value is the value itself.
    F4 sum = F4 {};
    if (first)
        sum = AllActive ? values : (activeF != 0 ? values : sum);
    else
    {
        load (sum, acc);
        sum = AllActive ? sum + values : (activeF != 0 ? sum + values : sum);
    }
    store (acc, sum);
}

// One copy of a group over the chunk, its phases in registers: four samples at a time the plain
// wave and one look for an edge; a block that holds one runs its phases again for the corrections.
template <bool Pulse, bool AllActive, bool First>
inline __attribute__ ((always_inline)) void copyLanes (int n, D4& phase, const D4& scale, const D4& pw,
                                                       const L4& active, const I4& activeF, const double (*F)[kLanes],
                                                       float (*acc)[kLanes]) noexcept
{
    const D4 one = D4 {} + 1.0;
    D4 p = phase;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        D4 blockStart = p;
        F4 values[4];
        L4 near = L4 {};
        D4 dtMax = D4 {}, lastStart = p;
        for (int j = 0; j < 4; ++j)
        {
            D4 f;
            load (f, F[i + j]);
            const D4 dt = f * scale;
            L4 nearHere;
            plainLanes<Pulse> (p, dt, pw, values[j], nearHere);
            if (j == 3)
                lastStart = p;
            const D4 next = p + dt;
            const L4 wraps = next >= one;
            p = wraps != 0 ? next - one : next;
            if (Pulse)
            {
                near |= nearHere;
            }
            else
            {
                // A saw's phase only rises between its wraps, so no sample of a block without an
                // inner wrap lies nearer an edge than its first and last phases.
                dtMax = dtMax > dt ? dtMax : dt;
                if (j < 3)
                    near |= wraps;
            }
        }
        if (! Pulse)
            near |= (blockStart < dtMax) | (lastStart > one - dtMax);
        if (! AllActive)
            near &= active;
        if (anyLane (near))
        {
            // The block again, each sample with its corrections (0 away from an edge); the barrier
            // keeps the phases from being held over from the first pass.
            __asm__("" : "+m"(blockStart));
            D4 q = blockStart;
            for (int j = 0; j < 4; ++j)
            {
                D4 f;
                load (f, F[i + j]);
                const D4 dt = f * scale;
                correctLanes<Pulse> (q, dt, pw, values[j]);
                const D4 next = q + dt;
                q = next >= one ? next - one : next;
            }
        }
        for (int j = 0; j < 4; ++j)
            addLanes<AllActive> (acc[i + j], values[j], First, activeF);
    }
    for (; i < n; ++i)
    {
        D4 f;
        load (f, F[i]);
        const D4 dt = f * scale;
        F4 values;
        L4 near;
        plainLanes<Pulse> (p, dt, pw, values, near);
        if (! Pulse)
            near = (dt > p) | (p > one - dt);
        if (! AllActive)
            near &= active;
        if (anyLane (near))
            correctLanes<Pulse> (p, dt, pw, values);
        addLanes<AllActive> (acc[i], values, First, activeF);
        const D4 next = p + dt;
        p = next >= one ? next - one : next;
    }
    phase = p;
}

template <bool Pulse, bool AllActive>
inline __attribute__ ((always_inline)) void copyLanesFrom (int k, int n, D4& phase, const D4& scale, const D4& pw,
                                                           const L4& active, const I4& activeF,
                                                           const double (*F)[kLanes], float (*acc)[kLanes]) noexcept
{
    if (k == 0)
        copyLanes<Pulse, AllActive, true> (n, phase, scale, pw, active, activeF, F, acc);
    else
        copyLanes<Pulse, AllActive, false> (n, phase, scale, pw, active, activeF, F, acc);
}

// The unison copies of one group over the chunk, copy by copy (copyLanes), added to its sums in
// copy order.
inline __attribute__ ((always_inline)) void groupCopies (LaneSet& set, int n, const double (*F)[kLanes],
                                                         float (*acc)[kLanes]) noexcept
{
    D4 pw;
    load (pw, set.pw);
    for (int k = 0; k < set.maxCopies; ++k)
    {
        D4 p, scale;
        L4 active;
        I4 activeF;
        load (p, set.phase[k]);
        load (scale, set.scale[k]);
        load (active, set.active[k]);
        load (activeF, set.activeFloat[k]);
        const bool all = (activeF[0] & activeF[1] & activeF[2] & activeF[3]) != 0;
        if (set.pulse)
        {
            if (all)
                copyLanesFrom<true, true> (k, n, p, scale, pw, active, activeF, F, acc);
            else
                copyLanesFrom<true, false> (k, n, p, scale, pw, active, activeF, F, acc);
        }
        else
        {
            if (all)
                copyLanesFrom<false, true> (k, n, p, scale, pw, active, activeF, F, acc);
            else
                copyLanesFrom<false, false> (k, n, p, scale, pw, active, activeF, F, acc);
        }
        store (set.phase[k], p);
    }
}

// The unison copies of every group (groupCopies).
CQ7_BATCH_LANES void laneCopies (LaneSet* sets, int groups, int n, const double (*F)[kMax][kLanes],
                                 float (*acc)[kMax][kLanes]) noexcept
{
    for (int g = 0; g < groups; ++g)
        groupCopies (sets[g], n, F[g], acc[g]);
}

#if defined(CQ7_WIDE_COPIES)
// The copies of two groups side by side in 512-bit registers (group a in lanes 0-3, b in 4-7), up
// to four copies a pass with their phases in registers: four samples at a time, each copy its
// plain wave and one look for an edge, the corrections where a block holds one, and the values
// added to the sums in copy order, as copyLanes renders them.
#define CQ7_WIDE __attribute__ ((target ("arch=x86-64-v4"), always_inline)) inline

struct WideCopy
{
    __m512d phase, scale;
    __mmask8 active;
    // All lanes where the copy's edges come often (more than about one block in five holds one):
    // then every block takes its corrections (0 away from an edge) without a branch on the look
    // for an edge, which the processor could not foresee.
    __mmask8 always;
};

CQ7_WIDE __m512d wideJoin (const double* a, const double* b) noexcept
{
    D4 lo, hi;
    load (lo, a);
    load (hi, b);
    return (__m512d) __builtin_shufflevector (lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}

typedef double D8 __attribute__ ((vector_size (64)));
typedef float F8 __attribute__ ((vector_size (32)));

CQ7_WIDE __m256 wideFloats (__m512d x) noexcept
{
    return (__m256) __builtin_convertvector((D8) x, F8);
}

CQ7_WIDE __m256 wideSums (const float* a, const float* b) noexcept
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (a)), _mm_loadu_ps (b), 1);
}

CQ7_WIDE void wideStoreSums (float* a, float* b, __m256 sum) noexcept
{
    store (a, F4 (__builtin_shufflevector ((F8) sum, (F8) sum, 0, 1, 2, 3)));
    store (b, F4 (__builtin_shufflevector ((F8) sum, (F8) sum, 4, 5, 6, 7)));
}

// CQ7OscMath::polyBlep in eight lanes (0 where x is away from an edge).
CQ7_WIDE __m256 wideBlep (__m512d x, __m512d dt) noexcept
{
    const __m512d one = _mm512_set1_pd (1.0), two = _mm512_set1_pd (2.0);
    const __mmask8 rising = _mm512_cmp_pd_mask (dt, x, _CMP_GT_OQ);
    const __mmask8 falling = _mm512_cmp_pd_mask (x, _mm512_sub_pd (one, dt), _CMP_GT_OQ);
    const __m512d t = _mm512_div_pd (_mm512_mask_mov_pd (_mm512_sub_pd (x, one), rising, x), dt);
    const __m512d tt = _mm512_mul_pd (t, t), t2 = _mm512_mul_pd (two, t);
    const __m512d r1 = _mm512_sub_pd (_mm512_sub_pd (t2, tt), one);
    const __m512d r2 = _mm512_add_pd (_mm512_add_pd (tt, t2), one);
    const __m512d r = _mm512_mask_mov_pd (_mm512_maskz_mov_pd (falling, r2), rising, r1);
    return wideFloats (r);
}

// The pulse's second edge: the phase moved on by the gap from the width to 1, wrapped.
CQ7_WIDE __m512d wideSecond (__m512d p, __m512d pw) noexcept
{
    const __m512d one = _mm512_set1_pd (1.0);
    const __m512d q = _mm512_add_pd (p, _mm512_sub_pd (one, pw));
    return _mm512_mask_sub_pd (q, _mm512_cmp_pd_mask (q, one, _CMP_GE_OQ), q, one);
}

// A phase moved on by its increment, wrapped: next - floor (next) is next - 1 where next >= 1 and
// next where it is below (0 <= next < 2), the same subtraction without waiting for a comparison.
CQ7_WIDE __m512d wideWrap (__m512d next) noexcept
{
    return _mm512_sub_pd (next, _mm512_floor_pd (next));
}

// One copy over a block of four samples from its pitches f: the values and the phase moved on.
template <bool Pulse> CQ7_WIDE void wideBlock (WideCopy& c, const __m512d* f, __m512d pw, __m256* values) noexcept
{
    const __m512d one = _mm512_set1_pd (1.0), minusOne = _mm512_set1_pd (-1.0), two = _mm512_set1_pd (2.0);
    __m512d at[4], dts[4];
    __m512d p = c.phase;
    __m512d dtMax = _mm512_setzero_pd();
    __mmask8 near = 0;
    for (int j = 0; j < 4; ++j)
    {
        const __m512d dt = _mm512_mul_pd (f[j], c.scale);
        dts[j] = dt;
        at[j] = p;
        if (! Pulse)
        {
            values[j] = wideFloats (_mm512_sub_pd (_mm512_mul_pd (two, p), one));
        }
        else
        {
            const __m512d q = wideSecond (p, pw);
            const __m512d edge = _mm512_sub_pd (one, dt);
            near |= _mm512_cmp_pd_mask (dt, p, _CMP_GT_OQ) | _mm512_cmp_pd_mask (p, edge, _CMP_GT_OQ) |
                    _mm512_cmp_pd_mask (dt, q, _CMP_GT_OQ) | _mm512_cmp_pd_mask (q, edge, _CMP_GT_OQ);
            values[j] = wideFloats (_mm512_mask_mov_pd (minusOne, _mm512_cmp_pd_mask (pw, p, _CMP_GT_OQ), one));
        }
        const __m512d next = _mm512_add_pd (p, dt);
        p = wideWrap (next);
        if (! Pulse)
        {
            // A saw's phase only rises between its wraps, so no sample of a block without an inner
            // wrap lies nearer an edge than its first and last phases.
            dtMax = (D8) dtMax > (D8) dt ? dtMax : dt;
            if (j < 3)
                near |= _mm512_cmp_pd_mask (next, one, _CMP_GE_OQ);
        }
    }
    if (! Pulse)
        near |= _mm512_cmp_pd_mask (at[0], dtMax, _CMP_LT_OQ) |
                _mm512_cmp_pd_mask (at[3], _mm512_sub_pd (one, dtMax), _CMP_GT_OQ);
    if (((near | c.always) & c.active) != 0)
        for (int j = 0; j < 4; ++j)
        {
            const __m256 blep = wideBlep (at[j], dts[j]);
            if (! Pulse)
                values[j] = _mm256_sub_ps (values[j], blep);
            else
                values[j] = _mm256_sub_ps (_mm256_add_ps (values[j], blep), wideBlep (wideSecond (at[j], pw), dts[j]));
        }
    c.phase = p;
}

// One copy at one sample (the chunk's last few): its value and the phase moved on.
template <bool Pulse> CQ7_WIDE __m256 wideSample (WideCopy& c, __m512d f, __m512d pw) noexcept
{
    const __m512d one = _mm512_set1_pd (1.0), minusOne = _mm512_set1_pd (-1.0), two = _mm512_set1_pd (2.0);
    const __m512d p = c.phase;
    const __m512d dt = _mm512_mul_pd (f, c.scale);
    const __m512d edge = _mm512_sub_pd (one, dt);
    __mmask8 near = _mm512_cmp_pd_mask (dt, p, _CMP_GT_OQ) | _mm512_cmp_pd_mask (p, edge, _CMP_GT_OQ);
    __m256 v;
    if (! Pulse)
    {
        v = wideFloats (_mm512_sub_pd (_mm512_mul_pd (two, p), one));
    }
    else
    {
        const __m512d q = wideSecond (p, pw);
        near |= _mm512_cmp_pd_mask (dt, q, _CMP_GT_OQ) | _mm512_cmp_pd_mask (q, edge, _CMP_GT_OQ);
        v = wideFloats (_mm512_mask_mov_pd (minusOne, _mm512_cmp_pd_mask (pw, p, _CMP_GT_OQ), one));
    }
    if ((near & c.active) != 0)
    {
        const __m256 blep = wideBlep (p, dt);
        if (! Pulse)
            v = _mm256_sub_ps (v, blep);
        else
            v = _mm256_sub_ps (_mm256_add_ps (v, blep), wideBlep (wideSecond (p, pw), dt));
    }
    c.phase = wideWrap (_mm512_add_pd (p, dt));
    return v;
}

// A copy's values added to the sums in its lanes (the first copy starts them from 0: a copy's
// value is never -0, so 0 + value is the value itself).
CQ7_WIDE __m256 wideAdd (__m256 sum, __m256 v, __mmask8 active, bool first) noexcept
{
    return first ? _mm256_maskz_mov_ps (active, v) : _mm256_mask_add_ps (sum, active, sum, v);
}

// C copies of the pair over the chunk, the first of them copy 0 when First.
template <bool Pulse, int C, bool First>
__attribute__ ((target ("arch=x86-64-v4"))) void widePass (WideCopy* copies, int n, __m512d pw,
                                                           const double (*Fa)[kLanes], const double (*Fb)[kLanes],
                                                           float (*accA)[kLanes], float (*accB)[kLanes]) noexcept
{
    WideCopy c[C];
    for (int k = 0; k < C; ++k)
        c[k] = copies[k];
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m512d f[4];
        __m256 sum[4], values[4];
        for (int j = 0; j < 4; ++j)
        {
            f[j] = wideJoin (Fa[i + j], Fb[i + j]);
            sum[j] = First ? _mm256_setzero_ps() : wideSums (accA[i + j], accB[i + j]);
        }
        // Unrolled, so each copy's phase stays in a register from block to block.
#pragma GCC unroll 4
        for (int k = 0; k < C; ++k)
        {
            wideBlock<Pulse> (c[k], f, pw, values);
            for (int j = 0; j < 4; ++j)
                sum[j] = wideAdd (sum[j], values[j], c[k].active, First && k == 0);
        }
        for (int j = 0; j < 4; ++j)
        {
            wideStoreSums (accA[i + j], accB[i + j], sum[j]);
        }
    }
    for (; i < n; ++i)
    {
        const __m512d f = wideJoin (Fa[i], Fb[i]);
        __m256 sum = First ? _mm256_setzero_ps() : wideSums (accA[i], accB[i]);
#pragma GCC unroll 4
        for (int k = 0; k < C; ++k)
            sum = wideAdd (sum, wideSample<Pulse> (c[k], f, pw), c[k].active, First && k == 0);
        wideStoreSums (accA[i], accB[i], sum);
    }
    for (int k = 0; k < C; ++k)
        copies[k] = c[k];
}

template <bool Pulse, bool First>
__attribute__ ((target ("arch=x86-64-v4"))) void widePassOf (int count, WideCopy* copies, int n, __m512d pw,
                                                             const double (*Fa)[kLanes], const double (*Fb)[kLanes],
                                                             float (*accA)[kLanes], float (*accB)[kLanes]) noexcept
{
    switch (count)
    {
        case 1:
            return widePass<Pulse, 1, First> (copies, n, pw, Fa, Fb, accA, accB);
        case 2:
            return widePass<Pulse, 2, First> (copies, n, pw, Fa, Fb, accA, accB);
        case 3:
            return widePass<Pulse, 3, First> (copies, n, pw, Fa, Fb, accA, accB);
        default:
            return widePass<Pulse, 4, First> (copies, n, pw, Fa, Fb, accA, accB);
    }
}

// The copies of groups a and b. A group's lanes past its own copies are idle: phase and
// increment 0, never added.
__attribute__ ((target ("arch=x86-64-v4"))) void widePair (LaneSet& a, LaneSet& b, int n, const double (*Fa)[kLanes],
                                                           const double (*Fb)[kLanes], float (*accA)[kLanes],
                                                           float (*accB)[kLanes]) noexcept
{
    const int copies = std::max (a.maxCopies, b.maxCopies);
    WideCopy c[kCopies];
    const double zeros[kLanes] {};
    for (int k = 0; k < copies; ++k)
    {
        const bool inA = k < a.maxCopies, inB = k < b.maxCopies;
        c[k].phase = wideJoin (inA ? a.phase[k] : zeros, inB ? b.phase[k] : zeros);
        c[k].scale = wideJoin (inA ? a.scale[k] : zeros, inB ? b.scale[k] : zeros);
        unsigned bits = 0;
        for (int l = 0; l < kLanes; ++l)
        {
            bits |= (inA && a.activeFloat[k][l] != 0 ? 1u : 0u) << l;
            bits |= (inB && b.activeFloat[k][l] != 0 ? 1u : 0u) << (l + kLanes);
        }
        c[k].active = (__mmask8) bits;
        // The chance that a block holds an edge, about the blocks' edges per lane summed over the
        // lanes: a wrap in the block's four samples or the next, two edges a cycle for the pulse.
        double edges = 0.0;
        for (int l = 0; l < kLanes; ++l)
        {
            edges += inA && a.activeFloat[k][l] != 0 ? Fa[0][l] * a.scale[k][l] : 0.0;
            edges += inB && b.activeFloat[k][l] != 0 ? Fb[0][l] * b.scale[k][l] : 0.0;
        }
        c[k].always = edges * (a.pulse ? 10.0 : 5.0) > 0.2 ? 0xff : 0;
    }
    const __m512d pw = wideJoin (a.pw, b.pw);
    // Passes of up to four copies, the last two passes even: 5 as 3 + 2, 7 as 4 + 3.
    const int firstPass = copies <= 4 ? copies : copies - copies / 2;
    if (a.pulse)
        widePassOf<true, true> (firstPass, c, n, pw, Fa, Fb, accA, accB);
    else
        widePassOf<false, true> (firstPass, c, n, pw, Fa, Fb, accA, accB);
    if (copies > firstPass)
    {
        if (a.pulse)
            widePassOf<true, false> (copies - firstPass, c + firstPass, n, pw, Fa, Fb, accA, accB);
        else
            widePassOf<false, false> (copies - firstPass, c + firstPass, n, pw, Fa, Fb, accA, accB);
    }
    for (int k = 0; k < copies; ++k)
    {
        if (k < a.maxCopies)
            store (a.phase[k], D4 (__builtin_shufflevector ((D8) c[k].phase, (D8) c[k].phase, 0, 1, 2, 3)));
        if (k < b.maxCopies)
            store (b.phase[k], D4 (__builtin_shufflevector ((D8) c[k].phase, (D8) c[k].phase, 4, 5, 6, 7)));
    }
}

// laneCopies with two groups of one wave side by side.
__attribute__ ((target ("arch=x86-64-v4"))) void
laneCopiesWide (LaneSet* sets, int groups, int n, const double (*F)[kMax][kLanes], float (*acc)[kMax][kLanes]) noexcept
{
    // A group without a partner of its wave runs in four lanes.
    for (int g = 0; g < groups;)
    {
        if (g + 1 < groups && sets[g + 1].pulse == sets[g].pulse)
        {
            widePair (sets[g], sets[g + 1], n, F[g], F[g + 1], acc[g], acc[g + 1]);
            g += 2;
        }
        else
        {
            groupCopies (sets[g], n, F[g], acc[g]);
            g += 1;
        }
    }
}

bool wideCopies() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq") &&
           __builtin_cpu_supports ("avx512bw") && __builtin_cpu_supports ("avx512vl");
}

const bool kWideCopies = wideCopies();
#undef CQ7_WIDE
#endif

// The copies in the widest lanes the machine has.
void copiesOfGroups (LaneSet* sets, int groups, int n, const double (*F)[kMax][kLanes],
                     float (*acc)[kMax][kLanes]) noexcept
{
#if defined(CQ7_WIDE_COPIES)
    if (kWideCopies)
        return laneCopiesWide (sets, groups, n, F, acc);
#endif
    laneCopies (sets, groups, n, F, acc);
}

// Each lane's levelled sum, (sum * gain) * level with the level ramped over the chunk, into its row:
// two samples to a vector, the ramp's positions read from a table the groups share, and the last
// sample, whose level is the ramp's end, set apart.
CQ7_BATCH_LANES void laneMix (const LaneSet* sets, int groups, int n, const float (*acc)[kMax][kLanes],
                              float (*rows)[kMax]) noexcept
{
    typedef float F8 __attribute__ ((vector_size (32)));
    const float inv = 1.0f / (float) n;
    // Sample i's position on the ramp, once per lane.
    alignas (32) float at[kMax][kLanes];
    for (int i = 0; i < n; ++i)
    {
        const float t = (float) (i + 1) * inv;
        for (int l = 0; l < kLanes; ++l)
            at[i][l] = t;
    }
    for (int g = 0; g < groups; ++g)
    {
        const LaneSet& set = sets[g];
        F4 gain4, from4, to4;
        load (gain4, set.gain);
        load (from4, set.levelFrom);
        load (to4, set.levelTo);
        const F4 delta4 = to4 - from4;
        const F8 gain = __builtin_shufflevector (gain4, gain4, 0, 1, 2, 3, 0, 1, 2, 3);
        const F8 from = __builtin_shufflevector (from4, from4, 0, 1, 2, 3, 0, 1, 2, 3);
        const F8 delta = __builtin_shufflevector (delta4, delta4, 0, 1, 2, 3, 0, 1, 2, 3);
        float* row[kLanes];
        for (int l = 0; l < kLanes; ++l)
            row[l] = rows[set.row[l]];
        // Samples i and i + 1 of the four lanes.
        const auto levelled = [&](int i, F8& out) __attribute__ ((always_inline))
        {
            F8 sum, t;
            load (sum, acc[g][i]);
            load (t, at[i]);
            out = (sum * gain) * (from + t * delta);
        };
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            // Four samples of four lanes turned into four samples of each lane.
            F8 x, y;
            levelled (i, x);
            levelled (i + 2, y);
            store (row[0] + i, F4 (__builtin_shufflevector (x, y, 0, 4, 8, 12)));
            store (row[1] + i, F4 (__builtin_shufflevector (x, y, 1, 5, 9, 13)));
            store (row[2] + i, F4 (__builtin_shufflevector (x, y, 2, 6, 10, 14)));
            store (row[3] + i, F4 (__builtin_shufflevector (x, y, 3, 7, 11, 15)));
        }
        for (; i < n; ++i)
        {
            F4 sum, t;
            load (sum, acc[g][i]);
            load (t, at[i]);
            const F4 mid = (sum * gain4) * (from4 + t * delta4);
            for (int l = 0; l < kLanes; ++l)
                row[l][i] = mid[l];
        }
        F4 sum;
        load (sum, acc[g][n - 1]);
        const F4 last = (sum * gain4) * to4;
        for (int l = 0; l < kLanes; ++l)
            row[l][n - 1] = last[l];
    }
}

// Each voice's mix, as SubtractiveEngine::render mixes two plain oscillators: its two levelled rows
// summed and trimmed.
CQ7_BATCH_LANES void voiceMix (const float (*rows)[kMax], const SubtractiveBatch::Job* jobs, int count, int n) noexcept
{
    for (int j = 0; j < count; ++j)
    {
        const float* __restrict mid1 = rows[2 * j];
        const float* __restrict mid2 = rows[2 * j + 1];
        const float trim = jobs[j].trim;
        float* __restrict out = jobs[j].out;
        for (int i = 0; i < n; ++i)
        {
            const float mid = mid1[i] + mid2[i] + 0.0f;
            out[i] = mid * trim * 0.5f;
        }
    }
}

struct Entry
{
    std::int32_t job, osc, wave, copies;
};
} // namespace

std::atomic<std::int64_t>& SubtractiveBatch::voicesForTests() noexcept
{
    static std::atomic<std::int64_t> voices { 0 };
    return voices;
}

namespace
{
void loadWalk (SubtractiveBatch::Walk& w, const Oscillator& osc) noexcept
{
    w.stream = osc.stream;
    w.factorFrom = osc.driftFactorFrom;
    w.factorStep = osc.driftFactorStep;
    w.factorTo = osc.driftFactorTo;
    w.state = osc.driftState;
    w.toState = osc.driftToState;
    w.toAmount = osc.driftToAmount;
    w.amount = osc.driftAmount;
    w.position = osc.driftPosition;
}

// The amount is the oscillator's own: the walk only reads it.
void storeWalk (const SubtractiveBatch::Walk& w, Oscillator& osc) noexcept
{
    osc.stream = w.stream;
    osc.driftFactorFrom = w.factorFrom;
    osc.driftFactorStep = w.factorStep;
    osc.driftFactorTo = w.factorTo;
    osc.driftState = w.state;
    osc.driftToState = w.toState;
    osc.driftToAmount = w.toAmount;
    osc.driftPosition = w.position;
}
} // namespace

SubtractiveBatch::~SubtractiveBatch()
{
    for (int j = 0; j < kMaxJobs; ++j)
        if (keptEngines[j] != nullptr && keptEngines[j]->keeper.batch == this)
            keptEngines[j]->keeper.batch = nullptr;
}

void SubtractiveBatch::release (SubtractiveEngine& engine) noexcept
{
    if (engine.keeper.batch != this)
        return;
    const int j = engine.keeper.job;
    if (j >= 0 && j < kMaxJobs && keptEngines[j] == &engine)
        releaseJob (j);
    engine.keeper.batch = nullptr;
}

void SubtractiveBatch::releaseJob (int j) noexcept
{
    SubtractiveEngine* engine = keptEngines[j];
    keptEngines[j] = nullptr;
    // An engine assigned to since is not kept: its state is its own.
    if (engine == nullptr || engine->keeper.batch != this || engine->keeper.job != j)
        return;
    for (int o = 0; o < 2; ++o)
    {
        const int slot = 2 * j + o;
        const LaneSet& set = sets[layout.groupOf[slot]];
        const int l = layout.laneOf[slot];
        Oscillator& osc = engine->oscillator (o);
        for (int k = 0; k < set.copies[l]; ++k)
            osc.phase[k] = set.phase[k][l];
        const Kept& k = kept[slot];
        storeWalk (k.walk, osc);
        osc.freq = k.freq;
        osc.pulseWidth = k.pulseWidth;
        if (k.positionSet)
            osc.wtPosition = k.position;
    }
    engine->keeper.batch = nullptr;
}

bool SubtractiveBatch::layoutFits() noexcept
{
    bool fits = count == layout.count;
    for (int j = 0; j < count; ++j)
    {
        SubtractiveEngine* engine = jobs[j].engine;
        // Kept at this job since the last chunk: nothing has touched its oscillators.
        fresh[j] = ! (keptEngines[j] == engine && engine->keeper.batch == this && engine->keeper.job == j);
        if (! fresh[j])
            continue;
        // What the lanes keep at this job, and of this engine elsewhere, goes back first.
        releaseJob (j);
        release (*engine);
        for (int o = 0; o < 2; ++o)
        {
            Oscillator& osc = engine->oscillator (o);
            const std::int32_t copies = osc.detuneCopies();
            const bool drifts = osc.driftAmount > 0.0f;
            Layout::Key& key = layout.keys[2 * j + o];
            if (key.engine != engine || key.wave != osc.wave || key.copies != copies || key.spread != osc.spread ||
                key.sampleRate != osc.sampleRate || key.drifts != drifts)
            {
                fits = false;
                key = { engine, osc.wave, copies, osc.spread, osc.sampleRate, drifts };
            }
        }
    }
    layout.count = count;
    return fits;
}

void SubtractiveBatch::buildLayout() noexcept
{
    // The oscillators, ordered by wave and copies so a vector holds alike lanes.
    Entry entries[2 * kMaxJobs];
    int entryCount = 0;
    for (int j = 0; j < count; ++j)
        for (int o = 0; o < 2; ++o)
        {
            const Layout::Key& key = layout.keys[2 * j + o];
            entries[entryCount++] = { j, o, key.wave, key.copies };
        }
    // Ordered by (wave, copies), stable: counted into buckets, nothing to allocate.
    {
        constexpr int kKeys = 4 * (kCopies + 1);
        const auto keyOf = [] (const Entry& e) { return std::clamp ((int) e.wave, 0, 3) * (kCopies + 1) + e.copies; };
        int starts[kKeys + 1] {};
        for (int e = 0; e < entryCount; ++e)
            ++starts[keyOf (entries[e]) + 1];
        for (int k = 0; k < kKeys; ++k)
            starts[k + 1] += starts[k];
        Entry sorted[2 * kMaxJobs];
        for (int e = 0; e < entryCount; ++e)
            sorted[starts[keyOf (entries[e])]++] = entries[e];
        std::copy (sorted, sorted + entryCount, entries);
    }

    int groups = 0;
    for (int e0 = 0; e0 < entryCount; ++groups)
    {
        int used = 1;
        while (used < kLanes && e0 + used < entryCount && entries[e0 + used].wave == entries[e0].wave)
            ++used;
        layout.lanesUsed[groups] = used;

        LaneSet& set = sets[groups];
        set.pulse = entries[e0].wave == Oscillator::pulse;
        set.maxCopies = 1;
        for (int l = 0; l < used; ++l)
            set.maxCopies = std::max (set.maxCopies, (int) entries[e0 + l].copies);
        for (int l = 0; l < kLanes; ++l)
        {
            // Spare lanes repeat the first oscillator's inputs and are never stored back.
            const Entry& entry = entries[e0 + (l < used ? l : 0)];
            layout.job[groups][l] = entry.job;
            layout.osc[groups][l] = entry.osc;
            if (l < used)
            {
                layout.groupOf[2 * entry.job + entry.osc] = groups;
                layout.laneOf[2 * entry.job + entry.osc] = l;
            }
            const Oscillator& osc = jobs[entry.job].engine->oscillator (entry.osc);
            set.top[l] = (float) (0.45 * osc.sampleRate);
            set.drift[l] = l < used && osc.driftAmount > 0.0f ? -1 : 0;
            set.copies[l] = l < used ? entry.copies : 0;
            for (int k = 0; k < set.maxCopies; ++k)
            {
                set.scale[k][l] = osc.ratio[k] / osc.sampleRate;
                set.active[k][l] = k < set.copies[l] ? -1 : 0;
                set.activeFloat[k][l] = k < set.copies[l] ? -1 : 0;
            }
            set.gain[l] = 1.0f / std::sqrt ((float) entry.copies);
            set.row[l] = l < used ? 2 * entry.job + entry.osc : 2 * kMaxJobs;
        }
        set.anyDrift = false;
        for (int l = 0; l < kLanes; ++l)
            set.anyDrift = set.anyDrift || set.drift[l] != 0;
        e0 += used;
    }
    layout.groups = groups;
}

namespace
{
// The drift spans of a chunk's drifting lanes as Oscillator::driftSpan gives them, with the walks
// stepped in one short loop over the lanes and the segments' pitch factors worked out in another:
// each lane's random step and each factor's polynomial is a chain of its own, and in short loops
// the chains of several lanes overlap. The same operations in the same order, so the same bits.
class DriftSpans
{
public:
    using Walk = SubtractiveBatch::Walk;

    // Lane l of group g takes the span of the walk's next n samples (n <= kDriftSegment).
    void take (Walk& walk, int n, int g, int l) noexcept
    {
        using CQ7OscMath::kDriftSegment;
        Lane& lane = lanes[laneCount++];
        lane.walk = &walk;
        lane.group = (std::int16_t) g;
        lane.lane = (std::int16_t) l;
        lane.starts = 0;
        n = std::clamp (n, 0, kDriftSegment);
        lane.startsA = walk.position <= 0 || walk.position >= kDriftSegment;
        if (lane.startsA)
            walk.position = 0;
        else
        {
            lane.fromA = walk.factorFrom;
            lane.stepA = walk.factorStep;
        }
        lane.position = walk.position;
        const int run = std::min (n, kDriftSegment - (int) walk.position);
        walk.position += run;
        lane.startsB = run < n;
        if (lane.startsB)
            walk.position = n - run;
    }

    // The walks' steps and factors, then each lane's span into its set and the segment it ends in
    // into its walk.
    void finish (SubtractiveBatch::LaneSet* sets) noexcept
    {
        for (int i = 0; i < laneCount; ++i)
        {
            Lane& lane = lanes[i];
            int pending = -1;
            if (lane.startsA)
                start (*lane.walk, lane, pending);
            if (lane.startsB)
                start (*lane.walk, lane, pending);
        }
        double factors[kMaxFactors];
        for (int i = 0; i < factorCount; ++i)
            factors[i] = CQ7OscMath::driftFactor (walkState[i], walkAmount[i]);
        for (int i = 0; i < factorCount; ++i)
            value[factorSlot[i]] = factors[i];
        for (int i = 0; i < laneCount; ++i)
        {
            Lane& lane = lanes[i];
            Walk& walk = *lane.walk;
            double from[2], to[2], step[2];
            for (int s = 0; s < lane.starts; ++s)
            {
                from[s] = value[lane.from[s]];
                to[s] = value[lane.to[s]];
                step[s] = (to[s] - from[s]) * CQ7OscMath::kDriftSlope;
            }
            // Without a start at the chunk's beginning, segment A is the one under way; without
            // a second start, segment B is A.
            const double fromA = lane.startsA ? from[0] : lane.fromA;
            const double stepA = lane.startsA ? step[0] : lane.stepA;
            const int last = lane.starts - 1;
            SubtractiveBatch::LaneSet& set = sets[lane.group];
            const int l = lane.lane;
            set.fromA[l] = fromA;
            set.stepA[l] = stepA;
            set.fromB[l] = lane.startsB ? from[last] : fromA;
            set.stepB[l] = lane.startsB ? step[last] : stepA;
            set.position[l] = (double) lane.position;
            if (last >= 0)
            {
                walk.factorFrom = from[last];
                walk.factorTo = to[last];
                walk.factorStep = step[last];
            }
        }
        laneCount = 0;
        factorCount = 0;
        valueCount = 0;
    }

private:
    static constexpr int kMaxLanes = 2 * SubtractiveBatch::kMaxJobs;
    static constexpr int kMaxFactors = 4 * kMaxLanes; // two starts per lane, each with up to two

    struct Lane
    {
        Walk* walk;
        std::int16_t group, lane;
        std::int32_t starts;
        bool startsA, startsB;       // the chunk starts its first, its second segment
        std::int16_t from[2], to[2]; // per start, slots in `value`
        double fromA, stepA;         // segment A where the chunk does not start one
        std::int32_t position;
    };

    // Oscillator::startDriftSegment with the factors left to finish(): the factor it starts from
    // is the last one's (still waiting where this chunk made it) while the walk's state and amount
    // hold, else its own.
    void start (Walk& walk, Lane& lane, int& pending) noexcept
    {
        const float previous = walk.state;
        walk.state = CQ7OscMath::walkSegment (walk.stream, previous);
        const bool kept = previous == walk.toState && walk.amount == walk.toAmount;
        int from;
        if (kept && pending >= 0)
            from = pending;
        else if (kept)
        {
            from = valueCount;
            value[valueCount++] = walk.factorTo;
        }
        else
            from = factorOf (previous, walk.amount);
        const int to = factorOf (walk.state, walk.amount);
        walk.toState = walk.state;
        walk.toAmount = walk.amount;
        lane.from[lane.starts] = (std::int16_t) from;
        lane.to[lane.starts] = (std::int16_t) to;
        ++lane.starts;
        pending = to;
    }

    int factorOf (float state, float amount) noexcept
    {
        walkState[factorCount] = state;
        walkAmount[factorCount] = amount;
        factorSlot[factorCount++] = (std::int16_t) valueCount;
        return valueCount++;
    }

    Lane lanes[kMaxLanes];
    int laneCount = 0;
    float walkState[kMaxFactors], walkAmount[kMaxFactors];
    std::int16_t factorSlot[kMaxFactors];
    int factorCount = 0;
    double value[kMaxFactors];
    int valueCount = 0;
};
} // namespace

void SubtractiveBatch::run() noexcept
{
    if (count == 0)
        return;

    const int n = jobs[0].n;
    // A ramp's first value and, where the ramp is followed sample by sample, its last (CQ7OscMath::rampAt).
    const float inv = 1.0f / (float) n;
    const auto rampFirst = [n, inv] (float from, float to) { return n <= 1 ? to : from + inv * (to - from); };
    const auto rampLast = [&rampFirst] (bool perSample, float from, float to)
    { return perSample ? to : rampFirst (from, to); };
    if (! layoutFits())
    {
        // New vectors: every kept oscillator takes its state back, and every one is read anew.
        for (int j = 0; j < kMaxJobs; ++j)
            releaseJob (j);
        for (int j = 0; j < count; ++j)
            fresh[j] = true;
        buildLayout();
    }
    const int groups = layout.groups;

    // What each lane reads this chunk: its ramps, drift and levels, and the phases and walk of an
    // oscillator the lanes do not keep yet.
    DriftSpans drift;
    for (int g = 0; g < groups; ++g)
    {
        LaneSet& set = sets[g];
        set.spans = n <= CQ7OscMath::kDriftSegment;
        const int used = layout.lanesUsed[g];
        for (int l = 0; l < kLanes; ++l)
        {
            const int j = layout.job[g][l];
            const Job& job = jobs[j];
            const int o = layout.osc[g][l];
            Kept& keep = kept[2 * j + o];
            const float from = job.freq[o][0], to = job.freq[o][1];
            set.rampFrom[l] = from;
            set.rampTo[l] = to;
            set.rampDelta[l] = to - from;
            set.firstValue[l] = rampFirst (from, to);
            set.perSample[l] = job.perSample ? -1 : 0;
            set.pw[l] = set.pulse ? (double) std::clamp (rampFirst (job.pw[o][0], job.pw[o][1]), 0.05f, 0.95f) : 0.5;
            set.levelFrom[l] = job.level[o][0];
            set.levelTo[l] = job.level[o][1];
            if (fresh[j])
            {
                Oscillator& osc = job.engine->oscillator (o);
                for (int k = 0; k < set.maxCopies; ++k)
                    set.phase[k][l] = osc.phase[k];
                if (l < used)
                {
                    loadWalk (keep.walk, osc);
                    keep.positionSet = false;
                    // What the oscillator's own render leaves (the lanes take no offset).
                    osc.asymmetric = false;
                }
            }
            if (l < used)
            {
                // What the oscillator's own render leaves: its last pitch, width and position.
                keep.freq = std::clamp (job.perSample ? to : set.firstValue[l], 0.01f, set.top[l]);
                keep.pulseWidth = std::clamp (rampLast (job.perSample, job.pw[o][0], job.pw[o][1]), 0.05f, 0.95f);
                if (job.positionBound[o])
                {
                    keep.position =
                        std::clamp (rampLast (job.perSample, job.position[o][0], job.position[o][1]), 0.0f, 1.0f);
                    keep.positionSet = true;
                }
            }
            // The walk advances here, once per oscillator.
            if (set.drift[l] != 0 && set.spans)
            {
                drift.take (keep.walk, n, g, l);
                continue;
            }
            if (set.drift[l] != 0)
            {
                Oscillator& osc = job.engine->oscillator (o);
                storeWalk (keep.walk, osc);
                osc.driftFactors (n, &laneF[g][0][l], kLanes);
                loadWalk (keep.walk, osc);
            }
            else if (set.anyDrift && ! set.spans)
                for (int i = 0; i < n; ++i)
                    laneF[g][i][l] = 1.0;
            set.fromA[l] = 1.0;
            set.stepA[l] = 0.0;
            set.fromB[l] = 1.0;
            set.stepB[l] = 0.0;
            set.position[l] = 0.0;
        }
    }

    drift.finish (sets);
    laneFrequencies (sets, groups, n, laneF);
    copiesOfGroups (sets, groups, n, laneF, laneAcc);
    laneMix (sets, groups, n, laneAcc, mids);

    voiceMix (mids, jobs, count, n);
    for (int j = 0; j < count; ++j)
    {
        SubtractiveEngine& engine = *jobs[j].engine;
        engine.queuedIn = nullptr;
        if (fresh[j])
        {
            engine.keeper.batch = this;
            engine.keeper.job = j;
            for (int o = 0; o < 2; ++o)
                engine.keeper.pulse[o] = layout.keys[2 * j + o].wave == Oscillator::pulse;
            keptEngines[j] = &engine;
        }
    }
    voicesForTests().fetch_add (count, std::memory_order_relaxed);
    count = 0;
}

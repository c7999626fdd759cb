#include "dsp/fx/FdnCore.h"

#include "dsp/voice/CQ7SimdWide.h"

#include <algorithm>
#include <cstring>

namespace
{
// Times in microseconds, so buffer sizes come out of exact integer products.
constexpr double kLineMicros[FdnCore::kLines] { 10300, 13700, 17100, 20900, 25300, 29700, 34100, 39700 };
constexpr double kDiffuserMicros[FdnCore::kDiffusers] { 1310, 2170, 3410, 4770, 6130, 8710, 11310, 14530 };
constexpr double kOutAllpassMicros = 13700;

// Room for the largest length scale of any voicing (2.9), with a margin: 3.2, in tenths.
constexpr double kLineRoomTenths = 32.0;

struct Voicing
{
    double lengthOffset, sizeScale, dampingScale, decayScale;
};

// Room, Hall, Plate, Shimmer.
constexpr Voicing kVoicings[FdnCore::kModes] {
    { 0.35, 0.9, 1.15, 0.32 },
    { 0.6, 2.0, 1.0, 1.0 },
    { 0.45, 1.2, 1.6, 0.62 },
    { 0.7, 2.2, 1.3, 1.15 },
};

// Clamp that stays defined when the buffer is too short for the range (before prepare).
double limit (double x, double low, double high) noexcept
{
    return std::max (low, std::min (x, high));
}

void zero (std::vector<float>& buffer) noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

// One all-pass of the diffusion over a block, in place: each sample meets only the buffer cell
// it overwrites, so the block runs in lanes between the wraps with the per-sample result.
CQ7_LANES_INLINE void allpassLanes (std::vector<float>& buffer, std::int32_t& pos, float coeff, float* s,
                                    int n) noexcept
{
    using CQ7Simd::F8;
    const auto size = (std::int32_t) buffer.size();
    if (size == 0)
        return;
    float* const cells = buffer.data();
    int i = 0;
    while (i < n)
    {
        const int run = std::min (n - i, size - pos);
        float* const b = cells + pos;
        float* const x = s + i;
        int j = 0;
        for (; j + 8 <= run; j += 8)
        {
            const F8 in = F8::load (x + j);
            const F8 y = F8::load (b + j) - coeff * in;
            (in + coeff * y).store (b + j);
            y.store (x + j);
        }
        for (; j < run; ++j)
        {
            const float y = b[j] - coeff * x[j];
            b[j] = x[j] + coeff * y;
            x[j] = y;
        }
        pos += run;
        if (pos >= size)
            pos = 0;
        i += run;
    }
}

// The all-passes one after the other over a block, as wide as the processor takes them.
CQ7_WIDE_CLONES void allpassBlocks (std::vector<float>* buffers, std::int32_t* positions, int count, float coeff,
                                    float* s, int n) noexcept
{
    for (int d = 0; d < count; ++d)
        allpassLanes (buffers[d], positions[d], coeff, s, n);
}

// Rows to columns: eight vectors of eight lanes, lane k of vector s into lane s of vector k.
CQ7_LANES_INLINE void transpose (CQ7Simd::F8 (&r)[8]) noexcept
{
    typedef CQ7Simd::F8::Raw Raw;
    Raw t[8], u[8];
    for (int p = 0; p < 4; ++p)
    {
        t[2 * p] = __builtin_shufflevector (r[2 * p].v, r[2 * p + 1].v, 0, 8, 1, 9, 4, 12, 5, 13);
        t[2 * p + 1] = __builtin_shufflevector (r[2 * p].v, r[2 * p + 1].v, 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int h = 0; h < 2; ++h)
    {
        const Raw* const v = t + 4 * h;
        u[4 * h] = __builtin_shufflevector (v[0], v[2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * h + 1] = __builtin_shufflevector (v[0], v[2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[4 * h + 2] = __builtin_shufflevector (v[1], v[3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * h + 3] = __builtin_shufflevector (v[1], v[3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int q = 0; q < 4; ++q)
    {
        r[q].v = __builtin_shufflevector (u[q], u[4 + q], 0, 1, 2, 3, 8, 9, 10, 11);
        r[q + 4].v = __builtin_shufflevector (u[q], u[4 + q], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Hadamard mixing of the eight taps in natural order, as the two groups of four do it: butterflies
// of span 1, 2 and 4, each a + (+-1) b.
CQ7_LANES_INLINE CQ7Simd::F8 mixLanes (CQ7Simd::F8 t) noexcept
{
    using CQ7Simd::F8;
    const F8 sign1 { F8::Raw { 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f } };
    const F8 sign2 { F8::Raw { 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f } };
    const F8 sign4 { F8::Raw { 1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f } };
    const F8 even { __builtin_shufflevector (t.v, t.v, 0, 0, 2, 2, 4, 4, 6, 6) };
    const F8 odd { __builtin_shufflevector (t.v, t.v, 1, 1, 3, 3, 5, 5, 7, 7) };
    const F8 u = even + sign1 * odd;
    const F8 low { __builtin_shufflevector (u.v, u.v, 0, 1, 0, 1, 4, 5, 4, 5) };
    const F8 high { __builtin_shufflevector (u.v, u.v, 2, 3, 2, 3, 6, 7, 6, 7) };
    const F8 w = low + sign2 * high;
    const F8 first { __builtin_shufflevector (w.v, w.v, 0, 1, 2, 3, 0, 1, 2, 3) };
    const F8 second { __builtin_shufflevector (w.v, w.v, 4, 5, 6, 7, 4, 5, 6, 7) };
    return first + sign4 * second;
}

// Cells j to j + 7 of each of the eight lines as eight samples of the lines' lanes.
CQ7_LANES_INLINE void loadColumns (const float* const* lines, int j, CQ7Simd::F8 (&cols)[8]) noexcept
{
    for (int k = 0; k < 8; ++k)
        cols[k] = CQ7Simd::F8::load (lines[k] + j);
    transpose (cols);
}

// Cell j of each of the eight lines, one per lane.
CQ7_LANES_INLINE CQ7Simd::F8 cells (const float* const* lines, int j) noexcept
{
    CQ7Simd::F8 c;
    for (int k = 0; k < 8; ++k)
        c.v[k] = lines[k][j];
    return c;
}

CQ7_LANES_INLINE float alternatingSum (const float (&v)[8]) noexcept
{
    return v[0] - v[1] + v[2] - v[3] + v[4] - v[5] + v[6] - v[7];
}
} // namespace

void FdnCore::prepare (double rate)
{
    sampleRate = rate;
    modScale = rate / 48000.0 * 3.0;
    for (int k = 0; k < kLines; ++k)
    {
        lines[k].assign ((size_t) std::ceil (kLineRoomTenths * kLineMicros[k] * rate / 1.0e7) + 8, 0.0f);
        writePos[k] = 0;
        dampState[k] = 0.0f;
        baseLength[k] = kLineMicros[k] * rate / 1.0e6;
    }
    for (int d = 0; d < kDiffusers; ++d)
    {
        diffusers[d].assign ((size_t) std::ceil (kDiffuserMicros[d] * rate / 1.0e6) + 2, 0.0f);
        diffuserPos[d] = 0;
    }
    outAllpass.assign ((size_t) std::ceil (kOutAllpassMicros * rate / 1.0e6) + 2, 0.0f);
    outAllpassPos = 0;
    reset();
    update();
}

void FdnCore::update() noexcept
{
    constexpr double kTwoPi = 6.283185307179586;
    const auto& v = kVoicings[std::clamp (mode, 0, kModes - 1)];
    const double scale = v.lengthOffset + v.sizeScale * (double) size;
    const double t60 = std::max (0.05, (double) decaySeconds * v.decayScale);
    const double damp = std::clamp ((double) dampFactor * v.dampingScale, 0.05, 1.0);
    const double t60High = std::max (0.02, damp * t60); // the decay time at 4 kHz
    const double cw = std::cos (kTwoPi * 4000.0 / sampleRate);

    for (int k = 0; k < kLines; ++k)
    {
        const double n = (double) lines[k].size();
        const double len = limit (baseLength[k] * scale, 4.0, n - 4.0);
        length[k] = len;

        const int delay =
            (int) std::min (std::floor (len + 0.5) - 2.0, std::floor (len - (double) modDepth * modScale - 0.5));
        tapDelay[k] = delay < 2 ? 1 : delay;

        const double off = limit ((0.29 + 0.07 * k) * len, 1.0, n - 2.0);
        const int r = (int) std::floor (off + 0.5);
        outTapDelay[k] = r >= 3 ? r - 1 : 1;
        const double f = off - outTapDelay[k];
        outTapCoeff[k] = (float) ((1.0 - f) / (1.0 + f));

        // 60 dB per T60 of recirculation at low frequencies, per t60High at 4 kHz.
        const double g = std::pow (10.0, -3.0 * len / (t60 * sampleRate));
        gain[k] = (float) g;
        const double g4k = std::pow (10.0, -3.0 * len / (t60High * sampleRate));
        const double q = std::clamp (g4k / std::max (g, 1e-12), 0.001, 0.9999);

        // The one-pole y = c y + (1 - c) v has gain 1 at DC and q at 4 kHz for this c.
        const double u = 1.0 - q * q;
        const double b = 1.0 - q * q * cw;
        double c = 0.0;
        if (u > 1e-9 && b * b - u * u > 0.0)
            c = (b - std::sqrt (b * b - u * u)) / u;
        dampCoeff[k] = (float) std::clamp (c, 0.0, 0.98);
        dampKeep[k] = 1.0f - dampCoeff[k];
    }
    // A new length moves the reads at once, mid-segment too.
    if (modPrimed)
        allpassSegment();
}

void FdnCore::reset() noexcept
{
    for (int k = 0; k < kLines; ++k)
    {
        zero (lines[k]);
        writePos[k] = 0;
        dampState[k] = 0.0f;
        tapState[k] = 0.0f;
        outTapState[k] = 0.0f;
    }
    for (int d = 0; d < kDiffusers; ++d)
    {
        zero (diffusers[d]);
        diffuserPos[d] = 0;
    }
    zero (outAllpass);
    outAllpassPos = 0;
    restartModulation();
}

void FdnCore::restartModulation() noexcept
{
    lfoPhase = 0.0;
    modPrimed = false;
    modCountdown = 0;
}

void FdnCore::nextModSegment() noexcept
{
    constexpr double kTwoPi = 6.283185307179586;
    const double depth = (double) modDepth * modScale;
    // One slow sine moves every line, each 45 degrees further on: the phases come from one sine
    // and cosine by rotation.
    const auto at = [depth] (double sine, double cosine, float (&m)[kLines]) noexcept
    {
        for (int k = 0; k < kLines; ++k)
            m[k] = (float) ((sine * kLineCos[k] + cosine * kLineSin[k]) * depth);
    };
    const double increment = 0.17 / sampleRate;
    const auto advance = [increment] (double& phase) noexcept
    {
        phase += increment;
        if (phase >= 1.0)
            phase -= 1.0;
    };
    // The phase a segment on from `from`, with its sine and cosine.
    const auto lookAhead = [this, &advance] (double from) noexcept
    {
        for (int i = 0; i < kModSegment; ++i)
            advance (from);
        aheadPhase = from;
        aheadSine = std::sin (kTwoPi * from);
        aheadCosine = std::cos (kTwoPi * from);
        aheadReady = true;
    };
    if (! modPrimed)
    {
        // A sample's modulation is the sine one increment on from the phase before it.
        advance (lfoPhase);
        at (std::sin (kTwoPi * lfoPhase), std::cos (kTwoPi * lfoPhase), modTarget);
        modPrimed = true;
        aheadReady = false;
    }
    if (! aheadReady)
        lookAhead (lfoPhase);
    lfoPhase = aheadPhase;
    float next[kLines];
    at (aheadSine, aheadCosine, next);
    for (int k = 0; k < kLines; ++k)
    {
        modValue[k] = modTarget[k];
        modTarget[k] = next[k];
    }
    modCountdown = kModSegment;
    allpassSegment();
    // The next segment's sine, while this one's run does not need it.
    lookAhead (lfoPhase);
}

CQ7_WIDE_CLONES void FdnCore::allpassSegment() noexcept
{
    // The read sits h samples past the tap: first-order all-pass interpolation with
    // a = (1 - h) / (1 + h), which moves so little over a segment that a straight line holds it.
    // The eight lines side by side, each lane as the scalar expression.
    typedef double D8 __attribute__ ((vector_size (64)));
    typedef float R8 __attribute__ ((vector_size (32)));
    D8 fraction, from, to;
    for (int k = 0; k < kLines; ++k)
    {
        fraction[k] = length[k] - (double) tapDelay[k];
        from[k] = (double) modValue[k];
        to[k] = (double) modTarget[k];
    }
    // std::max (h, 0.25) in both.
    from = fraction + from;
    from = from < 0.25 ? 0.25 : from;
    from = (1.0 - from) / (1.0 + from);
    to = fraction + to;
    to = to < 0.25 ? 0.25 : to;
    to = (1.0 - to) / (1.0 + to);
    const R8 start = __builtin_convertvector(from, R8);
    const R8 slope = __builtin_convertvector((to - from) / (double) kModSegment, R8);
    std::memcpy (allpassFrom, &start, sizeof (start));
    std::memcpy (allpassSlope, &slope, sizeof (slope));
}

// linesStep over a block, the eight lines in eight lanes. Between wraps every read and write
// position moves on by one cell per sample, so each line is read through plain pointers, eight
// cells at a time turned into eight samples of the lanes; the all-pass reads' second cell is the
// one the previous sample read first, carried over in lanes.
CQ7_WIDE_CLONES void FdnCore::linesBlock (const float* e, float* left, float* right, int n) noexcept
{
    using CQ7Simd::F8;
    constexpr float kInvSqrt8 = 0.35355339f;

    if (lines[0].empty())
    {
        std::fill (left, left + n, 0.0f);
        std::fill (right, right + n, 0.0f);
        return;
    }

    float* data[kLines];
    std::int32_t size[kLines], fb[kLines], out[kLines], w[kLines];
    float fbPrev[kLines], outPrev[kLines];
    for (int k = 0; k < kLines; ++k)
    {
        data[k] = lines[k].data();
        size[k] = (std::int32_t) lines[k].size();
        w[k] = writePos[k];
        fb[k] = w[k] - tapDelay[k];
        if (fb[k] < 0)
            fb[k] += size[k];
        const std::int32_t next = w[k] + 1 < size[k] ? w[k] + 1 : 0;
        out[k] = next - outTapDelay[k];
        if (out[k] < 0)
            out[k] += size[k];
        fbPrev[k] = data[k][fb[k] == 0 ? size[k] - 1 : fb[k] - 1];
        outPrev[k] = data[k][out[k] == 0 ? size[k] - 1 : out[k] - 1];
    }

    F8 lqFb = F8::load (fbPrev);
    F8 lqOut = F8::load (outPrev);
    F8 tapS = F8::load (tapState);
    F8 dampS = F8::load (dampState);
    F8 outS = F8::load (outTapState);
    const F8 gains = F8::load (gain);
    const F8 dampC = F8::load (dampCoeff);
    const F8 dampK = F8::load (dampKeep);
    const F8 outC = F8::load (outTapCoeff);
    F8 gainRows[kLines], dampKeepRows[kLines];
    for (int k = 0; k < kLines; ++k)
    {
        gainRows[k] = F8::broadcast (gain[k]);
        dampKeepRows[k] = F8::broadcast (dampKeep[k]);
    }

    // The positions of the lines in integer lanes: each run ends before any of them wraps.
    typedef CQ7Simd::RawN<8>::I I8;
    I8 sizes, fbAt, wAt, outAt, taps8;
    std::memcpy (&sizes, size, sizeof (sizes));
    std::memcpy (&fbAt, fb, sizeof (fbAt));
    std::memcpy (&wAt, w, sizeof (wAt));
    std::memcpy (&outAt, out, sizeof (outAt));
    std::memcpy (&taps8, tapDelay, sizeof (taps8));

    // The lines' cells as addresses in integer lanes, so a run's read and write pointers come
    // from its positions in a few lane operations.
    typedef std::int64_t L8 __attribute__ ((vector_size (64)));
    L8 bases;
    for (int k = 0; k < kLines; ++k)
        bases[k] = (std::int64_t) reinterpret_cast<std::uintptr_t> (data[k]);
    const auto pointers = [&bases](I8 at, auto*(&to)[kLines]) __attribute__ ((always_inline))
    {
        const L8 p = bases + (__builtin_convertvector(at, L8) << 2);
        std::memcpy (to, &p, sizeof (p));
    };

    int i = 0;
    while (i < n)
    {
        if (modCountdown <= 0)
            nextModSegment();
        const I8 fbRoom = sizes - fbAt, wRoom = sizes - wAt, outRoom = sizes - outAt;
        const I8 inner = fbRoom < wRoom ? fbRoom : wRoom;
        const I8 outer = outRoom < taps8 ? outRoom : taps8;
        I8 room = inner < outer ? inner : outer;
        // The smallest lane: two halvings in lanes, then the last pair.
        room = room < __builtin_shufflevector (room, room, 4, 5, 6, 7, 0, 1, 2, 3)
                   ? room
                   : __builtin_shufflevector (room, room, 4, 5, 6, 7, 0, 1, 2, 3);
        room = room < __builtin_shufflevector (room, room, 2, 3, 0, 1, 2, 3, 0, 1)
                   ? room
                   : __builtin_shufflevector (room, room, 2, 3, 0, 1, 2, 3, 0, 1);
        // A run goes on across the ends of modulation segments, so that only the end of the block or
        // a wrap ends it: each sample takes the coefficients of its own segment, the next segment
        // worked out where the run first reaches it, as a step does at its first sample.
        const int run = std::min (n - i, (int) std::min (room[0], room[1]));

        const float* fbp[kLines];
        const float* outp[kLines];
        float* wp[kLines];
        pointers (fbAt, fbp);
        pointers (outAt, outp);
        pointers (wAt, wp);
        F8 start = F8::load (allpassFrom);
        F8 slope = F8::load (allpassSlope);
        int first = kModSegment - modCountdown;
        int segmentEnd = modCountdown; // in samples of the run
        F8 nextStart = start, nextSlope = slope;
        bool haveNext = false;
        const auto reach = [&](int end) __attribute__ ((always_inline))
        {
            // Samples up to `end` (exclusive) of the run are about to be taken.
            if (end > segmentEnd && ! haveNext)
            {
                nextModSegment();
                nextStart = F8::load (allpassFrom);
                nextSlope = F8::load (allpassSlope);
                haveNext = true;
            }
        };
        const auto coefficient = [&](int j) __attribute__ ((always_inline))
        {
            return j < segmentEnd ? start + (float) (first + j) * slope
                                  : nextStart + (float) (j - segmentEnd) * nextSlope;
        };
        const auto passed = [&](int end) __attribute__ ((always_inline))
        {
            // Samples before `end` are done: past the segment's end, the next one is the current.
            if (haveNext && end > segmentEnd)
            {
                start = nextStart;
                slope = nextSlope;
                first = -segmentEnd;
                segmentEnd += kModSegment;
                haveNext = false;
            }
        };
        const int octets = run & ~7;

        // The feedback taps (the run is never longer than the shortest tap delay, so they read
        // only what was written before it), the mixing and the writes; then the right-output
        // taps of the same samples, which read at or behind their writes. Left over samples past
        // the last eight keep their taps for the sums at the end.
        alignas (32) float taps[8][kLines];
        alignas (32) float outs[8][kLines];
        const auto tapAndMix = [&](int j, F8 lp) __attribute__ ((always_inline))
        {
            const F8 a = coefficient (j);
            const F8 t = a * lp + lqFb - a * tapS;
            t.store (taps[j - octets]);
            tapS.v = t.v;
            lqFb.v = lp.v;
            const F8 v = mixLanes (t) * gains * kInvSqrt8;
            dampS.v = (dampC * dampS + dampK * v).v;
            return dampS + e[i + j];
        };
        const auto outStep = [&](int j, F8 lp) __attribute__ ((always_inline))
        {
            const F8 o = outC * lp + lqOut - outC * outS;
            o.store (outs[j - octets]);
            outS.v = o.v;
            lqOut.v = lp.v;
        };
        // Eight samples at a time the recursions run in the lines' lanes and the rest in the
        // samples' lanes: the taps turned into eight lines of eight samples give the left output
        // and meet the mixing (the butterflies of mixLanes, each a + b or a - b), the gains and
        // the damping's input share there; turned back, the damping runs on, and turned once more
        // its output plus the input is written.
        for (int j = 0; j < octets; j += 8)
        {
            F8 r[8];
            loadColumns (fbp, j, r);
            if (j + 8 <= segmentEnd)
            {
                for (int q = 0; q < 8; ++q)
                {
                    const F8 a = start + (float) (first + j + q) * slope;
                    const F8 t = a * r[q] + lqFb - a * tapS;
                    tapS.v = t.v;
                    lqFb.v = r[q].v;
                    r[q].v = t.v;
                }
            }
            else
            {
                reach (j + 8);
                for (int q = 0; q < 8; ++q)
                {
                    const F8 a = coefficient (j + q);
                    const F8 t = a * r[q] + lqFb - a * tapS;
                    tapS.v = t.v;
                    lqFb.v = r[q].v;
                    r[q].v = t.v;
                }
                passed (j + 8);
            }
            transpose (r);
            (r[0] - r[1] + r[2] - r[3] + r[4] - r[5] + r[6] - r[7]).store (left + i + j);
            for (int k = 0; k < kLines; k += 2)
            {
                const F8 sum = r[k] + r[k + 1];
                r[k + 1] = r[k] - r[k + 1];
                r[k] = sum;
            }
            for (int k = 0; k < kLines; k += 4)
                for (int h = k; h < k + 2; ++h)
                {
                    const F8 sum = r[h] + r[h + 2];
                    r[h + 2] = r[h] - r[h + 2];
                    r[h] = sum;
                }
            for (int k = 0; k < 4; ++k)
            {
                const F8 sum = r[k] + r[k + 4];
                r[k + 4] = r[k] - r[k + 4];
                r[k] = sum;
            }
            for (int k = 0; k < kLines; ++k)
                r[k] = dampKeepRows[k] * (r[k] * gainRows[k] * kInvSqrt8);
            transpose (r);
            for (int q = 0; q < 8; ++q)
            {
                dampS.v = (dampC * dampS + r[q]).v;
                r[q].v = dampS.v;
            }
            transpose (r);
            const F8 input = F8::load (e + i + j);
#pragma GCC unroll 8
            for (int k = 0; k < kLines; ++k)
                (r[k] + input).store (wp[k] + j);

            // The right-output taps of the eight samples, once their writes are in: a read never
            // meets a cell that a later sample of the run writes.
            loadColumns (outp, j, r);
            for (int q = 0; q < 8; ++q)
            {
                const F8 o = outC * r[q] + lqOut - outC * outS;
                outS.v = o.v;
                lqOut.v = r[q].v;
                r[q].v = o.v;
            }
            transpose (r);
            (r[0] - r[1] + r[2] - r[3] + r[4] - r[5] + r[6] - r[7]).store (right + i + j);
        }
        for (int j = octets; j < run; ++j)
        {
            reach (j + 1);
            const F8 x = tapAndMix (j, cells (fbp, j));
            passed (j + 1);
            for (int k = 0; k < kLines; ++k)
                wp[k][j] = x[k];
            outStep (j, cells (outp, j));
        }

        for (int j = octets; j < run; ++j)
        {
            left[i + j] = alternatingSum (taps[j - octets]);
            right[i + j] = alternatingSum (outs[j - octets]);
        }

        modCountdown = segmentEnd - run;
        fbAt += run;
        fbAt = fbAt >= sizes ? 0 : fbAt;
        wAt += run;
        wAt = wAt >= sizes ? 0 : wAt;
        outAt += run;
        outAt = outAt >= sizes ? 0 : outAt;
        i += run;
    }
    std::memcpy (w, &wAt, sizeof (wAt));

    tapS.store (tapState);
    dampS.store (dampState);
    outS.store (outTapState);
    for (int k = 0; k < kLines; ++k)
        writePos[k] = w[k];
}

void FdnCore::processBlock (float* in, float* left, float* right, int n) noexcept
{
    allpassBlocks (diffusers, diffuserPos, kDiffusers, 0.7f, in, n);
    linesBlock (in, left, right, n);
    allpassBlocks (&outAllpass, &outAllpassPos, 1, 0.6f, right, n);
}

std::size_t FdnCore::heapBytes() const noexcept
{
    std::size_t floats = outAllpass.capacity();
    for (const auto& line : lines)
        floats += line.capacity();
    for (const auto& diffuser : diffusers)
        floats += diffuser.capacity();
    return floats * sizeof (float);
}

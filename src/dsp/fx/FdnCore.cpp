#include "dsp/fx/FdnCore.h"

#include <algorithm>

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
void allpassBlock (std::vector<float>& buffer, std::int32_t& pos, float coeff, float* s, int n) noexcept
{
    using CQ7Simd::F4;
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
        for (; j + 4 <= run; j += 4)
        {
            const F4 in = F4::load (x + j);
            const F4 y = F4::load (b + j) - coeff * in;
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
// Rows to columns: four lanes of four vectors, lane k of vector s into lane s of vector k.
inline void transpose (CQ7Simd::F4& a, CQ7Simd::F4& b, CQ7Simd::F4& c, CQ7Simd::F4& d) noexcept
{
    const auto t0 = __builtin_shufflevector (a.v, b.v, 0, 4, 1, 5);
    const auto t1 = __builtin_shufflevector (a.v, b.v, 2, 6, 3, 7);
    const auto t2 = __builtin_shufflevector (c.v, d.v, 0, 4, 1, 5);
    const auto t3 = __builtin_shufflevector (c.v, d.v, 2, 6, 3, 7);
    a.v = __builtin_shufflevector (t0, t2, 0, 1, 4, 5);
    b.v = __builtin_shufflevector (t0, t2, 2, 3, 6, 7);
    c.v = __builtin_shufflevector (t1, t3, 0, 1, 4, 5);
    d.v = __builtin_shufflevector (t1, t3, 2, 3, 6, 7);
}

// Four consecutive cells of each of a group's four lines, as four samples of the group's lanes.
inline void loadColumns (const float* const* lines, int j, CQ7Simd::F4 (&cols)[4]) noexcept
{
    for (int k = 0; k < 4; ++k)
        cols[k] = CQ7Simd::F4::load (lines[k] + j);
    transpose (cols[0], cols[1], cols[2], cols[3]);
}

// Every cell of a run of the eight lines, as two groups of four lanes: step (j, group, column).
template <typename Step> inline void forEachColumn (const float* const* lines, int run, Step&& step) noexcept
{
    const int quads = run & ~3;
    for (int j = 0; j < quads; j += 4)
        for (int g = 0; g < 2; ++g)
        {
            CQ7Simd::F4 cols[4];
            loadColumns (lines + 4 * g, j, cols);
            for (int q = 0; q < 4; ++q)
                step (j + q, g, cols[q]);
        }
    for (int j = quads; j < run; ++j)
        for (int g = 0; g < 2; ++g)
        {
            const float* const* l = lines + 4 * g;
            step (j, g, CQ7Simd::F4 { CQ7Simd::RawF4 { l[0][j], l[1][j], l[2][j], l[3][j] } });
        }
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
    const auto at = [this, depth] (float (&m)[kLines]) noexcept
    {
        const double sine = std::sin (kTwoPi * lfoPhase);
        const double cosine = std::cos (kTwoPi * lfoPhase);
        for (int k = 0; k < kLines; ++k)
            m[k] = (float) ((sine * kLineCos[k] + cosine * kLineSin[k]) * depth);
    };
    const double increment = 0.17 / sampleRate;
    const auto advance = [this, increment]() noexcept
    {
        lfoPhase += increment;
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;
    };
    if (! modPrimed)
    {
        // A sample's modulation is the sine one increment on from the phase before it.
        advance();
        at (modTarget);
        modPrimed = true;
    }
    for (int i = 0; i < kModSegment; ++i)
        advance();
    float next[kLines];
    at (next);
    for (int k = 0; k < kLines; ++k)
    {
        modValue[k] = modTarget[k];
        modTarget[k] = next[k];
    }
    modCountdown = kModSegment;
    allpassSegment();
}

void FdnCore::allpassSegment() noexcept
{
    // The read sits h samples past the tap: first-order all-pass interpolation with
    // a = (1 - h) / (1 + h), which moves so little over a segment that a straight line holds it.
    const auto coefficient = [] (double h) noexcept { return (1.0 - h) / (1.0 + h); };
    for (int k = 0; k < kLines; ++k)
    {
        const double fraction = length[k] - (double) tapDelay[k];
        const double from = coefficient (std::max (fraction + (double) modValue[k], 0.25));
        const double to = coefficient (std::max (fraction + (double) modTarget[k], 0.25));
        allpassFrom[k] = (float) from;
        allpassSlope[k] = (float) ((to - from) / (double) kModSegment);
    }
}

// linesStep over a block. Between wraps every read and write position moves on by one cell per
// sample, so each line is read through plain pointers; the all-pass reads' second cell is the one
// the previous sample read first, carried over in lanes.
void FdnCore::linesBlock (const float* e, float* left, float* right, int n) noexcept
{
    using CQ7Simd::F4;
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

    F4 lqFb[2] { F4::load (&fbPrev[0]), F4::load (&fbPrev[4]) };
    F4 lqOut[2] { F4::load (&outPrev[0]), F4::load (&outPrev[4]) };
    F4 tapS[2] { F4::load (&tapState[0]), F4::load (&tapState[4]) };
    F4 dampS[2] { F4::load (&dampState[0]), F4::load (&dampState[4]) };
    F4 outS[2] { F4::load (&outTapState[0]), F4::load (&outTapState[4]) };
    const F4 gains[2] { F4::load (&gain[0]), F4::load (&gain[4]) };
    const F4 dampC[2] { F4::load (&dampCoeff[0]), F4::load (&dampCoeff[4]) };
    const F4 dampK[2] { F4::load (&dampKeep[0]), F4::load (&dampKeep[4]) };
    const F4 outC[2] { F4::load (&outTapCoeff[0]), F4::load (&outTapCoeff[4]) };

    int i = 0;
    while (i < n)
    {
        if (modCountdown <= 0)
            nextModSegment();
        int run = std::min (n - i, (int) modCountdown);
        for (int k = 0; k < kLines; ++k)
            run = std::min ({ run, size[k] - fb[k], size[k] - w[k], size[k] - out[k], (int) tapDelay[k] });

        const float* fbp[kLines];
        const float* outp[kLines];
        float* wp[kLines];
        for (int k = 0; k < kLines; ++k)
        {
            fbp[k] = data[k] + fb[k];
            outp[k] = data[k] + out[k];
            wp[k] = data[k] + w[k];
        }
        const F4 start[2] { F4::load (&allpassFrom[0]), F4::load (&allpassFrom[4]) };
        const F4 slope[2] { F4::load (&allpassSlope[0]), F4::load (&allpassSlope[4]) };
        const int first = kModSegment - modCountdown;

        // The stages over the run one after the other, each carrying only its own states: the
        // feedback taps (the run is never longer than the shortest tap delay, so they read only
        // what was written before it), then the mixing and the writes, then the right-output
        // taps, which read behind every write of the run, then both sums.
        F4 taps[kModSegment][2], outs[kModSegment][2];
        const int quads = run & ~3;

        // One sample of a group's all-pass read, from the cell lp.
        const auto tapStep = [&] (int j, int g, F4 lp) noexcept
        {
            const F4 a = start[g] + (float) (first + j) * slope[g];
            const F4 t = a * lp + lqFb[g] - a * tapS[g];
            taps[j][g] = t;
            tapS[g] = t;
            lqFb[g] = lp;
        };
        forEachColumn (fbp, run, tapStep);

        // The damped mix of one sample, the value each line takes.
        const auto mixStep = [&] (int j, F4 (&written)[2]) noexcept
        {
            F4 mixed[2];
            hadamard (taps[j], mixed);
            const float x = e[i + j];
            for (int g = 0; g < 2; ++g)
            {
                const F4 v = mixed[g] * gains[g] * kInvSqrt8;
                dampS[g] = dampC[g] * dampS[g] + dampK[g] * v;
                written[g] = dampS[g] + x;
            }
        };
        for (int j = 0; j < quads; j += 4)
        {
            F4 written[4][2];
            for (int q = 0; q < 4; ++q)
                mixStep (j + q, written[q]);
            for (int g = 0; g < 2; ++g)
            {
                transpose (written[0][g], written[1][g], written[2][g], written[3][g]);
                for (int k = 0; k < 4; ++k)
                    written[k][g].store (wp[4 * g + k] + j);
            }
        }
        for (int j = quads; j < run; ++j)
        {
            F4 written[2];
            mixStep (j, written);
            for (int k = 0; k < kLines; ++k)
                wp[k][j] = written[k >> 2][k & 3];
        }

        // The right-output taps read behind every write of the run.
        const auto outStep = [&] (int j, int g, F4 lp) noexcept
        {
            const F4 o = outC[g] * lp + lqOut[g] - outC[g] * outS[g];
            outs[j][g] = o;
            outS[g] = o;
            lqOut[g] = lp;
        };
        forEachColumn (outp, run, outStep);

        // Both sums, four samples at a time in the scalar order.
        const auto sum = [] (F4 (&v)[4][2], float* to) noexcept
        {
            for (int g = 0; g < 2; ++g)
                transpose (v[0][g], v[1][g], v[2][g], v[3][g]);
            (v[0][0] - v[1][0] + v[2][0] - v[3][0] + v[0][1] - v[1][1] + v[2][1] - v[3][1]).store (to);
        };
        for (int j = 0; j < quads; j += 4)
        {
            F4 t[4][2], o[4][2];
            for (int q = 0; q < 4; ++q)
                for (int g = 0; g < 2; ++g)
                {
                    t[q][g] = taps[j + q][g];
                    o[q][g] = outs[j + q][g];
                }
            sum (t, left + i + j);
            sum (o, right + i + j);
        }
        for (int j = quads; j < run; ++j)
        {
            const F4 (&t)[2] = taps[j];
            const F4 (&o)[2] = outs[j];
            left[i + j] = t[0][0] - t[0][1] + t[0][2] - t[0][3] + t[1][0] - t[1][1] + t[1][2] - t[1][3];
            right[i + j] = o[0][0] - o[0][1] + o[0][2] - o[0][3] + o[1][0] - o[1][1] + o[1][2] - o[1][3];
        }

        modCountdown -= run;
        for (int k = 0; k < kLines; ++k)
        {
            fb[k] += run;
            if (fb[k] >= size[k])
                fb[k] = 0;
            w[k] += run;
            if (w[k] >= size[k])
                w[k] = 0;
            out[k] += run;
            if (out[k] >= size[k])
                out[k] = 0;
        }
        i += run;
    }

    tapS[0].store (&tapState[0]);
    tapS[1].store (&tapState[4]);
    dampS[0].store (&dampState[0]);
    dampS[1].store (&dampState[4]);
    outS[0].store (&outTapState[0]);
    outS[1].store (&outTapState[4]);
    for (int k = 0; k < kLines; ++k)
        writePos[k] = w[k];
}

void FdnCore::processBlock (float* in, float* left, float* right, int n) noexcept
{
    for (int d = 0; d < kDiffusers; ++d)
        allpassBlock (diffusers[d], diffuserPos[d], 0.7f, in, n);
    linesBlock (in, left, right, n);
    allpassBlock (outAllpass, outAllpassPos, 0.6f, right, n);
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

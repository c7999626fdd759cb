#include "dsp/fx/ChorusFx.h"

#include "dsp/CQ7PolySine.h"
#include "dsp/voice/CQ7Simd.h"
#include "dsp/voice/CQ7SimdWide.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
typedef double RawD4 __attribute__ ((vector_size (32)));
typedef std::int32_t RawI4x __attribute__ ((vector_size (16)));

// The interpolated reads of one line for four samples from sample i on: sample i reads at at(i) -
// (centre + sines[i] swing[i]), where at (lanes) holds the write indices first + i to first + i + 3
// unwrapped. The read delay stays within the line's length, so one wrap each way is all the scalar
// loops ever do; every lane meets the scalar operations.
CQ7_LANES_INLINE CQ7Simd::F4 readFour (const float* line, double length, std::int32_t last, RawD4 at,
                                       const float* sines, const double* swing, double centre) noexcept
{
    const RawD4 wrapped = at >= length ? at - length : at;
    const RawD4 s = __builtin_convertvector(CQ7Simd::F4::load (sines).v, RawD4);
    RawD4 sw;
    std::memcpy (&sw, swing, sizeof (sw));
    RawD4 p = wrapped - (centre + s * sw);
    p = p < 0.0 ? p + length : p;
    p = p >= length ? p - length : p;
    const RawI4x index = __builtin_convertvector(p, RawI4x);
    const CQ7Simd::F4 f { __builtin_convertvector(p - __builtin_convertvector(index, RawD4), CQ7Simd::RawF4) };
    const RawI4x inside = index < last;
    CQ7Simd::F4 a, b;
    if (CQ7Simd::signBits (inside) == 0xf)
    {
        // No read on the line's last cell: each takes its two cells in one load.
        typedef float RawF2 __attribute__ ((vector_size (8)));
        RawF2 pair[4];
        for (int k = 0; k < 4; ++k)
            std::memcpy (&pair[k], line + index[k], sizeof (pair[k]));
        const CQ7Simd::RawF4 low = __builtin_shufflevector (pair[0], pair[1], 0, 1, 2, 3);
        const CQ7Simd::RawF4 high = __builtin_shufflevector (pair[2], pair[3], 0, 1, 2, 3);
        a.v = __builtin_shufflevector (low, high, 0, 2, 4, 6);
        b.v = __builtin_shufflevector (low, high, 1, 3, 5, 7);
    }
    else
    {
        const RawI4x next = inside ? index + 1 : 0;
        a.v = CQ7Simd::RawF4 { line[index[0]], line[index[1]], line[index[2]], line[index[3]] };
        b.v = CQ7Simd::RawF4 { line[next[0]], line[next[1]], line[next[2]], line[next[3]] };
    }
    return a * (1.0f - f) + b * f;
}

// readFour over m samples from the write index first on, as wide as the processor takes them.
// Returns how many samples it did.
CQ7_WIDE_CLONES int readWide (const float* line, std::size_t size, std::uint64_t first, const float* sines,
                              const double* swing, double centre, int m, float* out) noexcept
{
    const double length = (double) size;
    const auto last = (std::int32_t) size - 1;
    RawD4 at { (double) first, (double) first + 1.0, (double) first + 2.0, (double) first + 3.0 };
    int i = 0;
    for (; i + 4 <= m; i += 4)
    {
        readFour (line, length, last, at, sines + i, swing + i, centre).store (out + i);
        at += 4.0;
    }
    return i;
}

// The tone filters of both channels side by side (lane 0 the left one, lane 1 the right one; lanes
// 2 and 3 carry spare copies that nothing keeps): two one-poles in a row per channel.
struct ToneLanes
{
    CQ7Simd::F4 first, second;
    float coef;

    CQ7_LANES_INLINE CQ7Simd::F4 step (CQ7Simd::F4 in) noexcept
    {
        first = first + coef * (in - first);
        second = second + coef * (first - second);
        return second;
    }

    // Four samples of reads of both lines into four outputs of each channel at wetsL and wetsR.
    CQ7_LANES_INLINE void four (CQ7Simd::F4 inL, CQ7Simd::F4 inR, float* wetsL, float* wetsR) noexcept
    {
        using CQ7Simd::F4;
        using CQ7Simd::RawF4;
        const F4 low { __builtin_shufflevector (inL.v, inR.v, 0, 4, 1, 5) };
        const F4 high { __builtin_shufflevector (inL.v, inR.v, 2, 6, 3, 7) };
        const F4 o0 = step (low);
        const F4 o1 = step (F4 { __builtin_shufflevector (low.v, low.v, 2, 3, 2, 3) });
        const F4 o2 = step (high);
        const F4 o3 = step (F4 { __builtin_shufflevector (high.v, high.v, 2, 3, 2, 3) });
        const RawF4 a = __builtin_shufflevector (o0.v, o1.v, 0, 4, 1, 5);
        const RawF4 b = __builtin_shufflevector (o2.v, o3.v, 0, 4, 1, 5);
        F4 { __builtin_shufflevector (a, b, 0, 1, 4, 5) }.store (wetsL);
        F4 { __builtin_shufflevector (a, b, 2, 3, 6, 7) }.store (wetsR);
    }
};

// The reads of both lines and the tone filters over m samples, four at a time, as wide as the
// processor takes them: each four samples' reads go straight into the filters, so the reads of
// the next four run while the filters' recursion works. Returns how many samples it did; the
// filter outputs go to wetsL and wetsR.
CQ7_WIDE_CLONES int readAndToneWide (const float* lineL, const float* lineR, std::size_t size, std::uint64_t first,
                                     const float* sinesL, const float* sinesR, const double* swing, double centre,
                                     int m, ToneLanes& tone, float* wetsL, float* wetsR) noexcept
{
    const double length = (double) size;
    const auto last = (std::int32_t) size - 1;
    RawD4 at { (double) first, (double) first + 1.0, (double) first + 2.0, (double) first + 3.0 };
    ToneLanes t = tone;
    int i = 0;
    for (; i + 4 <= m; i += 4)
    {
        const CQ7Simd::F4 inL = readFour (lineL, length, last, at, sinesL + i, swing + i, centre);
        const CQ7Simd::F4 inR = readFour (lineR, length, last, at, sinesR + i, swing + i, centre);
        t.four (inL, inR, wetsL + i, wetsR + i);
        at += 4.0;
    }
    tone = t;
    return i;
}

// One channel's line writes and mix over m samples while its feedback path stands still: the line
// takes x[i] + fb wets[i] at the write index first + i (wrapped), then x[i] becomes
// x[i] + mix (wets[i + 1] - x[i]), as wide as the processor takes them.
CQ7_WIDE_CLONES void feedAndMix (float* line, std::size_t size, std::uint64_t first, float* x, const float* wets,
                                 float fb, float mix, int m) noexcept
{
    using CQ7Simd::F8;
    auto w = first;
    for (int i = 0; i < m;)
    {
        const int run = (int) std::min ((std::uint64_t) (m - i), (std::uint64_t) size - w);
        float* const cells = line + w;
        int j = 0;
        for (; j + 8 <= run; j += 8)
            (F8::load (x + i + j) + fb * F8::load (wets + i + j)).store (cells + j);
        for (; j < run; ++j)
            cells[j] = x[i + j] + fb * wets[i + j];
        i += run;
        w = 0;
    }
    int i = 0;
    for (; i + 8 <= m; i += 8)
    {
        const F8 in = F8::load (x + i);
        (in + mix * (F8::load (wets + i + 1) - in)).store (x + i);
    }
    for (; i < m; ++i)
        x[i] = x[i] + mix * (wets[i + 1] - x[i]);
}

// The LFO pair's sines from the left channel's phases (radians) over count samples, eight at a
// time, as wide as the processor takes them: the left one at the phase, the right one at the phase
// plus rightOffset, each turned into cycles in float as CQ7ModLfo::sines does. The phases have room
// up to the next multiple of eight.
CQ7_WIDE_CLONES __attribute__ ((flatten)) void sinesWide (const double* phases, double rightOffset, int count,
                                                          float* sinesL, float* sinesR) noexcept
{
    using CQ7Simd::F8;
    constexpr float toCycles = 0.15915494f;
    for (int i = 0; i < count; i += 8)
    {
        RawD4 low, high;
        std::memcpy (&low, phases + i, sizeof (low));
        std::memcpy (&high, phases + i + 4, sizeof (high));
        const auto cycles = [](RawD4 a, RawD4 b) __attribute__ ((always_inline))
        {
            const CQ7Simd::RawF4 fa = __builtin_convertvector(a, CQ7Simd::RawF4);
            const CQ7Simd::RawF4 fb = __builtin_convertvector(b, CQ7Simd::RawF4);
            return F8 { __builtin_shufflevector (fa, fb, 0, 1, 2, 3, 4, 5, 6, 7) } * toCycles;
        };
        CQ7PolySine::sinCycles (cycles (low, high)).store (sinesL + i);
        CQ7PolySine::sinCycles (cycles (low + rightOffset, high + rightOffset)).store (sinesR + i);
    }
}
} // namespace

void ChorusFx::prepare (double rate, float blockerCoef)
{
    dcCoef = blockerCoef;
    sampleRate = rate;
    sweepCoef = 1.0 - std::exp (-1.0 / (0.05 * rate));
    sweepPrimed = false;
    dcL.clear();
    dcR.clear();
    lineL.assign ((std::size_t) std::ceil (0.04 * rate), 0.0f);
    lineR = lineL;
    toneCoef = (float) (1.0 - std::exp (-37699.11184307752 / rate));
    writeIndex = 0;
    lfoPhase = 0.0;
    std::fill (std::begin (toneState), std::end (toneState), 0.0f);
}

void ChorusFx::reset() noexcept
{
    std::fill (lineL.begin(), lineL.end(), 0.0f);
    std::fill (lineR.begin(), lineR.end(), 0.0f);
    sweepPrimed = false;
    writeIndex = 0;
    lfoPhase = 0.0;
    std::fill (std::begin (toneState), std::end (toneState), 0.0f);
    wetL = wetR = 0.0f;
    dcL.clear();
    dcR.clear();
}

void ChorusFx::processBlock (float* left, float* right, int n) noexcept
{
    if (lineL.empty())
        return;
    const double target =
        (double) depth * std::min ((double) 0.0204f / (CQ7ModLfo::kTwoPi * (double) rate), 0.006) * sampleRate;
    const double centre = 0.012 * sampleRate;
    const double phaseStep = CQ7ModLfo::kTwoPi * (double) rate / sampleRate;
    const auto size = lineL.size();
    float* const bufferL = lineL.data();
    float* const bufferR = lineR.data();

    auto w = writeIndex;
    double phase = lfoPhase;
    double swing = sweep;
    bool primed = sweepPrimed;
    float tone[4] { toneState[0], toneState[1], toneState[2], toneState[3] };
    float wl = wetL, wr = wetR;

    const auto read = [size] (const float* line, std::uint64_t at, double delay) noexcept
    {
        double p = (double) at - delay;
        while (p < 0.0)
            p += (double) size;
        while (p >= (double) size)
            p -= (double) size;
        const auto i = (std::size_t) p;
        const float f = (float) (p - (double) i);
        return line[i] * (1.0f - f) + line[i + 1 < size ? i + 1 : 0] * f;
    };

    // The stages run one after the other over stretches: the LFO pair of every sample first, eight
    // sines at a time (the same bits as CQ7ModLfo::sines), then the reads, then the writes with
    // the tone filters. The read delay never falls below 6 ms minus the swing's rounding, so a
    // stretch shorter than that reads only what was written before it, as sample by sample.
    constexpr int kBlock = 256;
    const int stretch = std::clamp ((int) (0.0059 * sampleRate) - 2, 1, kBlock);
    float sinesL[kBlock + 8], sinesR[kBlock + 8];
    float readL[kBlock], readR[kBlock];
    const double rightOffset = (double) stereo * 3.141592653589793;
    const double coefSweep = sweepCoef;
    for (int offset = 0; offset < n; offset += stretch)
    {
        const int m = std::min (stretch, n - offset);
        // The phases run on sample by sample in double; their sines eight at a time.
        double phases[kBlock + 8];
#pragma GCC unroll 4
        for (int i = 0; i < m; ++i)
        {
            phases[i] = phase;
            phase += phaseStep;
            if (phase > CQ7ModLfo::kTwoPi)
                phase -= CQ7ModLfo::kTwoPi;
        }
        for (int i = m; i < ((m + 7) & ~7); ++i)
            phases[i] = 0.0;
        sinesWide (phases, rightOffset, m, sinesL, sinesR);

        double swings[kBlock];
        int settled = 0;
        if (primed && swing == target)
        {
            std::fill (swings, swings + m, swing);
            settled = m;
        }
        for (int i = settled; i < m; ++i)
        {
            if (primed)
            {
                if (swing != target)
                {
                    swing += (target - swing) * coefSweep;
                    if (std::abs (target - swing) < 1e-6)
                        swing = target;
                }
            }
            else
            {
                swing = target;
                primed = true;
            }
            swings[i] = swing;
        }
        // The reads past the wide ones, sample by sample.
        const auto readRest = [&] (int wide)
        {
            auto at = w + (std::uint64_t) wide;
            if (at >= size)
                at -= size;
            for (int i = wide; i < m; ++i)
            {
                readL[i] = read (bufferL, at, centre + (double) sinesL[i] * swings[i]);
                readR[i] = read (bufferR, at, centre + (double) sinesR[i] * swings[i]);
                if (++at >= size)
                    at = 0;
            }
        };
        // The running values in locals: the line writes could otherwise alias them.
        float* const l = left + offset;
        float* const r = right + offset;
        FeedbackDcBlocker blockL = dcL, blockR = dcR;
        const float fb = feedback, blockCoef = dcCoef, coef = toneCoef, wetMix = mix;
        if (fb <= 0.0f && blockL.state == 0.0f && blockR.state == 0.0f)
        {
            // The blockers pass the feedback through untouched: the reads and the tone filters,
            // then the writes and the mix of each channel in lanes.
            float wetsL[kBlock + 1], wetsR[kBlock + 1];
            wetsL[0] = wl;
            wetsR[0] = wr;
            using CQ7Simd::F4;
            using CQ7Simd::RawF4;
            ToneLanes filters { F4 { RawF4 { tone[0], tone[2], 0.0f, 0.0f } },
                                F4 { RawF4 { tone[1], tone[3], 0.0f, 0.0f } }, coef };
            const int wide = readAndToneWide (bufferL, bufferR, size, w, sinesL, sinesR, swings, centre, m, filters,
                                              wetsL + 1, wetsR + 1);
            readRest (wide);
            for (int i = wide; i < m; ++i)
            {
                const F4 out = filters.step (F4 { RawF4 { readL[i], readR[i], 0.0f, 0.0f } });
                wetsL[i + 1] = out[0];
                wetsR[i + 1] = out[1];
            }
            tone[0] = filters.first[0];
            tone[1] = filters.second[0];
            tone[2] = filters.first[1];
            tone[3] = filters.second[1];
            feedAndMix (bufferL, size, w, l, wetsL, fb, wetMix, m);
            feedAndMix (bufferR, size, w, r, wetsR, fb, wetMix, m);
            w += (std::uint64_t) m;
            if (w >= size)
                w -= size;
            wl = wetsL[m];
            wr = wetsR[m];
            continue;
        }
        const int wide = readWide (bufferL, size, w, sinesL, swings, centre, m, readL);
        readWide (bufferR, size, w, sinesR, swings, centre, m, readR);
        readRest (wide);
        for (int i = 0; i < m; ++i)
        {
            const float xl = l[i], xr = r[i];
            bufferL[w] = xl + fb * blockL.step (wl, blockCoef, fb);
            bufferR[w] = xr + fb * blockR.step (wr, blockCoef, fb);

            tone[0] += coef * (readL[i] - tone[0]);
            tone[1] += coef * (tone[0] - tone[1]);
            tone[2] += coef * (readR[i] - tone[2]);
            tone[3] += coef * (tone[2] - tone[3]);

            if (++w >= size)
                w = 0;

            wl = tone[1];
            wr = tone[3];
            l[i] = xl + wetMix * (wl - xl);
            r[i] = xr + wetMix * (wr - xr);
        }
        dcL = blockL;
        dcR = blockR;
    }

    writeIndex = w;
    lfoPhase = phase;
    sweep = swing;
    sweepPrimed = primed;
    std::copy (std::begin (tone), std::end (tone), std::begin (toneState));
    wetL = wl;
    wetR = wr;
}

#include "dsp/fx/ChorusFx.h"

#include "dsp/CQ7PolySine.h"
#include "dsp/voice/CQ7Simd.h"
#include "dsp/voice/CQ7SimdWide.h"

#include <algorithm>
#include <cmath>

namespace
{
typedef double RawD4 __attribute__ ((vector_size (32)));
typedef std::int32_t RawI4x __attribute__ ((vector_size (16)));

// The interpolated reads of one line for m samples, four at a time, as wide as the processor
// takes them: sample i reads at at(i) - (centre + sines[2 i] swing[i]), where at(i) is the write
// index first + i wrapped. The read delay stays within the line's length, so one wrap each way is
// all the scalar loops ever do; every lane meets the scalar operations. Returns how many samples
// it did.
CQ7_WIDE_CLONES int readWide (const float* line, std::size_t size, std::uint64_t first, const float* sines,
                              const double* swing, double centre, int m, float* out) noexcept
{
    const double length = (double) size;
    const auto wrapped = [size] (std::uint64_t at) noexcept { return at >= size ? at - size : at; };
    int i = 0;
    for (; i + 4 <= m; i += 4)
    {
        RawD4 at, s, sw;
        for (int k = 0; k < 4; ++k)
        {
            at[k] = (double) wrapped (first + (std::uint64_t) (i + k));
            s[k] = (double) sines[2 * (i + k)];
            sw[k] = swing[i + k];
        }
        RawD4 p = at - (centre + s * sw);
        p = p < 0.0 ? p + length : p;
        p = p >= length ? p - length : p;
        const RawI4x index = __builtin_convertvector(p, RawI4x);
        const CQ7Simd::F4 f { __builtin_convertvector(p - __builtin_convertvector(index, RawD4), CQ7Simd::RawF4) };
        CQ7Simd::F4 a, b;
        for (int k = 0; k < 4; ++k)
        {
            const auto j = (std::size_t) index[k];
            a.v[k] = line[j];
            b.v[k] = line[j + 1 < size ? j + 1 : 0];
        }
        (a * (1.0f - f) + b * f).store (out + i);
    }
    return i;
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

    // The stages run one after the other over stretches: the LFO pair of every sample first, four
    // sines at a time (the same bits as CQ7ModLfo::sines), then the reads, then the writes with
    // the tone filters. The read delay never falls below 6 ms minus the swing's rounding, so a
    // stretch shorter than that reads only what was written before it, as sample by sample.
    constexpr int kBlock = 256;
    const int stretch = std::clamp ((int) (0.0059 * sampleRate) - 2, 1, kBlock);
    float sines[2 * kBlock + 2];
    float readL[kBlock], readR[kBlock];
    for (int offset = 0; offset < n; offset += stretch)
    {
        const int m = std::min (stretch, n - offset);
        for (int i = 0; i < m; ++i)
        {
            constexpr float toCycles = 0.15915494f;
            const double rightPhase = phase + (double) stereo * 3.141592653589793;
            sines[2 * i] = (float) phase * toCycles;
            sines[2 * i + 1] = (float) rightPhase * toCycles;
            phase += phaseStep;
            if (phase > CQ7ModLfo::kTwoPi)
                phase -= CQ7ModLfo::kTwoPi;
        }
        sines[2 * m] = sines[2 * m + 1] = 0.0f;
        for (int i = 0; i < 2 * m; i += 4)
            CQ7PolySine::sinCycles (CQ7Simd::F4::load (&sines[i])).store (&sines[i]);

        double swings[kBlock];
        for (int i = 0; i < m; ++i)
        {
            if (primed)
            {
                if (swing != target)
                {
                    swing += (target - swing) * sweepCoef;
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
        const int wide = readWide (bufferL, size, w, sines, swings, centre, m, readL);
        readWide (bufferR, size, w, sines + 1, swings, centre, m, readR);
        auto at = w + (std::uint64_t) wide;
        if (at >= size)
            at -= size;
        for (int i = wide; i < m; ++i)
        {
            readL[i] = read (bufferL, at, centre + (double) sines[2 * i] * swings[i]);
            readR[i] = read (bufferR, at, centre + (double) sines[2 * i + 1] * swings[i]);
            if (++at >= size)
                at = 0;
        }

        // The running values in locals: the line writes could otherwise alias them.
        float* const l = left + offset;
        float* const r = right + offset;
        FeedbackDcBlocker blockL = dcL, blockR = dcR;
        const float fb = feedback, blockCoef = dcCoef, coef = toneCoef, wetMix = mix;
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

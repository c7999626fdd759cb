#include "dsp/fx/ChorusFx.h"

#include "dsp/CQ7PolySine.h"
#include "dsp/voice/CQ7Simd.h"

#include <algorithm>
#include <cmath>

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

        auto at = w;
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
            readL[i] = read (bufferL, at, centre + (double) sines[2 * i] * swing);
            readR[i] = read (bufferR, at, centre + (double) sines[2 * i + 1] * swing);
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

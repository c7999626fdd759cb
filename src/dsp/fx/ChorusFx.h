#pragma once

#include "dsp/fx/CQ7ModLfo.h"
#include "dsp/fx/FeedbackDcBlocker.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// The chorus: a 12 ms line per channel swept by the LFO, read with linear interpolation and
// darkened by two one-poles at 6 kHz. The sweep is bounded so the pitch never wavers by more than
// about 2 % and the delay never moves by more than 6 ms; it follows a new depth or rate over 50 ms.
class ChorusFx
{
public:
    struct Stereo
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    // Lines of 40 ms, zeroed. Allocates: message thread only.
    void prepare (double rate, float blockerCoef);
    void reset() noexcept;
    inline Stereo process (float left, float right) noexcept;
    // n samples in place, the same bits as n calls of process, with the running values in registers.
    void processBlock (float* left, float* right, int n) noexcept;
    std::size_t heapBytes() const noexcept { return (lineL.capacity() + lineR.capacity()) * sizeof (float); }

    double sampleRate = 48000.0;
    std::vector<float> lineL, lineR;
    std::uint64_t writeIndex = 0;
    double lfoPhase = 0.0; // radians, left channel
    double sweep = 0.0;    // swing of the read delay in samples
    bool sweepPrimed = false;
    double sweepCoef = 0.0004;
    float rate = 0.8f;
    float depth = 0.5f;
    float mix = 0.35f;
    float feedback = 0.0f;
    float stereo = 1.0f;
    float wetL = 0.0f;
    float wetR = 0.0f;
    FeedbackDcBlocker dcL, dcR;
    float dcCoef = 0.0009f;
    float toneState[4] {}; // left stage 1, 2, right stage 1, 2
    float toneCoef = 0.5f;

private:
    inline float readLine (const std::vector<float>& line, double delay) const noexcept;
};

inline float ChorusFx::readLine (const std::vector<float>& line, double delay) const noexcept
{
    const auto n = line.size();
    double p = (double) writeIndex - delay;
    while (p < 0.0)
        p += (double) n;
    while (p >= (double) n)
        p -= (double) n;
    const auto i = (std::size_t) p;
    const float f = (float) (p - (double) i);
    return line[i] * (1.0f - f) + line[i + 1 < n ? i + 1 : 0] * f;
}

inline ChorusFx::Stereo ChorusFx::process (float xl, float xr) noexcept
{
    if (lineL.empty())
        return { xl, xr };
    lineL[writeIndex] = xl + feedback * dcL.step (wetL, dcCoef, feedback);
    lineR[writeIndex] = xr + feedback * dcR.step (wetR, dcCoef, feedback);

    const double target =
        (double) depth * std::min ((double) 0.0204f / (CQ7ModLfo::kTwoPi * (double) rate), 0.006) * sampleRate;
    if (sweepPrimed)
    {
        if (sweep != target)
        {
            sweep += (target - sweep) * sweepCoef;
            if (std::abs (target - sweep) < 1e-6)
                sweep = target;
        }
    }
    else
    {
        sweep = target;
        sweepPrimed = true;
    }

    const auto s = CQ7ModLfo::sines (lfoPhase, stereo);
    const double centre = 0.012 * sampleRate;
    const float vl = readLine (lineL, centre + (double) s.left * sweep);
    const float vr = readLine (lineR, centre + (double) s.right * sweep);

    toneState[0] += toneCoef * (vl - toneState[0]);
    toneState[1] += toneCoef * (toneState[0] - toneState[1]);
    toneState[2] += toneCoef * (vr - toneState[2]);
    toneState[3] += toneCoef * (toneState[2] - toneState[3]);

    if (++writeIndex >= lineL.size())
        writeIndex = 0;
    lfoPhase += CQ7ModLfo::kTwoPi * (double) rate / sampleRate;
    if (lfoPhase > CQ7ModLfo::kTwoPi)
        lfoPhase -= CQ7ModLfo::kTwoPi;

    wetL = toneState[1];
    wetR = toneState[3];
    return { xl + mix * (wetL - xl), xr + mix * (wetR - xr) };
}

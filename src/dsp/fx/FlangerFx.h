#pragma once

#include "dsp/fx/CQ7ModLfo.h"
#include "dsp/fx/FeedbackDcBlocker.h"
#include "dsp/fx/SincInterp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The flanger: a 3 ms line per channel swept up to 2 ms either way, read through the sinc
// interpolator and fed back from what it reads. It follows the level it reads, so a chain waits
// for the feedback to ring out.
class FlangerFx
{
public:
    struct Stereo
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    static constexpr double kMinDelay = 9.0; // keeps the 16-tap window on written samples

    // Lines of 20 ms, zeroed. Allocates: message thread only.
    void prepare (double rate, float blockerCoef);
    void reset() noexcept;
    inline Stereo process (float left, float right) noexcept;
    std::size_t heapBytes() const noexcept { return (lineL.capacity() + lineR.capacity()) * sizeof (float); }

    float stereo = 1.0f;
    double sampleRate = 48000.0;
    std::vector<float> lineL, lineR;
    std::uint64_t writeIndex = 0;
    double lfoPhase = 0.0;
    float rate = 0.5f;
    float depth = 0.5f;
    float feedback = 0.3f;
    float mix = 0.4f;
    FeedbackDcBlocker dcL, dcR;
    float dcCoef = 0.0009f;
    float tailLevel = 0.0f;
    float tailDecay = 0.9979f;
    const CQ7DSP::SincInterp* interp = nullptr;

private:
    inline float readLine (const std::vector<float>& line, double delay) const noexcept;
};

inline float FlangerFx::readLine (const std::vector<float>& line, double delay) const noexcept
{
    const auto n = (double) line.size();
    double p = (double) writeIndex - delay;
    while (p < 0.0)
        p += n;
    while (p >= n)
        p -= n;
    return interp->read (line.data(), (int) line.size(), p);
}

inline FlangerFx::Stereo FlangerFx::process (float xl, float xr) noexcept
{
    if (lineL.size() < (std::size_t) CQ7DSP::SincInterp::kTaps)
        return { xl, xr };

    const auto s = CQ7ModLfo::sines (lfoPhase, stereo);
    const double centre = 0.003 * sampleRate;
    const double swing = (double) depth * 0.002 * sampleRate;
    const float vl = readLine (lineL, std::max (kMinDelay, centre + swing * (double) s.left));
    const float vr = readLine (lineR, std::max (kMinDelay, centre + swing * (double) s.right));

    lineL[writeIndex] = xl + feedback * dcL.step (vl, dcCoef, feedback);
    lineR[writeIndex] = xr + feedback * dcR.step (vr, dcCoef, feedback);
    if (++writeIndex >= lineL.size())
        writeIndex = 0;
    lfoPhase += CQ7ModLfo::kTwoPi * (double) rate / sampleRate;
    if (lfoPhase > CQ7ModLfo::kTwoPi)
        lfoPhase -= CQ7ModLfo::kTwoPi;

    tailLevel = std::max (tailLevel * tailDecay, std::max (std::abs (vl), std::abs (vr)));
    return { xl + mix * (vl - xl), xr + mix * (vr - xr) };
}

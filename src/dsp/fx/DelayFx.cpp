#include "dsp/fx/DelayFx.h"

#include "dsp/CQ7Math.h"
#include "params/CQ7Choices.h"

#include <algorithm>
#include <cmath>

namespace
{
// NaN reads as the low end.
float limit (float x, float low, float high) noexcept
{
    return std::isnan (x) ? low : std::clamp (x, low, high);
}
} // namespace

void DelayFx::prepare (double rate)
{
    sampleRate = rate;
    interp = &CQ7DSP::SincInterp::table();
    lineL.assign ((size_t) std::ceil (kLineSeconds * rate), 0.0f);
    lineR = lineL;
    writeIndex = 0;
    peakRunning = peakHeld = 0.0f;
    peakCount = 0;
    lowCutState[0] = lowCutState[1] = 0.0f;
    highCutState[0] = highCutState[1] = 0.0f;
    pingPongBlend = -1.0f;
    readDelay[0] = readDelay[1] = -1.0;
    modAmount = 0.0f;
    lowCutG = cutGain (lowCutHz);
    highCutG = cutGain (highCutHz);
}

float DelayFx::cutGain (float hz) const noexcept
{
    const double g = std::tan (CQ7Math::kPi * std::min ((double) hz, 0.45 * sampleRate) / sampleRate);
    return (float) (g / (1.0 + g));
}

float DelayFx::rampStep() const noexcept
{
    return (float) (1.0 / std::max (0.05 * sampleRate, 1.0));
}

void DelayFx::apply (const Settings& s, double bpm) noexcept
{
    const int item = (int) limit (s.time, 0.0f, 5.0f);
    const float beats = CQ7Choices::syncBeats[(size_t) item];
    const double tempo = std::isfinite (bpm) ? bpm : 120.0;
    float seconds = (float) tempo > 20.0f ? beats * (float) (60.0 / tempo) : beats * 0.5f;
    seconds = std::min (seconds, (float) kLineSeconds);
    if (seconds < 0.01f)
        seconds = 0.01f;
    delaySamples = (double) seconds * sampleRate;
    peakPeriod = (std::int32_t) (delaySamples * 1.05) + 64;

    feedback = limit (s.feedback, 0.0f, 0.95f);
    mix = limit (s.mix, 0.0f, 1.0f);

    const float lc = limit (s.lowCutHz, 20.0f, 2000.0f);
    const float hc = limit (s.highCutHz, 200.0f, 18000.0f);
    if (std::abs (lc - lowCutHz) > 0.001f || std::abs (hc - highCutHz) > 0.001f)
    {
        lowCutHz = lc;
        highCutHz = hc;
        lowCutG = cutGain (lowCutHz);
        highCutG = cutGain (highCutHz);
    }

    pingPong = s.pingPong > 0.5f;
    wowRate = limit (s.wowRate, 0.0f, 10.0f);
    flutterDepth = limit (s.flutterDepth, 0.0f, 1.0f);
    width = limit (s.width, 0.0f, 1.0f);
}

void DelayFx::reset() noexcept
{
    std::fill (lineL.begin(), lineL.end(), 0.0f);
    std::fill (lineR.begin(), lineR.end(), 0.0f);
    writeIndex = 0;
    peakRunning = peakHeld = 0.0f;
    peakCount = 0;
    lowCutState[0] = lowCutState[1] = 0.0f;
    highCutState[0] = highCutState[1] = 0.0f;
    modPhase[0] = modPhase[1] = 0.0;
    modAmount = 0.0f;
    pingPongBlend = -1.0f;
    readDelay[0] = readDelay[1] = -1.0;
}

void DelayFx::processBlock (float* left, float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto out = process (left[i], right[i]);
        left[i] = out.left;
        right[i] = out.right;
    }
}

float DelayFx::holdSeconds() const noexcept
{
    if (! (sampleRate > 0.0))
        return 0.25f;
    return (float) (delaySamples / sampleRate) + 0.25f;
}

#include "dsp/fx/DistortionFx.h"

#include "dsp/CQ7Math.h"

#include <algorithm>

namespace
{
float poleCoef (double hz, double rate) noexcept
{
    return (float) (1.0 - std::exp (-2.0 * CQ7Math::kPi * hz / rate));
}
} // namespace

void DistortionFx::prepare (double rate) noexcept
{
    sampleRate = rate;
    restartOversampling();
    dcState[0] = dcState[1] = 0.0;
    toneState[0] = toneState[1] = 0.0f;
    toneCoef = poleCoef (2000.0, rate);
    dcCoef = 1.0 - std::exp (-2.0 * CQ7Math::kPi * 7.0 / rate);
}

void DistortionFx::setCurve (int newCurve, float newDrive, float newTone, float newMix, float newAsymmetry) noexcept
{
    curve = std::clamp (newCurve, 0, 2);
    drive = std::clamp (newDrive, 0.0f, 1.0f);
    tone = std::clamp (newTone, 0.0f, 1.0f);
    mix = std::clamp (newMix, 0.0f, 1.0f);
    asymmetry = std::clamp (newAsymmetry, -1.0f, 1.0f);
    toneCoef = poleCoef (2000.0, sampleRate);
    gain = 1.0f + 11.0f * drive;
    rootGain = std::sqrt (gain);
}

void DistortionFx::setFocus (float newFocus, double rate) noexcept
{
    focus = std::clamp (newFocus, 0.0f, 1.0f);
    focusAmount = std::abs (focus - 0.5f) * 2.0f;
    const double r = rate > 0.0 ? rate : 48000.0;
    focusHigh = focus >= 0.5f;
    focusPole = (float) std::exp (-2.0 * CQ7Math::kPi * (focusHigh ? 2000.0 : 200.0) / r);
}

void DistortionFx::setFactor (int factor) noexcept
{
    const int f = factor >= 4 ? 4 : factor >= 2 ? 2 : 1;
    if (f == osFactor)
        return;
    if (f == 1 || osFactor == 1)
        restartOversampling();
    osFactor = f;
}

void DistortionFx::restartOversampling() noexcept
{
    for (auto& os : wetOs)
        os.clear();
    for (auto& os : dryOs)
        os.clear();
    osLatched = false;
}

void DistortionFx::reset() noexcept
{
    restartOversampling();
    dcState[0] = dcState[1] = 0.0;
    toneState[0] = toneState[1] = 0.0f;
    focusState[0] = focusState[1] = 0.0f;
}

void DistortionFx::limitBlock (float* left, float* right, int n) noexcept
{
    using CQ7Simd::F4;
    using CQ7Simd::RawF4;
    int i = 0;
    for (; i + 2 <= n; i += 2)
    {
        const F4 out = limit (F4 { RawF4 { left[i], right[i], left[i + 1], right[i + 1] } });
        left[i] = out[0];
        right[i] = out[1];
        left[i + 1] = out[2];
        right[i + 1] = out[3];
    }
    if (i < n)
    {
        const F4 out = limit (F4 { RawF4 { left[i], right[i], left[i], right[i] } });
        left[i] = out[0];
        right[i] = out[1];
    }
}

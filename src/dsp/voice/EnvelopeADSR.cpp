#include "dsp/voice/EnvelopeADSR.h"

#include "dsp/CQ7Math.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kAttackTarget = 1.2f;
constexpr float kDecayDone = 0.0001f;
constexpr float kReleaseDone = 0.00001f;
} // namespace

float EnvelopeADSR::coefficientFor (double seconds, double rate) noexcept
{
    const double exponent = -1.0 / std::max (seconds * rate, 1.0);
    return 1.0f - std::exp ((float) exponent);
}

void EnvelopeADSR::forceFade (float seconds) noexcept
{
    if (stage == idle)
        return;
    releaseSeconds = seconds;
    releaseCoef = CQ7Math::onePoleCoef (std::max (1.0, (double) seconds * sampleRate));
    stage = releaseStage;
    forcedFade = true;
}

void EnvelopeADSR::setTimes (double attackTime, double decayTime, float sustainLevel, double releaseTime) noexcept
{
    attackSeconds = (float) attackTime;
    attackCoef = coefficientFor (attackTime, sampleRate);
    decaySeconds = (float) decayTime;
    decayCoef = coefficientFor (decayTime, sampleRate);
    sustain = std::clamp (sustainLevel, 0.0f, 1.0f);
    releaseSeconds = (float) releaseTime;
    if (! forcedFade)
        releaseCoef = coefficientFor (releaseTime, sampleRate);
}

int EnvelopeADSR::processRun (float* out, int n, bool stopWhenIdle) noexcept
{
    if (n <= 0)
        return 0;

    float x = level;
    int p = 0;
    while (p < n)
    {
        switch (stage)
        {
            case attack:
            {
                for (; p < n; ++p)
                {
                    x = x + (kAttackTarget - x) * attackCoef;
                    if (x >= 1.0f)
                    {
                        x = 1.0f;
                        stage = decay;
                        if (out != nullptr)
                            out[p] = 1.0f;
                        ++p;
                        break;
                    }
                    if (out != nullptr)
                        out[p] = x;
                }
                break;
            }
            case decay:
            {
                for (; p < n; ++p)
                {
                    x = x + (sustain - x) * decayCoef;
                    if (std::abs (x - sustain) < kDecayDone)
                    {
                        x = sustain;
                        stage = sustainStage;
                        if (out != nullptr)
                            out[p] = x;
                        ++p;
                        break;
                    }
                    if (out != nullptr)
                        out[p] = x;
                }
                break;
            }
            case sustainStage:
            {
                // Read at every run, so a sustain change acts at once.
                x = sustain;
                if (out != nullptr)
                    std::fill (out + p, out + n, x);
                level = x;
                return n;
            }
            case releaseStage:
            {
                for (; p < n; ++p)
                {
                    x = x - x * releaseCoef;
                    if (x < kReleaseDone)
                    {
                        x = 0.0f;
                        stage = idle;
                        if (out != nullptr)
                            out[p] = 0.0f;
                        ++p;
                        if (stopWhenIdle)
                        {
                            level = x;
                            return p;
                        }
                        break;
                    }
                    if (out != nullptr)
                        out[p] = x;
                }
                break;
            }
            default:
            {
                x = 0.0f;
                if (stopWhenIdle)
                {
                    level = x;
                    return p;
                }
                if (out != nullptr)
                    std::fill (out + p, out + n, 0.0f);
                level = x;
                return n;
            }
        }
    }
    level = x;
    return n;
}

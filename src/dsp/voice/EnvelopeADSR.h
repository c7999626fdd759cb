#pragma once

#include <cstdint>
#include <limits>

// One ADSR envelope: a concave attack aiming past 1 so it ends with a finite slope, exponential
// decay and release. Used by the voice's three envelopes (and, with the same law, elsewhere).
class EnvelopeADSR
{
public:
    enum Stage : std::int32_t
    {
        idle = 0,
        attack = 1,
        decay = 2,
        sustainStage = 3,
        releaseStage = 4
    };

    static constexpr float kAttackTarget = 1.2f; // the attack aims past 1 and ends there
    static constexpr float kDecayDone = 0.0001f; // decay ends this close to the sustain level
    static constexpr float kReleaseDone = 0.00001f;

    // The next samples as one recurrence x <- x + (target - x) x coef that ends its stage at the
    // first x with x >= endAbove, |x - target| < endWithin or x < endBelow. A held sustain or an
    // idle envelope keeps its level (coef 0) and never ends; a release step computes x - x coef
    // exactly as the release stage does.
    struct Law
    {
        float level, target, coef, endAbove, endWithin, endBelow;
    };
    Law law() const noexcept
    {
        constexpr float never = std::numeric_limits<float>::infinity();
        switch (stage)
        {
            case attack:
                return { level, kAttackTarget, attackCoef, 1.0f, 0.0f, -never };
            case decay:
                return { level, sustain, decayCoef, never, kDecayDone, -never };
            case sustainStage:
                return { sustain, sustain, 0.0f, never, 0.0f, -never };
            case releaseStage:
                return { level, 0.0f, releaseCoef, never, 0.0f, kReleaseDone };
            default:
                return { 0.0f, 0.0f, 0.0f, never, 0.0f, -never };
        }
    }

    // Per-sample coefficient of a time constant: 1 - e^(-1 / max(seconds x rate, 1)), the exponent
    // in double precision, the exponential in single precision.
    static float coefficientFor (double seconds, double rate) noexcept;

    // Advances up to n samples, writing each level to out when out is not null. Returns the
    // samples advanced: n, or fewer when stopWhenIdle and the envelope became or was idle.
    int processRun (float* out, int n, bool stopWhenIdle) noexcept;

    // What lead.processRun (out, n, true) and then a.processRun (nullptr, count, false) and
    // b.processRun (nullptr, count, false) do, count being what the first returns: the three
    // recurrences run side by side in one loop while none of them changes stage. Returns count.
    static int processRuns (EnvelopeADSR& lead, float* out, int n, EnvelopeADSR& a, EnvelopeADSR& b) noexcept;

    // Times in seconds and the sustain level (clamped 0..1), with their coefficients at this
    // envelope's rate. Any attack floor is the caller's; during a forced fade the release
    // coefficient stays, so the fade keeps its own speed.
    void setTimes (double attackTime, double decayTime, float sustainLevel, double releaseTime) noexcept;

    void noteOn() noexcept
    {
        stage = attack;
        forcedFade = false;
    }

    // Enters release unless idle.
    void release() noexcept
    {
        if (stage != idle)
            stage = releaseStage;
    }

    // A quick release that later time changes leave alone (a voice taken for the voice budget):
    // release at a one-pole rate of `seconds`, at least one sample; nothing happens when idle.
    void forceFade (float seconds) noexcept;

    // Idle, level 0, forced fade cleared.
    void clear() noexcept
    {
        stage = idle;
        level = 0.0f;
        forcedFade = false;
    }

    bool forcedFade = false;
    double sampleRate = 48000.0;
    std::int32_t stage = idle;
    float level = 0.0f;
    float attackSeconds = 1.0f;
    float decaySeconds = 0.0f;
    float releaseSeconds = 0.0f;
    float attackCoef = 0.01f;
    float decayCoef = 0.01f;
    float sustain = 0.7f;
    float releaseCoef = 0.01f;
};

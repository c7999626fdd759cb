#include "dsp/voice/EnvelopeADSR.h"

#include "dsp/CQ7Math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr float kAttackTarget = EnvelopeADSR::kAttackTarget;
constexpr float kDecayDone = EnvelopeADSR::kDecayDone;
constexpr float kReleaseDone = EnvelopeADSR::kReleaseDone;

bool moving (const EnvelopeADSR& e) noexcept
{
    return e.stage == EnvelopeADSR::attack || e.stage == EnvelopeADSR::decay || e.stage == EnvelopeADSR::releaseStage;
}

// A moving stage as a step x + (target - x) x coef. Release is the step towards 0: (0 - x) x coef
// is -(x x coef) exactly, so the step computes x - x coef as the stage's own loop does.
struct StageLaw
{
    float target = 0.0f, coef = 0.0f;
};

StageLaw lawOf (const EnvelopeADSR& e) noexcept
{
    if (e.stage == EnvelopeADSR::attack)
        return { kAttackTarget, e.attackCoef };
    if (e.stage == EnvelopeADSR::decay)
        return { e.sustain, e.decayCoef };
    return { 0.0f, e.releaseCoef };
}

// Whether one step of a moving stage leaves its level as it is without ending the stage: the step
// has fallen below half an ulp of the level, and every further step with the same target and
// coefficient does the same (a slow decay can rest like this just short of its sustain).
bool stalled (const EnvelopeADSR& e) noexcept
{
    const StageLaw law = lawOf (e);
    const float x = e.level;
    const float y = x + (law.target - x) * law.coef;
    if (std::memcmp (&x, &y, sizeof (x)) != 0)
        return false;
    if (e.stage == EnvelopeADSR::attack)
        return ! (y >= 1.0f);
    if (e.stage == EnvelopeADSR::decay)
        return ! (std::abs (y - e.sustain) < kDecayDone);
    return ! (y < kReleaseDone);
}

// How many of the next n steps a moving stage surely takes before its end test could hold. The
// distance to the target shrinks by 1 - coef a step; rounding moves each step by at most an ulp of
// the level, so over a run of up to 256 steps the float level stays within 3.1e-5 of the exact
// geometric one (3.1e-5 of the level itself in release), well inside the margins kept here.
int stepsBeforeEnd (const EnvelopeADSR& e, int n) noexcept
{
    const double coef = e.stage == EnvelopeADSR::attack  ? e.attackCoef
                        : e.stage == EnvelopeADSR::decay ? e.decayCoef
                                                         : e.releaseCoef;
    const double shrink = std::log1p (-coef);
    if (! (shrink < 0.0) || n > 256)
        return 0;
    const double x = e.level;
    double distance, limit;
    if (e.stage == EnvelopeADSR::attack)
    {
        distance = (double) kAttackTarget - x; // the stage ends once this falls to 0.2
        limit = (double) kAttackTarget - 1.0 + 1e-4;
    }
    else if (e.stage == EnvelopeADSR::decay)
    {
        distance = std::abs (x - (double) e.sustain);
        limit = 2.0 * kDecayDone;
    }
    else
    {
        distance = x;
        limit = 1.01 * kReleaseDone;
    }
    if (! (distance > limit) || ! (distance < 2.0))
        return 0;
    const double steps = std::floor (std::log (limit / distance) / shrink) - 1.0;
    return steps > 0.0 ? (int) std::min (steps, (double) n) : 0;
}
} // namespace

int EnvelopeADSR::processRuns (EnvelopeADSR& lead, float* out, int n, EnvelopeADSR& a, EnvelopeADSR& b) noexcept
{
    int p = 0;
    const bool leadHolds = lead.stage == sustainStage;
    if (n > 0 && (moving (lead) || leadHolds))
    {
        // The stepping recurrences side by side, for as many samples as none of them can end its
        // stage; a held sustain or a stalled stage keeps its level, and its lane is not kept.
        EnvelopeADSR* envs[3] = { &lead, &a, &b };
        int run = n;
        StageLaw laws[3];
        bool steps[3];
        for (int k = 0; k < 3; ++k)
        {
            steps[k] = moving (*envs[k]) && ! stalled (*envs[k]);
            if (steps[k])
            {
                laws[k] = lawOf (*envs[k]);
                run = std::min (run, stepsBeforeEnd (*envs[k], n));
            }
        }
        const float hold = leadHolds ? lead.sustain : lead.level;
        if (run > 0 && ! steps[0] && ! steps[1] && ! steps[2])
        {
            if (out != nullptr)
                std::fill (out, out + run, hold);
            p = run;
        }
        else if (run > 0)
        {
            float x0 = hold, x1 = a.level, x2 = b.level;
            const float t0 = laws[0].target, t1 = laws[1].target, t2 = laws[2].target;
            const float c0 = laws[0].coef, c1 = laws[1].coef, c2 = laws[2].coef;
            for (; p < run; ++p)
            {
                x0 = x0 + (t0 - x0) * c0;
                x1 = x1 + (t1 - x1) * c1;
                x2 = x2 + (t2 - x2) * c2;
                if (out != nullptr)
                    out[p] = steps[0] ? x0 : hold;
            }
            if (steps[0])
                lead.level = x0;
            if (steps[1])
                a.level = x1;
            if (steps[2])
                b.level = x2;
        }
        if (p > 0)
        {
            lead.level = steps[0] ? lead.level : hold;
            // A held sustain or an idle envelope takes its level as its own run would.
            for (auto* e : { &a, &b })
                if (! moving (*e))
                    e->processRun (nullptr, p, false);
        }
    }
    const int count = p + lead.processRun (out != nullptr ? out + p : nullptr, n - p, true);
    a.processRun (nullptr, count - p, false);
    b.processRun (nullptr, count - p, false);
    return count;
}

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

/*
 * Turns cutoff and resonance into coefficient ramps and filters single samples with one of eight
 * filter types. rampTo clamps the cutoff, derives a target set and stores a per-sample step;
 * stepRamp then moves the current set towards it. processWith does not read that current set: it
 * filters with the set passed in and touches only the states, the mode, the oversampling factor
 * and the priming flag. Type and factor changes recompute at once, because both can alter the rate
 * the coefficients are made for.
 */
#include "dsp/voice/LadderFilter.h"

#include "dsp/CQ7LaneMath.h"
#include "dsp/CQ7Math.h"
#include "dsp/voice/CQ7LadderCore.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kMinCutoffHz = LadderFilter::kMinCutoffHz;
constexpr double kMaxCutoffRatio = LadderFilter::kMaxCutoffRatio;
constexpr float kMaxResonance = 0.98f;
constexpr float kMinDamping = 0.02f;
constexpr float kDiodeFeedback = 4.2f; // per unit of resonance

bool isSaturating (LadderFilter::Mode m)
{
    return m >= LadderFilter::Steiner;
}

// The diode feedback for a resonance, held below the ceiling of diodeLimitFor.
float diodeFeedbackFor (float res01, float limit)
{
    // The ceiling matters at high cutoffs. At 0.45 of the coefficient rate u is about 0.059 and
    // the limit about 0.96, so a resonance of 0.98 gets 0.96 instead of 4.2 * 0.98 = 4.116.
    return std::min (kDiodeFeedback * res01, limit);
}
} // namespace

LadderFilter::CutoffCoefs LadderFilter::cutoffCoefs (float fc, double rate)
{
    CutoffCoefs made;
    made.fc = fc;
    made.rate = rate;
    cutoffValues (
        fc, static_cast<float> (1.0 / rate), static_cast<float> (rate), [] (float x) { return CQ7LaneMath::tanOf (x); },
        [] (float x) { return CQ7LaneMath::expOf (x); }, made.g, made.u);
    diodeLimitFor (made.u, made.diodeLimit);
    return made;
}

float LadderFilter::clampedCutoff (float newCutoffHz) const
{
    const float upper = static_cast<float> (kMaxCutoffRatio * sampleRate);
    // At 48 kHz the upper bound is 21600 Hz. The argument order of std::min matters: a NaN cutoff
    // fails both comparisons and comes out as the upper bound.
    return newCutoffHz < kMinCutoffHz ? kMinCutoffHz : std::min (upper, newCutoffHz);
}

void LadderFilter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // The current set was made for the old rate, so the next rampTo must recompute even if the
    // cutoff is the same, and jump instead of ramping from it.
    coefsDirty = true;
    rampLeft = 0;
    clearStates();
}

void LadderFilter::reset()
{
    clearStates();
}

void LadderFilter::clearStates()
{
    svfS1 = svfS2 = svfS3 = svfS4 = 0.0f;
    steinerS1 = steinerS2 = 0.0f;
    diodeY1 = diodeY2 = diodeY3 = diodeY4 = 0.0f;
    moogS1 = moogS2 = moogS3 = moogS4 = 0.0f;
    // The half-band states need no clearing: the next 2x sample primes them from its input.
    halfBandPrimed = false;
}

double LadderFilter::effectiveRate() const
{
    return oversample == 2 && isSaturating (mode) ? 2.0 * sampleRate : sampleRate;
}

void LadderFilter::setMode (Mode m)
{
    // The mode indexes kTypeTrim, so an out-of-range value is pulled to the nearest end: 9 becomes
    // Ladder.
    m = static_cast<Mode> (std::clamp<std::int32_t> (m, LP12, Ladder));
    if (m == mode)
        return;
    mode = m;
    halfBandPrimed = false;
    // The recompute below already uses the present rate, so a jump still pending from prepare is
    // no longer needed. It has to follow the mode assignment, which effectiveRate and takeCutoff
    // read.
    coefsDirty = false;
    recomputeFromStoredCutoff();
}

void LadderFilter::setOversample (int factor)
{
    const std::int32_t next = factor >= 2 ? 2 : 1;
    if (next == oversample)
        return;
    oversample = next;
    halfBandPrimed = false;
    coefsDirty = false;
    recomputeFromStoredCutoff();
}

// Also replaces diodeLimit, so callers must work out diodeFb after this call, not before.
void LadderFilter::takeCutoff (const CutoffCoefs& made, CQ7Kern::LadderCoefs& c)
{
    c.g = made.g;
    c.diodeA = 1.0f - made.u;
    c.diodeB = made.u;
    // Other types leave these two gains stale; that holds because switching to Ladder goes through
    // setMode, which recomputes them. For g = 1 they are 0.5 and 0.0625.
    if (mode == Ladder)
    {
        c.moogG = c.g / (c.g + 1.0f);
        c.moogG4 = (c.moogG * c.moogG) * (c.moogG * c.moogG);
    }
    diodeLimit = made.diodeLimit;
}

// Ends a running ramp where it stands: the cutoff jumps to the stored one, while resonance keeps
// its present value until the next rampTo.
void LadderFilter::recomputeFromStoredCutoff()
{
    CQ7Kern::LadderCoefs c = currentCoefs();
    takeCutoff (cutoffCoefs (cutoffHz, effectiveRate()), c);
    c.diodeFb = diodeFeedbackFor (c.resonance01, diodeLimit);
    setCurrentCoefs (c);
    target = c;
    rampLeft = 0;
}

void LadderFilter::rampTo (float newCutoffHz, float resonance, float resonanceScale, int samples,
                           const CutoffCoefs* made)
{
    // cutoffHz already names the end of the unfinished ramp. Without the snap, a call with the
    // same cutoff would take the half-way g as its new target.
    if (rampLeft > 0)
        snapToTarget();

    const float fc = clampedCutoff (newCutoffHz);

    // The cutoff's values first: tan and exp are calls, and nothing need live across them.
    const bool recompute = coefsDirty;
    const bool newCutoff = recompute || ! CQ7Math::sameBits (fc, cutoffHz);
    CutoffCoefs cut;
    if (newCutoff)
    {
        const double rate = effectiveRate();
        // Values made for another rate or a cutoff differing in even one bit are ignored, so a
        // mismatched `made` costs time but does not change the result.
        if (made != nullptr && made->rate == rate && CQ7Math::sameBits (made->fc, fc))
            cut = *made;
        else
            cut = cutoffCoefs (fc, rate);
    }

    CQ7Kern::LadderCoefs next = currentCoefs();
    if (newCutoff)
    {
        cutoffHz = fc;
        takeCutoff (cut, next);
        coefsDirty = false;
    }

    // The current set is the target of the last ramp here, so its diodeB is the last cutoff's u
    // and diodeLimit its ceiling.
    const float r = resonance * resonanceScale;
    // Damping falls as resonance rises: r = 0 gives 0.98, r = 0.5 gives 0.48, and from r = 0.96 up
    // it stays at 0.02.
    next.svfR = CQ7HalfBand::clampValue (kMaxResonance - r, kMinDamping, kMaxResonance);
    // An r of 1.2 is clamped to 1 and then capped at 0.98; a negative r becomes 0.
    next.resonance01 = std::min (kMaxResonance, CQ7HalfBand::clampValue (r, 0.0f, 1.0f));
    next.diodeFb = diodeFeedbackFor (next.resonance01, diodeLimit);
    next.steinerFb = 3.8f * next.resonance01;
    next.moogK = 4.2f * next.resonance01;
    target = next;

    // Going from 0.1 to 0.5 over 4 samples stores a step of 0.1. The current set stays at the
    // start value here, and the test also keeps a zero count away from the division.
    if (samples >= 2 && ! recompute)
    {
        // The usual chunk length's reciprocal is a constant (1/32 is exact either way).
        constexpr int kUsualChunk = 32;
        const float inv = samples == kUsualChunk ? 1.0f / kUsualChunk : 1.0f / static_cast<float> (samples);
        const CQ7Kern::LadderCoefs from = currentCoefs();
        for (auto member : CQ7Kern::kCoefMembers)
            step.*member = (target.*member - from.*member) * inv;
        rampLeft = samples;
    }
    else
    {
        snapToTarget();
    }
}

void LadderFilter::stepRamp()
{
    if (rampLeft <= 0)
        return;
    // The final sample copies the target instead of adding, so rounding in the steps does not
    // build up from ramp to ramp.
    if (--rampLeft == 0)
    {
        setCurrentCoefs (target);
        return;
    }
    CQ7Kern::LadderCoefs c = currentCoefs();
    for (auto member : CQ7Kern::kCoefMembers)
        c.*member = c.*member + step.*member;
    setCurrentCoefs (c);
}

float LadderFilter::processMoog (const CQ7Kern::LadderCoefs& c, float x)
{
    return CQ7LadderCore::moogCore (x, c.moogG, c.moogG4, c.moogK, moogS1, moogS2, moogS3, moogS4);
}

float LadderFilter::processDiode (const CQ7Kern::LadderCoefs& c, float x)
{
    return CQ7LadderCore::diodeCore (x, c.diodeA, c.diodeB, c.diodeFb, diodeY1, diodeY2, diodeY3, diodeY4);
}

float LadderFilter::saturatingCore (const CQ7Kern::LadderCoefs& c, float x)
{
    switch (mode)
    {
        case Ladder:
            return processMoog (c, x);
        case Diode:
            return processDiode (c, x);
        // Steiner lands here; processWith calls this only for the three saturating types.
        default:
            return CQ7LadderCore::steinerCore (x, c.g, c.resonance01, c.steinerFb, steinerS1, steinerS2);
    }
}

float LadderFilter::processWith (const CQ7Kern::LadderCoefs& c, float x)
{
    const float trim = kTypeTrim[mode];

    if (oversample >= 2 && isSaturating (mode))
    {
        // Remembered because the flag is set half-way through, and both filter chains must prime
        // on the same sample.
        const bool wasPrimed = halfBandPrimed;
        if (! wasPrimed)
            CQ7LadderCore::primePair (x, upState);
        float e1, e2;
        CQ7LadderCore::upsamplePair (x, upState, e1, e2);
        const float r1 = saturatingCore (c, e1);
        // The downsampler can only prime once the core has produced its first output. r2 must come
        // after r1, since the core's states carry over from one half-sample to the next.
        if (! wasPrimed)
        {
            CQ7LadderCore::primePair (r1, downState);
            downDelay = r1;
            halfBandPrimed = true;
        }
        const float r2 = saturatingCore (c, e2);
        return trim * CQ7LadderCore::downsamplePair (r1, r2, downState, downDelay);
    }

    halfBandPrimed = false;
    if (isSaturating (mode))
        return trim * saturatingCore (c, x);

    // The linear types share this first stage and its two states; LP24 feeds its low-pass output
    // through a second stage with the same coefficients and states of its own.
    const auto s = CQ7LadderCore::svfStage (x, c.g, c.svfR, svfS1, svfS2);
    switch (mode)
    {
        case LP12:
            return trim * s.lp;
        case LP24:
            return trim * CQ7LadderCore::svfStage (s.lp, c.g, c.svfR, svfS3, svfS4).lp;
        case BP:
            return trim * s.bp;
        case HP:
            return trim * s.hp;
        default:
            return trim * (s.hp + s.lp);
    }
}

#include "dsp/voice/LadderFilter.h"

#include "dsp/voice/CQ7LadderCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kTwoPi = 6.2831855f;
constexpr float kMinCutoffHz = 20.0f;
constexpr double kMaxCutoffRatio = 0.45; // of the voice rate, also when running at 2x
constexpr float kMaxResonance = 0.98f;
constexpr float kMinDamping = 0.02f;
constexpr float kDiodeFeedback = 4.2f;                         // per unit of resonance
constexpr float kDiodeLoopGain = 1.1f * 1.02f * 1.02f * 1.02f; // feedback tap and the three inner stage gains
constexpr float kDiodeNyquistLoop = 0.7f;                      // most loop gain allowed at the Nyquist frequency

bool sameBits (float a, float b)
{
    std::uint32_t ia, ib;
    std::memcpy (&ia, &a, sizeof (ia));
    std::memcpy (&ib, &b, sizeof (ib));
    return ia == ib;
}

bool isSaturating (LadderFilter::Mode m)
{
    return m >= LadderFilter::Steiner;
}

// The diode feedback for a resonance, held below where the loop would ring at the Nyquist
// frequency. Its feedback arrives a sample late, so at the Nyquist frequency it is in phase with
// the input; each one-pole (memory weight u) passes (1 - u) / (1 + u) there, which nears 1 at high
// cutoffs. The saturators' slope is at most 1, so a small-signal loop gain below 1 there keeps
// every level from building up a tone at the Nyquist frequency. Lower cutoffs, where the loop
// self-oscillates near the cutoff, are far from the limit.
float diodeFeedbackFor (float res01, float u)
{
    const float h = (1.0f - u) / (1.0f + u);
    const float limit = kDiodeNyquistLoop / (kDiodeLoopGain * ((h * h) * (h * h)));
    return std::min (kDiodeFeedback * res01, limit);
}
} // namespace

void LadderFilter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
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
    m = static_cast<Mode> (std::clamp<std::int32_t> (m, LP12, Ladder));
    if (m == mode)
        return;
    mode = m;
    halfBandPrimed = false;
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

void LadderFilter::computeCutoffCoefs (float fc, CQ7Kern::LadderCoefs& c) const
{
    const double fs = effectiveRate();
    const float T = static_cast<float> (1.0 / fs);
    // Bilinear prewarp, kept in the long form so the gain at the cutoff is exact.
    c.g = std::tan (kTwoPi * fc * T * 0.5f) * (2.0f / T) * T * 0.5f;
    const float u = std::exp ((-kTwoPi * fc) / static_cast<float> (fs));
    c.diodeA = 1.0f - u;
    c.diodeB = u;
    if (mode == Ladder)
    {
        c.moogG = c.g / (c.g + 1.0f);
        c.moogG4 = (c.moogG * c.moogG) * (c.moogG * c.moogG);
    }
}

void LadderFilter::recomputeFromStoredCutoff()
{
    CQ7Kern::LadderCoefs c = currentCoefs();
    computeCutoffCoefs (cutoffHz, c);
    c.diodeFb = diodeFeedbackFor (c.resonance01, c.diodeB);
    setCurrentCoefs (c);
    target = c;
    rampLeft = 0;
}

void LadderFilter::rampTo (float newCutoffHz, float resonance, float resonanceScale, int samples)
{
    if (rampLeft > 0)
        snapToTarget();

    const float upper = static_cast<float> (kMaxCutoffRatio * sampleRate);
    const float fc = newCutoffHz < kMinCutoffHz ? kMinCutoffHz : std::min (upper, newCutoffHz);

    // The cutoff coefficients first: tan and exp are calls, and nothing need live across them.
    const bool recompute = coefsDirty;
    const bool newCutoff = recompute || ! sameBits (fc, cutoffHz);
    CQ7Kern::LadderCoefs cut;
    if (newCutoff)
        computeCutoffCoefs (fc, cut);

    CQ7Kern::LadderCoefs next = currentCoefs();
    if (newCutoff)
    {
        cutoffHz = fc;
        next.g = cut.g;
        next.diodeA = cut.diodeA;
        next.diodeB = cut.diodeB;
        if (mode == Ladder)
        {
            next.moogG = cut.moogG;
            next.moogG4 = cut.moogG4;
        }
        coefsDirty = false;
    }

    const float r = resonance * resonanceScale;
    next.svfR = CQ7HalfBand::clampValue (kMaxResonance - r, kMinDamping, kMaxResonance);
    next.resonance01 = std::min (kMaxResonance, CQ7HalfBand::clampValue (r, 0.0f, 1.0f));
    next.diodeFb = diodeFeedbackFor (next.resonance01, next.diodeB);
    next.steinerFb = 3.8f * next.resonance01;
    next.moogK = 4.2f * next.resonance01;
    target = next;

    if (samples >= 2 && ! recompute)
    {
        const float inv = 1.0f / static_cast<float> (samples);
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

void LadderFilter::snapToTarget()
{
    setCurrentCoefs (target);
    rampLeft = 0;
}

void LadderFilter::stepRamp()
{
    if (rampLeft <= 0)
        return;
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

CQ7Kern::LadderCoefs LadderFilter::currentCoefs() const
{
    CQ7Kern::LadderCoefs c;
    c.g = g;
    c.svfR = svfR;
    c.resonance01 = resonance01;
    c.diodeA = diodeA;
    c.diodeB = diodeB;
    c.diodeFb = diodeFb;
    c.steinerFb = steinerFb;
    c.moogG = moogG;
    c.moogG4 = moogG4;
    c.moogK = moogK;
    return c;
}

void LadderFilter::setCurrentCoefs (const CQ7Kern::LadderCoefs& c)
{
    g = c.g;
    svfR = c.svfR;
    resonance01 = c.resonance01;
    diodeA = c.diodeA;
    diodeB = c.diodeB;
    diodeFb = c.diodeFb;
    steinerFb = c.steinerFb;
    moogG = c.moogG;
    moogG4 = c.moogG4;
    moogK = c.moogK;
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
        default:
            return CQ7LadderCore::steinerCore (x, c.g, c.resonance01, c.steinerFb, steinerS1, steinerS2);
    }
}

float LadderFilter::processWith (const CQ7Kern::LadderCoefs& c, float x)
{
    const float trim = kTypeTrim[mode];

    if (oversample >= 2 && isSaturating (mode))
    {
        const bool wasPrimed = halfBandPrimed;
        if (! wasPrimed)
            CQ7LadderCore::primePair (x, upState);
        float e1, e2;
        CQ7LadderCore::upsamplePair (x, upState, e1, e2);
        const float r1 = saturatingCore (c, e1);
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

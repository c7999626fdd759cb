#pragma once

#include "dsp/voice/CQ7KernCoefs.h"

#include <cstdint>

// The voice filter: eight filter types behind one object. The control side (rampTo, once per
// control sub-chunk) turns cutoff and resonance into a coefficient set and a linear ramp towards
// it; the audio side (processWith, per sample, usually from the filter batch) filters with the
// set the coefficient track hands it. processWith is the reference the four-lane kernels match.
//
// State is public on purpose: the filter batch gathers and scatters it lane by lane, and the
// coefficient track reads the ramp directly.
class LadderFilter
{
public:
    // Item order of the filter type choice list.
    enum Mode : std::int32_t
    {
        LP12 = 0, // one state-variable stage, low-pass out
        LP24,     // two identical stages in series
        BP,       // band-pass out
        HP,       // high-pass out
        Notch,    // high-pass plus low-pass
        Steiner,  // saturating state-variable low-pass
        Diode,    // four saturating one-poles with feedback
        Ladder    // four saturating zero-delay one-poles, feedback solved
    };

    static constexpr int kModeCount = 8;

    // Per-type output gains that bring the types to a common level.
    static constexpr float kTypeTrim[kModeCount] = {
        1.0f, 1.0009f, 1.9582f, 0.99943f, 1.0004f, 1.151f, 1.6259f, 1.6924f
    };

    // The cutoff's range and the 2 pi of the coefficient formulas.
    static constexpr float kTwoPi = 6.2831855f;
    static constexpr float kMinCutoffHz = 20.0f;
    static constexpr double kMaxCutoffRatio = 0.45; // of the voice rate, also when running at 2x
    static constexpr float kDiodeLoopGain =
        1.1f * 1.02f * 1.02f * 1.02f;                // feedback tap and the three inner stage gains
    static constexpr float kDiodeNyquistLoop = 0.7f; // most diode loop gain allowed at the Nyquist frequency

    // What a cutoff change computes, for a clamped cutoff fc at the coefficient rate fs'
    // (effectiveRate): the prewarped gain g = tan (pi fc / fs') in its long form, the one-pole
    // memory weight u = exp (-2 pi fc / fs') and the diode feedback's ceiling for that u. They
    // depend on fc and the rate alone, so a set made ahead (several filters side by side, see
    // CQ7CutoffLanes) serves every filter at the same cutoff and rate.
    struct CutoffCoefs
    {
        float fc = 0.0f;
        double rate = 0.0; // 0: nothing made
        float g = 0.0f, u = 0.0f, diodeLimit = 0.0f;
    };

    // The reference for one cutoff, with CQ7LaneMath's tan and exp: the C library's bits where that
    // is glibc 2.36 on x86-64, and the same bits on every other platform.
    static CutoffCoefs cutoffCoefs (float fc, double rate);

    // Lane vectors pass these always-inlined templates without crossing a call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

    // g and u from fc, T = 1 / fs' and fs' (both in float), with the tan and exp given: one value
    // or lanes of them.
    template <typename V, typename Tan, typename Exp>
    [[gnu::always_inline]] static inline void cutoffValues (V fc, V T, V rateF, Tan tanOf, Exp expOf, V& g, V& u)
    {
        // Bilinear prewarp, kept in the long form so the gain at the cutoff is exact.
        g = tanOf (kTwoPi * fc * T * 0.5f) * (2.0f / T) * T * 0.5f;
        u = expOf ((-kTwoPi * fc) / rateF);
    }

    // The diode feedback's ceiling, below where the loop would ring at the Nyquist frequency, for
    // a memory weight u (one value or lanes). Its feedback arrives a sample late, so at the Nyquist
    // frequency it is in phase with the input; each one-pole passes (1 - u) / (1 + u) there, which
    // nears 1 at high cutoffs. The saturators' slope is at most 1, so a small-signal loop gain
    // below 1 there keeps every level from building up a tone at the Nyquist frequency. Lower
    // cutoffs, where the loop self-oscillates near the cutoff, are far from the limit.
    template <typename V> [[gnu::always_inline]] static inline void diodeLimitFor (V u, V& limit)
    {
        const V h = (1.0f - u) / (1.0f + u);
        limit = kDiodeNyquistLoop / (kDiodeLoopGain * ((h * h) * (h * h)));
    }
#pragma GCC diagnostic pop

    // The cutoff rampTo works with: at least kMinCutoffHz, at most kMaxCutoffRatio x the voice rate.
    float clampedCutoff (float newCutoffHz) const;

    LadderFilter() = default;

    // New voice rate: clears every state and asks the next rampTo to jump; mode, oversampling
    // and coefficients stay.
    void prepare (double newSampleRate);

    // Clears every state and the half-band priming; rate, coefficients and ramp stay.
    void reset();

    // Selecting another type keeps all states (returning to a type resumes where it stopped)
    // and recomputes the cutoff-dependent coefficients from the stored cutoff at once.
    void setMode (Mode m);

    // 1 for factors below 2, else 2: the saturating types run at twice the voice rate.
    void setOversample (int factor);

    // Start a ramp over `samples` samples towards the set for this cutoff and resonance x
    // resonanceScale, or jump when samples < 2 or a recompute was pending. The cutoff's values
    // change only when the clamped cutoff changed bit for bit; they are taken from `made` when it
    // holds this cutoff at this filter's effectiveRate, else tan and exp run here.
    void rampTo (float newCutoffHz, float resonance, float resonanceScale, int samples,
                 const CutoffCoefs* made = nullptr);

    // Current set = target, no ramp.
    void snapToTarget();

    // One ramp sample: the last sample lands exactly on the target.
    void stepRamp();

    // One input sample with coefficient set c, one output sample at the voice rate (also at 2x).
    float processWith (const CQ7Kern::LadderCoefs& c, float x);

    // One core sample of the "Ladder" and "Diode" types at the core's own rate.
    float processMoog (const CQ7Kern::LadderCoefs& c, float x);
    float processDiode (const CQ7Kern::LadderCoefs& c, float x);

    // The ten current values gathered in LadderCoefs order.
    CQ7Kern::LadderCoefs currentCoefs() const;
    void setCurrentCoefs (const CQ7Kern::LadderCoefs& c);

    // fs' of the coefficient formulas: twice the rate for the saturating types at 2x.
    double effectiveRate() const;

    double sampleRate = 48000.0;
    bool coefsDirty = true;
    float cutoffHz = 1000.0f;
    float resonance01 = 0.0f, g = 0.1f, svfR = 0.25f;
    float diodeLimit = 0.0f; // diodeLimitFor (u) of the last cutoff change
    float svfS1 = 0.0f, svfS2 = 0.0f, svfS3 = 0.0f, svfS4 = 0.0f;
    float steinerS1 = 0.0f, steinerS2 = 0.0f;
    float steinerFb = 0.0f, diodeA = 0.1f, diodeB = 0.9f, diodeFb = 0.0f;
    float diodeY1 = 0.0f, diodeY2 = 0.0f, diodeY3 = 0.0f, diodeY4 = 0.0f;
    float moogG = 0.09f, moogG4 = 0.0f, moogK = 0.0f;
    float moogS1 = 0.0f, moogS2 = 0.0f, moogS3 = 0.0f, moogS4 = 0.0f;
    Mode mode = LP24;
    CQ7Kern::LadderCoefs target {};
    CQ7Kern::LadderCoefs step = CQ7Kern::kZeroCoefs;
    std::int32_t rampLeft = 0;
    std::int32_t oversample = 1; // 1 or 2, nothing else
    bool halfBandPrimed = false;
    float upState[4] = { 0.0f, 0.0f, 0.0f, 0.0f };   // sections a0, a1, b0, b1
    float downState[4] = { 0.0f, 0.0f, 0.0f, 0.0f }; // same order
    float downDelay = 0.0f;

private:
    void clearStates();
    // g, diodeA, diodeB (and the ladder gains in mode 7) of a cutoff's values, written into c; the
    // other members of c stay. Keeps the diode ceiling.
    void takeCutoff (const CutoffCoefs& made, CQ7Kern::LadderCoefs& c);
    // The saturating type's core, one sample at the core's rate.
    float saturatingCore (const CQ7Kern::LadderCoefs& c, float x);
    // After a type or factor change: the new cutoff coefficients act from the next sample.
    void recomputeFromStoredCutoff();
};

// Inline: the chunk's coefficient record reads and snaps every filter once per chunk.
inline CQ7Kern::LadderCoefs LadderFilter::currentCoefs() const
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

inline void LadderFilter::setCurrentCoefs (const CQ7Kern::LadderCoefs& c)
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

inline void LadderFilter::snapToTarget()
{
    setCurrentCoefs (target);
    rampLeft = 0;
}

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
    // resonanceScale, or jump when samples < 2 or a recompute was pending. tan and exp run only
    // when the clamped cutoff changed bit for bit.
    void rampTo (float newCutoffHz, float resonance, float resonanceScale, int samples);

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
    // g, diodeA, diodeB (and the ladder gains in mode 7) for cutoff fc at the effective rate,
    // written into c; the other members of c stay.
    void computeCutoffCoefs (float fc, CQ7Kern::LadderCoefs& c) const;
    // The saturating type's core, one sample at the core's rate.
    float saturatingCore (const CQ7Kern::LadderCoefs& c, float x);
    // After a type or factor change: the new cutoff coefficients act from the next sample.
    void recomputeFromStoredCutoff();
};

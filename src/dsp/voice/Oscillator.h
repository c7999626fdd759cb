#pragma once

#include "CQ7Limits.h"
#include "dsp/voice/CQ7OscMath.h"
#include "params/CQ7Choices.h"

#include <cstdint>
#include <cstring>

// One oscillator of the subtractive engine: band-limited Saw and Pulse (polyBLEP), Triangle
// (leaky integral of the corrected pulse) or a Wavetable wave, with up to 7 detuned unison
// copies, a slow random drift, a stereo spread of the copies and, for oscillator 2, hard sync with
// sub-sample accurate, band-limited resets whose second correction term carries across chunks.
class Oscillator
{
public:
    static constexpr int kMaxCopies = CQ7Choices::unisonVoiceCount.back();

    enum Wave : std::int32_t
    {
        saw = 0,
        pulse = 1,
        triangle = 2,
        wavetable = 3
    };

    Oscillator() noexcept { resetPhases(); }

    // Renders n (1..256) samples. freq, pw and wtPos are per sample when perSample, else only
    // element 0 is read; wtPos null uses wtPosition. syncIn/syncFracIn: the master's wrap marks
    // and fractions (oscillator 2 under hard sync). syncOut/syncFracOut may be null.
    void renderChunk (int n, const float* freq, const float* pw, const float* wtPos, bool perSample,
                      const unsigned char* syncIn, float* outMid, float* outSide, unsigned char* syncOut,
                      float* syncFracOut, const float* syncFracIn) noexcept;

    // The drift's pitch factors of the next n samples (1..256) at factors[i * stride], the walk
    // advanced over them: the walk steps once every kDriftSegment samples, the factor ramps from
    // one step's to the next.
    void driftFactors (int n, double* factors, int stride = 1) noexcept;

    // What driftFactors gives over n samples of at most one segment, as the two segments they touch:
    // sample i's factor is fromA + stepA * (position + i + 1) up to the segment's end, then
    // fromB + stepB * (position + i + 1 - kDriftSegment). The walk advances as driftFactors does.
    struct DriftSpan
    {
        double fromA, stepA, fromB, stepB;
        std::int32_t position;
    };
    inline DriftSpan driftSpan (int n) noexcept;

    // A fresh walk at 0, its next sample starting a segment.
    void resetDrift() noexcept;

    // Copies at their fixed start phases 0, 0.01 .. 0.06; integrators, drift and pending sync
    // corrections cleared.
    void resetRunningState() noexcept;

    // Fixed start phases only, and the pending sync corrections cleared.
    void resetPhases() noexcept;

    // Clears the pending sync correction of copies from `first` on.
    void clearSyncFrom (int first) noexcept;

    // Whether any copy still carries a sync correction (a pending second term or a carry other than 0).
    bool syncLeft() const noexcept
    {
        std::uint32_t any = 0;
        for (int k = 0; k < kMaxCopies; ++k)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &syncCarry[k], sizeof (bits));
            any |= (bits & 0x7fffffffu) | (std::uint32_t) syncPending[k];
        }
        return any != 0;
    }

    // The copies in use, with their detune ratios brought up to date.
    int detuneCopies() noexcept
    {
        const int copies = unisonCount < 1 ? 1 : (unisonCount > kMaxCopies ? kMaxCopies : (int) unisonCount);
        if (copies != ratioCount || spread != ratioSpread)
            detuneRatios (copies);
        return copies;
    }

    double sampleRate = 48000.0;
    double phase[kMaxCopies] {};
    float triState[kMaxCopies] {};
    float freq = 110.0f;
    float pulseWidth = 0.5f;
    std::int32_t wave = saw;
    std::int32_t unisonCount = 1;
    float spread = 0.0f;
    double ratio[kMaxCopies] { 1.0 };
    std::int32_t ratioCount = 1;
    float ratioSpread = 0.0f;
    std::int32_t table = 0;
    float wtPosition = 0.0f;
    float warp = 0.5f;
    float symmetry = 0.5f;
    bool asymmetric = false;
    float driftAmount = 0.0f;
    float driftState = 0.0f;        // the walk's latest step, within +-1
    double driftFactorFrom = 1.0;   // the pitch factor where the segment began
    double driftFactorStep = 0.0;   // its change per sample
    std::int32_t driftPosition = 0; // samples of the segment done
    // The factor of the walk's latest step, kept for the next segment's start while the state and
    // amount it came from hold.
    double driftFactorTo = 1.0;
    float driftToState = 0.0f, driftToAmount = 0.0f;
    float width = 0.0f;
    bool syncPending[kMaxCopies] {};
    float syncCarry[kMaxCopies] {};
    std::uint64_t stream = 0;

private:
    // The detune ratios of `copies` copies spread over -spread..+spread cents.
    void detuneRatios (int copies) noexcept;

    // The walk's next step, the segment's factors from the last step's to it.
    void startDriftSegment() noexcept;
};

inline Oscillator::DriftSpan Oscillator::driftSpan (int n) noexcept
{
    using CQ7OscMath::kDriftSegment;
    n = n < 0 ? 0 : (n > kDriftSegment ? kDriftSegment : n);
    if (driftPosition <= 0 || driftPosition >= kDriftSegment)
        startDriftSegment();
    DriftSpan span { driftFactorFrom, driftFactorStep, driftFactorFrom, driftFactorStep, driftPosition };
    const int run = n < kDriftSegment - (int) driftPosition ? n : kDriftSegment - (int) driftPosition;
    driftPosition += run;
    if (run < n)
    {
        startDriftSegment();
        span.fromB = driftFactorFrom;
        span.stepB = driftFactorStep;
        driftPosition = n - run;
    }
    return span;
}

// The end of a block: every rendered part into the main mix or its own bus, then the master stage
// (MIDI volume and expression, master gain, soft clip, bypass fade) and the part buses, which get
// the main bus's gain per sample and a clip of their own.

#include "engine/SynthEngine.h"

#include "dsp/CQ7SoftClip.h"
#include "engine/CQ7ChunkScan.h"
#include "engine/CQ7Output.h"
#include "params/SafeInt.h"

#include <algorithm>
#include <cmath>

namespace
{
// Applied once per sample whatever the rate, so after a peak the follower halves in about 1386
// samples.
constexpr float kPeakRelease = 0.9995f;
constexpr int kSteadyPiece = 64;

// A value that was never bound reads as the fallback, so callers need no null check of their own.
float valueOf (const std::atomic<float>* value, float fallback) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}
} // namespace

// Adds and never overwrites, so mix channels 0 and 1 and the buses must hold their starting
// content before this runs. It has to finish before runMasterStage reads the mix and runPartBuses
// scales the buses.
void SynthEngine::mixParts (const BlockIO& io, int n) noexcept
{
    float* mixLeft = mixBuffer.getWritePointer (0);
    float* mixRight = mixBuffer.getWritePointer (1);
    for (int w = 0; w < CQ7Limits::kNumParts; ++w)
    {
        const auto& run = partRuns[(size_t) w];
        if (! run.rendered)
            continue;
        const int output = CQ7SafeInt::truncate ((double) valueOf (mixerValues[(size_t) w].output, 0.0f));
        float* left = mixLeft;
        float* right = mixRight;
        // Outputs count from 1: output 3 goes to partLeft[2] and partRight[2]. Zero, a number out
        // of range or a bus with only one side present leaves the part in the main mix, so it is
        // never lost.
        if (output >= 1 && output <= CQ7Limits::kNumParts)
        {
            auto* busLeft = io.partLeft[(size_t) (output - 1)];
            auto* busRight = io.partRight[(size_t) (output - 1)];
            if (busLeft != nullptr && busRight != nullptr)
            {
                left = busLeft;
                right = busRight;
            }
        }
        juce::FloatVectorOperations::add (left, run.outLeft, n);
        juce::FloatVectorOperations::add (right, run.outRight, n);
    }
}

// Besides the main output this fills mix channel 2 with the combined gain of each sample, which
// runPartBuses reads, so it must run between mixParts and runPartBuses. The ramps and the peak
// advance even when there is no main output to write.
void SynthEngine::runMasterStage (const BlockIO& io, int n, double rate) noexcept
{
    const float midiGain =
        midiVolume.load (std::memory_order_relaxed) * midiExpression.load (std::memory_order_relaxed);
    masterGainTarget = CQ7Output::masterTargetGain (valueOf (masterVolumeValue, 0.0f));
    const float bypassTarget = valueOf (hostBypassValue, 0.0f) > 0.5f ? 0.0f : 1.0f;
    // The floor of 1 keeps both divisions finite when the rate is zero or negative.
    const float safeRate = (float) std::max (1.0, rate);
    // A full ramp from 0 to 1 takes 20 ms here and 5 ms for the bypass: 960 and 240 samples at 48
    // kHz.
    const float masterStep = 1.0f / (0.02f * safeRate);
    const float bypassStep = 1.0f / (0.005f * safeRate);

    float* outLeft = io.mainLeft;
    // A right channel without a left one is dropped, so a non-null outRight below proves that both
    // pointers can be written.
    float* outRight = io.mainLeft != nullptr ? io.mainRight : nullptr;
    const float* mixLeft = mixBuffer.getReadPointer (0);
    const float* mixRight = mixBuffer.getReadPointer (1);
    float* busGain = mixBuffer.getWritePointer (2);

    // The min and max stop a step from overshooting, so a gain lands exactly on its target. The
    // equality test that selects the steady path depends on that.
    const auto approach = [] (float value, float target, float step) noexcept
    {
        if (value < target)
            return std::min (target, value + step);
        if (value > target)
            return std::max (target, value - step);
        return target;
    };

    // Gains at their targets: the same arithmetic 64 samples at a time, without the per-sample state.
    int i = 0;
    if (masterGain == masterGainTarget && bypassGain == bypassTarget)
    {
        const float busValue = masterGain * midiGain * bypassGain;
        for (; i < n; i += kSteadyPiece)
        {
            const int m = std::min (kSteadyPiece, n - i);
            float l[kSteadyPiece], r[kSteadyPiece];
            for (int k = 0; k < m; ++k)
            {
                l[k] = mixLeft[i + k] * midiGain;
                r[k] = mixRight[i + k] * midiGain;
            }
            // The order of the gains matters: MIDI and master gain drive the clip, while the
            // bypass gain comes after it and only scales the result.
            if (masterGain != 1.0f)
                for (int k = 0; k < m; ++k)
                {
                    l[k] *= masterGain;
                    r[k] *= masterGain;
                }
            // Skipping the clip relies on it returning samples within the knee unchanged; one
            // sample outside sends the whole piece through it.
            if (! CQ7ChunkScan::allWithin (l, r, m, CQ7SoftClip::kKnee))
                for (int k = 0; k < m; ++k)
                {
                    l[k] = CQ7SoftClip::apply (l[k]);
                    r[k] = CQ7SoftClip::apply (r[k]);
                }
            if (bypassGain != 1.0f)
                for (int k = 0; k < m; ++k)
                {
                    l[k] *= bypassGain;
                    r[k] *= bypassGain;
                }
            std::fill (busGain + i, busGain + i + m, busValue);
            if (outRight != nullptr)
            {
                std::copy (l, l + m, outLeft + i);
                std::copy (r, r + m, outRight + i);
            }
            else if (outLeft != nullptr)
            {
                // A mono output gets the average, so equal channels keep their level: 0.6 and 0.6
                // give 0.6.
                for (int k = 0; k < m; ++k)
                    outLeft[i + k] = (l[k] + r[k]) * 0.5f;
            }
            // The peak is taken after the bypass gain, so the follower decays while the engine is
            // bypassed.
            float follower = outputPeakFollower;
            for (int k = 0; k < m; ++k)
            {
                const float peak = std::max (std::abs (l[k]), std::abs (r[k]));
                follower = peak > follower ? peak : follower * kPeakRelease;
            }
            outputPeakFollower = follower;
        }
        return;
    }

    for (; i < n; ++i)
    {
        float l = mixLeft[i] * midiGain;
        float r = mixRight[i] * midiGain;
        // The gain moves before it is used, so the first sample of a ramp is already one step
        // along. Both gains live in members, and a ramp longer than the block carries on in the
        // next one.
        masterGain = approach (masterGain, masterGainTarget, masterStep);
        if (masterGain != 1.0f)
        {
            l *= masterGain;
            r *= masterGain;
        }
        l = CQ7SoftClip::apply (l);
        r = CQ7SoftClip::apply (r);
        bypassGain = approach (bypassGain, bypassTarget, bypassStep);
        l *= bypassGain;
        r *= bypassGain;
        // The value must be stored for each sample, so the part buses follow the same ramps as the
        // main output.
        busGain[i] = masterGain * midiGain * bypassGain;

        if (outRight != nullptr)
        {
            outLeft[i] = l;
            outRight[i] = r;
        }
        else if (outLeft != nullptr)
        {
            outLeft[i] = (l + r) * 0.5f;
        }
        const float peak = std::max (std::abs (l), std::abs (r));
        outputPeakFollower = peak > outputPeakFollower ? peak : outputPeakFollower * kPeakRelease;
    }
}

// Needs the gains runMasterStage wrote for this same block and length. Unlike on the main output,
// the bypass gain is part of the level that goes into the clip here.
void SynthEngine::runPartBuses (const BlockIO& io, int n) noexcept
{
    const float* gain = mixBuffer.getReadPointer (2);
    for (int bus = 0; bus < CQ7Limits::kNumParts; ++bus)
    {
        float* left = io.partLeft[(size_t) bus];
        float* right = io.partRight[(size_t) bus];
        // The same test as in mixParts: a bus lacking one side received no part, so there is
        // nothing to scale.
        if (left == nullptr || right == nullptr)
            continue;
        for (int i = 0; i < n; ++i)
        {
            left[i] = CQ7SoftClip::apply (left[i] * gain[i]);
            right[i] = CQ7SoftClip::apply (right[i] * gain[i]);
        }
    }
}

/*
 * Turns one slot's values into settings for three kernels and sends the audio through the one that
 * type selects. applyParams is the only place where type changes; it also converts a synced note
 * value to Hz through syncedRate and clamps each value to the selected kernel's range. The sample
 * and block paths then dispatch on that type. prepare must come before applyParams, because the
 * phaser's step is worked out from the rate the kernel holds.
 */
#include "dsp/fx/ModulationFxUnit.h"

#include "dsp/CQ7Math.h"
#include "params/CQ7Choices.h"

#include <algorithm>
#include <cmath>

void ModulationFxUnit::prepare (double rate, int)
{
    const float blockerCoef = CQ7Math::dcBlockerCoef (rate);
    chorus.prepare (rate, blockerCoef);
    flanger.prepare (rate, blockerCoef);
    phaser.prepare (rate, blockerCoef);
}

void ModulationFxUnit::resetModulationPhase()
{
    // Only the LFO phases restart; the delay lines and filter states stay, which is what resetUnit
    // clears.
    chorus.lfoPhase = 0.0;
    flanger.lfoPhase = 0.0;
    phaser.lfoPhase = 0.0;
}

void ModulationFxUnit::resetUnit()
{
    chorus.reset();
    flanger.reset();
    phaser.reset();
}

float ModulationFxUnit::syncedRate (int syncItem, double bpm, int forType) noexcept
{
    // Items count from 1 and the table from 0; an item out of range takes the nearest entry.
    const float beats = CQ7Choices::syncBeats[(size_t) std::clamp (syncItem - 1, 0, 5)];
    const double cap = forType == flangerType ? 5.0 : 8.0;
    const double tempo = std::isfinite (bpm) ? bpm : 120.0;
    double f = (tempo > 1.0 ? tempo / 60.0 : 2.0) / (double) beats;
    // Halving keeps the rate on the beat, where a clamp would not. At tempo 120, a length of 0.25
    // beats gives 8 Hz: the flanger's ceiling of 5 brings it to 4, the others keep 8. Halving
    // infinity never ends, hence the finite check.
    while (f > cap && std::isfinite (f))
        f *= 0.5;
    return (float) f;
}

void ModulationFxUnit::applyParams (const CQ7Fx::SlotReader& params, double bpm, double)
{
    const int types = CQ7Choices::modFxType.size();
    type = std::clamp ((int) params[0], 0, types - 1);
    // Coming back to the chorus, its sweep starts at its new target, not at a stale value.
    if (type == chorusType && previousType != chorusType)
        chorus.sweepPrimed = false;
    previousType = type;

    // Item 0 means free running, with the rate taken in Hz from its own value.
    const int sync = (int) params[6];
    const float rate = sync >= 1 ? syncedRate (sync, bpm, type) : params[1];

    const float stereo = std::clamp (params[5], 0.0f, 1.0f);
    // The stereo width reaches all three kernels, the values below only the selected one; the
    // others keep their old settings until a later call selects them.
    chorus.stereo = flanger.stereo = phaser.stereo = stereo;

    const float depth = std::clamp (params[2], 0.0f, 1.0f);
    const float mix = std::clamp (params[4], 0.0f, 1.0f);
    const float feedback = params[3];
    switch (type)
    {
        case chorusType:
            chorus.rate = std::clamp (rate, 0.05f, 8.0f);
            chorus.depth = depth;
            chorus.mix = mix;
            chorus.feedback = std::clamp (feedback, 0.0f, 0.7f);
            break;
        case flangerType:
            flanger.rate = std::clamp (rate, 0.05f, 5.0f);
            flanger.depth = depth;
            flanger.feedback = std::clamp (feedback, 0.0f, 0.85f);
            flanger.mix = mix;
            break;
        default:
        {
            const float phaserRate = std::clamp (rate, 0.05f, 8.0f);
            // Radians per sample, so the phaser has no division to do while it runs.
            phaser.phaseStep = (double) phaserRate * CQ7ModLfo::kTwoPi / std::max (1.0, (double) phaser.sampleRate);
            phaser.depth = depth;
            phaser.feedback = std::clamp (feedback, 0.0f, 0.9f);
            phaser.mix = mix;
            break;
        }
    }
}

FxUnit::Stereo ModulationFxUnit::processSample (float left, float right)
{
    switch (type)
    {
        case chorusType:
        {
            const auto out = chorus.process (left, right);
            return { out.left, out.right };
        }
        case flangerType:
        {
            const auto out = flanger.process (left, right);
            return { out.left, out.right };
        }
        default:
        {
            const auto out = phaser.process (left, right);
            return { out.left, out.right };
        }
    }
}

// The type cannot change within a call: it is taken only in applyParams.
void ModulationFxUnit::processSteady (float* left, float* right, int n)
{
    switch (type)
    {
        case chorusType:
            chorus.processBlock (left, right, n);
            break;
        case flangerType:
            run (flanger, left, right, n);
            break;
        default:
            run (phaser, left, right, n);
            break;
    }
}

#pragma once

#include "dsp/CQ7Math.h"
#include "dsp/voice/CQ7Engine.h"
#include "dsp/voice/CQ7VoiceRandom.h"
#include "dsp/voice/NoiseGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

struct ParamIntake;

namespace VoiceTest
{
struct Access;
}

// The sub oscillator and the noise source that every engine can add to its sound, with the
// follower that shapes "Breath" noise by the level of the signal it joins. The subtractive
// engine mixes them before its DC stage; for the other engines the voice adds them.
class SubNoiseSource
{
public:
    void prepare (double rate) noexcept;
    void reset() noexcept;
    void seed (const CQ7Engine::Streams& streams) noexcept;
    // Sub octave, noise colour, and whether the oscillators restart at fixed phases (the sub
    // then keeps its phase too).
    void readParams (const ParamIntake& in) noexcept;
    // A fresh note starts the sub at the key's own phase, unless phases are reset.
    void noteStart (int key, bool fresh) noexcept;

    // One sine sample one or two octaves below freq.
    float sub (float freq) noexcept
    {
        subFreq = freq;
        subPhase += (double) (freq / (float) (1 << subOctave)) / subSampleRate;
        // Whole cycles off, not just one: a pitch modulated far up can advance more than a cycle
        // per sample, and the phase must not grow without bound.
        if (subPhase >= 1.0)
            subPhase -= std::floor (subPhase);
        // Quarter-wave fold keeps the sine argument small.
        double d = subPhase - std::floor (subPhase + 0.5);
        if (std::abs (d) > 0.25)
            d = (d >= 0.0 ? 0.5 : -0.5) - d;
        return (float) std::sin (2.0 * CQ7Math::kPi * d);
    }

    // The same sub oscillator with the sine as FM's sub plays it: the double series through w^19
    // instead of the library sine.
    float subSeries (float freq) noexcept;

    // Noise that follows the level of the signal it is added to, like breath in a wind tone.
    float breath (float signal) noexcept
    {
        const float e = std::abs (signal);
        breathEnv += (e - breathEnv) * (e > breathEnv ? breathAttackCoef : breathReleaseCoef);
        breathGain += (std::min (1.0f, e / std::max (1e-5f, breathEnv)) - breathGain) * breathSmoothCoef;
        return CQ7VoiceRandom::nextBipolar (noise.state) * CQ7Math::clamp01 (breathGain * 2.2f);
    }

    // One noise sample of the chosen colour; breath noise follows `signal`.
    float noiseFor (float signal) noexcept { return breathOn ? breath (signal) : noise.process(); }

private:
    friend struct VoiceTest::Access;

    double subSampleRate = 48000.0;
    double subPhase = 0.0;
    float subFreq = 110.0f;
    std::int32_t subOctave = 1;
    NoiseGenerator noise;
    bool breathOn = false;
    bool phaseResetOn = false;
    float breathEnv = 0.0f;
    float breathGain = 0.0f;
    float breathAttackCoef = 0.0f, breathReleaseCoef = 0.0f;
    float breathSmoothCoef = 0.0f;
};

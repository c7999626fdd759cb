/*
 * Prepares and steers the sub sine and noise that the inline methods render sample by sample. Both
 * sub renderers advance one phase, counted in cycles, so either carries on from the other.
 * readParams must run before noteStart, which reads the phase-reset flag it sets.
 */
#include "dsp/voice/SubNoiseSource.h"

#include "dsp/voice/CQ7NoteKeys.h"
#include "dsp/voice/ParamIntake.h"
#include "dsp/voice/Wavetable.h"

namespace
{
namespace Slot = CQ7CacheSlots;

float followerCoefficient (double seconds, double rate)
{
    // The floor of 1 keeps a zero or negative rate out of the coefficient.
    return CQ7Math::onePoleCoef (seconds * std::max (rate, 1.0));
}
} // namespace

void SubNoiseSource::prepare (double rate) noexcept
{
    subSampleRate = rate;
    subPhase = 0.0;
    noise.clearRows();
    breathAttackCoef = followerCoefficient (0.015, rate);
    breathReleaseCoef = followerCoefficient (0.25, rate);
    breathSmoothCoef = followerCoefficient (0.00015, rate);
}

void SubNoiseSource::reset() noexcept
{
    subPhase = 0.0;
    noise.clearRows();
    breathEnv = 0.0f;
    breathGain = 0.0f;
}

void SubNoiseSource::seed (const CQ7Engine::Streams& streams) noexcept
{
    noise.state = streams.of (CQ7Engine::Streams::noise);
}

// Octave and colour slots must be bound, since value() dereferences them; only the phase-reset
// slot may be null.
void SubNoiseSource::readParams (const ParamIntake& in) noexcept
{
    subOctave = ParamIntake::truncate (in.value (Slot::subOctave)) <= 0 ? 1 : 2;

    const int colour = ParamIntake::truncate (in.value (Slot::noiseColor));
    noise.colour = colour == NoiseGenerator::pink     ? NoiseGenerator::pink
                   : colour == NoiseGenerator::breath ? NoiseGenerator::breath
                                                      : NoiseGenerator::white;
    breathOn = colour == NoiseGenerator::breath;
    phaseResetOn = in.valueOr (Slot::oscPhaseReset, 0.0f) > 0.5f;
}

void SubNoiseSource::noteStart (int key, bool fresh) noexcept
{
    // A negative key or a note that is not fresh leaves the phase running.
    if (fresh && key >= 0 && ! phaseResetOn)
        subPhase = CQ7NoteKeys::unit (key, CQ7NoteKeys::subPhase);
}

float SubNoiseSource::subSeries (float freq) noexcept
{
    subFreq = freq;
    subPhase += (double) (freq / (float) (1 << subOctave)) / subSampleRate;
    if (subPhase >= 1.0)
        subPhase -= std::floor (subPhase);
    // Phase 0.4 gives d = 0.4, folded to 0.1, which has the same sine.
    double d = subPhase - std::floor (subPhase + 0.5);
    if (std::abs (d) > 0.25)
        d = (d >= 0.0 ? 0.5 : -0.5) - d;
    return (float) Wavetable::taylorSin (2.0 * CQ7Math::kPi * d);
}

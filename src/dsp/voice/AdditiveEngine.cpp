#include "dsp/voice/AdditiveEngine.h"

#include "CQ7Limits.h"
#include "dsp/CQ7Math.h"
#include "dsp/voice/ParamIntake.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
namespace Slot = CQ7CacheSlots;
constexpr int kMax = CQ7Limits::kMaxChunkSamples;
} // namespace

void AdditiveEngine::prepare (double rate) noexcept
{
    sampleRate = (float) rate;
    morphCoef = CQ7Math::onePoleCoefF (0.005f * sampleRate);
    clearRunningState();
    rebuildTemplate();
}

void AdditiveEngine::clearRunningState() noexcept
{
    std::fill (std::begin (phases), std::end (phases), 0.0f);
    std::fill (std::begin (driftSaws), std::end (driftSaws), 0.0f);
    shimmerPhase = 0.0f;
    morphCurrent[0] = morphCurrent[1] = 0.0f;
    morphApplied[0] = morphApplied[1] = -1.0f;
    ampRate = -1.0f;
    recompute = true;
}

void AdditiveEngine::readParams (const ParamIntake& in) noexcept
{
    const int newPreset = in.choiceOr (Slot::addPreset, kPresets - 1, preset);
    in.keep (Slot::addBrightness, 0.0f, 1.0f, brightness);
    in.keep (Slot::addInharmonicity, 0.0f, 1.0f, inharmonicity);
    in.keep (Slot::addDriftAmount, 0.0f, 1.0f, drift);
    in.keep (Slot::addPartialSpread, 0.0f, 1.0f, spread);
    in.keep (Slot::addLowCut, 0.0f, 1.0f, lowCut);
    in.keep (Slot::addShimmer, 0.0f, 1.0f, shimmer);
    in.keep (Slot::addEvenOddMix, -1.0f, 1.0f, evenOdd);
    if (newPreset != preset)
    {
        preset = newPreset;
        rebuildTemplate();
    }
    refreshShapeWeights();
    recompute = true;
}

void AdditiveEngine::noteStart (int, float freq, bool fresh) noexcept
{
    frequency = freq;
    if (fresh)
    {
        clearRunningState();
        snapMorph = true;
    }
}

void AdditiveEngine::render (const CQ7Engine::Chunk& c, float* out) noexcept
{
    const int done = c.n;
    float posA[kMax], posB[kMax];
    CQ7Engine::ramp (posA, done, c.was->wtMods[2], c.now->wtMods[2]);
    CQ7Engine::ramp (posB, done, c.was->wtMods[3], c.now->wtMods[3]);
    for (int i = 0; i < done; ++i)
    {
        if (i == 0 || c.freqChanged)
            frequency = c.freq[i];
        if (i == 0 || c.anyChanged)
        {
            morphTarget[0] = CQ7Math::clamp01 (posA[i]);
            morphTarget[1] = CQ7Math::clamp01 (posB[i]);
        }
        if (snapMorph)
        {
            morphCurrent[0] = morphTarget[0];
            morphCurrent[1] = morphTarget[1];
            snapMorph = false;
        }
    }
    std::fill (out, out + std::max (done, 0), 0.0f);
}

void AdditiveEngine::rebuildTemplate() noexcept
{}

void AdditiveEngine::refreshShapeWeights() noexcept
{}

#include "dsp/voice/AdditiveEngine.h"

#include "dsp/CQ7Math.h"
#include <algorithm>
#include <cmath>
#include <iterator>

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

void AdditiveEngine::rebuildTemplate() noexcept
{}

void AdditiveEngine::refreshShapeWeights() noexcept
{}

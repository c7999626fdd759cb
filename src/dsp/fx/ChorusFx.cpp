#include "dsp/fx/ChorusFx.h"

#include <algorithm>
#include <cmath>

void ChorusFx::prepare (double rate, float blockerCoef)
{
    dcCoef = blockerCoef;
    sampleRate = rate;
    sweepCoef = 1.0 - std::exp (-1.0 / (0.05 * rate));
    sweepPrimed = false;
    dcL.clear();
    dcR.clear();
    lineL.assign ((std::size_t) std::ceil (0.04 * rate), 0.0f);
    lineR = lineL;
    toneCoef = (float) (1.0 - std::exp (-37699.11184307752 / rate));
    writeIndex = 0;
    lfoPhase = 0.0;
    std::fill (std::begin (toneState), std::end (toneState), 0.0f);
}

void ChorusFx::reset() noexcept
{
    std::fill (lineL.begin(), lineL.end(), 0.0f);
    std::fill (lineR.begin(), lineR.end(), 0.0f);
    sweepPrimed = false;
    writeIndex = 0;
    lfoPhase = 0.0;
    std::fill (std::begin (toneState), std::end (toneState), 0.0f);
    wetL = wetR = 0.0f;
    dcL.clear();
    dcR.clear();
}

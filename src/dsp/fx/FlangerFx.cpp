/*
 * Allocates and clears the flanger's delay lines and feedback state; until prepare has run,
 * process finds empty lines and returns its input.
 */
#include "dsp/fx/FlangerFx.h"

#include <cmath>

void FlangerFx::prepare (double rate, float blockerCoef)
{
    dcCoef = blockerCoef;
    sampleRate = rate;
    dcL.clear();
    dcR.clear();
    interp = &CQ7DSP::SincInterp::table();
    lineL.assign ((std::size_t) std::ceil (0.02 * rate), 0.0f);
    lineR = lineL;
    tailLevel = 0.0f;
    // Falls to 1/e in 10 ms: 480 samples at 48 kHz, about 0.9979 per sample.
    tailDecay = (float) std::exp (-1.0 / (0.01 * rate));
    writeIndex = 0;
    lfoPhase = 0.0;
}

void FlangerFx::reset() noexcept
{
    std::fill (lineL.begin(), lineL.end(), 0.0f);
    std::fill (lineR.begin(), lineR.end(), 0.0f);
    tailLevel = 0.0f;
    writeIndex = 0;
    lfoPhase = 0.0;
    dcL.clear();
    dcR.clear();
}

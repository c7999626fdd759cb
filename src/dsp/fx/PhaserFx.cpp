/*
 * Fits the phaser to a sample rate and returns its filters, feedback and sweep to their start.
 */
#include "dsp/fx/PhaserFx.h"

void PhaserFx::prepare (double rate, float blockerCoef) noexcept
{
    dcCoef = blockerCoef;
    sampleRate = (float) rate;
    // 96 kHz gives 0.5, halving the break angles; at exactly 1 process skips the warping.
    warp = (float) (48000.0 / rate);
    for (auto& stage : stagesL)
        stage.state = 0.0f;
    for (auto& stage : stagesR)
        stage.state = 0.0f;
    lastOutL = lastOutR = 0.0f;
    dcL.clear();
    dcR.clear();
    lfoPhase = 0.0;
}

void PhaserFx::reset() noexcept
{
    for (auto& stage : stagesL)
        stage.state = 0.0f;
    for (auto& stage : stagesR)
        stage.state = 0.0f;
    // Left standing, these would feed old sound into the next sample.
    lastOutL = lastOutR = 0.0f;
    dcL.clear();
    dcR.clear();
    lfoPhase = 0.0;
}

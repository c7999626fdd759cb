#include "dsp/voice/ModalEngine.h"

#include "dsp/voice/CQ7FloatChange.h"

#include <algorithm>
#include <iterator>

namespace
{
bool nearlyEqual (float a, float b) noexcept
{
    return ! CQ7FloatChange::changed (a, b);
}
} // namespace

void ModalEngine::prepare (double rate, std::uint64_t tagSeed) noexcept
{
    sampleRate = (float) rate;
    bowSeed = tagSeed;
    strikeSeed = tagSeed;
    clearRunningState();
}

void ModalEngine::clearRunningState() noexcept
{
    std::fill (std::begin (modeY1), std::end (modeY1), 0.0f);
    std::fill (std::begin (modeY2), std::end (modeY2), 0.0f);
    exciteLeft = 0;
    exciterOn = 0;
    noiseState = 0.0f;
    dcX1 = dcY1 = 0.0f;
    dirty = 1;
}

void ModalEngine::setTableInputs (const TableInputs& in) noexcept
{
    const bool same = in.structure == structure && in.material == material && in.modeCount == modeCount &&
                      nearlyEqual (in.decay, decay) && nearlyEqual (in.damping, damping) &&
                      nearlyEqual (in.inharmonicity, inharmonicity) && nearlyEqual (in.brightness, brightness);
    if (same)
        return;
    structure = in.structure;
    material = in.material;
    modeCount = in.modeCount;
    decay = in.decay;
    damping = in.damping;
    inharmonicity = in.inharmonicity;
    brightness = in.brightness;
    dirty = 1;
}

void ModalEngine::setSpread (float newSpread) noexcept
{
    if (nearlyEqual (newSpread, spread))
        return;
    spread = newSpread;
    dirty = 1;
}

void ModalEngine::setFrequency (float hz) noexcept
{
    if (nearlyEqual (hz, freq))
        return;
    freq = hz;
    dirty = 1;
}

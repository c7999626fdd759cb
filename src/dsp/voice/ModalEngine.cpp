#include "dsp/voice/ModalEngine.h"

#include "dsp/voice/CQ7FloatChange.h"
#include "dsp/voice/CQ7NoteKeys.h"
#include "dsp/voice/ParamIntake.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
namespace Slot = CQ7CacheSlots;

bool nearlyEqual (float a, float b) noexcept
{
    return ! CQ7FloatChange::changed (a, b);
}

// Excitation lengths of the exciters, in seconds.
float exciteSeconds (int exciter) noexcept
{
    return exciter == ModalEngine::strike ? 0.0012f : exciter == ModalEngine::pluck ? 0.006f : 0.003f;
}
} // namespace

void ModalEngine::prepare (double rate) noexcept
{
    sampleRate = (float) rate;
    bowSeed = kStreamTag;
    strikeSeed = kStreamTag;
    clearRunningState();
}

void ModalEngine::seed (const CQ7Engine::Streams& streams) noexcept
{
    bowSeed =
        CQ7VoiceRandom::mix ((std::uint64_t) (std::int64_t) streams.voiceIndex * CQ7VoiceRandom::kGolden) ^ kStreamTag;
}

void ModalEngine::readParams (const ParamIntake& in) noexcept
{
    // The resonator tables are rebuilt only when one of their inputs really changed.
    exciterParam = in.choiceOr (Slot::modalExciter, 3, 0);
    excitePos = in.clampedOr (Slot::modalExcitePos, 0.02f, 0.98f, 0.25f);
    setSpread (in.clampedOr (Slot::modalSpread, 0.0f, 1.0f, 0.0f));
    TableInputs table;
    table.structure = in.choiceOr (Slot::modalStructure, 4, 0);
    table.material = in.choiceOr (Slot::modalMaterial, 4, 0);
    table.modeCount = std::clamp (
        in.bound (Slot::modalModes) ? ParamIntake::truncate (in.value (Slot::modalModes)) : 12, 1, kMaxModes);
    table.decay = in.clampedOr (Slot::modalDecay, 0.0f, 1.0f, 0.5f);
    table.damping = in.clampedOr (Slot::modalDamping, 0.0f, 1.0f, 0.4f);
    table.inharmonicity = in.clampedOr (Slot::modalInharmonic, 0.0f, 1.0f, 1.0f);
    table.brightness = in.clampedOr (Slot::modalBrightness, 0.0f, 1.0f, 0.5f);
    setTableInputs (table);
}

void ModalEngine::noteStart (int key, float noteFreq, bool fresh) noexcept
{
    setFrequency (noteFreq);
    if (fresh)
        clearRunningState();

    exciter = exciterParam;
    const bool continuous = exciter == bow || exciter == blow;
    if (continuous)
    {
        if (key >= 0)
            bowSeed = CQ7NoteKeys::seed (key, CQ7NoteKeys::modal);
    }
    else
    {
        strikeSeed = kStreamTag;
    }
    const int exciteSamples = std::max (CQ7SafeInt::truncate ((double) (exciteSeconds (exciter) * sampleRate)), 1);
    exciteLeft = continuous ? -1 : exciteSamples;
    burstAmp = 1.0f / std::sqrt ((float) exciteSamples);
    exciterOn = 1;
}

void ModalEngine::release (CQ7Engine::Stop) noexcept
{
    exciterOn = 0;
    if (exciteLeft == -1)
        exciteLeft = 0;
}

void ModalEngine::render (const CQ7Engine::Chunk& c, float* out) noexcept
{
    for (int i = 0; i < c.n; ++i)
        if (i == 0 || c.freqChanged)
            setFrequency (c.freq[i]);
    std::fill (out, out + std::max (c.n, 0), 0.0f);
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

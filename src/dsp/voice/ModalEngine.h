#pragma once

#include "dsp/voice/CQ7Engine.h"
#include "dsp/voice/CQ7VoiceRandom.h"

#include <cstdint>

struct ParamIntake;

namespace VoiceTest
{
struct Access;
}

// The modal engine of a voice: a bank of up to 32 tuned two-pole resonators. This holds its
// parameter intake (with the change test that decides a coefficient rebuild), its seeds and its
// exciter note state; the resonator tables and rendering are still to come, so it is silent.
class ModalEngine
{
public:
    static constexpr int kMaxModes = 32;
    static constexpr std::uint64_t kStreamTag = CQ7VoiceRandom::tag ("CQ7-MO");

    enum Exciter : std::int32_t
    {
        strike = 0,
        pluck = 1,
        bow = 2,
        blow = 3
    };

    // The seven table inputs as the parameters give them.
    struct TableInputs
    {
        std::int32_t structure = 0;
        std::int32_t material = 0;
        std::int32_t modeCount = 12;
        float decay = 0.5f;
        float damping = 0.4f;
        float inharmonicity = 1.0f;
        float brightness = 0.5f;
    };

    void prepare (double rate) noexcept;
    // Resonator, exciter and DC states cleared; marked for a rebuild.
    void reset() noexcept { clearRunningState(); }
    void seed (const CQ7Engine::Streams& streams) noexcept;
    void readParams (const ParamIntake& in) noexcept;
    // Takes the pitch and starts the chosen exciter: a burst for strike and pluck, a continuous
    // excitation seeded by the key for bow and blow.
    void noteStart (int key, float freq, bool fresh) noexcept;
    // The exciter stops.
    void release (CQ7Engine::Stop) noexcept;
    // Whether the body has rung out: not answered yet, so never exhausted.
    bool isExhausted() const noexcept { return false; }
    // Follows the pitch and renders n samples into out (silence for now).
    void render (const CQ7Engine::Chunk& chunk, float* out) noexcept;

private:
    friend struct VoiceTest::Access;

    void clearRunningState() noexcept;

    // Stores the inputs and marks a rebuild only when one of them changed.
    void setTableInputs (const TableInputs& in) noexcept;

    // Stores the spread and marks a rebuild only when it changed.
    void setSpread (float newSpread) noexcept;

    // Stores the played frequency and marks a rebuild only when it changed.
    void setFrequency (float hz) noexcept;

    float sampleRate = 48000.0f;
    float freq = 220.0f;
    float modeIn[kMaxModes] {};
    float modeB1[kMaxModes] {};
    float modeA2[kMaxModes] {};
    float modeY1[kMaxModes] {};
    float modeY2[kMaxModes] {};
    float modeGain[kMaxModes] {};
    std::uint32_t laneMask[4] {};
    std::int32_t modeCount = 12;
    std::int32_t structure = 0;
    std::int32_t material = 0;
    std::int32_t exciterParam = 0;
    std::int32_t exciter = 0;
    float decay = 0.5f, damping = 0.4f, inharmonicity = 1.0f, brightness = 0.5f;
    float excitePos = 0.25f;
    float spread = 0.0f;
    float exciteNorm = 1.0f;
    float burstAmp = 1.0f;
    float outNorm = 1.0f;
    std::int32_t exciteLeft = 0;
    std::uint8_t exciterOn = 0;
    float noiseState = 0.0f;
    float dcX1 = 0.0f, dcY1 = 0.0f;
    std::uint8_t dirty = 1;
    std::uint64_t bowSeed = kStreamTag;
    std::uint64_t strikeSeed = kStreamTag;
};

#pragma once

#include "dsp/voice/CQ7Engine.h"
#include "dsp/voice/CQ7VoiceRandom.h"

#include <cstdint>

struct ParamIntake;

namespace VoiceTest
{
struct Access;
}

// The modal engine of a voice: a struck, plucked, bowed or blown body as a bank of up to 32
// two-pole resonators ("modes") tuned to the played pitch times the ratios of a structure, decaying
// by material, and weighted by brightness and by where the body is excited. The coefficients are
// rebuilt only when something they depend on changed; mode states survive a rebuild, so moves of
// pitch or parameters do not click.
class ModalEngine
{
public:
    static constexpr int kMaxModes = 32;
    static constexpr int kGroups = kMaxModes / 4;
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

    // Mode ratios of a structure ("Bar", "Membrane", "Bowl"; the harmonic series for "Tube",
    // "String" and anything else), 32 entries.
    static const float* ratiosFor (int structure) noexcept;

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
    // The body has rung out: no exciter running, every one of the 32 mode states (also those of
    // modes no longer played) and the DC blocker below 1e-6.
    bool isSilent() const noexcept;
    bool isExhausted() const noexcept { return isSilent(); }
    // Follows the pitch and renders n samples into out.
    void render (const CQ7Engine::Chunk& chunk, float* out) noexcept;
    // One output sample: excitation, the modes four at a time, DC blocker, normaliser, soft clip.
    float renderSample() noexcept;

private:
    friend struct VoiceTest::Access;

    void clearRunningState() noexcept;

    // Tunes the modes to the pitch and the current inputs; modes at or above 0.49 x rate are
    // switched off and cleared.
    void rebuild() noexcept;

    // The exciter's sample (0 once it has stopped).
    float nextExcitation() noexcept;

    // The strike and pluck burst at the current point of its 48 kHz draw grid.
    float burstNoise() noexcept;

    // Every mode below modeCount advances by one sample under excitation e; returns their
    // weighted sum, added in mode order.
    float runModes (float e) noexcept;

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
    // The burst is drawn on a 48 kHz grid and read at the voice's rate, so a strike has the same
    // waveform, and the modes the same start, at every rate. Noise of bow and blow is lowpassed
    // at a corner fixed in Hz.
    double burstPos = 0.0;
    double burstStep = 1.0;
    std::int32_t burstDrawn = 0;
    std::int32_t burstLength = 1; // draws of the burst at 48 kHz
    float burstLo = 0.0f, burstHi = 0.0f;
    float bowPole = 0.92f, bowIn = 0.08f;
    float blowPole = 0.75f, blowIn = 0.25f;
    float outNorm = 1.0f;
    std::int32_t exciteLeft = 0;
    std::uint8_t exciterOn = 0;
    float noiseState = 0.0f;
    float dcX1 = 0.0f, dcY1 = 0.0f;
    std::uint8_t dirty = 1;
    std::uint64_t bowSeed = kStreamTag;
    std::uint64_t strikeSeed = kStreamTag;
};

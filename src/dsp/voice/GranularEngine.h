#pragma once

#include "dsp/voice/CQ7Engine.h"
#include "dsp/voice/CQ7VoiceRandom.h"

#include <cstdint>

class GranularSources;
struct ParamIntake;

namespace VoiceTest
{
struct Access;
}

// The granular engine of a voice: up to 64 grains reading the shared source library. This holds
// its parameter intake and note state; the source library and grain rendering are still to come,
// so `sources` stays null and the engine is silent.
class GranularEngine
{
public:
    static constexpr int kGrains = 64;
    static constexpr std::uint64_t kStreamTag = CQ7VoiceRandom::tag ("CQ7-GR");

    struct Grain
    {
        std::uint8_t active = 0;
        std::int32_t source = 0;
        float readPos = 0.0f;
        float readInc = 0.0f;
        float position = 0.0f;
        float windowPhase = 0.0f;
        float windowInc = 0.0f;
        const float* levelA = nullptr;
        const float* levelB = nullptr;
        float levelSize = 0.0f;
        std::int32_t levelMask = 0;
        float posFrac = 0.0f;
    };

    void prepare (double rate) noexcept;
    void reset() noexcept { clearGrains(); }
    void seed (const CQ7Engine::Streams& streams) noexcept;
    void readParams (const ParamIntake& in) noexcept;
    // Spawning starts; a fresh note starts with no grain alive, and a key of its own seeds the
    // grain stream.
    void noteStart (int key, float freq, bool fresh) noexcept;
    // No more grains are spawned; those alive play out.
    void release (CQ7Engine::Stop) noexcept { spawning = 0; }
    // Spawning stopped and no grain alive.
    bool isExhausted() const noexcept { return spawning == 0 && liveMask == 0; }
    // Follows the chunk's last pitch and renders n samples into out (silence for now).
    void render (const CQ7Engine::Chunk& chunk, float* out) noexcept;

private:
    friend struct VoiceTest::Access;

    // Every grain slot inactive and the occupancy mask cleared.
    void clearGrains() noexcept;

    float peakGain = 1.0f;
    const GranularSources* sources = nullptr;
    float sampleRate = 48000.0f;
    std::int32_t source = 0;
    float position = 0.0f;
    float jitter = 0.05f;
    float sizeMs = 80.0f;
    float density = 25.0f;
    float pitchSpread = 0.0f;
    std::int32_t envShape = 0;
    std::uint8_t reverse = 0;
    float texture = 0.5f;
    std::uint8_t spawning = 0;
    float freq = 220.0f;
    float spawnAccum = 0.0f;
    float pitchPhase = 0.0f;
    std::int32_t note = -1;
    Grain grains[kGrains];
    std::uint64_t liveMask = 0;
    float cachedFreq = -1.0f, cachedDensity = -1.0f, cachedTexture = -1.0f;
    float spawnRate = 0.0f;
    std::uint64_t rngState = kStreamTag;
};

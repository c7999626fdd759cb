#pragma once

#include <cstdint>

class GranularSources;

// The granular engine of a voice: up to 64 grains reading the shared source library. This holds
// its parameter intake and note state; the source library and grain rendering are still to come,
// so `sources` stays null and the engine is silent.
class GranularEngine
{
public:
    static constexpr int kGrains = 64;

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
    std::uint64_t rngState = 0;
};

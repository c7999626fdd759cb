#pragma once

#include "dsp/voice/CQ7Engine.h"
#include "dsp/voice/CQ7VoiceRandom.h"
#include "dsp/voice/GranularSources.h"

#include <cstdint>
struct ParamIntake;

namespace VoiceTest
{
struct Access;
}

// The granular engine of a voice: up to 64 overlapping grains, each reading one cycle of a source
// of the shared library at a chosen position, as a periodic wave at the note's pitch (detuned
// within the pitch spread), under a Hann, Tukey or triangle window. Grains are spawned at the
// pitch divided by a whole number, at least the density, and start in step with a running pitch
// phase, so they add up coherently; their sum is divided by the summed window weight where it
// exceeds 1. Between spawn points whole segments are rendered grain by grain, with exactly the
// samples the per-sample path gives.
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
        // Grains at level 5 and above are summed from sines instead: the
        // harmonics their level holds that stay below half the rate, both positions mixed.
        std::uint8_t synth = 0;
        std::int32_t harmonics = 0;
        const int* harmonicPhase = nullptr;
        float harmonicAmp[GranularSources::kSynthHarmonics + 1] {};
    };

    // Rate, the shared library (built here on first use, never on the audio thread) and the
    // output scale from its peak; all grains free.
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
    // Follows the pitch and renders n samples into out: segment by segment between spawn points,
    // or sample by sample while the pitch moves.
    void render (const CQ7Engine::Chunk& chunk, float* out) noexcept;

    // Starts one grain in the lowest free slot, or in place of the most advanced one when all are
    // live. Does nothing without a library.
    void spawnGrain() noexcept;

    // Advances the pitch phase and the spawn schedule by one sample and renders it.
    float renderSample() noexcept;

    // Renders samples [begin, end) of the live grains into out without spawning; sum and weight
    // are scratch indexed like out.
    void renderSegment (int begin, int end, float* sum, float* weight, float* out) noexcept;

    // Window shape 0 (Hann, and any unknown shape), 1 (Tukey) or 2 (triangle) at phase x.
    static float windowValue (float x, int shape) noexcept;

    // Grains per second: the pitch (at least 20 Hz) divided by the largest whole number that keeps
    // the rate at or above the density, which texture scales.
    static float spawnRateFor (float freq, float density, float texture) noexcept;

private:
    friend struct VoiceTest::Access;

    // Every grain slot inactive and the occupancy mask cleared.
    void clearGrains() noexcept;

    // spawnRate for the current pitch, density and texture, recomputed only when they change.
    void refreshSpawnRate() noexcept;

    // The pitch phase moves on by one sample.
    void advancePitchPhase() noexcept;

    // A grain's waveform at its read position.
    float grainValue (const Grain& g) const noexcept;

    // One sample of a grain into sum and weight; false once its window has ended (slot freed).
    bool grainSample (Grain& g, std::uint64_t bit, float& sum, float& weight) noexcept;

    // The grain sum as output: divided by the window weight above 1, scaled, soft clipped.
    float finish (float sum, float weight) const noexcept;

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

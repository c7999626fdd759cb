#pragma once

#include <cstddef>
#include <vector>

// The process-wide, read-only source library of the granular engine: 10 synthetic sources x 64
// positions, each position one band-limited waveform cycle. A position's block holds the cycle at
// eight levels, 2048 samples and seven copies halved each time (1024 .. 16 samples), each with
// only the harmonics its length carries below half its own rate, so a grain reads the level at
// which its step stays within one sample per output sample. The positions' harmonic recipes
// evolve from dark to bright, and every block is matched in K-weighted loudness. Beside the levels
// it keeps the amplitudes of harmonics 1..31 of every block and their start phases, from which the
// engine sums the grains too high for the short levels' tables.
class GranularSources
{
public:
    static constexpr int kSources = 10;
    static constexpr int kPositions = 64;
    static constexpr int kLevels = 8;
    static constexpr int kCycle = 2048;
    static constexpr int kBlock = 4080; // 2048 + 1024 + ... + 16
    static constexpr int kHarmonics = 63;
    static constexpr std::size_t kFloats = (std::size_t) kSources * kPositions * kBlock;
    static constexpr int kSynthHarmonics = 31; // what level 5 holds at most

    // The library, built on the first call (thread-safe static) and kept until the module
    // unloads. Voices make that call while being prepared, never on the audio thread.
    static const GranularSources& instance();

    // Builds a complete library. Costly: tests and the instance use it, nothing on the audio thread.
    GranularSources();

    // Offset of level l (0..7) within a block: 0, 2048, 3072, 3584, 3840, 3968, 4032, 4064.
    static constexpr int levelOffset (int l) noexcept { return 2 * kCycle - (2 * kCycle >> l); }

    // Samples of level l: 2048 >> l.
    static constexpr int levelSize (int l) noexcept { return kCycle >> l; }

    // The samples of level l of the block of source s, position k.
    const float* level (int s, int k, int l) const noexcept
    {
        return data.data() + ((std::size_t) (s * kPositions + k) * kBlock + (std::size_t) levelOffset (l));
    }

    // Harmonic amplitudes (index 1..63) and start indices into `sine` of one position of a source,
    // after its recipe and spectral shaping, before the loudness match; `partials` is the highest
    // harmonic the recipe uses.
    struct Recipe
    {
        float amp[kHarmonics + 1] {};
        int phase[kHarmonics + 1] {};
        int partials = 0;
    };
    static void recipeFor (int source, int position, Recipe& out);

    // Amplitudes of harmonics 1..31 (index 0 unused) of the block of source s, position k, scaled
    // as the levels are: level l sums the first (1024 >> l) - 1 of them.
    const float* harmonicAmps (int s, int k) const noexcept
    {
        return harmonics.data() + (std::size_t) (s * kPositions + k) * (kSynthHarmonics + 1);
    }

    // Start indices into `sine` of harmonics 1..31 of source s (the same at every position).
    const int* harmonicPhases (int s) const noexcept { return harmonicPhase[s]; }

    // sin (2 pi i / 2048), computed in double and rounded.
    float sine[kCycle] {};
    // All blocks, source-major: [source][position][levels].
    std::vector<float> data;
    // Largest absolute sample of the library.
    float peak = 0.0f;
    // Harmonics 1..15 of every block, source-major like `data`, 32 entries per block.
    std::vector<float> harmonics;
    int harmonicPhase[kSources][kSynthHarmonics + 1] {};

private:
    // Synthesises the 64 positions of one source into `data`.
    void buildSource (int source);
};

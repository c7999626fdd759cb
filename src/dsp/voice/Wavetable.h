#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The process-wide, read-only bank of band-limited single-cycle waveforms: 20 tables of 4 morph
// frames, each at 11 mip levels of 2048 samples (level m keeps harmonics 1 .. 1024 >> m). Every
// frame is summed from a fixed harmonic recipe and loudness-matched with a K-weighting at middle C.
class Wavetable
{
public:
    static constexpr int kTables = 20;
    static constexpr int kFrames = 4;
    static constexpr int kMips = 11;
    static constexpr int kSize = 2048;
    static constexpr int kHarmonics = 1024;
    static constexpr float kTargetLevel = 0.46f; // K-weighted RMS every frame is matched to
    static constexpr float kMinAmplitude = 0.000001f;
    static constexpr float kBinStep = 0.0030679617f; // 2 pi / 2048 as a float
    static constexpr float kCosinePhase = -1.5707964f;

    // Options of one lookup.
    struct Shaping
    {
        std::uint8_t warpOn = 0;
        std::uint8_t symOn = 0;
        double warpAmount = 0.0;
        double symPoint = 0.5; // strictly between 0 and 1
    };

    // The harmonic recipe of one frame: amplitude and phase (radians) of harmonics 1..1024,
    // index 0 unused.
    struct Spectrum
    {
        float amp[kHarmonics + 1];
        float phase[kHarmonics + 1];
    };

    // The bank, built on the first call (thread-safe static) and kept until the module unloads.
    // The first voice construction makes that call, never the audio thread.
    static const Wavetable& instance();

    // Builds a complete bank. Costly: tests and the instance use it, nothing on the audio thread.
    Wavetable();

    // One interpolated sample: table 0..19, position 0..1 across the frames, phase in cycles,
    // mip 0..10, dt the phase increment per sample (smooths the symmetry bend).
    float sampleCore (int table, float position, double phase, int mip, const Shaping& shaping,
                      double dt) const noexcept;

    // The level whose highest harmonic stays below half the rate, for `room` = (rate / 2) / pitch:
    // 0 from 1024 harmonics of room, one level up per halving, 10 below 2.
    static int mipForRoom (double room) noexcept;

    // The 2048 samples of one level.
    const float* level (int table, int frame, int mip) const noexcept
    {
        return tables.data() + ((std::size_t) ((table * kFrames + frame) * kMips + mip) * kSize);
    }

    // The recipe of table t at frame f (position f / 3).
    static void spectrumFor (int table, int frame, Spectrum& out);

    // Gain that brings a spectrum to the target K-weighted loudness (harmonics up to 64 below
    // 20 kHz, fundamental at middle C).
    static float loudnessGain (const Spectrum& spectrum);

    // Magnitude of the BS.1770 K-weighting at 48 kHz, evaluated in double, rounded to float.
    static float kWeighting (double hz);

    // sin(w) by its odd Taylor series through the w^19 term, in double.
    static double taylorSin (double w) noexcept;

    // All levels, table-major: [table][frame][mip][sample].
    std::vector<float> tables;
    // Largest absolute sample of the whole bank.
    float peak = 0.0f;

private:
    void build();
};

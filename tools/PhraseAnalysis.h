#pragma once

#include <cstddef>
#include <vector>

// Level, loudness, onset and pitch of a rendered stereo take.
namespace PhraseAnalysis
{
struct Levels
{
    float peak = 0.0f; // largest finite sample magnitude of either channel
    double rms = 0.0;  // over both channels and the whole take
    double leftRms = 0.0, rightRms = 0.0;
    int nonFinite = 0; // samples that are NaN or infinite
};

Levels levels (const std::vector<float>& left, const std::vector<float>& right);

// Integrated loudness of the stereo take in LUFS: K-weighted, over 400 ms blocks that overlap by
// three quarters, gated at -70 LUFS and then 10 LU under the gated mean. -200 when every block is
// gated away (silence, or a take shorter than one block).
double integratedLoudness (const std::vector<float>& left, const std::vector<float>& right, double sampleRate);

// The first sample at which either channel reaches `threshold` in magnitude, or the take's length
// when none does.
std::size_t firstAtLevel (const std::vector<float>& left, const std::vector<float>& right, float threshold);

// The fundamental of the mono sum between `from` and `to` (samples), in Hz, or 0 when the span
// holds no clear period (noise, silence). Looks for periods of 25 Hz to 2.5 kHz. The period found
// in the waveform only points at the fundamental (stretched or decaying partials move it): the
// figure is the power-weighted middle of the spectral lobe of the lowest partial near a multiple of
// that period that stands within 20 dB of the strongest such partial.
double detectPitch (const std::vector<float>& left, const std::vector<float>& right, double sampleRate,
                    std::size_t from, std::size_t to);

// Cents from the nearest C at any octave: -600 .. +600.
double centsFromC (double hertz);

// Decibels of a gain, floored at -200.
double decibels (double gain);
} // namespace PhraseAnalysis

#pragma once

#include <vector>

// Level and pitch of a rendered stereo take.
namespace PhraseAnalysis
{
struct Levels
{
    float peak = 0.0f; // largest finite sample magnitude of either channel
    double rms = 0.0;  // over both channels and the whole take
    int nonFinite = 0; // samples that are NaN or infinite
};

Levels levels (const std::vector<float>& left, const std::vector<float>& right);

// The fundamental of the mono sum between `from` and `to` (samples), in Hz, or 0 when the span
// holds no clear period (noise, silence). Looks for periods of 25 Hz to 2.5 kHz.
double detectPitch (const std::vector<float>& left, const std::vector<float>& right, double sampleRate,
                    std::size_t from, std::size_t to);

// Cents from the nearest C at any octave: -600 .. +600.
double centsFromC (double hertz);

// Decibels of a gain, floored at -200.
double decibels (double gain);
} // namespace PhraseAnalysis

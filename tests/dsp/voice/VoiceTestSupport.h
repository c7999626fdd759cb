#pragma once

#include "params/ParameterCache.h"

#include <atomic>
#include <complex>
#include <memory>
#include <vector>

class SynthVoice;

namespace VoiceTest
{
// A part's parameter values at the layout's defaults, with a cache bound to them as the processor
// binds it (patch and host-global IDs; host-only IDs unbound).
class Patch
{
public:
    Patch();

    void set (const char* id, float value);
    float get (const char* id) const;
    // Leaves the ID's cache slot unbound.
    void unbind (const char* id);

    const ParameterCache& cache() const noexcept { return boundCache; }

    // The fixture sound: Subtractive, oscillator 1 a single saw at full level, oscillator 2,
    // sub and noise silent, no drift, pitch envelope, LFO or matrix route, filters wide open.
    void useSubtractiveFixture();

private:
    std::unique_ptr<std::atomic<float>[]> values;
    ParameterCache boundCache {};
};

// A prepared voice with its own patch (the subtractive fixture) read once.
struct Rig
{
    explicit Rig (double sampleRate = 48000.0, int voiceIndex = 0);

    // Reads the patch into the voice, as the part setup does every block.
    void refresh();

    // One modulation route: slot 1..8, source and destination choice values, amount.
    void route (int slot, int source, int destination, float amount);

    Patch patch;
    std::unique_ptr<SynthVoice> voice;
};

// Radix-2 FFT in place; size a power of two.
void fft (std::vector<std::complex<double>>& data);

// Frequency of the strongest bin of a Hann-windowed signal, refined by a parabola through the
// log magnitudes around the peak. The FFT size is the next power of two at or above the length.
double peakFrequency (const std::vector<float>& signal, double sampleRate, int minimumSize);

// Renders a prepared voice through renderPhase1 in windows of `window` samples, appending
// preFilterA of each window to out.
void renderPreFilter (SynthVoice& voice, int totalSamples, int window, std::vector<float>& out);
} // namespace VoiceTest

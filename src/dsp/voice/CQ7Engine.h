#pragma once

#include <cmath>
#include <cstdint>

struct ParameterCache;

// What the voice hands the engine it plays for one control chunk, and what all engines share.
//
// Every engine is a class with private state and the same calls: prepare (rate), reset(),
// readParams (const ParamIntake&), noteStart (key, freq, fresh), release (Stop),
// isExhausted() and render (const Chunk&, ...). Engines that draw random numbers also take
// seed (Streams). The voice picks the engine in SynthVoice::withEngine.
//
// render writes the chunk's n raw samples to an output buffer, at the engine's own level; the
// voice applies the engine's output factor and adds the sub oscillator and noise. Two engines
// differ: the subtractive one mixes the sub and noise itself (they pass its DC stage) and writes
// both filter channels, and FM queues the chunk for the voice to render the range later.
namespace CQ7Engine
{
// Control values at the end of a chunk; the next chunk's ramps start from them.
struct ChunkValues
{
    float freq1 = 0.0f, freq2 = 0.0f;
    float shapes[4] {}; // pulse width 1, 2, wavetable position 1, 2 (clamped)
    float wtMods[4] {}; // "WT1 Pos", "WT2 Pos" destinations, positions 1, 2 unclamped
    float levels[4] {}; // osc 1, osc 2, sub, noise
    float fmFeedback = 0.0f;
    float volume = 1.0f;
    float pan[2] { 1.0f, 1.0f };
};

// One control chunk of the engine the voice plays. An engine ramps what it needs itself from
// `was` to `now`, so the values nobody plays cost nothing.
struct Chunk
{
    int n = 0;     // samples, 1..256
    int start = 0; // position of the chunk in the window
    const float* freq =
        nullptr; // oscillator 1's pitch per sample (Hz), ramped; none for FM, which ramps into its queue
    const ChunkValues* was = nullptr;
    const ChunkValues* now = nullptr;
    bool freqChanged = false;              // the pitches moved since the last chunk
    bool shapesChanged = false;            // pulse widths or wavetable positions moved
    bool anyChanged = false;               // pitches, shapes, levels or position modulation moved
    bool subNoise = false;                 // the sub oscillator or the noise sounds somewhere in the chunk
    const float* subLevels = nullptr;      // per sample, ramped while subNoise (and for FM)
    const float* noiseLevels = nullptr;    // likewise
    const ParameterCache* cache = nullptr; // for the values an engine follows chunk by chunk
};

// Spreads a once-per-chunk value over the chunk; the last sample gets the new value exactly.
inline void ramp (float* out, int done, float previous, float next) noexcept
{
    if (done <= 0)
        return;
    const float delta = next - previous;
    if (delta == 0.0f && ! (previous == 0.0f && std::signbit (previous)))
    {
        // Each step adds an exact zero and gives the start value (-0 alone would turn into +0).
        // The loops run over all samples (whole vectors for the usual lengths); the last is set after.
        for (int i = 0; i < done; ++i)
            out[i] = previous;
        out[done - 1] = next;
        return;
    }
    const float inv = 1.0f / (float) done;
    for (int i = 0; i < done; ++i)
        out[i] = previous + ((float) (i + 1) * inv) * delta;
    out[done - 1] = next;
}

// How a note's sound ends: its key goes up, or all sound off, which stops the excitations too
// but lets the modulation envelopes (the wavetable morph) run on.
enum class Stop
{
    release,
    allSoundOff
};

// The random streams of a voice slot: 64 consecutive states from `base` (base + offset), and
// the slot index for the streams derived from it.
struct Streams
{
    std::uint64_t base = 0;
    int voiceIndex = 0;

    enum Offset : int
    {
        osc1 = 1,
        osc2 = 2,
        noise = 3,
        lfo1 = 4,
        lfo2 = 5,
        random = 6,
        granular = 7,
        karplus = 8
    };

    std::uint64_t of (Offset offset) const noexcept { return base + (std::uint64_t) offset; }
};
} // namespace CQ7Engine

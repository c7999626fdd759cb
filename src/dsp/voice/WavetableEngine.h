#pragma once

#include "dsp/voice/CQ7Engine.h"
#include "dsp/voice/CQ7VoiceRandom.h"
#include "dsp/voice/DcStage.h"
#include "dsp/voice/EnvelopeADSR.h"

#include <array>
#include <cstdint>

class Wavetable;
struct ParamIntake;

namespace VoiceTest
{
struct Access;
}

// The wavetable engine of a voice: two layers, A and B, each reading a table of the bank with its
// own morph position, tuning and level, in 1, 3, 5 or 7 detuned unison copies with spread start
// phases. A formant shift reads the table cycle faster or slower than the pitch and restarts it
// every pitch cycle, with a band-limited correction of the restart step; a phase warp bends the
// cycle. A morph envelope and a sine LFO move both positions. The mix passes a DC stage while
// formant or warp are engaged, a fixed gain from the bank's peak and the soft clip.
class WavetableEngine
{
public:
    static constexpr int kMaxCopies = 7;

    struct Memo
    {
        float key = 0.0f;
        float value = 0.0f;
        std::uint8_t valid = 0;
    };

    static constexpr std::uint64_t kStreamTag = CQ7VoiceRandom::tag ("CQ7-WT");

    WavetableEngine() noexcept;

    // Rate and DC coefficient, morph envelope idle, and the start phases drawn again.
    void prepare (double rate) noexcept;

    // Morph envelope idle, LFO and DC stage to their start, the start phases drawn again from the
    // stream tag, so every voice starts from the same phases.
    void reset() noexcept { restart (kStreamTag); }

    void readParams (const ParamIntake& in) noexcept;

    // Note start: on a fresh note phases, LFO and DC stage return to their start; the morph
    // envelope always attacks.
    void noteStart (int key, float freq, bool fresh) noexcept;

    // The morph envelope releases, except on all sound off, where it runs on.
    void release (CQ7Engine::Stop how) noexcept;

    bool isExhausted() const noexcept { return false; }

    // Ramps the morph modulation of the chunk and renders it into out through renderChunk.
    void render (const CQ7Engine::Chunk& chunk, float* out) noexcept;

    // Renders n (<= 256) samples into out: freq[i] is the pitch in Hz of sample i, posModA[i] and
    // posModB[i] the position modulation of the layers; without the `Varies` flags the first
    // entry serves the whole chunk.
    void renderChunk (int n, const float* freq, bool freqVaries, const float* posModA, const float* posModB,
                      bool posVaries, float* out) noexcept;

    // One layer, all its unison copies, into out (cleared first): table, position and pitch per
    // sample, the copies' running phases, and the formant ratio.
    void renderLayerChunk (const Wavetable& bank, int table, const float* pos, const float* freq, int n,
                           std::array<double, kMaxCopies>& phases, float formantRatio, float* out) noexcept;

private:
    friend struct VoiceTest::Access;

    void restart (std::uint64_t streamTag) noexcept;

    // Fixed morph envelope times at the voice rate (release left alone during a forced fade).
    void setMorphEnvelope() noexcept;

    // exp2 (key), recomputed only when the key changes bit for bit.
    static float memoExp2 (Memo& memo, float key) noexcept;

    Memo formantMemo, tuneAMemo, tuneBMemo;
    float detuneRatio[kMaxCopies] {};
    std::int32_t cachedUnison = 0;
    float cachedDetune = -1.0f;
    double sampleRate = 48000.0;
    float freq = 220.0f;
    float peakGain = 1.0f;
    std::array<double, kMaxCopies> phasesA {}, phasesB {};
    std::array<double, kMaxCopies> initPhasesA {}, initPhasesB {};
    double lfoPhase = 0.0;
    DcStage dc;
    std::int32_t tableA = 0, tableB = 1;
    float posA = 0.0f, posB = 0.0f;
    float posModA = 0.0f, posModB = 0.0f;
    float tuneA = 0.0f, tuneB = 0.0f;
    float levelA = 1.0f, levelB = 0.0f;
    std::int32_t unison = 1;
    float detune = 0.2f, spread = 0.5f, formant = 0.5f, warp = 0.5f;
    float morphEnvAmt = 0.0f, morphRate = 1.0f, morphDepth = 0.0f;
    EnvelopeADSR morphEnv;
    std::uint64_t rngState = kStreamTag;
};

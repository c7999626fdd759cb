#pragma once

#include "dsp/voice/CQ7Engine.h"
#include "dsp/voice/CQ7VoiceRandom.h"

#include <cstdint>
#include <vector>

struct ParamIntake;

namespace VoiceTest
{
struct Access;
}

// The plucked, struck or bowed string engine of a voice. This holds its parameter intake, its
// preparation and its loop coefficients; the note-start burst, the loop solver and the per-sample
// loop are still to come, and until then the engine sounds silent.
class KarplusStrongEngine
{
public:
    static constexpr int kTailSize = 515;
    static constexpr float kDefaultLoopHz = 261.63f;
    static constexpr std::uint64_t kStreamTag = CQ7VoiceRandom::tag ("CQ7-KS");

    struct SolveMemo
    {
        float pitch = -1.0f, lp = 0.0f, decay = 0.0f, sampleRate = 0.0f, tension = 0.0f, cap = 0.0f;
        float delay = 0.0f, lpUsed = 0.0f, gain = 0.0f;
        std::uint8_t valid = 0;
    };

    struct FeedbackMemo
    {
        float lp = 0.0f, lpArg = 0.0f, gainRaw = 0.0f, decay = 0.0f, delay = 0.0f, sampleRate = 0.0f, gain = 0.0f;
    };

    // Rate-dependent members, buffers sized for a 20 Hz loop, states cleared. Allocates.
    void prepare (double rate);

    // Loop, reader and excitation states cleared; buffers keep their size.
    void reset() noexcept;

    void seed (const CQ7Engine::Streams& streams) noexcept;
    void readParams (const ParamIntake& in) noexcept;

    // Damping lowpass, its phase delay, and the body resonator, from the current settings.
    void updateLoopCoefficients() noexcept;

    // Note start: to come with the string's excitation (silent until then).
    void noteStart (int key, float freq, bool fresh) noexcept;

    // A bowed string stops bowing.
    void release (CQ7Engine::Stop) noexcept;

    // Whether the string has decayed below -96 dB: not answered yet, so never exhausted.
    bool isExhausted() const noexcept { return false; }

    // Renders n samples into out (silence for now).
    void render (const CQ7Engine::Chunk& chunk, float* out) noexcept;

private:
    friend struct VoiceTest::Access;

    enum Excite : std::int32_t
    {
        noise = 0,
        pluck = 1,
        bow = 2
    };

    SolveMemo solveMemo;
    FeedbackMemo feedbackMemo;
    float sampleRate = 48000.0f;
    float rateScale = 1.0f;
    std::vector<float> burst;
    float lp = 0.0f;
    std::uint8_t capped = 0;
    float apState = 0.0f;
    float apMix = 0.0f;
    float tailApState = 0.0f;
    std::uint8_t fresh = 1;
    float loopGain = 0.0f;
    float lpUsed = 0.0f;
    float delayComp = 0.0f;
    float bodyA1 = 0.0f, bodyA2 = 0.0f;
    float bodyGain = 0.0f;
    float hpCoef = 0.0f;
    std::vector<float> loop;
    std::int32_t loopLen = 0;
    std::int32_t writeIndex = 0;
    float delay = 2.0f;
    std::int32_t excite = 0;
    float decay = 0.0f, damping = 0.0f, brightness = 0.0f, bodyMix = 0.0f, harmonics = 0.0f;
    float tension = 0.0f;
    float lpState = 0.0f;
    float resY1 = 0.0f, resY2 = 0.0f;
    float hpX1 = 0.0f, hpY1 = 0.0f;
    float dcState = 0.0f, dcFade = 1.0f;
    float dcCoef = 0.0f;
    float dispX1 = 0.0f, dispY1 = 0.0f;
    std::uint8_t bowing = 0;
    std::vector<float> tail;
    std::int32_t tailStart = 0, tailLen = 0, tailCount = 0;
    float tailLpState = 0.0f, tailDispX1 = 0.0f, tailDispY1 = 0.0f;
    float peakCache = -1.0f;
    std::uint64_t stream = kStreamTag;
};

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

// The plucked, struck or bowed string engine of a voice: a delay line of one period fed back
// through a damping lowpass, an optional dispersion allpass and a loop gain, set going by a burst
// of shaped noise. Its output passes a 300 Hz body resonator, a soft saturator and a DC remover.
// Time constants are set at 48 kHz and scaled to the voice's rate, so a note decays alike at every
// rate.
//
// Files: KarplusStrongEngine.cpp (preparation, intake, note start, exhaustion),
// KarplusStrongEngine_Loop.cpp (the loop solver and the per-sample loop).
class KarplusStrongEngine
{
public:
    static constexpr int kTailSize = 515;
    static constexpr float kDefaultLoopHz = 261.63f;
    static constexpr float kGainCap = 0.9990234375f;       // 1023/1024: the loop never rings on forever
    static constexpr float kBurstRms = 0.5773503f;         // 1 / sqrt 3
    static constexpr float kBurstFundamental = 1.0233269f; // divided by sqrt of the burst length
    static constexpr float kSilentPeak = 1.5848933e-5f;    // -96 dB
    static constexpr float kBowNoise = 0.04f;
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

    // The loop for a pitch: delay, loop gain and the lowpass coefficient in use. When the decay
    // asks for more gain than the cap, the lowpass is opened instead (capped). Memoised.
    struct Solution
    {
        float loopGain = 0.0f;
        bool capped = false;
        float delay = 2.0f;
        float lpUsed = 0.0f;
    };
    Solution solveLoop (float pitchHz) const noexcept;

    // Loop gain for a delay and a lowpass coefficient: the target decay's per-period gain over
    // the lowpass magnitude at the loop frequency, capped (gainRaw uncapped). Memoised.
    struct Feedback
    {
        float gain = 0.0f;
        float gainRaw = 0.0f;
    };
    Feedback computeFeedbackFor (float delay, float lpArg) const noexcept;

    // Seconds in which a loop at loopHz falls by 60 dB under the current settings: the decay
    // at 65.41 Hz set by the decay and damping controls, shorter for higher loops.
    float decaySeconds (float loopHz) const noexcept;

    // Plucks the string: a burst of shaped noise one period long, seeded by the key, written
    // behind the write position. A sounding string (not fresh) is crossfaded into over about
    // 1 ms. The loop is solved at the key's own pitch, not at a glide's current one.
    void noteStart (int key, float freq, bool fresh) noexcept;

    // A bowed string stops bowing.
    void release (CQ7Engine::Stop) noexcept;

    // The string has decayed below -96 dB (never while bowing; always when unprepared). The loop
    // is scanned at most once per chunk.
    bool isExhausted() const noexcept;

    // Runs the loop over the chunk, writing its raw output to out.
    void render (const CQ7Engine::Chunk& chunk, float* out) noexcept;

private:
    friend struct VoiceTest::Access;

    enum Excite : std::int32_t
    {
        noise = 0,
        pluck = 1,
        bow = 2
    };

    // The decay time at 65.41 Hz; the decay time at loopHz from it; the per-period gain that
    // decays by 60 dB in that time; the damping lowpass's magnitude at loopHz for a coefficient x.
    float referenceSeconds() const noexcept;
    static float decayAt (float loopHz, float atReference) noexcept;
    static float targetPeriodGain (float loopHz, float atReference) noexcept;
    float lowpassMagnitude (float x, float loopHz) const noexcept;
    float loopHzFor (float loopDelay) const noexcept;
    // The allpass reader's coefficient for a fractional delay dAp in a loop of d samples.
    float allpassCoefficient (float dAp, float d) noexcept;

    // The output of one sample of the saved tail of a retriggered string.
    struct TailRead
    {
        float read;
        float filtered;
    };
    TailRead readTail (int i0, float frac, float eta, float newRead) noexcept;

    // The burst of a note start: noise (windowed for a pluck, with the harmonics term), mean
    // removed, scaled to the burst RMS; then its first harmonic over the burst set to a fixed
    // level, so every note starts its fundamental alike.
    static void shapeBurst (float* burst, int length, std::uint64_t& stream, int excite, float harmonics) noexcept;
    static void setFirstHarmonic (float* burst, int length) noexcept;
    // A retriggered string: the old loop around the read position and its filter states, for the
    // crossfade from the old string.
    void saveTail (int burstLength) noexcept;

    mutable SolveMemo solveMemo;
    mutable FeedbackMemo feedbackMemo;
    float sampleRate = 48000.0f;
    float rateScale = 1.0f;
    // sqrt(rate / 48 kHz): noise written into the loop (burst, bow) keeps its level per Hz.
    float noiseScale = 1.0f;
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
    mutable float peakCache = -1.0f;
    std::uint64_t stream = kStreamTag;
    // Memo of the allpass reader coefficient (fractional delay, loop delay).
    float etaDap = -1.0f, etaDelay = -1.0f, eta = 0.0f;
};

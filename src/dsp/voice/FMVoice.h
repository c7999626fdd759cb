#pragma once

#include "CQ7Limits.h"
#include "dsp/CQ7SoftClip.h"
#include "dsp/voice/CQ7BatchLink.h"
#include "dsp/voice/CQ7Engine.h"
#include "dsp/voice/DcStage.h"
#include "dsp/voice/EnvelopeADSR.h"

#include <cmath>
#include <cstdint>

struct ParamIntake;
class FMBatch;
template <int> struct FMGroup;

namespace VoiceTest
{
struct Access;
}

// One sine operator of the FM engine: its frequency, level, self-feedback history and envelope.
// The voice sets rates, intake values and note states; FMVoice and FMBatch render it.
class FMOperator
{
public:
    // Self-feedback and modulation enter the phase in radians.
    static constexpr float kTwoPi = 6.2831855f;
    static constexpr float kCyclesPerRadian = 0.15915494f;

    // One operator sample; phaseMod is the phase modulation in radians. Feedback reads the
    // outputs one and two voice samples back.
    float process (float phaseMod) noexcept { return processStep (phaseMod, increment()); }
    // process with the phase step given: increment(), computed once for a run of samples.
    float processStep (float phaseMod, std::uint64_t step) noexcept;

    // process for an operator at level 0 whose output only modulates: phase, envelope and
    // history run on, and the output is 0 (the sign of a zero output changes no sum it enters).
    float processMuted() noexcept { return processMutedStep (increment()); }
    float processMutedStep (std::uint64_t step) noexcept;

    // One step of the operator's envelope: the EnvelopeADSR law, bit for bit, in place.
    float stepEnvelope() noexcept;

    // The phase is a fraction of a cycle in 64-bit fixed point: it wraps by itself, at any
    // increment, and n steps add exactly n increments.
    static constexpr double kFixedOne = 18446744073709551616.0; // 2^64, one cycle
    static constexpr float kTopToCycles = 2.3283064e-10f;       // 2^-32

    // Cycles per sample of the current frequency.
    double cyclesPerSample() const noexcept { return (double) (fixed != 0 ? fixedHz : baseFreq * ratio) / sampleRate; }

    // The fixed-point step of `cycles` per sample: its fraction of a cycle (whole cycles leave the
    // phase where it is); 0 for anything that is no number.
    static std::uint64_t incrementFor (double cycles) noexcept
    {
        const double fraction = cycles - std::floor (cycles);
        return fraction >= 0.0 && fraction < 1.0 ? (std::uint64_t) (fraction * kFixedOne) : 0;
    }

    // The phase increment of the current frequency.
    std::uint64_t increment() const noexcept { return incrementFor (cyclesPerSample()); }

    // The phase as the sine reads it: in cycles, within -0.5..0.5, from its top 32 bits.
    static float cyclesOf (std::uint64_t p) noexcept
    {
        return (float) (std::int32_t) (std::uint32_t) (p >> 32) * kTopToCycles;
    }

    // The phase in cycles, 0..1, and a phase set from cycles (whole cycles dropped).
    double phaseInCycles() const noexcept { return (double) phase / kFixedOne; }
    void setPhaseInCycles (double cycles) noexcept { phase = incrementFor (cycles); }

    // New operator rate and oversampling factor: envelope coefficients follow the rate, and the
    // feedback history is resampled so the sample one voice sample back keeps its value.
    void setSampleRate (double rate, int factor) noexcept;

    // Phase, history and envelope to their start.
    void clearRunningState() noexcept;

    double sampleRate = 48000.0;
    std::uint64_t phase = 0;
    float baseFreq = 110.0f;
    float ratio = 1.0f;
    float fixedHz = 440.0f;
    std::uint8_t fixed = 0;
    float opLevel = 1.0f;
    float feedback = 0.0f;
    float history[8] {};
    std::int32_t writeIndex = 0;
    std::int32_t feedbackDelay = 1;
    EnvelopeADSR env;
};

// The six-operator FM engine of a voice: operators, algorithm, feedback, the DC stage and the
// oversampling decimator states. Its chunks are queued: render stores the chunk's pitch and
// feedback modulation at its window position, and the voice renders the queued range later
// (SynthVoice::fmRunScalar, SynthVoice::fmFinishRange), alone or in the part's batch.
class FMVoice
{
public:
    static constexpr int kAlgorithms = 8;
    static constexpr int kRowBytes = 12; // six modulator masks, six carrier flags
    static constexpr int kMaxSamples = CQ7Limits::kMaxChunkSamples;

    // The algorithm table: per row, bit k of byte j set = operator k+1 modulates operator j+1;
    // bytes 6..11 flag the carriers.
    static const std::uint8_t* algos() noexcept;

    // FM runs oversampled only while the part oversamples, and never above about 192 kHz.
    static int factorFor (int partFactor, double rate) noexcept;

    // Rates of the operators at the FM factor the part's factor gives at this rate; running
    // state cleared.
    void prepare (double rate) noexcept;
    void reset() noexcept { clearRunningState(); }
    void readParams (const ParamIntake& in) noexcept;
    // Operators take the pitch and attack from their current levels; a fresh note starts them
    // from their start states.
    void noteStart (int key, float freq, bool fresh) noexcept;
    // The operator envelopes release.
    void release (CQ7Engine::Stop) noexcept;
    bool isExhausted() const noexcept { return carriersDead(); }
    // Queues the chunk: pitch, feedback modulation and pitch-change marks at its window position.
    void render (const CQ7Engine::Chunk& chunk) noexcept;

    // The part's oversampling factor (1, 2 or 4); FM follows it as factorFor says.
    void setPartFactor (int partFactor) noexcept;

    // Factor 1 below 2, 2 for 2 and 3, 4 from 4. A change re-rates the operators and re-primes
    // the decimator stages that the switch invalidates.
    void setOversampleFactor (int factor) noexcept;
    int oversampleFactor() const noexcept { return osFactor; }

    // Operator 1 and every other carrier of the current row are silent: idle, or holding a
    // sustain of exactly 0.
    bool carriersDead() const noexcept;

    // Operators, DC stage and decimators to their start (rates and settings stay).
    void clearRunningState() noexcept;

    // One sample at the operator rate: operators 6 down to 1, the carriers summed and scaled by
    // 1 / sqrt(carriers). The phase steps are the operators' increments, or those renderQueued
    // holds for its run.
    float renderSumSub() noexcept;
    // One voice-rate sample at factor 2 or 4: two or four operator samples through the
    // half-band decimator stages.
    float renderSumOs() noexcept;
    // One voice-rate sample as a chunk hears it: rendered, DC stage, gain and soft clip.
    float renderSample() noexcept;

    // n queued samples one by one: pitch reloads where `changed` says, feedback modulation,
    // one voice-rate sample each into out (raw, before the finishing stage).
    void renderQueued (const float* freq, const float* fbMod, const std::uint8_t* changed, float* out, int n) noexcept;

    // The finishing stage of one raw sample: the DC stage while feedback (with this sample's
    // modulation) is on, and for its hold and fade after; gain 0.75; soft clip.
    float finishSample (float x, float fbMod) noexcept
    {
        // A NaN modulation compares false: feedback off.
        const bool feedbackOn = feedbackBase + fbMod > 0.0f;
        return CQ7SoftClip::apply (dc.process (x, feedbackOn) * 0.75f);
    }

    // Whether the batch finished the queued window's output already; reading clears it.
    bool takeFinished() noexcept
    {
        const bool was = finished != 0;
        finished = 0;
        return was;
    }

    // The queued window: pitch per sample, feedback modulation per sample, and 1 where the
    // pitch may have moved (every chunk start).
    const float* frequencies() const noexcept { return freqBuf; }
    const float* feedbackMods() const noexcept { return feedbackModBuf; }
    const std::uint8_t* frequencyChanges() const noexcept { return freqChanged; }

    // While a part's FMBatch keeps this voice's running state in its lanes between chunks, the
    // voice's own copy (operators, feedback, DC stage, decimators) is stale: settle() writes the
    // lanes back and ends the keeping. Every member that reads or changes that state settles
    // first; code that reads or writes `ops` directly calls settle() before it.
    void settle() noexcept
    {
        if (keeper.batch != nullptr)
            settleKept();
    }
    bool isKept() const noexcept { return keeper.batch != nullptr; }

    // Public so the operators' envelopes can be observed from outside the voice (settle first).
    FMOperator ops[CQ7Limits::kFmOperators];

private:
    friend class FMBatch;
    template <int> friend struct FMGroup;
    friend struct VoiceTest::Access;

    // 1 / sqrt(carriers) of an algorithm row; 1 for a row with a single carrier.
    static float carrierScale (int row) noexcept;
    // The algorithm row played, clamped into the table.
    int row() const noexcept { return algorithm >= 0 && algorithm < kAlgorithms ? algorithm : 0; }

    // A new feedback modulation: operator 1 takes base + modulation, operator 2 half of it.
    void applyFeedbackMod (float mod) noexcept;
    // The decimator stages that hold no valid state yet start from lastOut, as if it had been
    // steady for ever.
    void primeDecimators() noexcept;
    // One half-band allpass section of the decimator, y = c x + s, s' = x - c y; for a float or
    // four lanes.
    template <typename V> static V section (float c, V& state, V x) noexcept
    {
        const V y = c * x + state;
        state = x - c * y;
        return y;
    }
    void settleKept() noexcept;

    // The batch group keeping this voice's state.
    struct Keeper : CQ7BatchLink<FMBatch>
    {
        std::int32_t group = 0;
    };
    Keeper keeper;
    // carriersDead as the keeping lanes left it after their last chunk.
    std::uint8_t keptDead = 0;

    double sampleRate = 48000.0;
    std::int32_t partFactor = 1;
    float opOut[CQ7Limits::kFmOperators] {};
    std::int32_t algorithm = 6;
    float feedbackBase = 0.0f;
    float feedbackMod = 0.0f;
    DcStage dc;
    std::int32_t osFactor = 1;
    float lastOut = 0.0f;
    std::uint8_t stage2Primed = 0;
    std::uint8_t stage4Primed = 0;
    // 2x -> 1x: branch 0 sections a, b, branch 1 sections c, d, branch 1's delay. 4x -> 2x: one
    // section per branch and branch 1's delay.
    float stage2State[4] {};
    float stage2Delay = 0.0f;
    float stage4State[2] {};
    float stage4Delay = 0.0f;
    // While renderQueued runs, the operators' increments, taken where the pitch may change.
    std::uint64_t steps[CQ7Limits::kFmOperators] {};
    std::uint8_t stepsHeld = 0;
    std::uint8_t finished = 0;
    float freqBuf[kMaxSamples] {};
    float feedbackModBuf[kMaxSamples] {};
    std::uint8_t freqChanged[kMaxSamples] {};
};

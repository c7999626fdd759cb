/*
 * Computes a six-operator FM voice sample by sample, oversampled by 1, 2 or 4, and halves the rate
 * back down in one or two filter stages. render() only queues a chunk's pitches, feedback
 * modulation and change marks; renderQueued() takes such rows and runs renderSumSub() once per
 * substep. There the operators go from the last down to the first, so modulators are computed
 * before the operators they modulate, and the carriers are summed. The FMVoice methods that
 * advance or reset operator state call settle() first, because a batch may be keeping that state
 * for the voice.
 */
#include "dsp/voice/FMVoice.h"

#include "dsp/voice/FMBatch.h"

#include "dsp/CQ7HalfBand.h"
#include "dsp/CQ7Math.h"
#include "dsp/CQ7PolySine.h"
#include "dsp/CQ7SoftClip.h"
#include "dsp/voice/ParamIntake.h"

#include <algorithm>
#include <cstring>

namespace
{
namespace Slot = CQ7CacheSlots;

// The usual chunk length, for which queueChunk gets code sized at build time.
constexpr int kUsualChunk = 32;

// A chunk's n pitches, feedback modulation and pitch-change marks into the queue. Without a pitch
// row the pitch ramps here, straight into the queue, between the values the voice ramps it.
[[gnu::always_inline]] inline void queueChunk (const CQ7Engine::Chunk& c, int n, float* freq, float* feedback,
                                               std::uint8_t* changed) noexcept
{
    if (c.freq != nullptr)
        std::copy (c.freq, c.freq + n, freq);
    else
        CQ7Engine::ramp (freq, n, c.was->freq1, c.now->freq1);
    CQ7Engine::ramp (feedback, n, c.was->fmFeedback, c.now->fmFeedback);
    std::memset (changed, c.freqChanged ? 1 : 0, (size_t) n);
}

// readParams() addresses an operator's parameters as the first operator's slot plus k, so the six
// slots of a kind must be consecutive. These checks fail the build if the last one is not five
// past the first.
static_assert (Slot::fmOp6Fixed == Slot::fmOp1Fixed + 5 && Slot::fmOp6FixedHz == Slot::fmOp1FixedHz + 5);
static_assert (Slot::fmOp6Ratio == Slot::fmOp1Ratio + 5 && Slot::fmOp6Level == Slot::fmOp1Level + 5);
static_assert (Slot::fmOp6A == Slot::fmOp1A + 5 && Slot::fmOp6D == Slot::fmOp1D + 5);
static_assert (Slot::fmOp6S == Slot::fmOp1S + 5 && Slot::fmOp6R == Slot::fmOp1R + 5);

// clang-format off
constexpr std::uint8_t kAlgos[FMVoice::kAlgorithms][FMVoice::kRowBytes] = {
    { 0x02, 0x04, 0x08, 0x10, 0x20, 0,   1, 0, 0, 0, 0, 0 }, // 1: Stack
    { 0x02, 0x04, 0,    0x10, 0x20, 0,   1, 0, 0, 1, 0, 0 }, // 2: Dual Stack
    { 0x02, 0,    0x08, 0,    0x20, 0,   1, 0, 1, 0, 1, 0 }, // 3: 3x2-op
    { 0x02, 0x04, 0x08, 0x10, 0x20, 0,   1, 1, 0, 0, 0, 0 }, // 4: Heavy Mod
    { 0x02, 0x10, 0x20, 0x20, 0,    0,   1, 0, 1, 1, 0, 0 }, // 5: Y Split
    { 0x1e, 0x20, 0x20, 0x20, 0x20, 0,   1, 0, 0, 0, 0, 0 }, // 6: Fork
    { 0,    0,    0,    0,    0,    0,   1, 1, 1, 1, 1, 1 }, // 7: All Parallel
    { 0,    0x04, 0,    0x10, 0x20, 0,   1, 1, 0, 1, 0, 0 }, // 8: Twin+Solo
};
// clang-format on

// 1 / sqrt(carriers) of each row, 1 for a single carrier.
struct CarrierScales
{
    float scale[FMVoice::kAlgorithms];
    CarrierScales() noexcept
    {
        for (int row = 0; row < FMVoice::kAlgorithms; ++row)
        {
            int n = 0;
            // Operator 0 counts as a carrier whatever its table entry says, as in renderSumSub()
            // and carriersDead(). The row 3x2-op has carriers 0, 2 and 4, so its scale is 1 / sqrt
            // (3), about 0.577.
            for (int k = 0; k < CQ7Limits::kFmOperators; ++k)
                n += (k == 0 || kAlgos[row][CQ7Limits::kFmOperators + k] != 0) ? 1 : 0;
            scale[row] = n == 1 ? 1.0f : 1.0f / std::sqrt ((float) n);
        }
    }
};
const CarrierScales kCarrierScales;

// An envelope that can produce nothing more until it is triggered again or its sustain changes. An
// attack still at level 0 does not count, since it is about to rise.
bool silent (const EnvelopeADSR& env) noexcept
{
    return env.stage == EnvelopeADSR::idle || (env.stage == EnvelopeADSR::sustainStage && env.sustain == 0.0f);
}
} // namespace

float FMOperator::stepEnvelope() noexcept
{
    float v = env.level;
    switch (env.stage)
    {
        case EnvelopeADSR::attack:
            // The attack aims at 1.2, not 1: an exponential approach to 1 itself would only creep
            // towards it, while this one crosses 1 and ends the stage. With a coefficient of 0.1
            // the levels from 0 are 0.12, then 0.228.
            v = v + (1.2f - v) * env.attackCoef;
            if (v >= 1.0f)
            {
                v = 1.0f;
                env.stage = EnvelopeADSR::decay;
            }
            break;
        case EnvelopeADSR::decay:
            v = v + (env.sustain - v) * env.decayCoef;
            // The approach to sustain slows as it nears, so the last 0.0001 is jumped; the stage
            // change is what lets silent() recognise a sustain of 0.
            if (std::abs (v - env.sustain) < 0.0001f)
            {
                v = env.sustain;
                env.stage = EnvelopeADSR::sustainStage;
            }
            break;
        case EnvelopeADSR::sustainStage:
            // Reading sustain afresh makes a changed setting take effect on the next step, without
            // a glide.
            v = env.sustain;
            break;
        case EnvelopeADSR::releaseStage:
            v = v - v * env.releaseCoef;
            // A proportional fall would leave a tiny tail for a very long time; below 0.00001 it
            // is cut to exactly 0 and the envelope goes idle.
            if (v < 0.00001f)
            {
                v = 0.0f;
                env.stage = EnvelopeADSR::idle;
            }
            break;
        default:
            v = 0.0f;
            break;
    }
    env.level = v;
    return v;
}

float FMOperator::processStep (float phaseMod, std::uint64_t step) noexcept
{
    // Feedback is the mean of the outputs one and two base-rate samples back. With a delay of 4
    // and writeIndex 3 the slots are 7 and 3: the second is the slot about to be overwritten, so
    // this read must come before the write below.
    const float fb = (history[(writeIndex - feedbackDelay) & 7] + history[(writeIndex - 2 * feedbackDelay) & 7]) * 0.5f;
    const std::uint64_t p = phase;
    phase = p + step;
    const float e = stepEnvelope();
    // Uses the phase from before the step. phaseMod arrives in radians and the feedback term is
    // put in radians too, then both are converted to cycles for the sine.
    const float x = cyclesOf (p) + (phaseMod + fb * feedback * kTwoPi) * kCyclesPerRadian;
    // + 0 turns a zero of either sign into +0: an operator at level 0 then leaves the same bits
    // whether it is computed or muted (processMuted).
    const float y = opLevel * CQ7PolySine::sinCycles (x) * e + 0.0f;
    history[writeIndex] = y;
    writeIndex = (writeIndex + 1) & 7;
    return y;
}

// Advances phase, envelope and history exactly as processStep() does at level 0 but skips the
// sine, so an operator whose level is raised later carries on from the same state.
float FMOperator::processMutedStep (std::uint64_t step) noexcept
{
    phase += step;
    stepEnvelope();
    history[writeIndex] = 0.0f;
    writeIndex = (writeIndex + 1) & 7;
    return 0.0f;
}

void FMOperator::setSampleRate (double rate, int factor) noexcept
{
    sampleRate = rate;
    env.sampleRate = rate;
    env.attackCoef = EnvelopeADSR::coefficientFor (env.attackSeconds, rate);
    env.decayCoef = EnvelopeADSR::coefficientFor (env.decaySeconds, rate);
    env.releaseCoef = EnvelopeADSR::coefficientFor (env.releaseSeconds, rate);

    // With an unchanged spacing the history is still valid as it is. A factor of 0 or less is
    // refused here, after the envelope coefficients have already been updated.
    if (factor == feedbackDelay || factor <= 0)
        return;

    // The feedback taps are feedbackDelay substeps apart, so a new factor needs the history
    // respaced. The newest output and the two tapped ones are kept as anchors at 0, 1 and 2
    // base-rate samples back.
    const int d = feedbackDelay;
    const float h0 = history[(writeIndex - 1) & 7];
    const float h1 = history[(writeIndex - d) & 7];
    const float h2 = history[(writeIndex - 2 * d) & 7];
    float resampled[8];
    for (int j = 1; j <= 8; ++j)
    {
        // t is the age of the new slot in base-rate samples. Going to factor 2, j = 2 gives t = 1
        // and lands on h1, j = 4 gives t = 2 and lands on h2, and older slots repeat h2; the next
        // feedback reads therefore find the same two values, up to rounding.
        const float t = (float) j / (float) factor;
        float r;
        if (t <= 1.0f)
            r = h0 + t * (h1 - h0);
        else if (t <= 2.0f)
            r = h1 + (t - 1.0f) * (h2 - h1);
        else
            r = h2;
        // With writeIndex reset to 0, the output j substeps back is read at (0 - j) & 7, which is
        // 8 - j for j from 1 to 8.
        resampled[8 - j] = r;
    }
    for (int k = 0; k < 8; ++k)
        history[k] = resampled[k];
    writeIndex = 0;
    feedbackDelay = factor;
}

void FMOperator::clearRunningState() noexcept
{
    phase = 0;
    for (auto& h : history)
        h = 0.0f;
    writeIndex = 0;
    env.clear();
}

const std::uint8_t* FMVoice::algos() noexcept
{
    return &kAlgos[0][0];
}

// partFactor only switches oversampling on; the rate picks the amount, so a part factor of 2 can
// still give 4. At 48000 the result is 4 (192000 fits under the limit), at 96000 it is 2, at
// 192000 it is 1.
int FMVoice::factorFor (int partFactor, double rate) noexcept
{
    if (partFactor < 2)
        return 1;
    if (4.0 * rate <= 192001.0)
        return 4;
    if (2.0 * rate <= 192001.0)
        return 2;
    return 1;
}

void FMVoice::prepare (double rate) noexcept
{
    settle();
    setOversampleFactor (factorFor (partFactor, rate));
    sampleRate = rate;
    dc.prepare (rate);
    // Needed even after setOversampleFactor(): that call returns early when the factor is
    // unchanged, and otherwise it used the previous sample rate.
    for (auto& op : ops)
        op.setSampleRate (osFactor * rate, osFactor);
    clearRunningState();
}

void FMVoice::readParams (const ParamIntake& in) noexcept
{
    settle();
    in.keepChoice (Slot::fmAlgo, kAlgorithms - 1, algorithm);
    for (int k = 0; k < CQ7Limits::kFmOperators; ++k)
    {
        FMOperator& op = ops[k];
        // Fixed pitch needs both the switch and the frequency bound. Failing that, a bound ratio
        // selects ratio mode, and with neither the operator keeps its present mode.
        if (in.bound (Slot::fmOp1Fixed + k) && in.value (Slot::fmOp1Fixed + k) > 0.5f &&
            in.bound (Slot::fmOp1FixedHz + k))
        {
            op.fixedHz = std::clamp (in.value (Slot::fmOp1FixedHz + k), 0.5f, 12000.0f);
            op.fixed = 1;
        }
        else if (in.bound (Slot::fmOp1Ratio + k))
        {
            op.ratio = std::clamp (in.value (Slot::fmOp1Ratio + k), 0.01f, 32.0f);
            op.fixed = 0;
        }
        in.keep (Slot::fmOp1Level + k, 0.0f, 1.0f, op.opLevel);
        // The envelope is read only when all four of its slots are bound, so a partial set leaves
        // the old one whole.
        if (in.bound (Slot::fmOp1A + k) && in.bound (Slot::fmOp1D + k) && in.bound (Slot::fmOp1S + k) &&
            in.bound (Slot::fmOp1R + k))
            in.envelope (Slot::fmOp1A + k, Slot::fmOp1D + k, Slot::fmOp1S + k, Slot::fmOp1R + k, 0.0f, op.env);
    }
    if (in.bound (Slot::fmFeedback))
    {
        feedbackBase = in.value (Slot::fmFeedback);
        // Recomputes the operators' feedback from the new base with the modulation already in
        // force.
        applyFeedbackMod (feedbackMod);
    }
}

void FMVoice::applyFeedbackMod (float mod) noexcept
{
    settle();
    // The compare-and-select clamp of the lanes: a NaN modulation leaves feedback off.
    feedbackMod = mod;
    const float v = CQ7HalfBand::clampValue (feedbackMod + feedbackBase, 0.0f, 1.0f);
    ops[0].feedback = v;
    // Operator 1 feeds back at half the amount: a base of 0.6 with modulation 0.2 gives operator 0
    // a feedback of 0.8 and operator 1 a feedback of 0.4.
    ops[1].feedback = CQ7HalfBand::clampValue (v * 0.5f, 0.0f, 1.0f);
}

float FMVoice::carrierScale (int r) noexcept
{
    return kCarrierScales.scale[r];
}

float FMVoice::renderSumSub() noexcept
{
    settle();
    const std::uint8_t* masks = algos() + row() * kRowBytes;
    const std::uint8_t* carriers = masks + CQ7Limits::kFmOperators;

    // Outside renderQueued() the phase steps are derived again for each substep; inside it they
    // are held and refreshed only where the pitch changes.
    if (stepsHeld == 0)
        for (int k = 0; k < CQ7Limits::kFmOperators; ++k)
            steps[k] = ops[k].increment();

    // Operators past the first that carry nothing and sit at level 0 are muted.
    const auto muted = [this, carriers] (int k) { return k > 0 && carriers[k] == 0 && ops[k].opLevel == 0.0f; };
    // The last operator has an empty modulator mask in every row, so it can run first with no
    // phase modulation.
    opOut[5] = muted (5) ? ops[5].processMutedStep (steps[5]) : ops[5].processStep (0.0f, steps[5]);
    // The table's masks name only higher-numbered operators, so counting down gives each operator
    // its modulators' outputs from this same substep. A row naming a lower one would read the
    // previous substep's value.
    for (int k = 4; k >= 0; --k)
    {
        if (muted (k))
        {
            opOut[k] = ops[k].processMutedStep (steps[k]);
            continue;
        }
        float m = 0.0f;
        // Bit j of the mask means operator j modulates operator k. In the Fork row operator 0 has
        // 0x1e, so it sums operators 1 to 4, and each of those has 0x20, operator 5.
        for (int j = 0; j < CQ7Limits::kFmOperators; ++j)
            if ((masks[k] >> j) & 1)
                m = m + opOut[j];
        opOut[k] = ops[k].processStep (m * FMOperator::kTwoPi, steps[k]);
    }

    float sum = opOut[0];
    for (int k = 1; k < CQ7Limits::kFmOperators; ++k)
        if (carriers[k] != 0)
            sum = sum + opOut[k];
    const float scale = carrierScale (row());
    return scale == 1.0f ? sum : sum * scale;
}

// Seeds the decimator states from the last output, so a stage that has just come into use starts
// from that level and not from stale state. The flags make this happen once until they are
// cleared.
void FMVoice::primeDecimators() noexcept
{
    settle();
    using namespace CQ7HalfBand;
    if (stage2Primed == 0)
    {
        for (int i = 0; i < 4; ++i)
            stage2State[i] = lastOut * kPairPrime[i];
        stage2Delay = lastOut;
        stage2Primed = 1;
    }
    if (osFactor == 4 && stage4Primed == 0)
    {
        stage4State[0] = lastOut * kPrimeQuadA;
        stage4State[1] = lastOut * kPrimeQuadB;
        stage4Delay = lastOut;
        stage4Primed = 1;
    }
}

float FMVoice::renderSumOs() noexcept
{
    settle();
    using namespace CQ7HalfBand;
    primeDecimators();
    float a, b;
    if (osFactor == 4)
    {
        float pair[2];
        // Four substeps become two values at twice the base rate. The first of each pair goes
        // through one branch and the second through the other, whose result is held in stage4Delay
        // and averaged into the next value.
        for (float& half : pair)
        {
            const float first = renderSumSub();
            const float second = renderSumSub();
            const float u0 = section (kQuadA, stage4State[0], first);
            const float u1 = section (kQuadB, stage4State[1], second);
            half = (stage4Delay + u0) * 0.5f;
            stage4Delay = u1;
        }
        a = pair[0];
        b = pair[1];
    }
    else
    {
        a = renderSumSub();
        b = renderSumSub();
    }
    // The last halving has two sections per branch: states 0 and 1 belong to the earlier value, 2
    // and 3 to the later, whose result waits in stage2Delay for the next sample.
    const float a2 = section (kA1, stage2State[1], section (kA0, stage2State[0], a));
    const float b2 = section (kB1, stage2State[3], section (kB0, stage2State[2], b));
    const float y = (a2 + stage2Delay) * 0.5f;
    stage2Delay = b2;
    lastOut = y;
    return y;
}

float FMVoice::renderSample() noexcept
{
    settle();
    float y;
    if (osFactor == 1)
    {
        y = renderSumSub();
        lastOut = y;
    }
    else
    {
        y = renderSumOs();
    }
    // Only this single-sample path applies finishSample(); renderQueued() hands out the sum before
    // it.
    return finishSample (y, feedbackMod);
}

void FMVoice::renderQueued (const float* freq, const float* fbMod, const std::uint8_t* changed, float* out,
                            int n) noexcept
{
    settle();
    stepsHeld = 1;
    for (int i = 0; i < n; ++i)
    {
        if (changed[i] != 0)
            for (auto& op : ops)
                op.baseFreq = freq[i];
        // The first sample always refreshes the steps, since those left from an earlier call may
        // predate a change of pitch or ratio.
        if (changed[i] != 0 || i == 0)
            for (int k = 0; k < CQ7Limits::kFmOperators; ++k)
                steps[k] = ops[k].increment();
        // Written as a negated equality so that a NaN, which equals nothing, still reaches
        // applyFeedbackMod() and its clamp.
        if (! (fbMod[i] == feedbackMod))
            applyFeedbackMod (fbMod[i]);
        float y;
        if (osFactor == 1)
        {
            y = renderSumSub();
            lastOut = y;
        }
        else
        {
            y = renderSumOs();
        }
        out[i] = y;
    }
    // Must be cleared again, or a later renderSample() would go on using these steps.
    stepsHeld = 0;
}

void FMVoice::noteStart (int, float freq, bool fresh) noexcept
{
    settle();
    for (auto& op : ops)
        op.baseFreq = freq;
    // Without fresh, phases, feedback history and filter states run on through the new note and
    // only the envelopes are retriggered.
    if (fresh)
        clearRunningState();
    for (auto& op : ops)
        op.env.noteOn();
}

void FMVoice::release (CQ7Engine::Stop) noexcept
{
    settle();
    for (auto& op : ops)
        op.env.release();
}

void FMVoice::render (const CQ7Engine::Chunk& c) noexcept
{
    const int start = std::clamp (c.start, 0, kMaxSamples - 1);
    // The length is limited by what is left after start, so the writes stay inside the queue; a
    // start of kMaxSamples - 1 leaves room for one sample.
    const int done = std::clamp (c.n, 0, kMaxSamples - start);
    if (done < 1)
        return;
    if (done == kUsualChunk)
        queueChunk (c, kUsualChunk, freqBuf + start, feedbackModBuf + start, freqChanged + start);
    else
        queueChunk (c, done, freqBuf + start, feedbackModBuf + start, freqChanged + start);
    // Marks the chunk's first sample even when its pitch is steady, so the operators pick up the
    // queued frequency there.
    freqChanged[start] = 1;
}

void FMVoice::setPartFactor (int factor) noexcept
{
    settle();
    // The requested factor is kept apart from the resulting one because prepare() derives it again
    // for a new rate.
    partFactor = factor;
    setOversampleFactor (factorFor (factor, sampleRate));
}

void FMVoice::setOversampleFactor (int factor) noexcept
{
    settle();
    const int next = factor < 2 ? 1 : (factor < 4 ? 2 : 4);
    if (next == osFactor)
        return;
    const int previous = osFactor;
    osFactor = next;
    for (auto& op : ops)
        op.setSampleRate (sampleRate * next, next);
    // The 4-to-2 stage starts over after any change of factor. The 2-to-1 stage runs at the same
    // rate for factors 2 and 4, so it keeps its state between them and is primed again only when
    // oversampling turns on or off.
    stage4Primed = 0;
    if (next == 1 || previous == 1)
        stage2Primed = 0;
}

bool FMVoice::carriersDead() const noexcept
{
    // While a batch keeps the voice, the envelopes here may be out of date, and this const method
    // does not settle them; it answers from the flag kept for that purpose.
    if (keeper.batch != nullptr)
        return keptDead != 0;
    const std::uint8_t* carriers = algos() + row() * kRowBytes + CQ7Limits::kFmOperators;
    for (int k = 0; k < CQ7Limits::kFmOperators; ++k)
        if ((k == 0 || carriers[k] != 0) && ! silent (ops[k].env))
            return false;
    return true;
}

void FMVoice::clearRunningState() noexcept
{
    settle();
    for (auto& op : ops)
        op.clearRunningState();
    for (auto& o : opOut)
        o = 0.0f;
    dc.reset();
    // With the flags cleared and lastOut at 0, the next priming fills the decimators with zeros,
    // so nothing of the old note remains in them.
    stage2Primed = 0;
    stage4Primed = 0;
    lastOut = 0.0f;
}

// Requires keeper.batch to be set, as it is used without a check.
void FMVoice::settleKept() noexcept
{
    keeper.batch->settleGroup (keeper.group);
}

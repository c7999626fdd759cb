#include "dsp/voice/FMVoice.h"

#include "dsp/CQ7Math.h"
#include "dsp/voice/ParamIntake.h"

#include <algorithm>

namespace
{
namespace Slot = CQ7CacheSlots;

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

bool silent (const EnvelopeADSR& env) noexcept
{
    return env.stage == EnvelopeADSR::idle || (env.stage == EnvelopeADSR::sustainStage && env.sustain == 0.0f);
}
} // namespace

void FMOperator::setSampleRate (double rate, int factor) noexcept
{
    sampleRate = rate;
    env.sampleRate = rate;
    env.attackCoef = EnvelopeADSR::coefficientFor (env.attackSeconds, rate);
    env.decayCoef = EnvelopeADSR::coefficientFor (env.decaySeconds, rate);
    env.releaseCoef = EnvelopeADSR::coefficientFor (env.releaseSeconds, rate);

    if (factor == feedbackDelay || factor <= 0)
        return;

    const int d = feedbackDelay;
    const float h0 = history[(writeIndex - 1) & 7];
    const float h1 = history[(writeIndex - d) & 7];
    const float h2 = history[(writeIndex - 2 * d) & 7];
    float resampled[8];
    for (int j = 1; j <= 8; ++j)
    {
        const float t = (float) j / (float) factor;
        float r;
        if (t <= 1.0f)
            r = h0 + t * (h1 - h0);
        else if (t <= 2.0f)
            r = h1 + (t - 1.0f) * (h2 - h1);
        else
            r = h2;
        resampled[8 - j] = r;
    }
    for (int k = 0; k < 8; ++k)
        history[k] = resampled[k];
    writeIndex = 0;
    feedbackDelay = factor;
}

void FMOperator::clearRunningState() noexcept
{
    phase = 0.0;
    for (auto& h : history)
        h = 0.0f;
    writeIndex = 0;
    env.clear();
}

const std::uint8_t* FMVoice::algos() noexcept
{
    return &kAlgos[0][0];
}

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
    setOversampleFactor (factorFor (partFactor, rate));
    sampleRate = rate;
    dc.prepare (rate);
    for (auto& op : ops)
        op.setSampleRate (osFactor * rate, osFactor);
    clearRunningState();
}

void FMVoice::readParams (const ParamIntake& in) noexcept
{
    in.keepChoice (Slot::fmAlgo, kAlgorithms - 1, algorithm);
    for (int k = 0; k < CQ7Limits::kFmOperators; ++k)
    {
        FMOperator& op = ops[k];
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
        if (in.bound (Slot::fmOp1A + k) && in.bound (Slot::fmOp1D + k) && in.bound (Slot::fmOp1S + k) &&
            in.bound (Slot::fmOp1R + k))
            in.envelope (Slot::fmOp1A + k, Slot::fmOp1D + k, Slot::fmOp1S + k, Slot::fmOp1R + k, 0.0f, op.env);
    }
    if (in.bound (Slot::fmFeedback))
    {
        feedbackBase = in.value (Slot::fmFeedback);
        const float f = std::clamp (feedbackBase + feedbackMod, 0.0f, 1.0f);
        ops[0].feedback = f;
        ops[1].feedback = std::clamp (f * 0.5f, 0.0f, 1.0f);
    }
}

void FMVoice::noteStart (int, float freq, bool fresh) noexcept
{
    for (auto& op : ops)
        op.baseFreq = freq;
    if (fresh)
        clearRunningState();
    for (auto& op : ops)
        op.env.noteOn();
}

void FMVoice::release (CQ7Engine::Stop) noexcept
{
    for (auto& op : ops)
        op.env.release();
}

void FMVoice::render (const CQ7Engine::Chunk& c) noexcept
{
    const int start = std::clamp (c.start, 0, kMaxSamples - 1);
    const int done = std::clamp (c.n, 0, kMaxSamples - start);
    if (done < 1)
        return;
    std::copy (c.freq, c.freq + done, freqBuf + start);
    CQ7Engine::ramp (feedbackModBuf + start, done, c.was->fmFeedback, c.now->fmFeedback);
    std::fill (freqChanged + start, freqChanged + start + done, (std::uint8_t) (c.freqChanged ? 1 : 0));
    freqChanged[start] = 1;
}

void FMVoice::setPartFactor (int factor) noexcept
{
    partFactor = factor;
    setOversampleFactor (factorFor (factor, sampleRate));
}

void FMVoice::setOversampleFactor (int factor) noexcept
{
    const int next = factor < 2 ? 1 : (factor < 4 ? 2 : 4);
    if (next == osFactor)
        return;
    const int previous = osFactor;
    osFactor = next;
    for (auto& op : ops)
        op.setSampleRate (sampleRate * next, next);
    stage4Primed = 0;
    if (next == 1 || previous == 1)
        stage2Primed = 0;
}

bool FMVoice::carriersDead() const noexcept
{
    const int row = algorithm >= 0 && algorithm < kAlgorithms ? algorithm : 0;
    const std::uint8_t* carriers = algos() + row * kRowBytes + CQ7Limits::kFmOperators;
    for (int k = 0; k < CQ7Limits::kFmOperators; ++k)
        if ((k == 0 || carriers[k] != 0) && ! silent (ops[k].env))
            return false;
    return true;
}

void FMVoice::clearRunningState() noexcept
{
    for (auto& op : ops)
        op.clearRunningState();
    for (auto& o : opOut)
        o = 0.0f;
    dc.reset();
    stage2Primed = 0;
    stage4Primed = 0;
    lastOut = 0.0f;
}

#include "dsp/voice/FMVoice.h"

namespace
{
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
    dcState = 0.0f;
    dcFade = 1.0f;
    dcHold = 0;
    stage2Primed = 0;
    stage4Primed = 0;
    lastOut = 0.0f;
}

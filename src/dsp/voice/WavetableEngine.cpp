#include "dsp/voice/WavetableEngine.h"

#include "dsp/CQ7Math.h"
#include "dsp/voice/CQ7VoiceRandom.h"
#include "dsp/voice/Wavetable.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kMorphAttack = 0.005, kMorphDecay = 0.6, kMorphRelease = 0.3;
constexpr float kMorphSustain = 0.0f;
constexpr float kFullUnisonLevel = 3.7416575f; // sqrt(14): both layers' seven copies at full level
} // namespace

WavetableEngine::WavetableEngine() noexcept
{
    peakGain = 1.0f / (Wavetable::instance().peak * kFullUnisonLevel);
}

void WavetableEngine::prepare (double rate, std::uint64_t streamTag) noexcept
{
    sampleRate = rate;
    dcCoef = CQ7Math::dcBlockerCoef (rate);
    morphEnv.sampleRate = rate;
    restart (streamTag);
}

void WavetableEngine::restart (std::uint64_t streamTag) noexcept
{
    morphEnv.clear();
    lfoPhase = 0.0;
    dcState = 0.0f;
    dcFade = 1.0f;
    dcHold = 0;
    rngState = streamTag;
    for (int k = 0; k < kMaxCopies; ++k)
    {
        phasesA[(size_t) k] = initPhasesA[(size_t) k] = CQ7VoiceRandom::nextDouble (rngState);
        phasesB[(size_t) k] = initPhasesB[(size_t) k] = CQ7VoiceRandom::nextDouble (rngState);
    }
}

void WavetableEngine::noteStart (bool fresh) noexcept
{
    if (fresh)
    {
        phasesA = initPhasesA;
        phasesB = initPhasesB;
        lfoPhase = 0.0;
        morphEnv.level = 0.0f;
        dcState = 0.0f;
        dcFade = 1.0f;
        dcHold = 0;
    }
    morphEnv.noteOn();
}

void WavetableEngine::setMorphEnvelope() noexcept
{
    morphEnv.setTimes (kMorphAttack, kMorphDecay, kMorphSustain, kMorphRelease);
}

void WavetableEngine::renderChunk (int n, const float*, bool, const float*, const float*, bool, float* out) noexcept
{
    std::fill (out, out + std::max (n, 0), 0.0f);
}

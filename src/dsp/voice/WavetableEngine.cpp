#include "dsp/voice/WavetableEngine.h"

#include "dsp/CQ7Math.h"
#include "dsp/voice/CQ7VoiceRandom.h"
#include "dsp/voice/ParamIntake.h"
#include "dsp/voice/Wavetable.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace Slot = CQ7CacheSlots;

constexpr int kMax = CQ7Limits::kMaxChunkSamples;
constexpr double kMorphAttack = 0.005, kMorphDecay = 0.6, kMorphRelease = 0.3;
constexpr float kMorphSustain = 0.0f;
constexpr float kFullUnisonLevel = 3.7416575f; // sqrt(14): both layers' seven copies at full level
} // namespace

WavetableEngine::WavetableEngine() noexcept
{
    peakGain = 1.0f / (Wavetable::instance().peak * kFullUnisonLevel);
}

void WavetableEngine::prepare (double rate) noexcept
{
    sampleRate = rate;
    dc.prepare (rate);
    morphEnv.sampleRate = rate;
    restart (kStreamTag);
}

void WavetableEngine::readParams (const ParamIntake& in) noexcept
{
    const int lastTable = ParamIntake::kLastTable;
    tableA = in.choiceOr (Slot::wtTableA, lastTable, 0);
    tableB = in.choiceOr (Slot::wtTableB, lastTable, 1);
    posA = in.clampedOr (Slot::wtPosA, 0.0f, 1.0f, 0.0f);
    posB = in.clampedOr (Slot::wtPosB, 0.0f, 1.0f, 0.0f);
    tuneA = in.valueOr (Slot::wtTuneA, 0.0f);
    tuneB = in.valueOr (Slot::wtTuneB, 0.0f);
    levelA = in.clampedOr (Slot::wtLevelA, 0.0f, 1.0f, 1.0f);
    levelB = in.clampedOr (Slot::wtLevelB, 0.0f, 1.0f, 0.0f);
    if (in.bound (Slot::wtUnison))
        unison = 2 * in.choice (Slot::wtUnison, 3) + 1;
    detune = in.clampedOr (Slot::wtDetune, 0.0f, 1.0f, 0.2f);
    spread = in.clampedOr (Slot::wtSpread, 0.0f, 1.0f, 0.5f);
    formant = in.clampedOr (Slot::wtFormant, 0.0f, 1.0f, 0.5f);
    warp = in.clampedOr (Slot::wtWarp, 0.0f, 1.0f, 0.5f);
    morphEnvAmt = in.clampedOr (Slot::wtMorphEnvAmt, -1.0f, 1.0f, 0.0f);
    morphRate = in.clampedOr (Slot::wtMorphRate, 0.01f, 20.0f, 1.0f);
    morphDepth = in.clampedOr (Slot::wtMorphDepth, 0.0f, 1.0f, 0.0f);
    setMorphEnvelope();
}

void WavetableEngine::restart (std::uint64_t streamTag) noexcept
{
    morphEnv.clear();
    lfoPhase = 0.0;
    dc.reset();
    rngState = streamTag;
    for (int k = 0; k < kMaxCopies; ++k)
    {
        phasesA[(size_t) k] = initPhasesA[(size_t) k] = CQ7VoiceRandom::nextDouble (rngState);
        phasesB[(size_t) k] = initPhasesB[(size_t) k] = CQ7VoiceRandom::nextDouble (rngState);
    }
}

void WavetableEngine::noteStart (int, float noteFreq, bool fresh) noexcept
{
    freq = std::max (noteFreq, 1.0f);
    if (fresh)
    {
        phasesA = initPhasesA;
        phasesB = initPhasesB;
        lfoPhase = 0.0;
        morphEnv.level = 0.0f;
        dc.reset();
    }
    morphEnv.noteOn();
}

void WavetableEngine::release (CQ7Engine::Stop how) noexcept
{
    if (how == CQ7Engine::Stop::release)
        morphEnv.release();
}

void WavetableEngine::render (const CQ7Engine::Chunk& c, float* out) noexcept
{
    float mod1[kMax], mod2[kMax];
    CQ7Engine::ramp (mod1, c.n, c.was->wtMods[0], c.now->wtMods[0]);
    CQ7Engine::ramp (mod2, c.n, c.was->wtMods[1], c.now->wtMods[1]);
    renderChunk (c.n, c.freq, c.freqChanged, mod1, mod2, c.anyChanged, out);
}

void WavetableEngine::setMorphEnvelope() noexcept
{
    morphEnv.setTimes (kMorphAttack, kMorphDecay, kMorphSustain, kMorphRelease);
}

void WavetableEngine::renderChunk (int n, const float*, bool, const float*, const float*, bool, float* out) noexcept
{
    std::fill (out, out + std::max (n, 0), 0.0f);
}

// Construction, preparation, reset and the oversampling factor of a voice.

#include "dsp/voice/SynthVoice.h"

#include "dsp/CQ7Math.h"
#include "dsp/voice/CQ7VoiceRandom.h"
#include "dsp/voice/Wavetable.h"

#include <algorithm>
#include <cmath>

namespace
{
using CQ7VoiceRandom::tag;

constexpr std::uint64_t kVoiceTag = CQ7VoiceRandom::tag32 ("CQ7V");
constexpr std::uint64_t kKarplusTag = tag ("CQ7-KS");
constexpr std::uint64_t kGranularTag = tag ("CQ7-GR");
constexpr std::uint64_t kModalTag = tag ("CQ7-MO");
constexpr std::uint64_t kWavetableTag = tag ("CQ7-WT");
constexpr int kSeedStride = 64; // stream bases of neighbouring slots never overlap
constexpr float kRandomAfterReset = 0.7425065f;

float followerCoefficient (double seconds, double rate)
{
    return CQ7Math::onePoleCoef (seconds * std::max (rate, 1.0));
}

// FM runs oversampled only while the part oversamples, and never above about 192 kHz.
int fmFactorFor (int partFactor, double rate)
{
    if (partFactor < 2)
        return 1;
    if (4.0 * rate <= 192001.0)
        return 4;
    if (2.0 * rate <= 192001.0)
        return 2;
    return 1;
}

std::uint64_t modalSeedFor (int voiceIndex)
{
    return CQ7VoiceRandom::mix ((std::uint64_t) (std::int64_t) voiceIndex * CQ7VoiceRandom::kGolden) ^ kModalTag;
}
} // namespace

SynthVoice::SynthVoice()
{
    baseSeed = kVoiceTag << 32;
    karplus.seed = kKarplusTag;
    granular.rngState = kGranularTag;
    modal.bowSeed = kModalTag;
    modal.strikeSeed = kModalTag;
    wavetable.rngState = kWavetableTag;
    Wavetable::instance();
}

void SynthVoice::prepare (double newSampleRate, int newVoiceIndex)
{
    const double rate = newSampleRate;
    sampleRate = rate;
    Wavetable::instance();

    for (auto* osc : { &osc1, &osc2 })
    {
        osc->sampleRate = rate;
        osc->resetRunningState();
    }
    subSampleRate = rate;
    subPhase = 0.0;

    for (auto* lfo : { &lfo1, &lfo2 })
    {
        lfo->sampleRate = rate;
        lfo->phase = 0.0;
        lfo->heldValue = 0.0f;
    }
    for (auto* env : { &filterEnv, &ampEnv, &env3 })
    {
        env->sampleRate = rate;
        env->clear();
    }

    for (auto* filter : { &filter1L, &filter2L, &filter1R, &filter2R })
        filter->prepare (rate);
    drive2.prepare (rate);
    drive1.prepare (rate);

    const float c7 = CQ7Math::dcBlockerCoef (rate);
    const int fmFactor = fmFactorFor (oversampleFactor, rate);
    fm.setOversampleFactor (fmFactor);
    fm.sampleRate = rate;
    fm.dcCoef = c7;
    for (auto& op : fm.ops)
        op.setSampleRate (fm.osFactor * rate, fm.osFactor);
    fm.clearRunningState();

    karplus.prepare (rate, kKarplusTag);

    granular.sampleRate = (float) rate;
    granular.rngState = kGranularTag;
    granular.clearGrains();

    additive.prepare (rate);
    modal.prepare (rate, kModalTag);
    wavetable.prepare (rate, kWavetableTag);

    dcCoef = c7;
    noise.clearRows();
    breathAttackCoef = followerCoefficient (0.015, rate);
    breathReleaseCoef = followerCoefficient (0.25, rate);
    breathSmoothCoef = followerCoefficient (0.00015, rate);

    heldNotes.clear();

    currentFreq = 0.0f;
    targetFreq = 0.0f;
    glideCoef = 1.0f;
    velocitySmoothCoef = CQ7Math::onePoleCoef (0.008 * rate);
    outputPeakDecay = (float) std::exp (-1.0 / (rate * 0.05));
    velocitySmoothed = velocityTarget;

    voiceIndex = newVoiceIndex;
    baseSeed = (kVoiceTag << 32) + (std::uint64_t) (std::int64_t) newVoiceIndex * kSeedStride;
    seedStreams();

    reset();
}

void SynthVoice::seedStreams() noexcept
{
    osc1.stream = baseSeed + 1;
    osc2.stream = baseSeed + 2;
    noise.state = baseSeed + 3;
    lfo1.seed = baseSeed + 4;
    lfo2.seed = baseSeed + 5;
    randomSeed = baseSeed + 6;
    granular.rngState = baseSeed + 7;
    karplus.seed = baseSeed + 8;
    modal.bowSeed = modalSeedFor (voiceIndex);
}

void SynthVoice::clearFilterAndDriveStates() noexcept
{
    for (auto* filter : { &filter1L, &filter2L, &filter1R, &filter2R })
        filter->reset();
    drive2.reset();
    drive1.reset();
    driveChannelMode = 0;
    secondChannelOut = 0.0f;
}

void SynthVoice::reset() noexcept
{
    osc1.resetRunningState();
    osc2.resetRunningState();
    subPhase = 0.0;
    for (auto* lfo : { &lfo1, &lfo2 })
    {
        lfo->phase = 0.0;
        lfo->heldValue = 0.0f;
    }

    filterEnv.clear();
    ampEnv.clear();
    env3.clear();

    clearFilterAndDriveStates();
    envFollow = 0.0f;

    fm.clearRunningState();
    karplus.reset();
    granular.clearGrains();
    additive.clearRunningState();
    modal.clearRunningState();
    wavetable.restart (kWavetableTag);

    dcState = 0.0f;
    dcFade = 1.0f;
    dcHold = 0;
    noise.clearRows();
    breathEnv = 0.0f;
    breathGain = 0.0f;
    matrix.clearSums();

    randomValue = kRandomAfterReset;
    seedStreams();

    heldNotes.clear();
    sustainDown = false;
    releasePending = false;
    sostenutoHeld = false;
    targetFreq = 0.0f;
    currentFreq = 0.0f;
    currentNote = 60;
    outputPeak = 0.0f;
    resting = false;
    singleSampleNext = true;
    filter2Live = false;
    filter1RLive = false;
    filter2RLive = false;
}

void SynthVoice::setOversampleFactor (int factor) noexcept
{
    oversampleFactor = factor;
    fm.setOversampleFactor (fmFactorFor (factor, sampleRate));
    for (auto* filter : { &filter1L, &filter2L, &filter1R, &filter2R })
        filter->setOversample (factor);
    drive2.setOversampleFactor (factor);
    drive1.setOversampleFactor (factor);
}

void SynthVoice::HeldNotes::push (std::int32_t key) noexcept
{
    if (count == kMaxHeldNotes)
    {
        std::copy (keys + 1, keys + count, keys);
        --count;
    }
    keys[count++] = key;
}

bool SynthVoice::HeldNotes::removeFirst (std::int32_t key) noexcept
{
    for (int i = 0; i < count; ++i)
        if (keys[i] == key)
        {
            std::copy (keys + i + 1, keys + count, keys + i);
            --count;
            return true;
        }
    return false;
}

// Construction, preparation, reset and the oversampling factor of a voice.

#include "dsp/voice/SynthVoice.h"

#include "dsp/CQ7Math.h"
#include "dsp/voice/CQ7VoiceRandom.h"
#include "dsp/voice/Wavetable.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr std::uint64_t kVoiceTag = CQ7VoiceRandom::tag32 ("CQ7V");
constexpr int kSeedStride = 64; // stream bases of neighbouring slots never overlap
constexpr float kRandomAfterReset = 0.7425065f;
} // namespace

SynthVoice::SynthVoice()
{
    // This equals the base prepare gives voice index 0, so a reset before prepare already has a
    // defined seed.
    baseSeed = kVoiceTag << 32;
    Wavetable::instance();
}

void SynthVoice::prepare (double newSampleRate, int newVoiceIndex)
{
    const double rate = newSampleRate;
    sampleRate = rate;
    Wavetable::instance();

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

    forEachEngine ([rate] (auto& engine) { engine.prepare (rate); });
    subNoise.prepare (rate);

    heldNotes.clear();

    currentFreq = 0.0f;
    targetFreq = 0.0f;
    glideCoef = 1.0f;
    velocitySmoothCoef = CQ7Math::onePoleCoef (0.008 * rate);
    // The per-sample factor that takes the peak down to 1/e in 50 ms: 2400 samples at 48 kHz, so
    // about 0.99958.
    outputPeakDecay = (float) std::exp (-1.0 / (rate * 0.05));
    // reset() leaves the velocity pair alone, so the smoother is brought to its target here and no
    // ramp carries over.
    velocitySmoothed = velocityTarget;

    voiceIndex = newVoiceIndex;
    // Neighbouring slots lie 64 apart: index 3 gets the tag's base plus 192.
    baseSeed = (kVoiceTag << 32) + (std::uint64_t) (std::int64_t) newVoiceIndex * kSeedStride;
    seedStreams();

    reset();
}

// Puts the streams back to the start fixed by baseSeed and voiceIndex, so a slot draws from the
// same seeds after each reset.
void SynthVoice::seedStreams() noexcept
{
    const CQ7Engine::Streams s = streams();
    lfo1.seed = s.of (CQ7Engine::Streams::lfo1);
    lfo2.seed = s.of (CQ7Engine::Streams::lfo2);
    randomSeed = s.of (CQ7Engine::Streams::random);
    subNoise.seed (s);
    oscSection.seed (s);
    granular.seed (s);
    karplus.seed (s);
    modal.seed (s);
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

    forEachEngine ([] (auto& engine) { engine.reset(); });
    subNoise.reset();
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
    // Makes renderPhase1 cut the first chunk after a reset to one sample.
    singleSampleNext = true;
    filter2Live = false;
    filter1RLive = false;
    filter2RLive = false;
    forgetParameterStamps();
}

void SynthVoice::setOversampleFactor (int factor) noexcept
{
    fm.setPartFactor (factor);
    for (auto* filter : { &filter1L, &filter2L, &filter1R, &filter2R })
        filter->setOversample (factor);
    drive2.setOversampleFactor (factor);
    drive1.setOversampleFactor (factor);
    // The factor is not a parameter value, so without this the next intake could skip values that
    // had not moved although the factor had.
    forgetParameterStamps();
}

void SynthVoice::HeldNotes::push (std::int32_t key) noexcept
{
    if (count == kMaxHeldNotes)
    {
        // On a full stack keys 1 to 15 move down to 0 to 14, and the new key lands at 15. The
        // forward copy is valid on the overlap because it moves towards the front.
        std::copy (keys + 1, keys + count, keys);
        --count;
    }
    keys[count++] = key;
}

// Keeps the order of the remaining keys: removing 64 from 60, 64, 67 leaves 60, 67. push does not
// filter duplicates, so a key held twice needs two removals.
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

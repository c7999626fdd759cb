// Notes, glide and pedals: the held-note stack, per-note start values, retrigger and release.

#include "dsp/voice/SynthVoice.h"

#include "dsp/CQ7Math.h"
#include "dsp/voice/CQ7NoteKeys.h"
#include "dsp/voice/CQ7VoiceRandom.h"
#include "params/ParameterCache.h"
#include "params/SafeInt.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
namespace Key = CQ7NoteKeys;

constexpr float kKeepPeak = 0.001f; // below this a sustaining voice is not worth restarting

// Velocity response: exponent 0.4 at curve 0, 1 at 0.5 (linear), 2.5 at 1.
float curvedVelocity (float velocity, float curve) noexcept
{
    // Velocity 0.5 becomes about 0.76 at curve 0 and about 0.18 at curve 1.
    const float exponent = curve < 0.5f ? 0.4f + 1.2f * curve : 1.0f + 3.0f * (curve - 0.5f);
    // The outer clamp matters for steep curves: 0.01 to the power 2.5 is 0.00001 and is lifted
    // back to 0.01.
    return std::clamp (std::pow (std::clamp (velocity, 0.01f, 1.0f), exponent), 0.01f, 1.0f);
}
} // namespace

float SynthVoice::noteFrequency (int note) noexcept
{
    return (float) (440.0 * std::pow (2.0, (note - 69) / 12.0));
}

void SynthVoice::startLfo (Lfo& lfo, int note, int keyIndex) noexcept
{
    lfo.phase = 0.0;
    // A negative note keeps the running seed, so the held value is the next draw, not one tied to
    // the key.
    if (note >= 0)
        lfo.seed = Key::seed (note, keyIndex);
    lfo.heldValue = CQ7VoiceRandom::nextBipolar (lfo.seed);
}

void SynthVoice::noteOn (int note, float velocity, bool legato) noexcept
{
    // All engines are read, not just the chosen one, because noteStart below goes to each of them.
    if (deferredCache != nullptr)
        takeParameters (*deferredCache, true);
    else if (partStamp != nullptr && cache != nullptr)
        takeParameters (*cache, true); // the engines it does not play may hold older values

    resting = false;
    singleSampleNext = true;

    // restartForNewSound reads this peak, so the level of the previous note must not count for
    // this one.
    outputPeak = 0.0f;
    sostenutoHeld = false;
    releasePending = false;
    heldNotes.push (note);

    targetFreq = noteFrequency (note);
    currentNote = note;

    // Without a bound curve, 0.5 gives exponent 1 and leaves velocity linear.
    const float curve = velCurveSource != nullptr ? velCurveSource->load (std::memory_order_relaxed) : 0.5f;
    velocityTarget = curvedVelocity (velocity, curve);

    // Taken before ampEnv.noteOn() moves the stage; every idle-only step below depends on it.
    const bool wasIdle = ampEnv.stage == EnvelopeADSR::idle;
    if (wasIdle)
        velocitySmoothed = velocityTarget;

    // A coefficient of 1 means no glide, and a frequency of 0 or less leaves nothing to glide
    // from. Otherwise currentFreq keeps the old pitch and only the target moves.
    if (currentFreq <= 0.0f || glideCoef >= 1.0f)
        currentFreq = targetFreq;

    // A legato key only moves the targets; the phrase's first key retriggers.
    if (legato && heldNotes.size() > 1)
        return;

    const int n = heldNotes.back();
    if (wasIdle)
    {
        // Only a silent voice starts from cleared filters, zero envelope levels and fresh LFO
        // phases. Doing this to a sounding voice would make its output jump.
        clearFilterAndDriveStates();
        filterEnv.level = 0.0f;
        env3.level = 0.0f;
        startLfo (lfo1, n, Key::lfo1);
        startLfo (lfo2, n, Key::lfo2);
    }

    // A sounding voice attacks from its current level.
    ampEnv.noteOn();
    filterEnv.noteOn();
    env3.noteOn();

    subNoise.noteStart (n, wasIdle);
    forEachEngine ([n, this, wasIdle] (auto& engine) { engine.noteStart (n, currentFreq, wasIdle); });

    // The unit value is stretched to the bipolar range, so 0.75 becomes 0.5.
    randomValue =
        n >= 0 ? (float) (2.0 * Key::unit (n, Key::randomValue) - 1.0) : CQ7VoiceRandom::nextBipolar (randomSeed);
    // chunkValues multiplies this by the amount and 100 cents, so an amount of 12 starts the note
    // 1200 cents off.
    pitchEnvValue = 1.0f;
}

void SynthVoice::releaseVoice() noexcept
{
    ampEnv.release();
    filterEnv.release();
    env3.release();
    forEachEngine ([] (auto& engine) { engine.release (CQ7Engine::Stop::release); });
}

void SynthVoice::noteOff (int note) noexcept
{
    heldNotes.removeFirst (note);
    if (! heldNotes.empty())
    {
        // Back to the previous key, gliding, without a retrigger.
        currentNote = heldNotes.back();
        targetFreq = noteFrequency (currentNote);
        return;
    }
    // With a pedal holding, the release is only noted; the pedal setters carry it out once no key
    // and neither pedal holds the voice.
    if (sustainDown || sostenutoHeld)
        releasePending = true;
    else
        releaseVoice();
}

void SynthVoice::setSustainPedal (bool down) noexcept
{
    sustainDown = down;
    if (! down && releasePending && heldNotes.empty() && ! sostenutoHeld)
    {
        releaseVoice();
        releasePending = false;
    }
}

void SynthVoice::setSostenutoPedal (bool down) noexcept
{
    if (down)
    {
        // Catches a voice with a held key or a running amp envelope. noteOn clears the flag, so a
        // note started later is not held by this press.
        sostenutoHeld = ! heldNotes.empty() || ampEnv.stage != EnvelopeADSR::idle;
        return;
    }
    sostenutoHeld = false;
    if (! sustainDown && releasePending && heldNotes.empty())
    {
        releaseVoice();
        releasePending = false;
    }
}

void SynthVoice::hardRelease() noexcept
{
    // Keys and pending flags go first, so a later pedal lift has no second release to run. The
    // sustain pedal's own state stays.
    heldNotes.clear();
    sostenutoHeld = false;
    releasePending = false;
    resting = false;
    releaseVoice();
}

void SynthVoice::allSoundOff() noexcept
{
    heldNotes.clear();
    sustainDown = false;
    releasePending = false;
    resting = false;
    // Cleared instead of released, so no release stage follows.
    ampEnv.clear();
    filterEnv.clear();
    env3.clear();
    forEachEngine ([] (auto& engine) { engine.release (CQ7Engine::Stop::allSoundOff); });
}

void SynthVoice::setAftertouch (float value) noexcept
{
    aftertouch = CQ7Math::clamp01 (value);
}

void SynthVoice::setModWheel (float value) noexcept
{
    modWheel = CQ7Math::clamp01 (value);
}

void SynthVoice::setTimbre (float value) noexcept
{
    timbre = CQ7Math::clamp01 (value);
}

void SynthVoice::resetControllers() noexcept
{
    pitchBend = 0.0f;
    modWheel = 0.0f;
    aftertouch = 0.0f;
    // The pedals go through their setters so that a pending release still runs. If both were down,
    // this call leaves it waiting and the sostenuto call completes it.
    setSustainPedal (false);
    setSostenutoPedal (false);
}

void SynthVoice::resetMemberControllers() noexcept
{
    pitchBend = 0.0f;
    aftertouch = 0.0f;
}

void SynthVoice::setLfoRateOverrides (float lfo1Hz, float lfo2Hz) noexcept
{
    // A stamp that no longer matches the part's makes takeParameters read the voice's values
    // again. Unchanged rates skip this, so repeating the same call costs no extra intake.
    if (lfo1Hz != lfoRateOverride || lfo2Hz != lfo2RateOverride)
        ownStamp = 0; // the LFO rates follow at the next intake
    lfoRateOverride = lfo1Hz;
    lfo2RateOverride = lfo2Hz;
}

void SynthVoice::setDriftAndDriveType (float drift, int driveType) noexcept
{
    oscSection.setDrift (drift);
    drive1.type = drive2.type = driveType;
}

void SynthVoice::advanceControlOnly (int n) noexcept
{
    if (! isIdle())
    {
        ControlTick tick;
        for (int done = 0; done < n;)
        {
            const int span = std::min (n - done, kBufferSize);
            const int ran = runControl (span, nullptr, tick);
            done += ran;
            // A short count means control stopped early; going on could loop without progress.
            if (ran < span)
                break;
        }
    }
    // Control has moved on without chunkState, so the next rendered chunk must start at its own
    // values instead of ramping from old ones.
    singleSampleNext = true;
}

void SynthVoice::restartForNewSound (float velocity) noexcept
{
    HeldNotes kept;
    const int stage = ampEnv.stage;
    // Attack counts whatever its peak, since noteOn has just zeroed outputPeak and a new note may
    // not have sounded yet.
    const bool clearlySounding =
        stage == EnvelopeADSR::attack ||
        ((stage == EnvelopeADSR::decay || stage == EnvelopeADSR::sustainStage) && outputPeak >= kKeepPeak);
    if (! heldNotes.empty() && clearlySounding)
        kept = heldNotes;

    // Copied before reset() so the pedals, which may still be down, can be put back.
    const bool sostenuto = sostenutoHeld;
    const bool sustain = sustainDown;
    reset();
    sustainDown = sustain;

    if (kept.empty())
        return;

    // The last key is left to noteOn, which pushes it itself. With 60, 64 and 67 held, 60 and 64
    // are pushed here and 67 is played, without legato so that it retriggers.
    for (int i = 0; i < kept.size() - 1; ++i)
        heldNotes.push (kept.keys[i]);
    noteOn (kept.back(), velocity, false);
    // Set after noteOn, which clears it.
    sostenutoHeld = sostenuto;
}

bool SynthVoice::sourceExhausted() const noexcept
{
    if (cache == nullptr)
        return false;
    // At a sustain of exactly 0 the envelope mutes the voice, whatever its source still makes.
    if (ampEnv.stage == EnvelopeADSR::sustainStage && ampEnv.sustain == 0.0f)
        return true;

    auto levelOf = [this] (int slot)
    {
        const auto* p = cache->slots[slot];
        return p != nullptr ? p->load (std::memory_order_relaxed) : 0.0f;
    };
    // A level of 0 is not enough: a matrix route can still raise it, so the voice must stay alive.
    if (levelOf (CQ7CacheSlots::subLevel) > 0.0f || matrix.hasRouteTo (ModMatrix::subLvl))
        return false;
    if (levelOf (CQ7CacheSlots::noiseLevel) > 0.0f || matrix.hasRouteTo (ModMatrix::noiseLvl))
        return false;

    const auto* engineSlot = cache->slots[CQ7CacheSlots::engine];
    if (engineSlot == nullptr)
        return false;
    const int engine = CQ7SafeInt::truncate ((double) engineSlot->load (std::memory_order_relaxed));
    return withEngine (*this, engine, [] (const auto& e) { return e.isExhausted(); });
}

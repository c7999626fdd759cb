// Notes, glide and pedals: the held-note stack, per-note start values, retrigger and release.

#include "dsp/voice/SynthVoice.h"

#include "dsp/CQ7Math.h"
#include "dsp/voice/CQ7VoiceRandom.h"
#include "params/ParameterCache.h"
#include "params/SafeInt.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
// Per-note keys: every note number starts from its own, repeatable phases and seeds. The index
// is 16 x unit + field (1 osc 1, 2 osc 2, 3 sub, 4 random source, 5 and 6 LFOs, 8 granular,
// 9 modal; field 0..6 a unison copy, 15 a stream).
namespace Key
{
constexpr std::uint64_t kNoteTag = CQ7VoiceRandom::tag ("CQ7-KE");
constexpr std::uint64_t kIndexStep = 0xD1B54A32D192ED03ULL;

constexpr int osc1Phases = 16, osc1Stream = 31, osc2Phases = 32, osc2Stream = 47, subPhase = 48;
constexpr int randomValue = 64, lfo1 = 80, lfo2 = 96, granular = 128, modal = 144;

constexpr std::uint64_t key (int note, int index) noexcept
{
    return (std::uint64_t) note * CQ7VoiceRandom::kGolden + kNoteTag + (std::uint64_t) index * kIndexStep;
}

constexpr std::uint64_t seed (int note, int index) noexcept
{
    return CQ7VoiceRandom::mix (key (note, index));
}

constexpr double unit (int note, int index) noexcept
{
    return CQ7VoiceRandom::unit (key (note, index));
}
} // namespace Key

constexpr std::uint64_t kModalTag = CQ7VoiceRandom::tag ("CQ7-MO");
constexpr float kKeepPeak = 0.001f; // below this a sustaining voice is not worth restarting

// Velocity response: exponent 0.4 at curve 0, 1 at 0.5 (linear), 2.5 at 1.
float curvedVelocity (float velocity, float curve) noexcept
{
    const float exponent = curve < 0.5f ? 0.4f + 1.2f * curve : 1.0f + 3.0f * (curve - 0.5f);
    return std::clamp (std::pow (std::clamp (velocity, 0.01f, 1.0f), exponent), 0.01f, 1.0f);
}

// Excitation lengths of the modal exciters, in seconds.
float modalExciteSeconds (int exciter) noexcept
{
    return exciter == ModalEngine::strike ? 0.0012f : exciter == ModalEngine::pluck ? 0.006f : 0.003f;
}
} // namespace

float SynthVoice::noteFrequency (int note) noexcept
{
    return (float) (440.0 * std::pow (2.0, (note - 69) / 12.0));
}

void SynthVoice::startLfo (Lfo& lfo, int note, int keyIndex) noexcept
{
    lfo.phase = 0.0;
    if (note >= 0)
        lfo.seed = Key::seed (note, keyIndex);
    lfo.heldValue = CQ7VoiceRandom::nextBipolar (lfo.seed);
}

void SynthVoice::applyPerNoteKeys (int note) noexcept
{
    struct OscKeys
    {
        Oscillator& osc;
        int phases, stream;
    };
    const OscKeys oscs[] = { { osc1, Key::osc1Phases, Key::osc1Stream }, { osc2, Key::osc2Phases, Key::osc2Stream } };

    if (! phaseResetOn)
    {
        for (auto& o : oscs)
        {
            for (int k = 0; k < Oscillator::kMaxCopies; ++k)
                o.osc.phase[k] = Key::unit (note, o.phases + k);
            std::fill (std::begin (o.osc.triState), std::end (o.osc.triState), 0.0f);
            o.osc.clearSyncFrom (0);
        }
        subPhase = Key::unit (note, Key::subPhase);
    }
    for (auto& o : oscs)
    {
        o.osc.stream = Key::seed (note, o.stream);
        o.osc.driftState = 0.0f;
    }
}

void SynthVoice::noteOn (int note, float velocity, bool legato) noexcept
{
    resting = false;
    singleSampleNext = true;

    outputPeak = 0.0f;
    sostenutoHeld = false;
    releasePending = false;
    heldNotes.push (note);

    targetFreq = noteFrequency (note);
    currentNote = note;

    const float curve = velCurveSource != nullptr ? velCurveSource->load (std::memory_order_relaxed) : 0.5f;
    velocityTarget = curvedVelocity (velocity, curve);

    const bool wasIdle = ampEnv.stage == EnvelopeADSR::idle;
    if (wasIdle)
        velocitySmoothed = velocityTarget;

    if (currentFreq <= 0.0f || glideCoef >= 1.0f)
        currentFreq = targetFreq;

    // A legato key only moves the targets; the phrase's first key retriggers.
    if (legato && heldNotes.size() > 1)
        return;

    const int n = heldNotes.back();
    if (wasIdle && n >= 0)
        applyPerNoteKeys (n);

    if (phaseResetOn)
    {
        osc1.resetPhases();
        osc2.resetPhases();
    }

    // Engine pitches.
    granular.freq = std::clamp (currentFreq, 20.0f, 20000.0f);
    additive.frequency = currentFreq;
    modal.setFrequency (currentFreq);
    wavetable.freq = std::max (currentFreq, 1.0f);
    for (auto& op : fm.ops)
        op.baseFreq = currentFreq;

    if (wasIdle)
    {
        clearFilterAndDriveStates();
        fm.clearRunningState();
        granular.clearGrains();
        filterEnv.level = 0.0f;
        env3.level = 0.0f;
        dcState = 0.0f;
        dcFade = 1.0f;
        dcHold = 0;
        startLfo (lfo1, n, Key::lfo1);
        startLfo (lfo2, n, Key::lfo2);
    }

    // A sounding voice attacks from its current level.
    ampEnv.noteOn();
    filterEnv.noteOn();
    env3.noteOn();
    for (auto& op : fm.ops)
        op.env.noteOn();

    karplus.noteStart (n, wasIdle);

    granular.note = n;
    granular.spawning = 1;
    if (granular.liveMask == 0)
        granular.spawnAccum = 0.0f;
    if (n >= 0)
        granular.rngState = Key::seed (n, Key::granular);

    if (wasIdle)
    {
        additive.clearRunningState();
        additive.snapMorph = true;
        modal.clearRunningState();
    }

    modal.exciter = modal.exciterParam;
    const bool continuous = modal.exciter == ModalEngine::bow || modal.exciter == ModalEngine::blow;
    if (continuous)
    {
        if (n >= 0)
            modal.bowSeed = Key::seed (n, Key::modal);
    }
    else
    {
        modal.strikeSeed = kModalTag;
    }
    const int exciteSamples =
        std::max (CQ7SafeInt::truncate ((double) (modalExciteSeconds (modal.exciter) * modal.sampleRate)), 1);
    modal.exciteLeft = continuous ? -1 : exciteSamples;
    modal.burstAmp = 1.0f / std::sqrt ((float) exciteSamples);
    modal.exciterOn = 1;

    wavetable.noteStart (wasIdle);

    randomValue =
        n >= 0 ? (float) (2.0 * Key::unit (n, Key::randomValue) - 1.0) : CQ7VoiceRandom::nextBipolar (randomSeed);
    pitchEnvValue = 1.0f;
}

void SynthVoice::releaseVoice() noexcept
{
    ampEnv.release();
    filterEnv.release();
    env3.release();
    for (auto& op : fm.ops)
        op.env.release();

    if (karplus.excite == 2) // "Bow" stops with the key
        karplus.bowing = 0;
    granular.spawning = 0;
    modal.exciterOn = 0;
    if (modal.exciteLeft == -1)
        modal.exciteLeft = 0;
    wavetable.morphEnv.release();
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
    ampEnv.clear();
    filterEnv.clear();
    env3.clear();
    for (auto& fmOp : fm.ops)
        fmOp.env.release();
    const auto morph = wavetable.morphEnv;
    releaseVoice();
    wavetable.morphEnv = morph;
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
    lfoRateOverride = lfo1Hz;
    lfo2RateOverride = lfo2Hz;
}

void SynthVoice::setDriftAndDriveType (float drift, int driveType) noexcept
{
    osc1.driftAmount = osc2.driftAmount = drift;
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
            if (ran < span)
                break;
        }
    }
    singleSampleNext = true;
}

void SynthVoice::restartForNewSound (float velocity) noexcept
{
    HeldNotes kept;
    const int stage = ampEnv.stage;
    const bool clearlySounding =
        stage == EnvelopeADSR::attack ||
        ((stage == EnvelopeADSR::decay || stage == EnvelopeADSR::sustainStage) && outputPeak >= kKeepPeak);
    if (! heldNotes.empty() && clearlySounding)
        kept = heldNotes;

    const bool sostenuto = sostenutoHeld;
    const bool sustain = sustainDown;
    reset();
    sustainDown = sustain;

    if (kept.empty())
        return;

    for (int i = 0; i < kept.size() - 1; ++i)
        heldNotes.push (kept.keys[i]);
    noteOn (kept.back(), velocity, false);
    sostenutoHeld = sostenuto;
}

bool SynthVoice::sourceExhausted() const noexcept
{
    if (cache == nullptr)
        return false;
    if (ampEnv.stage == EnvelopeADSR::sustainStage && ampEnv.sustain == 0.0f)
        return true;

    auto levelOf = [this] (int slot)
    {
        const auto* p = cache->slots[slot];
        return p != nullptr ? p->load (std::memory_order_relaxed) : 0.0f;
    };
    if (levelOf (CQ7CacheSlots::subLevel) > 0.0f || matrix.hasRouteTo (ModMatrix::subLvl))
        return false;
    if (levelOf (CQ7CacheSlots::noiseLevel) > 0.0f || matrix.hasRouteTo (ModMatrix::noiseLvl))
        return false;

    const auto* engineSlot = cache->slots[CQ7CacheSlots::engine];
    if (engineSlot == nullptr)
        return false;
    switch (CQ7SafeInt::truncate ((double) engineSlot->load (std::memory_order_relaxed)))
    {
        case fmEngine:
            return fm.carriersDead();
        case karplusStrong:
            return karplus.isExhausted (0.0f);
        case granularEngine:
            return granular.spawning == 0 && granular.liveMask == 0;
        case modalEngine:
            return modal.isSilent();
        default:
            return false; // subtractive, additive and wavetable never fall silent by themselves
    }
}

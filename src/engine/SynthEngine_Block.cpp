// The block loop: the parts set up and rendered chunk by chunk in planned rounds, then the bus
// mix, the master stage and the part buses. Audio thread only; no lock is taken.

#include "engine/SynthEngine.h"

#include "dsp/fx/CQ7Fx.h"
#include "engine/CQ7Clock.h"
#include "engine/CQ7EngineStats.h"
#include "engine/CQ7FxChain.h"
#include "engine/CQ7Output.h"
#include "params/CQ7Choices.h"
#include "params/ParameterCache.h"
#include "params/SafeInt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
namespace Slot = CQ7CacheSlots;
using SwitchState = SynthPart::SwitchState;

constexpr float kRestPeak = 1.5848933e-5f; // -96 dB
constexpr float kFollowerSilent = 1e-6f;
constexpr double kGainRampSeconds = 0.02; // level, pan, mute and output-gain changes glide this long
constexpr std::uint32_t kAllFxSlots = (1u << CQ7Limits::kFxSlots) - 1u;

constexpr int kSlotKind[CQ7Limits::kFxSlots] { Slot::fxSlot1, Slot::fxSlot2, Slot::fxSlot3, Slot::fxSlot4,
                                               Slot::fxSlot5, Slot::fxSlot6, Slot::fxSlot7, Slot::fxSlot8 };
constexpr int kSlotOn[CQ7Limits::kFxSlots] { Slot::fxSlot1On, Slot::fxSlot2On, Slot::fxSlot3On, Slot::fxSlot4On,
                                             Slot::fxSlot5On, Slot::fxSlot6On, Slot::fxSlot7On, Slot::fxSlot8On };

float valueOf (const ParameterCache& cache, int slot, float fallback) noexcept
{
    const auto* value = slot >= 0 ? cache.slots[slot] : nullptr;
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

float valueOf (const std::atomic<float>* value, float fallback) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

int indexOf (const ParameterCache& cache, int slot, int fallback) noexcept
{
    const auto* value = slot >= 0 ? cache.slots[slot] : nullptr;
    return value != nullptr ? CQ7SafeInt::truncate ((double) value->load (std::memory_order_relaxed)) : fallback;
}

// NaN reads as the low end, which every caller's default is.
float clampSafe (float x, float low, float high) noexcept
{
    return std::isnan (x) ? low : std::clamp (x, low, high);
}

// The slot's effect kind as CQ7Fx::kindFromValue reads it, which a stored whole kind number gives
// without rounding.
int slotKind (float value) noexcept
{
    if (value >= 0.0f && value <= (float) (CQ7Limits::kFxKinds - 1) && value == (float) (int) value)
        return (int) value;
    return (int) CQ7Fx::kindFromValue (value);
}

// 10^(dB / 20) as std::pow gives it; 0 dB, the usual value, is 1 exactly.
float gainOfDb (float decibels) noexcept
{
    return decibels == 0.0f ? 1.0f : std::pow (10.0f, decibels / 20.0f);
}

float syncedRate (const ParameterCache& cache, int syncSlot, int noteSlot, double bps) noexcept
{
    if (! (valueOf (cache, syncSlot, 0.0f) > 0.5f))
        return 0.0f;
    const int note = std::clamp (indexOf (cache, noteSlot, 0), 0, (int) CQ7Choices::syncBeats.size() - 1);
    const float rate = (float) (bps / (double) CQ7Choices::syncBeats[(size_t) note]);
    return std::isnan (rate) ? 0.01f : std::clamp (rate, 0.01f, 40.0f);
}
} // namespace

void SynthEngine::renderBlock (int n, const juce::MidiBuffer& midi, const BlockIO& io) noexcept
{
    if (n <= 0)
    {
        processedBlocks.fetch_add (1);
        return;
    }

    // Resume and rate changes: the voices would otherwise carry state of another time or rate.
    const bool suspended = io.suspended;
    if (wasSuspended && ! suspended)
    {
        resetAllParts (io.hostRate);
        applyMasterVolumeNow();
    }
    wasSuspended = suspended;
    const double hostRate = io.hostRate;
    const double engineRate = sampleRate.load();
    if (hostRate > 0.0 && engineRate > 0.0 && std::abs (hostRate - engineRate) > 0.5)
    {
        resetAllParts (hostRate);
        applyMasterVolumeNow();
        sampleRate.exchange (hostRate);
        // Every unit in use keeps times and frequencies of the old rate until it is made again.
        for (auto& part : parts)
            if (part->assigned.load (std::memory_order_relaxed))
                requestFxReconcile (*part, kAllFxSlots);
    }
    const double blockRate = sampleRate.load();
    const double rate = blockRate > 0.0 ? blockRate : (hostRate > 0.0 ? hostRate : 48000.0);

    double tempo = CQ7Limits::kDefaultTempoBpm, reportedTempo = 0.0;
    if (io.hasTempo)
        tempo = reportedTempo = io.tempoBpm;
    if (hostBpm.exchange (reportedTempo) != reportedTempo)
        changeCounter->fetch_add (1);

    noteBlockTiming();

    const float oversampling = valueOf (oversamplingValue, 1.0f);
    oversampleFactor = CQ7Output::oversampleFactor (oversampling, engineRate > 0.0 ? engineRate : hostRate);

    if (mixBuffer.getNumSamples() < n)
        mixBuffer.setSize (3, n, false, true, true);
    mixBuffer.clear (0, n);
    if (partBuffer.getNumSamples() < n)
        partBuffer.setSize (2 * CQ7Limits::kNumParts, n, false, true, true);

    BlockSetup setup;
    setup.n = n;
    setup.rate = rate;
    setup.bps = tempo / 60.0;
    setup.arpTempo = tempo > 1.0 ? tempo : CQ7Limits::kDefaultTempoBpm;
    setup.anyMidi = ! midi.isEmpty();
    setup.midi = &midi;
    setup.gainRampSamples = (int) std::lround (kGainRampSeconds * rate);
    setup.maxChunk = CQ7Output::maxChunk (rate);
    for (const auto& mixer : mixerValues)
        setup.anySolo = setup.anySolo || valueOf (mixer.solo, 0.0f) > 0.5f;

    int renderingParts = 0;
    for (int w = 0; w < CQ7Limits::kNumParts; ++w)
    {
        // A part without a sound and without a request: setUpPart's empty path, taken here.
        const auto& part = *parts[(size_t) w];
        if (! part.assigned.load (std::memory_order_relaxed) && ! part.allNotesOffRequest.load())
        {
            // Left silent at an earlier block, it has only its controllers to hear.
            if ((silentEmptyParts & (1u << w)) == 0 || setup.anyMidi)
                setUpEmptyPart (w, setup);
        }
        else
            setUpPart (w, setup);
        renderingParts += partRuns[(size_t) w].rendering ? 1 : 0;
    }

    // One helper fewer than the parts that render: the audio thread takes a part of its own.
    workers.setActiveHelpers (
        multicore.load (std::memory_order_relaxed) ? std::min (workers.workerCount(), renderingParts - 1) : 0);
    renderRounds();
    workers.setActiveHelpers (0);

    mixParts (io, n);
    runMasterStage (io, n, rate);
    runPartBuses (io, n);

    outputLevel.exchange (outputPeakFollower);
    processedBlocks.fetch_add (1);
}

// The time of this block and the smoothed peak of the intervals between blocks, which the owner's
// watchdogs scale their patience with.
void SynthEngine::noteBlockTiming() noexcept
{
    const auto now = CQ7Clock::nowMs();
    lastBlockMs.store (now, std::memory_order_relaxed);
    if (lastCallbackMs != 0)
    {
        const std::uint32_t interval = now - lastCallbackMs;
        callbackIntervalPeakMs =
            interval >= 2001
                ? 0.0
                : std::max (callbackIntervalPeakMs * std::exp (-(double) interval / 4000.0), (double) interval);
    }
    lastCallbackMs = now;
    callbackIntervalMs.store ((float) callbackIntervalPeakMs, std::memory_order_relaxed);
}

void SynthEngine::setUpPart (int w, const BlockSetup& setup) noexcept
{
    auto& part = *parts[(size_t) w];
    auto& run = partRuns[(size_t) w];
    const bool assigned = part.assigned.load (std::memory_order_relaxed);

    // A plain load first: the exchange is a locked operation, and a request is rare.
    if (part.allNotesOffRequest.load() && part.allNotesOffRequest.exchange (false))
    {
        if (assigned)
        {
            part.pool.allNotesOff();
        }
        else
        {
            // Release tails would freeze in an unrendered part and come back with the next sound.
            part.pool.reset (setup.rate);
            part.levelFollower = 0.0f;
        }
    }

    if (! assigned)
    {
        setUpEmptyPart (w, setup);
        return;
    }
    silentEmptyParts &= ~(1u << w);
    run.rendering = run.rendered = false;

    auto& pool = part.pool;

    // Mixer.
    const auto& mixer = mixerValues[(size_t) w];
    const float level = CQ7Output::levelGain (valueOf (mixer.level, 0.0f));
    const auto [panLeft, panRight] = CQ7Output::panGains (valueOf (mixer.pan, 0.0f));
    float audibleFactor = 1.0f;
    if (valueOf (mixer.mute, 0.0f) > 0.5f)
        audibleFactor = 0.0f;
    else if (setup.anySolo)
        audibleFactor = valueOf (mixer.solo, 0.0f) > 0.5f ? 1.0f : 0.0f;

    const bool restart = advanceSoundSwitch (part, (float) setup.rate);

    if (part.nanFlags != 0)
    {
        const int flags = part.nanFlags;
        part.nanFlags = 0;
        if ((flags & 2) != 0)
        {
            pool.reset (setup.rate);
            part.levelFollower = 0.0f;
            CQ7EngineStats::voiceNanRecoveriesForTests.fetch_add (1, std::memory_order_relaxed);
        }
        if ((flags & 1) != 0)
        {
            resetLiveFxState (part);
            CQ7EngineStats::fxNanRecoveriesForTests.fetch_add (1, std::memory_order_relaxed);
        }
    }

    setUpVoices (part, setup);

    auto& fx = run.fx;
    setUpPartFlags (part, fx, setup, restart);
    fx.parkLevel = CQ7FxChain::parkLevel (fx, level, panLeft, panRight);

    const int mpeMode = fx.mpeOn ? 1 : 0;
    if ((part.lastMpeMode == 0 || part.lastMpeMode == 1) && part.lastMpeMode != mpeMode)
        pool.allNotesOff();
    part.lastMpeMode = mpeMode;

    if (restart)
    {
        for (auto& slot : pool.slots)
            slot.voice.restartForNewSound (slot.velocity);
        part.levelFollower = 0.0f;
        resetLiveFxState (part);
    }

    // Skip test.
    bool skip = fx.steady &&
                (! fx.hasUnits || (part.fxParked && 0.0f < fx.parkLevel && fx.parkLevel > part.fxParkedLevel)) &&
                ! fx.arpOn && ! restart && ! setup.anyMidi &&
                part.switchState.load (std::memory_order_relaxed) == SwitchState::idle &&
                std::clamp (4.0f * part.levelFollower, 0.0f, 1.0f) <= kFollowerSilent;
    for (int s = 0; skip && s < VoicePool::kSlots; ++s)
        skip = pool.slots[s].voice.isIdle() || pool.slots[s].voice.resting;

    if (skip)
    {
        skipPart (part, setup.n);
        return;
    }

    run.part = &part;
    run.partIndex = w;
    run.blockEnd = setup.n;
    run.renderPos = 0;
    run.chunkLength = 0;
    run.pos = 0;
    run.direct = false;
    run.chunkCount = run.chunkNext = run.opCount = 0;
    run.maxChunk = pool.sampleRate == setup.rate ? setup.maxChunk : CQ7Output::maxChunk (pool.sampleRate);
    run.gainLeft = level * panLeft * audibleFactor;
    run.gainRight = level * panRight * audibleFactor;
    const float gainTargets[GainRamp::kGains] { fx.outputGain, run.gainLeft, run.gainRight };
    part.gainRamp.setTargets (gainTargets, setup.gainRampSamples);
    run.blockPeak = 0.0f;
    run.midiPos = setup.midi->data.begin();
    run.midiEnd = setup.midi->data.end();
    run.outLeft = partBuffer.getWritePointer (2 * w);
    run.outRight = partBuffer.getWritePointer (2 * w + 1);
    run.rendering = run.rendered = true;
}

// A part without a sound renders nothing: it is not heard, its gains start afresh with its next
// sound, its crossfades end, and it is not rendering. Once it is so it stays so until it is set up
// with a sound, so later blocks only pass its controllers.
void SynthEngine::setUpEmptyPart (int w, const BlockSetup& setup) noexcept
{
    const std::uint32_t bit = 1u << w;
    if ((silentEmptyParts & bit) == 0)
    {
        auto& part = *parts[(size_t) w];
        part.audible.store (false, std::memory_order_relaxed);
        part.gainRamp.invalidate();
        dropFxSwaps (part);
        auto& run = partRuns[(size_t) w];
        run.rendering = run.rendered = false;
        silentEmptyParts |= bit;
    }
    if (setup.anyMidi)
        controllerPassForEmptyPart (w, *setup.midi);
}

// The switch fade's steps at this rate, and a new request or acknowledgement taken in. Returns
// true when the new sound starts in this block (the part was silent and its patch is live).
bool SynthEngine::advanceSoundSwitch (SynthPart& part, float rate) noexcept
{
    part.switchOutStep = 1.0f / (0.01f * rate);
    part.switchInStep = 1.0f / (0.15f * rate);
    auto state = part.switchState.load (std::memory_order_relaxed);
    const auto request = part.switchRequest.load (std::memory_order_relaxed);
    if (request != part.switchSeen)
    {
        part.switchSeen = request;
        if (part.switchAck.load (std::memory_order_relaxed) != request &&
            (state == SwitchState::idle || state == SwitchState::fadingIn))
            state = SwitchState::fadingOut;
    }
    bool restart = false;
    if ((state == SwitchState::fadingOut || state == SwitchState::silent) &&
        part.switchAck.load (std::memory_order_relaxed) == request)
    {
        restart = state == SwitchState::silent;
        state = SwitchState::fadingIn;
        part.switchFadeIn = std::sqrt (part.switchGain);
    }
    part.switchState.store (state, std::memory_order_relaxed);
    return restart;
}

// The voices' parameters of the block, the part's oversampling and the rest test.
void SynthEngine::setUpVoices (SynthPart& part, const BlockSetup& setup) noexcept
{
    const auto& cache = part.cache;
    auto& pool = part.pool;
    const float lfoRate1 = syncedRate (cache, Slot::lfoSync, Slot::lfoSyncNote, setup.bps);
    const float lfoRate2 = syncedRate (cache, Slot::lfo2Sync, Slot::lfo2SyncNote, setup.bps);
    pool.setLfoRateOverrides (lfoRate1, lfoRate2);
    pool.setControls (&cache);
    // A block that changes the oversampling gives every voice all its values before the new factor.
    const bool factorChanges = oversampleFactor != pool.oversampleFactor;
    pool.takeParameters (factorChanges);
    if (factorChanges)
    {
        pool.oversampleFactor = oversampleFactor;
        for (auto& slot : pool.slots)
            slot.voice.setOversampleFactor (oversampleFactor);
    }
    for (auto& slot : pool.slots)
    {
        auto& voice = slot.voice;
        const bool resting = ! voice.isIdle() && voice.outputPeak < kRestPeak && voice.sourceExhausted();
        if (resting && ! voice.resting)
            CQ7EngineStats::voiceRestsForTests.fetch_add (1, std::memory_order_relaxed);
        voice.resting = resting;
    }
}

namespace
{
// The part's flag values of the block, raw; `reading` keeps what they made of them the last time
// they changed. The reading is a function of these values alone (an unbound slot reads as its
// fallback, which gives what the bound default gives), so equal bits give an equal reading.
// Returns true when the reading is new.
bool readPartFlags (const ParameterCache& cache, SynthPart::FlagReading& reading) noexcept
{
    constexpr int kSlots = CQ7Limits::kFxSlots;
    float v[SynthPart::FlagReading::kValues];
    for (int s = 0; s < kSlots; ++s)
    {
        v[s] = valueOf (cache, kSlotKind[s], 0.0f);
        v[kSlots + s] = valueOf (cache, kSlotOn[s], 1.0f);
    }
    float* const rest = v + 2 * kSlots;
    rest[0] = valueOf (cache, Slot::pitchBendRange, 2.0f);
    rest[1] = valueOf (cache, Slot::masterWidth, 1.0f);
    rest[2] = valueOf (cache, Slot::outputGain, 0.0f);
    rest[3] = valueOf (cache, Slot::arpEnabled, 0.0f);
    rest[4] = valueOf (cache, Slot::arpRate, 0.0f);
    rest[5] = valueOf (cache, Slot::arpGate, 0.5f);
    rest[6] = valueOf (cache, Slot::arpOctaves, 0.0f);
    rest[7] = valueOf (cache, Slot::arpMode, 0.0f);
    rest[8] = valueOf (cache, Slot::oscDrift, 0.0f);
    rest[9] = valueOf (cache, Slot::driveType, 0.0f);
    rest[10] = valueOf (cache, Slot::mpeEnabled, 0.0f);

    std::uint32_t bits[SynthPart::FlagReading::kValues];
    std::memcpy (bits, v, sizeof bits);
    if (reading.valid && std::memcmp (bits, reading.bits, sizeof bits) == 0)
        return false;
    std::memcpy (reading.bits, bits, sizeof bits);
    reading.valid = true;

    // An index slot without a binding reads 0, as a bound 0 does.
    const auto index = [] (float x) { return CQ7SafeInt::truncate ((double) x); };
    for (int s = 0; s < kSlots; ++s)
    {
        // The lifecycle reads kinds by the same rule, so a stored 2.6 is a reverb on both sides.
        reading.slotKinds[s] = slotKind (v[s]);
        reading.slotOn[s] = v[kSlots + s] > 0.5f;
    }
    reading.bendRange = clampSafe (rest[0], 0.0f, 24.0f);
    reading.width = clampSafe (rest[1], 0.0f, 2.0f);
    const float outputDb = rest[2];
    reading.outputGain = gainOfDb (std::isnan (outputDb) ? 0.0f : std::clamp (outputDb, -24.0f, 24.0f));
    reading.arpOn = rest[3] > 0.5f;
    const int rateIndex = std::clamp (index (rest[4]), 0, (int) CQ7Choices::syncBeats.size() - 1);
    reading.arpStepBeats = std::max (0.0625f, CQ7Choices::syncBeats[(size_t) rateIndex]);
    reading.arpGate = clampSafe (rest[5], 0.05f, 1.0f);
    const int octaveIndex = index (rest[6]);
    reading.arpOctaves = octaveIndex < 0 ? 1 : std::clamp (octaveIndex + 1, 1, CQ7Choices::arpOctaves.size());
    reading.arpMode = std::clamp (index (rest[7]), 0, CQ7Choices::arpMode.size() - 1);
    reading.drift = clampSafe (rest[8], 0.0f, 1.0f);
    reading.driveType = std::clamp (index (rest[9]), 0, CQ7Choices::driveType.size() - 1);
    reading.mpeOn = rest[10] > 0.5f;
    return true;
}
} // namespace

// The effect slots, width and gain, the arpeggiator, the drift and drive type and the MPE switch
// of the block.
void SynthEngine::setUpPartFlags (SynthPart& part, BlockFxFlags& fx, const BlockSetup& setup, bool restart) noexcept
{
    auto& pool = part.pool;
    const float rate = (float) setup.rate;
    auto& reading = part.flagReading;
    if (readPartFlags (part.cache, reading))
    {
        fx = BlockFxFlags {};
        for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
        {
            fx.slotKinds[s] = reading.slotKinds[s];
            fx.slotOn[s] = reading.slotOn[s];
            if (part.fxOnRamp[s] < 0.0f)
                part.fxOnRamp[s] = fx.slotOn[s] ? 1.0f : 0.0f;
        }
        fx.bendRange = reading.bendRange;
        fx.width = reading.width;
        fx.outputGain = reading.outputGain;
        fx.arpOn = reading.arpOn;
        fx.mpeOn = reading.mpeOn;
    }
    else
    {
        // Only this set-up writes the flags (and the part set-up the park level), and what they
        // took from the reading holds: the rest is the block's own.
        fx.hasUnits = false;
    }
    fx.snapTargets = restart;
    fx.rampStep = 1.0f / std::max (1.0f, 0.01f * rate);

    setUpFxSlots (part, fx, setup);

    auto& arp = part.arp;
    arp.bpm = setup.arpTempo;
    arp.stepBeats = reading.arpStepBeats;
    arp.gate = reading.arpGate;
    arp.octaves = reading.arpOctaves;
    arp.mode = reading.arpMode;
    if (fx.arpOn != arp.enabled)
    {
        arp.enabled = fx.arpOn;
        arp.clearHeld();
        arp.reset();
        pool.allNotesOff();
    }

    // Only this set-up gives the voices their drift and drive type: they keep them until they change.
    std::uint32_t driftBits = 0;
    std::memcpy (&driftBits, &reading.drift, sizeof driftBits);
    if (! reading.voicesGiven || driftBits != reading.voiceDriftBits || reading.driveType != reading.voiceDriveType)
    {
        for (auto& slot : pool.slots)
            slot.voice.setDriftAndDriveType (reading.drift, reading.driveType);
        reading.voicesGiven = true;
        reading.voiceDriftBits = driftBits;
        reading.voiceDriveType = reading.driveType;
    }

    bool steady = true;
    for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
    {
        const bool hasUnit = fx.units[s] != nullptr;
        const bool rampDone = fx.slotOn[s] ? part.fxOnRamp[s] >= 1.0f : part.fxOnRamp[s] <= 0.0f;
        steady = steady && part.fxSwapLevel[s] >= 1.0f && (! hasUnit || rampDone);
    }
    fx.steady = steady;
}

// A resting voice of a skipped part keeps its envelopes and LFOs moving, so a later note or the
// end of the rest continues at the right phase.
void SynthEngine::skipPart (SynthPart& part, int n) noexcept
{
    auto& pool = part.pool;
    pool.clock += (std::uint64_t) n;
    for (auto& slot : pool.slots)
    {
        auto& voice = slot.voice;
        if (voice.resting && voice.hasParameters())
            voice.advanceControlOnly (n);
    }
    CQ7EngineStats::partSkipsForTests.fetch_add (1, std::memory_order_relaxed);
    part.gainRamp.invalidate(); // silent now: the next rendered block starts at its own gains
    part.fxQuietSamples = 0;    // a skipped block is not heard by the chain, so it never counts towards parking
    part.audible.store (false, std::memory_order_relaxed);
}

// A part that is not rendered any more ends its crossfades at once: the units it faded from are
// retired, and the sweep may free them only once no slot reports them as outgoing.
void SynthEngine::dropFxSwaps (SynthPart& part) noexcept
{
    // Only startFxSwaps begins a crossfade: a part that dropped them has none until it runs again.
    if (part.fxSwapsDropped)
        return;
    for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
    {
        part.fxOutgoing[s] = nullptr;
        part.fxSwapLevel[s] = 1.0f;
        if (part.fxOutgoingPublished[s].load (std::memory_order_relaxed) != nullptr)
            part.fxOutgoingPublished[s].store (nullptr, std::memory_order_release);
    }
    part.fxLastValid = false;
    part.fxSwapsDropped = true;
}

// A part without a sound still hears its channel's controllers that act on the whole instrument,
// its all-notes-off and MIDI learn; it makes no voice operations.
void SynthEngine::controllerPassForEmptyPart (int w, const juce::MidiBuffer& midi) noexcept
{
    // With MPE on, part 1 takes every channel and handles these itself.
    if (w > 0 && parts[0]->assigned.load (std::memory_order_relaxed) && partRuns[0].fx.mpeOn)
        return;

    auto& part = *parts[(size_t) w];
    for (const auto meta : midi)
    {
        if (meta.numBytes < 3)
            continue;
        const int status = meta.data[0];
        if ((status & 0xF0) != 0xB0 || (status & 0x0F) != w)
            continue;
        const int controller = meta.data[1], value = meta.data[2];
        switch (controller)
        {
            case 7:
                midiVolume.exchange ((float) value / 127.0f);
                break;
            case 11:
                midiExpression.exchange ((float) value / 127.0f);
                break;
            case 67:
                softPedal.exchange (value >= 64);
                break;
            case 121:
                midiExpression.exchange (1.0f);
                softPedal.exchange (false);
                break;
            case 123:
                part.arp.clearHeld();
                break;
            default:
                break;
        }
        if (controller != 120 && controller != 123 && controllerSink != nullptr &&
            controllerSink->wantsController (controller))
            controllerSink->handleController (controller, (float) value);
    }
}

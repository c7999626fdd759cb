// The block loop: patches and quick controls in, the parts set up and rendered chunk by chunk in
// planned rounds, then the bus mix, the master stage and the part buses. Audio thread only; the
// only lock taken is the keyboard state's.

#include "processor/PluginProcessor.h"

#include "engine/CQ7Clock.h"
#include "engine/CQ7EngineStats.h"
#include "engine/CQ7Output.h"
#include "params/CQ7Choices.h"
#include "params/SafeInt.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
namespace Slot = CQ7CacheSlots;

// The level under which a voice whose source is exhausted may rest: 10^(-96/20) is about 1.58e-5.
constexpr float kRestPeak = 1.5848933e-5f; // -96 dB
constexpr float kParkHeadroom = 3.981072f; // +12 dB
// Shared by the effect parking level and the skip test in setUpPart, so both treat the same output
// level as silence.
constexpr float kFollowerSilent = 1e-6f;
// Applied per sample in runMasterStage. The follower halves in about 1386 samples, roughly 29 ms
// at 48 kHz, so a higher rate makes it fall faster in time.
constexpr float kPeakRelease = 0.9995f;
// One more than the queue holds: a count that reaches it may not fit, and opBudget can stop
// counting there.
constexpr int kOpBudget = CQ7Limits::kMaxQueuedOps + 1;

constexpr int kSlotKind[CQ7Limits::kFxSlots] { Slot::fxSlot1, Slot::fxSlot2, Slot::fxSlot3, Slot::fxSlot4,
                                               Slot::fxSlot5, Slot::fxSlot6, Slot::fxSlot7, Slot::fxSlot8 };
constexpr int kSlotOn[CQ7Limits::kFxSlots] { Slot::fxSlot1On, Slot::fxSlot2On, Slot::fxSlot3On, Slot::fxSlot4On,
                                             Slot::fxSlot5On, Slot::fxSlot6On, Slot::fxSlot7On, Slot::fxSlot8On };

float valueOf (const ParameterCache& cache, int slot, float fallback) noexcept
{
    // A negative slot or an unbound pointer gives the fallback, so callers need no check of their
    // own. Relaxed order is enough because each parameter is read as an independent number.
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

float syncedRate (const ParameterCache& cache, int syncSlot, int noteSlot, double bps) noexcept
{
    if (! (valueOf (cache, syncSlot, 0.0f) > 0.5f))
        return 0.0f;
    const int note = std::clamp (indexOf (cache, noteSlot, 0), 0, (int) CQ7Choices::syncBeats.size() - 1);
    const float rate = (float) (bps / (double) CQ7Choices::syncBeats[(size_t) note]);
    return std::isnan (rate) ? 0.01f : std::clamp (rate, 0.01f, 40.0f);
}

// Counts the events a part's intake takes at `pos`, stopping once the budget is passed anyway.
int opBudget (const CQ7Render::PartRun& run) noexcept
{
    // A worst-case count, not an exact one: ops already queued, two spare, and two for each event
    // due. With 10 queued and 3 events due the result is 2 + 10 + 6 = 18. Events are counted
    // whatever their channel, so the estimate may be higher than what the part really queues.
    int budget = 2 + run.opCount;
    for (const auto* p = run.midiPos; p != nullptr && p < run.midiEnd && budget < kOpBudget;)
    {
        const auto meta = *juce::MidiBufferIterator (p);
        // The buffer is in time order, so the first event after pos ends the count.
        if (meta.samplePosition > run.pos)
            break;
        budget += 2;
        // Steps over JUCE's packed event layout: a 32-bit sample position, a 16-bit byte count,
        // then the message bytes.
        p += sizeof (std::int32_t) + sizeof (std::uint16_t) + (std::size_t) meta.numBytes;
    }
    return budget;
}

// Picks out the ops that reach beyond their own part. dispatchPlan applies a round holding one on
// the audio thread before any worker starts on it, so a new op kind that touches shared state has
// to be listed here.
bool isSerialOp (const CQ7Render::VoiceOp& op) noexcept
{
    using Op = CQ7Render::VoiceOp;
    return op.kind == Op::NoteOn || op.kind == Op::MpeNoteOn || op.kind == Op::LearnCC;
}

template <typename Field> void countStat (Field& field) noexcept
{
    field.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

CaldrixAudioProcessor::RoundStats& CaldrixAudioProcessor::roundStatsForTests() noexcept
{
    // A function-local static, so the counters are shared by every processor instance in the
    // process.
    static RoundStats stats;
    return stats;
}

void CaldrixAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    // Patches go in before the quick controls and before any parameter is read, so the whole block
    // is set up from one sound.
    for (auto& part : parts)
        part->applyPendingPatch();
    runQuickControlStep();
    buffer.clear();

    // An empty block still takes in patches and quick controls and counts as processed. It leaves
    // the suspend flag and the callback timing alone, so a resume is noticed by the next block
    // that has samples.
    if (n <= 0)
    {
        processedBlocks.fetch_add (1);
        return;
    }

    // The last argument injects the on-screen keyboard's queued notes into midi. It has to come
    // before setup.anyMidi is read and before the parts take pointers into the buffer.
    keyboardState.processNextMidiBuffer (midi, 0, n, true);

    // Resume and rate changes: the voices would otherwise carry state of another time or rate.
    const bool suspended = isSuspended();
    if (wasSuspended && ! suspended)
    {
        resetAllParts (getSampleRate());
        applyMasterVolumeNow();
    }
    wasSuspended = suspended;
    const double hostRate = getSampleRate();
    const double engineRate = sampleRate.load();
    // The half-hertz tolerance keeps rounding in the host's reported rate from resetting the
    // voices. Both rates must be known, so a zero on either side does not count as a change.
    if (hostRate > 0.0 && engineRate > 0.0 && std::abs (hostRate - engineRate) > 0.5)
    {
        resetAllParts (hostRate);
        applyMasterVolumeNow();
        sampleRate.exchange (hostRate);
    }
    // Read again because the branch above may just have replaced it. The fallbacks keep the rate
    // above zero, which the divisions in setUpPart rely on.
    const double blockRate = sampleRate.load();
    const double rate = blockRate > 0.0 ? blockRate : (hostRate > 0.0 ? hostRate : 48000.0);

    // Two values are kept because they answer different questions: tempo always has something to
    // run on, while reportedTempo stays 0 when the host gives none, so hostBpm shows that absence.
    // The change counter moves only when the reported value differs from the last block's.
    double tempo = CQ7Limits::kDefaultTempoBpm, reportedTempo = 0.0;
    if (auto* playHead = getPlayHead())
        if (auto position = playHead->getPosition())
            if (auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm))
                tempo = reportedTempo = *bpm;
    if (hostBpm.exchange (reportedTempo) != reportedTempo)
        changeCounter.fetch_add (1);

    const auto now = CQ7Clock::nowMs();
    lastBlockMs.store (now, std::memory_order_relaxed);
    if (lastCallbackMs != 0)
    {
        // Unsigned subtraction gives the right interval across a wrap of the millisecond counter.
        // The peak decays with a 4 second time constant: a peak of 20 ms followed by a 10 ms
        // interval becomes 20 * exp(-0.0025), about 19.95. A gap of 2001 ms or more is taken as a
        // pause and clears the peak instead of being recorded.
        const std::uint32_t interval = now - lastCallbackMs;
        callbackIntervalPeakMs =
            interval >= 2001
                ? 0.0
                : std::max (callbackIntervalPeakMs * std::exp (-(double) interval / 4000.0), (double) interval);
    }
    lastCallbackMs = now;
    callbackIntervalMs.store ((float) callbackIntervalPeakMs, std::memory_order_relaxed);

    const float oversampling = valueOf (oversamplingValue, 1.0f);
    oversampleFactor = CQ7Output::oversampleFactor (oversampling, engineRate > 0.0 ? engineRate : hostRate);

    // Channels 0 and 1 carry the stereo mix and channel 2 the gain of each sample, which
    // runMasterStage writes for runPartBuses. The buffer grows only when a block is longer than it
    // has room for.
    if (mixBuffer.getNumSamples() < n)
        mixBuffer.setSize (3, n, false, true, true);
    mixBuffer.clear (0, n);
    if (partBuffer.getNumSamples() < n)
        partBuffer.setSize (2 * CQ7Limits::kNumParts, n, false, true, true);
    // Cleared for all parts up front, because setUpPart returns early for an unassigned or skipped
    // part and mixParts would otherwise add old audio from partBuffer, which is not cleared per
    // block.
    for (auto& run : partRuns)
        run.rendering = run.rendered = false;

    BlockSetup setup;
    setup.n = n;
    setup.rate = rate;
    setup.bps = tempo / 60.0;
    setup.arpTempo = tempo > 1.0 ? tempo : CQ7Limits::kDefaultTempoBpm;
    setup.anyMidi = ! midi.isEmpty();
    setup.midi = &midi;
    // Solo has to be known across all mixers before the first part is set up, since one soloed
    // part silences the others. A soloed part without a sound counts too.
    for (const auto& mixer : mixerValues)
        setup.anySolo = setup.anySolo || valueOf (mixer.solo, 0.0f) > 0.5f;

    for (int w = 0; w < CQ7Limits::kNumParts; ++w)
        setUpPart (w, setup);

    // One helper fewer than the parts that render: the audio thread takes a part of its own.
    int renderingParts = 0;
    for (const auto& run : partRuns)
        renderingParts += run.rendering ? 1 : 0;
    workers.setActiveHelpers (
        multicore.load (std::memory_order_relaxed) ? std::min (workers.workerCount(), renderingParts - 1) : 0);
    renderRounds();
    workers.setActiveHelpers (0);

    mixParts (buffer, n);
    runMasterStage (buffer, n, rate);
    runPartBuses (buffer, n);

    outputLevel.exchange (outputPeakFollower);
    processedBlocks.fetch_add (1);
}

// Brings one part up to date for the block and decides whether it renders. Parameters reach the
// voices and effects first, then a restart for a new sound, then the skip test. run.rendering is
// set only at the very end, so every early return leaves the part out of the rounds and the mix.
void CaldrixAudioProcessor::setUpPart (int w, const BlockSetup& setup) noexcept
{
    auto& part = *parts[(size_t) w];
    auto& run = partRuns[(size_t) w];
    const bool assigned = part.assigned.load (std::memory_order_relaxed);

    // The exchange consumes the request, so one request acts in one block even when another thread
    // raises it again meanwhile.
    if (part.allNotesOffRequest.exchange (false))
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
        part.audible.store (false, std::memory_order_relaxed);
        if (setup.anyMidi)
            controllerPassForEmptyPart (w, *setup.midi);
        return;
    }
    run.rendering = run.rendered = false;

    const auto& cache = part.cache;
    auto& pool = part.pool;

    // Mixer.
    const auto& mixer = mixerValues[(size_t) w];
    const float level = CQ7Output::levelGain (valueOf (mixer.level, 0.0f));
    const auto [panLeft, panRight] = CQ7Output::panGains (valueOf (mixer.pan, 0.0f));
    // Mute wins over solo. The factor only enters the final gains, so a muted part goes on
    // rendering and its voices and effects are in the right place when it is unmuted.
    float audibleFactor = 1.0f;
    if (valueOf (mixer.mute, 0.0f) > 0.5f)
        audibleFactor = 0.0f;
    else if (setup.anySolo)
        audibleFactor = valueOf (mixer.solo, 0.0f) > 0.5f ? 1.0f : 0.0f;

    // Sound switch.
    const float rate = (float) setup.rate;
    // Full fades take 10 ms out and 150 ms in: 480 and 7200 samples at 48 kHz.
    part.switchOutStep = 1.0f / (0.01f * rate);
    part.switchInStep = 1.0f / (0.15f * rate);
    auto state = part.switchState.load (std::memory_order_relaxed);
    const auto request = part.switchRequest.load (std::memory_order_relaxed);
    // A new request starts the switch, state 1, only from state 0 or 3 and only if it is not yet
    // acknowledged. One that arrives already acknowledged is just marked as seen.
    if (request != part.switchSeen)
    {
        part.switchSeen = request;
        if (part.switchAck.load (std::memory_order_relaxed) != request && (state == 0 || state == 3))
            state = 1;
    }
    bool restart = false;
    // The acknowledgement moves the switch to state 3. Coming from state 2 the voices and effects
    // restart; coming from state 1 they carry on. The fade in begins at the root of the present
    // gain, so a gain of 0.25 starts it at 0.5 and not at zero.
    if ((state == 1 || state == 2) && part.switchAck.load (std::memory_order_relaxed) == request)
    {
        restart = state == 2;
        state = 3;
        part.switchFadeIn = std::sqrt (part.switchGain);
    }
    part.switchState.store (state, std::memory_order_relaxed);

    // Bit 2 resets the voices and bit 1 the effects; a value of 3 does both. The flags are cleared
    // first so that each report is handled once.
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

    // Voices.
    const float lfoRate1 = syncedRate (cache, Slot::lfoSync, Slot::lfoSyncNote, setup.bps);
    const float lfoRate2 = syncedRate (cache, Slot::lfo2Sync, Slot::lfo2SyncNote, setup.bps);
    for (auto& slot : pool.slots)
        slot.voice.setLfoRateOverrides (lfoRate1, lfoRate2);
    pool.setControls (&cache);
    for (auto& slot : pool.slots)
        slot.voice.updateFromParameters (cache);
    if (oversampleFactor != pool.oversampleFactor)
    {
        pool.oversampleFactor = oversampleFactor;
        for (auto& slot : pool.slots)
            slot.voice.setOversampleFactor (oversampleFactor);
    }
    for (auto& slot : pool.slots)
    {
        auto& voice = slot.voice;
        // A voice that is still held but has run out of source and fallen below -96 dB. It does
        // not keep the part from being skipped, and the counter below moves only when a voice
        // enters the rest, not in each block it stays there.
        const bool resting = ! voice.isIdle() && voice.outputPeak < kRestPeak && voice.sourceExhausted();
        if (resting && ! voice.resting)
            CQ7EngineStats::voiceRestsForTests.fetch_add (1, std::memory_order_relaxed);
        voice.resting = resting;
    }

    // Effect and MIDI flags.
    auto& fx = run.fx;
    fx = BlockFxFlags {};
    fx.snapTargets = restart;
    for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
    {
        fx.slotKinds[s] = std::clamp (indexOf (cache, kSlotKind[s], 0), 0, CQ7Choices::fxSlot.size() - 1);
        fx.slotOn[s] = valueOf (cache, kSlotOn[s], 1.0f) > 0.5f;
        // A negative ramp means the slot has not been set yet. It starts at its target, so the
        // first block has no fade.
        if (part.fxOnRamp[s] < 0.0f)
            part.fxOnRamp[s] = fx.slotOn[s] ? 1.0f : 0.0f;
    }
    fx.rampStep = 1.0f / std::max (1.0f, 0.01f * rate);
    fx.bendRange = clampSafe (valueOf (cache, Slot::pitchBendRange, 2.0f), 0.0f, 24.0f);

    // fx was emptied above, and fx.units is still empty until this call. The steady test further
    // down reads it, so the call has to stay before that test.
    setUpFxSlots (part, fx, setup);

    fx.width = clampSafe (valueOf (cache, Slot::masterWidth, 1.0f), 0.0f, 2.0f);
    const float outputDb = valueOf (cache, Slot::outputGain, 0.0f);
    fx.outputGain = std::pow (10.0f, (std::isnan (outputDb) ? 0.0f : std::clamp (outputDb, -24.0f, 24.0f)) / 20.0f);
    fx.arpOn = valueOf (cache, Slot::arpEnabled, 0.0f) > 0.5f;

    auto& arp = part.arp;
    arp.bpm = setup.arpTempo;
    const int rateIndex = std::clamp (indexOf (cache, Slot::arpRate, 0), 0, (int) CQ7Choices::syncBeats.size() - 1);
    // The floor of 1/16 beat limits how fast steps can follow one another: 31.25 ms at 120 BPM.
    arp.stepBeats = std::max (0.0625f, CQ7Choices::syncBeats[(size_t) rateIndex]);
    arp.gate = clampSafe (valueOf (cache, Slot::arpGate, 0.5f), 0.05f, 1.0f);
    const int octaveIndex = indexOf (cache, Slot::arpOctaves, 0);
    arp.octaves = octaveIndex < 0 ? 1 : std::clamp (octaveIndex + 1, 1, CQ7Choices::arpOctaves.size());
    arp.mode = std::clamp (indexOf (cache, Slot::arpMode, 0), 0, CQ7Choices::arpMode.size() - 1);
    // Turning the arpeggiator on or off changes who plays the held keys, so the held list is
    // dropped and sounding notes are released instead of waiting for a note-off in the new mode.
    if (fx.arpOn != arp.enabled)
    {
        arp.enabled = fx.arpOn;
        arp.clearHeld();
        arp.reset();
        pool.allNotesOff();
    }

    const float drift = clampSafe (valueOf (cache, Slot::oscDrift, 0.0f), 0.0f, 1.0f);
    const int driveType = std::clamp (indexOf (cache, Slot::driveType, 0), 0, CQ7Choices::driveType.size() - 1);
    for (auto& slot : pool.slots)
        slot.voice.setDriftAndDriveType (drift, driveType);

    fx.mpeOn = valueOf (cache, Slot::mpeEnabled, 0.0f) > 0.5f;
    bool steady = true;
    for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
    {
        const bool hasUnit = fx.units[s] != nullptr;
        // A ramp counts as done only at the end that matches its switch. An empty slot has nothing
        // to fade, so its ramp is ignored, but its swap level must still be back at full.
        const bool rampDone = fx.slotOn[s] ? part.fxOnRamp[s] >= 1.0f : part.fxOnRamp[s] <= 0.0f;
        steady = steady && part.fxSwapLevel[s] >= 1.0f && (! hasUnit || rampDone);
    }
    fx.steady = steady;
    if (steady && fx.holdSamples >= 0)
    {
        // The loudest gain that can follow the chain, plus 12 dB. Dividing the silence level by it
        // gives the chain level that stays inaudible at the output: with width, output gain, level
        // and pan all at 1, it is 1e-6 / 3.98, about 2.5e-7. Turning the level up lowers it, which
        // can wake a parked chain.
        const float g =
            std::max (fx.width, 1.0f) * fx.outputGain * level * std::max (panLeft, panRight) * kParkHeadroom;
        fx.parkLevel = g > 0.0f ? kFollowerSilent / g : 0.0f;
    }

    const int mpeMode = fx.mpeOn ? 1 : 0;
    // Notes are released only on a real change between modes 0 and 1. Any other stored value means
    // there was no earlier mode to leave.
    if ((part.lastMpeMode == 0 || part.lastMpeMode == 1) && part.lastMpeMode != mpeMode)
        pool.allNotesOff();
    part.lastMpeMode = mpeMode;

    if (restart)
    {
        // Done after the parameter updates above, so the voices restart with the new sound's
        // settings and their own velocity.
        for (auto& slot : pool.slots)
            slot.voice.restartForNewSound (slot.velocity);
        part.levelFollower = 0.0f;
        resetLiveFxState (part);
    }

    // Skip test.
    bool skip = fx.steady &&
                (! fx.hasUnits || (part.fxParked && 0.0f < fx.parkLevel && fx.parkLevel > part.fxParkedLevel)) &&
                ! fx.arpOn && ! restart && ! setup.anyMidi && state == 0 &&
                std::clamp (4.0f * part.levelFollower, 0.0f, 1.0f) <= kFollowerSilent;
    // One voice that is neither idle nor resting is enough to render the part. The level test
    // above needs a follower of at most 2.5e-7, and with effects present the chain must be parked
    // below the current park level. MIDI for any channel keeps all parts from being skipped.
    for (const auto& slot : pool.slots)
        skip = skip && (slot.voice.isIdle() || slot.voice.resting);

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
    run.maxChunk = CQ7Output::maxChunk (pool.sampleRate);
    run.gainLeft = level * panLeft * audibleFactor;
    run.gainRight = level * panRight * audibleFactor;
    run.blockPeak = 0.0f;
    // These point into the MIDI buffer's own storage, so nothing may add or remove events until
    // the rounds are finished.
    run.midiPos = setup.midi->data.begin();
    run.midiEnd = setup.midi->data.end();
    // Two channels per part: part index 3 writes channels 6 and 7. No two parts share a channel,
    // which lets them render at the same time.
    run.outLeft = partBuffer.getWritePointer (2 * w);
    run.outRight = partBuffer.getWritePointer (2 * w + 1);
    run.rendering = run.rendered = true;
}

// A resting voice of a skipped part keeps its envelopes and LFOs moving, so a later note or the
// end of the rest continues at the right phase.
void CaldrixAudioProcessor::skipPart (SynthPart& part, int n) noexcept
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
    part.fxQuietSamples = 0; // a skipped block is not heard by the chain, so it never counts towards parking
    part.audible.store (false, std::memory_order_relaxed);
}

// A part without a sound still hears its channel's controllers that act on the whole instrument,
// its all-notes-off and MIDI learn; it makes no voice operations.
void CaldrixAudioProcessor::controllerPassForEmptyPart (int w, const juce::MidiBuffer& midi) noexcept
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
        // The channel nibble is compared with the part index, so part index 0 listens on MIDI
        // channel 1.
        if ((status & 0xF0) != 0xB0 || (status & 0x0F) != w)
            continue;
        const int controller = meta.data[1], value = meta.data[2];
        switch (controller)
        {
            case 7:
                // Volume, expression and soft pedal belong to the instrument, not the part, so a
                // controller on an empty part's channel changes the sounding parts as well.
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
        // The mode messages 120 and 123 are kept from MIDI learn. Other controllers go to it even
        // if the switch above has already acted on them, provided they are bound or a learn is
        // armed.
        if (controller != 120 && controller != 123 &&
            (midiLearn.isBound (controller) || midiLearn.armedId().isNotEmpty()))
            midiLearn.handleController (controller, (float) value);
    }
}

// Plans rounds ahead of rendering: each pass takes in the events of the parts that are due,
// records the chunk and moves pos on, while the audio is made later in dispatchPlan. A plan is
// sent off when it is full, when a part runs out of room, or when all parts reach the end of the
// block.
void CaldrixAudioProcessor::renderRounds() noexcept
{
    auto& stats = roundStatsForTests();
    int planned = 0;

    for (;;)
    {
        int slowest = INT_MAX;
        for (const auto& run : partRuns)
            if (run.rendering && run.pos < run.blockEnd)
                slowest = std::min (slowest, (int) run.pos);
        // No part has samples left to plan. What is still planned is rendered, and the next pass
        // finds nothing planned and returns.
        if (slowest == INT_MAX)
        {
            if (planned == 0)
                return;
            dispatchPlan (planned);
            planned = 0;
            continue;
        }

        // A part more than a chunk ahead of the slowest waits for it.
        std::int32_t due[CQ7Limits::kNumParts];
        int dueCount = 0;
        for (int w = 0; w < CQ7Limits::kNumParts; ++w)
        {
            const auto& run = partRuns[(size_t) w];
            // With a maxChunk of 64 and the slowest part at 100, a part at 163 joins the round and
            // one at 164 waits. This keeps ops that reach other parts close to their order in
            // time.
            if (run.rendering && run.pos < run.blockEnd && run.pos < slowest + run.maxChunk)
                due[dueCount++] = w;
        }

        if (planned == CQ7Limits::kMaxPlannedRounds)
        {
            dispatchPlan (planned);
            planned = 0;
            continue;
        }

        bool overBudget = false;
        for (int i = 0; i < dueCount && ! overBudget; ++i)
        {
            const auto& run = partRuns[(size_t) due[i]];
            // Checked for all due parts before any intake, because a round cannot be undone once
            // one part has queued its ops.
            overBudget = run.chunkCount >= PartRun::kMaxRecords || opBudget (run) >= kOpBudget;
        }
        if (overBudget)
        {
            // Dispatching empties the queues, so the same round is tried again with full room. If
            // nothing was planned the queues are already empty and the events alone are too many,
            // which leaves only the direct round.
            if (planned > 0)
            {
                dispatchPlan (planned);
                planned = 0;
            }
            else
            {
                runDirectRound (due, dueCount);
            }
            continue;
        }

        const int q = planned++;
        auto& round = plannedRounds[(size_t) q];
        round.partCount = dueCount;
        round.serialOps = false;
        for (int i = 0; i < dueCount; ++i)
        {
            auto& run = partRuns[(size_t) due[i]];
            round.parts[i] = due[i];
            const int c = run.chunkCount++;
            const int opBegin = run.opCount;
            // The intake appends ops from opBegin onwards and returns the chunk's length. The
            // length must be above zero, since pos advances by nothing else and the loop would not
            // end.
            const int length = partChunkEvents (run);
            bool serial = false;
            for (int k = opBegin; k < run.opCount; ++k)
                serial = serial || isSerialOp (run.ops[k]);
            run.chunks[c] = { length, opBegin, run.opCount, q, serial };
            round.serialOps = round.serialOps || serial;
            run.pos += length;
        }
        if (stats.enabled.load (std::memory_order_relaxed))
        {
            countStat (stats.rounds);
            if (dueCount > stats.largestRound.load (std::memory_order_relaxed))
                stats.largestRound.store (dueCount, std::memory_order_relaxed);
        }
    }
}

// Splits the plan into windows that workers can render without meeting. A window opens at round s
// and runs on until the next round with serial ops: with such ops in rounds 0 and 3 of six, the
// windows are 0 to 2 and 3 to 5. So serial ops occur only in a window's first round.
void CaldrixAudioProcessor::dispatchPlan (int roundCount) noexcept
{
    auto& stats = roundStatsForTests();
    const bool counting = stats.enabled.load (std::memory_order_relaxed);
    if (counting)
        countStat (stats.plans);

    for (int s = 0; s < roundCount;)
    {
        int next = s + 1;
        while (next < roundCount && ! plannedRounds[(size_t) next].serialOps)
            ++next;
        const int last = next - 1;
        const auto& first = plannedRounds[(size_t) s];

        // Ops that reach other parts (the voice budget, MIDI learn) take effect here, in order.
        if (first.serialOps)
            for (int i = 0; i < first.partCount; ++i)
            {
                auto& run = partRuns[(size_t) first.parts[i]];
                // Relies on the previous window's job having moved chunkNext past the chunks it
                // rendered; otherwise old ops would be applied again. All of the record's ops are
                // applied here, serial or not, to keep their order within the part.
                const auto& record = run.chunks[run.chunkNext];
                for (int k = record.opBegin; k < record.opEnd; ++k)
                    applyVoiceOp (*run.part, run.ops[k]);
            }

        std::int32_t jobs[CQ7Limits::kNumParts];
        int jobCount = 0;
        for (int w = 0; w < CQ7Limits::kNumParts; ++w)
        {
            const auto& run = partRuns[(size_t) w];
            // A part whose next chunk lies beyond this window gets no job.
            if (run.chunkNext < run.chunkCount && run.chunks[run.chunkNext].round <= last)
                jobs[jobCount++] = w;
        }

        // The window and the job list live on this stack frame, so runRound must not return before
        // its jobs are done. The serialOps flag tells the job that the first round's ops have
        // already been applied.
        CQ7Render::WindowJob window { this, jobs, s, next, first.serialOps };
        workers.runRound (jobCount, jobs, &runWindowJob, &window);
        if (counting)
            countStat (stats.windows);
        s = next;
    }

    for (auto& run : partRuns)
        run.chunkCount = run.chunkNext = run.opCount = 0;
}

// More events at once than the queue holds: ops are applied as the intake makes them.
void CaldrixAudioProcessor::runDirectRound (const std::int32_t* due, int count) noexcept
{
    // The intake runs for all due parts on the audio thread, in part order, before any of them
    // renders. The direct flag is up only during the intake, so later rounds queue their ops
    // again.
    for (int i = 0; i < count; ++i)
    {
        auto& run = partRuns[(size_t) due[i]];
        run.direct = true;
        const int length = partChunkEvents (run);
        run.chunkLength = length;
        run.direct = false;
        run.pos += length;
    }

    CQ7Render::DirectRoundJob job { this, due };
    workers.runRound (count, due, &runDirectRoundJob, &job);

    auto& stats = roundStatsForTests();
    if (stats.enabled.load (std::memory_order_relaxed))
    {
        countStat (stats.rounds);
        countStat (stats.windows);
        countStat (stats.directRounds);
    }
}

// Null means the bus cannot be used: it is absent, has fewer than two channels, or lies outside
// the host's buffer. mixParts then falls back to the main mix and runPartBuses passes over the
// bus.
float* CaldrixAudioProcessor::partBusChannel (juce::AudioBuffer<float>& buffer, int bus, int channel) const noexcept
{
    const auto* outputBus = getBus (false, bus);
    if (outputBus == nullptr || outputBus->getNumberOfChannels() < 2)
        return nullptr;
    const int index = getChannelIndexInProcessBlockBuffer (false, bus, channel);
    return index >= 0 && index < buffer.getNumChannels() ? buffer.getWritePointer (index) : nullptr;
}

void CaldrixAudioProcessor::mixParts (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    float* mixLeft = mixBuffer.getWritePointer (0);
    float* mixRight = mixBuffer.getWritePointer (1);
    for (int w = 0; w < CQ7Limits::kNumParts; ++w)
    {
        const auto& run = partRuns[(size_t) w];
        if (! run.rendered)
            continue;
        // 0 or a number out of range means the main mix. Several parts may choose the same bus,
        // since they are added together onto the silence processBlock cleared at its start.
        const int output = CQ7SafeInt::truncate ((double) valueOf (mixerValues[(size_t) w].output, 0.0f));
        float* left = mixLeft;
        float* right = mixRight;
        if (output >= 1 && output <= CQ7Limits::kNumParts)
        {
            auto* busLeft = partBusChannel (buffer, output, 0);
            auto* busRight = partBusChannel (buffer, output, 1);
            if (busLeft != nullptr && busRight != nullptr)
            {
                left = busLeft;
                right = busRight;
            }
        }
        juce::FloatVectorOperations::add (left, run.outLeft, n);
        juce::FloatVectorOperations::add (right, run.outRight, n);
    }
}

void CaldrixAudioProcessor::runMasterStage (juce::AudioBuffer<float>& buffer, int n, double rate) noexcept
{
    const float midiGain =
        midiVolume.load (std::memory_order_relaxed) * midiExpression.load (std::memory_order_relaxed);
    masterGainTarget = CQ7Output::masterTargetGain (valueOf (masterVolumeValue, 0.0f));
    const float bypassTarget = valueOf (hostBypassValue, 0.0f) > 0.5f ? 0.0f : 1.0f;
    const float safeRate = (float) std::max (1.0, rate);
    // Gain per sample for a full 0 to 1 move: 20 ms for the master volume and 5 ms for the bypass,
    // or 960 and 240 samples at 48 kHz.
    const float masterStep = 1.0f / (0.02f * safeRate);
    const float bypassStep = 1.0f / (0.005f * safeRate);

    const auto* mainBus = getBus (false, 0);
    const int mainChannels =
        std::min (mainBus != nullptr ? mainBus->getNumberOfChannels() : 0, buffer.getNumChannels());
    float* outLeft = mainChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    float* outRight = mainChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    const float* mixLeft = mixBuffer.getReadPointer (0);
    const float* mixRight = mixBuffer.getReadPointer (1);
    float* busGain = mixBuffer.getWritePointer (2);

    const auto approach = [] (float value, float target, float step) noexcept
    {
        // The min and max stop the last step from overshooting, so the value lands exactly on the
        // target and the comparison with 1.0f below can succeed.
        if (value < target)
            return std::min (target, value + step);
        if (value > target)
            return std::max (target, value - step);
        return target;
    };

    for (int i = 0; i < n; ++i)
    {
        float l = mixLeft[i] * midiGain;
        float r = mixRight[i] * midiGain;
        masterGain = approach (masterGain, masterGainTarget, masterStep);
        if (masterGain != 1.0f)
        {
            l *= masterGain;
            r *= masterGain;
        }
        l = CQ7Output::softClip (l);
        r = CQ7Output::softClip (r);
        bypassGain = approach (bypassGain, bypassTarget, bypassStep);
        l *= bypassGain;
        r *= bypassGain;
        // Stored even when there is no main output, because the part buses take their volume,
        // expression and bypass from it.
        busGain[i] = masterGain * midiGain * bypassGain;

        // A right channel implies a left one, as both come from mainChannels. A mono bus gets the
        // average of the two sides.
        if (outRight != nullptr)
        {
            outLeft[i] = l;
            outRight[i] = r;
        }
        else if (outLeft != nullptr)
        {
            outLeft[i] = (l + r) * 0.5f;
        }
        // Measured after the clip and the bypass fade but before the mono average. It rises at
        // once and falls by kPeakRelease per sample.
        const float peak = std::max (std::abs (l), std::abs (r));
        outputPeakFollower = peak > outputPeakFollower ? peak : outputPeakFollower * kPeakRelease;
    }
}

// Part buses get the main bus's gain per sample and their own clip, after the bypass fade.
void CaldrixAudioProcessor::runPartBuses (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    // Holds this block's values only after runMasterStage has run.
    const float* gain = mixBuffer.getReadPointer (2);
    for (int bus = 1; bus <= CQ7Limits::kNumParts; ++bus)
    {
        float* left = partBusChannel (buffer, bus, 0);
        float* right = partBusChannel (buffer, bus, 1);
        if (left == nullptr || right == nullptr)
            continue;
        for (int i = 0; i < n; ++i)
        {
            left[i] = CQ7Output::softClip (left[i] * gain[i]);
            right[i] = CQ7Output::softClip (right[i] * gain[i]);
        }
    }
}

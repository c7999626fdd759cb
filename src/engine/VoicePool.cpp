/*
 * Decides which of a part's voices plays each note and takes those voices through the stages of a
 * chunk. Controls come first: setControls reads the voice count, legato and steal mode that note
 * handling depends on, and takeParameters passes the cached values to the voices. Each slot keeps
 * a record of its note, key state and serial beside the voice, and both must change together or a
 * note-off will miss its voice. Serials order the notes for stealing, while a sample clock,
 * advanced by rendering, times the guard against late note-offs. renderPhase1 sets each voice's
 * chunk length and buffers, which the FM, filter and routing stages then rely on.
 */
#include "engine/VoicePool.h"

#include "dsp/voice/CQ7ChunkRoute.h"
#include "dsp/voice/LadderBatch.h"
#include "dsp/voice/ParamIntake.h"
#include "params/CQ7Choices.h"
#include "params/ParameterCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Lets the constructor prepare the voices before a real rate is known; a later prepare replaces
// it.
constexpr double kConstructionRate = 48000.0;
// About -60 dB: a released string below this level counts as faded and is not struck again.
constexpr float kRingingPeak = 0.001f;
constexpr int kUsualChunk = 32;

// 20 ms in samples, 960 at 48 kHz, and at least 1 even for a rate of zero or below.
std::uint64_t guardFor (double rate) noexcept
{
    return (std::uint64_t) std::max (1.0, std::round (0.02 * rate));
}

int truncated (const ParameterCache* cache, int slot, int fallback) noexcept
{
    if (cache == nullptr || cache->slots[slot] == nullptr)
        return fallback;
    // CQ7SafeInt::truncate's answer, inline where the value is within the int range.
    return ParamIntake::truncate (cache->slots[slot]->load (std::memory_order_relaxed));
}
} // namespace

VoicePool::VoicePool()
{
    setIntakeOnChange (true);
    prepare (kConstructionRate);
}

// Every slot is prepared, not just those in use, so setControls can raise the voice count later
// without preparing again.
void VoicePool::prepare (double rate)
{
    for (int s = 0; s < kSlots; ++s)
        slots[s].voice.prepare (rate, s);
    clearRecords();
    if (rate > 0.0)
        sampleRate = rate;
    retriggerGuard = guardFor (rate);
}

// Touches only the records, so callers must silence or prepare the voices themselves.
void VoicePool::clearRecords() noexcept
{
    for (auto& slot : slots)
    {
        slot.note = -1;
        slot.serial = 0;
        slot.velocity = 0.0f;
        slot.retriggered = false;
        slot.guardUntil = 0;
        slot.keyDown = false;
    }
    ownSerial = 0;
    // The clock restarts together with the guard times; a guard end left from the old clock could
    // lie far ahead and swallow note-offs.
    clock = 0;
    envFollow = 0.0f;
}

void VoicePool::reset (double rate) noexcept
{
    for (auto& slot : slots)
        slot.voice.reset();
    clearRecords();
    if (rate > 0.0)
        sampleRate = rate;
    retriggerGuard = guardFor (rate);
}

void VoicePool::setControls (const ParameterCache* partCache) noexcept
{
    namespace Slot = CQ7CacheSlots;
    cache = partCache;
    if (cache != nullptr)
        watch.scan (*cache);

    // Without a cached value the index is 3, and the clamp keeps any stored value inside the
    // table.
    const int polyIndex = truncated (cache, Slot::polyVoices, 3);
    const int count = CQ7Choices::polyVoicesCount[(size_t) std::clamp (polyIndex, 0, 3)];
    const int old = voiceCount;
    voiceCount = count;
    // Slots beyond the new count are silenced because note handling searches only below voiceCount
    // and would never find their note-off. If the count drops from 8 to 4, slots 4 to 7 are
    // released.
    if (count < old)
    {
        for (int s = count; s < old; ++s)
        {
            hardRelease (s);
            slots[s].clearNote();
            slots[s].channel = -1;
        }
    }
    if (count != old)
    {
        for (auto& slot : slots)
            slot.retriggered = false;
        // With a single voice, a releasing slot keeps its note number. Once there are several,
        // that number would mark the slot as taken for good, so it is cleared unless a key is
        // still held.
        if (old <= 1 && polyIndex > 0 && slots[0].voice.heldNotes.empty())
            slots[0].note = -1;
    }

    // Legato needs the single-voice setting; with more voices the voice mode has no effect.
    legato = polyIndex <= 0 && truncated (cache, Slot::voiceMode, 0) == 1;
    // The clamp keeps the mode within the cases chooseVictim handles.
    stealMode = std::clamp (truncated (cache, Slot::voiceSteal, 0), 0, 2);
}

void VoicePool::takeParameters (bool allEngines) noexcept
{
    if (cache == nullptr)
        return;
    const int played = SynthVoice::enginePlayed (*cache);
    for (auto& slot : slots)
    {
        auto& voice = slot.voice;
        // Idle voices only note that values are waiting, which saves the work for voices that may
        // not play; allEngines forces the full intake on them too.
        if (voice.isIdle() && ! allEngines)
            voice.deferParameters (*cache);
        else
            voice.takeParameters (*cache, allEngines, played);
    }
}

void VoicePool::setIntakeOnChange (bool on) noexcept
{
    for (auto& slot : slots)
        slot.voice.watchStamps (on ? watch.stampSource() : nullptr);
}

void VoicePool::setLfoRateOverrides (float lfo1Hz, float lfo2Hz) noexcept
{
    // Bits are compared instead of values, so a change from 0.0 to -0.0 still reaches the voices
    // although the two compare equal.
    std::uint32_t bits[2];
    std::memcpy (&bits[0], &lfo1Hz, sizeof (float));
    std::memcpy (&bits[1], &lfo2Hz, sizeof (float));
    // The same bits (and no NaN, which a voice takes as a change every time) change no voice.
    if (lfoOverridesGiven && bits[0] == lfoOverrideBits[0] && bits[1] == lfoOverrideBits[1] && ! std::isnan (lfo1Hz) &&
        ! std::isnan (lfo2Hz))
        return;
    for (auto& slot : slots)
        slot.voice.setLfoRateOverrides (lfo1Hz, lfo2Hz);
    lfoOverrideBits[0] = bits[0];
    lfoOverrideBits[1] = bits[1];
    lfoOverridesGiven = true;
}

bool VoicePool::isKarplusEngine() const noexcept
{
    return truncated (cache, CQ7CacheSlots::engine, 0) == SynthVoice::karplusStrong;
}

// Both tests are needed: a note-off clears the note while the voice is still fading, and such a
// slot is not free yet.
bool VoicePool::isFree (int slot) const noexcept
{
    return slots[slot].note == -1 && slots[slot].voice.isIdle();
}

void VoicePool::hardRelease (int slot) noexcept
{
    slots[slot].voice.hardRelease();
}

// The old sound is released before the new note starts. Clearing the guard keeps a time left by
// the slot's previous note from applying to this one.
void VoicePool::startSlot (int slot, int note, float velocity, bool karplus) noexcept
{
    auto& s = slots[slot];
    hardRelease (slot);
    s.voice.noteOn (note, velocity, false);
    s.takeNote (note, velocity, karplus, ++*serialCounter);
    s.guardUntil = 0;
}

// Expects that no slot is free. The strict comparisons leave ties to the lowest slot. Released
// slots hold note -1, so in highest-note mode they lose to any held note: 60, -1 and 72 give slot
// 2.
int VoicePool::chooseVictim() const noexcept
{
    int best = 0;
    for (int s = 1; s < voiceCount; ++s)
    {
        switch (stealMode)
        {
            case stealOldest:
                if (slots[s].serial < slots[best].serial)
                    best = s;
                break;
            case stealLowestVelocity:
                if (slots[s].velocity < slots[best].velocity)
                    best = s;
                break;
            case stealHighestNote:
                if (slots[s].note > slots[best].note)
                    best = s;
                break;
            default:
                return 0;
        }
    }
    return best;
}

// Tries in turn the single voice, a slot already holding this note, a ringing string of the same
// pitch, a free slot and finally a stolen one.
void VoicePool::noteOn (int note, float velocity) noexcept
{
    const bool karplus = isKarplusEngine();

    if (voiceCount < 2)
    {
        // The voice itself decides between retrigger and legato glide.
        auto& s = slots[0];
        s.voice.noteOn (note, velocity, legato);
        s.takeNote (note, velocity, karplus, ++*serialCounter);
        return;
    }

    for (int i = 0; i < voiceCount; ++i)
    {
        auto& s = slots[i];
        // Striking a held note again reuses its slot, so a note never occupies two slots and one
        // note-off is enough to end it.
        if (s.note != note)
            continue;
        // Read before keyDown is set again below; it tells a repeat without a note-off from a
        // fresh strike.
        const bool wasDown = s.keyDown;
        hardRelease (i);
        s.voice.noteOn (note, velocity, false);
        s.karplusNote = karplus;
        s.velocity = velocity;
        s.serial = ++*serialCounter;
        s.retriggered = wasDown;
        // The key's own note-off may still be on its way: it must not end the new note.
        s.guardUntil = wasDown ? clock + retriggerGuard : 0;
        // The note is left in place, so the guarded note-off and the real one both find this slot.
        s.keyDown = true;
        return;
    }

    if (karplus)
    {
        // A string of this pitch still ringing after its note-off is struck again.
        int ringing = -1;
        for (int i = 0; i < voiceCount; ++i)
        {
            const auto& s = slots[i];
            // Among several matching strings the highest serial wins, which is the one struck
            // last.
            if (s.note == -1 && s.karplusNote && s.voice.isSounding() && s.voice.outputPeak >= kRingingPeak &&
                s.voice.currentNote == note && (ringing < 0 || s.serial > slots[ringing].serial))
                ringing = i;
        }
        if (ringing >= 0)
        {
            startSlot (ringing, note, velocity, true);
            return;
        }
    }

    int slot = -1;
    for (int i = 0; i < voiceCount && slot < 0; ++i)
        if (isFree (i))
            slot = i;
    // Stealing is the last resort, when every usable slot is held or still sounding.
    if (slot < 0)
        slot = chooseVictim();
    startSlot (slot, note, velocity, karplus);
}

// With several voices, a note that no slot holds is ignored, as happens when its voice was stolen
// or faded out.
void VoicePool::noteOff (int note) noexcept
{
    if (voiceCount < 2)
    {
        auto& s = slots[0];
        s.voice.noteOff (note);
        s.retriggered = false;
        // The voice handles the note-off first, so heldNotes shows what is still down. With 60 and
        // 64 held, releasing 64 leaves the key state down and the record follows the voice's
        // current note. A voice that is only releasing keeps its old number.
        s.keyDown = ! s.voice.heldNotes.empty();
        if (s.voice.isIdle())
            s.note = -1;
        else if (s.keyDown)
            s.note = s.voice.currentNote;
        return;
    }

    for (int i = 0; i < voiceCount; ++i)
    {
        auto& s = slots[i];
        if (s.note != note)
            continue;
        // A restrike at clock 1000 at 48 kHz sets the guard to 1960, so a note-off up to that
        // clock is dropped. Only one is: clearing the mark lets the next note-off end the note.
        if (s.retriggered && clock <= s.guardUntil)
        {
            // The late note-off of the earlier instance.
            s.retriggered = false;
            // The note stays recorded, but a further strike now counts as a fresh one and sets no
            // new guard.
            s.keyDown = false;
            return;
        }
        s.voice.noteOff (note);
        s.clearNote();
        return;
    }
}

// Covers all slots, including those beyond the current voice count.
void VoicePool::allNotesOff() noexcept
{
    for (int i = 0; i < kSlots; ++i)
    {
        hardRelease (i);
        slots[i].clearNote();
    }
}

void VoicePool::allSoundOff() noexcept
{
    for (auto& slot : slots)
    {
        slot.voice.allSoundOff();
        slot.clearNote();
    }
}

// Returns whether a voice was found, so the caller can tell a fade that began from a serial no
// longer sounding. Clearing the note frees the key: a later note-off finds no match and a new
// strike takes another slot.
bool VoicePool::forceFadeSerial (std::uint64_t serial, float seconds) noexcept
{
    for (auto& slot : slots)
    {
        // A record keeps its serial after its note has ended, so the voice must also be sounding.
        if (slot.serial != serial || ! slot.voice.isSounding())
            continue;
        slot.voice.forceFade (seconds);
        slot.clearNote();
        return true;
    }
    return false;
}

// Voices in their release count as well, since they still produce sound.
int VoicePool::soundingCount() const noexcept
{
    int count = 0;
    for (const auto& s : slots)
        count += s.voice.isSounding() ? 1 : 0;
    return count;
}

std::uint64_t VoicePool::oldestSoundingSerial() const noexcept
{
    // Also the result when nothing sounds, so callers must check for it before using it as a
    // serial.
    std::uint64_t oldest = kNoSerial;
    for (const auto& s : slots)
        if (s.voice.isSounding())
            oldest = std::min (oldest, s.serial);
    return oldest;
}

void VoicePool::renderPhase1 (int n, float* busMid) noexcept
{
    n = std::clamp (n, 0, CQ7Limits::kMaxChunkSamples);
    // The clock advances even with no voice playing, so retrigger guards run out in silence too.
    // It moves once per chunk, which is the resolution of the guard test.
    clock += (std::uint64_t) n;
    // The usual chunk length clears with stores sized at build time.
    if (n == kUsualChunk)
    {
        std::fill (busMid, busMid + kUsualChunk, 0.0f);
        std::fill (busSide, busSide + kUsualChunk, 0.0f);
    }
    else
    {
        std::fill (busMid, busMid + n, 0.0f);
        std::fill (busSide, busSide + n, 0.0f);
    }

    const float follow = std::clamp (envFollow, 0.0f, 1.0f);
    // The sounding voices whose window is one control chunk run that chunk's control in lanes; such
    // a voice renders its chunk even when the control ended its note inside it.
    bool lanes[kSlots] {};
    if (laneControl && n > 0)
    {
        SynthVoice* whole[kSlots];
        int count = 0;
        for (int i = 0; i < kSlots; ++i)
        {
            auto& v = slots[i].voice;
            // Noted before the control runs, because the control may turn a voice idle; the flag
            // then still gets its last chunk rendered below.
            lanes[i] = ! v.isIdle() && ! v.resting && v.hasParameters() && v.wholeChunkNext();
            if (lanes[i])
                whole[count++] = &v;
        }
        // A lone voice gains nothing from lanes and takes its own path, so its flag is cleared
        // again.
        if (count > 1)
        {
            controlLanes.run (whole, count, n);
            // Set before runValues, which would otherwise find the last chunk's follower in the
            // voices.
            for (int k = 0; k < count; ++k)
                whole[k]->envFollow = follow;
            if (cache != nullptr)
                controlLanes.runValues (whole, count, *cache);
        }
        else
            std::fill (std::begin (lanes), std::end (lanes), false);
    }
    for (auto& s : slots)
    {
        auto& v = s.voice;
        if ((v.isIdle() && ! lanes[&s - slots]) || v.resting)
        {
            // Nothing of this voice is in the chunk: the later stages must not read last chunk's
            // buffers again.
            v.chunkLength = 0;
            // The later stages skip a voice by this state or by its zero chunk length.
            v.fmBatchState = SynthVoice::fmNone;
            v.fmRangeBegin = v.fmRangeEnd = 0;
            // A resting voice still moves its control on by the chunk, so it is at the right point
            // in time when it sounds again.
            if (! v.isIdle() && v.hasParameters())
                v.advanceControlOnly (n);
            continue;
        }
        v.envFollow = follow;
        // Whole-chunk plain oscillators wait for the batch below. Only the subtractive engine renders
        // oscillators; a voice of another engine leaves the engine's memory alone.
        const bool offer =
            batchOscillators && v.hasParameters() && SynthVoice::enginePlayed (*v.cache) == SynthVoice::subtractive;
        // The batch is attached just around this voice's render and detached after it, so a later
        // render cannot add to it by accident.
        auto& engine = v.subtractiveEngine();
        if (offer)
            engine.deferInto (&oscBatch, n);
        v.renderPhase1 (n);
        if (offer)
            engine.deferInto (nullptr, 0);
    }
    // Runs once all voices have queued their work; deferred oscillator output is not there before
    // this, so the following stages must wait for it.
    oscBatch.run();
}

// Expects the queued FM work to have been computed. Resetting the state afterwards keeps a second
// call from finishing the same chunk twice.
void VoicePool::phase1cFinishFm() noexcept
{
    for (auto& s : slots)
    {
        auto& v = s.voice;
        if (v.fmBatchState != SynthVoice::fmQueued)
            continue;
        v.fmFinishRange (0, v.chunkLength);
        v.fmBatchState = SynthVoice::fmNone;
        v.fmRangeBegin = v.fmRangeEnd = 0;
    }
}

// Filter 1 must be finished first, since series routing feeds its output into filter 2. The
// caller's array needs room for two jobs per voice.
void VoicePool::phase2CollectB (LadderJob* jobs, int& count) noexcept
{
    for (auto& s : slots)
    {
        auto& v = s.voice;
        const int n = v.chunkLength;
        const std::uint8_t jobA = v.windowSummary[0], jobB = v.windowSummary[2];
        // If either side needs filter 2, both sides get a job; with bit 0 clear in both summaries
        // the voice adds none.
        if (n <= 0 || ((jobA | jobB) & 1) == 0)
            continue;

        for (int j = 0; j < n; ++j)
        {
            // The routing is read for each sample, so it may change within a chunk. Only value 1
            // takes filter 1's output; the others take the unfiltered input.
            const bool series = (v.routeFlags[j] & CQ7ChunkRoute::kRoutingMask) == 1;
            v.filter2InA[j] = series ? v.filter1OutA[j] : v.preFilterA[j];
            v.filter2InB[j] = series ? v.filter1OutB[j] : v.preFilterB[j];
        }

        LadderBatch::appendJob (jobs, count, v.filter2L, v.filter2InA, v.coefTrack2L, v.filter2OutA, v.filter2Marks, n,
                                jobA);
        LadderBatch::appendJob (jobs, count, v.filter2R, v.filter2InB, v.coefTrack2R, v.filter2OutB, v.side2Marks, n,
                                jobB);
    }
}

// Must follow the filter 2 jobs. The result replaces filter 1's output buffers, so running it
// twice on a chunk would average routing 2 again.
void VoicePool::combineRouting() noexcept
{
    using CQ7ChunkRoute::kSideBit;
    for (auto& s : slots)
    {
        auto& v = s.voice;
        if (v.chunkLength <= 0 || v.windowSummary[3] != 1)
            continue;
        for (int j = 0; j < v.chunkLength; ++j)
        {
            // Routing 1 takes filter 2 alone, and routing 2 averages both filters: 0.4 and 0.2
            // give 0.3. Other values leave filter 1's output as it is.
            const int r = v.routeFlags[j] & CQ7ChunkRoute::kRoutingMask;
            if (r == 1)
                v.filter1OutA[j] = v.filter2OutA[j];
            else if (r == 2)
                v.filter1OutA[j] = (v.filter1OutA[j] + v.filter2OutA[j]) * 0.5f;

            // Tested before the routing, so a sample without the side bit is silent in B whatever
            // the filters produced.
            if ((v.routeFlags[j] & kSideBit) == 0)
                v.filter1OutB[j] = 0.0f;
            else if (r == 1)
                v.filter1OutB[j] = v.filter2OutB[j];
            else if (r == 2)
                v.filter1OutB[j] = (v.filter1OutB[j] + v.filter2OutB[j]) * 0.5f;
        }
    }
}

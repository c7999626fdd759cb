// MIDI intake of one part's chunk, the voice operations it makes, and the instrument-wide voice
// budget. Audio thread (applyVoiceOp also on the worker rendering the part).

#include "engine/SynthEngine.h"

#include "engine/MidiEvents.h"

#include "dsp/CQ7Math.h"
#include <algorithm>
#include <cmath>

namespace
{
using Op = CQ7Render::VoiceOp;

// MIDI data bytes run from 0 to 127, so the largest velocity comes out at about 1.0 and 64 at
// about 0.504.
constexpr float kVelocityScale = 0.007874016f; // 1 / 127
constexpr float kSoftPedalScale = 0.6f;
constexpr float kBendScale = 0.0001220703125f; // 1 / 8192
// Applied to member channels in place of the part's own bend range, so the patch setting does not
// alter per-note bends.
constexpr float kMpeBendRange = 48.0f;
constexpr float kForcedFadeSeconds = 0.012f; // a voice taken for the budget fades this fast

// The fields are narrowed to the op's small types. For LearnCC the note field carries the
// controller number instead of a note.
Op makeOp (Op::Kind kind, int channel, int note, float value) noexcept
{
    Op op;
    op.kind = kind;
    op.channel = (std::uint8_t) channel;
    op.note = (std::int16_t) note;
    op.value = value;
    return op;
}
} // namespace

// With run.direct set the op acts on the part at once; otherwise it joins run.ops in arrival
// order. An op that meets a full queue is dropped, which keeps the index inside the array.
void SynthEngine::emitVoiceOp (PartRun& run, const VoiceOp& op) noexcept
{
    if (run.direct)
    {
        applyVoiceOp (*run.part, op);
        return;
    }
    if (run.opCount < CQ7Limits::kMaxQueuedOps)
        run.ops[run.opCount++] = op;
}

// Consumes the events due at run.pos, clocks the arpeggiator, then returns how many samples can be
// rendered before something else has to happen. The result is at least 1.
int SynthEngine::partChunkEvents (PartRun& run) noexcept
{
    auto& part = *run.part;
    auto& arp = part.arp;
    const bool mpe = run.fx.mpeOn;
    const bool arpOn = run.fx.arpOn;

    while (run.midiPos != nullptr && run.midiPos < run.midiEnd)
    {
        const auto e = CQ7MidiEvents::read (run.midiPos);
        // Events are taken in order, so the first one beyond the current position ends the loop
        // and stays unread for a later chunk.
        if (e.position > run.pos)
            break;
        // The cursor moves on before the filters below, because each continue would otherwise read
        // the same event again.
        run.midiPos = CQ7MidiEvents::next (run.midiPos, e);
        if (e.size < 1)
            continue;

        // Channels count from 1: status 0x93 gives channel 4, which belongs to the part with index
        // 3. In MPE mode the part with index 0 takes all channels and the other parts take none.
        const int s = e.data[0];
        const int c = s >= 0xF0 ? 0 : (s & 0x0F) + 1;
        const bool ours = (! mpe && s < 0xF0) ? c == run.partIndex + 1 : run.partIndex == 0;
        if (! ours || s < 0x80 || s >= 0xF0)
            continue;
        // In MPE mode channels 2 to 16 each carry their own notes, while channel 1 speaks for the
        // whole part.
        const bool member = mpe && c >= 2;
        const int type = s & 0xF0;
        const int d1 = e.size > 1 ? e.data[1] : 0;
        const int d2 = e.size > 2 ? e.data[2] : 0;

        // A note-on with velocity 0 fails this test and falls into the note-off branch below.
        if (type == 0x90 && d2 > 0)
        {
            float velocity = (float) d2 * kVelocityScale;
            // The pedal scales velocity only as a note starts, so notes already sounding keep
            // their level. Velocity 100 becomes about 0.787, or 0.472 with the pedal down.
            if (softPedal.load (std::memory_order_relaxed))
                velocity *= kSoftPedalScale;
            // Held keys only feed the arpeggiator here; the notes it plays are emitted after the
            // event loop.
            if (arpOn)
                arp.noteOn (d1, velocity);
            else
                emitVoiceOp (run, makeOp (member ? Op::MpeNoteOn : Op::NoteOn, c, d1, velocity));
        }
        else if (type == 0x80 || type == 0x90)
        {
            if (arpOn)
                arp.noteOff (d1);
            else
                emitVoiceOp (run, makeOp (member ? Op::MpeNoteOff : Op::NoteOff, c, d1, 0.0f));
        }
        else if (type == 0xA0)
        {
            emitVoiceOp (run, makeOp (Op::PolyPressure, c, d1, (float) d2 / 127.0f));
        }
        else if (type == 0xD0)
        {
            emitVoiceOp (run, makeOp (member ? Op::MpePressure : Op::ChannelPressure, c, 0, (float) d1 / 127.0f));
        }
        else if (type == 0xE0)
        {
            // The two 7-bit halves form a 14-bit value centred on 8192. With d2 = 96 and d1 = 0
            // that is 12288, so b is 0.5 and a member channel bends by 24.
            const float b = (float) (((d2 << 7) | d1) - 8192) * kBendScale;
            if (member)
                emitVoiceOp (run, makeOp (Op::MpeBend, c, 0, b * kMpeBendRange));
            else
                emitVoiceOp (run, makeOp (Op::Bend, c, 0, b * run.fx.bendRange));
        }
        else if (type == 0xB0)
        {
            const int n = d1, v = d2;
            if (n == 120 || n == 123)
            {
                // The arpeggiator is cleared even when it is off, and before it is clocked further
                // down in this same call. The continue also keeps these two controllers from being
                // offered for learning.
                arp.clearHeld();
                arp.reset();
                emitVoiceOp (run, makeOp (n == 120 ? Op::AllSoundOff : Op::AllNotesOff, c, 0, 0.0f));
                continue;
            }
            switch (n)
            {
                case 1:
                    emitVoiceOp (run, makeOp (Op::ModWheel, c, 0, (float) v / 127.0f));
                    break;
                case 7:
                    // Volume, expression and the soft pedal are engine state rather than voice
                    // state, so they are stored immediately and never pass through the op queue.
                    midiVolume.exchange ((float) v / 127.0f);
                    break;
                case 11:
                    midiExpression.exchange ((float) v / 127.0f);
                    break;
                case 67:
                    softPedal.exchange (v >= 64);
                    break;
                case 64:
                    emitVoiceOp (run, makeOp (Op::Sustain, c, 0, v >= 64 ? 1.0f : 0.0f));
                    break;
                case 66:
                    emitVoiceOp (run, makeOp (Op::Sostenuto, c, 0, v >= 64 ? 1.0f : 0.0f));
                    break;
                case 74:
                    emitVoiceOp (run, makeOp (member ? Op::MpeTimbre : Op::Timbre, c, 0, (float) v / 127.0f));
                    break;
                case 121:
                    // A reset on a member channel touches that channel's voices alone; expression
                    // and the soft pedal are shared, so they stay as they are.
                    if (member)
                    {
                        emitVoiceOp (run, makeOp (Op::MpeResetControllers, c, 0, 0.0f));
                    }
                    else
                    {
                        emitVoiceOp (run, makeOp (Op::ResetControllers, c, 0, 0.0f));
                        midiExpression.exchange (1.0f);
                        softPedal.exchange (false);
                    }
                    break;
                default:
                    break;
            }
            // Learning comes in addition to the controller's normal action above, and gets the raw
            // 0 to 127 value.
            if (controllerSink != nullptr && controllerSink->wantsController (n))
                emitVoiceOp (run, makeOp (Op::LearnCC, c, n, (float) v));
        }
    }

    if (arpOn)
    {
        Arpeggiator::Event events[2];
        // Clocked after the events, so keys pressed or released at this position already count.
        // Channel 0 matches no MIDI channel.
        const int count = arp.clock (events);
        for (int i = 0; i < count; ++i)
            emitVoiceOp (run, events[i].on ? makeOp (Op::NoteOn, 0, events[i].note, events[i].velocity)
                                           : makeOp (Op::NoteOff, 0, events[i].note, 0.0f));
    }

    // The chunk stops where the next event is due, so that event lands on a chunk start. At
    // position 100 with a maxChunk of 64, an event at 130 cuts the length to 30.
    int length = std::min (run.blockEnd - run.pos, run.maxChunk);
    if (run.midiPos != nullptr && run.midiPos < run.midiEnd)
        length = std::min (length, std::max (1, CQ7MidiEvents::read (run.midiPos).position - run.pos));
    if (arpOn)
        length = arp.limitChunk (length);
    // A length of zero would leave the render position where it is.
    return std::max (1, length);
}

void SynthEngine::applyVoiceOp (SynthPart& part, const VoiceOp& op) noexcept
{
    auto& pool = part.pool;
    auto& slots = pool.slots;
    const auto forEachVoice = [&slots] (auto&& fn)
    {
        for (auto& slot : slots)
            fn (slot.voice);
    };
    // Reaches only voices tagged with the op's channel, a tag set by MpeNoteOn and removed by
    // MpeNoteOff.
    const auto forChannel = [&slots, &op] (auto&& fn)
    {
        for (auto& slot : slots)
            if (slot.channel == (int) op.channel)
                fn (slot.voice);
    };

    switch (op.kind)
    {
        case Op::NoteOn:
        case Op::MpeNoteOn:
            // Room is made before the new note starts, so the new note itself is not counted or
            // chosen.
            stealAcrossPartsIfNeeded();
            pool.noteOn (op.note, op.value);
            if (op.kind == Op::MpeNoteOn)
                for (auto& slot : slots)
                    if (slot.note == op.note && slot.serial == *pool.serialCounter)
                    {
                        slot.channel = op.channel;
                        break;
                    }
            break;
        case Op::NoteOff:
            pool.noteOff (op.note);
            break;
        case Op::MpeNoteOff:
        {
            // Two member channels can hold the same note, so both must match. Without a match the
            // pool releases by note alone.
            for (auto& slot : slots)
                if (slot.note == op.note && slot.channel == (int) op.channel)
                {
                    slot.voice.noteOff (op.note);
                    slot.clearNote();
                    // Untagging the released voice keeps later bends and pressure on this channel
                    // from reaching its tail.
                    slot.channel = -1;
                    return;
                }
            pool.noteOff (op.note);
            break;
        }
        case Op::AllSoundOff:
            pool.allSoundOff();
            break;
        case Op::AllNotesOff:
            pool.allNotesOff();
            break;
        case Op::MpeBend:
            forChannel ([&op] (SynthVoice& v) { v.setPitchBend (op.value); });
            break;
        case Op::Bend:
            forEachVoice ([&op] (SynthVoice& v) { v.setPitchBend (op.value); });
            break;
        case Op::MpePressure:
            forChannel ([&op] (SynthVoice& v) { v.setAftertouch (op.value); });
            break;
        case Op::ChannelPressure:
            forEachVoice ([&op] (SynthVoice& v) { v.setAftertouch (op.value); });
            break;
        case Op::PolyPressure:
            for (auto& slot : slots)
                if (slot.note == op.note)
                    slot.voice.setAftertouch (op.value);
            break;
        case Op::ModWheel:
            forEachVoice ([&op] (SynthVoice& v) { v.setModWheel (op.value); });
            break;
        case Op::Sustain:
            forEachVoice ([&op] (SynthVoice& v) { v.setSustainPedal (op.value > 0.5f); });
            break;
        case Op::Sostenuto:
            forEachVoice ([&op] (SynthVoice& v) { v.setSostenutoPedal (op.value > 0.5f); });
            break;
        case Op::MpeResetControllers:
            forChannel ([] (SynthVoice& v) { v.resetMemberControllers(); });
            break;
        case Op::ResetControllers:
            forEachVoice ([] (SynthVoice& v) { v.resetControllers(); });
            break;
        case Op::MpeTimbre:
            forChannel ([&op] (SynthVoice& v) { v.setTimbre (op.value); });
            break;
        case Op::Timbre:
            forEachVoice ([&op] (SynthVoice& v) { v.setTimbre (op.value); });
            break;
        case Op::LearnCC:
            if (controllerSink != nullptr)
                controllerSink->handleController (op.note, op.value);
            break;
        default:
            break;
    }
}

// Fades one voice when the assigned parts together have reached the limit, and does nothing below
// it.
void SynthEngine::stealAcrossPartsIfNeeded() noexcept
{
    int counts[CQ7Limits::kNumParts] {};
    std::uint64_t oldest[CQ7Limits::kNumParts] {};
    int total = 0;
    for (int p = 0; p < CQ7Limits::kNumParts; ++p)
    {
        const auto* part = parts[(size_t) p].get();
        if (part == nullptr || ! part->assigned.load (std::memory_order_relaxed))
            continue;
        counts[p] = part->pool.soundingCount();
        // Serials are compared between parts further down, which relies on the pools numbering
        // their notes from one common sequence.
        oldest[p] = part->pool.oldestSoundingSerial();
        total += counts[p];
    }
    if (total < maxVoices.load (std::memory_order_relaxed))
        return;

    int chosen = -1;
    for (int p = 0; p < CQ7Limits::kNumParts; ++p)
    {
        if (counts[p] == 0)
            continue;
        // The part with the most sounding voices gives one up, and on a tie the one whose oldest
        // voice started first. With a limit of 16 and counts of 10 and 6, the first part loses its
        // oldest voice.
        if (chosen < 0 || counts[p] > counts[chosen] || (counts[p] == counts[chosen] && oldest[p] < oldest[chosen]))
            chosen = p;
    }
    // Reached when the limit is zero or less and nothing is sounding.
    if (chosen < 0)
        return;

    parts[(size_t) chosen]->pool.forceFadeSerial (oldest[chosen], kForcedFadeSeconds);
}

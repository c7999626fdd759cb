/*
 * Turns a sorted list of held keys into timed note-on and note-off events. Key changes emit
 * nothing themselves; clock does, one sample per call, counting samplesToStep and gateLeft down.
 * limitChunk works on the state a clock call leaves and takes the chunk's other samples off the
 * same counters, so clock need not run for them. currentNote and endingNote keep track of notes
 * that still need an off, also across a restart.
 */
#include "engine/Arpeggiator.h"

#include "CQ7Limits.h"
#include "params/SafeInt.h"

#include <algorithm>

Arpeggiator::Arpeggiator()
{
    held.reserve ((size_t) CQ7Limits::kArpMaxHeldKeys);
}

void Arpeggiator::reset() noexcept
{
    samplesToStep = 1;
    gateLeft = 0;
    currentNote = -1;
    stepIndex = 0;
    endingNote = -1;
}

void Arpeggiator::noteOn (int note, float velocity) noexcept
{
    auto it = std::lower_bound (held.begin(), held.end(), note, [] (const Held& h, int n) { return h.note < n; });
    if (it != held.end() && it->note == note)
    {
        it->velocity = velocity;
        return;
    }
    // A key outside the MIDI range could only come from a malformed message; the reserve holds
    // every distinct MIDI note, so the list never grows on the audio thread.
    if (held.size() >= held.capacity())
        return;
    held.insert (it, Held { note, velocity });
    if (held.size() == 1)
    {
        // Keys released and pressed again before the clock ran: the clock never saw the empty
        // list, so the note it started for the released keys still has to end.
        const int ending = currentNote >= 0 ? currentNote : endingNote;
        reset();
        endingNote = ending;
    }
}

void Arpeggiator::noteOff (int note) noexcept
{
    auto it = std::find_if (held.begin(), held.end(), [note] (const Held& h) { return h.note == note; });
    if (it != held.end())
        held.erase (it);
}

int Arpeggiator::stepIndexFor (int total) noexcept
{
    switch (mode)
    {
        case up:
            return stepIndex % total;
        case down:
            return total - 1 - (stepIndex % total);
        case upDown:
        {
            if (total < 2)
                return 0;
            // The end keys sound once per round: a total of 4 gives a period of 6 and the order 0,
            // 1, 2, 3, 2, 1. A total of 1 would make the period 0, hence the early return.
            const int period = 2 * total - 2;
            const int r = stepIndex % period;
            return r < total ? r : period - r;
        }
        case random:
        {
            // drand48's step; the upper 32 of its 48 bits pick the key.
            rng = (rng * 0x5DEECE66DULL + 11) & ((1ULL << 48) - 1);
            const auto u = (std::uint64_t) (std::uint32_t) (rng >> 16);
            return (int) ((u * (std::uint64_t) total) >> 32);
        }
        default:
            return 0;
    }
}

int Arpeggiator::clock (Event* out) noexcept
{
    int count = 0;
    if (endingNote >= 0)
    {
        out[count++] = { false, endingNote, 0.0f };
        endingNote = -1;
    }
    if (! enabled || held.empty())
    {
        if (currentNote >= 0)
        {
            out[count++] = { false, currentNote, 0.0f };
            currentNote = -1;
            gateLeft = 0;
        }
        return count;
    }

    // At 0.25 beats, 120 bpm and 48000 Hz a step is 6000 samples, and a gate of 0.5 makes 3000.
    // The lengths are applied only when a step is taken, so a tempo change leaves the running step
    // alone.
    const int stepLength = std::max (16, CQ7SafeInt::truncate ((double) stepBeats * ((60.0 / bpm) * sampleRate)));
    const int gateLength = std::max (4, CQ7SafeInt::truncate ((double) gate * (double) stepLength));

    bool step = false;
    if (currentNote < 0)
    {
        step = samplesToStep-- <= 1;
    }
    else
    {
        // currentNote stays set after the gate ends and gateLeft runs on below zero, so this
        // equality holds once per note.
        if (--gateLeft == 0)
            out[count++] = { false, currentNote, 0.0f };
        step = samplesToStep-- < 2;
        // A gate longer than the step is cut here, so the off precedes the next note's on.
        if (step && gateLeft > 0)
        {
            out[count++] = { false, currentNote, 0.0f };
            gateLeft = 0;
        }
    }
    if (! step)
        return count;

    samplesToStep = stepLength;
    const int n = (int) held.size();
    const int i = stepIndexFor (n * octaves);
    ++stepIndex;
    const Held& key = held[(size_t) (i % n)];
    // The index runs through the keys, then the octaves: with 3 keys, i = 4 is the second key, 12
    // semitones up.
    const int note = key.note + 12 * (i / n);
    if (note >= 0)
    {
        out[count++] = { true, note, key.velocity };
        currentNote = note;
        gateLeft = gateLength;
    }
    return count;
}

int Arpeggiator::limitChunk (int length) noexcept
{
    const bool running = enabled && ! held.empty();
    if (running)
    {
        int limit = std::max (1, samplesToStep);
        if (currentNote >= 0 && gateLeft > 0 && gateLeft < limit)
            limit = gateLeft;
        length = std::min (length, limit);
    }
    else if (currentNote >= 0)
    {
        length = std::min (length, 1);
    }

    if (length >= 2 && running)
    {
        // The chunk's first sample belongs to clock: 6000 to go and a 6000-sample chunk leave 1,
        // so the next clock call steps.
        samplesToStep -= length - 1;
        if (currentNote >= 0)
            gateLeft -= length - 1;
    }
    return length;
}

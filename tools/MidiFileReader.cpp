/*
 * Turns a MIDI file into a list of messages timed in seconds. The file's tracks are split into
 * playable events and tempo changes, each list is sorted by tick, and one forward walk over both
 * converts ticks to seconds. An empty return string means success; on each refusal the event list
 * is left empty, because it is filled only after the last check has passed.
 */
#include "MidiFileReader.h"

#include "CQ7Limits.h"
#include "platform/CQ7FileOps.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace MidiFileReader
{
namespace
{
// Points into the parsed file's tracks, so it is valid only while that MidiFile lives and its
// tracks stay unchanged.
struct TickEvent
{
    double tick;
    const juce::MidiMessage* message;
};

struct TempoChange
{
    double tick;
    double secondsPerQuarter;
};

// Seconds per tick at the file's division, before any tempo change (120 BPM); 0 when the
// division cannot time anything.
double baseSecondsPerTick (short division)
{
    // Half a second per quarter note: 480 ticks per quarter give about 1.04 ms a tick.
    if (division > 0)
        return 0.5 / division;
    // A negative division holds the negated frame rate in its high byte and the ticks per frame in
    // its low byte: 0xE728 means 25 frames of 40 ticks, so 1 ms a tick.
    const int framesPerSecond = -(division >> 8);
    const int ticksPerFrame = division & 0xff;
    return framesPerSecond > 0 && ticksPerFrame > 0 ? 1.0 / (framesPerSecond * ticksPerFrame) : 0.0;
}

bool isTempoChange (const juce::MidiMessage& m)
{
    return m.isTempoMetaEvent() && m.getMetaEventLength() == 3;
}
} // namespace

juce::String read (const juce::File& file, double maxSeconds, std::vector<OfflineHost::TimedEvent>& events)
{
    events.clear();
    const auto name = "MIDI file " + file.getFullPathName();
    juce::MemoryBlock bytes;
    const auto outcome = CQ7FileOps::readRegular (file, CQ7Limits::kRenderMidiMaxBytes, bytes);
    if (outcome != CQ7FileOps::ReadOutcome::ok)
        return name + " " + CQ7FileOps::describe (outcome, CQ7Limits::kRenderMidiMaxBytes);

    // Without matching note-offs: pairing them costs time in the square of the notes.
    juce::MidiFile midi;
    {
        // The stream reads `bytes` in place without a copy, so the block may be released only
        // after this scope ends.
        juce::MemoryInputStream stream (bytes, false);
        if (! midi.readFrom (stream, false))
            return name + " is not a standard MIDI file, or a track of it is cut short";
    }
    bytes.reset();

    const short division = midi.getTimeFormat();
    const double secondsPerTick = baseSecondsPerTick (division);
    if (secondsPerTick <= 0.0)
        return name + " has no usable time division (" + juce::String (division) + ")";

    // Every track is in time order already; one sort puts the tracks together.
    std::vector<TickEvent> played;
    std::vector<TempoChange> tempi;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack (t))
        {
            const auto& m = holder->message;
            // With a frame-based division a tick has a fixed length, so tempo changes are dropped
            // there along with the other meta events.
            if (division > 0 && isTempoChange (m))
                tempi.push_back ({ m.getTimeStamp(), m.getTempoSecondsPerQuarterNote() });
            else if (! m.isMetaEvent() && ! m.isSysEx())
                played.push_back ({ m.getTimeStamp(), &m });
        }
    if (played.empty())
        return name + " holds no events to play";
    const auto byTick = [] (const auto& a, const auto& b) { return a.tick < b.tick; };
    // The sort must be stable: events on the same tick keep their order within a track, and
    // earlier tracks come first.
    std::stable_sort (played.begin(), played.end(), byTick);
    std::stable_sort (tempi.begin(), tempi.end(), byTick);

    // Ticks to seconds in one walk along both lists.
    const double ticksPerQuarter = division > 0 ? (double) division : 1.0;
    double perTick = secondsPerTick, lastTick = 0.0, lastSeconds = 0.0;
    size_t nextTempo = 0;
    const auto secondsAt = [&] (double tick)
    {
        // Only moves forward, so ticks must be asked for in rising order. With 480 ticks per
        // quarter and a change to 1 s per quarter at tick 480, tick 960 gives 0.5 + 480 / 480 =
        // 1.5 s.
        while (nextTempo < tempi.size() && tempi[nextTempo].tick < tick)
        {
            lastSeconds += (tempi[nextTempo].tick - lastTick) * perTick;
            lastTick = tempi[nextTempo].tick;
            perTick = tempi[nextTempo].secondsPerQuarter / ticksPerQuarter;
            ++nextTempo;
        }
        return lastSeconds + (tick - lastTick) * perTick;
    };
    // The last event has the latest time, so checking it covers them all before anything is filled
    // in.
    const double lastTime = secondsAt (played.back().tick);
    if (! std::isfinite (lastTime) || lastTime > maxSeconds)
        return name + " runs " + juce::String (lastTime, 1) + " s, past the limit of " + juce::String (maxSeconds, 1) +
               " s (--max-seconds)";

    // The check above walked the tempo list to its end, so the walk starts over from tick 0.
    nextTempo = 0;
    perTick = secondsPerTick;
    lastTick = lastSeconds = 0.0;
    events.reserve (played.size());
    for (const auto& e : played)
        events.push_back ({ secondsAt (e.tick), *e.message });
    return {};
}
} // namespace MidiFileReader

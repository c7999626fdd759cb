// The offline host's MIDI file reader against hostile files: each refused with a message naming
// the file, quickly and in little memory; files within the caps play as they are written.

#include "MidiFileReader.h"

#include "CQ7Limits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Bytes = std::string;

Bytes vlq (std::uint32_t v)
{
    Bytes out (1, (char) (v & 0x7f));
    while ((v >>= 7) != 0)
        out.insert (out.begin(), (char) (0x80 | (v & 0x7f)));
    return out;
}

Bytes be32 (std::uint32_t v)
{
    return { (char) (v >> 24), (char) (v >> 16), (char) (v >> 8), (char) v };
}

Bytes be16 (std::uint32_t v)
{
    return { (char) (v >> 8), (char) v };
}

Bytes header (int format, int tracks, int division)
{
    return "MThd" + be32 (6) + be16 ((std::uint32_t) format) + be16 ((std::uint32_t) tracks) +
           be16 ((std::uint32_t) division);
}

// A track chunk of the given events (delta time and bytes each), closed by its end event.
Bytes track (const std::vector<std::pair<std::uint32_t, Bytes>>& events)
{
    Bytes data;
    for (const auto& [delta, bytes] : events)
        data += vlq (delta) + bytes;
    data += vlq (0) + Bytes ("\xff\x2f\x00", 3);
    return "MTrk" + be32 ((std::uint32_t) data.size()) + data;
}

Bytes noteOn (int note)
{
    return { '\x90', (char) note, '\x64' };
}

Bytes noteOff (int note)
{
    return { '\x80', (char) note, '\x00' };
}

Bytes tempo (std::uint32_t microsecondsPerQuarter)
{
    return Bytes ("\xff\x51\x03", 3) + Bytes (be32 (microsecondsPerQuarter).substr (1));
}

// Resident memory of this process in bytes (0 where it cannot be read).
std::uint64_t residentBytes()
{
    unsigned long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%lu %lu", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (std::uint64_t) resident * (std::uint64_t)::sysconf (_SC_PAGESIZE);
}

struct Folder
{
    juce::TemporaryFile temporary;
    juce::File root = temporary.getFile();
    Folder() { root.createDirectory(); }
    ~Folder() { root.deleteRecursively(); }
};

struct Read
{
    juce::String error;
    std::vector<OfflineHost::TimedEvent> events;
    double seconds = 0.0;
    double growthMB = 0.0;
};

Read readTimed (const juce::File& file, double maxSeconds = CQ7Limits::kRenderDefaultMaxSeconds)
{
    Read r;
    const auto before = residentBytes();
    const auto started = std::chrono::steady_clock::now();
    r.error = MidiFileReader::read (file, maxSeconds, r.events);
    r.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    const auto after = residentBytes();
    r.growthMB = after > before ? (double) (after - before) / (1024.0 * 1024.0) : 0.0;
    return r;
}

bool writeBytes (const juce::File& file, const Bytes& bytes)
{
    // The framework deletes a file it is to fill with nothing.
    return bytes.empty() ? file.create().wasOk() : file.replaceWithData (bytes.data(), bytes.size());
}

// One hostile item: how to make it at a path, and what the refusal says.
struct Item
{
    const char* name;
    std::function<bool (const juce::File&)> make;
    const char* says;
    double secondsAllowed = 1.0;
};

std::function<bool (const juce::File&)> holding (Bytes bytes)
{
    return [bytes] (const juce::File& file) { return writeBytes (file, bytes); };
}

std::vector<Item> corpus()
{
    const auto twoNotes = track ({ { 0, noteOn (60) }, { 480, noteOff (60) } });
    // Deltas at the largest a file can hold (2^28 - 1 ticks), some thousand times over.
    std::vector<std::pair<std::uint32_t, Bytes>> far;
    for (int i = 0; i < 4000; ++i)
        far.push_back ({ 0x0fffffff, noteOn (60) });
    // A track that says it is longer than the file.
    auto cut = header (0, 1, 480) + twoNotes;
    cut.resize (cut.size() - 4);
    // A delta of five bytes, one more than a delta may have, as the track's first event.
    const auto longDelta = "MTrk" + be32 (8) + Bytes ("\xff\xff\xff\xff\x7f\x90\x3c\x64", 8);

    return {
        { "huge delta times", holding (header (0, 1, 1) + track (far)), "past the limit" },
        { "one delta past the limit", holding (header (0, 1, 96) + track ({ { 96 * 1201, noteOn (60) } })),
          "past the limit" },
        { "a delta of five bytes", holding (header (0, 1, 480) + longDelta), "no events" },
        { "a truncated track", holding (cut), "not a standard MIDI file" },
        { "more tracks than the file holds", holding (header (1, 1000, 480) + twoNotes), "not a standard MIDI file" },
        { "65535 tracks and none there", holding (header (1, 65535, 480)), "no events" },
        { "a header longer than the file", holding ("MThd" + be32 (4000) + be16 (0) + be16 (1) + be16 (96)),
          "not a standard MIDI file" },
        { "no time division", holding (header (0, 1, 0) + twoNotes), "no usable time division" },
        { "timecode without ticks", holding (header (0, 1, 0xe700) + twoNotes), "no usable time division" },
        { "only a tempo", holding (header (0, 1, 480) + track ({ { 0, tempo (500000) } })), "no events" },
        { "empty", holding ({}), "not a standard MIDI file" },
        { "text", holding ("MThd is how it starts, and that is all"), "not a standard MIDI file" },
        { "invalid UTF-8 and binary", holding (Bytes ("\xff\xfe\x00\xc3\x28\xa0\xa1\x80\x90", 9)),
          "not a standard MIDI file" },
        { "a named pipe", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; },
          "not a regular file" },
        { "a link to /dev/zero",
          [] (const juce::File& f) { return ::symlink ("/dev/zero", f.getFullPathName().toRawUTF8()) == 0; },
          "not a regular file" },
        { "a folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); }, "not a regular file" },
        { "missing", [] (const juce::File&) { return true; }, "does not exist" },
        { "300 MB",
          [] (const juce::File& f)
          {
              // Sparse: a standard MIDI header, then zeros.
              if (! writeBytes (f, header (0, 1, 480)))
                  return false;
              return ::truncate (f.getFullPathName().toRawUTF8(), (off_t) 300 * 1024 * 1024) == 0;
          },
          "larger than", 2.0 },
    };
}
} // namespace

TEST (HostileFiles, RenderToolMidiRefusesEveryItem)
{
    Folder folder;
    int n = 0;
    for (const auto& item : corpus())
    {
        SCOPED_TRACE (item.name);
        const auto file = folder.root.getChildFile ("item" + juce::String (n++) + ".mid");
        ASSERT_TRUE (item.make (file));
        const auto r = readTimed (file);
        EXPECT_TRUE (r.error.startsWith ("MIDI file " + file.getFullPathName())) << r.error;
        EXPECT_TRUE (r.error.contains (item.says)) << r.error;
        EXPECT_TRUE (r.events.empty());
        EXPECT_LT (r.seconds, item.secondsAllowed);
        EXPECT_LT (r.growthMB, 64.0);
    }
}

// A file just under the size cap, all note events and tempo changes, reads in little time and
// memory (timing each event through every tempo change before it would not); one byte over the
// cap is refused unread.
TEST (HostileFiles, RenderToolMidiAtTheCapReadsQuickly)
{
    Folder folder;
    std::vector<std::pair<std::uint32_t, Bytes>> events;
    // The header, the chunk's own header and its end event, then 15 bytes a round.
    for (std::size_t size = 14 + 8 + 4; size + 15 <= CQ7Limits::kRenderMidiMaxBytes; size += 15)
    {
        const auto i = events.size() / 3;
        events.push_back ({ 0, tempo (400000 + (std::uint32_t) (i % 7) * 10000) });
        events.push_back ({ 1, noteOn (40 + (int) (i % 40)) });
        events.push_back ({ 0, noteOff (40 + (int) (i % 40)) });
    }
    auto bytes = header (0, 1, 480) + track (events);
    ASSERT_GT (bytes.size() + 15, CQ7Limits::kRenderMidiMaxBytes);
    const auto within = folder.root.getChildFile ("within.mid");
    ASSERT_TRUE (writeBytes (within, bytes));

    const auto r = readTimed (within);
    EXPECT_TRUE (r.error.isEmpty()) << r.error;
    EXPECT_EQ (r.events.size(), events.size() / 3 * 2);
    EXPECT_LT (r.seconds, 1.0);
    EXPECT_LT (r.growthMB, 64.0);
    std::cout << "[ MIDI ] " << r.events.size() << " events in " << r.seconds << " s, resident growth " << r.growthMB
              << " MB" << std::endl;

    const auto atCap = folder.root.getChildFile ("over.mid");
    bytes += Bytes (CQ7Limits::kRenderMidiMaxBytes + 1 - bytes.size(), '\0');
    ASSERT_TRUE (writeBytes (atCap, bytes));
    const auto over = readTimed (atCap);
    EXPECT_TRUE (over.error.contains ("larger than")) << over.error;
}

// Within the caps the file plays as written: every track's channel events in time order, through
// the tempo changes, and an event right at --max-seconds still plays.
TEST (HostileFiles, RenderToolMidiReadsWhatTheFileSays)
{
    Folder folder;
    const auto file = folder.root.getChildFile ("song.mid");
    // 480 ticks a quarter; 120 BPM, then 60 BPM from tick 960.
    const auto tempoTrack = track ({ { 0, tempo (500000) }, { 960, tempo (1000000) } });
    const auto notes =
        track ({ { 0, noteOn (60) }, { 480, noteOff (60) }, { 960, noteOn (64) }, { 480, noteOff (64) } });
    const auto more = track ({ { 480, noteOn (67) }, { 1440, noteOff (67) } });
    ASSERT_TRUE (writeBytes (file, header (1, 3, 480) + tempoTrack + notes + more));

    const auto r = readTimed (file, 3.0);
    ASSERT_TRUE (r.error.isEmpty()) << r.error;
    const std::vector<std::pair<double, int>> expected {
        { 0.0, 60 }, { 0.5, 60 }, { 0.5, 67 }, { 2.0, 64 }, { 3.0, 64 }, { 3.0, 67 },
    };
    ASSERT_EQ (r.events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_DOUBLE_EQ (r.events[i].seconds, expected[i].first) << i;
        EXPECT_EQ (r.events[i].message.getNoteNumber(), expected[i].second) << i;
    }
    EXPECT_TRUE (r.events[1].message.isNoteOff() && r.events[2].message.isNoteOn());

    const auto shorter = readTimed (file, 2.9);
    EXPECT_TRUE (shorter.error.contains ("runs 3.0 s, past the limit of 2.9 s")) << shorter.error;
}

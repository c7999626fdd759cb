#include "support/ProcessorRig.h"
#include "support/TempHome.h"

#include "engine/Arpeggiator.h"
#include "presets/CQ7FactoryPresets.h"
#include "presets/PresetStore.h"

#include <random>
#include <set>

namespace
{
constexpr float kSilent = 3.2e-5f; // -90 dBFS
constexpr int kChord[] = { 48, 55, 64 };

struct Timed
{
    int sample;
    juce::MidiMessage message;
};

juce::MidiMessage on (int note)
{
    return juce::MidiMessage::noteOn (1, note, (juce::uint8) 100);
}

juce::MidiMessage off (int note)
{
    return juce::MidiMessage::noteOff (1, note);
}

// A factory arpeggio sound on part 1 of a processor, played block by block from timed events.
struct ArpHang : ::testing::Test
{
    CQ7Test::TempHome home;
    ProcessorRig::Rig rig;
    double rate = 48000.0;

    void load (const char* name, double sampleRate)
    {
        rate = sampleRate;
        rig.layout (false);
        rig.prepare (sampleRate, 512);
        const auto* entry = CQ7FactoryPresets::find (CQ7FactoryPresets::all(), name);
        ASSERT_NE (entry, nullptr) << name;
        rig.processor->setEditedPart (0);
        ASSERT_TRUE (rig.processor->applyAISound (PresetStore::soundOf (*entry), true));
    }

    int samples (double seconds) const { return (int) std::lround (seconds * rate); }

    int soundingVoices()
    {
        int count = 0;
        for (const auto& slot : rig.processor->getPart (0)->pool.slots)
            count += slot.voice.isIdle() ? 0 : 1;
        return count;
    }

    // Renders `length` samples (whole blocks) from the events, timed from the first of them.
    ProcessorRig::Output play (const std::vector<Timed>& events, int length)
    {
        const int blocks = (length + rig.block - 1) / rig.block;
        return rig.render (blocks,
                           [&] (int b, juce::MidiBuffer& midi)
                           {
                               for (const auto& e : events)
                                   if (e.sample / rig.block == b)
                                       midi.addEvent (e.message, e.sample % rig.block);
                           });
    }

    // Renders on in silence until the output has stayed below -90 dBFS for a quarter second (the
    // effect tails die away); false when that does not happen within `seconds`.
    bool fallsSilent (double seconds)
    {
        const int window = samples (0.25);
        int quiet = 0;
        for (int done = 0; done < samples (seconds); done += rig.block)
        {
            const auto out = rig.render (1);
            for (size_t i = 0; i < out.left.size(); ++i)
                quiet = std::abs (out.left[i]) <= kSilent && std::abs (out.right[i]) <= kSilent ? quiet + 1 : 0;
            if (quiet >= window)
                return true;
        }
        return false;
    }
};

// The standard phrase (C4 alone, then at one instant C4 up and C3+G3+E4 down, the chord up at 3 s)
// with its change moved over 0.995 + 0.0025 k seconds, k = 0..59, to the instants where the note
// running under C4 used to keep sounding: the change fell inside that note's gate.
TEST_F (ArpHang, ChordPressedAsTheLastKeyIsReleasedEndsSilent)
{
    struct Case
    {
        const char* sound;
        double rate;
        int first, last; // k
    };
    const Case cases[] = {
        { "Acid Arp", 44100.0, 2, 2 },       // 1.0 s: the standard phrase itself
        { "Acid Arp", 44100.0, 25, 29 },     // 1.0575-1.0675 s
        { "Acid Arp", 44100.0, 52, 59 },     // 1.125-1.1425 s
        { "Acid Arp", 48000.0, 25, 29 },     // 1.0575-1.0675 s
        { "Acid Arp", 48000.0, 53, 59 },     // 1.1275-1.1425 s
        { "Chiptune Arp", 44100.0, 52, 59 }, // 1.125-1.1425 s
        { "Chiptune Arp", 48000.0, 53, 59 }, // 1.1275-1.1425 s
    };

    for (const auto& c : cases)
        for (int k = c.first; k <= c.last; ++k)
        {
            const double t = 0.995 + 0.0025 * k;
            SCOPED_TRACE (juce::String (c.sound) + " at " + juce::String (c.rate) + " Hz, change at " +
                          juce::String (t, 4) + " s");
            load (c.sound, c.rate);
            const int change = samples (t), up = samples (3.0);
            std::vector<Timed> events { { 0, on (60) }, { change, off (60) } };
            for (int note : kChord)
                events.push_back ({ change, on (note) });
            for (int note : kChord)
                events.push_back ({ up, off (note) });

            // The release has run its course well within 1.5 s (the longest release here is 60 ms).
            play (events, up + samples (1.5));
            EXPECT_EQ (soundingVoices(), 0);
            EXPECT_TRUE (fallsSilent (8.0));
        }
}

// Random chords changed 1,000 times per arpeggio mode, with the old keys released before, with or
// after the new ones, often on one sample; every 50 changes all keys go up and the part falls silent.
TEST_F (ArpHang, RandomChordChangesEndSilentInEveryMode)
{
    for (const char* sound : { "Acid Arp", "Chiptune Arp" })
        for (int mode : { Arpeggiator::up, Arpeggiator::down, Arpeggiator::upDown, Arpeggiator::random })
        {
            SCOPED_TRACE (juce::String (sound) + ", mode " + juce::String (mode));
            load (sound, 48000.0);
            rig.patch (0, "arpMode", (float) mode);
            std::mt19937 random (0xA4B + (unsigned) mode);
            const auto uniform = [&random] (int lo, int hi)
            { return std::uniform_int_distribution<int> (lo, hi) (random); };

            std::set<int> held;
            for (int change = 1; change <= 1000; ++change)
            {
                std::set<int> chord;
                for (int k = uniform (1, 4); k > 0; --k)
                    chord.insert (uniform (36, 84));

                // The old keys go up at `release`, the new ones down at `press`, each key a few
                // samples apart or all on one sample.
                const int length = uniform (64, 4096);
                const int shape = uniform (0, 3); // one sample, press later, release later, one sample inside
                const int later = uniform (1, length / 2);
                const int inside = uniform (0, length - 1);
                const int release = shape == 2 ? later : shape == 3 ? inside : 0;
                const int press = shape == 1 ? later : shape == 3 ? inside : 0;
                const int spread = uniform (0, 1) == 0 ? 0 : uniform (1, 40);
                std::vector<Timed> events;
                int at = release;
                for (int note : held)
                    if (chord.count (note) == 0)
                        events.push_back ({ std::min (at += spread, length - 1), off (note) });
                at = press;
                for (int note : chord)
                    events.push_back ({ std::min (at += spread, length - 1), on (note) });
                std::stable_sort (events.begin(), events.end(),
                                  [] (const Timed& a, const Timed& b) { return a.sample < b.sample; });
                play (events, length);
                held = chord;

                if (change % 50 == 0)
                {
                    SCOPED_TRACE ("all keys up after change " + juce::String (change));
                    std::vector<Timed> ups;
                    for (int note : held)
                        ups.push_back ({ uniform (0, 300), off (note) });
                    std::stable_sort (ups.begin(), ups.end(),
                                      [] (const Timed& a, const Timed& b) { return a.sample < b.sample; });
                    held.clear();
                    play (ups, samples (1.0));
                    ASSERT_EQ (soundingVoices(), 0);
                }
            }
            EXPECT_TRUE (fallsSilent (8.0));
        }
}

// The arpeggiator alone, driven as the chunk intake drives it: keys, then one clock call, then the
// chunk shortened to the next step or gate end. It plays one note at a time, so at most one of its
// notes is ever running, and none once the keys are up.
struct ArpDriver
{
    Arpeggiator arp;
    std::set<int> running;
    int pos = 0;
    int restarted = 0;  // note-ons of a note still running
    int overlapped = 0; // clock calls after which two notes ran

    ArpDriver()
    {
        arp.sampleRate = 48000.0;
        arp.bpm = 120.0;
        arp.stepBeats = 0.25f;
        arp.gate = 0.5f;
        arp.enabled = true;
    }

    // Clock calls up to `until`, as chunks end on steps and gate ends.
    void runTo (int until)
    {
        while (pos < until)
        {
            clockOnce();
            pos += arp.limitChunk (std::min (until - pos, 256));
        }
    }

    void clockOnce()
    {
        Arpeggiator::Event events[2];
        const int count = arp.clock (events);
        for (int i = 0; i < count; ++i)
        {
            if (events[i].on)
                restarted += running.insert (events[i].note).second ? 0 : 1;
            else
                running.erase (events[i].note);
        }
        overlapped += running.size() > 1 ? 1 : 0;
    }
};

TEST_F (ArpHang, ArpeggiatorEndsTheRunningNoteWhenKeysAreReleasedAndPressedAtOnce)
{
    ArpDriver d;
    d.arp.noteOn (60, 0.8f);
    d.runTo (1000); // 60 started at 0, its gate runs to 3000
    ASSERT_EQ (d.running, std::set<int> { 60 });

    // Released and the chord pressed before the next clock call: the list never looks empty to it.
    d.arp.noteOff (60);
    for (int note : kChord)
        d.arp.noteOn (note, 0.8f);
    Arpeggiator::Event events[2];
    ASSERT_EQ (d.arp.clock (events), 2);
    EXPECT_FALSE (events[0].on);
    EXPECT_EQ (events[0].note, 60);
    EXPECT_TRUE (events[1].on);
    EXPECT_EQ (events[1].note, 48);

    // Twice over before one clock call: the first released note still ends.
    ArpDriver twice;
    twice.arp.noteOn (72, 0.8f);
    twice.runTo (500);
    twice.arp.noteOff (72);
    twice.arp.noteOn (50, 0.8f);
    twice.arp.noteOff (50);
    twice.arp.noteOn (52, 0.8f);
    twice.clockOnce();
    EXPECT_EQ (twice.running, std::set<int> { 52 });
    EXPECT_EQ (twice.overlapped, 0);

    // At random: keys up and down, alone or several on one sample, across steps and gate ends.
    for (int mode : { Arpeggiator::up, Arpeggiator::down, Arpeggiator::upDown, Arpeggiator::random })
    {
        SCOPED_TRACE (mode);
        ArpDriver r;
        r.arp.mode = mode;
        r.arp.octaves = 2;
        std::mt19937 random (7 + (unsigned) mode);
        const auto uniform = [&random] (int lo, int hi)
        { return std::uniform_int_distribution<int> (lo, hi) (random); };
        for (int change = 0; change < 1000; ++change)
        {
            r.arp.gate = uniform (0, 2) == 0 ? 1.0f : 0.05f * (float) uniform (1, 19);
            for (int k = uniform (1, 6); k > 0; --k)
            {
                const int note = uniform (40, 43);
                if (uniform (0, 1) == 0)
                    r.arp.noteOn (note, 0.5f);
                else
                    r.arp.noteOff (note);
            }
            if (uniform (0, 1) == 1) // else the next keys come before any clock call
                r.runTo (r.pos + uniform (1, 9000));
        }
        while (! r.arp.held.empty())
            r.arp.noteOff (r.arp.held.front().note);
        r.runTo (r.pos + 1);
        EXPECT_TRUE (r.running.empty());
        EXPECT_EQ (r.restarted, 0);
        EXPECT_EQ (r.overlapped, 0);
    }
}
} // namespace

/*
 * Plays MIDI into one part of the rig and checks which notes its arpeggiator starts and ends, and
 * on which samples. A test sets mode and timing with configure, fills a MidiBuffer and passes it
 * to play, which logs the voice ops chunk by chunk; starts then reduces the log to the note-ons.
 * One rig lasts for a whole test, so loops over several cases call configure again before each
 * case. At 48 kHz, 120 bpm and quarter-beat steps, a step lasts 6000 samples and its gate 3000.
 */
#include "support/PartRunRig.h"

namespace
{
using Op = SynthEngine::VoiceOp;

struct Played
{
    int sample;
    bool on;
    int note;
};

struct ArpeggiatorTest : ::testing::Test
{
    PartRunRig::Rig rig;

    Arpeggiator& arp() { return rig.part (0).arp; }

    void configure (int mode, int octaves)
    {
        auto& a = arp();
        a.sampleRate = 48000.0;
        a.bpm = 120.0;
        a.stepBeats = 0.25f; // "1/16"
        a.gate = 0.5f;
        a.mode = mode;
        a.octaves = octaves;
        a.enabled = true;
        a.clearHeld();
        a.reset();
    }

    // Walks one block of `length` samples chunk by chunk, as the planner does, and lists the
    // notes the arpeggiator starts and ends with their samples.
    std::vector<Played> play (const juce::MidiBuffer& midi, int length)
    {
        auto& run = rig.run (0, length, &midi);
        run.fx.arpOn = true;
        std::vector<Played> played;
        while (run.pos < length)
        {
            // Zeroing the count per chunk keeps earlier ops from being logged twice. An op is
            // logged at run.pos, which is its true sample because a chunk begins wherever a note
            // starts or ends.
            run.opCount = 0;
            const int chunk = rig.engine.partChunkEvents (run);
            for (int i = 0; i < run.opCount; ++i)
            {
                EXPECT_EQ (run.ops[i].channel, 0);
                EXPECT_TRUE (run.ops[i].kind == Op::NoteOn || run.ops[i].kind == Op::NoteOff);
                played.push_back ({ run.pos, run.ops[i].kind == Op::NoteOn, run.ops[i].note });
            }
            run.pos += chunk;
        }
        return played;
    }

    static std::vector<int> starts (const std::vector<Played>& played)
    {
        std::vector<int> notes;
        for (const auto& p : played)
            if (p.on)
                notes.push_back (p.note);
        return notes;
    }
};

TEST_F (ArpeggiatorTest, ModesWalkTheHeldKeysOverTheOctaves)
{
    struct Case
    {
        const char* name;
        int mode;
        int octaves;
        std::vector<int> keys;
        std::vector<int> expected;
    };
    // The first case presses its keys out of order, yet the walk goes by pitch: 60, 64, the same
    // two an octave up, then round again. Up-down turns without repeating its end notes, so four
    // notes make a cycle of six.
    const Case cases[] = {
        { "up", Arpeggiator::up, 2, { 64, 60 }, { 60, 64, 72, 76, 60 } },
        { "up-down", Arpeggiator::upDown, 2, { 60, 64 }, { 60, 64, 72, 76, 72, 64, 60, 64 } },
        { "down", Arpeggiator::down, 1, { 60, 64, 67 }, { 67, 64, 60, 67 } },
        { "single key up-down", Arpeggiator::upDown, 1, { 60 }, { 60, 60, 60 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        configure (c.mode, c.octaves);
        juce::MidiBuffer midi;
        for (int key : c.keys)
            midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
        // Steps start at 0, 6000, 12000 and so on, so five expected notes take 29999 samples: the
        // fifth starts at 24000 and a sixth would fall outside the block.
        const auto played = play (midi, 6000 * (int) c.expected.size() - 1);
        EXPECT_EQ (starts (played), c.expected);
    }
}

TEST_F (ArpeggiatorTest, StepsAndGatesLandOnTheirSamples)
{
    configure (Arpeggiator::up, 1);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 14000);
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 15003);

    const auto played = play (midi, 16000);
    // The key at 100 sets the grid, with starts 6000 apart and ends 3000 after them. The third
    // gate would close at 15100, but the release at 14000 ends it first. The key at 15003 starts
    // at once, and its end at 18003 lies past the block.
    const std::vector<std::tuple<int, bool, int>> expected = {
        { 100, true, 60 },   { 3100, false, 60 },  { 6100, true, 60 },  { 9100, false, 60 },
        { 12100, true, 60 }, { 14000, false, 60 }, { 15003, true, 62 },
    };
    ASSERT_EQ (played.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (played[i].sample, std::get<0> (expected[i]));
        EXPECT_EQ (played[i].on, std::get<1> (expected[i]));
        EXPECT_EQ (played[i].note, std::get<2> (expected[i]));
    }
}

TEST_F (ArpeggiatorTest, RandomModeRepeatsFromItsSeedAndStaysInRange)
{
    std::vector<int> runs[2];
    for (auto& notes : runs)
    {
        configure (Arpeggiator::random, 2);
        // Reseeding by hand makes both runs draw the same sequence, whatever the first left in
        // rng.
        arp().rng = Arpeggiator::kSeed;
        juce::MidiBuffer midi;
        for (int key : { 60, 64, 67 })
            midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
        notes = starts (play (midi, 6000 * 12 - 1));
    }
    ASSERT_EQ (runs[0].size(), 12u);
    EXPECT_EQ (runs[0], runs[1]);
    std::set<int> distinct (runs[0].begin(), runs[0].end());
    EXPECT_GT (distinct.size(), 2u);
    for (int n : runs[0])
        EXPECT_TRUE (n == 60 || n == 64 || n == 67 || n == 72 || n == 76 || n == 79) << n;
}

TEST_F (ArpeggiatorTest, HeldKeysStaySortedInTheirReservedStorage)
{
    configure (Arpeggiator::up, 1);
    // Read before any key goes down, so an equal pointer afterwards shows that the insertions did
    // not reallocate.
    const auto* storage = arp().held.data();
    const auto capacity = arp().held.capacity();
    EXPECT_GE (capacity, 128u);

    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 90 - 2 * i, (juce::uint8) (20 + i)), i);
    // Note 70 was already pressed at i = 10 with velocity 30, so this press must update that entry
    // and leave the size at 20.
    midi.addEvent (juce::MidiMessage::noteOn (1, 70, (juce::uint8) 127), 30); // held again: new velocity
    play (midi, 64);

    ASSERT_EQ (arp().held.size(), 20u);
    EXPECT_EQ (arp().held.data(), storage);
    for (size_t i = 1; i < arp().held.size(); ++i)
        EXPECT_LT (arp().held[i - 1].note, arp().held[i].note);
    const auto it = std::find_if (arp().held.begin(), arp().held.end(), [] (auto& h) { return h.note == 70; });
    ASSERT_NE (it, arp().held.end());
    EXPECT_NEAR (it->velocity, 1.0f, 1e-6f);
}
} // namespace

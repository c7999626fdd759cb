/*
 * Proves that taking in MIDI and rendering chunks does not allocate once the parts are warm. The
 * first test checks the counter itself, since a count of zero means nothing if the counter misses
 * allocations. The second builds one busy MIDI block up front, then replays it through a plain
 * part and an arpeggiated one, first uncounted and then eight times inside a counting scope.
 */
#include "support/AllocationCounting.h"
#include "support/PartRunRig.h"

#include <cstdlib>

namespace
{
using Op = SynthEngine::VoiceOp;

TEST (ChunkPipelineAllocations, CountingSeesAnAllocationOnThisThreadOnly)
{
    int counted = 0;
    {
        AllocationCounting::Scope counting;
        int* volatile probe = new int (3); // volatile: the pair may not be elided
        delete probe;
        counted = counting.count();
    }
    // One, not two: the delete does not add to the count.
    EXPECT_EQ (counted, 1);

    if (AllocationCounting::countsMalloc())
    {
        AllocationCounting::Scope counting;
        void* volatile block = std::malloc (40);
        std::free (block);
        counted = counting.count();
        EXPECT_EQ (counted, 1);
    }
}

TEST (ChunkPipelineAllocations, IntakeArpeggiatorAndChunksAllocateNothingInSteadyState)
{
    PartRunRig::Rig rig;
    for (int p = 0; p < 2; ++p)
    {
        rig.plainSound (p);
        rig.refresh (p);
    }
    rig.set (0, "filterRouting", 2.0f);
    rig.set (0, "oscUnisonWidth", 0.5f);
    rig.set (0, "osc1Unison", 3.0f);
    rig.refresh (0);
    // The same controller number as the event at sample 130 below.
    rig.learn.bind (11);
    auto& arp = rig.part (1).arp;
    arp.enabled = true;

    constexpr int blockLength = 512;
    juce::MidiBuffer midi;
    // juce::MidiMessage keeps data this long on the heap, so an intake that built a message from
    // the event would show up in the count.
    juce::uint8 sysex[300];
    std::fill (std::begin (sysex), std::end (sysex), (juce::uint8) 0x11);
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 3);
    for (int i = 0; i < 20; ++i)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + i, (juce::uint8) 100), 5 + i);
        midi.addEvent (juce::MidiMessage::noteOn (2, 48 + i, (juce::uint8) 100), 5 + i);
    }
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 100);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 120);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 11, 90), 130);
    // The sustain pedal is down from 140 to 400, so the note-offs from 300 to 319 arrive while it
    // holds the notes.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 140);
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, 70), 150);
    midi.addEvent (juce::MidiMessage::aftertouchChange (1, 50, 70), 160);
    for (int i = 0; i < 20; ++i)
    {
        midi.addEvent (juce::MidiMessage::noteOff (1, 48 + i), 300 + i);
        midi.addEvent (juce::MidiMessage::noteOff (2, 48 + i), 300 + i);
    }
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 400);

    const auto block = [&]
    {
        for (int p = 0; p < 2; ++p)
        {
            auto& run = rig.run (p, blockLength, &midi);
            run.fx.arpOn = p == 1;
            while (run.pos < blockLength)
            {
                const int length = rig.intakeDirect (run);
                // renderPartChunk takes its length from the run, so this must be set first, and
                // pos must then advance by the same amount.
                run.chunkLength = length;
                rig.engine.renderPartChunk (run);
                run.pos += length;
            }
        }
    };

    block(); // warm-up: anything lazily built is built here
    int counted = 0;
    {
        AllocationCounting::Scope counting;
        for (int i = 0; i < 8; ++i)
            block();
        counted = counting.count();
    }
    EXPECT_EQ (counted, 0);
    EXPECT_TRUE (std::isfinite (rig.outLeft[100]));
}
} // namespace

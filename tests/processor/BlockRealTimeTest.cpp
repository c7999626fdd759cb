#include "support/AllocationCounting.h"
#include "support/ProcessorRig.h"

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace
{
using ProcessorRig::Rig;

// Notes, pedals, bends, controllers and learn traffic on every channel, every block, and up to
// nine SysEx messages of 6 to 240 bytes (a host passes them on; the instrument plays none).
void denseMidi (int block, juce::MidiBuffer& midi)
{
    for (int k = 0; k < block % 10; ++k)
    {
        std::vector<juce::uint8> body ((size_t) (4 + (block * 13 + k * 29) % 235));
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = (juce::uint8) ((block + k + (int) i) & 0x7f);
        midi.addEvent (juce::MidiMessage::createSysExMessage (body.data(), (int) body.size()), (k * 53 + block) % 512);
    }
    for (int k = 0; k < 24; ++k)
    {
        const int channel = 1 + (block + k) % 16;
        const int at = (k * 37 + block * 11) % 512;
        const int note = 36 + (block * 7 + k * 5) % 60;
        midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) (40 + k)), at);
        midi.addEvent (juce::MidiMessage::noteOff (channel, (note + 12) % 128), (at + 200) % 512);
        midi.addEvent (juce::MidiMessage::pitchWheel (channel, (block * 97 + k) % 16384), at);
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, 1 + (k % 2) * 63, (block + k) % 128), at);
    }
    if (block % 50 == 0)
        midi.addEvent (juce::MidiMessage::allNotesOff (1 + block % 16), 500);
}

TEST (BlockRealTime, ThousandDenseBlocksAllocateNothing)
{
    Rig rig;
    rig.layout (true);
    rig.prepare (48000.0, 512);
    for (int p = 0; p < 8; ++p)
        rig.fixture (p);
    // Four FM parts: operators, feedback, the batch and the finishing stage.
    for (int p = 8; p < 12; ++p)
    {
        rig.fixture (p);
        rig.patch (p, "engine", 1.0f);
        rig.patch (p, "fmFeedback", 0.1f * (float) (p - 7));
        rig.patch (p, "fmOp2Level", 0.5f);
        rig.patch (p, "subLevel", p == 9 ? 0.5f : 0.0f);
        rig.patch (p, "noiseLevel", p == 10 ? 0.3f : 0.0f);
    }
    rig.patch (3, "arpEnabled", 1.0f);
    rig.patch (5, "engine", 2.0f); // a string and a modal body
    rig.patch (6, "engine", 5.0f);
    // Grains (segments, spawns, the summed high grains), partials and both wavetable layers.
    for (int p = 12; p < 15; ++p)
        rig.fixture (p);
    rig.patch (12, "engine", 3.0f);
    rig.patch (12, "grDensity", 80.0f);
    rig.patch (12, "grPitchSpread", 600.0f);
    rig.patch (13, "engine", 4.0f);
    rig.patch (13, "addShimmer", 0.5f);
    rig.patch (14, "engine", 6.0f);
    rig.patch (14, "wtUnison", 3.0f);
    rig.patch (14, "wtLevelB", 0.5f);
    rig.patch (14, "wtFormant", 0.9f);
    rig.host (CQ7IDs::partOutputParamIds()[2], 3.0f);

    juce::AudioBuffer<float> buffer (rig.processor->getTotalNumOutputChannels(), 512);
    std::vector<juce::MidiBuffer> blocks (1000);
    for (int b = 0; b < 1000; ++b)
    {
        denseMidi (b, blocks[(size_t) b]);
        blocks[(size_t) b].ensureSize (8192); // the host's buffer has room for the keyboard's events
    }
    juce::MidiBuffer warmUp;
    rig.processor->processBlock (buffer, warmUp);

    int allocations = 0;
    for (int b = 0; b < 1000; ++b)
    {
        const int size = b % 3 == 0 ? 512 : 128 + b % 300;
        buffer.setSize (buffer.getNumChannels(), size, false, false, true);
        if (b % 100 == 0)
            rig.processor->getKeyboardState().noteOn (1, 60 + b % 12, 0.8f); // the on-screen keyboard
        AllocationCounting::begin();
        rig.processor->processBlock (buffer, blocks[(size_t) b]);
        allocations += AllocationCounting::end();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_GT (ProcessorRig::peak ({ buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() }),
               0.0f);
}

// With the patch lock held elsewhere for the whole time, blocks still complete.
TEST (BlockRealTime, AudioThreadNeverTakesThePatchLock)
{
    Rig rig;
    rig.layout (false);
    rig.prepare();
    rig.fixture (0);
    rig.render (1);

    std::promise<void> locked, release;
    std::thread holder (
        [&]
        {
            const juce::ScopedLock lock (rig.processor->getPatchLock());
            locked.set_value();
            release.get_future().wait();
        });
    locked.get_future().wait();

    auto blocks =
        std::async (std::launch::async,
                    [&]
                    {
                        rig.render (20,
                                    [] (int b, juce::MidiBuffer& midi)
                                    {
                                        if (b % 4 == 0)
                                            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + b, (juce::uint8) 90), 3);
                                    });
                    });
    const bool finished = blocks.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
    release.set_value();
    holder.join();
    blocks.wait();
    EXPECT_TRUE (finished);
}

// The keyboard state still shows the block's notes (and forgets them on all notes off), the
// on-screen keyboard's notes still join the block, and everything else passes through untouched.
TEST (BlockRealTime, KeyboardShowsTheBlocksNotesAndAddsItsOwn)
{
    Rig rig;
    rig.layout (false);
    rig.prepare (48000.0, 256);
    auto& keyboard = rig.processor->getKeyboardState();
    juce::AudioBuffer<float> buffer (rig.processor->getTotalNumOutputChannels(), 256);

    const juce::uint8 body[] = { 0x43, 0x10, 0x4c, 0x00, 0x00, 0x7e, 0x00, 0x01, 0x02, 0x03 };
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    midi.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 100), 10);
    midi.addEvent (juce::MidiMessage::createSysExMessage (body, (int) sizeof (body)), 20);
    midi.addEvent (juce::MidiMessage::noteOn (3, 67, (juce::uint8) 100), 30);
    midi.addEvent (juce::MidiMessage::allNotesOff (3), 40);
    keyboard.noteOn (5, 72, 0.5f); // clicked on screen before the block
    rig.processor->processBlock (buffer, midi);

    EXPECT_TRUE (keyboard.isNoteOn (2, 64));
    EXPECT_FALSE (keyboard.isNoteOn (3, 67));
    EXPECT_TRUE (keyboard.isNoteOn (5, 72));

    int sysex = 0, onScreen = 0, events = 0;
    for (const auto event : midi)
    {
        const auto message = event.getMessage();
        ++events;
        sysex += message.isSysEx() && message.getSysExDataSize() == (int) sizeof (body) ? 1 : 0;
        onScreen += message.isNoteOn() && message.getChannel() == 5 && message.getNoteNumber() == 72 ? 1 : 0;
    }
    EXPECT_EQ (sysex, 1);
    EXPECT_EQ (onScreen, 1);
    EXPECT_EQ (events, 5);
}
} // namespace

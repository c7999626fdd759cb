// The instrument played the way a long session plays it, all at once: random MIDI on all 16
// channels from the audio thread, random patch edits from a second thread, effect-kind switches,
// factory sounds applied (replace and refine), state saved and restored, and the sample rate and
// block size changed, with every block checked for non-finite samples and for a peak above
// +12 dBFS on any bus. CQ7_SOAK_SECONDS sets the length (default 60; scripts/soak runs longer).

#include "support/MessagePump.h"
#include "support/ProcessorRig.h"
#include "support/StressTraffic.h"

#include "params/CQ7IDs.h"
#include "presets/CQ7FactoryPresets.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace
{
using ProcessorRig::Rig;

// The linear size of +12 dB over full scale, 10 to the power 12/20, so raw sample magnitudes can
// be compared with it directly.
constexpr float kCeiling = 3.98107f; // +12 dBFS

double soakSeconds()
{
    const char* text = std::getenv ("CQ7_SOAK_SECONDS");
    const double seconds = text != nullptr ? std::atof (text) : 60.0;
    // Text that is not a number reads as 0 through atof, so it ends at 60 like a zero or negative
    // length: "5" gives 5, "abc" and "-3" give 60.
    return seconds > 0.0 ? seconds : 60.0;
}

// One block of random MIDI: notes, releases, bends, controllers, pressure and pedals on random
// channels, now and then all notes off.
void randomMidi (std::mt19937& rng, juce::MidiBuffer& midi, int length)
{
    // The length must be at least 1, or the position range 0 to length - 1 is empty; the caller
    // draws its lengths from 1 up.
    std::uniform_int_distribution<int> channel (1, 16), at (0, length - 1), note (24, 108), value (0, 127);
    const int events = std::uniform_int_distribution<int> (0, 24) (rng);
    for (int e = 0; e < events; ++e)
    {
        const int ch = channel (rng), pos = at (rng);
        // Ten equal draws set the mix: three note-ons to two note-offs. A release picks its own
        // channel and note, so it need not match a sounding note, and notes can pile up.
        switch (std::uniform_int_distribution<int> (0, 9) (rng))
        {
            case 0:
            case 1:
            case 2:
                // The velocity stays in 1 to 127, since a note-on with velocity 0 counts as a
                // release in MIDI: a draw of 126 gives 127, a draw of 127 wraps to 1.
                midi.addEvent (juce::MidiMessage::noteOn (ch, note (rng), (juce::uint8) (1 + value (rng) % 127)), pos);
                break;
            case 3:
            case 4:
                midi.addEvent (juce::MidiMessage::noteOff (ch, note (rng)), pos);
                break;
            case 5:
                // Steps of 128 cover the 14-bit wheel from 0 to 16256, with a draw of 64 landing
                // on the centre, 8192.
                midi.addEvent (juce::MidiMessage::pitchWheel (ch, value (rng) * 128), pos);
                break;
            case 6:
                midi.addEvent (juce::MidiMessage::controllerEvent (ch, 1 + value (rng) % 100, value (rng)), pos);
                break;
            case 7:
                midi.addEvent (juce::MidiMessage::channelPressureChange (ch, value (rng)), pos);
                break;
            case 8:
                midi.addEvent (juce::MidiMessage::controllerEvent (ch, 64, value (rng) < 64 ? 0 : 127), pos);
                break;
            default:
                if (value (rng) < 4)
                    midi.addEvent (juce::MidiMessage::allNotesOff (ch), pos);
                break;
        }
    }
}

std::vector<juce::String> patchIds()
{
    std::vector<juce::String> ids;
    for (auto& row : CQ7IDs::kRows)
        if (row.scope == CQ7IDs::Patch)
            ids.push_back (row.id);
    return ids;
}

// Three threads share one processor: one plays audio, one edits patch values, and this one acts as
// the message thread. The random seeds are fixed, but the threads interleave differently from run
// to run, so a failure need not repeat at once.
TEST (Soak, EverythingAtOnceStaysFiniteAndBelowTwelveDecibels)
{
    const CQ7Test::CoreOverride cores (4);
    Rig rig;
    rig.layout (true);
    rig.processor->setMaxVoices (CQ7Limits::kMaxMaxVoices);
    for (int p = 0; p < CQ7Limits::kNumParts; ++p)
    {
        rig.fixture (p);
        rig.patch (p, "engine", (float) (p % 7));
        rig.patch (p, "fxSlot1", (float) (1 + p % 8));
        rig.patch (p, "fxSlot2", 3.0f);
    }

    struct Format
    {
        double rate;
        int block;
    };
    // Each step through this list, the wrap from last to first included, changes both the rate and
    // the block size.
    const Format formats[] { { 48000.0, 512 }, { 44100.0, 256 }, { 96000.0, 1024 }, { 48000.0, 64 }, { 88200.0, 333 } };
    std::atomic<int> format { 0 };
    rig.prepare (formats[0].rate, formats[0].block);

    // The host's audio thread: blocks of random length up to the prepared size, checked one by one.
    std::atomic<bool> stop { false }, pauseWanted { false }, paused { false };
    std::atomic<long> blocks { 0 }, badBlocks { 0 };
    std::atomic<float> worstPeak { 0.0f };
    std::thread audio (
        [&]
        {
            std::mt19937 rng (11);
            // Allocated once for 4096 samples, more than the longest block of 1024, so setSize
            // below can resize it without going to the heap.
            juce::AudioBuffer<float> buffer (rig.processor->getTotalNumOutputChannels(), 4096);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                if (pauseWanted.load())
                {
                    // Reached only between two blocks, so a raised flag tells the message thread
                    // that processBlock is not running.
                    paused.store (true);
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                    continue;
                }
                paused.store (false);
                const int most = formats[format.load()].block;
                const int length = std::uniform_int_distribution<int> (1, 3) (rng) == 1
                                       ? std::uniform_int_distribution<int> (1, most) (rng)
                                       : most;
                buffer.setSize (buffer.getNumChannels(), length, false, false, true);
                midi.clear();
                randomMidi (rng, midi, length);
                rig.processor->processBlock (buffer, midi);
                float peak = 0.0f;
                bool finite = true;
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < length; ++i)
                    {
                        const float x = buffer.getSample (ch, i);
                        // Finiteness needs its own flag, because std::max keeps the old peak when
                        // the new value is NaN and such a block would pass the ceiling test.
                        finite = finite && std::isfinite (x);
                        peak = std::max (peak, std::abs (x));
                    }
                if (! finite || peak > kCeiling)
                    badBlocks.fetch_add (1);
                if (finite && peak > worstPeak.load())
                    worstPeak.store (peak);
                blocks.fetch_add (1);
            }
        });

    // A second thread editing patch values at random.
    std::thread editor (
        [&]
        {
            std::mt19937 rng (23);
            const auto ids = patchIds();
            std::uniform_int_distribution<size_t> pick (0, ids.size() - 1);
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);
            while (! stop.load())
            {
                const auto& id = ids[pick (rng)];
                if (auto* parameter = rig.processor->findPatchParameter (id))
                    rig.processor->setPatchValue (std::uniform_int_distribution<int> (0, 15) (rng), id,
                                                  parameter->convertFrom0to1 (unit (rng)));
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });

    // The message thread: sounds, kinds, states and formats.
    const auto& bank = CQ7FactoryPresets::all();
    std::mt19937 rng (5);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (soakSeconds());
    int steps = 0, restores = 0, formatChanges = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        ++steps;
        const int part = std::uniform_int_distribution<int> (0, 15) (rng);
        // A cycle of six steps: two apply sounds, one switches an effect kind, one may restore a
        // state, one may change the format, one only pumps. The first restore falls on step 3 and
        // the first format change on step 4, so even a short run gets to both.
        switch (steps % 6)
        {
            case 0:
            case 1:
            {
                const auto& entry = bank[std::uniform_int_distribution<size_t> (0, bank.size() - 1) (rng)];
                AIParameterSet sound;
                sound.suggestedName = entry.name;
                for (auto& [id, value] : entry.params)
                    sound.values[id] = (float) value;
                // applyAISound takes no part number, so the target part is selected first. Its
                // flag alternates with each cycle: steps 12 and 13 pass true, 18 and 19 false.
                rig.processor->setEditedPart (part);
                rig.processor->applyAISound (sound, steps % 12 < 6);
                break;
            }
            case 2:
                rig.processor->setPatchValue (part, "fxSlot" + juce::String (1 + steps % 8),
                                              (float) std::uniform_int_distribution<int> (0, 8) (rng));
                break;
            case 3:
                if (steps % 24 == 3)
                {
                    juce::MemoryBlock state;
                    rig.processor->getStateInformation (state);
                    rig.processor->setStateInformation (state.getData(), (int) state.getSize());
                    ++restores;
                }
                break;
            case 4:
                if (steps % 60 == 4)
                {
                    // A format change must not overlap processBlock, so this asks for a pause and
                    // waits until the audio thread reports it.
                    pauseWanted.store (true);
                    while (! paused.load())
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                    const int next = (format.load() + 1) % (int) std::size (formats);
                    rig.processor->setRateAndBufferSizeDetails (formats[next].rate, formats[next].block);
                    rig.processor->prepareToPlay (formats[next].rate, formats[next].block);
                    // Published before the pause ends: going from 1024 to 64 samples, the audio
                    // thread would otherwise send a block longer than the processor is prepared
                    // for.
                    format.store (next);
                    pauseWanted.store (false);
                    ++formatChanges;
                }
                break;
            default:
                break;
        }
        CQ7Test::pumpFor (20);
    }
    // Both loops watch this flag, and the joins must come before the rig and the counters they use
    // by reference are destroyed.
    stop.store (true);
    audio.join();
    editor.join();

    EXPECT_EQ (badBlocks.load(), 0) << "loudest finite block " << worstPeak.load();
    // These guard against an empty pass: blocks were played, states and formats did change, and
    // some sound came out.
    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (restores, 0);
    EXPECT_GT (formatChanges, 0);
    EXPECT_GT (worstPeak.load(), 0.0f);
}
} // namespace

#pragma once

#include "CQ7Limits.h"
#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"
#include "support/EditRig.h"

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// A host's own audio thread, as the tests that run the editor against a playing processor start it.
namespace CQ7Test
{
// Prepares at 48 kHz, then renders blocks of one held note in part 1 on its own thread until destroyed;
// releases the processor after.
struct HeldNote
{
    explicit HeldNote (CaldrixAudioProcessor& processor) : p (processor)
    {
        p.setRateAndBufferSizeDetails (48000.0, 256);
        p.prepareToPlay (48000.0, 256);
        host = std::thread (
            [this]
            {
                juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 256);
                for (int b = 0; ! stop; ++b)
                {
                    juce::MidiBuffer midi;
                    if (b == 0)
                        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 110), 0);
                    buffer.clear();
                    p.processBlock (buffer, midi);
                    blocks.store (b + 1);
                    std::this_thread::sleep_for (std::chrono::milliseconds (3));
                }
            });
    }

    ~HeldNote()
    {
        stop = true;
        host.join();
        p.releaseResources();
    }

    CaldrixAudioProcessor& p;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread host;
};

using SlotKinds = std::array<int, CQ7Limits::kFxSlots>;

// The states of fresh processors whose assigned part 1 holds these effect kinds in its slots.
inline std::vector<juce::MemoryBlock> statesWithSlotKinds (const std::vector<SlotKinds>& kindSets)
{
    std::vector<juce::MemoryBlock> states;
    for (const auto& kinds : kindSets)
    {
        auto other = makeEditProcessor();
        other->getPart (0)->assigned.store (true);
        for (int slot = 0; slot < CQ7Limits::kFxSlots; ++slot)
            other->setPatchValue (0, CQ7IDs::fxSlotIds()[(size_t) slot], (float) kinds[(size_t) slot]);
        states.emplace_back();
        other->getStateInformation (states.back());
    }
    return states;
}

// The host's thread cycling until destroyed: it prepares (rebuilding every unit) at 48 then 44.1 kHz,
// plays 8 blocks of a new note, restores the next of the states and releases. Units are freed under
// the patch lock in prepare, restore and release.
struct HostCycles
{
    HostCycles (CaldrixAudioProcessor& processor, std::vector<juce::MemoryBlock> restored)
        : p (processor), states (std::move (restored))
    {
        host = std::thread (
            [this]
            {
                juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 256);
                for (int n = 0; ! stop; ++n)
                {
                    const double rate = n % 2 == 0 ? 48000.0 : 44100.0;
                    p.setRateAndBufferSizeDetails (rate, 256);
                    p.prepareToPlay (rate, 256);
                    for (int b = 0; b < 8; ++b)
                    {
                        juce::MidiBuffer midi;
                        if (b == 0)
                            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + n % 24, (juce::uint8) 100), 0);
                        buffer.clear();
                        p.processBlock (buffer, midi);
                    }
                    const auto& state = states[(size_t) n % states.size()];
                    p.setStateInformation (state.getData(), (int) state.getSize());
                    p.releaseResources();
                    cycles.store (n + 1);
                }
            });
    }

    ~HostCycles() { join(); }

    void join()
    {
        stop = true;
        if (host.joinable())
            host.join();
    }

    CaldrixAudioProcessor& p;
    const std::vector<juce::MemoryBlock> states;
    std::atomic<bool> stop { false };
    std::atomic<int> cycles { 0 };
    std::thread host;
};
} // namespace CQ7Test

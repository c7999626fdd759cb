#pragma once

#include "Signal.h"

#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// A processor driven through processBlock as a host drives it: buses enabled on request, host
// values stored raw, parts given the fixture sound through patch writes, blocks rendered with the
// output of every bus kept.
namespace ProcessorRig
{
using CQ7Test::allFinite;
using CQ7Test::allZero;
using CQ7Test::firstAbove;
using CQ7Test::peak;

struct Output
{
    std::vector<float> left, right;        // main bus (right empty when the main bus is mono)
    std::vector<std::vector<float>> parts; // part buses, two channels each: bus b at 2(b-1), 2(b-1)+1
};

struct Rig
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<CaldrixAudioProcessor> processor = std::make_unique<CaldrixAudioProcessor>();
    int block = 512;

    // Main stereo (or mono) and the listed part buses stereo; the rest disabled.
    void layout (bool allPartBuses, bool monoMain = false, std::vector<int> partBuses = {})
    {
        juce::AudioProcessor::BusesLayout l;
        l.outputBuses.add (monoMain ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        for (int b = 1; b <= CQ7Limits::kNumParts; ++b)
        {
            const bool on = allPartBuses || std::find (partBuses.begin(), partBuses.end(), b) != partBuses.end();
            l.outputBuses.add (on ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
        }
        ASSERT_TRUE (processor->setBusesLayout (l));
    }

    void prepare (double rate = 48000.0, int blockSize = 512)
    {
        block = blockSize;
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
    }

    void host (const juce::ParameterID& id, float plain)
    {
        auto* value = processor->getParameterTree().getRawParameterValue (id.getParamID());
        ASSERT_NE (value, nullptr) << id.getParamID();
        value->store (plain);
    }

    void patch (int part, const char* id, float value)
    {
        ASSERT_TRUE (processor->setPatchValue (part, id, value)) << id;
    }

    // Subtractive, oscillator 1 a saw with one unison copy, oscillator 2 silent, no drift, filter
    // open, every effect slot empty.
    void fixture (int part)
    {
        const std::pair<const char*, float> values[] = {
            { "engine", 0.0f },
            { "osc1Wave", 0.0f },
            { "osc1Unison", 0.0f },
            { "osc1Spread", 0.0f },
            { "osc1Tune", 0.0f },
            { "osc1Fine", 0.0f },
            { "mixOsc1", 1.0f },
            { "mixOsc2", 0.0f },
            { "subLevel", 0.0f },
            { "noiseLevel", 0.0f },
            { "oscRingMix", 0.0f },
            { "oscDrift", 0.0f },
            { "pitchEnvAmt", 0.0f },
            { "lfoAmount", 0.0f },
            { "lfo2Amount", 0.0f },
            { "filterRouting", 0.0f },
            { "filterCutoff", 18000.0f },
            { "filterEnvAmt", 0.0f },
            { "aEnvA", 0.001f },
            { "aEnvS", 1.0f },
            { "aEnvR", 0.1f },
        };
        for (auto& [id, value] : values)
            patch (part, id, value);
        for (int k = 1; k <= CQ7Limits::kModSlots; ++k)
            patch (part, ("mod" + juce::String (k) + "Amt").toRawUTF8(), 0.0f);
        for (int s = 1; s <= CQ7Limits::kFxSlots; ++s)
            patch (part, ("fxSlot" + juce::String (s)).toRawUTF8(), 0.0f);
        processor->getPart (part)->assigned.store (true);
    }

    // Renders `blocks` blocks; `midiAt` gives each block's MIDI.
    template <typename MidiFn> Output render (int blocks, MidiFn&& midiAt, int samples = -1)
    {
        const int n = samples < 0 ? block : samples;
        const int channels = processor->getTotalNumOutputChannels();
        const int mainChannels = processor->getBus (false, 0)->getNumberOfChannels();
        juce::AudioBuffer<float> buffer (std::max (channels, 1), std::max (n, 1));
        Output out;
        out.parts.assign (2 * CQ7Limits::kNumParts, {});
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            midiAt (b, midi);
            buffer.setSize (std::max (channels, 1), n, false, false, true);
            buffer.applyGain (7.0f); // stale content must not survive
            processor->processBlock (buffer, midi);
            for (int i = 0; i < n; ++i)
            {
                out.left.push_back (buffer.getSample (0, i));
                if (mainChannels > 1)
                    out.right.push_back (buffer.getSample (1, i));
            }
            for (int bus = 1; bus <= CQ7Limits::kNumParts; ++bus)
            {
                const auto* outputBus = processor->getBus (false, bus);
                if (outputBus == nullptr || outputBus->getNumberOfChannels() < 2)
                    continue;
                const int first = processor->getChannelIndexInProcessBlockBuffer (false, bus, 0);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        out.parts[(size_t) (2 * (bus - 1) + c)].push_back (buffer.getSample (first + c, i));
            }
        }
        return out;
    }

    Output render (int blocks)
    {
        return render (blocks, [] (int, juce::MidiBuffer&) {});
    }

    // One note-on at the given sample of the first block.
    Output note (int blocks, int note = 69, int channel = 1, int at = 0)
    {
        return render (blocks,
                       [=] (int b, juce::MidiBuffer& midi)
                       {
                           if (b == 0)
                               midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), at);
                       });
    }
};

} // namespace ProcessorRig

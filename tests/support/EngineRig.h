#pragma once

#include "InstrumentDefaults.h"
#include "Signal.h"

#include "engine/SynthEngine.h"
#include "params/CQ7IDs.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// The engine driven block by block as its processor drives it, with no plug-in framework: host
// values and patches at the instrument's defaults, buses enabled on request, sound values
// published through each part's hand-off, blocks rendered with the output of every bus kept.
namespace EngineRig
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

inline const PatchState& patchPrototype()
{
    static const PatchState prototype;
    return prototype;
}

// Stands in for MIDI learn: the controllers bound to it, and the last value each one brought.
struct LearnSink : SynthEngine::ControllerSink
{
    std::array<std::atomic<bool>, 128> bound {};
    std::array<std::atomic<float>, 128> last {};
    std::atomic<int> handled { 0 };

    void bind (int controller) { bound[(size_t) controller].store (true); }
    bool wantsController (int controller) const noexcept override
    {
        return controller >= 0 && controller < 128 && bound[(size_t) controller].load();
    }
    void handleController (int controller, float value) noexcept override
    {
        if (controller >= 0 && controller < 128)
            last[(size_t) controller].store (value);
        handled.fetch_add (1);
    }
};

struct Rig
{
    CQ7Test::HostValueStore hostValues;
    LearnSink learn;
    SynthEngine engine { patchPrototype(), [this] (const juce::String& id) { return hostValues.find (id); } };
    int block = 512;
    double rate = 48000.0;
    std::optional<double> tempo; // the host's tempo; none reported when empty
    bool monoMain = false;
    std::vector<bool> partBusOn = std::vector<bool> (CQ7Limits::kNumParts, false);

    Rig()
    {
        engine.setControllerSink (&learn);
        for (int p = 0; p < CQ7Limits::kNumParts; ++p)
        {
            auto& part = *engine.getPart (p);
            for (auto& [id, value] : CQ7Test::InstrumentDefaults::get().patch)
                if (auto* cell = part.patch.valueFor (id))
                    cell->store (value);
        }
    }

    // Main stereo (or mono) and the listed part buses stereo; the rest off.
    void layout (bool allPartBuses, bool mono = false, std::vector<int> partBuses = {})
    {
        monoMain = mono;
        for (int b = 1; b <= CQ7Limits::kNumParts; ++b)
            partBusOn[(size_t) (b - 1)] =
                allPartBuses || std::find (partBuses.begin(), partBuses.end(), b) != partBuses.end();
    }

    void prepare (double sampleRate = 48000.0, int blockSize = 512)
    {
        block = blockSize;
        rate = sampleRate;
        engine.prepare (sampleRate, blockSize);
        engine.finishPrepare (blockSize);
    }

    void host (const juce::ParameterID& id, float plain)
    {
        auto* value = hostValues.find (id.getParamID());
        ASSERT_NE (value, nullptr) << id.getParamID();
        value->store (plain);
    }

    // Publishes sound values through the part's hand-off, as a patch write does: live at the
    // next block, or at once while no block has run since preparing. A slot's kind brings its
    // generic values to the kind's defaults.
    void publish (int part, const std::vector<std::pair<juce::String, float>>& values)
    {
        auto& p = *engine.getPart (part);
        auto& handoff = p.handoff;
        handoff.beginOutermost();
        auto* cells = handoff.writeValues();
        auto* dirty = handoff.writeDirty();
        const auto write = [&] (const juce::String& id, float value)
        {
            const int position = p.patch.indexOf (id);
            ASSERT_GE (position, 0) << id;
            cells[position].store (value);
            dirty[position].store (1);
        };
        const auto& kinds = CQ7IDs::fxSlotIds();
        for (auto& [id, value] : values)
        {
            write (id, value);
            for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
                if (kinds[(size_t) s] == id)
                    for (auto& [frameId, frameValue] : CQ7Test::InstrumentDefaults::slotFrameDefaults (s, (int) value))
                        write (frameId, frameValue);
        }
        p.switchGeneration.store (handoff.getPublishedGeneration() + 1);
        handoff.publish();
        if (engine.getLastBlockMs() == 0)
            p.applyPatchNow();
    }

    void patch (int part, const char* id, float value) { publish (part, { { id, value } }); }

    // Subtractive, oscillator 1 a saw with one unison copy, oscillator 2 silent, no drift, filter
    // open, every effect slot empty.
    void fixture (int part)
    {
        std::vector<std::pair<juce::String, float>> values = {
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
        for (int k = 1; k <= CQ7Limits::kModSlots; ++k)
            values.push_back ({ "mod" + juce::String (k) + "Amt", 0.0f });
        for (int s = 1; s <= CQ7Limits::kFxSlots; ++s)
            values.push_back ({ "fxSlot" + juce::String (s), 0.0f });
        publish (part, values);
        engine.getPart (part)->assigned.store (true);
    }

    SynthEngine::BlockIO io (juce::AudioBuffer<float>& buffer, int n)
    {
        SynthEngine::BlockIO io;
        io.mainLeft = buffer.getWritePointer (0);
        io.mainRight = monoMain ? nullptr : buffer.getWritePointer (1);
        int channel = monoMain ? 1 : 2;
        for (int b = 0; b < CQ7Limits::kNumParts; ++b)
            if (partBusOn[(size_t) b])
            {
                io.partLeft[(size_t) b] = buffer.getWritePointer (channel++);
                io.partRight[(size_t) b] = buffer.getWritePointer (channel++);
            }
        io.hostRate = rate;
        io.hasTempo = tempo.has_value();
        io.tempoBpm = tempo.value_or (0.0);
        juce::ignoreUnused (n);
        return io;
    }

    int channelCount() const
    {
        int channels = monoMain ? 1 : 2;
        for (bool on : partBusOn)
            channels += on ? 2 : 0;
        return channels;
    }

    // One block as the processor runs it: pending patches, then the engine's block.
    void renderBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int n)
    {
        engine.applyPendingPatches();
        buffer.clear();
        engine.renderBlock (n, midi, io (buffer, n));
    }

    // Renders `blocks` blocks; `midiAt` gives each block's MIDI.
    template <typename MidiFn> Output render (int blocks, MidiFn&& midiAt, int samples = -1)
    {
        const int n = samples < 0 ? block : samples;
        juce::AudioBuffer<float> buffer (channelCount(), std::max (n, 1));
        Output out;
        out.parts.assign (2 * CQ7Limits::kNumParts, {});
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            midiAt (b, midi);
            buffer.setSize (channelCount(), n, false, false, true);
            buffer.applyGain (7.0f); // stale content must not survive
            renderBlock (buffer, midi, n);
            for (int i = 0; i < n; ++i)
            {
                out.left.push_back (buffer.getSample (0, i));
                if (! monoMain)
                    out.right.push_back (buffer.getSample (1, i));
            }
            int channel = monoMain ? 1 : 2;
            for (int bus = 0; bus < CQ7Limits::kNumParts; ++bus)
            {
                if (! partBusOn[(size_t) bus])
                    continue;
                for (int c = 0; c < 2; ++c, ++channel)
                    for (int i = 0; i < n; ++i)
                        out.parts[(size_t) (2 * bus + c)].push_back (buffer.getSample (channel, i));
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
} // namespace EngineRig

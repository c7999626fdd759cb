#pragma once

#include "EngineRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// An engine whose parts are driven by hand: patch values stored directly, voices given the part's
// values as the block loop would, and a part's render record filled for one block.
namespace PartRunRig
{
using PartRun = SynthEngine::PartRun;
using VoiceOp = SynthEngine::VoiceOp;

struct Rig
{
    EngineRig::Rig host;
    SynthEngine& engine = host.engine;
    EngineRig::LearnSink& learn = host.learn;
    std::vector<float> outLeft = std::vector<float> (8192, 0.0f), outRight = std::vector<float> (8192, 0.0f);

    SynthPart& part (int p) { return *engine.getPart (p); }
    VoicePool& pool (int p) { return part (p).pool; }

    void set (int p, const char* id, float value)
    {
        const int position = part (p).patch.indexOf (id);
        ASSERT_GE (position, 0) << id;
        part (p).patch[position].store (value);
    }

    // A plain, quickly sounding subtractive patch.
    void plainSound (int p)
    {
        set (p, "engine", 0.0f);
        set (p, "mixOsc1", 1.0f);
        set (p, "filterCutoff", 18000.0f);
        set (p, "filterRouting", 0.0f);
        set (p, "aEnvA", 0.001f);
        set (p, "aEnvS", 1.0f);
        set (p, "aEnvR", 0.1f);
        set (p, "polyVoices", 3.0f);
    }

    // What the part setup does every block: the voices read the patch, the pool its controls.
    void refresh (int p)
    {
        auto& synthPart = part (p);
        for (auto& slot : synthPart.pool.slots)
            slot.voice.updateFromParameters (synthPart.cache);
        synthPart.pool.setControls (&synthPart.cache);
    }

    PartRun& run (int p, int blockEnd, const juce::MidiBuffer* midi = nullptr)
    {
        auto& r = engine.getPartRun (p);
        r.rendering = r.rendered = true;
        r.blockEnd = blockEnd;
        r.renderPos = r.pos = 0;
        r.chunkLength = 0;
        r.maxChunk = 32;
        r.gainLeft = r.gainRight = 1.0f;
        r.blockPeak = 0.0f;
        r.fx = SynthEngine::BlockFxFlags {};
        r.outLeft = outLeft.data();
        r.outRight = outRight.data();
        r.direct = false;
        r.chunkCount = r.chunkNext = r.opCount = 0;
        point (r, midi);
        return r;
    }

    static void point (PartRun& r, const juce::MidiBuffer* midi)
    {
        r.midiPos = midi != nullptr ? midi->data.begin() : nullptr;
        r.midiEnd = midi != nullptr ? midi->data.end() : nullptr;
    }

    // Takes the events due at the run's position and applies their ops at once.
    int intakeDirect (PartRun& r)
    {
        r.direct = true;
        const int length = engine.partChunkEvents (r);
        r.direct = false;
        return length;
    }
};

inline VoiceOp op (std::uint8_t kind, int note, float value, int channel = 1)
{
    VoiceOp o;
    o.kind = kind;
    o.note = (std::int16_t) note;
    o.value = value;
    o.channel = (std::uint8_t) channel;
    return o;
}
} // namespace PartRunRig

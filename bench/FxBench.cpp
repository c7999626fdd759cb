// Effect units per stereo sample: the reverb in each voicing with and without shimmer, with a
// gliding low cut and with a gliding size; the EQ with one and with both switches; the delay with
// integer reads and with the fractional reads of wow and flutter; the distortion's five types at
// 1x, 2x and 4x; the chorus, flanger and phaser; the compressor and the limiter; the auto-wah; the
// filter's three types with its LFO. Each at 44.1, 48 and 96 kHz, run as the chain runs them:
// whole sub-chunks of 32 or 256 samples through processSteady, or sample by sample through
// FxUnit::process.
//
// The "Chain" cases run the parameter-default chain (modulation, reverb, EQ) and the first-run
// sound's (distortion at 2x, modulation, reverb, EQ) with every frame at its default.
//
// The "per_sample" column is the time per stereo sample. The "Prepare" cases time a unit's prepare
// at 44.1, 48, 96 and 192 kHz and show the heap memory it holds afterwards ("heap_bytes"). The
// "Reconcile" cases time what prepareToPlay pays for the units: a forced reconcile of all 16 parts,
// each with the default chain (modulation, reverb, EQ), the replaced units freed.

#include "dsp/fx/CQ7FxStore.h"
#include "dsp/fx/CQ7FxUnits.h"
#include "dsp/fx/ReverbFxUnit.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Values = std::array<float, CQ7Limits::kFramesPerSlot>;

enum class Path
{
    process,
    steady32,
    steady256
};

struct Case
{
    std::string name;
    FxKind kind;
    std::vector<std::pair<int, float>> plain; // frame index, plain value
    bool glidingLowCut = false;
    bool glidingSize = false;
    int oversample = 1;
};

Values valuesFor (const Case& c)
{
    const auto& frames = CQ7Fx::detail::store().framesByKind[(size_t) c.kind];
    Values v {};
    for (size_t k = 0; k < frames.size() && k < v.size(); ++k)
        v[k] = CQ7Fx::normalisedDefault (frames[k]);
    for (auto [k, plain] : c.plain)
        v[(size_t) k] = (float) CQ7Fx::frameValueForLegacy (frames[(size_t) k].legacyId, plain);
    return v;
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> list = []
    {
        std::vector<Case> c;
        const char* voicings[] { "Room", "Hall", "Plate", "Shimmer" };
        for (int shimmer = 0; shimmer < 2; ++shimmer)
            for (int m = 0; m < 4; ++m)
                c.push_back ({ std::string ("Reverb/") + voicings[m] + (shimmer ? "+shimmer" : ""),
                               FxKind::Reverb,
                               { { 0, (float) m }, { 2, 0.3f }, { 5, shimmer ? 0.5f : 0.0f } } });
        c.push_back ({ "Reverb/Hall+glidingLowCut", FxKind::Reverb, { { 7, 200.0f } }, true, false });
        c.push_back ({ "Reverb/Hall+glidingSize", FxKind::Reverb, {}, false, true });
        c.push_back ({ "EQ/mid", FxKind::EQ, { { 0, 0.0f }, { 5, 1.0f }, { 7, 6.0f }, { 10, -4.0f } } });
        c.push_back ({ "EQ/mid+cuts", FxKind::EQ, { { 0, 1.0f }, { 1, 80.0f }, { 5, 1.0f }, { 7, 6.0f } } });
        c.push_back ({ "Delay/integerReads",
                       FxKind::Delay,
                       { { 0, 5.0f }, { 2, 0.5f }, { 3, 0.4f } } }); // 1/2: whole samples at every rate
        c.push_back ({ "Delay/wow+flutter",
                       FxKind::Delay,
                       { { 0, 3.0f }, { 2, 0.5f }, { 3, 0.4f }, { 7, 2.0f }, { 8, 0.5f } } });
        c.push_back ({ "Delay/pingPong", FxKind::Delay, { { 0, 1.0f }, { 2, 0.6f }, { 6, 1.0f } } });
        const char* types[] { "Tape", "Tube", "Fuzz", "Bitcrusher", "Exciter" };
        for (int t = 0; t < 5; ++t)
            for (const int factor : { 1, 2, 4 })
            {
                // The oversampling factor only changes the three waveshapers.
                if (t >= 3 && factor > 1)
                    continue;
                c.push_back ({ std::string ("Distortion/") + types[t] + "/" + std::to_string (factor) + "x",
                               FxKind::Distortion,
                               { { 1, (float) t }, { 2, 0.6f }, { 3, 0.6f }, { 4, 0.7f }, { 0, 0.3f } },
                               false,
                               false,
                               factor });
            }
        const char* modTypes[] { "Chorus", "Flanger", "Phaser" };
        for (int t = 0; t < 3; ++t)
            c.push_back ({ std::string ("Modulation/") + modTypes[t],
                           FxKind::Modulation,
                           { { 0, (float) t }, { 3, 0.4f }, { 2, 0.8f }, { 4, 0.5f } } });
        // The input is noise at -12 dBFS: both compressors work on it all the time.
        c.push_back ({ "Compressor/normal", FxKind::Compressor, { { 0, -30.0f }, { 2, 4.0f }, { 1, 120.0f } } });
        c.push_back ({ "Compressor/limiter", FxKind::Compressor, { { 0, -30.0f }, { 2, 21.0f } } });
        c.push_back ({ "AutoWah", FxKind::AutoWah, { { 0, 0.8f }, { 1, 0.7f }, { 3, 4000.0f }, { 5, 1.0f } } });
        const char* filterTypes[] { "LP", "HP", "BP" };
        for (int t = 0; t < 3; ++t)
            c.push_back ({ std::string ("Filter/") + filterTypes[t] + "+lfo",
                           FxKind::Filter,
                           { { 0, (float) t }, { 3, 0.6f }, { 4, 2.0f }, { 5, 0.8f } } });
        return c;
    }();
    return list;
}

// n samples of fixed-seed noise at -12 dBFS on the left and -18 dBFS on the right.
std::pair<std::vector<float>, std::vector<float>> noiseInput (int n)
{
    std::vector<float> left ((size_t) n), right ((size_t) n);
    std::uint32_t seed = 1u;
    for (int i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        left[(size_t) i] = 0.25f * ((float) (seed >> 8) / 8388608.0f - 1.0f);
        right[(size_t) i] = 0.5f * left[(size_t) i];
    }
    return { left, right };
}

void runUnit (benchmark::State& state, const Case* c, Path path, double rate)
{
    juce::ScopedNoDenormals noDenormals;
    auto unit = CQ7Fx::makeUnit (c->kind);
    unit->prepare (rate, 512);
    auto values = valuesFor (*c);
    unit->setTargets (values.data(), 120.0, rate, false);
    unit->applyCurrent();
    unit->setOversample (c->oversample);

    const auto* frames = &CQ7Fx::detail::store().framesByKind[(size_t) c->kind];
    const float sizeA = CQ7Fx::normalisedDefault ((*frames)[1]), sizeB = 0.9f;
    bool sizeUp = true;
    bool lowCutUp = true;

    const int n = path == Path::steady32 ? 32 : 256;
    const auto input = noiseInput (n);
    auto left = input.first, right = input.second;

    for (auto _ : state)
    {
        if (c->glidingSize && unit->activeGlides == 0)
        {
            // A new size as soon as the last glide ended: the network is updated every sample.
            values[1] = sizeUp ? sizeB : sizeA;
            sizeUp = ! sizeUp;
            unit->process (0.0f, 0.0f);
            unit->setTargets (values.data(), 120.0, rate, false);
            unit->applyCurrent();
        }
        if (c->glidingLowCut)
        {
            // Keeps the corner moving: a new target whenever it arrived.
            auto& fx = static_cast<ReverbFxUnit&> (*unit).reverb;
            if (fx.lowCutHz == (double) fx.lowCutTargetHz)
            {
                fx.lowCutTargetHz = lowCutUp ? 900.0f : 100.0f;
                lowCutUp = ! lowCutUp;
            }
        }

        left = input.first;
        right = input.second;
        if (path == Path::process)
        {
            for (int i = 0; i < n; ++i)
            {
                const auto out = unit->process (left[(size_t) i], right[(size_t) i]);
                left[(size_t) i] = out.left;
                right[(size_t) i] = out.right;
            }
        }
        else
        {
            unit->ran = true;
            unit->processSteady (left.data(), right.data(), n);
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_sample"] =
        benchmark::Counter ((double) n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A chain of units at their defaults, each over the whole sub-chunk as the chain runs them: the
// parameter-default chain (modulation, reverb, EQ) and the first-run sound's (distortion at the
// default 2x, modulation, reverb, EQ).
void runChain (benchmark::State& state, std::vector<FxKind> kinds, int n, double rate)
{
    juce::ScopedNoDenormals noDenormals;
    std::vector<std::unique_ptr<FxUnit>> units;
    for (const auto kind : kinds)
    {
        auto unit = CQ7Fx::makeUnit (kind);
        unit->prepare (rate, 512);
        const auto values = valuesFor ({ "", kind, {} });
        unit->setTargets (values.data(), 120.0, rate, false);
        unit->applyCurrent();
        unit->setOversample (2);
        units.push_back (std::move (unit));
    }

    const auto input = noiseInput (n);
    auto left = input.first, right = input.second;

    for (auto _ : state)
    {
        left = input.first;
        right = input.second;
        for (auto& unit : units)
        {
            unit->ran = true;
            unit->processSteady (left.data(), right.data(), n);
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_sample"] =
        benchmark::Counter ((double) n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void prepareUnit (benchmark::State& state, FxKind kind, double rate)
{
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        auto unit = CQ7Fx::makeUnit (kind);
        unit->prepare (rate, 512);
        bytes = unit->heapBytes();
        benchmark::DoNotOptimize (unit.get());
    }
    state.counters["heap_bytes"] = (double) bytes;
}

void reconcileAllParts (benchmark::State& state, double rate)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    CaldrixAudioProcessor processor;
    for (int p = 0; p < CQ7Limits::kNumParts; ++p)
        processor.getPart (p)->assigned.store (true);
    processor.setRateAndBufferSizeDetails (rate, 512);
    processor.prepareToPlay (rate, 512);
    processor.releaseResources(); // not prepared: each rebuild frees what it replaces, as prepare does
    for (auto _ : state)
        for (int p = 0; p < CQ7Limits::kNumParts; ++p)
            processor.reconcileFxUnits (p, true);
    int units = 0;
    for (int p = 0; p < CQ7Limits::kNumParts; ++p)
        for (const auto& unit : processor.getPart (p)->fxOwnedUnits)
            units += unit != nullptr ? 1 : 0;
    state.counters["units"] = (double) units;
}
} // namespace

int main (int argc, char** argv)
{
    const std::pair<Path, const char*> paths[] { { Path::steady32, "steady32" },
                                                 { Path::steady256, "steady256" },
                                                 { Path::process, "process" } };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases())
            for (const auto& [path, pathName] : paths)
            {
                // A size glide runs sample by sample in the chain, never through processSteady.
                if (c.glidingSize && path != Path::process)
                    continue;
                const auto name = c.name + "/" + pathName + "/" + std::to_string ((int) rate);
                benchmark::RegisterBenchmark (name.c_str(), runUnit, &c, path, rate);
            }

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int n : { 32, 256 })
        {
            const auto suffix = "/steady" + std::to_string (n) + "/" + std::to_string ((int) rate);
            benchmark::RegisterBenchmark (("Chain/Defaults" + suffix).c_str(), runChain,
                                          std::vector { FxKind::Modulation, FxKind::Reverb, FxKind::EQ }, n, rate);
            benchmark::RegisterBenchmark (
                ("Chain/WarmTineEP" + suffix).c_str(), runChain,
                std::vector { FxKind::Distortion, FxKind::Modulation, FxKind::Reverb, FxKind::EQ }, n, rate);
        }

    const std::pair<FxKind, const char*> kinds[] {
        { FxKind::Modulation, "Modulation" }, { FxKind::Delay, "Delay" },  { FxKind::Reverb, "Reverb" },
        { FxKind::Distortion, "Distortion" }, { FxKind::EQ, "EQ" },        { FxKind::Compressor, "Compressor" },
        { FxKind::AutoWah, "AutoWah" },       { FxKind::Filter, "Filter" }
    };
    for (const auto& [kind, kindName] : kinds)
        for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            const auto name = std::string ("Prepare/") + kindName + "/" + std::to_string ((int) rate);
            benchmark::RegisterBenchmark (name.c_str(), prepareUnit, kind, rate);
        }

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto name = "Reconcile/16parts/" + std::to_string ((int) rate);
        benchmark::RegisterBenchmark (name.c_str(), reconcileAllParts, rate)->Unit (benchmark::kMillisecond);
    }

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

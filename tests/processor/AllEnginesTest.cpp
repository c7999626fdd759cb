#include "support/ProcessorRig.h"

#include "engine/CQ7EngineStats.h"

#include <cstdio>

namespace
{
using ProcessorRig::Rig;

constexpr const char* kEngineNames[] = { "subtractive", "FM",    "Karplus-Strong", "granular",
                                         "additive",    "modal", "wavetable" };

struct Take
{
    std::vector<float> held;     // notes held, after their onsets
    std::vector<float> released; // from the note-offs on
    int restBlocks = -1;         // blocks after the note-offs until every voice is idle or rests
};

// Notes 36, 60 and 84 on part 1 at the engine's default settings: held for half a second, then
// released and rendered until every voice of the part is idle or rests (at most 8 s).
Take play (int engine, double rate)
{
    Rig rig;
    rig.layout (false);
    rig.prepare (rate, 512);
    rig.patch (0, "engine", (float) engine);
    rig.processor->getPart (0)->assigned.store (true);
    const int heldBlocks = (int) std::ceil (0.5 * rate / 512.0);
    const auto on = rig.render (heldBlocks,
                                [] (int b, juce::MidiBuffer& midi)
                                {
                                    if (b == 0)
                                        for (int note : { 36, 60, 84 })
                                            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                                });
    Take take;
    take.held.assign (on.left.begin() + (std::ptrdiff_t) (0.1 * rate), on.left.end());

    auto& pool = rig.processor->getPart (0)->pool;
    const int maxBlocks = (int) (8.0 * rate / 512.0);
    for (int b = 0; b < maxBlocks; ++b)
    {
        const auto out = rig.render (1,
                                     [b] (int, juce::MidiBuffer& midi)
                                     {
                                         if (b == 0)
                                             for (int note : { 36, 60, 84 })
                                                 midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
                                     });
        take.released.insert (take.released.end(), out.left.begin(), out.left.end());
        bool quiet = true;
        for (const auto& slot : pool.slots)
            quiet = quiet && (slot.voice.isIdle() || slot.voice.resting);
        if (quiet)
        {
            take.restBlocks = b + 1;
            break;
        }
    }
    return take;
}

double mean (const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += v;
    return sum / (double) std::max<size_t> (1, x.size());
}

// Every engine at its default settings plays through the host's block call at the usual rates:
// finite, sounding at a level near the subtractive engine's, without DC or recovered faults, and
// its voices rest after the release.
TEST (Engine, AllEnginesSmoke)
{
    for (double rate : { 48000.0, 44100.0, 96000.0 })
    {
        double subtractiveLevel = 0.0;
        for (int engine = 0; engine < CQ7EngineLevels::kEngines; ++engine)
        {
            SCOPED_TRACE (testing::Message() << kEngineNames[engine] << " at " << rate);
            const int recoveries = CQ7EngineStats::voiceNanRecoveriesForTests.load();
            const Take take = play (engine, rate);

            ASSERT_TRUE (ProcessorRig::allFinite (take.held) && ProcessorRig::allFinite (take.released));
            const double level = CQ7Test::power (take.held);
            const double dc = 20.0 * std::log10 (std::abs (mean (take.held)) + 1e-12);
            std::printf ("%-15s %6.0f Hz: held %6.1f dB RMS, peak %.3f, DC %6.1f dB, rests after %.2f s\n",
                         kEngineNames[engine], rate, level, ProcessorRig::peak (take.held), dc,
                         take.restBlocks * 512.0 / rate);
            if (engine == 0)
                subtractiveLevel = level;
            EXPECT_GT (level, -40.0);
            EXPECT_NEAR (level, subtractiveLevel, 9.0) << "a level jump between engines";
            EXPECT_LT (dc, level - 40.0);
            EXPECT_EQ (CQ7EngineStats::voiceNanRecoveriesForTests.load(), recoveries);
            EXPECT_GT (take.restBlocks, 0) << "some voice never went idle or rested";
        }
    }
}
} // namespace

/*
 * Times the wavetable bank's first use, a separate bank build, one processor, and a full set of
 * voices constructed and then prepared. The order matters: the shared bank is touched first, so
 * the processor figure leaves its build out. The times are only recorded and printed, so a slow
 * machine cannot fail the test; the closing comparisons of the two banks can.
 */
#include "dsp/voice/SynthVoice.h"
#include "dsp/voice/Wavetable.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

// Measures the bank's share of constructing the first processor (run alone to see the first,
// cold build). The bank must also be reproducible: a second build gives the same floats.
TEST (Wavetable, BuildTimeAndRepeatability)
{
    auto start = std::chrono::steady_clock::now();
    const Wavetable& shared = Wavetable::instance();
    const double firstUse = millisecondsSince (start);

    start = std::chrono::steady_clock::now();
    const Wavetable fresh;
    const double freshBuild = millisecondsSince (start);

    double processorMs = 0.0;
    {
        // Declared before the processor so that it is destroyed after it. The time is read inside
        // the block, which keeps the teardown of both out of the figure.
        juce::ScopedJuceInitialiser_GUI gui;
        start = std::chrono::steady_clock::now();
        auto processor = std::make_unique<CaldrixAudioProcessor>();
        processorMs = millisecondsSince (start);
    }

    // The processor's 16 parts x 16 voices (the bank already built), and preparing them.
    std::vector<std::unique_ptr<SynthVoice>> voices;
    start = std::chrono::steady_clock::now();
    for (int v = 0; v < CQ7Limits::kNumParts * CQ7Limits::kVoicesPerPart; ++v)
        voices.push_back (std::make_unique<SynthVoice>());
    const double voicesMs = millisecondsSince (start);
    start = std::chrono::steady_clock::now();
    // The index starts again for each part: with 16 voices per part, voice 17 is prepared as index
    // 1.
    for (size_t v = 0; v < voices.size(); ++v)
        voices[v]->prepare (48000.0, (int) v % CQ7Limits::kVoicesPerPart);
    const double prepareMs = millisecondsSince (start);

    RecordProperty ("bankFirstUseMs", juce::String (firstUse, 1).toStdString());
    RecordProperty ("bankBuildMs", juce::String (freshBuild, 1).toStdString());
    RecordProperty ("processorWithoutBankMs", juce::String (processorMs, 1).toStdString());
    RecordProperty ("voicesConstructMs", juce::String (voicesMs, 1).toStdString());
    RecordProperty ("voicesPrepareMs", juce::String (prepareMs, 1).toStdString());
    std::printf ("wavetable bank: first use %.1f ms, fresh build %.1f ms; processor construction %.1f ms; "
                 "256 voices: construct %.1f ms, prepare %.1f ms\n",
                 firstUse, freshBuild, processorMs, voicesMs, prepareMs);

    // A size mismatch has to stop the test here, because memcmp reads the fresh bank's byte count
    // from both arrays.
    ASSERT_EQ (fresh.tables.size(), shared.tables.size());
    EXPECT_EQ (std::memcmp (fresh.tables.data(), shared.tables.data(), fresh.tables.size() * sizeof (float)), 0);
    EXPECT_EQ (fresh.peak, shared.peak);
}

// Voices read the part's values only when they moved, and only the engine they play: every change
// must still reach them as when every voice read everything every block.

#include "../support/EngineRig.h"
#include "../support/PartRunRig.h"

#include "dsp/voice/ParamIntake.h"
#include "engine/ParameterWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr int kBlock = 128;
constexpr int kBlocks = 24;

struct Change
{
    int block;
    const char* id; // nullptr: the tempo becomes `value`
    float value;
};

struct Note
{
    int block, key;
};

struct Case
{
    const char* name;
    std::vector<std::pair<const char*, float>> sound; // on top of the plain fixture
    std::vector<Note> notes;
    std::vector<Change> changes;
    int heardFrom; // the block of the first change that is heard
    std::vector<Note> offs {};
    int fadeAt = -1; // the voice budget fades out the oldest voice in this block
};

// Part 1 plays the case at block 128 with the tempo at 120 bpm; `changes` false leaves the values
// as they start, `onChange` false makes every sounding voice read everything every block.
std::vector<float> play (const Case& c, bool onChange, bool changes)
{
    EngineRig::Rig rig;
    rig.layout (false);
    rig.prepare (48000.0, kBlock);
    rig.tempo = 120.0;
    rig.fixture (0);
    for (auto& [id, value] : c.sound)
        rig.patch (0, id, value);
    rig.engine.getPart (0)->pool.setIntakeOnChange (onChange);
    const auto out =
        rig.render (kBlocks,
                    [&] (int b, juce::MidiBuffer& midi)
                    {
                        for (const auto& change : c.changes)
                            if (changes && change.block == b)
                            {
                                if (change.id == nullptr)
                                    rig.tempo = change.value;
                                else
                                    rig.patch (0, change.id, change.value);
                            }
                        for (const auto& note : c.notes)
                            if (note.block == b)
                                midi.addEvent (juce::MidiMessage::noteOn (1, note.key, (juce::uint8) 100), 0);
                        for (const auto& note : c.offs)
                            if (note.block == b)
                                midi.addEvent (juce::MidiMessage::noteOff (1, note.key), 0);
                        if (b == c.fadeAt)
                        {
                            auto& pool = rig.engine.getPart (0)->pool;
                            pool.forceFadeSerial (pool.oldestSoundingSerial(), 0.002f);
                        }
                    });
    return out.left;
}

int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return (int) i;
    return a.size() == b.size() ? -1 : (int) std::min (a.size(), b.size());
}

const std::vector<Note> kChord { { 0, 60 }, { 0, 64 }, { 0, 67 } };

const Case kCases[] = {
    { "a held voice takes a changed value in the next block",
      {},
      kChord,
      { { 6, "aEnvS", 0.3f }, { 10, "osc1Wave", 1.0f }, { 14, "lfoAmount", 0.5f }, { 14, "lfoShape", 2.0f } },
      6 },
    { "an engine switch loads the new engine's values",
      {},
      kChord,
      { { 3, "fmOp1Level", 0.3f },
        { 3, "fmAlgo", 0.0f },
        { 6, "engine", 1.0f },
        { 9, "osc1Wave", 2.0f },
        { 12, "engine", 0.0f },
        { 16, "engine", 6.0f } },
      6 },
    { "a synced LFO follows the tempo",
      { { "lfoSync", 1.0f }, { "lfoSyncNote", 0.0f }, { "lfoDest", 1.0f }, { "lfoAmount", 0.6f } },
      kChord,
      { { 6, nullptr, 70.0f }, { 12, nullptr, 160.0f } },
      6 },
    { "a new voice starts with the current values",
      {},
      { { 0, 60 }, { 8, 64 }, { 12, 67 } },
      { { 4, "aEnvA", 0.05f }, { 4, "osc1Wave", 2.0f }, { 4, "fmOp2Level", 0.1f }, { 10, "engine", 1.0f } },
      4 },
    { "a plucked string takes its damping",
      { { "engine", 2.0f } },
      kChord,
      { { 6, "ksDamping", 0.8f }, { 12, "ksBrightness", 0.2f } },
      6 },
    { "a voice the budget faded releases at its own time again",
      { { "polyVoices", 1.0f }, { "aEnvR", 0.05f } },
      { { 0, 60 }, { 14, 62 } },
      { { 3, "aEnvR", 0.2f } },
      18,
      { { 18, 62 } },
      4 },
};

// A watch over a cache that says whether its stamp moved since the last look.
struct StampWatch
{
    explicit StampWatch (const ParameterCache& c) : cache (c)
    {
        watch.scan (cache);
        stamp = watch.stamp();
    }

    bool moved()
    {
        watch.scan (cache);
        const bool did = watch.stamp() != stamp;
        stamp = watch.stamp();
        return did;
    }

    const ParameterCache& cache;
    ParameterWatch watch;
    std::uint32_t stamp = ParameterWatch::kNever;
};
} // namespace

// Each case renders bit for bit as with every value read every block, and its changes are heard.
TEST (ParameterIntake, ChangesReachTheVoicesAsWhenReadEveryBlock)
{
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto onChange = play (c, true, true);
        const auto everyBlock = play (c, false, true);
        const auto unchanged = play (c, true, false);
        ASSERT_EQ (onChange.size(), (size_t) (kBlock * kBlocks));
        EXPECT_EQ (firstDifference (onChange, everyBlock), -1);
        EXPECT_GT (EngineRig::peak (onChange), 0.01f);

        // The first change that can be heard is heard in its own block.
        const int heard = firstDifference (onChange, unchanged);
        EXPECT_GE (heard, c.heardFrom * kBlock);
        EXPECT_LT (heard, (c.heardFrom + 1) * kBlock);
    }
}

// An engine chosen inside a block plays with the part's current values, though the voice skipped
// that engine's values while it played another one.
TEST (ParameterIntake, EngineChosenInsideABlockPlaysCurrentValues)
{
    using Op = SynthEngine::VoiceOp;
    const auto play = [] (bool onChange, bool switchEngine)
    {
        auto rig = std::make_unique<PartRunRig::Rig>();
        rig->plainSound (0);
        auto& pool = rig->pool (0);
        pool.setIntakeOnChange (onChange);
        std::vector<float> out;
        for (int block = 0; block < 3; ++block)
        {
            if (block == 1)
            {
                rig->set (0, "fmOp1Level", 0.3f);
                rig->set (0, "fmAlgo", 0.0f);
            }
            pool.setControls (&rig->part (0).cache);
            pool.takeParameters (false);
            if (block == 0)
                for (int key : { 60, 64, 67 })
                    rig->engine.applyVoiceOp (rig->part (0), PartRunRig::op (Op::NoteOn, key, 0.9f));
            auto& run = rig->run (0, 128);
            for (int chunk = 0; chunk < 4; ++chunk)
            {
                if (block == 1 && chunk == 2 && switchEngine)
                    rig->set (0, "engine", 1.0f);
                run.chunkLength = 32;
                rig->engine.renderPartChunk (run);
            }
            out.insert (out.end(), rig->outLeft.begin(), rig->outLeft.begin() + 128);
        }
        return out;
    };
    const auto onChange = play (true, true);
    EXPECT_EQ (firstDifference (onChange, play (false, true)), -1);
    EXPECT_EQ (firstDifference (onChange, play (true, false)), 128 + 64);
}

// The watch's stamp moves when a value or its binding changes, once for a value that turns NaN,
// and never while everything stays.
TEST (ParameterIntake, WatchMovesOnlyWhenAValueMoves)
{
    std::vector<std::atomic<float>> cells (ParameterWatch::kWatched);
    std::atomic<float> other { 0.0f };
    ParameterCache cache {};
    for (int s = 0; s < ParameterWatch::kWatched; ++s)
        cache.slots[s] = &cells[(size_t) s];

    StampWatch probe (cache);
    EXPECT_NE (probe.stamp, ParameterWatch::kNever);
    const auto moved = [&] { return probe.moved(); };
    EXPECT_FALSE (moved());
    cells[5].store (1.0f);
    EXPECT_TRUE (moved());
    EXPECT_FALSE (moved());
    cells[ParameterWatch::kWatched - 1].store (-0.0f);
    EXPECT_TRUE (moved());
    cells[7].store (std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (moved());
    EXPECT_FALSE (moved());
    cache.slots[9] = &other;
    EXPECT_TRUE (moved());
    cache.slots[9] = nullptr;
    EXPECT_TRUE (moved());
    EXPECT_FALSE (moved());
    probe.watch.forget();
    EXPECT_TRUE (moved());

    // Every slot's value is seen, wherever it sits in the look's steps, and so is every binding.
    for (int s = 0; s < ParameterWatch::kWatched; ++s)
    {
        if (s == 9)
            continue;
        cells[(size_t) s].store (0.25f + (float) s);
        EXPECT_TRUE (moved()) << "slot " << s;
        EXPECT_FALSE (moved()) << "slot " << s;
    }
    for (const int s : { 0, 8, 100, ParameterWatch::kWatched - 1 })
    {
        auto* const kept = cache.slots[s];
        other.store (kept->load());
        cache.slots[s] = &other; // the same value, bound elsewhere
        EXPECT_TRUE (moved()) << "slot " << s;
        other.store (-1.0f); // read through the new binding
        EXPECT_TRUE (moved()) << "slot " << s;
        kept->store (7.0f); // the old cell no longer counts
        EXPECT_FALSE (moved()) << "slot " << s;
        cache.slots[s] = kept;
        EXPECT_TRUE (moved()) << "slot " << s;
    }
    // An unbound slot reads +0: a bound +0 there is a new binding, then -0 a new value.
    std::atomic<float> zero { 0.0f };
    cache.slots[9] = &zero;
    EXPECT_TRUE (moved());
    EXPECT_FALSE (moved());
    zero.store (-0.0f);
    EXPECT_TRUE (moved());
    cache.slots[9] = nullptr;
    EXPECT_TRUE (moved());
    EXPECT_FALSE (moved());
}

// However the slots are bound (one array, cells in reverse order, runs of several lengths with
// gaps between them, no two slots side by side, unbound slots among bound ones, two slots on one
// cell), the watch sees
// every slot's new value and new binding, and nothing moves it while all stays.
TEST (ParameterIntake, WatchSeesEverySlotWhateverTheBindingLayout)
{
    constexpr int n = ParameterWatch::kWatched;
    const auto growingRuns = [] (int s)
    {
        int run = 0, start = 0;
        while (start + run + 1 <= s)
            start += ++run; // runs of 1, 2, 3, ... slots
        return s + run;     // one free cell between runs
    };
    struct Layout
    {
        const char* name;
        std::function<int (int)> cellOf; // -1: unbound
    };
    const Layout layouts[] = {
        { "one array", [] (int s) { return s; } },
        { "reversed", [] (int s) { return n - 1 - s; } },
        { "runs of five", [] (int s) { return s + s / 5; } },
        { "growing runs", growingRuns },
        { "every other cell", [] (int s) { return 2 * s; } },
        { "every third slot unbound", [] (int s) { return s % 3 == 2 ? -1 : s; } },
        { "two slots to a cell", [] (int s) { return s / 2; } },
    };
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);
        std::vector<std::atomic<float>> cells ((size_t) (3 * n));
        std::atomic<float> spare { 0.0f };
        ParameterCache cache {};
        for (int s = 0; s < n; ++s)
        {
            const int c = layout.cellOf (s);
            cache.slots[s] = c >= 0 ? &cells[(size_t) c] : nullptr;
        }
        StampWatch probe (cache);
        const auto moved = [&] { return probe.moved(); };
        EXPECT_FALSE (moved());
        // A cell no slot reads changes nothing.
        for (int c = 0; c < 3 * n; ++c)
        {
            bool read = false;
            for (int s = 0; s < n && ! read; ++s)
                read = cache.slots[s] == &cells[(size_t) c];
            if (! read)
                cells[(size_t) c].store (5.0f);
        }
        EXPECT_FALSE (moved());
        for (int s = 0; s < n; ++s)
        {
            if (cache.slots[s] == nullptr)
            {
                cache.slots[s] = &spare; // +0, as the slot read unbound: only the binding is new
                EXPECT_TRUE (moved()) << "slot " << s;
                cache.slots[s] = nullptr;
                EXPECT_TRUE (moved()) << "slot " << s;
                continue;
            }
            cache.slots[s]->store (1.0f + (float) s);
            EXPECT_TRUE (moved()) << "slot " << s;
            EXPECT_FALSE (moved()) << "slot " << s;
        }
    }
}

// The intake's truncation gives CQ7SafeInt's answer for every kind of value: inside the range,
// at and past its ends, infinite and NaN.
TEST (ParameterIntake, TruncateAsSafeInt)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float values[] = { 0.0f,  -0.0f,         0.99f,          -0.99f,          1.0f,           -1.5f,     6.7f,
                             -6.7f, 2147483520.0f, 2147483648.0f,  -2147483648.0f,  -2147483904.0f, 4.0e9f,    -4.0e9f,
                             inf,   -inf,          std::nanf (""), -std::nanf (""), 1.0e-40f,       8388607.5f };
    for (const float v : values)
        EXPECT_EQ (ParamIntake::truncate (v), CQ7SafeInt::truncate ((double) v)) << v;
}

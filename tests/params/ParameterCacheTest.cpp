/*
 * Checks how ParameterCache::initialize fills its slots, using a resolver that logs the IDs it is
 * asked for and hands out a separate atomic for each. The log shows the order of the questions,
 * and the pointers show which ID ended up in which slot. The two orders differ: "fxSlot1" is
 * question 41 but slot 224.
 */
#include "params/ParameterCache.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace
{
// Hands out one atomic per ID and records the order of the questions.
struct RecordingResolver
{
    std::vector<juce::String> calls;
    std::map<juce::String, std::unique_ptr<std::atomic<float>>> values;
    juce::String refuse;

    std::atomic<float>* operator() (const juce::String& id)
    {
        calls.push_back (id);
        if (id == refuse)
            return nullptr;
        // The entry is replaced on each request, so asking twice for one ID would free the atomic
        // handed out first. The resolver keeps ownership, so the cached pointers last no longer
        // than it does.
        auto& v = values[id];
        v = std::make_unique<std::atomic<float>> (0.0f);
        return v.get();
    }
};
} // namespace

TEST (ParamCache, InitializeAsksEveryIdOnceInRowOrder)
{
    ParameterCache cache {};
    for (auto* slot : cache.slots)
        EXPECT_EQ (slot, nullptr);

    RecordingResolver resolver;
    // The lambda refers to the resolver instead of copying it: its unique_ptrs cannot be copied,
    // and the log has to be readable here afterwards.
    cache.initialize ([&] (const juce::String& id) { return resolver (id); });

    ASSERT_EQ (resolver.calls.size(), 336u);
    EXPECT_EQ (resolver.calls.front(), "osc1Wave");
    EXPECT_EQ (resolver.calls[41], "fxSlot1");
    EXPECT_EQ (resolver.calls.back(), "fxSlot8On");
    EXPECT_EQ (cache.slots[224], resolver.values["fxSlot1"].get());

    // Each ID lands in its own slot: the enum, the row order and the stored pointers agree.
    std::set<std::atomic<float>*> distinct (std::begin (cache.slots), std::end (cache.slots));
    // 336 different pointers and no null among them mean that no two slots share an atomic.
    EXPECT_EQ (distinct.size(), 336u);
    EXPECT_EQ (distinct.count (nullptr), 0u);

    const std::pair<int, const char*> anchors[] = {
        { 0, "osc1Wave" },        { 41, "lfoSkew" },     { 44, "oscSync" },        { 70, "outputGain" },
        { 71, "pitchBendRange" }, { 72, "hostBypass" },  { 73, "engine" },         { 126, "masterTranspose" },
        { 127, "arpEnabled" },    { 139, "mpeEnabled" }, { 143, "pitchEnvDecay" }, { 144, "fmOp1Fixed" },
        { 150, "fmOp1FixedHz" },  { 156, "lfoStep1" },   { 164, "fmOp1Ratio" },    { 199, "fmOp6R" },
        { 200, "mod1Src" },       { 223, "mod8Amt" },    { 224, "fxSlot1" },       { 232, "fxSlot1P1" },
        { 260, "fxSlot3P5" },     { 327, "fxSlot8P12" }, { 328, "fxSlot1On" },     { 335, "fxSlot8On" },
    };
    for (auto& [slot, id] : anchors)
    {
        EXPECT_EQ (cache.slots[slot], resolver.values[id].get()) << id;
        // The row number is the distance from the start of kRows, so findRow must return a pointer
        // into that same table.
        EXPECT_EQ (CQ7CacheSlots::slotOfRow ((int) (CQ7IDs::findRow (id) - CQ7IDs::kRows.data())), slot) << id;
    }
    EXPECT_EQ (CQ7CacheSlots::slotOfRow (195), -1); // masterVolume: host only
}

TEST (ParamCache, NullAnswersAndEmptyResolver)
{
    ParameterCache cache {};
    RecordingResolver resolver;
    resolver.refuse = "filterCutoff";
    cache.initialize ([&] (const juce::String& id) { return resolver (id); });

    int nulls = 0;
    for (int s = 0; s < ParameterCache::kSlotCount; ++s)
        nulls += cache.slots[s] == nullptr ? 1 : 0;
    EXPECT_EQ (nulls, 1);
    EXPECT_EQ (cache.slots[CQ7CacheSlots::filterCutoff], nullptr);

    // Slots start out non-null so that a write before the throw would be noticed.
    ParameterCache untouched {};
    std::atomic<float> marker { 1.0f };
    for (auto& slot : untouched.slots)
        slot = &marker;
    EXPECT_THROW (untouched.initialize ({}), std::bad_function_call);
    for (auto* slot : untouched.slots)
        EXPECT_EQ (slot, &marker);
}

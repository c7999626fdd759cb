// Help texts: the parameter table's own, the composed effect-slot text and the 61 frame texts.

#include "ui/controls/CQ7ParamHelp.h"

#include "CQ7Limits.h"
#include "dsp/fx/CQ7Fx.h"
#include "params/CQ7ParamRows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Checks the help lookup against three sources: a reference file on disk, the parameter rows and
// the frame catalogue. referenceTexts reads the file and allLegacyIds walks the catalogue, and the
// tests compare both with the frame table by key, by text and by order. Other tests cover the
// fallback text, the sentence composed for effect-slot values, and the first use of the table from
// two threads at once.
const char* const fallback = "No description available for this parameter yet.";

struct FrameText
{
    std::string kind, key, text;
};

// The reference texts: one line per frame, kind, key and text separated by tabs, after a header.
std::vector<FrameText> referenceTexts()
{
    // Binary mode keeps line endings as they are on disk, which a byte-for-byte comparison needs.
    std::ifstream in (CQ7_TEST_DATA_DIR "/fx_frame_help.tsv", std::ios::binary);
    // A function that returns a value cannot use ASSERT, so a missing file is reported here and
    // the empty result then fails the caller's size check.
    EXPECT_TRUE (in.good()) << "fx_frame_help.tsv is missing";
    std::vector<FrameText> rows;
    std::string line;
    std::getline (in, line);
    while (std::getline (in, line))
    {
        const auto a = line.find ('\t');
        // Without a first tab, a + 1 wraps round to 0 and this search finds no tab either, so the
        // check below catches both cases.
        const auto b = line.find ('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos)
        {
            ADD_FAILURE() << "bad line: " << line;
            continue;
        }
        // For "K<tab>key<tab>text", a is 1 and b is 5: the key is 3 characters from position 2,
        // and the text is everything from position 6, later tabs included.
        rows.push_back ({ line.substr (0, a), line.substr (a + 1, b - a - 1), line.substr (b + 1) });
    }
    return rows;
}

std::vector<juce::String> allLegacyIds()
{
    std::vector<juce::String> ids;
    // Kind 0 is left out. Within each kind the walk stops at the first null frame, so the IDs come
    // out kind by kind in position order.
    for (int kind = 1; kind < CQ7Limits::kFxKinds; ++kind)
        for (int k = 0; auto* frame = CQ7Fx::frameFor (kind, k); ++k)
            ids.emplace_back (frame->legacyId);
    return ids;
}
} // namespace

TEST (ParamHelp, EveryFrameHasExactlyOneTextAndTheTableNoOtherKey)
{
    const auto ids = allLegacyIds();
    ASSERT_EQ ((int) ids.size(), CQ7Limits::kFxFrames);
    const auto& table = CQ7ParamHelp::fxFrameTable();
    // Equal sizes, together with distinct IDs that are each found in the table, rule out a surplus
    // key.
    EXPECT_EQ (table.size(), ids.size());
    std::set<juce::String> seen;
    for (auto& id : ids)
    {
        // insert reports false for an ID that is already in the set, which catches two frames
        // sharing one legacy ID.
        EXPECT_TRUE (seen.insert (id).second) << "legacy ID twice: " << id;
        auto found = table.find (id);
        ASSERT_NE (found, table.end()) << id;
        EXPECT_TRUE (found->second.isNotEmpty()) << id;
    }
}

TEST (ParamHelp, FrameTextsEqualTheReferenceByteForByte)
{
    const auto reference = referenceTexts();
    ASSERT_EQ ((int) reference.size(), CQ7Limits::kFxFrames);
    const auto& table = CQ7ParamHelp::fxFrameTable();
    for (auto& row : reference)
    {
        auto found = table.find (juce::String (row.key));
        ASSERT_NE (found, table.end()) << row.key;
        EXPECT_EQ (found->second.toStdString(), row.text) << row.key;
    }

    // The reference lists the frames kind by kind in their slot order, as the catalogue does.
    const auto ids = allLegacyIds();
    // Both lengths bound the loop, so neither list is read past its end.
    for (size_t i = 0; i < ids.size() && i < reference.size(); ++i)
        EXPECT_EQ (ids[i].toStdString(), reference[i].key) << i;
    EXPECT_EQ (table.at ("fxReverbSize"), "Size of the space. Larger = longer tail.");
}

TEST (ParamHelp, RowTextsAndTheFallback)
{
    const auto* wave = CQ7IDs::findRow ("osc1Wave");
    ASSERT_NE (wave, nullptr);
    EXPECT_EQ (CQ7ParamHelp::get ("osc1Wave"), juce::String (wave->help));
    EXPECT_TRUE (CQ7ParamHelp::get ("osc1Wave").isNotEmpty());

    // Host parameters, an unknown ID, an empty one and a wrongly cased one all get the fallback,
    // so the lookup is case-sensitive.
    for (const char* id : { "part1Level", "part1QC1", "part16Output", "noSuchParameter", "", "OSC1WAVE" })
        EXPECT_EQ (CQ7ParamHelp::get (id), fallback) << id;

    // Every row has a text, and exactly the rows with one of their own show it.
    int own = 0;
    for (auto& row : CQ7IDs::kRows)
    {
        const auto text = CQ7ParamHelp::get (row.id);
        EXPECT_TRUE (text.isNotEmpty()) << row.id;
        // A row may have a null or an empty help text; both count as having none, and the pointer
        // is tested before it is read.
        if (row.help != nullptr && *row.help != 0)
        {
            EXPECT_EQ (text, juce::String (row.help)) << row.id;
            ++own;
        }
    }
    // Adding or removing a row's help text changes this count, so the limit has to be updated with
    // it.
    EXPECT_EQ (own, CQ7Limits::kHelpTextCount);
}

TEST (ParamHelp, SlotValuesNameWhatTheyMeanUnderEachEffect)
{
    EXPECT_EQ (CQ7ParamHelp::get ("fxSlot1P1"),
               "Chain slot 1, parameter 1. What it controls depends on the effect in this slot: Modulation = Type; "
               "Delay = Time; Reverb = Mode; Distortion = Focus; Compressor = Thr; Auto-Wah = Sens; EQ = On; "
               "Filter = Type.");
    EXPECT_EQ (CQ7ParamHelp::get ("fxSlot2P12"),
               "Chain slot 2, parameter 12. What it controls depends on the effect in this slot: EQ = M2 Q.");

    for (int slot = 1; slot <= CQ7Limits::kFxSlots; ++slot)
        for (int p = 1; p <= CQ7Limits::kFramesPerSlot; ++p)
        {
            const auto id = "fxSlot" + juce::String (slot) + "P" + juce::String (p);
            const auto text = CQ7ParamHelp::get (id);
            EXPECT_TRUE (text.startsWith ("Chain slot " + juce::String (slot) + ", parameter " + juce::String (p) +
                                          ". What it controls depends on the effect in this slot: "))
                << text;
            // EQ must be named at every position, so it needs a frame for each parameter of a
            // slot.
            EXPECT_TRUE (text.contains ("EQ = ")) << text;
        }
}

TEST (ParamHelp, TwoThreadsMakingTheFirstCallGetOneTable)
{
    std::atomic<int> ready { 0 };
    const std::map<juce::String, juce::String>* seen[2] = {};
    auto call = [&] (int n)
    {
        ready.fetch_add (1);
        // Each thread waits until both have arrived, so the two calls start as close together as
        // possible.
        while (ready.load() < 2)
        {}
        // Each thread writes its own array element, and the test reads them after both joins, so
        // the results need no lock.
        seen[n] = &CQ7ParamHelp::fxFrameTable();
    };
    std::thread a (call, 0), b (call, 1);
    a.join();
    b.join();
    EXPECT_EQ (seen[0], seen[1]);
    EXPECT_EQ (seen[0], &CQ7ParamHelp::fxFrameTable());
    EXPECT_EQ ((int) seen[0]->size(), CQ7Limits::kFxFrames);
}

/*
 * Copies what a processor holds into plain values, so a test can take one Snapshot before an
 * action and another after it and compare the two. The constructor does all the reading through
 * the processor's getters and keeps no reference to it, so later changes don't reach a snapshot
 * already taken. patchIdList settles the order of the values within each part's patch.
 * expectSameAs then checks the fields with non-fatal expectations, so one run reports each field
 * that differs.
 */
#pragma once

#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"
#include "support/StandardErrorCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

// What the state tests compare: everything of an instance a state touches, and the diagnostic
// lines it writes.
namespace CQ7Test
{
// Ids keep their order in kRows; a mismatch at index n of a patch therefore belongs to the n-th id
// returned here.
inline std::vector<juce::String> patchIdList()
{
    std::vector<juce::String> ids;
    for (auto& row : CQ7IDs::kRows)
        if (row.scope == CQ7IDs::Patch)
            ids.push_back (row.id);
    return ids;
}

// All of an instance that a state touches, compared field by field.
struct Snapshot
{
    std::vector<std::vector<float>> patches;
    std::vector<juce::String> prompts, names;
    std::vector<bool> assigned;
    std::vector<float> hostValues;
    std::vector<int> learn;
    std::vector<std::tuple<int, int, juce::String>> quickControls;
    // Indexed by part, then by history entry; each entry maps ids to values.
    std::vector<std::vector<std::map<juce::String, float>>> histories;
    std::vector<int> cursors;
    int maxVoices = 0, editedPart = 0, changeCounter = 0, promptRevision = 0;

    // Fields are read one after another, so a change to the processor during construction can
    // leave a mix of old and new values.
    explicit Snapshot (CaldrixAudioProcessor& p)
    {
        const auto ids = patchIdList();
        for (int part = 0; part < 16; ++part)
        {
            std::vector<float> values;
            for (auto& id : ids)
                values.push_back (p.getPatchValue (part, id, -12345.0f));
            patches.push_back (values);
            prompts.push_back (p.getLastPrompt (part));
            names.push_back (p.getPartName (part));
            assigned.push_back (p.getPart (part)->assigned.load());

            std::vector<std::map<juce::String, float>> entries;
            auto& history = p.getHistory (part);
            for (int i = 0; i < history.size(); ++i)
                entries.push_back (history.at (i).values);
            histories.push_back (entries);
            cursors.push_back (history.getCursor());
        }
        // Parameter values are in the host's normalised 0 to 1 range, in the processor's parameter
        // order.
        for (auto* parameter : p.getParameters())
            hostValues.push_back (parameter->getValue());
        for (int cc = 0; cc < 128; ++cc)
            learn.push_back (p.getMidiLearn().controllerEntry (cc));
        for (auto& a : p.getQuickControlAssignments())
            quickControls.emplace_back (a.part, a.slot, a.targetId);
        maxVoices = p.getMaxVoices();
        editedPart = p.getEditedPart();
        changeCounter = p.getChangeCounter();
        promptRevision = p.getPromptRevision();
    }

    // Floats must match exactly, with no tolerance, and a NaN fails even against itself.
    void expectSameAs (const Snapshot& o) const
    {
        // Compared part by part so that a failure names the part.
        for (int part = 0; part < 16; ++part)
        {
            EXPECT_EQ (patches[(size_t) part], o.patches[(size_t) part]) << "part " << part;
            EXPECT_EQ (histories[(size_t) part], o.histories[(size_t) part]) << "part " << part;
        }
        EXPECT_EQ (prompts, o.prompts);
        EXPECT_EQ (names, o.names);
        EXPECT_EQ (assigned, o.assigned);
        EXPECT_EQ (hostValues, o.hostValues);
        EXPECT_EQ (learn, o.learn);
        EXPECT_EQ (quickControls, o.quickControls);
        EXPECT_EQ (cursors, o.cursors);
        EXPECT_EQ (maxVoices, o.maxVoices);
        EXPECT_EQ (editedPart, o.editedPart);
        // Equal counters are required too, so an action that restores each value but moves a
        // counter still fails.
        EXPECT_EQ (changeCounter, o.changeCounter);
        EXPECT_EQ (promptRevision, o.promptRevision);
    }
};

} // namespace CQ7Test

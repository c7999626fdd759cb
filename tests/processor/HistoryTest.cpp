/*
 * Checks the per-part undo history of the processor: what an edit records, how undo and redo move
 * through it, and when successive edits merge into one step. The fixture drives a real processor
 * through begin, write and end calls, then compares the sound it reports with the stored entries.
 * Two tests build PromptHistory objects directly, so that comparison and replacement are checked
 * without a processor. Merging depends on the key given at the end of a gesture and on the time
 * between ends, so those tests set CQ7Clock by hand before each keyed gesture.
 */
#include "processor/PluginProcessor.h"

#include "engine/CQ7Clock.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace
{
using Values = std::map<juce::String, float>;

struct History : ::testing::Test
{
    // Declared before the processor, so JUCE is initialised before the processor is constructed
    // and shut down only after it is destroyed. It also makes the test's thread the message
    // thread, on which gestures are recorded.
    juce::ScopedJuceInitialiser_GUI gui;
    CaldrixAudioProcessor processor;

    // The test time is set through a static call and would otherwise outlast the fixture, carrying
    // over into the next test in the same process.
    ~History() override { CQ7Clock::setNowForTests (0); }

    // Taken from an entry the processor builds itself, so the result compares directly with stored
    // entries. Label and part name are left out.
    Values sound() const { return processor.makeHistoryEntry ({}).values; }
    // Looks up the edited part on each call, so after setEditedPart the same expression refers to
    // another part's history.
    const PromptHistory& history() const { return processor.getHistory (processor.getEditedPart()); }
    float value (const juce::String& id) const { return processor.getPatchValue (processor.getEditedPart(), id); }

    // One user gesture on the edited part, ended with a coalescing key (empty: none).
    void gesture (std::initializer_list<std::pair<const char*, float>> writes, const juce::String& key = {})
    {
        processor.beginManualEdit();
        for (auto& [id, v] : writes)
            processor.setPatchValue (processor.getEditedPart(), id, v);
        // The end call decides whether the writes become a new step, merge into the last one or
        // leave no trace, so the key goes in here and not with the writes.
        processor.endManualEditImpl (key);
    }

    void expectEntries (const std::vector<Values>& expected, int cursor)
    {
        // A failed ASSERT returns from this helper only, not from the calling test. It keeps the
        // loop below from indexing past the end of expected.
        ASSERT_EQ (history().size(), (int) expected.size());
        for (int i = 0; i < history().size(); ++i)
            EXPECT_TRUE (history().at (i).values == expected[(size_t) i]) << "entry " << i;
        EXPECT_EQ (history().getCursor(), cursor);
    }
};

// The defaults let a case change one field and keep the others equal. The value ids need not be
// real parameters, as no processor sees them.
PromptHistory::Entry entry (Values values, const char* label = "edit", const char* name = "")
{
    PromptHistory::Entry e;
    e.values = std::move (values);
    e.label = label;
    e.partName = name;
    return e;
}
} // namespace

TEST_F (History, FirstEditUndoRedo)
{
    const auto before = sound();
    // An empty history has cursor -1, not 0.
    EXPECT_EQ (history().getCursor(), -1);
    EXPECT_FALSE (processor.canUndo());
    EXPECT_FALSE (processor.canRedo());

    gesture ({ { "filterCutoff", 500.0f }, { "filterType", 4.0f } });
    const auto after = sound();
    // The first gesture stores two entries, the sound before it and the sound after it; without
    // the former there would be nothing to undo to. Both writes belong to one gesture and so make
    // one step.
    expectEntries ({ before, after }, 1);
    EXPECT_EQ (history().at (0).label, "pre-edit");
    EXPECT_EQ (history().at (1).label, "edit");
    EXPECT_TRUE (processor.canUndo());
    EXPECT_FALSE (processor.canRedo());

    processor.undo();
    EXPECT_EQ (sound(), before);
    EXPECT_EQ (history().getCursor(), 0);
    EXPECT_FALSE (processor.canUndo());
    EXPECT_TRUE (processor.canRedo());

    // At the first entry undo must do nothing at all. The unchanged counter shows that it does not
    // even apply the same sound again.
    const int changes = processor.getChangeCounter();
    processor.undo();
    EXPECT_EQ (sound(), before);
    EXPECT_EQ (history().getCursor(), 0);
    EXPECT_EQ (processor.getChangeCounter(), changes);

    processor.redo();
    EXPECT_EQ (sound(), after);
    EXPECT_FLOAT_EQ (value ("filterCutoff"), 500.0f);
    EXPECT_EQ (history().getCursor(), 1);
    processor.redo();
    EXPECT_EQ (history().getCursor(), 1);
    expectEntries ({ before, after }, 1);
}

TEST_F (History, EditAfterUndoCutsTheTail)
{
    const auto a = sound();
    gesture ({ { "filterReso", 0.1f } });
    const auto b = sound();
    gesture ({ { "filterReso", 0.2f } });
    gesture ({ { "filterReso", 0.3f } });
    ASSERT_EQ (history().size(), 4);

    // Two steps back from cursor 3 lead to entry 1, which holds b. The entries for 0.2 and 0.3 are
    // now the redo tail.
    processor.undo();
    processor.undo();
    EXPECT_EQ (sound(), b);

    gesture ({ { "osc1Tune", 5.0f } });
    const auto e = sound();
    // The new edit goes in directly after b, at index 2, and both tail entries are gone.
    expectEntries ({ a, b, e }, 2);
    EXPECT_FALSE (processor.canRedo());
}

TEST_F (History, KeepsTheNewest100)
{
    // Every pass writes a different value, since a gesture that changes nothing is not recorded.
    // With the sound before the first edit this can make 101 entries; the oldest goes, and entry 0
    // holds the value 1.
    for (int i = 1; i <= 100; ++i)
        gesture ({ { "glideTime", (float) i } });

    ASSERT_EQ (history().size(), 100);
    EXPECT_EQ (history().getCursor(), 99);
    EXPECT_EQ (history().at (0).values.at ("glideTime"), 1.0f);
    EXPECT_EQ (history().at (99).values.at ("glideTime"), 100.0f);

    // From cursor 99 only 99 undos can move; the rest must stay at entry 0.
    for (int i = 0; i < 120; ++i)
        processor.undo();
    EXPECT_EQ (history().getCursor(), 0);
    EXPECT_EQ (value ("glideTime"), 1.0f);
}

TEST_F (History, EntriesCompareValuesAndNameNotLabel)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* name;
        PromptHistory::Entry a, b;
        bool same;
    } cases[] = {
        { "label differs", entry ({ { "x", 1.0f } }, "pre-edit"), entry ({ { "x", 1.0f } }, "edit"), true },
        { "name differs", entry ({ { "x", 1.0f } }, "edit", "A"), entry ({ { "x", 1.0f } }, "edit", "B"), false },
        { "value differs", entry ({ { "x", 1.0f } }), entry ({ { "x", 1.5f } }), false },
        { "key differs", entry ({ { "x", 1.0f } }), entry ({ { "y", 1.0f } }), false },
        { "size differs", entry ({ { "x", 1.0f } }), entry ({ { "x", 1.0f }, { "y", 0.0f } }), false },
        { "NaN", entry ({ { "x", nan } }), entry ({ { "x", nan } }), false },
        { "minus zero", entry ({ { "x", -0.0f } }), entry ({ { "x", 0.0f } }), true },
    };
    for (auto& c : cases)
    {
        // Checked in both directions, because a comparison that walks only one side's keys would
        // miss the extra "y" in the size case.
        EXPECT_EQ (c.a.sameSoundAs (c.b), c.same) << c.name;
        EXPECT_EQ (c.b.sameSoundAs (c.a), c.same) << c.name;

        // A push of the same sound as the current entry stores nothing.
        PromptHistory h;
        h.push (c.a);
        h.push (c.b);
        // NaN is unequal even to itself, so two such entries count as different sounds and both
        // are stored. -0.0 equals 0.0, so that pair leaves one.
        EXPECT_EQ (h.size(), c.same ? 1 : 2) << c.name;
        EXPECT_EQ (h.getCursor(), h.size() - 1) << c.name;
    }
}

TEST_F (History, ReplaceCurrentOrCollapse)
{
    PromptHistory h;
    // With no current entry the call stores nothing. The return value is true only for a collapse,
    // not for a replacement.
    EXPECT_FALSE (h.replaceCurrentOrCollapse (entry ({ { "x", 1.0f } })));
    EXPECT_EQ (h.size(), 0);

    h.push (entry ({ { "x", 1.0f } }));
    h.push (entry ({ { "x", 2.0f } }));
    h.push (entry ({ { "x", 3.0f } }));
    // The current entry is now x = 2, with x = 1 before it and x = 3 as the redo tail.
    h.setCursor (1);

    // Replaces the current entry (the redo tail stays) ...
    EXPECT_FALSE (h.replaceCurrentOrCollapse (entry ({ { "x", 4.0f } }, "again", "N")));
    ASSERT_EQ (h.size(), 3);
    EXPECT_EQ (h.at (1).values.at ("x"), 4.0f);
    EXPECT_EQ (h.at (1).label, "again");
    EXPECT_EQ (h.at (1).partName, "N");

    // ... or falls back onto the entry before it, dropping everything from the cursor on.
    EXPECT_TRUE (h.replaceCurrentOrCollapse (entry ({ { "x", 1.0f } }, "other label")));
    EXPECT_EQ (h.size(), 1);
    EXPECT_EQ (h.getCursor(), 0);

    // At the first entry there is nothing before it to fall back onto.
    EXPECT_FALSE (h.replaceCurrentOrCollapse (entry ({ { "x", 7.0f } })));
    EXPECT_EQ (h.at (0).values.at ("x"), 7.0f);
}

TEST_F (History, DragEndsCoalesceWithin500ms)
{
    const struct
    {
        // Milliseconds from the end of the last drag gesture to the next one. Exactly 500 still
        // merges; 501 starts a new step.
        std::uint32_t gap;
        int entries;
    } cases[] = { { 200, 2 }, { 500, 2 }, { 501, 3 }, { 5000, 3 } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.gap);
        // The cases share one processor, so each starts from an empty history. The write that
        // follows is outside a gesture and is not recorded; it only sets the starting value.
        processor.clearAllHistories();
        processor.setPatchValue (0, "filterCutoff", 1000.0f);
        const auto start = sound();

        std::uint32_t t = 100000;
        for (float hz : { 1100.0f, 1200.0f, 1300.0f, 1400.0f })
        {
            CQ7Clock::setNowForTests (t);
            gesture ({ { "filterCutoff", hz } }, "filterCutoff");
            t += 200;
        }
        // The four ends fall at 100000 to 100600, a span of 600 ms, yet they make one step: the
        // window counts from the previous end, not from the start of the run.
        ASSERT_EQ (history().size(), 2);
        EXPECT_EQ (history().at (0).values, start);
        EXPECT_FLOAT_EQ (history().at (1).values.at ("filterCutoff"), 1400.0f);

        // The loop has already advanced t past the last end, so t - 200 is 100600. A gap of 500
        // gives 101100.
        CQ7Clock::setNowForTests (t - 200 + c.gap);
        gesture ({ { "filterCutoff", 1500.0f } }, "filterCutoff");
        EXPECT_EQ (history().size(), c.entries);
        EXPECT_EQ (history().getCursor(), c.entries - 1);
        EXPECT_FLOAT_EQ (history().at (c.entries - 1).values.at ("filterCutoff"), 1500.0f);
    }
}

TEST_F (History, OtherKeysAndUnkeyedEndsDoNotCoalesce)
{
    // The clock stands still for the whole test, so time never prevents a merge and only the keys
    // decide.
    CQ7Clock::setNowForTests (5000);
    gesture ({ { "filterCutoff", 1100.0f } }, "filterCutoff");
    gesture ({ { "filterReso", 0.5f } }, "filterReso");
    EXPECT_EQ (history().size(), 3);
    gesture ({ { "filterReso", 0.6f } });
    gesture ({ { "filterReso", 0.7f } });
    // Gestures without a key do not merge, neither with the keyed run before them nor with each
    // other.
    EXPECT_EQ (history().size(), 5);
}

TEST_F (History, RunBackToItsStartLeavesNoStep)
{
    CQ7Clock::setNowForTests (20000);
    gesture ({ { "osc1Pw", 0.3f } });
    const auto x = sound();
    ASSERT_EQ (history().size(), 2);

    gesture ({ { "filterReso", 0.8f } }, "filterReso");
    EXPECT_EQ (history().size(), 3);
    CQ7Clock::setNowForTests (20300);
    gesture ({ { "filterReso", 0.2f } }, "filterReso"); // 0.2 is the default: back to x
    EXPECT_EQ (history().size(), 2);
    EXPECT_EQ (history().getCursor(), 1);
    EXPECT_EQ (history().at (1).values, x);

    // The next run starts afresh, even inside the window.
    CQ7Clock::setNowForTests (20400);
    // Only 100 ms after the last end and with the same key. Had the run survived the collapse,
    // this gesture would replace x instead of adding a step after it.
    gesture ({ { "filterReso", 0.9f } }, "filterReso");
    EXPECT_EQ (history().size(), 3);
    CQ7Clock::setNowForTests (20500);
    gesture ({ { "filterReso", 0.95f } }, "filterReso");
    EXPECT_EQ (history().size(), 3);
    EXPECT_FLOAT_EQ (history().at (2).values.at ("filterReso"), 0.95f);
}

TEST_F (History, UndoEndsTheCoalescingRun)
{
    CQ7Clock::setNowForTests (9000);
    const auto a = sound();
    gesture ({ { "filterReso", 0.5f } }, "filterReso");
    const auto b = sound();
    processor.undo();

    // Inside the window, with the same key: a new step after the undone-to entry, which stays.
    CQ7Clock::setNowForTests (9100);
    gesture ({ { "filterReso", 0.7f } }, "filterReso");
    // The cursor stood on a after the undo. A run still open would have overwritten a; instead a
    // stays, b is cut and the new sound follows.
    expectEntries ({ a, sound() }, 1);
    EXPECT_NE (sound(), b);

    processor.redo(); // nothing to redo: the tail was cut
    EXPECT_FLOAT_EQ (value ("filterReso"), 0.7f);
}

TEST_F (History, CoalescingStaysWithinItsPart)
{
    processor.setEditedPart (1);
    gesture ({ { "subLevel", 0.5f } });
    ASSERT_EQ (history().size(), 2);

    CQ7Clock::setNowForTests (7000);
    processor.setEditedPart (0);
    gesture ({ { "subLevel", 0.25f } }, "subLevel");
    processor.setEditedPart (1);
    CQ7Clock::setNowForTests (7100);
    // The same key 100 ms after part 0's gesture. Merging here would overwrite part 1's entry with
    // 0.5, which the earlier unkeyed gesture made.
    gesture ({ { "subLevel", 0.75f } }, "subLevel");

    EXPECT_EQ (history().size(), 3);
    EXPECT_FLOAT_EQ (history().at (1).values.at ("subLevel"), 0.5f);
    EXPECT_EQ (processor.getHistory (0).size(), 2);
}

TEST_F (History, UnchangedGestureRecordsNothingNameOnlyRecords)
{
    processor.beginManualEdit();
    processor.endManualEdit();
    EXPECT_EQ (history().size(), 0);

    // Writing the value a parameter already has leaves the sound equal, so not even a pre-edit
    // entry is stored.
    gesture ({ { "filterCutoff", value ("filterCutoff") } });
    EXPECT_EQ (history().size(), 0);

    processor.beginManualEdit();
    processor.setPartName (0, "Lead");
    processor.endManualEdit();
    ASSERT_EQ (history().size(), 2);
    EXPECT_EQ (history().at (0).partName, "");
    EXPECT_EQ (history().at (1).partName, "Lead");
    // The name is kept beside the values, not among them, so equal values alone do not make two
    // entries the same.
    EXPECT_EQ (history().at (0).values, history().at (1).values);

    processor.undo();
    EXPECT_EQ (processor.getPartName (0), "");
    processor.redo();
    EXPECT_EQ (processor.getPartName (0), "Lead");
}

TEST_F (History, UndoAcrossAKindChangeRestoresKindThenFrames)
{
    const auto none = sound();
    gesture ({ { "fxSlot4", (float) FxKind::Delay }, { "fxSlot4P1", 0.07f }, { "fxSlot4P3", 0.93f } });
    const auto delay = sound();
    gesture ({ { "fxSlot4", (float) FxKind::Reverb }, { "fxSlot4P2", 0.61f } });
    const auto reverb = sound();
    gesture ({ { "fxSlot4", (float) FxKind::None } });
    ASSERT_EQ (history().size(), 4);
    // The reverb gesture did not write P1, so the change of kind itself replaced 0.07. Undo
    // therefore has to set the kind before the slot's values, or the restored ones could be lost.
    ASSERT_NE (delay.at ("fxSlot4P1"), reverb.at ("fxSlot4P1"));

    processor.undo();
    EXPECT_EQ (sound(), reverb);
    processor.undo();
    EXPECT_EQ (sound(), delay);
    // Compared without tolerance: the written floats must come back exactly.
    EXPECT_EQ (value ("fxSlot4P1"), 0.07f);
    EXPECT_EQ (value ("fxSlot4P3"), 0.93f);
    processor.undo();
    EXPECT_EQ (sound(), none);

    processor.redo();
    processor.redo();
    EXPECT_EQ (sound(), reverb);
    EXPECT_EQ (value ("fxSlot4P2"), 0.61f);

    // A reconcile afterwards finds every slot's kind recorded: the restored frames stay.
    processor.reconcileFxUnits (0, false);
    EXPECT_EQ (sound(), reverb);
}

TEST_F (History, GesturesOffTheMessageThreadOrAcrossPartsRecordNothing)
{
    ASSERT_EQ (processor.getStartupSoundState(), CaldrixAudioProcessor::startupNone);
    std::thread other (
        [&]
        {
            processor.beginManualEdit();
            processor.setPatchValue (0, "filterReso", 0.9f);
            processor.endManualEdit();
        });
    other.join();
    // The write from the other thread did take effect; only its recording is left out.
    EXPECT_EQ (processor.getStartupSoundState(), CaldrixAudioProcessor::startupChanged);
    // An end with no gesture begun on this thread: the other thread's begin must not have left one
    // open here.
    processor.endManualEdit();
    EXPECT_EQ (history().size(), 0);

    // The edited part changed during the gesture.
    processor.beginManualEdit();
    processor.setPatchValue (0, "filterReso", 0.4f);
    processor.setEditedPart (3);
    processor.endManualEdit();
    // Neither the part where the gesture began nor the one where it ended gets an entry.
    EXPECT_EQ (processor.getHistory (0).size(), 0);
    EXPECT_EQ (processor.getHistory (3).size(), 0);

    // Undo drops the gesture in progress.
    processor.beginManualEdit();
    processor.setPatchValue (3, "filterReso", 0.4f);
    // Part 3 has no entries to step back to, yet the call still discards the open gesture, so the
    // end that follows records nothing.
    processor.undo();
    processor.endManualEdit();
    EXPECT_EQ (processor.getHistory (3).size(), 0);

    // So does a clear, for every part.
    gesture ({ { "filterReso", 0.5f } });
    processor.setEditedPart (8);
    gesture ({ { "filterReso", 0.5f } });
    processor.beginManualEdit();
    processor.setPatchValue (8, "filterReso", 0.1f);
    // Parts 3 and 8 have recorded steps by now and part 8 has an open gesture. The clear must
    // empty both histories, and the end after it must not add a new entry.
    processor.clearAllHistories();
    processor.endManualEdit();
    for (int p = 0; p < 16; ++p)
    {
        EXPECT_EQ (processor.getHistory (p).size(), 0) << p;
        EXPECT_EQ (processor.getHistory (p).getCursor(), -1) << p;
    }
}

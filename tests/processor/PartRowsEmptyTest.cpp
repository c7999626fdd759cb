#include "support/ProcessorRig.h"

#include "params/CQ7IDs.h"

namespace
{
using ProcessorRig::Rig;

// Part 2 (index 1) playing a held note with a name, a history, a quick control and mixer values, in
// a processor at 48 kHz with every part bus on; part 1 is edited unless a test moves it.
struct EmptyPart
{
    Rig rig;
    static constexpr int kPart = 1;

    EmptyPart()
    {
        rig.layout (true);
        rig.prepare();
        rig.fixture (kPart);
        rig.patch (kPart, "fxSlot1", 3.0f); // reverb
        processor().reconcileFxUnits (kPart, false);
        processor().setPartName (kPart, "Pad");
        processor().assignQuickControl (kPart, 0, "filterCutoff");
        rig.host (CQ7IDs::partLevelParamIds()[kPart], -6.0f);
        rig.host (CQ7IDs::partOutputParamIds()[kPart], 2.0f); // its own bus, "Part 2"
        processor().setEditedPart (kPart);
        edit ("filterCutoff", 5000.0f);
    }

    CaldrixAudioProcessor& processor() { return *rig.processor; }
    SynthPart& part() { return *processor().getPart (kPart); }

    void edit (const char* id, float value)
    {
        processor().beginManualEdit();
        processor().setPatchValue (processor().getEditedPart(), id, value);
        processor().endManualEdit();
    }

    float partPeak (const ProcessorRig::Output& out) { return ProcessorRig::peak (out.parts[2 * kPart]); }
};
} // namespace

TEST (PartRowsEmpty, ClearsTheSevenThingsAndNothingElse)
{
    EmptyPart t;
    auto held = t.rig.note (4, 60, EmptyPart::kPart + 1);
    ASSERT_GT (t.partPeak (held), 0.01f);
    ASSERT_NE (t.part().fxOwnedUnits[0], nullptr);
    ASSERT_GT (t.processor().getHistory (EmptyPart::kPart).size(), 0);

    const float cutoff = t.processor().getPatchValue (EmptyPart::kPart, "filterCutoff");
    const int changes = t.processor().getChangeCounter();
    t.processor().emptyPart (EmptyPart::kPart);

    EXPECT_EQ (t.processor().getHistory (EmptyPart::kPart).size(), 0);
    EXPECT_EQ (t.processor().getHistory (EmptyPart::kPart).getCursor(), -1);
    EXPECT_FALSE (t.part().assigned.load());
    for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
    {
        EXPECT_EQ (t.part().fxOwnedUnits[s], nullptr) << "slot " << s + 1;
    }
    EXPECT_TRUE (t.processor().getPartName (EmptyPart::kPart).isEmpty());

    // The very next block is silent on the part's bus, with the note still held.
    auto after = t.rig.render (1);
    EXPECT_EQ (t.partPeak (after), 0.0f);

    // Untouched: the sound, the mixer values, the quick control, the edited part, the host values.
    EXPECT_EQ (t.processor().getPatchValue (EmptyPart::kPart, "filterCutoff"), cutoff);
    EXPECT_EQ (t.processor().getPatchValue (EmptyPart::kPart, "fxSlot1"), 3.0f);
    EXPECT_EQ (t.processor().getParameterTree().getRawParameterValue ("part2Level")->load(), -6.0f);
    EXPECT_EQ (t.processor().getQuickControl (EmptyPart::kPart, 0).targetId, "filterCutoff");
    EXPECT_EQ (t.processor().getEditedPart(), EmptyPart::kPart);
    EXPECT_EQ (t.processor().getChangeCounter(), changes);
    EXPECT_FALSE (t.processor().canUndo());
}

TEST (PartRowsEmpty, AnOpenEditOfThePartEndsWithoutAnEntry)
{
    EmptyPart t;
    t.processor().beginManualEdit();
    t.processor().setPatchValue (EmptyPart::kPart, "filterCutoff", 800.0f);
    t.processor().emptyPart (EmptyPart::kPart);
    t.processor().endManualEdit();
    EXPECT_EQ (t.processor().getHistory (EmptyPart::kPart).size(), 0);
    EXPECT_FALSE (t.processor().canUndo());
}

TEST (PartRowsEmpty, AnotherPartsOpenEditKeepsItsCaptureButLosesTheCoalescing)
{
    EmptyPart t;
    t.processor().setEditedPart (0);
    t.rig.fixture (0);

    // A coalescing gesture on part 1, then a second with the same key after part 2 was emptied: it
    // would have merged into the first, but now it adds its own entry.
    t.processor().beginManualEdit();
    t.processor().setPatchValue (0, "filterCutoff", 1000.0f);
    t.processor().endManualEditImpl ("cutoff");
    const int entries = t.processor().getHistory (0).size();

    t.processor().beginManualEdit();
    t.processor().setPatchValue (0, "filterCutoff", 1200.0f);
    t.processor().emptyPart (EmptyPart::kPart);
    t.processor().endManualEditImpl ("cutoff");
    // Without the key the edit is not merged: it adds its entry (its capture equals the current entry).
    EXPECT_EQ (t.processor().getHistory (0).size(), entries + 1);

    // The capture of part 1's open edit survived: undo goes back to 1000.
    t.processor().undo();
    EXPECT_NEAR (t.processor().getPatchValue (0, "filterCutoff"), 1000.0f, 0.5f);
}

TEST (PartRowsEmpty, APartOutsideTheRangeIsIgnored)
{
    EmptyPart t;
    for (int part : { -1, CQ7Limits::kNumParts })
        t.processor().emptyPart (part);
    EXPECT_TRUE (t.part().assigned.load());
    EXPECT_EQ (t.processor().getPartName (EmptyPart::kPart), "Pad");
}

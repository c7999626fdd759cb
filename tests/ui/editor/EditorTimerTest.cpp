// The 33 ms poll, driven tick by tick: when the advanced panel is re-read in
// full, what a hidden window still does, the keyboard's channel, and what the
// header mirrors.

#include "support/EditorRig.h"
#include "ui/advanced/PanelRig.h"

#include "params/CQ7IDs.h"

#include <gtest/gtest.h>

namespace
{
// Runs the editor's poll by hand, one tick at a time, and reads counters on the panel to see which
// work each tick did. A tick of a visible window either refreshes the whole panel or, when nothing
// moved, just the live figures; a hidden window does that work far less often. Tests that count
// from a quiet panel call settle() first and then compare with a snapshot of the counters. The
// keyboard and header tests change the processor and expect the editor to follow on the next tick.
struct Timed
{
    // Must stay above `editor`: members are initialised in order of declaration, and the editor is
    // opened from the rig.
    CQ7Test::EditorRig rig;
    std::unique_ptr<CQ7Test::TestEditor> editor = rig.open();

    // The body runs before the members are destroyed, so the editor is closed while its rig still
    // exists.
    ~Timed() { rig.close (editor); }

    AdvancedPanel& panel() { return editor->getDrawer().getPanel(); }
    int full() { return panel().fullRefreshes; }

    // Ticks until the panel is quiet again after whatever moved: two full
    // refreshes at most.
    void settle()
    {
        // A newly opened editor refreshes in full on each of its first three ticks, so three are
        // needed before the fourth can be quiet.
        editor->ticks (3);
        const int f = full();
        editor->ticks (1);
        // A failed ASSERT leaves this helper but not the calling test, which carries on with the
        // failure recorded.
        ASSERT_EQ (full(), f) << "quiet";
    }
};
} // namespace

TEST (EditorTimer, TheFirstVisibleTickRefreshesInFullThenEveryThreeHundredQuietTicks)
{
    Timed t;
    EXPECT_EQ (t.full(), 0) << "the constructor reads nothing of the panel";
    t.editor->ticks (1);
    EXPECT_EQ (t.full(), 1) << "forced";

    // The bookkeeping starts empty: the next tick refreshes, and the one after
    // because that found a change.
    t.editor->ticks (1);
    EXPECT_EQ (t.full(), 2);
    t.editor->ticks (1);
    EXPECT_EQ (t.full(), 3);
    const int overlays = t.panel().overlayRefreshes;

    // The last full refresh came on tick 3, so ticks 4 to 302 are quiet and tick 303 is the 300th
    // after it.
    t.editor->ticks (299);
    EXPECT_EQ (t.full(), 3);
    EXPECT_EQ (t.panel().overlayRefreshes, overlays + 299) << "quiet ticks refresh the live figures";
    t.editor->ticks (1);
    EXPECT_EQ (t.full(), 4) << "300 ticks after the last one";
    t.editor->ticks (299);
    EXPECT_EQ (t.full(), 4);
    // The count starts anew at each full refresh: 303 + 300 makes this tick 603.
    t.editor->ticks (1);
    EXPECT_EQ (t.full(), 5) << "600 ticks after";
}

TEST (EditorTimer, WhatMovedRefreshesOnTheNextTwoTicks)
{
    Timed t;
    t.settle();

    struct Case
    {
        const char* what;
        std::function<void (Timed&)> move;
    };
    // Each row moves one thing the tick watches. The exclusive or with 5 gives a different part
    // whatever the current one is, for instance 0 becomes 5.
    const Case cases[] = {
        { "the edited part", [] (Timed& x) { x.rig.processor->setEditedPart (x.rig.processor->getEditedPart() ^ 5); } },
        { "the change counter", [] (Timed& x) { x.rig.processor->setPatchValue (0, "filterCutoff", 321.0f); } },
        { "the first effect card in view", [] (Timed& x) { ++AdvancedPanelTest::Access::fxFirstCard (x.panel()); } },
        { "the cards' generation", [] (Timed& x) { ++AdvancedPanelTest::Access::cardGeneration (x.panel()); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int f = t.full();
        c.move (t);
        t.editor->ticks (1);
        EXPECT_EQ (t.full(), f + 1);
        t.editor->ticks (1);
        EXPECT_EQ (t.full(), f + 2);
        // The rows share one editor, so each must end quiet, or its leftover refresh would be
        // counted against the next row.
        t.editor->ticks (5);
        EXPECT_EQ (t.full(), f + 2);
    }

    // Parameter listeners' flag: sections re-checked once, no full refresh.
    const int f = t.full();
    const int enabledUpdates = t.panel().enabledStateUpdates;
    const int engineUpdates = t.panel().engineVisibilityUpdates;
    t.panel().parametersDirty = true;
    // The first tick takes the flag and clears it; the second shows that the sections are not
    // checked again.
    t.editor->ticks (2);
    EXPECT_EQ (t.panel().enabledStateUpdates, enabledUpdates + 1);
    EXPECT_EQ (t.panel().engineVisibilityUpdates, engineUpdates + 1);
    EXPECT_FALSE (t.panel().parametersDirty.load());
    EXPECT_EQ (t.full(), f);
}

TEST (EditorTimer, AHiddenWindowRunsTheVisiblePathOnceInThirtyTicks)
{
    Timed t;
    t.settle();
    const int visible = t.editor->getVisibleTicks();
    const int f = t.full();

    t.editor->showing = false;
    t.editor->ticks (150);
    // 150 hidden ticks at one pass in thirty make 5.
    EXPECT_EQ (t.editor->getVisibleTicks(), visible + 5);
    EXPECT_EQ (t.full(), f + 5) << "each pass refreshes the whole panel";

    // Shown again after hidden ticks: the first tick is forced.
    t.editor->ticks (7);
    // The seven hidden ticks before this are too few for another pass, so the sixth refresh below
    // belongs to the shown tick alone.
    t.editor->showing = true;
    t.editor->ticks (1);
    EXPECT_EQ (t.full(), f + 6);
    EXPECT_EQ (t.editor->getVisibleTicks(), visible + 6);
}

TEST (EditorTimer, TheKeyboardFollowsTheEditedPartOrMpe)
{
    Timed t;
    auto& p = *t.rig.processor;
    auto& keyboard = t.editor->getKeyboard();
    auto* mpe = p.getParameterTree().getParameter (CQ7IDs::mpeEnabled.getParamID());
    ASSERT_NE (mpe, nullptr);

    p.setEditedPart (5);
    t.editor->ticks (1);
    // Parts count from 0 and MIDI channels from 1, so part 5 plays on channel 6.
    EXPECT_EQ (keyboard.getMidiChannel(), 6);

    mpe->setValueNotifyingHost (1.0f);
    // Moving the part as well makes the check sharper: without MPE the channel would now be 10,
    // not 1 or the old 6.
    p.setEditedPart (9);
    t.editor->ticks (1);
    EXPECT_EQ (keyboard.getMidiChannel(), 1) << "MPE plays on channel 1";

    mpe->setValueNotifyingHost (0.0f);
    p.setEditedPart (5);
    t.editor->ticks (1);
    EXPECT_EQ (keyboard.getMidiChannel(), 6);
}

TEST (EditorTimer, TheHeaderMirrorsTheHistoryTheNameAndThePrompt)
{
    Timed t;
    auto& p = *t.rig.processor;
    t.editor->ticks (2);
    EXPECT_FALSE (t.editor->getUndoRedo().undoButton.isEnabled());

    p.beginManualEdit();
    p.setPatchValue (0, "filterCutoff", 900.0f);
    p.endManualEdit();
    t.editor->ticks (1);
    EXPECT_TRUE (t.editor->getUndoRedo().undoButton.isEnabled());
    // Nothing has been undone yet, so there is nothing to redo.
    EXPECT_FALSE (t.editor->getUndoRedo().redoButton.isEnabled());

    p.setPartName (0, "Renamed");
    t.editor->ticks (1);
    EXPECT_EQ (t.editor->getTransport().presetName, "Renamed");

    // Stored for a part that is not being edited, so the prompt can appear only once part 2 is
    // selected and a tick has run.
    p.setLastPrompt (2, "bright pluck");
    p.setEditedPart (2);
    t.editor->ticks (1);
    EXPECT_EQ (t.editor->getPromptPanel().getPromptText(), "bright pluck");

    // Rows show the edited part.
    EXPECT_EQ (t.editor->getTransport().presetName, "");
}

/*
 * Runs a part's eight-row effect chain through its edits and checks the result in the patch, the
 * undo history and the audio thread. Most tests write a known chain with FxChainSetup, act through
 * the FxChainModel, and read the chain back for comparison. The counters for undo steps and
 * publications must start after that setup, or the setup's own writes would be counted. Other
 * tests cover menu answers that arrive late, the conversion of stored frame values into real ones,
 * and a thread that renders audio while rows are being swapped.
 */
#include "FxChainSetup.h"
#include "PanelRig.h"

#include "support/EditRig.h"
#include "support/FreshUserSettings.h"
#include "support/MenuText.h"

#include "dsp/fx/CQ7Fx.h"
#include "presets/CQ7FactoryPresets.h"
#include "presets/PresetStore.h"
#include "ui/controls/CQ7ParamMenu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace
{
using FxChainSetup::Chain;
using Access = AdvancedPanelTest::Access;

// The members depend on their order. The model is built on the processor and is destroyed before
// it, and both live inside the JUCE initialiser and the fresh settings.
struct ModelRig
{
    CQ7Test::FreshUserSettings settings;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<CaldrixAudioProcessor> processor = CQ7Test::makeEditProcessor();
    std::unique_ptr<FxChainModel> model = std::make_unique<FxChainModel> (*processor);
    int chainCalls = 0;

    // The callback captures this, so a rig has to stay where it was constructed and must not be
    // copied or moved.
    ModelRig()
    {
        model->onChainChanged = [this] { ++chainCalls; };
    }

    int part() const { return processor->getEditedPart(); }
    // A generation number that only means something as a difference: the tests take it before and
    // after an action to see how many publications the action made.
    std::uint32_t publications() { return processor->getPart (part())->handoff.getPublishedGeneration(); }
};

// A row's frames after a kind write and nothing else: the kind's defaults.
FxChainModel::Frames defaultsOf (int kind)
{
    // Starts at zero, so frames for which the kind has no definition stay 0 in the result.
    FxChainModel::Frames f {};
    for (int k = 0; k < 12; ++k)
        if (const auto* frame = CQ7Fx::frameFor (kind, k))
            f[(size_t) k] = CQ7Fx::normalisedDefault (*frame);
    return f;
}

// One table row for a chain edit: the start state, the action, and what must be true afterwards.
struct EditCase
{
    const char* name;
    std::array<int, 8> kinds;
    std::array<bool, 8> on;
    int selected;
    std::function<void (FxChainModel&)> action;
    // A function and not a fixed chain, because the frame values are known only once the start
    // chain has been written and read back.
    std::function<Chain (const Chain&)> expected; // from the start chain
    int expectedSelection;
    // Either 0 or 1. The same number is expected for undo steps, publications and onChainChanged
    // calls, so an edit that does nothing must also stay silent.
    int steps;
};

Chain rowsFrom (const Chain& start, std::initializer_list<int> sources)
{
    // Row i of the result is start's row sources[i] (-1: empty, on).
    Chain c = start;
    // Rows beyond the end of the list would keep their start values, so the callers name all eight
    // sources.
    int i = 0;
    for (const int src : sources)
    {
        if (src < 0)
        {
            // The frames of an emptied row are left as they were. The comparison skips them, since
            // it looks at frames of occupied rows only.
            c.kinds[(size_t) i] = 0;
            c.on[(size_t) i] = true;
        }
        else
        {
            c.kinds[(size_t) i] = start.kinds[(size_t) src];
            c.on[(size_t) i] = start.on[(size_t) src];
            c.frames[(size_t) i] = start.frames[(size_t) src];
        }
        ++i;
    }
    return c;
}
} // namespace

TEST (AdvFxChain, EachChainEditIsOneUndoStepThatRestoresTheChainExactly)
{
    // Rows 1 and 3 are off, so an edit that moves kinds without their on states is noticed.
    const std::array<bool, 8> mixed { true, false, true, false, true, true, true, true };
    const std::vector<EditCase> cases {
        { "remove row 2 of 0..4",
          { 1, 2, 3, 4, 5, 0, 0, 0 },
          mixed,
          0,
          [] (FxChainModel& m) { m.removeAt (2); },
          [] (const Chain& s)
          {
              // The rows behind the gap move up by one, so kinds 1 2 3 4 5 become 1 2 4 5. The
              // selection goes to row 2, where the next effect now stands, although row 0 was
              // selected before.
              auto c = rowsFrom (s, { 0, 1, 3, 4, 5, 6, 7, -1 });
              return c;
          },
          2,
          1 },
        { "remove the last occupied row",
          { 0, 0, 7, 0, 0, 0, 0, 0 },
          mixed,
          2,
          [] (FxChainModel& m) { m.removeAt (2); },
          [] (const Chain& s) {
              // With the only effect gone there is no occupied row to select, and the selection
              // falls back to row 0.
              return rowsFrom (s, { 0, 1, 3, 4, 5, 6, 7, -1 });
          },
          0,
          1 },
        { "remove with a wrap",
          { 3, 0, 0, 0, 0, 0, 0, 6 },
          mixed,
          7,
          [] (FxChainModel& m) { m.removeAt (7); },
          [] (const Chain& s) {
              // Nothing follows row 7, so the search for the next effect wraps round and selects
              // row 0, which holds kind 3.
              return rowsFrom (s, { 0, 1, 2, 3, 4, 5, 6, -1 });
          },
          0,
          1 },
        { "Move left",
          { 1, 2, 3, 0, 0, 0, 0, 0 },
          mixed,
          2,
          [] (FxChainModel& m) { m.moveBy (2, -1); },
          [] (const Chain& s) {
              // Moving left exchanges rows 1 and 2 with their on states and frames, and the
              // selection goes along with the moved effect to row 1.
              return rowsFrom (s, { 0, 2, 1, 3, 4, 5, 6, 7 });
          },
          1,
          1 },
        { "Move right",
          { 1, 2, 3, 0, 0, 0, 0, 0 },
          mixed,
          1,
          [] (FxChainModel& m) { m.moveBy (1, 1); },
          [] (const Chain& s) {
              return rowsFrom (s, { 0, 2, 1, 3, 4, 5, 6, 7 });
          },
          2,
          1 },
        { "move into an empty row",
          { 1, 2, 3, 0, 0, 0, 0, 0 },
          mixed,
          2,
          [] (FxChainModel& m) { m.moveBy (2, 1); },
          [] (const Chain& s) { return s; },
          2,
          0 },
        { "add into the lowest empty row",
          { 1, 0, 3, 0, 0, 0, 0, 0 },
          mixed,
          0,
          [] (FxChainModel& m) { FxChainModel::answerAdd (&m, 2); },
          [] (const Chain& s)
          {
              // Row 1 is the lowest empty row, although row 3 and those after it are free too. It
              // was stored as off, and adding an effect must switch it on and give it the default
              // frames of its kind.
              auto c = s;
              c.kinds[1] = 2;
              c.on[1] = true;
              c.frames[1] = defaultsOf (2);
              return c;
          },
          1,
          1 },
        { "add with all 8 rows occupied",
          { 1, 2, 3, 4, 5, 6, 7, 8 },
          mixed,
          0,
          [] (FxChainModel& m) { FxChainModel::answerAdd (&m, 2); },
          [] (const Chain& s) { return s; },
          0,
          0 },
        { "Reverb -> Delay through the kind menu",
          { 1, 3, 0, 0, 0, 0, 0, 0 },
          mixed,
          0,
          [] (FxChainModel& m) { FxChainModel::answerKind (&m, 1, 2); },
          [] (const Chain& s)
          {
              // Here a new kind replaces the old one in place. Its frames become the new kind's
              // defaults, since the old values belonged to other controls, and the row also
              // becomes the selected one.
              auto c = s;
              c.kinds[1] = 2;
              c.frames[1] = defaultsOf (2);
              return c; // the on state (off) stays
          },
          1,
          1 },
        { "the same kind",
          { 1, 3, 0, 0, 0, 0, 0, 0 },
          mixed,
          0,
          [] (FxChainModel& m) { FxChainModel::answerKind (&m, 1, 3); },
          [] (const Chain& s) { return s; },
          0,
          0 },
        { "a drag swap",
          { 1, 2, 3, 0, 0, 0, 0, 0 },
          mixed,
          0,
          [] (FxChainModel& m)
          {
              // Plays the steps of a drag by hand: row 0 is picked up, passes over row 1 and is
              // dropped. The whole gesture has to end as one undo step.
              m.selectedRow = 0;
              m.dragRow = 0;
              m.dragOver (1);
              m.endDrag();
          },
          [] (const Chain& s) {
              // Rows 0 and 1 are exchanged, and the selection follows the dragged effect to row 1.
              return rowsFrom (s, { 1, 0, 2, 3, 4, 5, 6, 7 });
          },
          1,
          1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new rig for each case, so that chainCalls starts at 0 and no undo history is carried
        // over.
        ModelRig rig;
        FxChainSetup::write (*rig.processor, c.kinds, c.on);
        // Set after the chain has been written and before the action, so the expected selection
        // depends on the edit alone.
        rig.model->selectedRow = c.selected;
        const auto start = FxChainSetup::read (*rig.model);
        // The baselines for publications and undo steps are taken after the setup, which writes
        // many values of its own.
        const auto published = rig.publications();
        CQ7Test::UndoSteps steps (*rig.processor);

        c.action (*rig.model);

        const auto after = FxChainSetup::read (*rig.model);
        const auto expected = c.expected (start);
        EXPECT_EQ (after.kinds, expected.kinds) << FxChainSetup::describe (after);
        EXPECT_EQ (after.on, expected.on) << FxChainSetup::describe (after);
        // Only occupied rows are compared here, because the frames left in an empty row have no
        // effect to belong to.
        for (int row = 0; row < 8; ++row)
            if (expected.kinds[(size_t) row] != 0)
                EXPECT_EQ (after.frames[(size_t) row], expected.frames[(size_t) row]) << "row " << row;
        EXPECT_EQ (rig.model->selectedRow, c.expectedSelection);
        EXPECT_EQ (steps.count(), c.steps);
        // A chain edit reaches the audio thread as one publication.
        EXPECT_EQ (rig.publications() - published, (std::uint32_t) c.steps);
        // Compared without a baseline, so this also requires that the setup's direct patch writes
        // did not call onChainChanged.
        EXPECT_EQ (rig.chainCalls, c.steps);

        if (c.steps > 0)
        {
            // After undo the whole chain is compared, including the frames of empty rows, which is
            // stricter than the check of the edit itself.
            rig.processor->undo();
            EXPECT_TRUE (FxChainSetup::read (*rig.model) == start)
                << FxChainSetup::describe (FxChainSetup::read (*rig.model));
        }
    }
}

TEST (AdvFxChain, SignaturesSelectionAndRoundedReads)
{
    ModelRig rig;
    // The signature lists the eight kinds in row order, each followed by a comma. A new processor
    // starts with kinds 1, 3 and 7 in the first three rows.
    EXPECT_EQ (rig.model->signature(), "1,3,7,0,0,0,0,0,");
    // Row 3 is empty in this chain, so the search passes the empty rows to the end and comes round
    // to row 0.
    rig.model->selectFirstOccupiedRow (3);
    EXPECT_EQ (rig.model->selectedRow, 0);

    const auto* entry = CQ7FactoryPresets::find (CQ7FactoryPresets::all(), "Warm Tine EP");
    ASSERT_NE (entry, nullptr);
    ASSERT_TRUE (rig.processor->applyAISound (PresetStore::soundOf (*entry), true));
    EXPECT_EQ (rig.model->signature(), "4,1,3,7,0,0,0,0,");

    // Stored kinds are read rounded and limited; an on value of exactly 0.5 is off.
    auto* kindParam = rig.processor->findPatchParameter (CQ7IDs::fxSlotIds()[0]);
    ASSERT_NE (kindParam, nullptr);
    struct Read
    {
        float stored;
        int kind;
    };
    // 8.5 is limited to the highest kind, 8, and -0.4 rounds to 0. 2.5 must become 3, so a half
    // rounds up and not to the nearest even number.
    for (const auto& r : { Read { 8.5f, 8 }, Read { -0.4f, 0 }, Read { 2.5f, 3 } })
    {
        // Stored straight into the part's patch and not through setPatchValue, so that the model
        // meets the raw number, fractional or out of range.
        rig.processor->getPart (rig.part())
            ->patch[rig.processor->patchIndexOf (CQ7IDs::fxSlotIds()[0])]
            .store (r.stored);
        EXPECT_EQ (rig.model->kindAt (0), r.kind) << r.stored;
    }
    rig.processor->getPart (rig.part())->patch[rig.processor->patchIndexOf (CQ7IDs::fxSlotOnIds()[0])].store (0.5f);
    EXPECT_FALSE (rig.model->onAt (0));
    // Rows outside 0 to 7 read as empty and on, the same state that an emptied row has, so callers
    // may ask about a neighbour without checking the range first.
    EXPECT_EQ (rig.model->kindAt (-1), 0);
    EXPECT_EQ (rig.model->kindAt (8), 0);
    EXPECT_TRUE (rig.model->onAt (8));
}

TEST (AdvFxChain, LateMenuAnswersWriteNothing)
{
    ModelRig rig;
    FxChainSetup::write (*rig.processor, { 1, 3, 0, 0, 0, 0, 0, 0 });

    std::vector<std::function<void (int)>> answers;
    // The sink keeps the answer functions and shows no menu, which lets the test choose when each
    // answer arrives.
    FxChainModel::menuSinkForTests() = [&answers] (FxChainModel::MenuKind, const juce::PopupMenu&,
                                                   std::function<void (int)> answer) { answers.push_back (answer); };
    juce::Component target;
    rig.model->showKindMenu (1, target, {});
    rig.model->showAddMenu (target, {});
    // Removed at once, because the sink is shared and holds a reference to the local vector. A
    // later test that opened a menu would otherwise write into a vector that no longer exists.
    FxChainModel::menuSinkForTests() = nullptr;
    ASSERT_EQ (answers.size(), 2u);

    const auto start = FxChainSetup::read (*rig.model);
    CQ7Test::UndoSteps steps (*rig.processor);

    // The row became empty before the answer came.
    rig.processor->setPatchValue (rig.part(), CQ7IDs::fxSlotIds()[1], 0.0f);
    // A second counter, started after the row was emptied, so that only a step made by the late
    // answer would show.
    CQ7Test::UndoSteps afterEmptying (*rig.processor);
    answers[0](2);
    EXPECT_EQ (rig.model->kindAt (1), 0);
    EXPECT_EQ (afterEmptying.count(), 0);

    // The model is gone.
    rig.model.reset();
    // The answer of the add menu, called after its model was destroyed. It has to notice this and
    // return without touching the chain.
    answers[1](5);
    // A new model on the same processor reads what is left: kind 1 in row 0 and nothing in row 1,
    // which was emptied above.
    FxChainModel probe (*rig.processor);
    EXPECT_EQ (probe.signature(), "1,0,0,0,0,0,0,0,");
    EXPECT_EQ (afterEmptying.count(), 0);
    juce::ignoreUnused (start, steps);
}

TEST (AdvFxChain, FrameReadersConvertThroughTheFrameRanges)
{
    CQ7Test::PanelRig r;
    auto& panel = *r.panel;
    const int part = r.processor->getEditedPart();
    FxChainSetup::write (*r.processor, { 2, 3, 0, 0, 0, 0, 0, 0 });

    // The Delay time is a list of note values: the real value is an index.
    const auto* time = CQ7Fx::frameFor (FxKind::Delay, 0);
    ASSERT_NE (time, nullptr);
    // A value between two list entries, so the check for a whole number below really tests that
    // the conversion rounds to an index.
    r.processor->setPatchValue (part, FxChainSetup::frameId (0, 0), 0.37f);
    const float t = panel.readFrameReal (0, FxKind::Delay, 0, -1.0f);
    EXPECT_EQ (t, std::round (t));
    // Converts the value read back from the patch and not 0.37 itself, so the check holds whatever
    // form the patch stores it in.
    EXPECT_EQ (t, CQ7Fx::plainValue (*time, r.processor->getPatchValue (part, FxChainSetup::frameId (0, 0))));

    // No frame past a kind's last one; no slot outside 0..7.
    EXPECT_EQ (panel.readFrameReal (0, FxKind::Distortion, 11, -7.0f), -7.0f);
    // The last argument is the fallback. Getting exactly -7 back shows that nothing was read from
    // a neighbouring slot.
    EXPECT_EQ (panel.readFrameReal (8, FxKind::Delay, 0, -7.0f), -7.0f);
    EXPECT_EQ (panel.readFrameReal (-1, FxKind::Delay, 0, -7.0f), -7.0f);

    // A Reverb slot read as an EQ goes through the EQ's ranges.
    const auto eq = panel.readEqParams (1);
    // Index 6 of the EQ is band 2's frequency. In row 1 the setup writes 0.013 + 0.0107 * 18 =
    // 0.2056 for it, a value that no other frame is given.
    const auto* b2Freq = CQ7Fx::frameFor (FxKind::EQ, 6);
    ASSERT_NE (b2Freq, nullptr);
    EXPECT_FLOAT_EQ (eq.b2Freq,
                     CQ7Fx::plainValue (*b2Freq, r.processor->getPatchValue (part, FxChainSetup::frameId (1, 6))));
    EXPECT_GE (eq.b4Freq, CQ7Fx::frameFor (FxKind::EQ, 3)->start);
    EXPECT_LE (eq.b4Freq, CQ7Fx::frameFor (FxKind::EQ, 3)->end);
    // The switch is on only above 0.5. The setup writes 0.013 + 0.0107 * 12 = 0.1414 to this
    // frame.
    EXPECT_EQ (eq.hpLpOn, r.processor->getPatchValue (part, FxChainSetup::frameId (1, 0)) > 0.5f);
}

TEST (AdvFxChain, TheCardMenuAsText)
{
    ModelRig rig;
    FxChainSetup::write (*rig.processor, { 1, 2, 0, 0, 0, 0, 0, 0 });
    // Turns a row's menu into lines of text, where "(off)" marks an item that cannot be chosen and
    // "---" a separator.
    const auto lines = [&] (int row) { return CQ7Test::menuLines (rig.model->buildCardMenu (row)); };

    const auto row0 = lines (0);
    const auto row1 = lines (1);
    ASSERT_GE (row0.size(), 5u);
    // An item is off when there is no effect on that side to change places with: row 0 has no left
    // neighbour, and the row to the right of row 1 is empty.
    EXPECT_EQ (row0[0], "(off) Move left");
    EXPECT_EQ (row0[1], "Move right");
    EXPECT_EQ (row1[0], "Move left");
    EXPECT_EQ (row1[1], "(off) Move right");
    EXPECT_EQ (row0[2], "---");
    EXPECT_EQ (row0[3], "Remove from chain");
    EXPECT_EQ (row0[4], "---");

    // Then the kind parameter's learn and quick-control items, and no value items.
    juce::String all;
    for (const auto& l : row0)
        all << l << "\n";
    EXPECT_TRUE (all.contains ("MIDI")) << all;
    EXPECT_TRUE (all.contains ("QC")) << all;
    for (const char* value : { "Reset to default", "Copy value", "Paste value", "Enter value" })
        EXPECT_FALSE (all.contains (value)) << value;

    // Its items act after the menu target they were built from is gone.
    auto menu = rig.model->buildCardMenu (0);
    // The item found belongs to the menu, so the menu is kept in a local variable until the action
    // has run.
    const auto* moveRight = CQ7Test::findItem (menu, "Move right");
    ASSERT_NE (moveRight, nullptr);
    CQ7Test::UndoSteps steps (*rig.processor);
    moveRight->action();
    EXPECT_EQ (rig.model->signature(), "2,1,0,0,0,0,0,0,");
    EXPECT_EQ (steps.count(), 1);
}

TEST (AdvFxChain, APlayingPartNeverRunsAHalfWrittenChain)
{
    ModelRig rig;
    // Two effects are enough, because moving row 0 to the right then just exchanges them, and only
    // two whole chains can exist.
    FxChainSetup::write (*rig.processor, { 1, 3, 0, 0, 0, 0, 0, 0 });
    auto& part = *rig.processor->getPart (rig.part());
    rig.processor->prepareToPlay (48000.0, 64);
    const int kind0 = part.patch.indexOf (CQ7IDs::fxSlotIds()[0]);
    const int kind1 = part.patch.indexOf (CQ7IDs::fxSlotIds()[1]);
    const int frame0 = part.patch.indexOf (FxChainSetup::frameId (0, 5));
    // The setup gives frame 5 a different value in each row, 0.0665 and 0.1949. The value found in
    // row 0 therefore tells which effect the frames belong to.
    const float modFrame = rig.processor->getPatchValue (rig.part(), FxChainSetup::frameId (0, 5));
    const float verbFrame = rig.processor->getPatchValue (rig.part(), FxChainSetup::frameId (1, 5));

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, torn { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                // The values are read on the same thread right after the block. They are three
                // separate loads, so they show one state only as long as nothing writes the part's
                // patch between them.
                rig.processor->processBlock (buffer, midi);
                // What the block ran with: a whole chain in either order, the frames with their effect.
                const float a = part.patch[kind0].load(), b = part.patch[kind1].load(), f = part.patch[frame0].load();
                // Two states are allowed: kinds 1 and 3 with the first effect's frame, or 3 and 1
                // with the second's. Exchanged kinds with the old frame count as torn, even though
                // each value alone is valid.
                const bool whole =
                    (a == 1.0f && b == 3.0f && f == modFrame) || (a == 3.0f && b == 1.0f && f == verbFrame);
                if (! whole)
                    ++torn;
                ++blocks;
            }
        });
    for (int i = 0; i < 200; ++i)
    {
        // Each move takes the selection along to row 1, so it is put back to let every pass start
        // from the same state.
        rig.model->selectedRow = 0;
        rig.model->moveBy (0, 1);
        // Gives the audio thread a chance to run between the swaps on a machine with few cores.
        if (i % 16 == 0)
            std::this_thread::yield();
    }
    stop = true;
    // The thread uses the rig and the local counters by reference, so it must have ended before
    // the counts are read and those objects go away.
    audio.join();
    // Without at least one rendered block, a torn count of 0 would prove nothing.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (torn.load(), 0);
}

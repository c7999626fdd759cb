// Dimming on a real panel: which controls and cards the current sound dims, that a dimmed control stays
// editable, and that an unchanged sound costs no writes.

#include "PanelRig.h"

#include "dsp/fx/CQ7Fx.h"
#include "params/CQ7IDs.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
using Access = AdvancedPanelTest::Access;

// Looks a control up by its parameter id. A miss is recorded as a failure with the id, and the
// panel's first control is returned because a reference has to refer to something. The test then
// goes on with the wrong control, so read the first failure before the later ones. The panel must
// hold at least one control.
ParamControl& control (CQ7Test::PanelRig& r, const juce::String& id)
{
    for (auto* c : Access::controls (*r.panel))
        if (c->paramId == id)
            return *c;
    ADD_FAILURE() << id;
    return *Access::controls (*r.panel)[0];
}

// Reads the drawn alpha and not the dimmed flag, so a test can check the two against each other.
// The limit of 0.5 lies between the dim 0.32 and the full 1.0.
bool looksDimmed (ParamControl& c)
{
    return c.getAlpha() < 0.5f;
}

TEST (AdvDim, OperatorAtLevelZeroDimsItsCardAndControlsButNotItsLevel)
{
    CQ7Test::PanelRig r;
    r.write ("engine", 1.0f);
    // All six operators start audible, so operator 3 is the one difference the loop below can
    // find.
    for (int op = 1; op <= 6; ++op)
        r.write ("fmOp" + juce::String (op) + "Level", 0.8f);
    r.write ("fmOp3Level", 0.0f);
    r.panel->refreshFromPatch();
    for (int op = 1; op <= 6; ++op)
    {
        const auto p = "fmOp" + juce::String (op);
        EXPECT_EQ (r.card ("OP " + juce::String (op)).dimmed, op == 3) << op;
        for (const char* suffix : { "Ratio", "A", "D", "S", "R", "Fixed", "FixedHz" })
        {
            auto& c = control (r, p + suffix);
            EXPECT_EQ (c.dimmed, op == 3) << p << suffix;
            EXPECT_EQ (looksDimmed (c), op == 3) << p << suffix;
            EXPECT_TRUE (c.isEnabled()) << p << suffix;
        }
        // Level has to stay bright on operator 3 too: it is the control that brings the operator
        // back.
        EXPECT_FALSE (looksDimmed (control (r, p + "Level")));
    }
    r.write ("fmOp3Level", 0.5f);
    r.panel->refreshFromPatch();
    EXPECT_FALSE (r.card ("OP 3").dimmed);
    EXPECT_FALSE (looksDimmed (control (r, "fmOp3A")));
}

TEST (AdvDim, SyncSwapsWhichRateIsDimmedAndRoutingOffDimsFilterTwo)
{
    CQ7Test::PanelRig r;
    // The third pass returns to 0, so dimming has to be lifted as well as applied. The two LFOs
    // get opposite sync values, which catches a rule that reads the other LFO's switch.
    for (float sync : { 0.0f, 1.0f, 0.0f })
    {
        r.write ("lfoSync", sync);
        r.write ("lfo2Sync", 1.0f - sync);
        r.panel->refreshFromPatch();
        // Exactly one of the pair may be dim. With sync at 0 the note value is dim and the rate
        // bright; with sync at 1 it is the reverse.
        EXPECT_NE (looksDimmed (control (r, "lfoRate")), looksDimmed (control (r, "lfoSyncNote"))) << sync;
        EXPECT_EQ (looksDimmed (control (r, "lfoRate")), sync > 0.5f);
        EXPECT_EQ (looksDimmed (control (r, "lfo2Rate")), sync < 0.5f);
    }
    r.write ("filterRouting", 0.0f);
    r.panel->refreshFromPatch();
    EXPECT_TRUE (r.card ("Filter 2").dimmed);
    for (const char* id : { "filter2Cutoff", "filter2Reso", "filter2EnvAmt", "filter2KeyTrk" })
        EXPECT_TRUE (looksDimmed (control (r, id))) << id;
    // The routing control is outside the dimmed set, since it is what switches the second filter
    // on again.
    EXPECT_FALSE (looksDimmed (control (r, "filterRouting")));
    r.write ("filterRouting", 1.0f);
    r.panel->refreshFromPatch();
    EXPECT_FALSE (r.card ("Filter 2").dimmed);
    EXPECT_FALSE (looksDimmed (control (r, "filter2Cutoff")));
}

TEST (AdvDim, PowerAndRuleFlagsBothKeepTheControlDim)
{
    struct Row
    {
        bool power, rule;
    };
    // Each row gets a fresh rig, so neither flag nor alpha carries over from the row before.
    for (const Row row : { Row { false, false }, Row { true, false }, Row { false, true }, Row { true, true } })
    {
        CQ7Test::PanelRig r;
        auto& c = control (r, "noiseColor");
        r.write ("noiseLevel", 0.0f);
        // Power dimming is put on by hand, flag and alpha together, so the refresh meets a control
        // that is already dim for that reason.
        c.powerDimmed = true;
        c.setAlpha (0.32f);
        r.panel->refreshFromPatch(); // both flags set
        ASSERT_TRUE (looksDimmed (c));
        c.powerDimmed = row.power;
        // Row { true, false } is the telling one: a level of 0.5 lifts the rule, yet the power
        // flag alone must hold the control dim. Only { false, false } may brighten it.
        r.write ("noiseLevel", row.rule ? 0.0f : 0.5f);
        r.panel->refreshFromPatch();
        EXPECT_EQ (looksDimmed (c), row.power || row.rule) << row.power << row.rule;
    }
}

TEST (AdvDim, UnchangedValuesWriteNothingAndDimmedControlsStayEditable)
{
    CQ7Test::PanelRig r;
    r.write ("noiseLevel", 0.0f);
    r.panel->refreshFromPatch();
    // Counted after the first refresh, which has to evaluate and write; from here both counters
    // should stand still, even across a page change.
    const int evaluations = Access::dimEvaluations (*r.panel), writes = Access::dimAlphaWrites (*r.panel);
    r.panel->refreshFromPatch();
    r.panel->setPage (AdvancedPanel::modPage);
    EXPECT_EQ (Access::dimEvaluations (*r.panel), evaluations);
    EXPECT_EQ (Access::dimAlphaWrites (*r.panel), writes);
    ++Access::cardGeneration (*r.panel); // a card list change evaluates again, once
    r.panel->refreshFromPatch();
    r.panel->refreshFromPatch();
    EXPECT_EQ (Access::dimEvaluations (*r.panel), evaluations + 1);
    // Evaluating is separate from writing: the rules ran again but gave the same results, so no
    // alpha is set.
    EXPECT_EQ (Access::dimAlphaWrites (*r.panel), writes);

    auto& c = control (r, "noiseColor");
    ASSERT_TRUE (c.dimmed);
    EXPECT_TRUE (c.isEnabled());
    const int part = r.processor->getEditedPart();
    // Picks a value that differs from the stored one, so the write can be seen: 0 becomes 1, and
    // anything else becomes 0.
    const float target = r.processor->getPatchValue (part, "noiseColor") == 0.0f ? 1.0f : 0.0f;
    c.writeRaw (target);
    EXPECT_EQ (r.processor->getPatchValue (part, "noiseColor", -1.0f), target);
}
// An effect chain written through the processor and the panel resynchronised, on the FX page.
void writeChain (CQ7Test::PanelRig& r, std::array<int, 8> kinds)
{
    const int part = r.processor->getEditedPart();
    for (int row = 0; row < 8; ++row)
    {
        // Kind and on switch are written for all eight rows, so no card is dimmed by a
        // switched-off slot while a test looks at the rules.
        r.processor->setPatchValue (part, CQ7IDs::fxSlotIds()[(size_t) row], (float) kinds[(size_t) row]);
        r.processor->setPatchValue (part, CQ7IDs::fxSlotOnIds()[(size_t) row], 1.0f);
    }
    r.panel->refreshFromPatch();
    r.panel->setPage (AdvancedPanel::fxPage);
}

// A slot's generic frame value (stored 0..1) written as one edit.
void writeFrame (CQ7Test::PanelRig& r, int slot, int frame, float stored)
{
    // The ids lie in one flat list, twelve to a slot: slot 1, frame 5 is entry 17.
    r.write (CQ7IDs::fxFrameIds()[(size_t) (slot * 12 + frame)], stored);
}

// Each read also checks that flag and alpha agree, so callers test both with one call.
bool frameDimmed (CQ7Test::PanelRig& r, int slot, int frame)
{
    auto& c = control (r, CQ7IDs::fxFrameIds()[(size_t) (slot * 12 + frame)]);
    EXPECT_EQ (c.dimmed, looksDimmed (c)) << slot << " " << frame;
    return c.dimmed;
}

TEST (AdvDim, EffectCardsAreEvaluatedEachAgainstItsOwnSlot)
{
    CQ7Test::PanelRig r;
    writeChain (r, { 7, 7, 0, 0, 0, 0, 0, 0 });
    writeFrame (r, 0, 0, 0.0f); // first EQ: high- and low-pass off, bells on
    writeFrame (r, 0, 5, 1.0f);
    writeFrame (r, 1, 0, 1.0f); // second EQ: the other way round
    writeFrame (r, 1, 5, 0.0f);
    r.panel->refreshFromPatch();
    for (int frame = 0; frame < 12; ++frame)
    {
        // Frames 0 and 5 are the switches and belong to neither range, so they must stay bright.
        // The first EQ has frame 0 at zero, which dims 1 to 4; the second has frame 5 at zero,
        // which dims 6 to 11.
        const bool passBand = frame >= 1 && frame <= 4, bell = frame >= 6;
        EXPECT_EQ (frameDimmed (r, 0, frame), passBand) << "first EQ, frame " << frame;
        EXPECT_EQ (frameDimmed (r, 1, frame), bell) << "second EQ, frame " << frame;
    }
    // Only the first slot's switch changes. A rule that looked values up by kind, not by slot,
    // would brighten or dim both cards alike.
    writeFrame (r, 0, 0, 1.0f);
    r.panel->refreshFromPatch();
    for (int frame = 0; frame < 12; ++frame)
    {
        EXPECT_FALSE (frameDimmed (r, 0, frame)) << "first EQ, frame " << frame;
        EXPECT_EQ (frameDimmed (r, 1, frame), frame >= 6) << "the second EQ keeps its own state, frame " << frame;
    }
}

TEST (AdvDim, DelayWowNeedsFlutterButFlutterDoesNotNeedWow)
{
    struct Row
    {
        float wow, flutter;
        bool wowDimmed;
    } rows[] = { { 0.5f, 0.0f, true }, { 0.0f, 0.5f, false }, { 0.5f, 0.5f, false }, { 0.0f, 0.0f, true } };
    CQ7Test::PanelRig r;
    writeChain (r, { 2, 0, 0, 0, 0, 0, 0, 0 });
    // The frames below are written to slot 0, so the card has to belong to that slot.
    ASSERT_EQ (r.card ("Delay").fxSlot, 0);
    for (const auto& row : rows)
    {
        writeFrame (r, 0, 7, row.wow);
        writeFrame (r, 0, 8, row.flutter);
        r.panel->refreshFromPatch();
        // Frames with no entry for this kind are passed over. Of the rest only frame 7, the wow,
        // may dim, and it does so when flutter is zero whatever its own value; frame 8 stays
        // bright even with both at zero.
        for (int frame = 0; frame < 12; ++frame)
            if (CQ7Fx::frameFor (2, frame) != nullptr)
                EXPECT_EQ (frameDimmed (r, 0, frame), frame == 7 && row.wowDimmed)
                    << "wow " << row.wow << ", flutter " << row.flutter << ", frame " << frame;
    }
}

TEST (AdvDim, AnEffectCardRebuildWithIdenticalValuesEvaluatesOnce)
{
    CQ7Test::PanelRig r;
    writeChain (r, { 7, 2, 0, 0, 0, 0, 0, 0 });
    writeFrame (r, 0, 0, 0.0f);
    r.panel->refreshFromPatch();
    r.panel->refreshFromPatch();
    // Taken after two refreshes, so the count has settled before the rebuild.
    const int evaluations = Access::dimEvaluations (*r.panel);
    // The rebuild replaces the controls but no patch value, so comparing values alone would leave
    // the new ones bright.
    Access::rebuildFxCards (*r.panel);
    r.panel->refreshFromPatch();
    r.panel->refreshFromPatch();
    EXPECT_EQ (Access::dimEvaluations (*r.panel), evaluations + 1);
    EXPECT_TRUE (frameDimmed (r, 0, 1)) << "the new card's controls are dimmed again";
    EXPECT_FALSE (frameDimmed (r, 0, 0)) << "the switch stays bright";
}
} // namespace

// Dimming on a real panel: which controls and cards the current sound dims, that a dimmed control stays
// editable, and that an unchanged sound costs no writes.

#include "PanelRig.h"

#include <gtest/gtest.h>

namespace
{
using Access = AdvancedPanelTest::Access;

ParamControl& control (CQ7Test::PanelRig& r, const juce::String& id)
{
    for (auto* c : Access::controls (*r.panel))
        if (c->paramId == id)
            return *c;
    ADD_FAILURE() << id;
    return *Access::controls (*r.panel)[0];
}

bool looksDimmed (ParamControl& c)
{
    return c.getAlpha() < 0.5f;
}

TEST (AdvDim, OperatorAtLevelZeroDimsItsCardAndControlsButNotItsLevel)
{
    CQ7Test::PanelRig r;
    r.write ("engine", 1.0f);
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
    for (float sync : { 0.0f, 1.0f, 0.0f })
    {
        r.write ("lfoSync", sync);
        r.write ("lfo2Sync", 1.0f - sync);
        r.panel->refreshFromPatch();
        EXPECT_NE (looksDimmed (control (r, "lfoRate")), looksDimmed (control (r, "lfoSyncNote"))) << sync;
        EXPECT_EQ (looksDimmed (control (r, "lfoRate")), sync > 0.5f);
        EXPECT_EQ (looksDimmed (control (r, "lfo2Rate")), sync < 0.5f);
    }
    r.write ("filterRouting", 0.0f);
    r.panel->refreshFromPatch();
    EXPECT_TRUE (r.card ("Filter 2").dimmed);
    for (const char* id : { "filter2Cutoff", "filter2Reso", "filter2EnvAmt", "filter2KeyTrk" })
        EXPECT_TRUE (looksDimmed (control (r, id))) << id;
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
    for (const Row row : { Row { false, false }, Row { true, false }, Row { false, true }, Row { true, true } })
    {
        CQ7Test::PanelRig r;
        auto& c = control (r, "noiseColor");
        r.write ("noiseLevel", 0.0f);
        c.powerDimmed = true;
        c.setAlpha (0.32f);
        r.panel->refreshFromPatch(); // both flags set
        ASSERT_TRUE (looksDimmed (c));
        c.powerDimmed = row.power;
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
    const int evaluations = Access::dimEvaluations (*r.panel), writes = Access::dimAlphaWrites (*r.panel);
    r.panel->refreshFromPatch();
    r.panel->setPage (AdvancedPanel::modPage);
    EXPECT_EQ (Access::dimEvaluations (*r.panel), evaluations);
    EXPECT_EQ (Access::dimAlphaWrites (*r.panel), writes);
    ++Access::cardGeneration (*r.panel); // a card list change evaluates again, once
    r.panel->refreshFromPatch();
    r.panel->refreshFromPatch();
    EXPECT_EQ (Access::dimEvaluations (*r.panel), evaluations + 1);
    EXPECT_EQ (Access::dimAlphaWrites (*r.panel), writes);

    auto& c = control (r, "noiseColor");
    ASSERT_TRUE (c.dimmed);
    EXPECT_TRUE (c.isEnabled());
    const int part = r.processor->getEditedPart();
    const float target = r.processor->getPatchValue (part, "noiseColor") == 0.0f ? 1.0f : 0.0f;
    c.writeRaw (target);
    EXPECT_EQ (r.processor->getPatchValue (part, "noiseColor", -1.0f), target);
}
} // namespace

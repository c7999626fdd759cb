// The cards the panel's constructor declares: the whole list with every field the layouts and rules
// read, the card knobs, hidden captions, and the rule IDs offered to the host parameter tree.

#include "PanelRig.h"

#include "params/CQ7IDs.h"
#include "ui/advanced/CQ7SynthCard.h"
#include "ui/controls/CQ7ParamHelp.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
using Access = AdvancedPanelTest::Access;
using Section = AdvancedPanel::Section;
using RuleKind = Section::RuleKind;
using GraphKind = Section::GraphKind;

struct Expected
{
    juce::String title;
    int page = 0;
    std::vector<std::pair<juce::String, juce::String>> items; // ID, caption
    int order = -1;
    bool pinned = false;
    bool rowLayout = false;
    int modRole = 0, modOrder = 0, modWeight = 1;
    int columnGroup = 0, knobColumns = 0, selectorColumns = 1;
    GraphKind graphKind = GraphKind::None;
    std::array<juce::String, 4> graphIds {};
    RuleKind ruleKind = RuleKind::None;
    int ruleSource = -1;
    juce::String ruleId;
    bool keepControlsEnabled = false;
};

// The cards in creation order. The SYNTH page's source, envelope and engine-band cards join this list
// where their builders add them.
std::vector<Expected> expectedCards()
{
    std::vector<Expected> cards;
    {
        Expected e;
        e.title = "LFO 1";
        e.page = AdvancedPanel::modPage;
        e.items = { { "lfoRate", "Rate" },        { "lfoAmount", "Amount" }, { "lfoSkew", "Skew" },
                    { "lfoWheelDepth", "Wheel" }, { "lfoShape", "Shape" },   { "lfoDest", "Dest" },
                    { "lfoSync", "Sync" },        { "lfoSyncNote", "Note" } };
        e.modRole = 1, e.modOrder = 0, e.modWeight = 5, e.columnGroup = 1, e.knobColumns = 4;
        e.graphKind = GraphKind::LfoShape, e.graphIds = { "lfoShape", "lfoSkew", "", "" };
        e.ruleKind = RuleKind::ModSourceInUse, e.ruleSource = 1, e.ruleId = "lfoDest", e.keepControlsEnabled = true;
        cards.push_back (e);
    }
    {
        Expected e;
        e.title = "LFO 2";
        e.page = AdvancedPanel::modPage;
        e.items = { { "lfo2Rate", "Rate" },    { "lfo2Amount", "Amount" }, { "lfo2Skew", "Skew" },
                    { "lfo2Shape", "Shape" },  { "lfo2Dest", "Dest" },     { "lfo2Sync", "Sync" },
                    { "lfo2SyncNote", "Note" } };
        e.modRole = 1, e.modOrder = 1, e.modWeight = 5, e.columnGroup = 1, e.knobColumns = 4;
        e.graphKind = GraphKind::LfoShape, e.graphIds = { "lfo2Shape", "lfo2Skew", "", "" };
        e.ruleKind = RuleKind::ModSourceInUse, e.ruleSource = 9, e.ruleId = "lfo2Dest", e.keepControlsEnabled = true;
        cards.push_back (e);
    }
    {
        Expected e;
        e.title = "Sub / Noise";
        e.items = { { "subOctave", "Sub Oct" },
                    { "subLevel", "Sub Lv" },
                    { "noiseColor", "Noise" },
                    { "noiseLevel", "Noise Lv" },
                    { "oscRingMix", "Ring" } };
        e.order = 1;
        cards.push_back (e);
    }
    {
        Expected e;
        e.title = "Filter";
        e.items = { { "filterType", "Type" },
                    { "filterCutoff", "Cut" },
                    { "filterReso", "Reso" },
                    { "filterEnvAmt", "Env" },
                    { "filterKeyTrk", "Key" } };
        e.order = 2;
        e.graphKind = GraphKind::Filter, e.graphIds = { "filterType", "filterCutoff", "filterReso", "" };
        cards.push_back (e);
    }
    {
        Expected e;
        e.title = "Filter 2";
        e.items = { { "filterRouting", "Route" }, { "filter2Type", "Type" },  { "filter2Cutoff", "Cut" },
                    { "filter2Reso", "Reso" },    { "filter2EnvAmt", "Env" }, { "filter2KeyTrk", "Key" } };
        e.order = 3;
        e.graphKind = GraphKind::Filter,
        e.graphIds = { "filter2Type", "filter2Cutoff", "filter2Reso", "filterRouting" };
        cards.push_back (e);
    }
    {
        Expected e;
        e.title = "Engine";
        e.items = { { "engine", "Type" } };
        e.pinned = true, e.rowLayout = true;
        cards.push_back (e);
    }
    {
        Expected e;
        e.title = "Voice";
        e.items = { { "polyVoices", "Voices" },
                    { "voiceSteal", "Steal" },
                    { "glideTime", "Glide" },
                    { "pitchBendRange", "Bend" },
                    { "velCurve", "Touch" } };
        e.order = 6;
        cards.push_back (e);
    }
    {
        Expected e;
        e.title = "Drive / Out";
        e.items = { { "oscFoldAmount", "Fold" },
                    { "driveType", "Drive Type" },
                    { "driveTone", "Drive Tone" },
                    { "outputGain", "Trim" },
                    { "masterWidth", "Width" } };
        e.order = 7;
        cards.push_back (e);
    }
    {
        Expected e;
        e.title = "Arp";
        e.page = AdvancedPanel::modPage;
        e.items = { { "arpEnabled", "On" },
                    { "arpMode", "Mode" },
                    { "arpRate", "Rate" },
                    { "arpGate", "Gate" },
                    { "arpOctaves", "Octaves" } };
        e.modRole = 3, e.modOrder = 0, e.modWeight = 3, e.selectorColumns = 2;
        e.ruleKind = RuleKind::SwitchOn, e.ruleId = "arpEnabled", e.keepControlsEnabled = true;
        cards.push_back (e);
    }
    for (int n = 1; n <= 8; ++n)
    {
        const juce::String slot ("mod" + juce::String (n));
        Expected e;
        e.title = "MOD " + juce::String (n);
        e.page = AdvancedPanel::modPage;
        e.items = { { slot + "Src", "Src" }, { slot + "Dst", "Dst" }, { slot + "Amt", "Amt" } };
        e.modRole = 2, e.modOrder = n, e.modWeight = 1;
        e.ruleKind = RuleKind::SwitchOn, e.ruleId = slot + "Src", e.keepControlsEnabled = true;
        cards.push_back (e);
    }
    return cards;
}
} // namespace

TEST (PanelCards, TheConstructorsCardsInOrderWithTheirFields)
{
    CQ7Test::PanelRig r;
    const auto& sections = r.sections();
    const auto expected = expectedCards();
    ASSERT_EQ (sections.size(), expected.size());
    EXPECT_EQ (Access::controls (*r.panel).size(), 8 + 7 + 5 + 5 + 6 + 1 + 5 + 5 + 5 + 8 * 3);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& s = sections[i];
        const auto& e = expected[i];
        SCOPED_TRACE (e.title);
        EXPECT_EQ (s.title, e.title);
        EXPECT_EQ (s.page, e.page);
        ASSERT_EQ (s.controls.size(), e.items.size());
        for (size_t k = 0; k < e.items.size(); ++k)
        {
            EXPECT_EQ (s.controls[k]->paramId, e.items[k].first);
            EXPECT_EQ (s.controls[k]->caption, e.items[k].second);
            EXPECT_NE (r.processor->findPatchParameter (s.controls[k]->paramId), nullptr) << e.items[k].first;
        }
        EXPECT_EQ (s.fxKind, -1);
        EXPECT_EQ (s.fxSlot, -1);
        EXPECT_EQ (s.order, e.order);
        EXPECT_EQ (s.pinned, e.pinned);
        EXPECT_EQ (s.rowLayout, e.rowLayout);
        EXPECT_FALSE (s.sideTitle);
        EXPECT_FALSE (s.hidden);
        EXPECT_EQ (s.modRole, e.modRole);
        EXPECT_EQ (s.modOrder, e.modOrder);
        EXPECT_EQ (s.modWeight, e.modWeight);
        EXPECT_EQ (s.columnGroup, e.columnGroup);
        EXPECT_EQ (s.knobColumns, e.knobColumns);
        EXPECT_EQ (s.selectorColumns, e.selectorColumns);
        EXPECT_EQ (s.graphKind, e.graphKind);
        for (size_t g = 0; g < 4; ++g)
            EXPECT_EQ (s.graphIds[g], e.graphIds[g]) << g;
        EXPECT_EQ (s.ruleKind, e.ruleKind);
        EXPECT_EQ (s.ruleSource, e.ruleSource);
        EXPECT_EQ (s.ruleId, e.ruleId);
        EXPECT_EQ (s.keepControlsEnabled, e.keepControlsEnabled);
        EXPECT_EQ (s.headerToggle, nullptr) << "every item is a patch value";
    }
}

TEST (PanelCards, CardKnobsAreThePrimaryAndSecondaryControlsOfTheKnobCards)
{
    CQ7Test::PanelRig r;
    const std::set<juce::String> knobCards { "Sub / Noise", "Filter", "Filter 2", "Voice",
                                             "Drive / Out", "LFO 1",  "LFO 2",    "Arp" };
    int knobs = 0;
    for (const auto& s : r.sections())
        for (const auto* c : s.controls)
        {
            SCOPED_TRACE (s.title + " " + c->paramId);
            const auto tier = CQ7SynthCard::tierOf (c->paramId);
            const bool knobTier = tier == CQ7SynthCard::Tier::Primary || tier == CQ7SynthCard::Tier::Secondary;
            EXPECT_EQ (c->synthKnob, knobTier && knobCards.count (s.title) > 0);
            if (c->synthKnob)
            {
                ++knobs;
                EXPECT_EQ (c->slider->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
                EXPECT_EQ (c->captionLabel.getText(), c->caption.toUpperCase());
            }
            EXPECT_FALSE (c->centredLayout) << "no card has its title at the side";
        }
    EXPECT_EQ (knobs, 4 + 3 + 3 + 4 + 4 + 3 + 4 + 1) << "every Primary and Secondary item is a slider";
}

TEST (PanelCards, TheEngineSelectorAndTheModulationRowsShowNoCaptions)
{
    CQ7Test::PanelRig r;
    const auto& engine = r.card ("Engine");
    ASSERT_EQ (engine.controls.size(), 1u);
    const auto* selector = engine.controls.front();
    ASSERT_NE (selector->combo, nullptr);
    EXPECT_TRUE (selector->captionHidden);
    EXPECT_FALSE (selector->captionLabel.isVisible());
    EXPECT_TRUE ((bool) selector->combo->getProperties().getWithDefault ("cq7Prominent", false));
    EXPECT_EQ (selector->combo->getTooltip(), CQ7ParamHelp::get ("engine"));
    EXPECT_TRUE (selector->combo->getTooltip().isNotEmpty());

    for (int n = 1; n <= 8; ++n)
        for (const auto* c : r.card ("MOD " + juce::String (n)).controls)
        {
            SCOPED_TRACE (c->paramId);
            EXPECT_TRUE (c->captionHidden);
            EXPECT_FALSE (c->captionLabel.isVisible());
        }
    for (const auto* c : r.card ("Filter").controls)
        EXPECT_FALSE (c->captionHidden) << c->paramId;
}

TEST (PanelCards, RuleIdsAreOfferedToTheHostTreeWhichHoldsNoneOfThem)
{
    CQ7Test::PanelRig r;
    juce::StringArray expected { "lfoDest", "lfo2Dest", "arpEnabled" };
    for (int n = 1; n <= 8; ++n)
        expected.add ("mod" + juce::String (n) + "Src");
    EXPECT_EQ (Access::listenedIds (*r.panel), expected);

    auto& tree = r.processor->getParameterTree();
    for (const auto& id : expected)
        EXPECT_EQ (tree.getParameter (id), nullptr) << id;

    auto* level = tree.getParameter ("part1Level");
    ASSERT_NE (level, nullptr);
    r.panel->parametersDirty = false;
    level->setValueNotifyingHost (0.25f);
    EXPECT_FALSE (r.panel->parametersDirty.load()) << "no listener is registered";
}

TEST (PanelCards, ANewPanelOpensOnTheStoredPageWithItsCardsShown)
{
    CQ7Test::PanelRig r;
    EXPECT_EQ (r.panel->getCurrentPage(), (int) AdvancedPanel::synthPage) << "a new instance";
    EXPECT_TRUE (r.card ("Filter").controls.front()->isVisible());
    EXPECT_FALSE (r.card ("LFO 1").controls.front()->isVisible());

    r.panel->setPage (AdvancedPanel::modPage);
    r.open();
    EXPECT_EQ (r.panel->getCurrentPage(), (int) AdvancedPanel::modPage);
    EXPECT_EQ (r.onlyTabOn(), 3);
    EXPECT_FALSE (r.card ("Filter").controls.front()->isVisible());
    for (int n = 1; n <= 8; ++n)
        EXPECT_TRUE (r.card ("MOD " + juce::String (n)).controls.front()->isVisible()) << n;

    // Inactive MOD cards keep their controls usable.
    r.write ("mod4Src", 0.0f);
    r.panel->updateAllSectionEnabledStates();
    EXPECT_FALSE (r.card ("MOD 4").enabled);
    for (const auto* c : r.card ("MOD 4").controls)
        EXPECT_TRUE (c->isEnabled()) << c->paramId;
    r.write ("mod4Src", 3.0f);
    r.panel->updateAllSectionEnabledStates();
    EXPECT_TRUE (r.card ("MOD 4").enabled);
}

TEST (PanelCards, OnASideTitledCardTheOtherSlidersBecomeCompactKnobsWithATypedValue)
{
    CQ7Test::PanelRig r;
    auto& card = Access::addCard (
        *r.panel, AdvancedPanel::synthPage, "Side",
        { { CQ7IDs::lfoStep1, "Step" }, { CQ7IDs::fmOp1Ratio, "Ratio" }, { CQ7IDs::fmOp1Fixed, "Fixed" } });
    card.sideTitle = true;
    const auto controls = card.controls;
    Access::applyKnobStyles (*r.panel);

    const auto* step = controls[0];
    ASSERT_NE (step->slider, nullptr);
    EXPECT_TRUE (step->centredLayout);
    EXPECT_FALSE (step->synthKnob);
    EXPECT_EQ (step->slider->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (step->slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (step->slider->isTextBoxEditable());
    EXPECT_EQ (step->slider->getTextBoxHeight(), 16);
    const auto rotary = step->slider->getRotaryParameters();
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::MathConstants<float>::pi * 1.25f);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, juce::MathConstants<float>::pi * 2.75f);
    EXPECT_TRUE (rotary.stopAtEnd);
    EXPECT_EQ (step->captionLabel.getJustificationType(), juce::Justification::centred);

    EXPECT_TRUE (controls[1]->synthKnob) << "a Secondary knob keeps the card-knob style";
    EXPECT_FALSE (controls[1]->centredLayout);
    EXPECT_EQ (controls[2]->slider, nullptr);
    EXPECT_TRUE (controls[2]->centredLayout) << "a switch takes the compact layout too";

    for (const auto* c : r.card ("Filter").controls)
        EXPECT_FALSE (c->centredLayout) << "cards without a side title are left as they were";
}

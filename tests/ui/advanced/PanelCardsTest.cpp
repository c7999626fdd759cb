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

// One row of the expected card list. The defaults describe a plain card on page 0, so the builders
// below set only what differs, and the test then compares each field, including those left at
// their default. A field added here needs its own comparison in the first test, or it checks
// nothing.
struct Expected
{
    juce::String title;
    int page = 0;
    std::vector<std::pair<juce::String, juce::String>> items; // ID, caption
    // The place in the SYNTH page's row, 0 to 7 for the eight cards that have one. It is
    // independent of the creation order; -1 is for the cards without a place.
    int order = -1;
    bool pinned = false;
    bool rowLayout = false;
    // Role 1 cards share the MOD page's first row by weight, role 2 cards are the slot rows, and
    // role 3 is Arp; 0 is for cards with no such place. The order counts within a role, so "LFO 1"
    // and "Arp" can both have 0.
    int modRole = 0, modOrder = 0, modWeight = 1;
    int columnGroup = 0, knobColumns = 0, selectorColumns = 1;
    GraphKind graphKind = GraphKind::None;
    // The parameters the graph draws, by position: attack, decay, sustain and release for an
    // envelope; type, cutoff, resonance and routing for a filter; shape and skew for an LFO.
    // Places not used stay empty.
    std::array<juce::String, 4> graphIds {};
    RuleKind ruleKind = RuleKind::None;
    // The modulation source number, used with ModSourceInUse; -1 for the other rules.
    int ruleSource = -1;
    juce::String ruleId;
    bool keepControlsEnabled = false;
    // The value that ValueEquals compares with; for the band cards it is the engine's number.
    int ruleValue = 0;
    // The column within the engine's band and how many columns the card covers.
    int bandColumn = 1, bandSpan = 1;
    bool sideTitle = false;
    bool hidden = false;
};

// A card of an engine's band: shown while "engine" is that engine.
Expected bandCard (const juce::String& title, int engine, int column,
                   std::vector<std::pair<juce::String, juce::String>> items)
{
    Expected e;
    e.title = title;
    e.items = std::move (items);
    // The rule makes the card depend on the engine. "OP 4", for example, gets ruleId "engine",
    // ruleValue 1 and column 2.
    e.ruleKind = RuleKind::ValueEquals, e.ruleId = "engine", e.ruleValue = engine, e.bandColumn = column;
    return e;
}

// The first five cards: the oscillators of engine 0, then pitch and the two envelopes of the row.
std::vector<Expected> sourceAndEnvelopeCards()
{
    // The list is compared by position, so the order of these calls matters as much as their
    // contents.
    std::vector<Expected> cards;
    cards.push_back (bandCard ("OSC 1", 0, 1,
                               { { "osc1Wave", "Wave" },
                                 { "osc1Pw", "PW" },
                                 { "osc1Unison", "Unison" },
                                 { "osc1Spread", "Spread" },
                                 { "mixOsc1", "Mix" },
                                 { "oscUnisonWidth", "Uni Width" } }));
    cards.push_back (bandCard ("OSC 2", 0, 2,
                               { { "osc2Wave", "Wave" },
                                 { "osc2Tune", "Tune" },
                                 { "osc2Detune", "Detune" },
                                 { "osc2Pw", "PW" },
                                 { "osc2Unison", "Unison" },
                                 { "osc2Spread", "Spread" },
                                 { "mixOsc2", "Mix" },
                                 { "oscSync", "Sync" } }));
    {
        Expected e;
        // Third in creation but first in the row, since its order is 0.
        e.title = "Pitch";
        e.items = { { "osc1Tune", "Tune" },           { "osc1Fine", "Fine" },  { "pitchEnvAmt", "Env Amt" },
                    { "pitchEnvDecay", "Env Decay" }, { "oscDrift", "Drift" }, { "oscPhaseReset", "Phase Rst" } };
        e.order = 0;
        cards.push_back (e);
    }
    // The prefix is the only difference between the two envelopes' IDs: "f" gives "fEnvA" to
    // "fEnvR" and "a" gives "aEnvA" to "aEnvR".
    for (const auto* prefix : { "f", "a" })
    {
        // Made a juce::String so that == below compares the text; with the bare pointers it would
        // compare addresses.
        const juce::String p (prefix);
        Expected e;
        e.title = p == "f" ? "Filter Env" : "Amp Env";
        e.items = { { p + "EnvA", "A" }, { p + "EnvD", "D" }, { p + "EnvS", "S" }, { p + "EnvR", "R" } };
        e.order = p == "f" ? 4 : 5;
        e.graphKind = GraphKind::Envelope, e.graphIds = { p + "EnvA", p + "EnvD", p + "EnvS", p + "EnvR" };
        cards.push_back (e);
    }
    return cards;
}

// The 24 cards of the seven engines' bands, after every other card.
std::vector<Expected> engineBandCards()
{
    // By engine, from 0 to 6, there are 2 + 7 + 2 + 3 + 3 + 2 + 5 = 24 cards.
    std::vector<Expected> cards;
    // The wavetable cards take columns 3 and 4 of engine 0's band, beside "OSC 1" and "OSC 2" in
    // columns 1 and 2, although those are created at the very start.
    cards.push_back (bandCard (
        "OSC 1 Wavetable", 0, 3,
        { { "osc1Table", "Bank" }, { "osc1WtPos", "Pos" }, { "osc1Warp", "Warp" }, { "osc1Symmetry", "Symm" } }));
    cards.push_back (bandCard (
        "OSC 2 Wavetable", 0, 4,
        { { "osc2Table", "Bank" }, { "osc2WtPos", "Pos" }, { "osc2Warp", "Warp" }, { "osc2Symmetry", "Symm" } }));
    cards.push_back (bandCard ("FM Algo", 1, 0, { { "fmAlgo", "Algo" }, { "fmFeedback", "Fbk" } }));
    // Changes the card just pushed. This is the one band card that spans two columns and the one
    // that keeps its controls enabled.
    cards.back().bandSpan = 2, cards.back().keepControlsEnabled = true;
    // Operators 1 to 3 stand in column 1 and 4 to 6 in column 2. For k = 4 the IDs run from
    // "fmOp4Ratio" to "fmOp4FixedHz".
    for (int k = 1; k <= 6; ++k)
    {
        const juce::String op ("fmOp" + juce::String (k));
        cards.push_back (bandCard ("OP " + juce::String (k), 1, k <= 3 ? 1 : 2,
                                   { { op + "Ratio", "Ratio" },
                                     { op + "Level", "Level" },
                                     { op + "A", "A" },
                                     { op + "D", "D" },
                                     { op + "S", "S" },
                                     { op + "R", "R" },
                                     { op + "Fixed", "Fixed" },
                                     { op + "FixedHz", "Fixed Hz" } }));
        // The side title is what gives the card's "Fixed" switch the compact layout checked in the
        // card knob test.
        cards.back().sideTitle = true;
    }
    cards.push_back (bandCard ("Excitation", 2, 1, { { "ksExcite", "Type" }, { "ksHarmonics", "Harmonics" } }));
    cards.push_back (bandCard ("String Body", 2, 2,
                               { { "ksDecay", "Decay" },
                                 { "ksDamping", "Damping" },
                                 { "ksBrightness", "Bright" },
                                 { "ksBodyMix", "Body Mix" },
                                 { "ksTension", "Tension" } }));
    cards.push_back (
        bandCard ("Source", 3, 1, { { "grSource", "Bank" }, { "grEnvShape", "Window" }, { "grReverse", "Reverse" } }));
    cards.push_back (bandCard ("Grain Scan", 3, 2, { { "grPosition", "Pos" }, { "grPositionJitter", "Jitter" } }));
    cards.push_back (bandCard ("Grain Cloud", 3, 3,
                               { { "grSize", "Size" },
                                 { "grDensity", "Density" },
                                 { "grPitchSpread", "Spread" },
                                 { "grTexture", "Texture" } }));
    cards.push_back (bandCard (
        "Spectrum", 4, 1, { { "addPreset", "Preset" }, { "addBrightness", "Bright" }, { "addLowCut", "LowCut" } }));
    cards.push_back (bandCard ("Harmonics", 4, 2,
                               { { "addInharmonicity", "Inharm" },
                                 { "addEvenOddMix", "Even/Odd" },
                                 { "addDriftAmount", "Drift" },
                                 { "addPartialSpread", "Spread" },
                                 { "addShimmer", "Shimmer" } }));
    // These two IDs also stand on the wavetable cards of engine 0, there as "Pos". One parameter
    // therefore has two controls with different captions, and an ID alone does not identify a
    // control.
    cards.push_back (bandCard ("Position", 4, 3, { { "osc1WtPos", "Peak" }, { "osc2WtPos", "Shift" } }));
    cards.push_back (bandCard ("Body", 5, 1,
                               { { "modalStructure", "Shape" },
                                 { "modalMaterial", "Material" },
                                 { "modalExciter", "Excite" },
                                 { "modalModes", "Modes" } }));
    cards.push_back (bandCard ("Resonance", 5, 2,
                               { { "modalDecay", "Decay" },
                                 { "modalDamping", "Damp" },
                                 { "modalInharmonic", "Inharm" },
                                 { "modalBrightness", "Bright" },
                                 { "modalExcitePos", "Pos" },
                                 { "modalSpread", "Detune" } }));
    // Here the layer's letter ends the ID, as in "wtTableA", unlike the operators, whose number
    // stands in the middle.
    for (const auto* layer : { "A", "B" })
    {
        const juce::String l (layer);
        cards.push_back (bandCard ("Layer " + l, 6, l == "A" ? 1 : 2,
                                   { { "wtTable" + l, "Table" },
                                     { "wtPos" + l, "Pos" },
                                     { "wtTune" + l, "Tune" },
                                     { "wtLevel" + l, "Level" } }));
    }
    cards.push_back (
        bandCard ("Unison", 6, 3, { { "wtUnison", "Voices" }, { "wtDetune", "Detune" }, { "wtSpread", "Spread" } }));
    cards.push_back (bandCard ("Shape", 6, 4, { { "wtFormant", "Formant" }, { "wtWarp", "Warp" } }));
    cards.push_back (bandCard ("Morph", 6, 5,
                               { { "wtMorphEnvAmt", "Env" }, { "wtMorphRate", "Rate" }, { "wtMorphDepth", "Depth" } }));
    return cards;
}

// The cards in creation order. The SYNTH page's source, envelope and engine-band cards join this list
// where their builders add them.
std::vector<Expected> expectedCards()
{
    // Starts with the five source and envelope cards and ends with the engine bands; the pushes
    // between follow the panel's creation order, not the order on screen.
    std::vector<Expected> cards = sourceAndEnvelopeCards();
    {
        Expected e;
        e.title = "LFO 1";
        e.page = AdvancedPanel::modPage;
        // Eight items, one more than "LFO 2", which has no wheel depth.
        e.items = { { "lfoRate", "Rate" },        { "lfoAmount", "Amount" }, { "lfoSkew", "Skew" },
                    { "lfoWheelDepth", "Wheel" }, { "lfoShape", "Shape" },   { "lfoDest", "Dest" },
                    { "lfoSync", "Sync" },        { "lfoSyncNote", "Note" } };
        // A weight of 5 against 3 for "Env 3" and "Arp" makes the LFO cards the widest of the MOD
        // page's first row.
        e.modRole = 1, e.modOrder = 0, e.modWeight = 5, e.columnGroup = 1, e.knobColumns = 4;
        e.graphKind = GraphKind::LfoShape, e.graphIds = { "lfoShape", "lfoSkew", "", "" };
        // This rule carries both a modulation source number and the ID of the LFO's own
        // destination, while the rule of "Env 3" has a source number alone.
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
        // Second in the row, though seven cards are created before it.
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
        // Directly after "Filter" in the row, which has order 2.
        e.order = 3;
        e.graphKind = GraphKind::Filter,
        e.graphIds = { "filter2Type", "filter2Cutoff", "filter2Reso", "filterRouting" };
        // Its graph fills the fourth place too, with the routing, which the first filter's graph
        // leaves empty.
        cards.push_back (e);
    }
    {
        Expected e;
        e.title = "Env 3";
        e.page = AdvancedPanel::modPage;
        e.items = { { "env3A", "A" }, { "env3D", "D" }, { "env3S", "S" }, { "env3R", "R" } };
        e.modRole = 1, e.modOrder = 2, e.modWeight = 3;
        e.graphKind = GraphKind::Envelope, e.graphIds = { "env3A", "env3D", "env3S", "env3R" };
        // Without a ruleId this card adds nothing to the IDs offered to the host tree, so "Env 3"
        // has no entry in the list checked further down.
        e.ruleKind = RuleKind::ModSourceInUse, e.ruleSource = 10, e.keepControlsEnabled = true;
        cards.push_back (e);
    }
    {
        Expected e;
        e.title = "LFO Steps";
        e.page = AdvancedPanel::modPage;
        // The captions are the bare numbers 1 to 8, for "lfoStep1" to "lfoStep8".
        for (int k = 1; k <= 8; ++k)
            e.items.emplace_back ("lfoStep" + juce::String (k), juce::String (k));
        // A hidden card exists for its controls alone; the step bars of "LFO 1" show the values in
        // its stead.
        e.hidden = true;
        cards.push_back (e);
    }
    {
        Expected e;
        e.title = "Engine";
        e.items = { { "engine", "Type" } };
        // The one card with the row layout, which is how the card knob test leaves it out.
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
        // The last of the eight cards in the row.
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
        // A role of its own lets Arp share the first row's width by weight yet keep its own height
        // there.
        e.modRole = 3, e.modOrder = 0, e.modWeight = 3, e.selectorColumns = 2;
        // Depends on the card's own first item, so the controls stay enabled; otherwise the switch
        // could not be turned back on from the card.
        e.ruleKind = RuleKind::SwitchOn, e.ruleId = "arpEnabled", e.keepControlsEnabled = true;
        cards.push_back (e);
    }
    for (int n = 1; n <= 8; ++n)
    {
        // The common start of the three IDs: slot 3 has "mod3Src", "mod3Dst" and "mod3Amt".
        const juce::String slot ("mod" + juce::String (n));
        Expected e;
        e.title = "MOD " + juce::String (n);
        e.page = AdvancedPanel::modPage;
        e.items = { { slot + "Src", "Src" }, { slot + "Dst", "Dst" }, { slot + "Amt", "Amt" } };
        e.modRole = 2, e.modOrder = n, e.modWeight = 1;
        // The source selector doubles as the switch: 0 leaves the slot inactive and another source
        // makes it active. As it sits on the card itself, the controls have to stay enabled.
        e.ruleKind = RuleKind::SwitchOn, e.ruleId = slot + "Src", e.keepControlsEnabled = true;
        cards.push_back (e);
    }
    // The loop keeps the returned temporary alive while its cards are moved out of it.
    for (auto& e : engineBandCards())
        cards.push_back (std::move (e));
    return cards;
}
} // namespace

TEST (PanelCards, TheConstructorsCardsInOrderWithTheirFields)
{
    CQ7Test::PanelRig r;
    // The effect cards follow the chain (the FX page's own tests); the constructor's own cards come first.
    std::vector<AdvancedPanel::Section*> own;
    int effectControls = 0;
    // Cards with a slot number belong to the effect chain. Their controls are counted apart, so
    // that they can be taken off the panel's total below.
    for (auto& s : r.sections())
    {
        if (s.fxSlot < 0)
            own.push_back (&s);
        else
            effectControls += (int) s.controls.size();
    }
    const auto expected = expectedCards();
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ (own.size(), expected.size());
    int items = 0;
    for (const auto& e : expected)
        items += static_cast<int> (e.items.size());
    // Ties the panel's list of controls to the cards: a control created without a card, or one
    // missing from the list, would make the two numbers differ.
    EXPECT_EQ ((int) Access::controls (*r.panel).size() - effectControls, items);
    // Written out card by card, 221 in all, as a second check on the expected list itself: an item
    // dropped from both the panel and the list would still show here.
    EXPECT_EQ (items, 6 + 8 + 6 + 4 + 4 + 8 + 7 + 5 + 5 + 6 + 4 + 8 + 1 + 5 + 5 + 5 + 8 * 3 + 4 + 4 + 2 + 6 * 8 + 2 +
                          5 + 3 + 2 + 4 + 3 + 5 + 2 + 4 + 6 + 4 + 4 + 3 + 2 + 3);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& s = *own[i];
        const auto& e = expected[i];
        SCOPED_TRACE (e.title);
        EXPECT_EQ (s.title, e.title);
        EXPECT_EQ (s.page, e.page);
        // Fatal for the same reason as the card count: the items are compared by index.
        ASSERT_EQ (s.controls.size(), e.items.size());
        for (size_t k = 0; k < e.items.size(); ++k)
        {
            EXPECT_EQ (s.controls[k]->paramId, e.items[k].first);
            EXPECT_EQ (s.controls[k]->caption, e.items[k].second);
            // An ID misspelt in the same way in the panel and in this list would pass the
            // comparison above but fails here, as no patch parameter has it.
            EXPECT_NE (r.processor->findPatchParameter (s.controls[k]->paramId), nullptr) << e.items[k].first;
        }
        // Both are -1 on the panel's own cards; a slot number of 0 or more marks an effect card.
        EXPECT_EQ (s.fxKind, -1);
        EXPECT_EQ (s.fxSlot, -1);
        EXPECT_EQ (s.order, e.order);
        EXPECT_EQ (s.pinned, e.pinned);
        EXPECT_EQ (s.rowLayout, e.rowLayout);
        EXPECT_EQ (s.sideTitle, e.sideTitle);
        EXPECT_EQ (s.ruleValue, e.ruleValue);
        EXPECT_EQ (s.bandColumn, e.bandColumn);
        EXPECT_EQ (s.bandSpan, e.bandSpan);
        EXPECT_EQ (s.hidden, e.hidden);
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
    // A control becomes a card knob when two things hold: its tier is Primary or Secondary, and
    // its card is one of the knob cards. The expected flag is worked out from both for each
    // control, so the test follows the tier table.
    CQ7Test::PanelRig r;
    // Every SYNTH card but the engine selector's row, and the MOD page's first row.
    std::set<juce::String> knobCards { "LFO 1", "LFO 2", "Env 3", "Arp" };
    // The row layout test excludes "Engine". The four MOD cards are named by hand, since the slot
    // rows and "LFO Steps" on that page are not knob cards.
    for (const auto& s : r.sections())
        if (s.page == AdvancedPanel::synthPage && ! s.rowLayout)
            knobCards.insert (s.title);
    // Collected by title in a set, so the total of 38 also shows that no two of these cards share
    // a title.
    EXPECT_EQ (knobCards.size(), 4u + 8u + 2u + 24u) << "the row, the oscillators and the bands";
    int knobs = 0, compact = 0;
    // An empty list stands in for the effect cards' controls, which skips those cards without
    // another level of nesting.
    for (const auto& s : r.sections())
        for (const auto* c : s.fxSlot >= 0 ? std::vector<ParamControl*>() : s.controls)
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
            // On operator strips the switch is a compact control with its caption centred above it.
            EXPECT_EQ (c->centredLayout, s.sideTitle && ! knobTier);
            // Just the operators' "Fixed" switches are expected here, since each other operator
            // item has a knob tier.
            if (c->centredLayout)
            {
                ++compact;
                EXPECT_EQ (c->caption, "Fixed");
                EXPECT_EQ (c->captionLabel.getJustificationType(), juce::Justification (juce::Justification::centred));
            }
        }
    // One switch on each of the six operator cards.
    EXPECT_EQ (compact, 6);
    // The sum is 142. That is the tier table's 38 Primary and 102 Secondary rows, 140 in all, plus
    // 2 for "osc1WtPos" and "osc2WtPos", which have a knob on two cards each.
    EXPECT_EQ (knobs,
               26 + 4 + 4 + 5 + 5 + 4 + 4 + 3 + 3 + 1 + 6 * 7 + 1 + 5 + 2 + 4 + 2 + 5 + 2 + 1 + 6 + 3 + 3 + 2 + 2 + 3)
        << "every Primary and Secondary item is a slider";
}

TEST (PanelCards, TheEngineSelectorAndTheModulationRowsShowNoCaptions)
{
    CQ7Test::PanelRig r;
    const auto& engine = r.card ("Engine");
    ASSERT_EQ (engine.controls.size(), 1u);
    const auto* selector = engine.controls.front();
    // Fatal, since the checks below read through the combo box.
    ASSERT_NE (selector->combo, nullptr);
    EXPECT_TRUE (selector->captionHidden);
    EXPECT_FALSE (selector->captionLabel.isVisible());
    // The default of false makes a missing property fail like one that is switched off.
    EXPECT_TRUE ((bool) selector->combo->getProperties().getWithDefault ("cq7Prominent", false));
    EXPECT_EQ (selector->combo->getTooltip(), CQ7ParamHelp::get ("engine"));
    // The equality above would also hold for two empty texts, so this makes sure there is help to
    // show.
    EXPECT_TRUE (selector->combo->getTooltip().isNotEmpty());

    for (int n = 1; n <= 8; ++n)
        for (const auto* c : r.card ("MOD " + juce::String (n)).controls)
        {
            SCOPED_TRACE (c->paramId);
            EXPECT_TRUE (c->captionHidden);
            EXPECT_FALSE (c->captionLabel.isVisible());
        }
    // The counterpart: on an ordinary card the captions are not hidden, so the flag is not simply
    // set everywhere.
    for (const auto* c : r.card ("Filter").controls)
        EXPECT_FALSE (c->captionHidden) << c->paramId;
}

TEST (PanelCards, RuleIdsAreOfferedToTheHostTreeWhichHoldsNoneOfThem)
{
    CQ7Test::PanelRig r;
    // The IDs in the order in which the cards first name them, each listed once: "engine" is the
    // rule ID of 26 cards and has one entry. The comparison is by position, so the order counts.
    juce::StringArray expected { "engine", "lfoDest", "lfo2Dest", "arpEnabled" };
    for (int n = 1; n <= 8; ++n)
        expected.add ("mod" + juce::String (n) + "Src");
    EXPECT_EQ (Access::listenedIds (*r.panel), expected);

    auto& tree = r.processor->getParameterTree();
    // The rule IDs are patch values and not host parameters, so offering them finds nothing to
    // listen to.
    for (const auto& id : expected)
        EXPECT_EQ (tree.getParameter (id), nullptr) << id;

    // A parameter the host tree does hold, for contrast with the rule IDs.
    auto* level = tree.getParameter ("part1Level");
    ASSERT_NE (level, nullptr);
    // Cleared first, so a flag raised while the panel was being built cannot be mistaken for a
    // reaction to the change below.
    r.panel->parametersDirty = false;
    level->setValueNotifyingHost (0.25f);
    EXPECT_FALSE (r.panel->parametersDirty.load()) << "no listener is registered";
}

TEST (PanelCards, ANewPanelOpensOnTheStoredPageWithItsCardsShown)
{
    CQ7Test::PanelRig r;
    EXPECT_EQ (r.panel->getCurrentPage(), (int) AdvancedPanel::synthPage) << "a new instance";
    // The first control stands for its card: controls of the current page are visible and those of
    // other pages are not.
    EXPECT_TRUE (r.card ("Filter").controls.front()->isVisible());
    EXPECT_FALSE (r.card ("LFO 1").controls.front()->isVisible());

    r.panel->setPage (AdvancedPanel::modPage);
    // Builds the panel anew, so the page seen below comes from what was stored and not from the
    // old panel. Cards are looked up again through the rig after this.
    r.open();
    EXPECT_EQ (r.panel->getCurrentPage(), (int) AdvancedPanel::modPage);
    EXPECT_EQ (r.onlyTabOn(), 3);
    EXPECT_FALSE (r.card ("Filter").controls.front()->isVisible());
    for (int n = 1; n <= 8; ++n)
        EXPECT_TRUE (r.card ("MOD " + juce::String (n)).controls.front()->isVisible()) << n;

    // Inactive MOD cards keep their controls usable.
    r.write ("mod4Src", 0.0f);
    // The write alone leaves the card's state as it was; this call applies the rules to the new
    // value.
    r.panel->updateAllSectionEnabledStates();
    EXPECT_FALSE (r.card ("MOD 4").enabled);
    for (const auto* c : r.card ("MOD 4").controls)
        EXPECT_TRUE (c->isEnabled()) << c->paramId;
    // A source other than 0 satisfies the slot's rule.
    r.write ("mod4Src", 3.0f);
    r.panel->updateAllSectionEnabledStates();
    EXPECT_TRUE (r.card ("MOD 4").enabled);
}

TEST (PanelCards, OnASideTitledCardTheOtherSlidersBecomeCompactKnobsWithATypedValue)
{
    CQ7Test::PanelRig r;
    // One control for each outcome: a Step value, a Secondary knob and a Switch.
    auto& card = Access::addCard (
        *r.panel, AdvancedPanel::synthPage, "Side",
        { { CQ7IDs::lfoStep1, "Step" }, { CQ7IDs::fmOp1Ratio, "Ratio" }, { CQ7IDs::fmOp1Fixed, "Fixed" } });
    // Set after the card was added, so the styles have to be applied again below to take the side
    // title into account.
    card.sideTitle = true;
    const auto controls = card.controls;
    Access::applyKnobStyles (*r.panel);

    const auto* step = controls[0];
    ASSERT_NE (step->slider, nullptr);
    // A Step value is not of a knob tier, so on this card it gets the compact layout, yet as a
    // slider it still turns into a rotary control.
    EXPECT_TRUE (step->centredLayout);
    EXPECT_FALSE (step->synthKnob);
    EXPECT_EQ (step->slider->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (step->slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
    // With no card knob style here, the text box below the knob is where a value can be typed.
    EXPECT_TRUE (step->slider->isTextBoxEditable());
    EXPECT_EQ (step->slider->getTextBoxHeight(), 16);
    const auto rotary = step->slider->getRotaryParameters();
    // From 1.25 pi to 2.75 pi is a sweep of 1.5 pi, or 270 degrees, with the gap at the bottom, as
    // JUCE measures these angles clockwise from the top.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::MathConstants<float>::pi * 1.25f);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, juce::MathConstants<float>::pi * 2.75f);
    EXPECT_TRUE (rotary.stopAtEnd);
    EXPECT_EQ (step->captionLabel.getJustificationType(), juce::Justification::centred);

    EXPECT_TRUE (controls[1]->synthKnob) << "a Secondary knob keeps the card-knob style";
    EXPECT_FALSE (controls[1]->centredLayout);
    // A switch has no slider, so the layout flag is all there is to check on it.
    EXPECT_EQ (controls[2]->slider, nullptr);
    EXPECT_TRUE (controls[2]->centredLayout) << "a switch takes the compact layout too";

    // applyKnobStyles() goes over the whole panel, so a card without a side title is checked as
    // well.
    for (const auto* c : r.card ("Filter").controls)
        EXPECT_FALSE (c->centredLayout) << "cards without a side title are left as they were";
}

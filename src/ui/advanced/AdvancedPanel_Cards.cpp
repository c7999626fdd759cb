/*
 * Each card is declared as a list of parameter and caption pairs, then adjusted through
 * sections.back() straight after its addSection call, so no other card may be added in between.
 * The later passes walk the finished sections: one picks knob styles from page, role and layout
 * flags, one attaches rules by matching card titles, and one subscribes to the parameter IDs those
 * rules name. They act only on cards that already exist, so they belong after the building, and
 * the listeners belong after the rules.
 */
#include "AdvancedPanel.h"

#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"
#include "ui/advanced/CQ7SynthCard.h"

#include <cmath>

// The cards the panel's constructor declares itself, their knob styles, rules and listeners.

namespace
{
constexpr int kCompactBoxHeight = 16; // value box below a compact knob

// A MOD card's place in its page's layout.
void placeOnModPage (AdvancedPanel::Section& s, int role, int order, int weight)
{
    s.modRole = role;
    s.modOrder = order;
    s.modWeight = weight;
}
} // namespace

void AdvancedPanel::buildOwnCards()
{
    using namespace CQ7IDs;
    using GraphKind = Section::GraphKind;

    addSection (modPage, "LFO 1",
                { { lfoRate, "Rate" },
                  { lfoAmount, "Amount" },
                  { lfoSkew, "Skew" },
                  { lfoWheelDepth, "Wheel" },
                  { lfoShape, "Shape" },
                  { lfoDest, "Dest" },
                  { lfoSync, "Sync" },
                  { lfoSyncNote, "Note" } },
                apvts, false);
    // Role 1 marks the LFO cards, 2 the MOD slots and 3 the arp. applyKnobStyles tests these
    // numbers, so a new role gets no knob styling until it is added there.
    placeOnModPage (sections.back(), 1, 0, 5);
    sections.back().columnGroup = 1;
    sections.back().knobColumns = 4;
    // The graph call takes four parameter IDs. An LFO graph fills two and passes empty ones for
    // the rest, a filter graph fills three.
    setLastSectionGraph (GraphKind::LfoShape, lfoShape.getParamID(), lfoSkew.getParamID(), {}, {});

    addSection (modPage, "LFO 2",
                { { lfo2Rate, "Rate" },
                  { lfo2Amount, "Amount" },
                  { lfo2Skew, "Skew" },
                  { lfo2Shape, "Shape" },
                  { lfo2Dest, "Dest" },
                  { lfo2Sync, "Sync" },
                  { lfo2SyncNote, "Note" } },
                apvts, false);
    placeOnModPage (sections.back(), 1, 1, 5);
    sections.back().columnGroup = 1;
    sections.back().knobColumns = 4;
    setLastSectionGraph (GraphKind::LfoShape, lfo2Shape.getParamID(), lfo2Skew.getParamID(), {}, {});

    addSection (synthPage, "Sub / Noise",
                { { subOctave, "Sub Oct" },
                  { subLevel, "Sub Lv" },
                  { noiseColor, "Noise" },
                  { noiseLevel, "Noise Lv" },
                  { oscRingMix, "Ring" } },
                apvts, true);
    sections.back().order = 1;

    addSection (synthPage, "Filter",
                { { filterType, "Type" },
                  { filterCutoff, "Cut" },
                  { filterReso, "Reso" },
                  { filterEnvAmt, "Env" },
                  { filterKeyTrk, "Key" } },
                apvts, true);
    sections.back().order = 2;
    setLastSectionGraph (GraphKind::Filter, filterType.getParamID(), filterCutoff.getParamID(), filterReso.getParamID(),
                         {});

    addSection (synthPage, "Filter 2",
                { { filterRouting, "Route" },
                  { filter2Type, "Type" },
                  { filter2Cutoff, "Cut" },
                  { filter2Reso, "Reso" },
                  { filter2EnvAmt, "Env" },
                  { filter2KeyTrk, "Key" } },
                apvts, true);
    sections.back().order = 3;
    // Only this filter graph fills the fourth ID, with the routing parameter, because routing
    // belongs to the second filter's card.
    setLastSectionGraph (GraphKind::Filter, filter2Type.getParamID(), filter2Cutoff.getParamID(),
                         filter2Reso.getParamID(), filterRouting.getParamID());
}

void AdvancedPanel::buildLateOwnCards()
{
    using namespace CQ7IDs;

    addSection (synthPage, "Engine", { { engine, "Type" } }, apvts, true);
    {
        auto& s = sections.back();
        // rowLayout also keeps this card out of applyKnobStyles, so its control stays as it is set
        // up here.
        s.pinned = true;
        s.rowLayout = true;
        for (auto* c : s.controls)
        {
            if (c->combo != nullptr)
                c->combo->getProperties().set ("cq7Prominent", true);
            // Setting a component property triggers no layout by itself, so the control is laid
            // out again by hand once the property is in place.
            c->resized();
            c->setCaptionHidden (true);
        }
    }

    addSection (synthPage, "Voice",
                { { polyVoices, "Voices" },
                  { voiceSteal, "Steal" },
                  { glideTime, "Glide" },
                  { pitchBendRange, "Bend" },
                  { velCurve, "Touch" } },
                apvts, true);
    sections.back().order = 6;

    addSection (synthPage, "Drive / Out",
                { { oscFoldAmount, "Fold" },
                  { driveType, "Drive Type" },
                  { driveTone, "Drive Tone" },
                  { outputGain, "Trim" },
                  { masterWidth, "Width" } },
                apvts, true);
    sections.back().order = 7;

    addSection (modPage, "Arp",
                { { arpEnabled, "On" },
                  { arpMode, "Mode" },
                  { arpRate, "Rate" },
                  { arpGate, "Gate" },
                  { arpOctaves, "Octaves" } },
                apvts, true);
    placeOnModPage (sections.back(), 3, 0, 3);
    sections.back().selectorColumns = 2;

    // Titles count from 1 and the ID arrays from 0, so n = 1 builds "MOD 1" from index 0.
    // applyRulesByTitle rebuilds the same title text to find these cards, so the wording must
    // change in both places.
    for (int n = 1; n <= CQ7Limits::kModSlots; ++n)
    {
        const auto i = (size_t) (n - 1);
        addSection (modPage, "MOD " + juce::String (n),
                    { { modSrcParamIds()[i], "Src" }, { modDstParamIds()[i], "Dst" }, { modAmtParamIds()[i], "Amt" } },
                    apvts, true);
        placeOnModPage (sections.back(), 2, n, 1);
        for (auto* c : sections.back().controls)
            c->setCaptionHidden (true);
    }
}

void AdvancedPanel::applyKnobStyles()
{
    for (auto& s : sections)
    {
        // Effect cards on the synth page are left out through fxSlot, and MOD slots through their
        // role of 2, so both keep the knobs they were built with.
        const bool synthCard = s.page == synthPage && s.fxSlot < 0 && ! s.rowLayout;
        const bool modCard = s.page == modPage && (s.modRole == 1 || s.modRole == 3);
        if (! synthCard && ! modCard)
            continue;
        for (auto* c : s.controls)
        {
            const auto tier = CQ7SynthCard::tierOf (c->paramId);
            c->setSynthKnob (tier);
            // Primary and Secondary knobs need nothing beyond setSynthKnob. The other tiers go on
            // only when the card has a side title, and centredLayout marks a control already
            // converted, so a second pass does not restyle it.
            if (tier == CQ7SynthCard::Tier::Primary || tier == CQ7SynthCard::Tier::Secondary || ! s.sideTitle ||
                c->centredLayout)
                continue;
            // One-row cards with a side title: a compact knob whose value can be typed below it.
            c->centredLayout = true;
            c->captionLabel.setJustificationType (juce::Justification::centred);
            if (c->slider != nullptr)
            {
                c->slider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
                // Angles run clockwise from the top in radians: 1.25 pi is 225 degrees and 2.75 pi
                // is 495, a sweep of 270 degrees with the gap at the bottom. The final true stops
                // the knob at its ends instead of letting it wrap.
                c->slider->setRotaryParameters (juce::MathConstants<float>::pi * 1.25f,
                                                juce::MathConstants<float>::pi * 2.75f, true);
                // The false means not read-only, which is what allows typing in the box.
                c->slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, c->valueBoxWidth, kCompactBoxHeight);
            }
        }
    }
}

void AdvancedPanel::applyRulesByTitle()
{
    using RuleKind = Section::RuleKind;
    // A negative source leaves the section's ruleSource as it was, and an empty id gives
    // registerRuleListeners nothing to subscribe to.
    struct TitleRule
    {
        const char* title;
        RuleKind kind;
        int source;
        const char* id;
    };
    static constexpr TitleRule rules[] = {
        { "LFO 1", RuleKind::ModSourceInUse, 1, "lfoDest" },
        { "LFO 2", RuleKind::ModSourceInUse, 9, "lfo2Dest" },
        { "Env 3", RuleKind::ModSourceInUse, 10, "" },
        { "Arp", RuleKind::SwitchOn, -1, "arpEnabled" },
    };
    // The match is on the exact title, so renaming a card without its row here silently drops the
    // rule. A row whose title no card carries has no effect.
    for (auto& s : sections)
        for (const auto& rule : rules)
            if (s.title == rule.title)
            {
                s.ruleKind = rule.kind;
                if (rule.source >= 0)
                    s.ruleSource = rule.source;
                s.ruleId = rule.id;
                s.keepControlsEnabled = true;
            }

    for (int n = 1; n <= CQ7Limits::kModSlots; ++n)
    {
        const auto title = "MOD " + juce::String (n);
        for (auto& s : sections)
            if (s.title == title)
            {
                s.ruleKind = RuleKind::SwitchOn;
                // The slot's source parameter acts as its switch: "MOD 3" takes the ID at index 2.
                s.ruleId = CQ7IDs::modSrcParamIds()[(size_t) (n - 1)].getParamID();
                s.keepControlsEnabled = true;
            }
    }
}

void AdvancedPanel::registerRuleListeners()
{
    for (const auto& s : sections)
    {
        // An ID shared by several cards is registered once, and calling this again adds only IDs
        // that are new since the last call.
        if (s.ruleId.isEmpty() || listenedIds.contains (s.ruleId))
            continue;
        // The tree registers only IDs it holds; the cards' rule IDs are patch values, heard through
        // refreshFromPatch instead.
        apvts.addParameterListener (s.ruleId, this);
        listenedIds.add (s.ruleId);
    }
}

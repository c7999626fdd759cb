// The SYNTH page: its oscillator, pitch and envelope cards, the cards of the seven engines' bands, how a
// band and the row under it are laid out, the engine change, and the knob pairs that share one cell.

#include "ui/advanced/AdvancedPanel.h"

#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"
#include "ui/advanced/CQ7SynthCard.h"
#include "ui/controls/CQ7ParamMenu.h"
#include "ui/controls/CQ7Round.h"
#include "ui/controls/ParamControl.h"

#include <algorithm>

namespace
{
using Tier = CQ7SynthCard::Tier;
using Rect = juce::Rectangle<int>;

// Gap between neighbouring cards, both in the band and in the row. With eight units there are
// seven gaps, so a width of 1000 gives units of (1000 - 70) / 8 = 116.
constexpr int kCardGap = 10;
constexpr int kGridColumns = 8;  // the band's width is cut into eight units
constexpr int kRowBelowBand = 6; // the ordered row starts this far under the band
constexpr int kStackGap = 6;     // between cards of a band column
constexpr int kContentTop = 26;  // below a card's title
// The pitch is the 52 wide cell plus a gap of 2, so n knobs take 54 * n - 2.
constexpr int kKnobPitch = 54;   // band knob cells: 52 wide
constexpr int kKnobWidth = 52;
constexpr int kPrimaryCell = 77;
constexpr int kSecondaryCell = 73;
// Made of the 100 wide selector and a gap of 6; the three values have to change together.
constexpr int kNonKnobColumn = 106; // the selector column beside the knobs, with its gap
constexpr int kNonKnobWidth = 100;
constexpr int kSelectorHeight = 30;
constexpr int kSwitchHeight = 20;
constexpr int kRowGap = 4;

const juce::String kEngineId { "engine" };

const char* const kFmViewTooltip =
    "FM algorithm: boxes are the operators (OP 1-6), arrows are modulation. Blue boxes with a line going out are "
    "carriers (what you hear); dark boxes are modulators. Box brightness = Level, the small loop on OP 1 / OP 2 = "
    "Feedback.";

// Tells cards that come and go with the engine from pinned cards and from the ordered row. Layout,
// engine list and band kind all rely on this one test, so a card with another rule never enters a
// band.
bool isEngineBandCard (const AdvancedPanel::Section& s)
{
    return s.page == AdvancedPanel::synthPage && ! s.pinned &&
           s.ruleKind == AdvancedPanel::Section::RuleKind::ValueEquals && s.ruleId == kEngineId;
}
} // namespace

//==============================================================================
void AdvancedPanel::buildSynthSourcesAndEnvelopes()
{
    using namespace CQ7IDs;
    using RuleKind = Section::RuleKind;

    // Acts on the section added last, so each call must directly follow its addSection. Column 1
    // or higher places the card beside the side column, which is column 0.
    const auto oscillatorOfEngine0 = [this] (int column)
    {
        auto& s = sections.back();
        s.ruleKind = RuleKind::ValueEquals;
        s.ruleId = kEngineId;
        s.ruleValue = 0;
        s.bandColumn = column;
        s.bandSpan = 1;
        s.sideTitle = false;
    };

    addSection (synthPage, "OSC 1",
                { { osc1Wave, "Wave" },
                  { osc1Pw, "PW" },
                  { osc1Unison, "Unison" },
                  { osc1Spread, "Spread" },
                  { mixOsc1, "Mix" },
                  { oscUnisonWidth, "Uni Width" } },
                apvts, false);
    oscillatorOfEngine0 (1);

    addSection (synthPage, "OSC 2",
                { { osc2Wave, "Wave" },
                  { osc2Tune, "Tune" },
                  { osc2Detune, "Detune" },
                  { osc2Pw, "PW" },
                  { osc2Unison, "Unison" },
                  { osc2Spread, "Spread" },
                  { mixOsc2, "Mix" },
                  { oscSync, "Sync" } },
                apvts, false);
    oscillatorOfEngine0 (2);

    addSection (synthPage, "Pitch",
                { { osc1Tune, "Tune" },
                  { osc1Fine, "Fine" },
                  { pitchEnvAmt, "Env Amt" },
                  { pitchEnvDecay, "Env Decay" },
                  { oscDrift, "Drift" },
                  { oscPhaseReset, "Phase Rst" } },
                apvts, false);
    // The order value puts a card into the row under the band, sorted upwards. Only the relative
    // size counts, so gaps such as 0, 4, 5 do no harm; a card that is neither pinned nor a band
    // card and has a negative order gets no place.
    sections.back().order = 0;

    addSection (synthPage, "Filter Env", { { fEnvA, "A" }, { fEnvD, "D" }, { fEnvS, "S" }, { fEnvR, "R" } }, apvts,
                true);
    sections.back().order = 4;
    // Binds the graph to the section added last. A card with a graph is also the kind that
    // computeSynthLayout stretches to the full row height.
    setLastSectionGraph (Section::GraphKind::Envelope, fEnvA.getParamID(), fEnvD.getParamID(), fEnvS.getParamID(),
                         fEnvR.getParamID());

    addSection (synthPage, "Amp Env", { { aEnvA, "A" }, { aEnvD, "D" }, { aEnvS, "S" }, { aEnvR, "R" } }, apvts, true);
    sections.back().order = 5;
    setLastSectionGraph (Section::GraphKind::Envelope, aEnvA.getParamID(), aEnvD.getParamID(), aEnvS.getParamID(),
                         aEnvR.getParamID());
}

// Adds the cards of engines 0 to 6, each with its rule set right after it is built. Engine 1 is
// the one laid out in stacked columns, because its cards carry side titles and the algorithm view;
// the others get cards side by side.
void AdvancedPanel::buildSynthEngineBands()
{
    using namespace CQ7IDs;

    // Makes the last added section visible for one engine only. Column 0 is the side column, whose
    // width follows the span; for higher columns the number only gives the order from left to
    // right. A side title switches the whole engine to the column layout.
    const auto band = [this] (int engine, int column, int span, bool sideTitle)
    {
        auto& s = sections.back();
        s.ruleKind = Section::RuleKind::ValueEquals;
        s.ruleId = kEngineId;
        s.ruleValue = engine;
        s.bandColumn = column;
        s.bandSpan = span;
        s.sideTitle = sideTitle;
    };

    addSection (synthPage, "OSC 1 Wavetable",
                { { osc1Table, "Bank" }, { osc1WtPos, "Pos" }, { osc1Warp, "Warp" }, { osc1Symmetry, "Symm" } }, apvts,
                true);
    band (0, 3, 1, false);
    addSection (synthPage, "OSC 2 Wavetable",
                { { osc2Table, "Bank" }, { osc2WtPos, "Pos" }, { osc2Warp, "Warp" }, { osc2Symmetry, "Symm" } }, apvts,
                true);
    band (0, 4, 1, false);

    addSection (synthPage, "FM Algo", { { fmAlgo, "Algo" }, { fmFeedback, "Fbk" } }, apvts, true);
    band (1, 0, 2, false);
    {
        auto& s = sections.back();
        // The card's section owns the view, while the panel only holds it as a child. It starts
        // hidden, since addChildComponent does not make it visible.
        s.keepControlsEnabled = true;
        auto view = std::make_unique<CQ7FmAlgo::View>();
        view->setOpaque (false);
        view->setTooltip (kFmViewTooltip);
        s.fmView = std::move (view);
        addChildComponent (*s.fmView);
    }

    for (size_t k = 0; k < (size_t) CQ7Limits::kFmOperators; ++k)
    {
        addSection (synthPage, "OP " + juce::String ((int) k + 1),
                    { { fmOpRatioParamIds()[k], "Ratio" },
                      { fmOpLevelParamIds()[k], "Level" },
                      { fmOpAParamIds()[k], "A" },
                      { fmOpDParamIds()[k], "D" },
                      { fmOpSParamIds()[k], "S" },
                      { fmOpRParamIds()[k], "R" },
                      { fmOpFixedParamIds()[k], "Fixed" },
                      { fmOpFixedHzParamIds()[k], "Fixed Hz" } },
                    apvts, false);
        // Operators 1 to 3 go to column 1 and 4 to 6 to column 2. Their side titles also make
        // neighbours in a column touch without a gap.
        band (1, k < 3 ? 1 : 2, 1, true);
        // Needs the card's controls to exist already, since it searches them for the knob pair and
        // its switch.
        wireSwapCaptions (sections.back());
    }

    addSection (synthPage, "Excitation", { { ksExcite, "Type" }, { ksHarmonics, "Harmonics" } }, apvts, true);
    band (2, 1, 1, false);
    addSection (synthPage, "String Body",
                { { ksDecay, "Decay" },
                  { ksDamping, "Damping" },
                  { ksBrightness, "Bright" },
                  { ksBodyMix, "Body Mix" },
                  { ksTension, "Tension" } },
                apvts, true);
    band (2, 2, 1, false);

    addSection (synthPage, "Source", { { grSource, "Bank" }, { grEnvShape, "Window" }, { grReverse, "Reverse" } },
                apvts, true);
    band (3, 1, 1, false);
    addSection (synthPage, "Grain Scan", { { grPosition, "Pos" }, { grPositionJitter, "Jitter" } }, apvts, true);
    band (3, 2, 1, false);
    addSection (synthPage, "Grain Cloud",
                { { grSize, "Size" }, { grDensity, "Density" }, { grPitchSpread, "Spread" }, { grTexture, "Texture" } },
                apvts, true);
    band (3, 3, 1, false);

    addSection (synthPage, "Spectrum",
                { { addPreset, "Preset" }, { addBrightness, "Bright" }, { addLowCut, "LowCut" } }, apvts, true);
    band (4, 1, 1, false);
    addSection (synthPage, "Harmonics",
                { { addInharmonicity, "Inharm" },
                  { addEvenOddMix, "Even/Odd" },
                  { addDriftAmount, "Drift" },
                  { addPartialSpread, "Spread" },
                  { addShimmer, "Shimmer" } },
                apvts, true);
    band (4, 2, 1, false);
    // The two oscillators' wavetable positions, under the names the additive engine gives them.
    addSection (synthPage, "Position", { { osc1WtPos, "Peak" }, { osc2WtPos, "Shift" } }, apvts, true);
    band (4, 3, 1, false);

    addSection (synthPage, "Body",
                { { modalStructure, "Shape" },
                  { modalMaterial, "Material" },
                  { modalExciter, "Excite" },
                  { modalModes, "Modes" } },
                apvts, true);
    band (5, 1, 1, false);
    addSection (synthPage, "Resonance",
                { { modalDecay, "Decay" },
                  { modalDamping, "Damp" },
                  { modalInharmonic, "Inharm" },
                  { modalBrightness, "Bright" },
                  { modalExcitePos, "Pos" },
                  { modalSpread, "Detune" } },
                apvts, true);
    band (5, 2, 1, false);

    addSection (synthPage, "Layer A",
                { { wtTableA, "Table" }, { wtPosA, "Pos" }, { wtTuneA, "Tune" }, { wtLevelA, "Level" } }, apvts, true);
    band (6, 1, 1, false);
    addSection (synthPage, "Layer B",
                { { wtTableB, "Table" }, { wtPosB, "Pos" }, { wtTuneB, "Tune" }, { wtLevelB, "Level" } }, apvts, true);
    band (6, 2, 1, false);
    addSection (synthPage, "Unison", { { wtUnison, "Voices" }, { wtDetune, "Detune" }, { wtSpread, "Spread" } }, apvts,
                true);
    band (6, 3, 1, false);
    addSection (synthPage, "Shape", { { wtFormant, "Formant" }, { wtWarp, "Warp" } }, apvts, true);
    band (6, 4, 1, false);
    addSection (synthPage, "Morph", { { wtMorphEnvAmt, "Env" }, { wtMorphRate, "Rate" }, { wtMorphDepth, "Depth" } },
                apvts, true);
    band (6, 5, 1, false);
}

//==============================================================================
// Swap pairs: the visible knob's caption flips the card's hidden switch.
void AdvancedPanel::wireSwapCaptions (Section& card)
{
    // Each control is looked up first as the knob shown while the switch is off, then as its
    // alternate. Both knobs of a pair get the same click action, so the caption works in either
    // state.
    for (auto* control : card.controls)
    {
        const auto id = control->paramId.toStdString();
        const auto* rule = CQ7SynthCard::swapRuleForShown (id);
        const bool shown = rule != nullptr;
        if (rule == nullptr)
            rule = CQ7SynthCard::swapRuleForAlternate (id);
        if (rule == nullptr)
            continue;

        ParamControl* switchControl = nullptr;
        for (auto* other : card.controls)
            if (other->paramId.toStdString() == rule->switchId)
                switchControl = other;
        // Without the switch on the same card there is nothing to flip, so the knob keeps its
        // plain caption.
        if (switchControl == nullptr)
            continue;

        // Captures a plain pointer to another control of the same card, so the two have to live
        // equally long.
        control->onCaptionClick = [this, switchControl] { flipSwapSwitch (*switchControl); };
        // Created once per control; wiring the card again reuses the hit area and only renews its
        // properties and tooltip.
        if (control->captionHit == nullptr)
        {
            control->captionHit = std::make_unique<ParamControl::CaptionHit> (*control);
            control->addAndMakeVisible (*control->captionHit);
        }
        control->captionPartner = switchControl;
        auto& properties = control->captionHit->getProperties();
        properties.set (CQ7ParamMenu::kBoundIdProp, switchControl->paramId);
        properties.set (CQ7ParamMenu::kViaParentProp, true);
        control->captionTooltip = juce::String (shown ? rule->shownTooltip : rule->alternateTooltip);
        control->updateKnobTooltip();
        // Called by hand because adding a child or changing its properties does not trigger a
        // layout by itself.
        control->resized();
    }
}

// Writes the end of the range opposite to the current half. With a range of 0 to 1, a value of 0
// is below 0.5 and becomes 1, and 1 becomes 0. Visibility is then updated at once, so the knob
// changes with the click.
void AdvancedPanel::flipSwapSwitch (ParamControl& switchControl)
{
    if (const auto* param = switchControl.graphParam())
    {
        const auto& range = param->getNormalisableRange();
        const float value = switchControl.readRaw (param);
        switchControl.writeRaw (value < (range.start + range.end) * 0.5f ? range.end : range.start);
    }
    applySwapVisibility();
}

// Shows one knob of each pair according to its switch, and hides the switch itself. It covers
// SYNTH cards that are neither effect slots nor rows, and MOD cards of roles 1 and 3; other
// sections keep their visibility untouched.
void AdvancedPanel::applySwapVisibility()
{
    for (int i = 0; i < (int) sections.size(); ++i)
    {
        const auto& s = sections[(size_t) i];
        const bool knobCard = (s.page == synthPage && s.fxSlot < 0 && ! s.rowLayout) ||
                              (s.page == modPage && (s.modRole == 1 || s.modRole == 3));
        if (! knobCard)
            continue;
        const bool active = isOnActivePage (i);
        for (auto* c : s.controls)
        {
            // The rule lookup builds and compares strings, so its result is kept in the control: 1
            // is the shown knob, 2 the alternate, 3 the switch, and any other control keeps its
            // initial state. A control whose id changed later would keep its old role.
            if (! c->swapSeen)
            {
                c->swapSeen = true;
                const auto id = c->paramId.toStdString();
                if (const auto* rule = CQ7SynthCard::swapRuleForShown (id))
                    c->swapState = 1, c->swapText = juce::String (rule->switchId);
                else if (const auto* alternate = CQ7SynthCard::swapRuleForAlternate (id))
                    c->swapState = 2, c->swapText = juce::String (alternate->switchId);
                else if (CQ7SynthCard::swapRuleForSwitch (id) != nullptr)
                    c->swapState = 3, c->swapText = {};
            }

            if (c->swapState == 3)
                c->setVisible (false);
            else if (c->swapState == 1 || c->swapState == 2)
            {
                // On an inactive card both knobs are hidden; without this the switch value would
                // make one of them visible on the wrong page.
                if (! active)
                {
                    c->setVisible (false);
                    continue;
                }
                float value = 0.0f;
                // An unreadable switch counts as off, so the pair still shows its first knob and
                // never vanishes as a whole.
                if (! readRuleValue (c->swapText, value))
                    value = 0.0f;
                // The two conditions are exact opposites, so a pair shows exactly one knob: at 0
                // the first, at 1 the alternate.
                c->setVisible (c->swapState == 1 ? value < 0.5f : value >= 0.5f);
            }
        }
    }
}

//==============================================================================
void AdvancedPanel::updateEngineSectionVisibility()
{
    ++engineVisibilityUpdates;
    float value = 0.0f;
    if (! readRuleValue (kEngineId, value))
        value = 0.0f;
    const int engine = CQ7Round::halfAway (value);
    // A full setPage runs only when the rounded engine number has changed, so this can be called
    // often at little cost. The new number is stored first, so it is already current while setPage
    // runs.
    if (engine == cachedEngine)
        return;
    cachedEngine = engine;
    setPage (currentPage);
}

//==============================================================================
void AdvancedPanel::bandPartsOf (const Section& card, std::vector<size_t>& nonKnobs, std::vector<size_t>& knobs)
{
    // Sorts the card's control indices into selectors and switches on one side and knobs on the
    // other. Primary knobs come before secondary ones, each group in card order, which keeps the
    // taller cells together. The indices refer to card.controls and are valid only while that list
    // is unchanged.
    nonKnobs.clear();
    knobs.clear();
    std::vector<size_t> secondary;
    for (size_t i = 0; i < card.controls.size(); ++i)
    {
        const auto* control = card.controls[i];
        // Controls left out here count for neither width nor rows, so a swap pair takes one cell
        // instead of two.
        if (isSwapUnplaced (control))
            continue;
        const auto tier = CQ7SynthCard::tierOf (control->paramId);
        if (tier == Tier::Primary)
            knobs.push_back (i);
        else if (tier == Tier::Secondary)
            secondary.push_back (i);
        else
            nonKnobs.push_back (i);
    }
    knobs.insert (knobs.end(), secondary.begin(), secondary.end());
}

// Works out one possible shape of a card: its knobs in a given number of rows, with the selectors
// either beside them or, when stacked, above them. It only calculates and moves no component, so
// bandForms can try every variant.
AdvancedPanel::BandForm AdvancedPanel::bandFormOf (const Section& card, bool stacked, int rows)
{
    std::vector<size_t> nonKnobs, knobs;
    bandPartsOf (card, nonKnobs, knobs);
    const int k = (int) knobs.size();
    const int r = juce::jlimit (1, std::max (k, 1), rows);
    // Rounds up, so 5 knobs in 2 rows give 3 per row and a knob area of 54 * 3 - 2 = 160. With a
    // selector the content is then 106 + 160 + 2 = 268 side by side, or 160 stacked. The card's
    // width adds 10 to that.
    const int perRow = k > 0 ? (k + r - 1) / r : 0;
    const int knobArea = k > 0 ? kKnobPitch * perRow - 2 : 0;
    const int column = nonKnobs.empty() ? 0 : kNonKnobColumn;
    const int content =
        stacked ? std::max (column, knobArea) : column + knobArea + (! nonKnobs.empty() && k > 0 ? 2 : 0);

    BandForm form;
    // One rectangle per control, at the control's own index; those that are not placed keep an
    // empty one.
    form.plan.rects.assign (card.controls.size(), {});
    int y = kContentTop;
    for (const size_t i : nonKnobs)
    {
        const bool isSwitch = CQ7SynthCard::tierOf (card.controls[i]->paramId) == Tier::Switch;
        const int h = isSwitch ? kSwitchHeight : kSelectorHeight;
        // A stacked selector runs from 8 to content + 2 in a card of content + 10, which leaves a
        // margin of 8 on both sides.
        form.plan.rects[i] = { 8, y, stacked ? content - 6 : kNonKnobWidth, h };
        y += h + kRowGap;
    }
    const int nonKnobBottom = nonKnobs.empty() ? 0 : y - kRowGap;

    // Stacked knobs are centred in the content: one knob under a selector has a content of 106 and
    // starts at (106 - 52) / 2 + 5 = 32. Side by side, they start after the selector column
    // instead.
    const int x0 = stacked ? (content - knobArea) / 2 + 5 : (nonKnobs.empty() ? 5 : 5 + kNonKnobColumn + 2);
    int ky = stacked && ! nonKnobs.empty() ? y : kContentTop;
    for (int start = 0; start < k; start += perRow)
    {
        int tallest = 0;
        for (int m = 0; m < perRow && start + m < k; ++m)
        {
            const size_t i = knobs[(size_t) (start + m)];
            const bool primary = CQ7SynthCard::tierOf (card.controls[i]->paramId) == Tier::Primary;
            const int cell = primary ? kPrimaryCell : kSecondaryCell;
            form.plan.rects[i] = { x0 + kKnobPitch * m, ky, kKnobWidth, cell };
            tallest = std::max (tallest, cell);
        }
        // Each row is as tall as its tallest cell, so a row of secondary knobs takes 73 and one
        // with any primary knob 77.
        ky += tallest + kRowGap;
    }
    const int knobBottom = k > 0 ? ky - kRowGap : 0;

    // Has to wait until the other knobs have their rectangles, since the controls left out by
    // bandPartsOf have none yet.
    placeSwapAlternates (card, form.plan);
    // The title area is the least height, which also covers a card without controls. One row of
    // primary knobs gives 26 + 77 = 103, and the 8 below makes the card 111 high.
    form.plan.height = std::max ({ knobBottom, nonKnobBottom, kContentTop });
    form.height = form.plan.height + 8;
    form.width = content + 10;
    form.stacked = stacked;
    form.rows = r;
    return form;
}

// Lists the useful shapes of a card from widest to narrowest. Each row count is tried in both
// arrangements, and the list holds at least one shape even for a card without knobs. The strictly
// falling widths are what lets BandChoice gain room with each step to the next entry.
std::vector<AdvancedPanel::BandForm> AdvancedPanel::bandForms (const Section& card)
{
    std::vector<size_t> nonKnobs, knobs;
    bandPartsOf (card, nonKnobs, knobs);
    const int n = std::max ((int) knobs.size(), 1);
    std::vector<BandForm> all;
    for (int r = 1; r <= n; ++r)
    {
        all.push_back (bandFormOf (card, false, r));
        all.push_back (bandFormOf (card, true, r));
    }
    // Among equal widths the stacked shape comes first, then the lower one, and the loop below
    // keeps only that first one. Five knobs in 3 or 4 rows both need 2 per row, for example, so
    // just one of them survives.
    std::stable_sort (all.begin(), all.end(),
                      [] (const BandForm& a, const BandForm& b)
                      {
                          if (a.width != b.width)
                              return a.width > b.width;
                          if (a.stacked != b.stacked)
                              return a.stacked;
                          return a.height < b.height;
                      });
    std::vector<BandForm> kept;
    for (auto& form : all)
        if (kept.empty() || form.width < kept.back().width)
            kept.push_back (std::move (form));
    return kept;
}

// One card with a side title or an algorithm view is enough to give the engine the column layout.
// An engine without cards counts as natural.
bool AdvancedPanel::isNaturalEngineBand (int engine) const
{
    for (const auto& s : sections)
        if (isEngineBandCard (s) && s.ruleValue == engine && (s.sideTitle || s.fmView != nullptr))
            return false;
    return true;
}

std::set<int> AdvancedPanel::bandEngines() const
{
    // Engine 0 is always in the set, so the pinned cards are measured even if no engine has a
    // card.
    std::set<int> engines { 0 };
    for (const auto& s : sections)
        if (isEngineBandCard (s))
            engines.insert (s.ruleValue);
    return engines;
}

namespace
{
// One form list per card, and the choice of one form from each.
struct BandChoice
{
    // Held by reference: the lists, and the forms they point to, must outlive the choice. Each
    // card starts at index 0, its widest form.
    const std::vector<std::vector<const AdvancedPanel::BandForm*>>& lists;
    std::vector<size_t> at;

    explicit BandChoice (const std::vector<std::vector<const AdvancedPanel::BandForm*>>& l)
        : lists (l), at (l.size(), 0)
    {}

    const AdvancedPanel::BandForm& form (size_t card) const { return *lists[card][at[card]]; }

    // Adds up card widths only; the caller has to take the gaps off the available width
    // beforehand.
    bool fits (int avail) const
    {
        int sum = 0;
        for (size_t c = 0; c < lists.size(); ++c)
            sum += form (c).width;
        return sum <= avail;
    }

    // A limit of 0 means that any height will do. Despite its name, minHeight acts as an upper
    // bound for a card here.
    bool lowEnough (int minHeight) const
    {
        for (size_t c = 0; c < lists.size(); ++c)
            if (minHeight != 0 && form (c).height > minHeight)
                return false;
        return true;
    }

    // Moves the widest cards that can still narrow (within minHeight) to their next form until the
    // widths fit or no card can narrow.
    void narrow (int avail, int minHeight)
    {
        // Each pass moves at least one card forward or returns, so the loop ends. Example: with
        // forms of 278 and 170 for one card, 170 and 116 for another, and 400 available, 448 is
        // too wide; only the first card narrows, and 340 fits.
        while (! fits (avail))
        {
            std::vector<size_t> candidates;
            int widest = 0;
            for (size_t c = 0; c < lists.size(); ++c)
            {
                if (at[c] + 1 >= lists[c].size())
                    continue;
                if (minHeight != 0 && lists[c][at[c] + 1]->height > minHeight)
                    continue;
                candidates.push_back (c);
                widest = std::max (widest, form (c).width);
            }
            if (candidates.empty())
                return;
            // Cards of equal width step together, so similar cards keep a similar look even if one
            // step alone would have been enough.
            for (const size_t c : candidates)
                if (form (c).width == widest)
                    ++at[c];
        }
    }
};
} // namespace

// Places the pinned cards and one engine's cards from the band's top left corner and returns the
// band height. With a null out it only measures, which computeSynthLayout uses to compare engines.
// minHeight limits the forms of a natural band, while targetHeight stretches the last card of each
// column in the column layout; 0 turns either off.
int AdvancedPanel::layoutEngineBand (int engine, int width, int minHeight, int targetHeight,
                                     std::map<int, Rect>* out) const
{
    if (sections.empty())
        return 0;

    std::map<int, std::vector<int>> groups;
    for (int i = 0; i < (int) sections.size(); ++i)
    {
        const auto& s = sections[(size_t) i];
        // Pinned cards join column 0 for every engine, so they are part of each band and keep
        // their place when the engine changes.
        if (s.page == synthPage && s.pinned)
            groups[0].push_back (i);
        else if (isEngineBandCard (s) && s.ruleValue == engine)
            groups[std::max (s.bandColumn, 0)].push_back (i);
    }
    if (groups.empty())
        return 0;

    // At a width of 1000 a unit is 116, and a side column spanning 2 units is 116 * 2 + 10 = 242
    // wide. The other cards then start at 252. Without a side column they start at 0.
    const int unit = (width - (kGridColumns - 1) * kCardGap) / kGridColumns;
    int side = unit, sideOffset = 0;
    if (const auto found = groups.find (0); found != groups.end())
    {
        int span = 1;
        for (const int i : found->second)
            span = std::max (span, sections[(size_t) i].bandSpan);
        side = unit * span + kCardGap * (span - 1);
        sideOffset = side + kCardGap;
    }
    const auto put = [out] (int index, Rect r)
    {
        if (out != nullptr)
            (*out)[index] = r;
    };

    int bandHeight = 0;
    if (! isNaturalEngineBand (engine))
    {
        // Columns: the side column, then one column per group, cards stacked in each.
        int columns = 0;
        for (const auto& entry : groups)
            columns += entry.first >= 1 ? 1 : 0;
        columns = std::max (columns, 1);
        const int rest = width - sideOffset - kCardGap * (columns - 1);
        int x = 0, j = 0;
        // The map runs through its keys upwards, so the side column is handled first and x then
        // moves to the right. Gaps in the column numbers leave no empty space.
        for (const auto& [key, cards] : groups)
        {
            int columnX = x, columnWidth = side;
            if (key >= 1)
            {
                ++j;
                columnX = std::max (x, sideOffset);
                // The last column takes what the division leaves over, so the columns end exactly
                // at the band's right edge. With 739 for two columns, they get 369 and 370.
                columnWidth = j < columns ? rest / columns : rest - (rest / columns) * (columns - 1);
            }
            int y = 0, bottom = 0;
            for (size_t c = 0; c < cards.size(); ++c)
            {
                const auto& s = sections[(size_t) cards[c]];
                int h = sectionHeight (s, columnWidth);
                // Only the last card of a column grows, so the columns end level while the cards
                // above keep their own height.
                if (targetHeight > 0 && c + 1 == cards.size())
                    h = std::max (h, targetHeight - y);
                put (cards[c], { columnX, y, columnWidth, h });
                bottom = y + h;
                const bool touches = c + 1 < cards.size() && s.sideTitle && sections[(size_t) cards[c + 1]].sideTitle;
                y += h + (touches ? 0 : kStackGap);
            }
            bandHeight = std::max (bandHeight, bottom);
            x = columnX + columnWidth + kCardGap;
        }
        return bandHeight;
    }

    // Natural band: the side column's cards at the left, then one form per card side by side.
    std::vector<int> cards;
    for (const auto& [key, members] : groups)
    {
        if (key == 0)
        {
            for (const int i : members)
            {
                const int h = sectionHeight (sections[(size_t) i], side);
                put (i, { 0, 0, side, h });
                bandHeight = std::max (bandHeight, h);
            }
            continue;
        }
        cards.insert (cards.end(), members.begin(), members.end());
    }
    if (cards.empty())
        return bandHeight;

    const int n = (int) cards.size();
    // Room for the cards themselves: the side column and the gaps between cards are taken off
    // here, as fits() expects.
    const int avail = width - sideOffset - kCardGap * std::max (n - 1, 0);
    // The lists below point at the forms stored here, so this vector has to stay alive and
    // unchanged until the rectangles are written.
    std::vector<std::vector<BandForm>> forms;
    std::vector<std::vector<const BandForm*>> sideLists, stackedLists;
    forms.reserve (cards.size());
    for (const int i : cards)
    {
        const auto& s = sections[(size_t) i];
        forms.push_back (bandForms (s));
        std::vector<size_t> nonKnobs, knobs;
        bandPartsOf (s, nonKnobs, knobs);
        // A card with only knobs, or only selectors, is equally wide in both arrangements, and
        // bandForms keeps the stacked one. Without this exception such a card would have no side
        // by side form, so all its forms go into both lists.
        const bool mixed = ! nonKnobs.empty() && ! knobs.empty();
        std::vector<const BandForm*> sideBySide, stacked;
        for (const auto& f : forms.back())
        {
            if (! mixed || ! f.stacked)
                sideBySide.push_back (&f);
            if (! mixed || f.stacked)
                stacked.push_back (&f);
        }
        // A list never runs empty: a card always keeps some form.
        if (sideBySide.empty())
            sideBySide.push_back (&forms.back().front());
        if (stacked.empty())
            stacked.push_back (&forms.back().front());
        sideLists.push_back (std::move (sideBySide));
        stackedLists.push_back (std::move (stacked));
    }

    // Four options in order of preference: selectors beside the knobs at full width, selectors
    // above at full width, then both narrowed step by step, stacked first. Using one arrangement
    // for the whole band keeps mixed cards alike.
    BandChoice firstSide (sideLists), firstStacked (stackedLists), narrowStacked (stackedLists), narrowSide (sideLists);
    narrowStacked.narrow (avail, minHeight);
    narrowSide.narrow (avail, minHeight);
    // Taken when no option meets both limits. The band may then be wider than the space or higher
    // than the limit, but each card still gets a rectangle.
    const BandChoice* chosen = &narrowStacked;
    for (const auto* option : { &firstSide, &firstStacked, &narrowStacked, &narrowSide })
        if (option->fits (avail) && option->lowEnough (minHeight))
        {
            chosen = option;
            break;
        }

    int x = sideOffset;
    for (size_t c = 0; c < cards.size(); ++c)
    {
        const auto& f = chosen->form (c);
        put (cards[c], { x, 0, f.width, f.height });
        bandHeight = std::max (bandHeight, f.height);
        x += f.width + kCardGap;
    }
    return bandHeight;
}

// Places the band at the top and the ordered row beneath it. The active indices decide which cards
// get a rectangle, while the band height is measured over all engines, shown or not.
AdvancedPanel::SynthLayout AdvancedPanel::computeSynthLayout (const std::vector<int>& active, int width,
                                                              int height) const
{
    SynthLayout layout;

    // One band height for every engine: changing the engine never moves the row.
    const auto engines = bandEngines();
    // The column bands are measured first because their height becomes the limit for the forms of
    // natural bands. If there is no column band it stays 0, which means no limit.
    int firstPass = 0;
    for (const int e : engines)
        if (! isNaturalEngineBand (e))
            firstPass = std::max (firstPass, layoutEngineBand (e, width, 0, 0, nullptr));
    // A natural band can still come out higher than the first pass, for instance when its cards
    // cannot fit within the limit, so the maximum is taken again over every engine.
    int band = firstPass;
    for (const int e : engines)
        band = std::max (band, layoutEngineBand (e, width, firstPass, 0, nullptr));
    layout.bandHeight = band;

    // The shown engine comes from the first active band card. With none active it stays -1, and
    // only the pinned cards are laid out.
    int shown = -1;
    for (const int index : active)
        if (isEngineBandCard (sections[(size_t) index]))
        {
            shown = sections[(size_t) index].ruleValue;
            break;
        }
    std::map<int, Rect> bandRects;
    // Uses the same width and limit as the measuring pass, so the same forms are chosen and the
    // result stays within the band height.
    layoutEngineBand (shown, width, firstPass, band, &bandRects);

    std::vector<int> row;
    for (const int index : active)
    {
        const auto& s = sections[(size_t) index];
        if (s.pinned || isEngineBandCard (s))
        {
            if (const auto found = bandRects.find (index); found != bandRects.end())
                layout.rects[index] = found->second;
        }
        else if (s.order >= 0)
            row.push_back (index);
    }

    // The ordered row at equal widths, the last card taking the remainder; cards with a graph fill it.
    std::stable_sort (row.begin(), row.end(),
                      [this] (int a, int b) { return sections[(size_t) a].order < sections[(size_t) b].order; });
    const int n = (int) row.size();
    const int usable = width - kCardGap * std::max (n - 1, 0);
    std::vector<int> widths, heights;
    int used = 0, tallest = 0;
    for (int i = 0; i < n; ++i)
    {
        // The last card takes the remainder: three cards at a width of 1000 share 980 as 326, 326
        // and 328. With an empty row the loop does not run, so nothing is divided by zero.
        widths.push_back (i + 1 < n ? usable / n : usable - used);
        used += widths.back();
        heights.push_back (sectionHeight (sections[(size_t) row[(size_t) i]], widths.back()));
        tallest = std::max (tallest, heights.back());
    }
    // The height the content needs, regardless of the height passed in.
    layout.totalHeight = band + tallest + 2 * kRowBelowBand;
    // A height of 0 asks for the natural size. Otherwise the row fills what is left: height 600
    // and band 300 give 600 - 300 - 12 = 288, but never less than the tallest card needs.
    const int rowHeight = height == 0 ? tallest : std::max (tallest, height - band - 2 * kRowBelowBand);
    int x = 0;
    for (int i = 0; i < n; ++i)
    {
        const auto& s = sections[(size_t) row[(size_t) i]];
        const int h = s.graphKind != Section::GraphKind::None ? rowHeight : heights[(size_t) i];
        layout.rects[row[(size_t) i]] = { x, band + kRowBelowBand, widths[(size_t) i], h };
        x += widths[(size_t) i] + kCardGap;
    }
    return layout;
}

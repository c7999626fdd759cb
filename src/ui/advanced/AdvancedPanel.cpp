/*
 * Keeps the panel's cards and decides which of them are shown and which are active. Cards are
 * Sections in one vector that addSection fills, and setPage shows those of one page. A card's rule
 * reads a patch value of the edited part or a host parameter through cached readers; the result
 * drives the enabled state and, for engine cards, visibility too. Parameter listeners only raise a
 * flag, so the refresh methods have to be called afterwards on the message thread.
 * refreshFromPatch then brings controls, mixer, effect chain and rules back in line with the
 * edited part.
 */
#include "AdvancedPanel.h"

#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"
#include "ui/advanced/FxChainModel.h"
#include "ui/controls/CQ7Round.h"
#include "ui/controls/PatchAttachmentBase.h"

#include <algorithm>

namespace
{
constexpr juce::uint32 kToggleTick = 0xff9ccbf0;
// The top byte is alpha: 0x66 is 102 of 255, so the disabled tick is drawn 40 percent opaque.
constexpr juce::uint32 kToggleTickDisabled = 0x66aeb6c1;
const juce::String kEngineId { "engine" };

// The modulation slots' source and destination IDs, in slot order.
struct SlotIds
{
    juce::String source;
    juce::String destination;
};

// Built on the first call and kept, so the rule checks that walk the slots do not build ID strings
// again.
const std::array<SlotIds, CQ7Limits::kModSlots>& modSlots()
{
    static const std::array<SlotIds, CQ7Limits::kModSlots> slots = []
    {
        std::array<SlotIds, CQ7Limits::kModSlots> s;
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = { CQ7IDs::modSrcParamIds()[i].getParamID(), CQ7IDs::modDstParamIds()[i].getParamID() };
        return s;
    }();
    return slots;
}
} // namespace

//==============================================================================
AdvancedPanel::AdvancedPanel (CaldrixAudioProcessor& p)
    : processor (p), apvts (p.getParameterTree()), tabEntries { { aiPage, "AI", false },
                                                                { synthPage, "SYNTH", false },
                                                                { fxPage, "FX", false },
                                                                { modPage, "MOD", false },
                                                                { mixPage, "MIX", true } },
      mixer (p)
{
    readRefs.max_load_factor (1.0f);
    addChildComponent (mixer);
    // The stored page from the start: the engine's first showing re-shows (and keeps) this page.
    currentPage = hasPage (p.getLastAdvancedPage()) ? p.getLastAdvancedPage() : (int) synthPage;
    tabStrip.refreshSelection();
    buildFxChain();

    buildSynthSourcesAndEnvelopes();
    buildOwnCards();
    buildModEnvelopeAndSteps();
    buildLateOwnCards();
    buildSynthEngineBands();
    applyKnobStyles();
    applyRulesByTitle();
    rebuildFxCards();
    registerRuleListeners();

    // addSection leaves a card's enabled flag true, and the update acts on differences only, so
    // this pass changes just the cards whose rule is off.
    updateAllSectionEnabledStates();
    updateEngineSectionVisibility();
    // Comes last because it shows and lays out the cards built above. The callbacks are still
    // empty here, so the owner is not told of this first page and has to ask for it.
    setPage (p.getLastAdvancedPage());
}

AdvancedPanel::~AdvancedPanel()
{
    // A graph's gesture end uses controls and cards that are about to go: close them while they exist.
    endGraphGestures (true);
    // A step view closes its open edit through the step controls, which go before the cards.
    for (auto& s : sections)
        s.stepView.reset();
    for (const auto& id : listenedIds)
        apvts.removeParameterListener (id, this);
}

//==============================================================================
bool AdvancedPanel::hasPage (int page) const
{
    return std::any_of (tabEntries.begin(), tabEntries.end(), [page] (const TabEntry& e) { return e.page == page; });
}

bool AdvancedPanel::isFullWidthPage (int page) const
{
    for (const auto& entry : tabEntries)
        if (entry.page == page)
            return entry.fullWidth;
    return false;
}

// A card ruled by the engine value disappears while another engine plays: with ruleValue 3 it
// shows only while the engine value rounds to 3. Cards with other rules stay on their page when
// the rule is off.
bool AdvancedPanel::isOnActivePage (int sectionIndex) const
{
    const auto& s = sections[(size_t) sectionIndex];
    if (s.hidden || s.page != currentPage)
        return false;
    if (s.ruleKind != Section::RuleKind::ValueEquals || s.ruleId != kEngineId)
        return true;
    return computeSectionEnabled (s);
}

// Visits the cards of all pages, since those of the page just left must be hidden too. Step views
// are not touched here.
void AdvancedPanel::showActivePageParts()
{
    for (size_t i = 0; i < sections.size(); ++i)
    {
        auto& s = sections[i];
        const bool visible = isOnActivePage ((int) i);
        for (auto* c : s.controls)
            c->setVisible (visible);
        if (s.headerToggle != nullptr)
            s.headerToggle->setVisible (visible);
        if (s.fmView != nullptr)
            s.fmView->setVisible (visible);
        if (s.graph != nullptr)
            s.graph->setVisible (visible);
    }
}

void AdvancedPanel::setPage (int page)
{
    currentPage = hasPage (page) ? page : (int) synthPage;
    // Stores the page really shown, not the one asked for: a request for 5, which has no tab, is
    // kept as 0.
    processor.setLastAdvancedPage (currentPage);
    tabStrip.refreshSelection();
    mixer.setVisible (currentPage == mixPage);

    if (currentPage == fxPage && fxChain != nullptr)
    {
        fxSelectedSlot = fxChain->selectedRow;
        fxSelectedKind = fxChain->kindAt (fxSelectedSlot);
    }

    showActivePageParts();

    if (onLayoutChange)
        onLayoutChange();
    // Called directly because JUCE calls resized only when the bounds change, and a new page may
    // need exactly the same size. The layout callback runs before it, so the owner can adjust the
    // bounds first.
    resized();
    repaint();
    applyDimming();
    refreshGraphs();

    // Fires only on a change, both when the AI page comes and when it goes. The flag is updated
    // before the callback, so a setPage call from inside it does not report the same change again.
    if ((currentPage == aiPage) != aiPageShown)
    {
        aiPageShown = currentPage == aiPage;
        if (onAiPageChange)
            onAiPageChange();
    }
    const bool fullWidth = isFullWidthPage (currentPage);
    if (fullWidth != fullWidthShown)
    {
        fullWidthShown = fullWidth;
        if (onFullWidthChange)
            onFullWidthChange();
    }
}

//==============================================================================
void AdvancedPanel::addSection (int page, const juce::String& title, std::initializer_list<SectionItem> items,
                                juce::AudioProcessorValueTreeState& tree, bool headerToggle)
{
    Section s;
    s.page = page;
    s.title = title;
    for (const auto& item : items)
    {
        const auto id = item.id.getParamID();
        auto* hostParameter = tree.getParameter (id);
        // Only the first boolean host parameter of the items becomes the header switch. It gets no
        // ParamControl, and its ID becomes the card's rule. An ID the tree does not know yields
        // null here and becomes an ordinary control.
        if (headerToggle && s.headerToggle == nullptr && hostParameter != nullptr && hostParameter->isBoolean())
        {
            s.headerToggle = std::make_unique<PopupSafeMouse<juce::ToggleButton>> (juce::String());
            s.headerToggle->setColour (juce::ToggleButton::tickColourId, juce::Colour (kToggleTick));
            s.headerToggle->setColour (juce::ToggleButton::tickDisabledColourId, juce::Colour (kToggleTickDisabled));
            s.headerAttachment =
                std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, id, *s.headerToggle);
            s.headerToggleId = id;
            addAndMakeVisible (*s.headerToggle);
            s.ruleKind = Section::RuleKind::SwitchOn;
            s.ruleId = id;
            continue;
        }
        auto* control = controls.add (new ParamControl (processor, id, item.caption));
        addAndMakeVisible (control);
        s.controls.push_back (control);
    }
    // Moving the card, or growing the vector later, leaves the toggle and its attachment at their
    // heap addresses, so the child list and the attachment's reference stay valid. A reference to
    // a Section itself does not survive another addSection.
    sections.push_back (std::move (s));
    ++cardGeneration;
}

//==============================================================================
AdvancedPanel::ReadRef& AdvancedPanel::readRefFor (const juce::String& id) const
{
    auto found = readRefs.find (id);
    if (found != readRefs.end())
        return found->second;
    // Misses are cached as well: an unknown ID keeps isPatch false and a null rawValue. The
    // returned reference outlives later insertions, because unordered_map does not move its
    // elements when it rehashes.
    ReadRef ref;
    ref.isPatch = processor.findPatchParameter (id) != nullptr;
    ref.rawValue = ref.isPatch ? nullptr : apvts.getRawParameterValue (id);
    return readRefs.emplace (id, ref).first->second;
}

float AdvancedPanel::readScoped (ReadRef& ref, const juce::String& id, float fallback) const
{
    const int part = processor.getEditedPart();
    if (part < 0 || part >= CQ7Limits::kNumParts)
        return fallback;
    // Resolved on the first read with a valid part and then kept in the cached reader. A result of
    // -1 is kept too, so a missing ID is looked up once and gives the fallback from then on.
    if (ref.patchSlot == -2)
        ref.patchSlot = processor.patchIndexOf (id);
    if (ref.patchSlot < 0)
        return fallback;
    return processor.getPatchValueAt (part, ref.patchSlot, fallback);
}

bool AdvancedPanel::readRuleValue (const juce::String& id, float& value) const
{
    if (id.isEmpty())
        return false;
    auto& ref = readRefFor (id);
    if (ref.isPatch)
    {
        // A patch ID counts as readable even when no part is being edited: the value is then 0, so
        // a switch rule reads as off. On a false return the value is left unchanged.
        value = readScoped (ref, id, 0.0f);
        return true;
    }
    if (ref.rawValue != nullptr)
    {
        value = ref.rawValue->load();
        return true;
    }
    return false;
}

bool AdvancedPanel::computeSectionEnabled (const Section& s) const
{
    if (s.ruleKind == Section::RuleKind::None)
        return true;
    if (s.ruleKind == Section::RuleKind::ModSourceInUse)
        return modSourceInUse (s.ruleSource, s.ruleId);

    float value = 0.0f;
    // A rule that cannot be read leaves its card enabled, so its controls stay usable.
    if (! readRuleValue (s.ruleId, value))
        return true;
    if (s.ruleKind == Section::RuleKind::ValueEquals)
        return CQ7Round::halfAway (value) == s.ruleValue;
    if (s.ruleKind == Section::RuleKind::SwitchOn)
        return value > 0.5f;
    return true;
}

bool AdvancedPanel::modSourceInUse (int source, const juce::String& enableSwitchId) const
{
    float value = 0.0f;
    if (enableSwitchId.isNotEmpty() && readRuleValue (enableSwitchId, value) && value > 0.5f)
        return true;

    for (const auto& slot : modSlots())
    {
        float src = 0.0f, dst = 0.0f;
        if (! readRuleValue (slot.source, src))
            src = 0.0f;
        if (! readRuleValue (slot.destination, dst))
            dst = 0.0f;
        // A slot counts only when it also has a destination: source 4 with destination 0 leaves
        // source 4 unused, with destination 7 it is in use. An unreadable value was set to 0
        // above, so a slot without a readable destination never counts.
        if (CQ7Round::halfAway (src) == source && CQ7Round::halfAway (dst) != 0)
            return true;
    }
    return false;
}

void AdvancedPanel::updateAllSectionEnabledStates()
{
    ++enabledStateUpdates;
    bool anyChanged = false;
    for (auto& s : sections)
    {
        const bool enabled = computeSectionEnabled (s);
        // Only changes are applied, so calling this often costs no repaint while the rule results
        // stay the same.
        if (enabled == s.enabled)
            continue;
        s.enabled = enabled;
        anyChanged = true;
        if (! s.keepControlsEnabled)
            for (auto* c : s.controls)
                c->setEnabled (enabled);
        if (s.headerToggle != nullptr)
        {
            // A card that is off through its own switch keeps that switch clickable, otherwise it
            // could not be turned on again. Only a card of another engine has its switch disabled.
            const bool engineOff = ! enabled && s.ruleKind == Section::RuleKind::ValueEquals && s.ruleId == kEngineId;
            s.headerToggle->setEnabled (! engineOff);
        }
    }
    if (anyChanged)
        repaint();
}

void AdvancedPanel::parameterChanged (const juce::String&, float)
{
    // This can run outside the message thread, where components must not be touched. Several
    // changes before the next check merge into this one flag.
    parametersDirty = true;
}

//==============================================================================
void AdvancedPanel::refreshFromPatch()
{
    ++fullRefreshes;
    for (auto* c : controls)
        if (c->attachment != nullptr)
            c->attachment->refreshFromPatch();
    mixer.refresh();
    // The chain is brought up to date before the passes below, which walk the cards and would
    // otherwise work from its old state.
    resyncFxChain();
    updateAllSectionEnabledStates();
    updateEngineSectionVisibility();
    applyDimming();
    applySwapVisibility();
    refreshGraphs();
}

std::uint64_t AdvancedPanel::layoutSignature() const
{
    std::uint64_t h = 0x14650fb0739d0383ull;
    // Each value is XORed in and the result multiplied, so position matters: page 1 with slot 2
    // and page 2 with slot 1 give different signatures. Unsigned overflow wraps by definition, and
    // -1 enters as all ones.
    const auto mix = [&h] (std::int64_t v) { h = (h ^ (std::uint64_t) v) * 0x100000001b3ull; };
    // Catches cards that were replaced one for one, which the control and section counts below
    // would miss.
    mix (cardGeneration);
    mix (currentPage);
    mix (fxSelectedSlot);
    mix (fxSelectedKind);
    mix (fxFirstCard);
    mix (fxCardsPart);
    mix (controls.size());
    mix ((std::int64_t) sections.size());
    if (fxChain != nullptr)
        mix (fxChain->selectedRow);
    return h;
}

// Dimming of controls and cards that do nothing in the current sound.

#include "AdvancedPanel.h"

#include "dsp/fx/CQ7Fx.h"
#include "params/CQ7IDs.h"
#include "ui/advanced/CQ7DimRules.h"

#include <algorithm>
#include <unordered_set>

namespace
{
constexpr float kDimAlpha = 0.32f;

bool isDimmableFxCard (const AdvancedPanel::Section& s)
{
    // These bounds also protect later indexing: fxKind selects a list in dimWatchFrames, and
    // fxSlot enters the offset into fxFrameIds.
    return s.page == AdvancedPanel::fxPage && s.fxKind > 0 && s.fxKind <= 8 && s.fxSlot >= 0 &&
           s.fxSlot < CQ7Limits::kFxSlots;
}
} // namespace

float AdvancedPanel::dimSynthValue (const juce::String& id) const
{
    // Anything unreadable reads 1: an off trigger then stays quiet and an on trigger fires.
    if (id.isEmpty())
        return 1.0f;
    auto& ref = readRefFor (id);
    if (ref.isPatch)
        return readScoped (ref, id, 1.0f);
    return ref.rawValue != nullptr ? ref.rawValue->load() : 1.0f;
}

// Collects the values the dim rules depend on, stops if they match the last pass, and otherwise
// evaluates the synth rules once and the effect rules per card. Both results merge into one set,
// so a single matching rule is enough to dim a control.
void AdvancedPanel::applyDimming()
{
    using CQ7SynthCard::Scope;
    const auto& rules = CQ7SynthCard::dimRules();
    // The watch lists are built on the first call only, so the rule table must not change
    // afterwards.
    if (! dimWatchBuilt)
    {
        dimWatchBuilt = true;
        for (const auto& rule : rules)
        {
            if (rule.scope == Scope::Synth)
            {
                for (const auto& t : rule.triggers)
                    dimWatchIds.push_back (juce::String (t.id));
                continue;
            }
            FxKind kind = FxKind::None;
            int index = 0;
            for (const auto& t : rule.triggers)
                if (CQ7Fx::findLegacy (t.id, kind, index))
                    dimWatchFrames[(size_t) kind].push_back (index);
            // Targets and triggers both go into dimFrameKeys: triggers are looked up when a rule
            // asks for a value, and targets when a result is turned back into a control.
            for (const auto& key : rule.targets)
                if (CQ7Fx::findLegacy (key, kind, index))
                    dimFrameKeys[key] = { (int) kind, index };
            for (const auto& t : rule.triggers)
                if (CQ7Fx::findLegacy (t.id, kind, index))
                    dimFrameKeys[t.id] = { (int) kind, index };
        }
    }

    dimSnapshot.clear();
    for (const auto& id : dimWatchIds)
        dimSnapshot.push_back (dimSynthValue (id));
    for (const auto& s : sections)
        if (isDimmableFxCard (s))
            for (const int frame : dimWatchFrames[(size_t) s.fxKind])
                dimSnapshot.push_back (readFrameReal (s.fxSlot, (FxKind) s.fxKind, frame, 0.0f));

    // Sizes are compared first because std::equal takes its length from the first range alone.
    // cardGeneration forces a new pass when it changes even if all values are equal, and
    // dimEvaluated lets the first pass through.
    if (dimEvaluated && cardGeneration == dimLastCardGeneration && dimSnapshot.size() == dimLastSnapshot.size() &&
        std::equal (dimSnapshot.begin(), dimSnapshot.end(), dimLastSnapshot.begin()))
        return;
    dimEvaluated = true;
    dimLastCardGeneration = cardGeneration;
    dimLastSnapshot = dimSnapshot;
    ++dimEvaluations;

    const auto result = CQ7SynthCard::evaluateDim (
        Scope::Synth, [this] (const std::string& id) -> std::optional<float> { return dimSynthValue (id); });
    std::unordered_set<const ParamControl*> dim;
    for (auto* c : controls)
    {
        // The converted id is kept on the control, so later passes look it up without converting
        // paramId again.
        if (c->idKey.empty())
            c->idKey = c->paramId.toStdString();
        if (result.ids.count (c->idKey) != 0)
            dim.insert (c);
    }

    // Effect rules look at one card's own frames and dim only that card's controls.
    for (const auto& s : sections)
    {
        if (! isDimmableFxCard (s))
            continue;
        const auto frameResult =
            CQ7SynthCard::evaluateDim (Scope::FxFrame,
                                       [this, &s] (const std::string& key) -> std::optional<float>
                                       {
                                           const auto it = dimFrameKeys.find (key);
                                           // A key that belongs to another effect kind has no
                                           // value on this card, so it yields nullopt and not a
                                           // frame read from the wrong effect.
                                           if (it == dimFrameKeys.end() || it->second.first != s.fxKind)
                                               return std::nullopt;
                                           return readFrameReal (s.fxSlot, (FxKind) s.fxKind, it->second.second, 0.0f);
                                       });
        for (const auto& key : frameResult.ids)
        {
            const auto it = dimFrameKeys.find (key);
            if (it == dimFrameKeys.end() || it->second.first != s.fxKind)
                continue;
            // The ids are laid out slot after slot: frame 3 of slot 1 is at kFramesPerSlot + 3.
            const auto& id = CQ7IDs::fxFrameIds()[(size_t) (s.fxSlot * CQ7Limits::kFramesPerSlot + it->second.second)];
            for (auto* c : s.controls)
                if (c->paramId == id)
                    dim.insert (c);
        }
    }

    for (auto* c : controls)
    {
        const bool dimmed = dim.count (c) != 0;
        if (dimmed == c->dimmed)
            continue;
        c->dimmed = dimmed;
        // Either reason dims the control, so clearing a rule does not brighten one that is still
        // powerDimmed. This is reached only when the rule result changed; a change of powerDimmed
        // alone does not get here.
        const float alpha = c->powerDimmed || dimmed ? kDimAlpha : 1.0f;
        if (c->getAlpha() != alpha)
        {
            c->setAlpha (alpha);
            ++dimAlphaWrites;
        }
    }

    bool cardsChanged = false;
    for (auto& s : sections)
    {
        // Only the synth rules dim whole cards, matched by title. The flag is compared first, so
        // the panel repaints once at the end and only if some card changed.
        const bool dimmed = result.sectionTitles.count (s.title.toStdString()) != 0;
        if (dimmed != s.dimmed)
        {
            s.dimmed = dimmed;
            cardsChanged = true;
        }
    }
    if (cardsChanged)
        repaint();
}

// Dimming of controls and cards that do nothing in the current sound.

#include "AdvancedPanel.h"

#include "dsp/fx/CQ7Fx.h"
#include "ui/advanced/CQ7DimRules.h"

#include <algorithm>
#include <unordered_set>

namespace
{
constexpr float kDimAlpha = 0.32f;
}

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

void AdvancedPanel::applyDimming()
{
    using CQ7SynthCard::Scope;
    const auto& rules = CQ7SynthCard::dimRules();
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
        if (c->idKey.empty())
            c->idKey = c->paramId.toStdString();
        if (result.ids.count (c->idKey) != 0)
            dim.insert (c);
    }

    for (auto* c : controls)
    {
        const bool dimmed = dim.count (c) != 0;
        if (dimmed == c->dimmed)
            continue;
        c->dimmed = dimmed;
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

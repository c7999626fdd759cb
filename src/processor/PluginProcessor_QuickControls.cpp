// Quick controls: assignment and naming on the message thread, the two-way value path between a
// quick control and its target, and the host flush.

#include "processor/PluginProcessor.h"

#include "params/CQ7IDs.h"
#include "processor/PartIndex.h"

#include <cmath>

namespace
{
// The 0..1 position of a plain value in a range (its own conversion when it has one).
float positionIn (const juce::NormalisableRange<float>& range, float plain)
{
    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (juce::jlimit (range.start, range.end, plain)));
}

juce::String quickControlId (int part, int slot)
{
    return CQ7IDs::partQCParamIds()[(size_t) (part * CQ7Limits::kQuickControlsPerPart + slot)].getParamID();
}
} // namespace

const CaldrixAudioProcessor::QuickControlTarget* CaldrixAudioProcessor::quickControlTarget (int part,
                                                                                            const juce::String& id) const
{
    const int position = parts[(size_t) part]->patch.indexOf (id);
    if (position < 0)
        return nullptr;
    return &quickControlTargets[(size_t) (part * patchPrototype.count() + position)];
}

void CaldrixAudioProcessor::assignQuickControl (int part, int slot, const juce::String& paramId)
{
    if (! CQ7PartIndex::isValid (part) || ! CQ7PartIndex::isValidSlot (slot, CQ7Limits::kQuickControlsPerPart))
        return;

    auto& control = quickControls[(size_t) part][(size_t) slot];
    control.active.store (false);

    if (paramId.isNotEmpty())
    {
        auto* parameter = findPatchParameter (paramId);
        if (parameter == nullptr)
            parameter = parameters.getParameter (paramId);
        auto* target = quickControlTarget (part, paramId);

        if (parameter != nullptr && target != nullptr)
        {
            control.target.store (target);
            control.targetId = paramId;
            control.targetIndex = target->index;
            control.hostUpdatePending.store (false);
            refreshQuickControlName (part, slot);

            if (control.hostParam != nullptr)
            {
                const float plain = getPatchValue (part, paramId, target->value->load());
                control.hostParam->setValueNotifyingHost (positionIn (target->range, plain));
            }
            control.active.store (true);
            return;
        }
    }

    // Cleared: the host value stays where it was.
    control.target.store (nullptr);
    control.targetId = {};
    control.targetIndex = -1;
    control.hostUpdatePending.store (false);
    refreshQuickControlName (part, slot);
}

void CaldrixAudioProcessor::refreshQuickControlName (int part, int slot)
{
    if (! CQ7PartIndex::isValid (part) || ! CQ7PartIndex::isValidSlot (slot, CQ7Limits::kQuickControlsPerPart))
        return;

    auto* parameter = dynamic_cast<QuickControlParameter*> (parameters.getParameter (quickControlId (part, slot)));
    if (parameter == nullptr)
        return;

    const auto& control = quickControls[(size_t) part][(size_t) slot];
    parameter->setTargetName (control.targetId);

    juce::RangedAudioParameter* textTarget = nullptr;
    if (control.targetId.isNotEmpty())
    {
        textTarget = findPatchParameter (control.targetId);
        if (textTarget == nullptr)
            textTarget = parameters.getParameter (control.targetId);
    }
    parameter->getLink().target.store (textTarget);

    updateHostDisplay (ChangeDetails().withParameterInfoChanged (true));
}

void CaldrixAudioProcessor::endQuickControlGesture (int part, juce::RangedAudioParameter* qcParam)
{
    if (! CQ7PartIndex::isValid (part) || qcParam == nullptr)
        return;

    for (auto& control : quickControls[(size_t) part])
    {
        if (control.hostParam != qcParam || ! control.gestureOpen.load())
            continue;
        flushQuickControlHost();
        if (control.gestureOpen.exchange (false))
            qcParam->endChangeGesture();
        return;
    }
}

void CaldrixAudioProcessor::flushQuickControlHost()
{
    for (auto& partControls : quickControls)
        for (auto& control : partControls)
        {
            if (! control.hostUpdatePending.exchange (false))
                continue;
            if (control.hostParam == nullptr || control.hostValue == nullptr)
                continue;

            const float v = juce::jlimit (0.0f, 1.0f, control.hostValue->load());
            if (control.gestureOpen.load())
            {
                control.hostParam->setValueNotifyingHost (v);
            }
            else
            {
                control.hostParam->beginChangeGesture();
                control.hostParam->setValueNotifyingHost (v);
                control.hostParam->endChangeGesture();
            }

            // The raw value was stored first, so the tree may have seen no change and would keep a
            // stale copy for the saved state. Store what the parameter now holds (its snapped value).
            parameters.getParameterAsValue (control.hostParam->getParameterID()).setValue (control.hostValue->load());
        }
}

void CaldrixAudioProcessor::storeQuickControlNorm (QuickControl& control, float targetPlain)
{
    if (! std::isfinite (targetPlain) || control.hostValue == nullptr)
        return;
    auto* target = control.target.load();
    if (target == nullptr)
        return;

    const float position = positionIn (target->range, targetPlain);
    const float current = control.hostValue->load();
    if (position != current || std::isnan (current))
    {
        control.hostValue->store (position);
        control.hostUpdatePending.store (true);
    }
}

void CaldrixAudioProcessor::syncQuickControlsFromFace (int part, const std::atomic<float>* values,
                                                       const std::atomic<std::uint8_t>* dirty)
{
    if (! CQ7PartIndex::isValid (part) || values == nullptr)
        return;

    for (auto& control : quickControls[(size_t) part])
    {
        if (! control.active.load() || control.hostValue == nullptr)
            continue;
        auto* target = control.target.load();
        if (target == nullptr || target->index < 0)
            continue;
        if (dirty != nullptr && dirty[target->index].load (std::memory_order_relaxed) == 0)
            continue;
        storeQuickControlNorm (control, values[target->index].load (std::memory_order_relaxed));
    }
}

void CaldrixAudioProcessor::runQuickControlStep() noexcept
{
    for (auto& partControls : quickControls)
        for (auto& control : partControls)
        {
            if (! control.active.load() || control.hostValue == nullptr)
                continue;
            auto* target = control.target.load();
            if (target == nullptr)
                continue;

            // A NaN host value would pass the clamp and reach the sound.
            const float position = control.hostValue->load();
            if (std::isnan (position))
                continue;

            float plain = target->range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, position));
            if (target->range.interval > 0.0f)
                plain = target->range.snapToLegalValue (plain);

            if (target->value->load (std::memory_order_relaxed) != plain)
            {
                target->value->store (plain, std::memory_order_relaxed);
                changeCounter.fetch_add (1);
                noteSoundChanged();
            }
        }
}

std::vector<CaldrixAudioProcessor::QuickControlAssignment> CaldrixAudioProcessor::getQuickControlAssignments() const
{
    std::vector<QuickControlAssignment> list;
    for (int part = 0; part < CQ7Limits::kNumParts; ++part)
        for (int slot = 0; slot < CQ7Limits::kQuickControlsPerPart; ++slot)
        {
            const auto& control = quickControls[(size_t) part][(size_t) slot];
            if (control.active.load() && control.targetId.isNotEmpty())
                list.push_back ({ part, slot, control.targetId });
        }
    return list;
}

void CaldrixAudioProcessor::setQuickControlAssignments (const std::vector<QuickControlAssignment>& assignments)
{
    std::array<std::array<juce::String, CQ7Limits::kQuickControlsPerPart>, CQ7Limits::kNumParts> wanted;
    for (auto& a : assignments)
        if (CQ7PartIndex::isValid (a.part) && CQ7PartIndex::isValidSlot (a.slot, CQ7Limits::kQuickControlsPerPart))
            wanted[(size_t) a.part][(size_t) a.slot] = a.targetId;

    for (int part = 0; part < CQ7Limits::kNumParts; ++part)
        for (int slot = 0; slot < CQ7Limits::kQuickControlsPerPart; ++slot)
        {
            const auto& id = wanted[(size_t) part][(size_t) slot];
            const auto& control = quickControls[(size_t) part][(size_t) slot];
            if (id.isNotEmpty() || control.active.load() || control.targetId.isNotEmpty())
                assignQuickControl (part, slot, id);
        }
}

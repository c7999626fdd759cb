// Quick controls: assignment and naming on the message thread, the two-way value path between a
// quick control and its target, and the host flush.

#include "processor/PluginProcessor.h"

#include "engine/PartIndex.h"
#include "params/CQ7IDs.h"

#include <cmath>
#include <limits>

namespace
{
// The 0..1 position of a plain value in a range (its own conversion when it has one).
float positionIn (const juce::NormalisableRange<float>& range, float plain)
{
    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (juce::jlimit (range.start, range.end, plain)));
}

// The control's value for a value of `target`. The store is a compare-and-swap against the value
// read before the target check: a reassignment that lands in between has stored the new target's
// position, and writing this one over it would hand the new target the old target's position.
void storeNormFor (CaldrixAudioProcessor::QuickControl& control,
                   const CaldrixAudioProcessor::QuickControlTarget* target, float targetPlain)
{
    if (! std::isfinite (targetPlain) || control.hostValue == nullptr || target == nullptr)
        return;

    const float position = positionIn (target->range, targetPlain);
    float current = control.hostValue->load();
    if (position == current && ! std::isnan (current))
        return;
    if (control.target.load() != target)
        return;
    if (control.hostValue->compare_exchange_strong (current, position))
        control.hostUpdatePending.store (true);
}

juce::String quickControlId (int part, int slot)
{
    return CQ7IDs::partQCParamIds()[(size_t) (part * CQ7Limits::kQuickControlsPerPart + slot)].getParamID();
}
} // namespace

const CaldrixAudioProcessor::QuickControlTarget*
CaldrixAudioProcessor::quickControlTarget (int part, const juce::String& id) const
{
    const int position = engine.getPart (part)->patch.indexOf (id);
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
            anyQuickControlActivated.store (true);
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

            // The raw value was stored first, so the tree would see no change in the set below and
            // keep a stale copy for the saved state. Marking it unknown makes the set count; the
            // tree then takes the new value under its own lock. The block step skips a NaN.
            control.hostValue->store (std::numeric_limits<float>::quiet_NaN());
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
        }
}

void CaldrixAudioProcessor::storeQuickControlNorm (QuickControl& control, float targetPlain)
{
    storeNormFor (control, control.target.load(), targetPlain);
}

void CaldrixAudioProcessor::storeQuickControlNorm (QuickControl& control, const QuickControlTarget* target,
                                                   float targetPlain)
{
    storeNormFor (control, target, targetPlain);
}

void CaldrixAudioProcessor::syncQuickControlsFromFace (int part, const std::atomic<float>* values,
                                                       const std::atomic<std::uint8_t>* dirty)
{
    if (! CQ7PartIndex::isValid (part) || values == nullptr)
        return;

    for (auto& control : quickControls[(size_t) part])
    {
        // Target before active, as in the block step: a target seen with active set is complete.
        auto* target = control.target.load();
        if (target == nullptr || target->index < 0 || ! control.active.load() || control.hostValue == nullptr)
            continue;
        if (dirty != nullptr && dirty[target->index].load (std::memory_order_relaxed) == 0)
            continue;
        storeNormFor (control, target, values[target->index].load (std::memory_order_relaxed));
    }
}

void CaldrixAudioProcessor::runQuickControlStep() noexcept
{
    if (! anyQuickControlActivated.load())
        return;
    for (auto& partControls : quickControls)
        for (auto& control : partControls)
        {
            // Most slots are never assigned: one look at active passes them over.
            if (! control.active.load() || control.hostValue == nullptr)
                continue;

            // Target, active and host value, read twice, target first. A reassignment clears
            // active before it moves the target and sets it again only once the host value belongs
            // to the new target, so two agreeing reads give a host value of this target.
            auto* target = control.target.load();
            if (target == nullptr || ! control.active.load())
                continue;
            const float position = control.hostValue->load();
            if (control.target.load() != target || ! control.active.load() || control.hostValue->load() != position)
                continue;

            // A NaN host value would pass the clamp and reach the sound.
            if (std::isnan (position))
                continue;

            // The host value may still stand for the current target value, as the reverse path
            // stored it or as the host parameter's own steps rounded it: the host has not moved the
            // control, and mapping it back would pull an edited value off what was written.
            const float current = target->value->load (std::memory_order_relaxed);
            const float currentPosition = positionIn (target->range, current);
            if (position == currentPosition ||
                (control.hostParam != nullptr &&
                 control.hostParam->getNormalisableRange().snapToLegalValue (currentPosition) == position))
                continue;

            float plain = target->range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, position));
            if (target->range.interval > 0.0f)
                plain = target->range.snapToLegalValue (plain);

            if (current != plain)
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

#include "ui/controls/SliderEditGate.h"

#include "engine/CQ7Clock.h"
#include "engine/PartIndex.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/PatchSlider.h"

const juce::Identifier SliderEditGate::kDraggingKey { "cq7EditDragging" };
const juce::Identifier SliderEditGate::kOrphanedAtKey { "cq7EditOrphanedAt" };

SliderEditGate::SliderEditGate (CaldrixAudioProcessor& p, juce::String id, PatchSlider& s)
    : processor (p), paramId (std::move (id)), slider (s)
{
    slider.addListener (this);

    auto& properties = slider.getProperties();
    if (! (bool) properties.getWithDefault (kDraggingKey, false))
        return;

    const auto orphanedAt = (std::uint32_t) (int) properties.getWithDefault (kOrphanedAtKey, 0);
    if (orphanedAt != 0 && (std::uint32_t) (CQ7Clock::nowMs() - orphanedAt) <= kAdoptWindowMs)
    {
        dragging = editOpen = true;
        processor.beginManualEdit();
    }
    else
    {
        properties.set (kDraggingKey, false);
    }
}

SliderEditGate::~SliderEditGate()
{
    slider.removeListener (this);
    endQuickControlGesture();
    if (editOpen)
    {
        editOpen = false;
        processor.endManualEditImpl ({});
    }
    // The drag goes on without this gate: "dragging" stays on the slider for a successor to adopt.
    if (dragging)
    {
        const auto now = CQ7Clock::nowMs();
        slider.getProperties().set (kOrphanedAtKey, (int) (now != 0 ? now : 1));
    }
}

void SliderEditGate::sliderDragStarted (juce::Slider*)
{
    if (editOpen)
        processor.endManualEditImpl ({});
    dragging = editOpen = true;
    slider.getProperties().set (kDraggingKey, true);
    processor.beginManualEdit();

    endQuickControlGesture();
    qcPart = processor.getEditedPart();
    openQuickControlGesture();
}

void SliderEditGate::sliderDragEnded (juce::Slider*)
{
    dragging = false;
    slider.getProperties().set (kDraggingKey, false);
    endQuickControlGesture();
    if (editOpen)
    {
        editOpen = false;
        // Consecutive wheel steps on one parameter coalesce into one history entry.
        processor.endManualEditImpl (slider.getWheelDepth() > 0 ? paramId : juce::String());
    }
}

void SliderEditGate::endQuickControlGesture()
{
    if (qcParam == nullptr)
        return;
    processor.endQuickControlGesture (qcPart, qcParam);
    qcParam = nullptr;
}

// The first slot of the part that drives this parameter and has no gesture open gets one; a slot
// whose gesture is already open (another gate, a host) is passed over and keeps it.
void SliderEditGate::openQuickControlGesture()
{
    if (! CQ7PartIndex::isValid (qcPart) || paramId.isEmpty())
        return;

    for (int slot = 0; slot < CQ7Limits::kQuickControlsPerPart; ++slot)
    {
        auto& control = processor.getQuickControl (qcPart, slot);
        if (! control.active.load() || control.targetId != paramId || control.hostParam == nullptr)
            continue;
        if (control.gestureOpen.exchange (true))
            continue;
        control.hostParam->beginChangeGesture();
        qcParam = control.hostParam;
        return;
    }
}

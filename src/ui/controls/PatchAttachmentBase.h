#pragma once

#include "dsp/fx/CQ7Fx.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class CaldrixAudioProcessor;

// A binding of a widget to one value of the edited part's patch: a patch parameter, or one frame of an
// effect slot shown in the effect's own range. The widget shows the patch value after every refresh;
// each user change is written back as one manual edit (a slider drag: one edit for the whole drag).
// Widgets belong to the parameter control. An attachment unhooks its widget's callback when it goes:
// a control rebuilt under the mouse leaves its slider dragged without a binding for a moment.
// Message thread only.
class PatchAttachmentBase
{
public:
    virtual ~PatchAttachmentBase();

    // Puts the current patch value into the widget without its callback running.
    virtual void refreshFromPatch() = 0;

    // Shared rules of the attachments.

    // Equal within the last bit of a float (relative 2^-23, or the smallest normal float absolute);
    // a value that is not finite equals only itself.
    static bool approximatelyEqual (float current, float read) noexcept;

    // Nearest integer, halves away from zero; NaN as 0.
    static int roundToNearest (float value) noexcept;

    // The stored slot value that makes the frame mean plain (clamped to its range, quantised by its steps).
    static float slotValueOf (const CQ7Fx::Frame& frame, float plain);

    // The plain frame value of a stored slot value, snapped to a legal value.
    static float plainValueOf (const CQ7Fx::Frame& frame, float stored) noexcept;

    // beginManualEdit, the writes, then the edit closed without a coalescing key (also when the writes throw).
    static void asOneEdit (CaldrixAudioProcessor& processor, const std::function<void()>& writes);

    // The slider's range from a framework range: start, end, interval and skew, no custom conversion.
    static void setSliderRange (juce::Slider& slider, const juce::NormalisableRange<float>& range);

protected:
    PatchAttachmentBase() = default;

    // Runs change with `updating` set, so the widget's own callback ignores it.
    template <typename Fn> void whileUpdating (Fn&& change)
    {
        const juce::ScopedValueSetter<bool> guard (updating, true);
        change();
    }

    bool updating = false;

private:
    JUCE_DECLARE_NON_COPYABLE (PatchAttachmentBase)
};

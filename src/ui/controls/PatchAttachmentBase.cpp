/*
 * Holds the number rules and edit bracketing that the widget attachments share: comparing a shown
 * value with the stored one, rounding to whole choice numbers, converting effect slot values, and
 * wrapping writes in one manual edit. The helpers are static and keep no state of their own
 * between calls.
 */
#include "ui/controls/PatchAttachmentBase.h"

#include "processor/PluginProcessor.h"
#include "ui/controls/ScopedManualEdit.h"

#include <cmath>
#include <limits>

PatchAttachmentBase::~PatchAttachmentBase() = default;

bool PatchAttachmentBase::approximatelyEqual (float a, float b) noexcept
{
    // The difference of two equal infinities is NaN, which would fail the test below, so values
    // that are not finite are compared directly.
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;
    const float difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min() ||
           difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

int PatchAttachmentBase::roundToNearest (float value) noexcept
{
    if (std::isnan (value))
        return 0;
    // As a float the int maximum rounds up to 2^31, one more than an int holds; half of it, 2^30,
    // converts without overflow.
    const float limit = (float) std::numeric_limits<int>::max() / 2;
    return (int) std::round (juce::jlimit (-limit, limit, value));
}

float PatchAttachmentBase::slotValueOf (const CQ7Fx::Frame& frame, float plain)
{
    // The catalogue's pure quantiser, never the shared template: writing a template would change what
    // every instance reads.
    return (float) CQ7Fx::frameValueForLegacy (frame.legacyId, (double) plain);
}

float PatchAttachmentBase::plainValueOf (const CQ7Fx::Frame& frame, float stored) noexcept
{
    return CQ7Fx::plainValue (frame, stored);
}

void PatchAttachmentBase::asOneEdit (CaldrixAudioProcessor& processor, const std::function<void()>& writes)
{
    const ScopedManualEdit edit (processor);
    writes();
}

void PatchAttachmentBase::setSliderRange (juce::Slider& slider, const juce::NormalisableRange<float>& range)
{
    slider.setNormalisableRange (
        juce::NormalisableRange<double> (range.start, range.end, range.interval, range.skew, range.symmetricSkew));
}

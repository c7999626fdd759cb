#include "StripMeter.h"

#include "ui/controls/CQ7LookAndFeel.h"

#include <cmath>

namespace CQ7StripMeter
{
void update (juce::Slider& fader, float& meterDb, float& sentMeterDb, float peak)
{
    // A NaN would pass log10 and both clamps and stop the meter for good.
    const float target =
        std::isfinite (peak) && peak > 0.0f ? juce::jlimit (kFloorDb, kCeilingDb, 20.0f * std::log10 (peak)) : kFloorDb;
    meterDb = meterDb > target ? std::max (meterDb - kFallDb, target) : target;

    if (std::abs (meterDb - sentMeterDb) <= kWriteStepDb)
        return;
    sentMeterDb = meterDb;
    fader.getProperties().set ("cq7FaderMeter",
                               static_cast<double> (CQ7LookAndFeel::faderProp (fader, static_cast<double> (meterDb))));
    fader.repaint();
}
} // namespace CQ7StripMeter

/*
 * Both answers are asked of the framework anew on each call, so nothing is stored here.
 */
#include "online/CQ7ReportEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace CQ7ReportEnvironment
{
juce::String osName()
{
    return juce::SystemStats::getOperatingSystemName();
}

juce::String dawName()
{
    return juce::PluginHostType().getHostDescription();
}
} // namespace CQ7ReportEnvironment

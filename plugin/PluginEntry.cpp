#include "processor/PluginProcessor.h"

// The plug-in client's factory: one processor per instance the host opens.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CaldrixAudioProcessor();
}

#include "presets/CQ7StateMigration.h"

namespace CQ7StateMigration
{
juce::String rejectionLine (const char* what, const juce::String& reason)
{
    juce::String line = juce::String ("CQ7 ") + what + " not opened: " + reason;
    if (juce::String (what) == "state")
        line << " -- starting from the default sound";
    return line;
}
} // namespace CQ7StateMigration

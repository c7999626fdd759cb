/*
 * Words the message for saved data that could not be opened and puts it on standard error.
 */
#include "presets/CQ7StateMigration.h"

#include <cstdio>

namespace CQ7StateMigration
{
juce::String rejectionLine (const char* what, const juce::String& reason)
{
    juce::String line = juce::String ("CQ7 ") + what + " not opened: " + reason;
    // The comparison is exact and case-sensitive; other kinds of data get no ending.
    if (juce::String (what) == "state")
        line << " -- starting from the default sound";
    return line;
}

void writeRejection (const char* what, const juce::String& reason)
{
    // Line and line feed go out in one call, so output from another thread cannot land between
    // them.
    std::fputs ((rejectionLine (what, reason) + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);
}
} // namespace CQ7StateMigration

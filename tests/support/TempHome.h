#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace CQ7Test
{
// HOME at a fresh empty folder for the life of the object (the user application-data folder is
// read from it on every call), removed with everything in it afterwards.
class TempHome
{
public:
    TempHome()
    {
        if (const char* previous = std::getenv ("HOME"))
        {
            hadHome = true;
            savedHome = previous;
        }
        folder = juce::File::createTempFile ("cq7home");
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TempHome()
    {
        if (hadHome)
            ::setenv ("HOME", savedHome.c_str(), 1);
        else
            ::unsetenv ("HOME");
        folder.deleteRecursively();
    }

    const juce::File& home() const noexcept { return folder; }

    // The preset root an instance uses under this HOME.
    juce::File presetRoot() const { return folder.getChildFile (".config/MIRQ AUDIO/CQ-7/Presets"); }

private:
    juce::File folder;
    bool hadHome = false;
    std::string savedHome;

    TempHome (const TempHome&) = delete;
    TempHome& operator= (const TempHome&) = delete;
};
} // namespace CQ7Test

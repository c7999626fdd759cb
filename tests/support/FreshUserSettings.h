#pragma once

#include "support/TempHome.h"

#include "ui/editor/CQ7UserSettings.h"

namespace CQ7Test
{
// A fresh HOME and an empty per-user settings cache for the life of the object, so the next read loads
// the file under this HOME; the cache is emptied again before HOME goes back.
class FreshUserSettings
{
public:
    FreshUserSettings() { CQ7UserSettings::detail::resetForTests(); }
    ~FreshUserSettings() { CQ7UserSettings::detail::resetForTests(); }

    const juce::File& home() const noexcept { return tempHome.home(); }
    juce::File file() const { return CQ7UserSettings::detail::settingsFile(); }

    // Starts the next read over, as a new process would.
    void reload() const { CQ7UserSettings::detail::resetForTests(); }

private:
    TempHome tempHome;
};
} // namespace CQ7Test

/*
 * Keeps user settings in one static cache backed by an XML file. loadIfNeeded fills the cache a
 * single time, while storeAttribute reads the file afresh and changes one attribute, all under a
 * lock shared between processes, so that concurrent instances do not undo each other's changes.
 * Both rely on the caller already holding mutex().
 */
#include "ui/editor/CQ7UserSettings.h"

#include "CQ7Limits.h"
#include "platform/CQ7NamedLock.h"
#include "processor/CQ7XmlFile.h"

#include <cstdio>
#include <memory>

namespace CQ7UserSettings::detail
{
namespace
{
// The settings root of the file, or null when there is no file or it is not ours; then refusal
// says why, unless the file is missing.
std::unique_ptr<juce::XmlElement> readRoot (const juce::File& file, juce::String& refusal)
{
    auto read = CQ7XmlFile::read (file, (std::size_t) CQ7Limits::kMaxSettingsFileBytes, CQ7Limits::kMaxSettingsDepth);
    refusal = read.refusal;
    // The tag is compared without regard to case. A foreign root is dropped, so callers see null
    // exactly as for an unreadable file and tell the cases apart by refusal.
    if (read.root != nullptr && ! read.root->getTagName().equalsIgnoreCase (kRootTag))
    {
        refusal = juce::String ("has a root other than <") + kRootTag + ">";
        read.root.reset();
    }
    if (refusal.isNotEmpty())
        refusal = file.getFileName() + " " + refusal;
    return std::move (read.root);
}
} // namespace

State& state()
{
    // A function-local static is built on first use, and C++ makes that construction thread-safe.
    static State cache;
    return cache;
}

juce::CriticalSection& mutex()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::File settingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("MIRQ AUDIO")
        .getChildFile ("CQ-7")
        .getChildFile ("UserSettings.xml");
}

bool readSwitch (const juce::String& text)
{
    // A missing attribute reads as empty text and therefore as on, and so does any unexpected
    // word.
    return text.trim() != "0";
}

int readUiScale (const juce::String& text)
{
    const auto trimmed = text.trim();
    // The length limit keeps getIntValue far from overflow, and the digit test rejects signs and
    // decimals: "0100" gives 100, while "1000" passes here but fails the range test below.
    if (trimmed.isEmpty() || trimmed.length() > 4 || ! trimmed.containsOnly ("0123456789"))
        return CQ7Limits::kDefaultUiScalePercent;
    const int percent = trimmed.getIntValue();
    if (percent < CQ7Limits::kMinUiScalePercent || percent > CQ7Limits::kMaxUiScalePercent)
        return CQ7Limits::kDefaultUiScalePercent;
    return percent;
}

bool readConsent (const juce::String& text)
{
    return text.trim() == "1";
}

void loadIfNeeded()
{
    auto& s = state();
    if (s.loaded)
        return;
    // Set before anything can fail, so a lock timeout or a bad file is not tried again on every
    // later call.
    s.loaded = true;

    CQ7NamedLock lock (kLockName);
    if (! lock.enter (CQ7Limits::kSettingsLockTimeoutMs))
        return;

    const auto root = readRoot (settingsFile(), s.refusal);
    if (s.refusal.isNotEmpty())
    {
        const auto line = "CQ7 settings: " + s.refusal + " -- using the default settings\n";
        std::fputs (line.toRawUTF8(), stderr);
        std::fflush (stderr);
    }
    if (root != nullptr)
    {
        // Without a root the State defaults stand; an absent attribute parses to the same values.
        s.showKeyboard = readSwitch (root->getStringAttribute (kShowKeyboard));
        s.multicore = readSwitch (root->getStringAttribute (kMulticore));
        s.uiScale = readUiScale (root->getStringAttribute (kUiScale));
        s.aiConsent = readConsent (root->getStringAttribute (kAiConsent));
    }
}

bool storeAttribute (const char* key, const juce::String& value)
{
    CQ7NamedLock lock (kLockName);
    if (! lock.enter (CQ7Limits::kSettingsLockTimeoutMs))
        return false;

    const auto file = settingsFile();
    const auto folder = file.getParentDirectory();
    if (folder.getFullPathName().isEmpty())
        return false;
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return false;

    // The current file is the starting point, not the cache, because another process may have
    // changed other attributes since the load. The lock is held from this read to the write.
    juce::String refusal;
    auto root = readRoot (file, refusal);
    if (root == nullptr)
        root = std::make_unique<juce::XmlElement> (kRootTag);
    root->setAttribute (key, value);
    if (! root->writeTo (file))
        return false;
    state().refusal.clear(); // the file is ours again
    return true;
}

void resetForTests()
{
    const juce::ScopedLock guard (mutex());
    state() = State {};
}
} // namespace CQ7UserSettings::detail

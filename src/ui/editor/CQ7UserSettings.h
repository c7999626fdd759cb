#pragma once

#include <juce_core/juce_core.h>

// The settings that belong to the user rather than to a song, in one small XML file shared by every
// instance in every host process: "MIRQ AUDIO"/"CQ-7"/"UserSettings.xml" under the user's application-data
// folder, root "CQ7USER", one attribute per setting. The file is read once per process into a cache;
// each change rewrites only its own attribute and keeps whatever else the file holds. A file that
// cannot be read means the defaults; one that is refused (not a regular file, too large, not plain
// XML, too deeply nested, another root) also gives one diagnostic line and a reason the editor
// shows. A change that cannot be written stays in force for this process. juce_core only, so the
// processor and headless code can use it. Any thread.
namespace CQ7UserSettings
{
namespace detail
{
inline constexpr const char* kShowKeyboard = "ShowKeyboard";
inline constexpr const char* kMulticore = "Multicore";
inline constexpr const char* kUiScale = "UiScale";
inline constexpr const char* kAiConsent = "AiConsent";
inline constexpr const char* kRootTag = "CQ7USER";
inline constexpr const char* kLockName = "CQ7UserSettingsLock";

// The process-wide cache. A value whose last write failed is marked unsaved: the next setter call
// for it writes even when it asks for the cached value, so a choice the user repeats is not lost.
struct State
{
    bool showKeyboard = true;
    bool multicore = true;
    int uiScale = 100;
    bool aiConsent = false; // loaded, never read or written by the instrument
    bool loaded = false;
    juce::String refusal; // why the file was not read ("UserSettings.xml is ..."); cleared by a write

    bool showKeyboardUnsaved = false;
    bool multicoreUnsaved = false;
    bool uiScaleUnsaved = false;
};

State& state();

// Guards state(); recursive; always taken before the inter-process lock.
juce::CriticalSection& mutex();

juce::File settingsFile();

// Loads the cache once per process, whatever the outcome. Callers hold mutex().
void loadIfNeeded();

// Rewrites the file with key set to value, other attributes and children kept (a missing, foreign or
// malformed file is replaced by one holding only this attribute). True when the file was written.
// Callers hold mutex().
bool storeAttribute (const char* key, const juce::String& value);

// How an attribute's text reads.
bool readSwitch (const juce::String& text);  // true unless the trimmed text is exactly "0"
int readUiScale (const juce::String& text);  // 1-4 plain digits within 75..200, else 100
bool readConsent (const juce::String& text); // true only for exactly "1" after trimming

// Back to the state before the first load: defaults, nothing loaded, nothing unsaved.
void resetForTests();

template <typename T> T get (T State::*value)
{
    const juce::ScopedLock guard (mutex());
    loadIfNeeded();
    return state().*value;
}

template <typename T>
void set (T State::*value, bool State::*unsaved, T newValue, const char* key, const juce::String& text)
{
    const juce::ScopedLock guard (mutex());
    loadIfNeeded();
    auto& s = state();
    if (s.*value == newValue && ! (s.*unsaved))
        return;
    s.*value = newValue;
    s.*unsaved = ! storeAttribute (key, text);
}
} // namespace detail

// Why the settings file was refused at load, naming it; empty when it was read, was missing, or
// has been written since.
inline juce::String refusal()
{
    const juce::ScopedLock guard (detail::mutex());
    detail::loadIfNeeded();
    return detail::state().refusal;
}

inline bool showKeyboard()
{
    return detail::get (&detail::State::showKeyboard);
}

inline void setShowKeyboard (bool shown)
{
    detail::set (&detail::State::showKeyboard, &detail::State::showKeyboardUnsaved, shown, detail::kShowKeyboard,
                 shown ? "1" : "0");
}

inline bool multicore()
{
    return detail::get (&detail::State::multicore);
}

inline void setMulticore (bool on)
{
    detail::set (&detail::State::multicore, &detail::State::multicoreUnsaved, on, detail::kMulticore, on ? "1" : "0");
}

inline int uiScale()
{
    return detail::get (&detail::State::uiScale);
}

// Callers clamp percent to 75..200 first.
inline void setUiScale (int percent)
{
    detail::set (&detail::State::uiScale, &detail::State::uiScaleUnsaved, percent, detail::kUiScale,
                 juce::String (percent));
}
} // namespace CQ7UserSettings

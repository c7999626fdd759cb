#pragma once

// Preset folders under a fresh HOME, preset files written the way the store writes them, and a
// stand-in for the editor window that the preset flows talk to.

#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "ui/editor/PresetFlows.h"

#include "support/EditRig.h"
#include "support/FreshUserSettings.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace CQ7Test
{
struct PresetSpec
{
    PresetSpec (juce::String n, juce::StringArray t = {}, juce::String p = {}, bool fav = false, bool fac = false)
        : name (std::move (n)), tags (std::move (t)), prompt (std::move (p)), favourite (fav), factory (fac)
    {}

    juce::String name;
    juce::StringArray tags;
    juce::String prompt;
    bool favourite = false;
    bool factory = false;
};

inline AIParameterSet testSound (float cutoff = 1200.0f)
{
    AIParameterSet s;
    s.values["filterCutoff"] = cutoff;
    return s;
}

inline juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block;
}

// Writes text into f, making its folder first.
inline juce::File writeText (const juce::File& f, const juce::String& text)
{
    f.getParentDirectory().createDirectory();
    f.replaceWithText (text);
    return f;
}

// Writes a preset as saving does (favourites flagged afterwards, as the browser's star does).
inline juce::File addPreset (const PresetStore& store, const PresetSpec& spec)
{
    const auto result = store.save (spec.name, spec.prompt, testSound(), spec.tags, spec.factory, spec.factory ? 1 : 0);
    EXPECT_TRUE (result.wasOk()) << spec.name << ": " << result.getErrorMessage();
    const auto file = PresetStore::presetFileIn (spec.factory ? store.getFactoryDirectory() : store.getUserDirectory(),
                                                 PresetStore::fileStemForName (spec.name));
    if (spec.favourite)
    {
        EXPECT_TRUE (PresetStore::rewriteFavorite (file, true));
    }
    return file;
}

// A store over a fresh preset root.
struct PresetFolders
{
    FreshUserSettings home;
    juce::ScopedJuceInitialiser_GUI gui;
    PresetStore store;

    PresetFolders()
    {
        store.rootOverride = home.home().getChildFile ("presets");
        store.createFolders();
    }

    juce::File add (const PresetSpec& spec) { return addPreset (store, spec); }
};

// The editor window as the flows see it: loads read the file and link the part on success, the
// question waits for an answer, the banner lines are kept.
struct FakeHost : PresetFlows::Host
{
    CaldrixAudioProcessor& processor;
    juce::File current;
    juce::String currentName;
    std::vector<juce::File> loads;
    std::vector<juce::String> errors, questions, presetNames;
    std::function<void (int)> pendingAnswer;

    explicit FakeHost (CaldrixAudioProcessor& p) : processor (p) {}

    void applyPresetFile (const juce::File& file) override
    {
        loads.push_back (file);
        const auto read = PresetStore::read (file);
        if (! read.ok)
        {
            showPresetError (PresetFlows::kUnreadablePreset);
            return;
        }
        setPresetName (read.name);
        current = file;
        currentName = read.name;
    }

    void setPresetName (const juce::String& name) override
    {
        presetNames.push_back (name);
        processor.setPartName (processor.getEditedPart(), name);
    }

    void showPresetError (const juce::String& message) override { errors.push_back (message); }

    void askOverwrite (const juce::String& message, std::function<void (int)> answered) override
    {
        questions.push_back (message);
        pendingAnswer = std::move (answered);
    }

    juce::File getCurrentPresetFile() const override { return current; }

    void setCurrentPreset (const juce::File& file, const juce::String& name) override
    {
        current = file;
        currentName = name;
    }

    void answer (int result)
    {
        ASSERT_TRUE (pendingAnswer != nullptr);
        auto answered = std::move (pendingAnswer);
        pendingAnswer = nullptr;
        answered (result);
    }
};

// A processor whose store works on its own fresh root (its start-up task has run and installed the
// factory bank under HOME, away from that root), with the flows over the stand-in window.
struct FlowRig
{
    FreshUserSettings home;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<CaldrixAudioProcessor> processor = makeStartedProcessor();
    FakeHost host { *processor };
    PresetFlows flows { *processor, host };
    PresetStore& store = processor->getPresetStore();

    FlowRig()
    {
        store.rootOverride = home.home().getChildFile ("presets");
        store.createFolders();
    }

    static std::unique_ptr<CaldrixAudioProcessor> makeStartedProcessor()
    {
        auto p = makeEditProcessor();
        pumpMessages();
        return p;
    }

    juce::File add (const PresetSpec& spec) { return addPreset (store, spec); }

    juce::StringArray listedNames() const
    {
        juce::StringArray names;
        for (auto& e : store.listAll())
            names.add (e.name);
        return names;
    }
};
} // namespace CQ7Test

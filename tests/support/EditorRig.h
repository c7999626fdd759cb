#pragma once

#include "support/EditRig.h"
#include "support/FreshUserSettings.h"

#include "processor/PluginProcessor.h"
#include "ui/editor/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace CQ7Test
{
// The editor with the framework's answers it polls put in the test's hands:
// whether the window is on screen, the millisecond counter and, when set, the
// display's fit. The constructor itself still sees the real display.
class TestEditor : public CaldrixAudioProcessorEditor
{
public:
    using CaldrixAudioProcessorEditor::CaldrixAudioProcessorEditor;

    bool showing = true;
    juce::uint32 clockMs = 1000;
    std::optional<int> fit;

    int maxFitPercent() const override { return fit ? *fit : CaldrixAudioProcessorEditor::maxFitPercent(); }

    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            timerCallback();
    }

protected:
    bool editorShowing() const override { return showing; }
    juce::uint32 nowMs() const override { return clockMs; }
};

// A fresh HOME with an empty settings cache, the framework's GUI side and a
// processor; editors are opened and closed as hosts do it (the processor hears
// of the deletion first).
struct EditorRig
{
    FreshUserSettings settings;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<CaldrixAudioProcessor> processor = makeEditProcessor();

    std::unique_ptr<TestEditor> open() { return std::make_unique<TestEditor> (*processor); }

    void close (std::unique_ptr<TestEditor>& editor)
    {
        if (editor == nullptr)
            return;
        processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    // Writes the settings file as a user's earlier session left it, read at the
    // next load.
    void writeSettings (const juce::String& attributes)
    {
        auto file = settings.file();
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CQ7USER " + attributes + "/>\n");
        settings.reload();
    }
};
} // namespace CQ7Test

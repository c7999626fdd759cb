#pragma once

#include "DesktopWindow.h"

#include "support/EditorRig.h"
#include "ui/editor/PresetFixture.h"

#include <gtest/gtest.h>

namespace CQ7GuiTest
{
// An editor over a processor whose store lists only what the test adds.
struct EditorOnDesktop
{
    CQ7Test::EditorRig rig;
    PresetStore& store = rig.processor->getPresetStore();
    std::unique_ptr<CQ7Test::TestEditor> editor;

    EditorOnDesktop()
    {
        CQ7Test::pumpMessages(); // the start-up task, before the store moves to the test's folder
        store.rootOverride = rig.settings.home().getChildFile ("presets");
        store.createFolders();
    }

    ~EditorOnDesktop()
    {
        rig.close (editor);
        CQ7Test::pumpMessages();
    }

    juce::File add (const CQ7Test::PresetSpec& spec) { return CQ7Test::addPreset (store, spec); }

    CQ7Test::TestEditor& open()
    {
        editor = rig.open();
        editor->fit = 200;
        editor->setTopLeftPosition (80, 60);
        EXPECT_TRUE (CQ7GuiTest::showOnDesktop (*editor));
        CQ7Test::pumpFor (30);
        return *editor;
    }

    LoadPresetDialog& openBrowser()
    {
        editor->loadPresetFlow();
        auto* browser = editor->getPresetBrowser();
        EXPECT_NE (browser, nullptr);
        // The browser listens for presses outside one loop turn later.
        CQ7Test::pumpFor (30);
        return *browser;
    }

    int rowNamed (const juce::String& name) const
    {
        auto* browser = editor->getPresetBrowser();
        for (int row = 0; browser != nullptr && row < browser->getNumRows(); ++row)
            if (browser->entryForRow (row)->name == name)
                return row;
        return -1;
    }
};
} // namespace CQ7GuiTest

#pragma once

#include "ArtefactPng.h"
#include "DesktopWindow.h"

#include "support/EditorRig.h"
#include "ui/advanced/PanelRig.h"

#include "presets/CQ7FactoryPresets.h"
#include "presets/PresetStore.h"

#include <gtest/gtest.h>

#include <memory>

namespace CQ7GuiTest
{
// A card of the panel by title, and a control of a card by parameter ID; a failure when missing.
inline AdvancedPanel::Section& cardOf (AdvancedPanel& panel, const juce::String& title)
{
    auto* card = AdvancedPanelTest::Access::find (panel, title);
    EXPECT_NE (card, nullptr) << title;
    return *card;
}

inline ParamControl& controlOf (const AdvancedPanel::Section& card, const juce::String& id)
{
    for (auto* c : card.controls)
        if (c->paramId == id)
            return *c;
    ADD_FAILURE() << "no " << id << " on " << card.title;
    return *card.controls.front();
}

// The real editor inside a plain top-level window, as a host holds it: the editor is the window's only
// child, at the window's origin, and the window is as large as the scaled editor. Clicks and drags go
// through the window's peer at the points where the editor's components really are.
struct AdvancedOnDesktop
{
    CQ7Test::EditorRig rig;
    CaldrixAudioProcessor& processor = *rig.processor;
    std::unique_ptr<juce::Component> window;
    std::unique_ptr<CQ7Test::TestEditor> editor;

    AdvancedOnDesktop()
    {
        CQ7Test::pumpMessages(); // the start-up task
    }

    ~AdvancedOnDesktop()
    {
        close();
        CQ7Test::pumpMessages();
    }

    // A factory sound by name into the edited part, as the editor loads a preset: the whole sound, then
    // its prompt and its name, which the sound's history entry takes too (no undo step of its own).
    bool loadFactorySound (const char* name)
    {
        const auto* entry = CQ7FactoryPresets::find (CQ7FactoryPresets::all(), name);
        if (entry == nullptr || ! processor.applyAISound (PresetStore::soundOf (*entry), true))
            return false;
        const int part = processor.getEditedPart();
        const auto soundName = juce::String::fromUTF8 (entry->name);
        processor.setLastPrompt (part, juce::String::fromUTF8 (entry->description));
        processor.setPartName (part, soundName);
        processor.renameCurrentHistoryEntry (part, soundName);
        return true;
    }

    // Opens the editor at a UI scale in a new host window on the desktop.
    CQ7Test::TestEditor& open (int scalePercent)
    {
        close();
        editor = rig.open();
        editor->fit = 200;
        editor->setUiScalePercent (scalePercent, false);
        window = std::make_unique<juce::Component> ("host window");
        window->addAndMakeVisible (*editor);
        editor->setTopLeftPosition (0, 0);
        window->setSize (editor->getBoundsInParent().getWidth(), editor->getBoundsInParent().getHeight());
        window->setTopLeftPosition (40, 40);
        EXPECT_TRUE (showOnDesktop (*window));
        CQ7Test::pumpFor (30);
        editor->ticks (3); // the first full refreshes
        return *editor;
    }

    // Opens the editor at a UI scale and shows a page (tab 1 SYNTH, 2 FX, 3 MOD) with a real click on its
    // tab, then the page's first refreshes.
    AdvancedPanel& openPage (int scalePercent, int tab, int page)
    {
        open (scalePercent);
        auto& shown = panel();
        EXPECT_TRUE (click (*shown.getTabStrip().getTab (tab))) << "the click reached tab " << tab;
        EXPECT_EQ (shown.getCurrentPage(), page);
        editor->ticks (3);
        return shown;
    }

    void close()
    {
        if (editor != nullptr && window != nullptr)
            window->removeChildComponent (editor.get());
        rig.close (editor);
        window.reset();
    }

    AdvancedPanel& panel() { return editor->getDrawer().getPanel(); }

    // The window peer's position of a point in c's coordinates.
    juce::Point<float> peerPoint (juce::Component& c, juce::Point<float> local)
    {
        auto* peer = window->getPeer();
        return peer->globalToLocal (c.localPointToGlobal (local));
    }

    // A left click at the centre of c; true when the press reached c (or one of its children).
    bool click (juce::Component& c)
    {
        auto* peer = window->getPeer();
        if (peer == nullptr)
            return false;
        const auto at = peerPoint (c, c.getLocalBounds().getCentre().toFloat());
        bool reached = false;
        Watch watch (c, reached);
        sendMouse (*peer, at, juce::ModifierKeys::leftButtonModifier);
        sendMouse (*peer, at, {});
        CQ7Test::pumpFor (20);
        return reached;
    }

    // A left-button drag from the centre of c by (dx, dy) logical pixels of c, in steps.
    bool drag (juce::Component& c, float dx, float dy, int steps = 8)
    {
        auto* peer = window->getPeer();
        if (peer == nullptr)
            return false;
        const auto centre = c.getLocalBounds().getCentre().toFloat();
        bool reached = false;
        Watch watch (c, reached);
        const auto down = juce::ModifierKeys::leftButtonModifier;
        sendMouse (*peer, peerPoint (c, centre), down);
        for (int i = 1; i <= steps; ++i)
        {
            const float f = (float) i / (float) steps;
            sendMouse (*peer, peerPoint (c, centre + juce::Point<float> (dx * f, dy * f)), down);
        }
        sendMouse (*peer, peerPoint (c, centre + juce::Point<float> (dx, dy)), {});
        CQ7Test::pumpFor (20);
        return reached;
    }

    // The window as the display shows it.
    juce::File picture (const juce::String& name)
    {
        CQ7Test::pumpFor (50);
        const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
        return writePng (image, name);
    }

private:
    struct Watch : juce::MouseListener
    {
        Watch (juce::Component& c, bool& flag) : target (c), reached (flag) { target.addMouseListener (this, true); }
        ~Watch() override { target.removeMouseListener (this); }
        void mouseDown (const juce::MouseEvent&) override { reached = true; }
        juce::Component& target;
        bool& reached;
    };
};
} // namespace CQ7GuiTest

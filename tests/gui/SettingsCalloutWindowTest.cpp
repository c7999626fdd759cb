// The MENU call-out and the mixer page in a window on the (virtual) display: how the call-out closes
// (Escape, a real press outside, MENU once it is older than 200 ms; not another key or a focus change),
// and snapshots of both for review.

#include "ArtefactPng.h"
#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/editor/HeaderShadow.h"
#include "ui/editor/MixerPanel.h"
#include "ui/editor/SettingsCallout.h"

#include "DesktopWindow.h"
#include "processor/PluginProcessor.h"
#include "support/FreshUserSettings.h"

#include <gtest/gtest.h>

#include <thread>

#ifndef CQ7_TEST_ARTEFACTS_DIR
#error "CQ7_TEST_ARTEFACTS_DIR must name the folder for the snapshots"
#endif

namespace
{
// A window the size of the editor without its keyboard, with MENU where the header keeps it.
struct Host : juce::Component
{
    juce::TextButton menu { "MENU" };
    HeaderShadow shadow;

    explicit Host (juce::LookAndFeel& lf)
    {
        setLookAndFeel (&lf);
        setOpaque (true);
        addAndMakeVisible (menu);
        addAndMakeVisible (shadow);
        menu.setBounds (1150, 4, 60, 24);
        shadow.setBounds (0, 32, 1280, HeaderShadow::kHeight);
        setSize (1280, 662);
    }
    ~Host() override { setLookAndFeel (nullptr); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1a1c20)); }
};

using CQ7GuiTest::writePng;

struct SettingsCalloutWindow : ::testing::Test
{
    CQ7Test::FreshUserSettings settings;
    CQ7LookAndFeel lookAndFeel;
    CaldrixAudioProcessor processor;
    Host host { lookAndFeel };
    bool buttonDown = false;

    SettingsCalloutWindow()
    {
        SettingsCallout::setMouseButtonProbeForTests ([this] { return buttonDown; });
    }
    ~SettingsCalloutWindow() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        CQ7GuiTest::pumpUntil ([] { return false; }, 50);
        SettingsCallout::setMouseButtonProbeForTests ({});
    }

    juce::CallOutBox& open (juce::WeakReference<GlobalSettingsPanel>& weak)
    {
        auto panel = std::make_unique<GlobalSettingsPanel> (processor);
        panel->setViewState (true, 200, 100);
        weak = panel.get();
        return SettingsCallout::open (std::move (panel), host.menu.getBounds(), host);
    }

    void pointerAt (juce::Point<int> local)
    {
        juce::Desktop::setMousePosition (host.localPointToGlobal (local));
        CQ7GuiTest::pumpUntil ([] { return false; }, 30);
    }
};
} // namespace

TEST_F (SettingsCalloutWindow, ClosesOnEscapeARealPressOutsideAndMenuAfter200Ms)
{
    ASSERT_TRUE (CQ7GuiTest::showOnDesktop (host));
    pointerAt ({ 300, 400 });

    juce::WeakReference<GlobalSettingsPanel> weak;
    auto& box = open (weak);
    EXPECT_EQ (box.getParentComponent(), &host);
    ASSERT_NE (weak, nullptr);
    EXPECT_EQ (weak->getWidth(), 220);
    EXPECT_EQ (weak->getHeight(), 372);
    // It hangs below MENU, pointing up at it.
    EXPECT_GT (box.getY(), host.menu.getY());
    EXPECT_LT (std::abs (box.getBounds().getCentreX() - host.menu.getBounds().getCentreX()), 120);

    CQ7GuiTest::pumpUntil ([] { return false; }, 100);
    const auto snap = host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f);
    EXPECT_GT (writePng (snap, "settings-callout@1x.png").getSize(), 0);

    // Another key, or an attempt without a press (a focus change), keeps it open.
    EXPECT_FALSE (box.keyPressed (juce::KeyPress ('a')));
    box.inputAttemptWhenModal();
    CQ7GuiTest::pumpUntil ([] { return false; }, 30);
    ASSERT_NE (weak, nullptr);

    // A real press outside closes it at once.
    buttonDown = true;
    box.inputAttemptWhenModal();
    EXPECT_TRUE (CQ7GuiTest::pumpUntil ([&weak] { return weak == nullptr; }, 2000));
    buttonDown = false;

    // Escape closes the next one.
    auto& box2 = open (weak);
    EXPECT_TRUE (box2.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (CQ7GuiTest::pumpUntil ([&weak] { return weak == nullptr; }, 2000));

    // A press on MENU: ignored while the call-out is young, closes it once it is older than 200 ms.
    auto& box3 = open (weak);
    pointerAt (host.menu.getBounds().getCentre());
    buttonDown = true;
    box3.inputAttemptWhenModal();
    CQ7GuiTest::pumpUntil ([] { return false; }, 30);
    EXPECT_NE (weak, nullptr);
    std::this_thread::sleep_for (std::chrono::milliseconds (220));
    box3.inputAttemptWhenModal();
    EXPECT_TRUE (CQ7GuiTest::pumpUntil ([&weak] { return weak == nullptr; }, 2000));
}

TEST_F (SettingsCalloutWindow, MixerPageSnapshot)
{
    MixerPanel mixer (processor);
    host.addChildComponent (mixer);
    // The panel's MIX page bounds inside a drawer of the editor's size.
    mixer.setBounds (12, 60, 1280 - 24, 560);
    processor.getPart (0)->assigned.store (true);
    processor.setPartName (0, "Warm Tine EP");
    mixer.setVisible (true);
    mixer.refresh();
    ASSERT_TRUE (CQ7GuiTest::showOnDesktop (host));
    const auto snap = host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f);
    EXPECT_GT (writePng (snap, "mixer-page@1x.png").getSize(), 0);
    EXPECT_EQ (mixer.strip (0).nameLabel().getText(), "Warm Tine EP");
    host.removeChildComponent (&mixer);
}

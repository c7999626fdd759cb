// The editor's components in one window on the (virtual) display, snapshotted at 1x and 2x for review: the
// header signed out (with the preset navigator and the undo buttons on it) and signed in at 85 %, an
// error in the status banner, and below them the part rack, the drawer, the output meter in both forms
// and the scale grip. The probes read the same colours at both scales.

#include "ArtefactPng.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/controls/CQ7Neu.h"
#include "ui/editor/AdvancedDrawer.h"
#include "ui/editor/ChannelRack.h"
#include "ui/editor/HeaderComponent.h"
#include "ui/editor/HeaderTransport.h"
#include "ui/editor/HeaderUndoRedo.h"
#include "ui/editor/OutputMeter.h"
#include "ui/editor/StatusBanner.h"
#include "ui/editor/UiScaleGrip.h"

#include "DesktopWindow.h"
#include "support/EditRig.h"
#include "support/FreshUserSettings.h"
#include "ui/controls/PaintProbe.h"

#include <gtest/gtest.h>

#ifndef CQ7_TEST_ARTEFACTS_DIR
#error "CQ7_TEST_ARTEFACTS_DIR must name the folder for the snapshots"
#endif

namespace
{
constexpr int kWindowWidth = 1000;
constexpr int kHeaderHeight = 32;
constexpr int kRowGap = 8;
constexpr int kBodyHeight = 720;

struct EditorComponents : juce::Component
{
    EditorComponents (juce::LookAndFeel& lf, CaldrixAudioProcessor& processor) : rack (processor), drawer (processor)
    {
        setLookAndFeel (&lf);
        setOpaque (true);
        setSize (kWindowWidth, kRowGap);

        // Signed out, with the navigator and the undo buttons where the editor puts them.
        const auto outRow = add (signedOut, kHeaderHeight);
        const int navigatorX = HeaderComponent::mirqTextWidth() + 96;
        addAndMakeVisible (transport);
        transport.setBounds (navigatorX, outRow.getY(), HeaderTransport::kNeededWidth, kHeaderHeight);
        transport.presetName = "Warm Tine EP";
        addAndMakeVisible (undoRedo);
        undoRedo.setBounds (transport.getRight() + 12, outRow.getY(), HeaderUndoRedo::kNeededWidth, kHeaderHeight);
        undoRedo.undoButton.setEnabled (true);

        signedIn.signedIn = true;
        signedIn.aiUsagePercent = 85.0;
        const auto inRow = add (signedIn, kHeaderHeight);
        addAndMakeVisible (meter);
        meter.setBounds (kWindowWidth - 38 - 8 - 132, inRow.getY() + 4, 132, 24);

        add (banner, 24, 12, 640);
        banner.show (StatusBanner::Error, "Preset file could not be read: unexpected end of data", {}, {}, 600000);

        // The body: the rack's column, the drawer beside it, the upright meter, the grip in the corner.
        const int top = getHeight();
        for (auto* c : std::initializer_list<juce::Component*> { &rack, &drawer, &verticalMeter, &grip })
            addAndMakeVisible (c);
        rack.setBounds (8, top, 240, kBodyHeight);
        drawer.setBounds (256, top, 280, kBodyHeight);
        verticalMeter.setBounds (556, top + 12, 24, 200);
        setSize (kWindowWidth, top + kBodyHeight + kRowGap);
        grip.setBounds (getWidth() - 16, getHeight() - 16, 16, 16);
    }

    ~EditorComponents() override { setLookAndFeel (nullptr); }

    // Puts c on the next row, height h, indented by x and width w (0: to the right edge); grows the window.
    juce::Rectangle<int> add (juce::Component& c, int h, int x = 0, int w = 0)
    {
        const juce::Rectangle<int> row (x, getHeight(), w > 0 ? w : kWindowWidth - x, h);
        addAndMakeVisible (c);
        c.setBounds (row);
        setSize (kWindowWidth, row.getBottom() + kRowGap);
        return row;
    }

    void paint (juce::Graphics& g) override { CQ7Neu::fillGround (g, getLocalBounds().toFloat()); }

    HeaderComponent signedOut;
    HeaderTransport transport;
    HeaderUndoRedo undoRedo;
    HeaderComponent signedIn;
    StatusBanner banner;
    ChannelRack rack;
    AdvancedDrawer drawer;
    OutputMeter meter, verticalMeter;
    UiScaleGrip grip;
};

using CQ7GuiTest::writePng;

} // namespace

TEST (EditorComponentsWindow, HeaderRackMeterAndBannerInOneWindowAtScaleOneAndTwo)
{
    CQ7Test::FreshUserSettings settings;
    auto processor = CQ7Test::makeEditProcessor();
    const char* names[] = { "Warm Tine EP", "Deep Sub Bass", "", "Glass Pad", "Old Lead" };
    for (int part = 0; part < 16; ++part)
    {
        processor->getPart (part)->assigned.store (part < 4);
        processor->setPartName (part, part < 5 ? names[part] : "");
    }
    processor->setEditedPart (3);

    CQ7LookAndFeel lookAndFeel;
    EditorComponents components (lookAndFeel, *processor);
    for (int row = 0; row < components.rack.getNumRows(); ++row)
        components.rack.getRow (row)->refresh (processor->getEditedPart());
    components.meter.levelSource = [] { return 1.0f; };
    components.verticalMeter.levelSource = [] { return 0.09f; };
    ASSERT_TRUE (CQ7GuiTest::showOnDesktop (components));
    components.meter.timerCallback();
    components.verticalMeter.timerCallback();

    const auto snap1 = components.createComponentSnapshot (components.getLocalBounds(), true, 1.0f);
    const auto snap2 = components.createComponentSnapshot (components.getLocalBounds(), true, 2.0f);
    ASSERT_EQ (snap1.getWidth(), components.getWidth());
    ASSERT_EQ (snap2.getWidth(), 2 * components.getWidth());
    EXPECT_GT (writePng (snap1, "editor-components@1x.png").getSize(), 0);
    EXPECT_GT (writePng (snap2, "editor-components@2x.png").getSize(), 0);

    const auto both = [&] (juce::Point<float> at, const std::function<bool (juce::Colour)>& test)
    {
        const auto one = snap1.getPixelAt (static_cast<int> (at.x), static_cast<int> (at.y));
        const auto two = snap2.getPixelAt (static_cast<int> (2.0f * at.x), static_cast<int> (2.0f * at.y));
        EXPECT_TRUE (test (one)) << one.toDisplayString (true);
        EXPECT_TRUE (test (two)) << two.toDisplayString (true);
    };

    // The person's head, the amber ring at 3 o'clock, the error box.
    const float avatarX = kWindowWidth - 24.0f;
    const float outY = (float) components.signedOut.getY();
    const float inY = (float) components.signedIn.getY();
    both ({ avatarX, outY + 11.84f },
          [] (juce::Colour c) { return static_cast<bool> (PaintProbe::exactly (c, 0xffffffff)); });
    both ({ avatarX + 6.75f, inY + 16.0f },
          [] (juce::Colour c) { return static_cast<bool> (PaintProbe::near (c, 0xffe6a04c, 2)); });
    const auto box = components.banner.getBounds().toFloat();
    both ({ box.getRight() - 40.0f, box.getCentreY() },
          [] (juce::Colour c) { return c.getRed() > c.getBlue() + 8; }); // a red tint over the ground

    // Header meter segments: area (5, 4, 94, 16) of the meter, 12 of (94 - 17.6) / 12 px.
    const float s = (94.0f - 17.6f) / 12.0f;
    const auto segment = [&] (int i)
    { return components.meter.getPosition().toFloat() + juce::Point<float> (5.0f + i * (s + 1.6f) + s / 2.0f, 12.0f); };
    const auto green = [] (juce::Colour c) { return c.getGreen() > 0xa0 && c.getRed() < 0x80; };
    const auto red = [] (juce::Colour c) { return c.getRed() > 0xc0 && c.getGreen() < 0x70; };
    both (segment (0), green);
    both (segment (7), green);
    both (segment (11), red);

    // The edited part's number is the accent, the others are dark.
    const auto numberCentre = [&] (int row)
    {
        auto& button = components.rack.getRow (row)->getNumberButton();
        return (components.rack.getPosition() + components.rack.getRow (row)->getPosition() +
                button.getBounds().getCentre())
            .toFloat();
    };
    const auto accentish = [] (juce::Colour c) { return c.getBlue() > 0x90 && c.getBlue() > c.getRed() + 0x20; };
    const auto notAccent = [] (juce::Colour c) { return c.getBlue() < 0x60; };
    both (numberCentre (3) + juce::Point<float> (6.0f, 8.0f), accentish);
    both (numberCentre (5) + juce::Point<float> (6.0f, 8.0f), notAccent);
}

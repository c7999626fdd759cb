// The part rack, the output meter and the scale grip in one window on the (virtual) display, snapshotted
// at 1x and 2x for review; the probes read the same colours at both scales.

#include "processor/PluginProcessor.h"
#include "ui/controls/CQ7Neu.h"
#include "ui/controls/SharedLookAndFeel.h"
#include "ui/editor/AdvancedDrawer.h"
#include "ui/editor/ChannelRack.h"
#include "ui/editor/OutputMeter.h"
#include "ui/editor/UiScaleGrip.h"

#include "DesktopWindow.h"
#include "support/EditRig.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#ifndef CQ7_TEST_ARTEFACTS_DIR
#error "CQ7_TEST_ARTEFACTS_DIR must name the folder for the snapshots"
#endif

namespace
{
// The look-and-feel set here is inherited by all the children, which is why one call is enough.
// The window keeps only a pointer to it, so the object passed in has to outlive the window; the
// test declares it first, so it is destroyed last.
struct Window : juce::Component
{
    Window (CQ7LookAndFeel& lf, CaldrixAudioProcessor& processor) : rack (processor), drawer (processor)
    {
        setLookAndFeel (&lf);
        addAndMakeVisible (rack);
        addAndMakeVisible (drawer);
        addAndMakeVisible (meter);
        addAndMakeVisible (verticalMeter);
        addAndMakeVisible (grip);
        // Setting the size calls resized() at once, which is what gives the children their bounds.
        setSize (600, 780);
    }

    ~Window() override { setLookAndFeel (nullptr); }

    void resized() override
    {
        // The segment probes start from this position, and their 5 px and 12 px offsets assume
        // this 132 x 24 size.
        meter.setBounds (448, 12, 132, 24);
        verticalMeter.setBounds (556, 60, 24, 200);
        rack.setBounds (8, 48, 240, 720);
        drawer.setBounds (256, 48, 280, 720);
        grip.setBounds (getWidth() - 16, getHeight() - 16, 16, 16);
    }

    void paint (juce::Graphics& g) override { CQ7Neu::fillGround (g, getLocalBounds().toFloat()); }

    ChannelRack rack;
    AdvancedDrawer drawer;
    OutputMeter meter, verticalMeter;
    UiScaleGrip grip;
};

juce::File writePng (const juce::Image& image, const juce::String& name)
{
    const juce::File dir (CQ7_TEST_ARTEFACTS_DIR);
    dir.createDirectory();
    auto file = dir.getChildFile (name);
    // A juce::FileOutputStream appends to an existing file, so without the delete a second run
    // would write the new picture behind the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName();
    return file;
}
} // namespace

TEST (RackMeterWindow, RackMeterAndGripOnTheDisplayAtScaleOneAndTwo)
{
    const CQ7Test::TempHome home;
    auto processor = CQ7Test::makeEditProcessor();
    const char* names[] = { "Warm Tine EP", "Deep Sub Bass", "", "Glass Pad", "Old Lead" };
    for (int part = 0; part < 16; ++part)
    {
        // Parts 0 to 3 are assigned. Part 2 is assigned without a name and part 4 has a name
        // without being assigned, so the rack shows both mixed cases.
        processor->getPart (part)->assigned.store (part < 4);
        processor->setPartName (part, part < 5 ? names[part] : "");
    }
    processor->setEditedPart (3);

    SharedLookAndFeel shared;
    Window window (shared.get(), *processor);
    for (int row = 0; row < window.rack.getNumRows(); ++row)
        window.rack.getRow (row)->refresh (processor->getEditedPart());
    // Full level has to light the meter up to its last segment, which the red probe reads.
    window.meter.levelSource = [] { return 1.0f; };
    window.verticalMeter.levelSource = [] { return 0.09f; };
    ASSERT_TRUE (CQ7GuiTest::showOnDesktop (window));
    // Calling the callback by hand updates the meters before the snapshots, without waiting for
    // their timers.
    window.meter.timerCallback();
    window.verticalMeter.timerCallback();

    const auto snap1 = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    const auto snap2 = window.createComponentSnapshot (window.getLocalBounds(), true, 2.0f);
    // The probes double their coordinates for the second picture, so they mean nothing unless it
    // is exactly twice as wide.
    ASSERT_EQ (snap2.getWidth(), 2 * snap1.getWidth());
    EXPECT_GT (writePng (snap1, "rack-meter@1x.png").getSize(), 0);
    EXPECT_GT (writePng (snap2, "rack-meter@2x.png").getSize(), 0);

    // Header meter segments: area (5, 4, 94, 16) of the meter, 12 of (94 - 17.6) / 12 px.
    const float s = (94.0f - 17.6f) / 12.0f;
    // Gives the middle of segment i in window coordinates. A segment is 76.4 / 12 = 6.37 px wide
    // with a 1.6 px gap, so segment 0 is probed at x = 448 + 5 + 3.18 = 456.18 and segment 11 at
    // about 543.8, both at y = 24.
    const auto segment = [&] (int i)
    { return window.meter.getPosition().toFloat() + juce::Point<float> (5.0f + i * (s + 1.6f) + s / 2.0f, 12.0f); };
    const auto both = [&] (juce::Point<float> at, const std::function<bool (juce::Colour)>& test)
    {
        const auto one = snap1.getPixelAt (static_cast<int> (at.x), static_cast<int> (at.y));
        // Doubling comes before the cut to whole pixels: 456.18 reads column 456 at 1x and 912 at
        // 2x.
        const auto two = snap2.getPixelAt (static_cast<int> (2.0f * at.x), static_cast<int> (2.0f * at.y));
        EXPECT_TRUE (test (one)) << one.toDisplayString (true);
        EXPECT_TRUE (test (two)) << two.toDisplayString (true);
    };
    const auto green = [] (juce::Colour c) { return c.getGreen() > 0xa0 && c.getRed() < 0x80; };
    const auto red = [] (juce::Colour c) { return c.getRed() > 0xc0 && c.getGreen() < 0x70; };
    both (segment (0), green);
    both (segment (7), green);
    both (segment (11), red);

    // The edited part's number is the accent, the others are dark.
    const auto numberCentre = [&] (int row)
    {
        // Each position is relative to its parent, so the three offsets add up to window
        // coordinates; another level of nesting would need another offset.
        auto& button = window.rack.getRow (row)->getNumberButton();
        return (window.rack.getPosition() + window.rack.getRow (row)->getPosition() + button.getBounds().getCentre())
            .toFloat();
    };
    // Blue must exceed red by more than 0x20, so white or a light grey does not pass as the
    // accent.
    const auto accentish = [] (juce::Colour c) { return c.getBlue() > 0x90 && c.getBlue() > c.getRed() + 0x20; };
    const auto notAccent = [] (juce::Colour c) { return c.getBlue() < 0x60; };
    both (numberCentre (3) + juce::Point<float> (6.0f, 8.0f), accentish);
    both (numberCentre (5) + juce::Point<float> (6.0f, 8.0f), notAccent);
}

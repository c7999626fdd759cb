// The on-screen keyboard on the (virtual) display with two keys held, snapshotted for review.

#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/editor/CQ7Keyboard.h"

#include "DesktopWindow.h"

#include <gtest/gtest.h>

#ifndef CQ7_TEST_ARTEFACTS_DIR
#error "CQ7_TEST_ARTEFACTS_DIR must name the folder for the snapshots"
#endif

// Draws the held keys through the look-and-feel at double scale, saves the picture, then compares
// two of its pixels.
TEST (KeyboardDrawingWindow, HeldKeysSnapshot)
{
    CQ7LookAndFeel lookAndFeel;
    juce::MidiKeyboardState state;
    CQ7Keyboard keyboard (state, juce::MidiKeyboardComponent::horizontalKeyboard);
    keyboard.setLookAndFeel (&lookAndFeel);
    keyboard.setOctaveForMiddleC (4);
    keyboard.setSize (900, 58);
    keyboard.setLowestVisibleKey (36);
    state.noteOn (1, 60, 0.8f);
    state.noteOn (1, 63, 0.8f);
    ASSERT_TRUE (CQ7GuiTest::showOnDesktop (keyboard));
    // The condition never holds, so the message loop gets the whole 100 ms to run pending work
    // before the snapshot.
    CQ7GuiTest::pumpUntil ([] { return false; }, 100);

    const auto snap = keyboard.createComponentSnapshot (keyboard.getLocalBounds(), true, 2.0f);
    const juce::File dir (CQ7_TEST_ARTEFACTS_DIR);
    dir.createDirectory();
    auto file = dir.getChildFile ("keyboard@2x.png");
    // A juce::FileOutputStream appends to an existing file, so an older picture would stay in
    // front of the new one.
    file.deleteFile();
    {
        // The stream lives only in this block; its end flushes and closes the file before the size
        // is read.
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        EXPECT_TRUE (out.openedOk() && png.writeImageToStream (snap, out));
    }
    EXPECT_GT (file.getSize(), 0);

    // Middle C held: its lower half leans toward the accent, unlike the D beside it.
    const auto c = keyboard.getRectangleForKey (60);
    const auto d = keyboard.getRectangleForKey (62);
    // Key rectangles are in component units and the snapshot has twice as many pixels each way: y
    // 46 is read from row 92.
    const auto at = [&snap] (juce::Point<float> p) { return snap.getPixelAt ((int) (2 * p.x), (int) (2 * p.y)); };
    const auto cPixel = at ({ c.getCentreX(), c.getBottom() - 12.0f });
    const auto dPixel = at ({ d.getCentreX(), d.getBottom() - 12.0f });
    // Blue minus red measures the tint alone; a plain grey gives 0 however bright it is.
    EXPECT_GT (cPixel.getBlue() - cPixel.getRed(), dPixel.getBlue() - dPixel.getRed());
    keyboard.setLookAndFeel (nullptr);
}

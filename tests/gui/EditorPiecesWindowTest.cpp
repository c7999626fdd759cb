// The editor's pieces in one window on the (virtual) display, snapshotted at 1x and 2x for review: the
// header signed out (with the preset navigator and the undo buttons on it) and signed in, and an error
// in the status banner. Each piece takes the next row; more pieces are one `add` each.

#include "ui/controls/CQ7Neu.h"
#include "ui/controls/SharedLookAndFeel.h"
#include "ui/editor/HeaderComponent.h"
#include "ui/editor/HeaderTransport.h"
#include "ui/editor/HeaderUndoRedo.h"
#include "ui/editor/StatusBanner.h"

#include "DesktopWindow.h"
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

struct EditorPieces : juce::Component
{
    explicit EditorPieces (juce::LookAndFeel& lf)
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
        add (signedIn, kHeaderHeight);

        add (banner, 24, 12, 640);
        banner.show (StatusBanner::Error, "Preset file could not be read: unexpected end of data", {}, {}, 600000);
    }

    ~EditorPieces() override { setLookAndFeel (nullptr); }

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
};

juce::File writePng (const juce::Image& image, const juce::String& name)
{
    const juce::File dir (CQ7_TEST_ARTEFACTS_DIR);
    dir.createDirectory();
    auto file = dir.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName();
    return file;
}
} // namespace

TEST (EditorPiecesWindow, HeaderTransportUndoAndBannerAtScaleOneAndTwo)
{
    CQ7Test::FreshUserSettings settings;
    SharedLookAndFeel shared;
    EditorPieces pieces (shared.get());
    ASSERT_TRUE (CQ7GuiTest::showOnDesktop (pieces));

    const auto snap1 = pieces.createComponentSnapshot (pieces.getLocalBounds(), true, 1.0f);
    const auto snap2 = pieces.createComponentSnapshot (pieces.getLocalBounds(), true, 2.0f);
    ASSERT_EQ (snap1.getWidth(), pieces.getWidth());
    ASSERT_EQ (snap2.getWidth(), 2 * pieces.getWidth());
    EXPECT_GT (writePng (snap1, "editor-pieces@1x.png").getSize(), 0);
    EXPECT_GT (writePng (snap2, "editor-pieces@2x.png").getSize(), 0);

    // The same marks at both scales: the person's head, the amber ring at 3 o'clock, the error box.
    const float avatarX = kWindowWidth - 24.0f;
    const float outY = (float) pieces.signedOut.getY();
    const float inY = (float) pieces.signedIn.getY();
    const auto box = pieces.banner.getBounds().toFloat();
    for (const auto* snap : { &snap1, &snap2 })
    {
        const float s = (float) snap->getWidth() / (float) kWindowWidth;
        const auto at = [snap, s] (float x, float y) { return snap->getPixelAt ((int) (x * s), (int) (y * s)); };
        SCOPED_TRACE (s);
        EXPECT_TRUE (PaintProbe::exactly (at (avatarX, outY + 11.84f), 0xffffffff)) << "signed-out head";
        EXPECT_TRUE (PaintProbe::near (at (avatarX + 6.75f, inY + 16.0f), 0xffe6a04c, 2)) << "85 % ring";
        const auto boxColour = at (box.getRight() - 40.0f, box.getCentreY());
        EXPECT_GT (boxColour.getRed(), boxColour.getBlue() + 8) << "a red tint over the ground";
    }
}

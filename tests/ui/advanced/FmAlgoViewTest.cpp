// The FM diagram's view: it repaints only when its picture changes, and the eight algorithms drawn in
// views of the size the "FM Algo" card gives them, written as pictures for review.

#include "PanelRig.h"

#include "gui/ArtefactPng.h"
#include "ui/advanced/CQ7FmAlgoView.h"
#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TEST (AdvFmAlgo, ViewRepaintsOnlyWhenThePictureChanges)
{
    // Declared before the view so that JUCE is running when the component is created and is shut
    // down only after it has been destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    CQ7FmAlgo::View view;
    EXPECT_EQ (view.diagram.algorithm, -1); // draws nothing before its first rebuild
    view.setVisible (true);
    // The view is made visible first because JUCE ignores repaints of a hidden component. The spy
    // goes on before the view gets its size, so the first picture is counted too.
    auto& spy = CQ7Test::RepaintSpy::installOn (view);
    view.setBounds (0, 0, 200, 100); // resized rebuilds
    EXPECT_EQ (view.diagram.algorithm, 0);
    // The first count is only given a lower limit, because resizing may cause repaints of its own.
    // The later checks compare against this value.
    const int afterFirst = spy.count;
    EXPECT_GE (afterFirst, 1);
    view.rebuild();
    view.rebuild();
    EXPECT_EQ (spy.count, afterFirst);
    view.levels[3] = 0.5f;
    view.rebuild();
    EXPECT_EQ (spy.count, afterFirst + 1);
    // An algorithm past the end is limited to 7 in the diagram. Going from 9 to 7 afterwards
    // changes the field but not the picture, so what is compared must be the finished diagram and
    // not the inputs.
    view.algorithm = 9;
    view.rebuild();
    EXPECT_EQ (view.diagram.algorithm, 7);
    const int afterClamp = spy.count;
    view.algorithm = 7; // the same picture
    view.rebuild();
    EXPECT_EQ (spy.count, afterClamp);
}

// Follows a sound from the patch to the diagram: values are written, refreshFromPatch copies them
// into the view, and the view rebuilds its layout.
TEST (AdvFmAlgo, TheCardDrawsTheAlgorithmTheEditedPartPlays)
{
    CQ7Test::PanelRig r;
    r.write ("engine", 1.0f);
    r.write ("fmAlgo", 2.0f);
    r.write ("fmOp3Level", 0.25f);
    r.write ("fmFeedback", 0.5f);
    r.panel->setPage (AdvancedPanel::synthPage);
    r.panel->refreshFromPatch();
    auto& view = *r.card ("FM Algo").fmView;
    EXPECT_EQ (view.algorithm, 2);
    EXPECT_EQ (view.diagram.algorithm, 2) << "rebuilt for it";
    EXPECT_FLOAT_EQ (view.levels[2], 0.25f);
    EXPECT_FLOAT_EQ (view.feedback, 0.5f);
    // Lays the picture out again from the view's own size and levels. A view that took over the
    // values but kept an old diagram would differ.
    EXPECT_EQ (view.diagram,
               CQ7FmAlgo::layout (2, view.levels, 0.5f, (float) view.getWidth(), (float) view.getHeight()));

    r.write ("fmAlgo", 6.0f);
    r.panel->refreshFromPatch();
    EXPECT_EQ (view.diagram.algorithm, 6) << "a new algorithm is drawn at the next refresh";
    // Installed after the refresh that brought in the new algorithm, so only the repeated refresh
    // with nothing changed is counted.
    auto& spy = CQ7Test::RepaintSpy::installOn (view);
    r.panel->refreshFromPatch();
    EXPECT_EQ (spy.count, 0) << "an unchanged sound does not repaint the diagram";
}

TEST (AdvFmAlgo, PictureOfAllEightAlgorithms)
{
    CQ7Test::PanelRig r;
    r.write ("engine", 1.0f);
    r.panel->refreshFromPatch();
    auto& shown = *r.card ("FM Algo").fmView;
    // The size is taken from the card's own view, so it has to be shown and laid out before its
    // width and height mean anything.
    ASSERT_TRUE (shown.isVisible());
    const int w = shown.getWidth(), h = shown.getHeight();
    ASSERT_GT (w, 0);
    ASSERT_GT (h, 0);

    const float levels[8][6] = { { 1, 1, 1, 1, 1, 1 },
                                 { 1, 0.8f, 0.6f, 1, 0.5f, 0.3f },
                                 { 1, 0, 1, 0, 1, 0 },
                                 { 1, 1, 0.7f, 0.4f, 0.2f, 0 },
                                 { 1, 0.5f, 1, 1, 0.5f, 0.5f },
                                 { 1, 0.3f, 0.5f, 0.7f, 0.9f, 1 },
                                 { 1, 0.8f, 0.6f, 0.4f, 0.2f, 0 },
                                 { 1, 1, 0.5f, 1, 0.5f, 0.25f } };
    for (float scale : { 1.0f, 1.5f })
    {
        const int gap = 10, cols = 4, cellW = w + 16, cellH = h + 30;
        const int width = gap + cols * (cellW + gap), height = gap + 2 * (cellH + gap);
        // Rounded up so that a scale of 1.5 does not cut off a last partial pixel. The size is
        // multiplied here while everything below draws in unscaled units through the transform.
        juce::Image image (juce::Image::ARGB, (int) std::ceil ((float) width * scale),
                           (int) std::ceil ((float) height * scale), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        CQ7Neu::fillGround (g, { 0.0f, 0.0f, (float) width, (float) height });
        for (int a = 0; a < 8; ++a)
        {
            // Four cards to a row: a = 5 gives column 1 of the second row, which is algorithm 6.
            const juce::Rectangle<int> card (gap + (a % cols) * (cellW + gap), gap + (a / cols) * (cellH + gap), cellW,
                                             cellH);
            CQ7Neu::fillSurface (g, card.toFloat().reduced (4.0f), 10.0f, 1.0f);
            g.setColour (juce::Colour (0xfff3f6f9));
            g.setFont (CQ7Fonts::bold (11.5f));
            g.drawText (juce::String (a + 1), card.getX() + 10, card.getY() + 6, 40, 14,
                        juce::Justification::centredLeft, true);
            // A separate view for each picture, painted by hand without a parent. Its bounds serve
            // both as its size and as its place in the image.
            CQ7FmAlgo::View view;
            view.algorithm = a;
            std::copy (std::begin (levels[a]), std::end (levels[a]), std::begin (view.levels));
            // Runs from 0 for the first algorithm to 1 for the last, so the pictures show the
            // loops at different strengths.
            view.feedback = a / 7.0f;
            // Resizing rebuilds the diagram, so the algorithm, levels and feedback have to be set
            // before this line. Set afterwards, they would not be in the picture without another
            // rebuild.
            view.setBounds (card.getX() + 8, card.getY() + 22, w, h);
            // Restores the origin at the end of each pass. Without it the offsets of the views
            // would add up and the later cards would be drawn in the wrong place.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (view.getPosition());
            view.paint (g);
        }
        // At the rig panel's card size; the window tests picture the editor's own card.
        CQ7GuiTest::writePng (image, scale > 1.0f ? "advanced-fm-algos-rig@150.png" : "advanced-fm-algos-rig@100.png");
    }
}
} // namespace

/*
 * Puts a dialog into a desktop window of the dialog's logical size times a scale. Opening attaches
 * the window, scales it, then centres it with the scaled size; a later scale change works from the
 * centre it has at that moment.
 */
#include "ScaledFloatingHost.h"

#include <cmath>

ScaledFloatingHost::ScaledFloatingHost (juce::Component& dialog, int width, int height)
    : content (&dialog), logicalWidth (width), logicalHeight (height)
{
    setOpaque (false);
    addAndMakeVisible (dialog);
    setSize (width, height);
}

ScaledFloatingHost::~ScaledFloatingHost()
{
    if (content != nullptr)
        removeChildComponent (content.getComponent());
}

void ScaledFloatingHost::openAt (float scale, juce::Point<int> centre)
{
    addToDesktop (0);
    applyScale (scale);
    setTopLeftPosition (centre.x - getWidth() / 2, centre.y - getHeight() / 2);
    // Undecorated windows have no transient link to the editor's window: keep it above while open.
    setAlwaysOnTop (true);
    setVisible (true);
}

void ScaledFloatingHost::applyScale (float k)
{
    const float scale = k > 0.0f ? k : 1.0f;
    const int cx = getX() + getWidth() / 2;
    const int cy = getY() + getHeight() / 2;

    if (content != nullptr)
    {
        content->setTransform (juce::AffineTransform::scale (scale));
        // The bounds stay logical because the transform enlarges them: 400 x 200 at 1.25 fills the
        // window's 500 x 250.
        content->setBounds (0, 0, logicalWidth, logicalHeight);
    }

    const int w = (int) std::nearbyint ((double) logicalWidth * scale);
    const int h = (int) std::nearbyint ((double) logicalHeight * scale);
    setSize (w, h);
    setTopLeftPosition (cx - w / 2, cy - h / 2);
}

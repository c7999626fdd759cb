#pragma once

#include "ui/controls/PopupSafeMouse.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The status banner's close button: a text button labelled "×" whose face shows the cross as two
// strokes over the look-and-feel's button face. The banner is only 18 px high, where the label in the
// caption font would come out as a dot; the strokes span half the shorter side at any scale.
class BannerCloseButton : public PopupSafeMouse<juce::TextButton>
{
public:
    BannerCloseButton();

    // The cross's two strokes in a w x h button.
    static juce::Path crossPath (float w, float h);
    static juce::Colour crossColour (bool highlighted);
    static constexpr float kStroke = 1.5f;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE (BannerCloseButton)
};

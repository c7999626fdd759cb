#include "ui/controls/GestureSafeSliderAttachment.h"

GestureSafeSliderAttachment::GestureSafeSliderAttachment (juce::RangedAudioParameter& p, juce::Slider& s,
                                                          juce::UndoManager* undoManager)
    : parameter (p), slider (&s), inner (p, s, undoManager)
{
    slider->addListener (this);
}

GestureSafeSliderAttachment::~GestureSafeSliderAttachment()
{
    slider->removeListener (this);
    // The inner attachment would go without ending the gesture its drag began.
    if (dragging)
    {
        dragging = false;
        parameter.endChangeGesture();
    }
}

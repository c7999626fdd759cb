// The parameter control's mouse: popup clicks open the menu, and a card knob's caption area is a small
// button of its own (hover, underline, click), told apart from the knob beneath by position.

#include "ui/controls/ParamControl.h"

#include "ui/controls/CQ7Fonts.h"

#include <utility>

ParamControl::CaptionHit::CaptionHit (ParamControl& o) : owner (o)
{
    // Clicks go through to the knob; the control sorts them by position.
    setInterceptsMouseClicks (false, false);
}

void ParamControl::CaptionHit::paint (juce::Graphics& g)
{
    if (owner.captionHidden || ! owner.captionLabel.isVisible())
        return;
    const float width = (float) getWidth();
    const auto& label = owner.captionLabel;
    const float textWidth = juce::jmin (width, label.getFont().getStringWidthFloat (label.getText()) + 2.0f);
    g.setColour (juce::Colour (owner.captionHover ? kHoverColour : kRestColour));
    g.fillRect (juce::Rectangle<float> ((width - textWidth) * 0.5f, (float) getHeight() - 1.0f, textWidth, 1.0f));
}

bool ParamControl::fromSlider (const juce::MouseEvent& e) const
{
    return slider != nullptr && e.eventComponent != nullptr &&
           (e.eventComponent == slider.get() || slider->isParentOf (e.eventComponent));
}

bool ParamControl::inCaptionArea (const juce::MouseEvent& e) const
{
    if (captionHit == nullptr)
        return false;
    return captionHit->getBounds().toFloat().contains (
        e.getEventRelativeTo (const_cast<ParamControl*> (this)).position);
}

void ParamControl::mouseMove (const juce::MouseEvent& e)
{
    if (! fromSlider (e))
        return;
    const bool hover = inCaptionArea (e);
    if (hover == captionHover)
        return;
    captionHover = hover;
    slider->setMouseCursor (hover ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (captionHit != nullptr)
        captionHit->repaint();
}

void ParamControl::mouseExit (const juce::MouseEvent&)
{
    if (! captionHover)
        return;
    captionHover = false;
    if (slider != nullptr)
        slider->setMouseCursor (juce::MouseCursor::NormalCursor);
    if (captionHit != nullptr)
        captionHit->repaint();
}

void ParamControl::mouseDown (const juce::MouseEvent& e)
{
    if (CQ7PopupClick::is (e))
    {
        // The value box's editor keeps its own menu (cut, copy, paste of the typed text).
        if (dynamic_cast<juce::TextEditor*> (e.eventComponent) != nullptr)
            return;
        const auto options = juce::PopupMenu::Options().withTargetComponent (this);
        auto* partner = dynamic_cast<ParamControl*> (captionPartner.getComponent());
        if (partner != nullptr && captionHit != nullptr && inCaptionArea (e))
            partner->showContextMenu (options);
        else
            showContextMenu (options);
        return;
    }
    if (synthKnob && fromSlider (e))
        captionPressed = onCaptionClick != nullptr && captionHit != nullptr && inCaptionArea (e);
}

void ParamControl::mouseUp (const juce::MouseEvent& e)
{
    if (! synthKnob)
        return;
    const bool pressed = std::exchange (captionPressed, false);
    if (pressed && ! CQ7PopupClick::is (e) && ! e.mouseWasDraggedSinceMouseDown() && inCaptionArea (e) && isEnabled())
        runCaptionClick();
}

void ParamControl::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! synthKnob || ! fromSlider (e) || inCaptionArea (e))
        return;
    // The way to type a value on a card knob, whose value box lets clicks through to the knob.
    if (! slider->isEnabled())
        return;
    for (auto* child : slider->getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
        {
            box->showEditor();
            return;
        }
}

void ParamControl::runCaptionClick()
{
    if (! isEnabled() || ! onCaptionClick)
        return;
    // A copy: the callback may replace the control's own while it runs.
    auto action = onCaptionClick;
    action();
}

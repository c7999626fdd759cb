/*
 * Lays out the preset navigator, paints its name well and passes clicks on through callbacks.
 * resized computes nameArea, which painting and both mouse handlers share, so the drawn well and
 * its clickable area stay the same. The callbacks are tested at the moment of the click and can
 * therefore be set after construction or left empty.
 */
#include "ui/editor/HeaderTransport.h"

#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"

HeaderTransport::HeaderTransport()
{
    prevButton.setButtonText ("<");
    nextButton.setButtonText (">");
    prevButton.onClick = [this]
    {
        if (onPrevious != nullptr)
            onPrevious();
    };
    nextButton.onClick = [this]
    {
        if (onNext != nullptr)
            onNext();
    };
    addAndMakeVisible (prevButton);
    addAndMakeVisible (nextButton);
}

HeaderTransport::~HeaderTransport() = default;

void HeaderTransport::resized()
{
    // Taken from the left, so a narrow navigator gives "<" its width first.
    auto inner = juce::Rectangle<int> (4, 4, juce::jmax (getWidth() - 8, 0), juce::jmax (getHeight() - 8, 0));
    // At the needed width of 284 the parts lie at 4 to 32, 37 to 247 and 252 to 280. With less
    // room ">" shrinks first, then the name.
    prevButton.setBounds (inner.removeFromLeft (kButtonWidth));
    inner.removeFromLeft (kGap);
    nameArea = inner.removeFromLeft (kNameWidth);
    inner.removeFromLeft (kGap);
    nextButton.setBounds (inner.removeFromLeft (kButtonWidth));
}

void HeaderTransport::paint (juce::Graphics& g)
{
    const auto well = nameArea.toFloat();
    CQ7Neu::fillWell (g, well, 4.0f, 1.0f);
    CQ7Neu::drawInset (g, well, 4.0f, 2.0f, 4.4f, juce::Colour (0xbf000000), 1.0f);

    // The placeholder is only painted; presetName itself stays empty.
    const auto text = presetName.isEmpty() ? juce::String ("(init patch)") : presetName;
    g.setColour (juce::Colour (0xff9ccbf0));
    g.setFont (CQ7Fonts::mono (12.0f));
    g.drawFittedText (text,
                      { nameArea.getX() + 6, nameArea.getY() + 2, juce::jmax (nameArea.getWidth() - 12, 0),
                        juce::jmax (nameArea.getHeight() - 4, 0) },
                      juce::Justification::centredLeft, 1, 0.0f);
}

void HeaderTransport::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (nameArea.contains (e.getPosition()) ? juce::MouseCursor::PointingHandCursor
                                                        : juce::MouseCursor::NormalCursor);
}

void HeaderTransport::mouseDown (const juce::MouseEvent& e)
{
    if (CQ7PopupClick::is (e))
        return;
    if (nameArea.contains (e.getPosition()) && onNameClick != nullptr)
        onNameClick();
}

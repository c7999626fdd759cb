#include "ColumnPlate.h"

ColumnPlate::ColumnPlate()
{
    setInterceptsMouseClicks (false, false);
}

ColumnPlate::~ColumnPlate() = default;

void ColumnPlate::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat().reduced (4.0f, 0.0f);
    g.setColour (juce::Colour (0xff1b1e22));
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.drawRoundedRectangle (area.reduced (0.5f), 8.0f, 1.0f);
}

#include "HeaderShadow.h"

HeaderShadow::HeaderShadow()
{
    setInterceptsMouseClicks (false, false);
}

HeaderShadow::~HeaderShadow() = default;

void HeaderShadow::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.35f), 0.0f, area.getY(),
                                             juce::Colours::transparentBlack, 0.0f, area.getBottom(), false));
    g.fillRect (area);
}

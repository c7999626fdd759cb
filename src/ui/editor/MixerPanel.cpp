/*
 * Places the mixer strips side by side, paints their shadows and passes them state from the
 * processor. A refresh asks for the edited part once and hands it to the strips, then gives each
 * strip the peak of the part with the same index. The strips compare and cache on their own, so
 * calling this on each tick is cheap when nothing changed.
 */
#include "ui/editor/MixerPanel.h"

#include "CQ7Limits.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/CQ7Neu.h"
#include "ui/editor/ElevationShadow.h"

MixerPanel::MixerPanel (CaldrixAudioProcessor& owner) : processor (owner)
{
    for (int i = 0; i < CQ7Limits::kNumParts; ++i)
        addAndMakeVisible (strips.add (new Strip (processor, i)));
}

MixerPanel::~MixerPanel() = default;

float MixerPanel::takePeak (int part)
{
    return part >= 0 && part < CQ7Limits::kNumParts ? processor.takePartPeak (part) : 0.0f;
}

void MixerPanel::refresh()
{
    const bool visible = isVisible();
    const int edited = processor.getEditedPart();
    for (int i = 0; i < strips.size(); ++i)
    {
        if (visible)
        {
            strips[i]->refreshFocus (edited);
            strips[i]->refreshLevelText();
        }
        strips[i]->updateMeter (takePeak (i));
    }
}

void MixerPanel::refreshMeters()
{
    for (int i = 0; i < strips.size(); ++i)
        strips[i]->updateMeter (takePeak (i));
}

// Catches up at once with what was skipped while hidden, instead of showing old texts until the
// next refresh.
void MixerPanel::visibilityChanged()
{
    if (! isVisible())
        return;
    const int edited = processor.getEditedPart();
    for (auto* s : strips)
    {
        s->refreshFocus (edited);
        s->refreshLevelText();
    }
}

void MixerPanel::paint (juce::Graphics& g)
{
    const float f = CQ7Elevation::depthFactor (CQ7Neu::physicalScale (g), 7.0f);
    for (auto* s : strips)
    {
        if (! s->isVisible())
            continue;
        // Same inset as the surface in Strip::paint. The panel draws the shadow because a strip's
        // own painting is clipped to its bounds.
        const juce::Rectangle<float> area (static_cast<float> (s->getX() + 1), static_cast<float> (s->getY() + 3),
                                           static_cast<float> (juce::jmax (0, s->getWidth() - 2)),
                                           static_cast<float> (juce::jmax (0, s->getHeight() - 6)));
        CQ7Elevation::draw (g, area, 6.0f, f);
    }
}

void MixerPanel::resized()
{
    const int n = strips.size();
    const int W = getWidth();
    if (n == 0 || W - 8 <= 0)
        return;
    const float step = static_cast<float> (W - 8) / static_cast<float> (n);
    // Each left edge is rounded from the exact position, so rounding errors do not add up: with a
    // step of 25.25 the fourth strip starts at 80, not at 4 + 3 * 25 = 79.
    for (int i = 0; i < n; ++i)
        strips[i]->setBounds (juce::roundToInt (4.0f + static_cast<float> (i) * step), 4, juce::roundToInt (step),
                              juce::jmax (0, getHeight() - 8));
}

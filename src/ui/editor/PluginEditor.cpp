#include "ui/editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

CaldrixAudioProcessorEditor::CaldrixAudioProcessorEditor (CaldrixAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (640, 360);
}

CaldrixAudioProcessorEditor::~CaldrixAudioProcessorEditor() = default;

void CaldrixAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e2024));
    g.setColour (juce::Colours::white);
    g.setFont (28.0f);
    g.drawText (processor.getName(), getLocalBounds(), juce::Justification::centred);
}

#include "CQ7Keyboard.h"

CQ7Keyboard::CQ7Keyboard (juce::MidiKeyboardState& state)
    : juce::MidiKeyboardComponent (state, juce::KeyboardComponentBase::horizontalKeyboard)
{
    setColour (whiteNoteColourId, juce::Colour (0xff0b0c0e));
    setColour (keySeparatorLineColourId, juce::Colours::transparentBlack);
    setColour (shadowColourId, juce::Colours::transparentBlack);
}

CQ7Keyboard::~CQ7Keyboard() = default;

#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// The on-screen keyboard at the bottom of the editor: the framework's keyboard (layout, playing, the
// labels' text) with its own look: soft white keys with a front lip, dark black keys with a tinted cap
// and cast shadows, and a shadow under the strip's top edge. Pressed draws over hovered.
class CQ7Keyboard : public juce::MidiKeyboardComponent
{
public:
    static constexpr juce::uint32 kAccent = 0xff9ccbf0;
    static constexpr float kWhiteLip = 4.0f;
    static constexpr float kTopShadow = 7.0f;

    CQ7Keyboard (juce::MidiKeyboardState&, Orientation);

    // The white key's body colours (top, bottom) in a state; pressed wins over hovered.
    static std::pair<juce::Colour, juce::Colour> whiteBody (bool down, bool over);
    // The black key's cap colours (top, bottom).
    static std::pair<juce::Colour, juce::Colour> blackCap (bool down, bool over);

    void drawWhiteNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;
    void paintOverChildren (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CQ7Keyboard)
};

#include "PendingSubsystems.h"

#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"

#include <algorithm>

//==============================================================================
PromptPanel::PromptPanel()
{
    promptEditor.setMultiLine (true);
    promptEditor.setReturnKeyStartsNewLine (true);
    promptEditor.setInputRestrictions (kMaxPromptLength);
    promptEditor.setTextToShowWhenEmpty ("Describe a new sound, or ask for a tweak like \"make it darker\"...",
                                         juce::Colour (0xffaeb6c1));
    generateButton.setTooltip ("Create a new sound from the prompt (replaces the current sound)");
    refineButton.setTooltip ("Adjust the current sound as the prompt describes (keeps the rest as is)");
    randomButton.setTooltip ("Pick a random prompt and create a new sound from it");
    signInHint.setText ("Sign in to use AI generation", juce::dontSendNotification);
    signInHint.setColour (juce::Label::textColourId, juce::Colour (0xffaeb6c1));

    generateButton.onClick = [this]
    {
        request (
            [this]
            {
                if (onGenerate)
                    onGenerate (getPromptText());
            });
    };
    refineButton.onClick = [this]
    {
        request (
            [this]
            {
                if (onRefine)
                    onRefine (getPromptText());
            });
    };
    randomButton.onClick = [this]
    {
        request (
            [this]
            {
                if (onRandom)
                    onRandom();
            });
    };
    signInButton.onClick = [this]
    {
        if (onSignInRequired)
            onSignInRequired();
    };

    for (auto* c : std::initializer_list<juce::Component*> { &promptEditor, &generateButton, &refineButton,
                                                             &randomButton, &signInHint, &signInButton })
        addAndMakeVisible (c);
}

PromptPanel::~PromptPanel() = default;

void PromptPanel::setBusy (bool isNowBusy)
{
    if (busy == isNowBusy)
        return;
    busy = isNowBusy;
    for (auto* b : { &generateButton, &refineButton, &randomButton })
        b->setEnabled (! busy);
}

void PromptPanel::setPromptText (const juce::String& text)
{
    promptEditor.setText (text, false);
}

void PromptPanel::request (const std::function<void()>& run)
{
    if (busy)
        return;
    if (canRequest && ! canRequest())
    {
        if (onSignInRequired)
            onSignInRequired();
        return;
    }
    run();
}

void PromptPanel::resized()
{
    auto area = getLocalBounds().reduced (12);
    auto buttons = area.removeFromBottom (28);
    area.removeFromBottom (8);
    promptEditor.setBounds (area);
    generateButton.setBounds (buttons.removeFromLeft (110));
    buttons.removeFromLeft (8);
    refineButton.setBounds (buttons.removeFromLeft (110));
    buttons.removeFromLeft (8);
    randomButton.setBounds (buttons.removeFromLeft (90));
    signInButton.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (8);
    signInHint.setBounds (buttons);
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The strip along the top of the editor: a raised surface with the embossed product and maker
// lettering, a "?" badge after it and the account avatar at the right end (a person glyph when signed
// out, a ring of the week's AI usage when signed in). Clicks go where things were last painted, so
// nothing on the lettering or the badge answers before the first paint. The editor sets the callbacks
// once and writes the account state directly, repainting when it changed. Message thread only.
class HeaderComponent : public juce::Component, public juce::TooltipClient
{
public:
    HeaderComponent();
    ~HeaderComponent() override;

    std::function<void()> onAccountClick;
    std::function<void()> onLogoClick;
    std::function<void()> onHelpClick;
    bool signedIn = false;
    double aiUsagePercent = -1.0; // below 0: unknown
    juce::Rectangle<int> productTextArea;
    juce::Rectangle<int> mirqTextArea;
    juce::Rectangle<int> helpBadgeArea;
    bool helpHover = false;

    // The width the maker lettering needs ("MIRQ AUDIO" in the bold face at 13, whitespace included,
    // rounded up, plus 2); the editor starts the preset navigator 96 px after it.
    static int mirqTextWidth();

    // Where the avatar answers: 28 x 24 px, 10 px from the right end.
    juce::Rectangle<int> avatarArea() const;

    // The avatar's tooltip at a point of the header; empty outside the avatar.
    juce::String tooltipAt (juce::Point<int> local) const;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    juce::String getTooltip() override;

private:
    void paintLettering (juce::Graphics&);
    void paintAvatar (juce::Graphics&);
    void setHelpHover (bool hover);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderComponent)
};

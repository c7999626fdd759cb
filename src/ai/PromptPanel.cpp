/*
 * Lays out and paints a prompt editor with keyword chips and request buttons, and turns presses
 * into callbacks. Each request button passes through request(), which either runs its action or
 * asks for sign-in. The editor's text is the single source for the chips: typing refreshes them
 * through onTextChange, while code that sets the text silently must call refreshFromText itself.
 * The busy flag, together with the panel's visibility, decides whether the timer runs; each tick
 * advances the angle that paintOverChildren draws.
 */
#include "ai/PromptPanel.h"

#include "CQ7Limits.h"
#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/controls/CQ7Neu.h"
#include "ui/editor/ElevationShadow.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kMargin = 13;        // content inset from the panel's edges
constexpr int kBottomReserve = 15; // kept free under the content
// Equals kEditorGap + kRowHeight + kKeywordGap (6 + 28 + 8), so it must change with them.
constexpr int kButtonRowRoom = 42; // the button row with its gaps
constexpr int kEditorGap = 6;
constexpr int kRowHeight = 28;
constexpr int kKeywordGap = 8;
constexpr int kGenerateWidth = 104;
constexpr int kRefineWidth = 86;
constexpr int kRefineGap = 12;
constexpr int kHintGap = 8;
constexpr int kItemHeight = 22;
constexpr int kSignInWidth = 64;
constexpr int kSignInGap = 4;
// Equals kSignInWidth + kSignInGap (64 + 4): the width the hint leaves free for the sign-in
// button.
constexpr int kHintButtonRoom = 68;
constexpr float kCardRadius = 12.0f;
constexpr float kCardDepthBase = 8.0f;
constexpr juce::uint32 kGold = 0xffd9c9a3;

// Rounds up, so that a label sized from the result is not a fraction of a pixel too narrow for its
// text.
int textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth());
}

void setCaption (juce::Button& button, const juce::String& caption)
{
    if (button.getButtonText() != caption)
    {
        button.setButtonText (caption);
        button.repaint();
    }
}
} // namespace

//==============================================================================
CQ7PromptInternal::FlatPillButton::FlatPillButton (const juce::String& caption) : PopupSafeMouse<juce::Button> (caption)
{
    setButtonText (caption);
}

void CQ7PromptInternal::FlatPillButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Inset by one pixel because the outline is stroked centred on this edge and would otherwise
    // be clipped. The max calls keep a tiny button from giving a negative size.
    const juce::Rectangle<float> pill (1.0f, 1.0f, std::max ((float) getWidth() - 2.0f, 0.0f),
                                       std::max ((float) getHeight() - 2.0f, 0.0f));
    const float radius = pill.getHeight() * 0.5f;
    const bool enabled = isEnabled();
    if (down || highlighted)
    {
        // These literals repeat kGold's RGB with their own alpha, so a new kGold has to be carried
        // over here and to the outline below.
        g.setColour (juce::Colour (down ? 0x38d9c9a3 : 0x1ad9c9a3));
        g.fillRoundedRectangle (pill, radius);
    }
    g.setColour (juce::Colour (! enabled ? 0x40d9c9a3 : (highlighted || down) ? 0xd9d9c9a3 : 0x80d9c9a3));
    g.drawRoundedRectangle (pill, radius, 1.0f);

    const juce::uint8 alpha = ! enabled ? 0x66 : (highlighted || down) ? 0xff : 0xe6;
    g.setColour (juce::Colour (kGold).withAlpha (alpha));
    g.setFont (CQ7Fonts::body (12.0f));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
PromptPanel::PromptPanel()
{
    promptEditor.setMultiLine (true, true);
    promptEditor.setReturnKeyStartsNewLine (true);
    promptEditor.setScrollbarsShown (true);
    promptEditor.setInputRestrictions (CQ7Limits::kAiMaxPromptChars);
    promptEditor.setTextToShowWhenEmpty ("Describe a new sound, or ask for a tweak like \"make it darker\"...",
                                         juce::Colour (0xffaeb6c1));
    promptEditor.setFont (CQ7Fonts::body (14.0f));
    promptEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff13161a));
    promptEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    promptEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x599ccbf0));
    // Fires for the user's edits only; the setText calls in this class pass false and refresh the
    // chips by hand.
    promptEditor.onTextChange = [this] { keywordBuilder.refreshFromText (promptEditor.getText()); };
    addAndMakeVisible (promptEditor);

    keywordBuilder.onKeywordClicked = [this] (const juce::String& term) { toggleKeyword (term); };
    addAndMakeVisible (keywordBuilder);

    // The member pointer is resolved at click time, so onGenerate and onRefine may be set or
    // replaced after construction. The click handler copies callback, as this lambda's parameters
    // are gone by then.
    const auto requestButton = [this] (juce::TextButton& button, const char* caption, const char* tooltip,
                                       std::function<void (const juce::String&)> PromptPanel::*callback)
    {
        button.setButtonText (caption);
        button.setTooltip (tooltip);
        button.setColour (CQ7LookAndFeel::glowTextColourId, juce::Colour (kGold));
        button.onClick = [this, callback]
        {
            request (
                [this, callback]
                {
                    if (this->*callback)
                        (this->*callback) (getCombinedPrompt());
                });
        };
        addAndMakeVisible (button);
    };
    requestButton (generateButton, "GENERATE", "Create a new sound from the prompt (replaces the current sound)",
                   &PromptPanel::onGenerate);
    requestButton (refineButton, "REFINE", "Adjust the current sound as the prompt describes (keeps the rest as is)",
                   &PromptPanel::onRefine);

    randomButton.setTooltip ("Pick a random prompt and create a new sound from it");
    randomButton.onClick = [this]
    {
        request (
            [this]
            {
                if (onRandom)
                    onRandom();
            });
    };
    // Added after promptEditor so that it lies above it: resized() places it inside the editor's
    // lower right corner.
    addAndMakeVisible (randomButton);

    signInHint.setText ("Sign in to use AI generation", juce::dontSendNotification);
    signInHint.setFont (CQ7Fonts::body (12.0f));
    signInHint.setColour (juce::Label::textColourId, juce::Colour (0xffaeb6c1));
    signInHint.setBorderSize ({ 0, 2, 0, 2 });
    signInHint.setJustificationType (juce::Justification::centredLeft);
    signInHint.setInterceptsMouseClicks (false, false);
    // Added hidden, like the sign-in button below; resized() reserves room for both whether or not
    // they are visible.
    addChildComponent (signInHint);

    signInButton.setButtonText ("Sign in");
    signInButton.setColour (CQ7LookAndFeel::glowTextColourId, juce::Colour (0xff9ccbf0));
    signInButton.onClick = [this]
    {
        if (onSignInRequired)
            onSignInRequired();
    };
    addChildComponent (signInButton);
}

PromptPanel::~PromptPanel()
{
    // The members are destroyed before the Timer base, so the ticks are ended here while the panel
    // is still whole.
    stopTimer();
}

// Asks canRequest anew at every press, so a changed sign-in state needs no notice to the panel. A
// refused action is dropped, not kept for after the sign-in.
void PromptPanel::request (const std::function<void()>& action)
{
    if (canRequest == nullptr || canRequest())
        action();
    else if (onSignInRequired)
        onSignInRequired();
}

void PromptPanel::setBusy (bool nowBusy)
{
    if (nowBusy == busy)
        return;
    busy = nowBusy;
    for (auto* button : std::initializer_list<juce::Button*> { &generateButton, &refineButton, &randomButton })
        button->setEnabled (! busy);
    setCaption (generateButton, busy ? "..." : "GENERATE");
    setCaption (refineButton, busy ? "..." : "REFINE");
    setCaption (randomButton, busy ? "..." : "Random");
    updateSpinnerTimer();
    // With busy now false the timer has stopped, so this repaint is what removes the last drawn
    // arc.
    repaint();
}

// Needs busy to be up to date, so setBusy assigns it first. A panel hidden while busy stops
// ticking and resumes from the same angle when shown, through visibilityChanged().
void PromptPanel::updateSpinnerTimer()
{
    if (busy && isVisible())
    {
        // Starting a running timer would restart its interval and delay the next tick.
        if (! isTimerRunning())
            startTimer (kSpinnerIntervalMs);
    }
    else
    {
        stopTimer();
    }
}

void PromptPanel::visibilityChanged()
{
    updateSpinnerTimer();
}

void PromptPanel::timerCallback()
{
    constexpr float twoPi = 6.2831855f;
    spinnerAngle += kSpinnerStep;
    // One subtraction is enough, since a step is far below a full turn: 6.10 + 0.35 = 6.45 becomes
    // about 0.17.
    if (spinnerAngle > twoPi)
        spinnerAngle -= twoPi;
    repaint();
}

void PromptPanel::setPromptText (const juce::String& text)
{
    promptEditor.setText (text.substring (0, CQ7Limits::kAiMaxPromptChars), false);
    keywordBuilder.refreshFromText (promptEditor.getText());
}

juce::String PromptPanel::getCombinedPrompt() const
{
    // Trimmed before the cut, so leading blanks do not use up the limit. Text of blanks alone
    // gives an empty prompt, which is still passed on.
    return promptEditor.getText().trim().substring (0, CQ7Limits::kAiMaxPromptChars);
}

void PromptPanel::toggleKeyword (const juce::String& term)
{
    promptEditor.setText (CQ7PromptKeywords::toggleTerm (promptEditor.getText(), term), false);
    // Puts the caret behind the new text without selecting it, so typing continues at the end.
    promptEditor.moveCaretToEnd (false);
    keywordBuilder.refreshFromText (promptEditor.getText());
}

//==============================================================================
void PromptPanel::paint (juce::Graphics& g)
{
    if (getParentComponent() != nullptr)
    {
        // The ground is filled over the whole editor's area in this panel's coordinates, so it
        // lines up with the surroundings. With the panel at (100, 50) in an 800 x 600 editor the
        // area is (-100, -50, 800, 600), hence the clip to the panel's own bounds.
        juce::Component* reference = findParentComponentOfClass<juce::AudioProcessorEditor>();
        if (reference == nullptr)
            reference = getTopLevelComponent();
        g.reduceClipRegion (getLocalBounds());
        CQ7Neu::fillGround (g, getLocalArea (reference, reference->getLocalBounds()).toFloat());
    }
    else
    {
        CQ7Neu::fillGround (g, getLocalBounds().toFloat());
    }

    const juce::Rectangle<float> card (8.0f, 8.0f, (float) std::max (getWidth() - 16, 0),
                                       (float) std::max (getHeight() - 16, 0));
    if (card.getWidth() < 4.0f || card.getHeight() < 4.0f)
        return;
    CQ7Elevation::draw (g, card, kCardRadius, CQ7Elevation::depthFactor (CQ7Neu::physicalScale (g), kCardDepthBase));
    CQ7Neu::fillSurface (g, card, kCardRadius, 1.0f);
}

// The arc spans 10 to 26 pixels from the top, which overlaps the prompt editor's corner, so
// paint() would leave it hidden beneath the editor.
void PromptPanel::paintOverChildren (juce::Graphics& g)
{
    if (! busy)
        return;
    const float cx = (float) getWidth() - 20.0f;
    const float cy = 18.0f;
    juce::Path arc;
    arc.addCentredArc (cx, cy, 8.0f, 8.0f, 0.0f, spinnerAngle,
                       spinnerAngle + 5.0f * juce::MathConstants<float>::pi / 4.0f, true);
    g.setColour (juce::Colours::white);
    g.strokePath (arc, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Hands out the height from the top: editor, button row, keywords. Each part takes at most what is
// left, so a small panel shrinks parts to zero instead of giving negative sizes.
void PromptPanel::resized()
{
    const int iw = std::max (getWidth() - 2 * kMargin, 0);
    const int ih = std::max (std::max (getHeight() - 2 * kMargin, 0) - kBottomReserve, 0);

    const int line = (int) std::ceil (CQ7Fonts::body (14.0f).getHeight());
    const int minimumEditor = 3 * line + 16;
    const int preferredEditor = 5 * line + 16;

    const int keywordSpace = std::max (ih - kButtonRowRoom - preferredEditor, 0);
    const int required = keywordBuilder.layout (iw, keywordSpace).requiredHeight;
    // The editor gives up height to the keywords, but not below three lines. For a line of 17 and
    // ih = 200 the preferred height is 101, leaving 57 for keywords. If they need 80 the editor
    // gets 78; if they need 100 it stays at 67 and they are cut to 91.
    int e = required <= keywordSpace ? preferredEditor : std::max (ih - kButtonRowRoom - required, minimumEditor);
    // In a very low panel even the minimum exceeds the content height.
    e = std::min (e, ih);

    int rest = ih - e;
    const int g1 = std::min (rest, kEditorGap);
    rest -= g1;
    const int rowY = kMargin + e + g1;
    const int h = std::min (rest, kRowHeight);
    rest -= h;

    // The row is filled from the right, with space as the width still free on the left. At iw =
    // 374, GENERATE starts at 13 + 270 and REFINE at 13 + 172, leaving 164 for the hint and its
    // button.
    int space = iw;
    const int gw = std::min (space, kGenerateWidth);
    space -= gw;
    generateButton.setBounds (kMargin + space, rowY, gw, h);
    space -= std::min (space, kRefineGap);
    const int rw = std::min (space, kRefineWidth);
    space -= rw;
    refineButton.setBounds (kMargin + space, rowY, rw, h);
    space -= std::min (space, kHintGap);

    const int itemY = rowY + (h - kItemHeight) / 2;
    const auto border = signInHint.getBorderSize();
    int hintWidth = textWidth (signInHint.getFont(), signInHint.getText()) + border.getLeftAndRight() + 2;
    // In a narrow row space - kHintButtonRoom goes negative, and the clamp then gives the hint no
    // width so the button keeps what remains.
    hintWidth = std::clamp (std::min (hintWidth, space - kHintButtonRoom), 0, space);
    signInHint.setBounds (kMargin, itemY, hintWidth, kItemHeight);
    space -= hintWidth;
    const int signInGap = std::min (space, kSignInGap);
    space -= signInGap;
    signInButton.setBounds (kMargin + hintWidth + signInGap, itemY, std::min (space, kSignInWidth), kItemHeight);

    const int g2 = std::min (rest, kKeywordGap);
    keywordBuilder.setBounds (kMargin, kMargin + e + g1 + h + g2, iw, std::min (rest - g2, required));

    promptEditor.setBounds (kMargin, kMargin, iw, e);
    // Size 70 x 22, six pixels in from the editor's right and bottom edges; needs the editor's
    // bounds set first.
    randomButton.setBounds (promptEditor.getRight() - 76, promptEditor.getBottom() - 28, 70, 22);
}

#pragma once

#include "ai/CQ7PromptKeywords.h"
#include "ui/controls/PopupSafeMouse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The keyword chips under the prompt box, in their seven labelled categories. A chip is lit while the
// prompt holds its term; a click hands the term to onKeywordClicked. The layout picks the largest font
// that keeps each category on one row within the given height, then grows the chips and spreads the
// categories into what is left. Message thread only.
class PromptKeywordBuilder : public juce::Component
{
public:
    struct Style
    {
        float fontSize = 12.0f;
        float labelFontSize = 10.0f;
        int chipHeight = 22;
        int padding = 10; // each side of a caption
        int gap = 5;      // between the chips of a row
        int rowGap = 4;   // between the wrapped rows of one category
        int labelWidth = 92;
    };

    struct Placement
    {
        Style style;
        std::vector<juce::Rectangle<int>> chips;  // chip order
        std::vector<juce::Rectangle<int>> labels; // category order
        std::vector<int> rows;                    // chip rows of each category
        int categoryGap = 0;
        int requiredHeight = 0;
        bool fits = true; // every category on one row
    };

    class Chip : public PopupSafeMouse<juce::Button>
    {
    public:
        explicit Chip (const CQ7PromptKeywords::Keyword&);

        const CQ7PromptKeywords::Keyword& keyword;
        Style style;

    protected:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    PromptKeywordBuilder();
    ~PromptKeywordBuilder() override;

    // The placement at this width, font size, gap between categories and chip height (0: from the font).
    Placement place (int width, float fontSize, int categoryGap, int chipHeight) const;
    // The placement that suits width x height best.
    Placement layout (int width, int height) const;
    // Lights the chips whose terms the prompt holds.
    void refreshFromText (const juce::String& prompt);

    void resized() override;

    int getNumChips() const noexcept { return (int) chips.size(); }
    Chip& getChip (int index) const { return *chips[(size_t) index]; }
    juce::Label& getCategoryLabel (int index) const { return *labels[(size_t) index]; }

    std::function<void (const juce::String& term)> onKeywordClicked;

    // place() runs since construction.
    mutable int placeCalls = 0;

private:
    std::vector<std::unique_ptr<juce::Label>> labels;
    std::vector<std::unique_ptr<Chip>> chips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PromptKeywordBuilder)
};

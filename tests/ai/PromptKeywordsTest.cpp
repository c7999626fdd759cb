// The keyword vocabulary, the chip's text rules and the builder's layout: counts, matching whole
// comma-separated items, the toggle's removals and additions, and the placements at sizes that fit,
// wrap or leave room to grow.

#include "CQ7Limits.h"
#include "ai/CQ7PromptKeywords.h"
#include "ai/PromptKeywordBuilder.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using namespace CQ7PromptKeywords;

const Keyword& keywordLabelled (const char* label)
{
    for (const auto& category : categories())
        for (const auto& keyword : category.keywords)
            if (juce::String (keyword.label) == label)
                return keyword;
    static const Keyword none { "", "" };
    ADD_FAILURE() << label;
    return none;
}

// The framework's GUI side and one builder.
struct Rig
{
    juce::ScopedJuceInitialiser_GUI gui;
    PromptKeywordBuilder builder;
};
} // namespace

TEST (PromptKeywords, TableAndMatching)
{
    const auto& table = categories();
    const int expected[] = { 13, 18, 14, 6, 6, 7, 10 };
    ASSERT_EQ (table.size(), std::size (expected));
    int total = 0, differing = 0;
    for (std::size_t c = 0; c < table.size(); ++c)
    {
        EXPECT_EQ ((int) table[c].keywords.size(), expected[c]) << table[c].label;
        total += (int) table[c].keywords.size();
        for (const auto& k : table[c].keywords)
            differing += juce::String (k.label) != k.term ? 1 : 0;
    }
    EXPECT_EQ (total, 74);
    EXPECT_EQ (differing, 3);
    EXPECT_STREQ (keywordLabelled ("E.Piano").term, "electric piano");
    EXPECT_STREQ (keywordLabelled ("Perc").term, "percussion");
    EXPECT_STREQ (keywordLabelled ("FX").term, "sound effect");

    struct Case
    {
        const char* prompt;
        const char* term;
        bool match;
    };
    const Case cases[] = {
        { "dark pad", "Dark", false },
        { "dark pad", "Pad", false },
        { "warm, dark , airy", "Dark", true },
        { " dark ", "Dark", true },
        { "DARK", " dark ", true },
        { "dark,", "", false },
        { ",,", "  ", false },
        { "", "Dark", false },
        { "bright, electric piano", "electric piano", true },
        { "bright, E.Piano", "electric piano", false },
        { "hall,\nroom", "Room", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (containsTerm (c.prompt, c.term), c.match) << "'" << c.prompt << "' / '" << c.term << "'";
}

TEST (PromptKeywords, ToggleTerm)
{
    struct Case
    {
        const char* before;
        const char* term;
        const char* after;
    };
    const Case cases[] = {
        { "warm, Dark, airy", "Dark", "warm, airy" },
        { "Dark, airy", "Dark", "airy" },
        { "warm, Dark", "Dark", "warm" },
        { "Dark", "Dark", "" },
        { "warm pad", "Bright", "warm pad, Bright" },
        { "warm,", "Bright", "warm, Bright" },
        { "", "sound effect", "sound effect" },
        { "Warm, warm", "Warm", "" },
        { " Dark , airy", "Dark", "airy" },
        { "warm , Dark", "Dark", "warm" },
        { "warm, Dark,  ", "Dark", "warm" },
        { "dark, warm, DARK, airy", "Dark", "warm, airy" },
        { "   \n", "Pad", "Pad" },
        { "warm  \n", "Pad", "warm, Pad" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (toggleTerm (c.before, c.term), juce::String (c.after)) << "'" << c.before << "' / " << c.term;

    // Adding to a long prompt keeps its first 2000 code points, so the term is cut.
    const auto long1995 = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 1995);
    const auto grown = toggleTerm (long1995, "Bright");
    EXPECT_EQ (grown.length(), CQ7Limits::kAiMaxPromptChars);
    EXPECT_EQ (grown, long1995 + ", Bri");
}

TEST (PromptKeywords, NarrowerThanTheLabelColumn)
{
    Rig rig;
    auto& builder = rig.builder;
    const auto p = builder.place (40, 12.0f, 8, 0);
    EXPECT_GT (p.style.labelWidth, 40);
    EXPECT_FALSE (p.fits);
    for (std::size_t i = 0; i < p.chips.size(); ++i)
        EXPECT_EQ (p.chips[i].getX(), p.style.labelWidth) << i;
    // Every chip alone on its row: the rows of the categories add up to the chips.
    int rows = 0;
    for (int r : p.rows)
        rows += r;
    EXPECT_EQ (rows, 74);
    EXPECT_EQ (builder.layout (40, 100000).style.fontSize, 12.0f);
}

TEST (PromptKeywords, LayoutProperties)
{
    Rig rig;
    auto& builder = rig.builder;
    // Tall: the largest size, chips grown to at most 30, categories spread by at most 10 more.
    const auto tall = builder.layout (2000, 5000);
    EXPECT_TRUE (tall.fits);
    EXPECT_EQ (tall.style.fontSize, 15.0f);
    EXPECT_EQ (tall.style.chipHeight, 30);
    EXPECT_EQ (tall.categoryGap, 18);
    EXPECT_LE (tall.requiredHeight, 5000);

    // Nothing fits: size 12, wrapped, even taller than the space.
    const auto cramped = builder.layout (300, 50);
    EXPECT_EQ (cramped.style.fontSize, 12.0f);
    EXPECT_FALSE (cramped.fits);
    EXPECT_GT (cramped.requiredHeight, 50);
    EXPECT_EQ (cramped.style.chipHeight, 22);

    // Across widths and heights: the size chosen is the largest whose one-row placement fits, the
    // result never exceeds a space it fits in, and one layout calls place at most 16 times.
    const float sizes[] = { 15.0f, 14.5f, 14.0f, 13.5f, 13.0f, 12.5f, 12.0f };
    for (int width : { 700, 900, 1100, 1400 })
        for (int height : { 150, 200, 230, 260, 300, 400 })
        {
            const int before = builder.placeCalls;
            const auto p = builder.layout (width, height);
            EXPECT_LE (builder.placeCalls - before, 16) << width << " x " << height;
            if (! p.fits || p.requiredHeight > height)
            {
                // Nothing fitted: the smallest size at its own chip height, whatever its height.
                EXPECT_EQ (p.style.fontSize, 12.0f);
                EXPECT_EQ (p.style.chipHeight, 22);
                continue;
            }
            EXPECT_LE (p.style.chipHeight, 30);
            EXPECT_LE (p.categoryGap, 18);
            for (float size : sizes)
            {
                if (size <= p.style.fontSize)
                    break;
                const auto larger = builder.place (width, size, 8, 0);
                EXPECT_FALSE (larger.fits && larger.requiredHeight <= height)
                    << width << " x " << height << ": " << size << " fits but " << p.style.fontSize << " was chosen";
            }
        }
}

TEST (PromptKeywords, ChipsLightFromTheText)
{
    Rig rig;
    auto& builder = rig.builder;
    builder.setBounds (0, 0, 900, 300);
    builder.refreshFromText ("electric piano, warm , E.Piano");
    for (int i = 0; i < builder.getNumChips(); ++i)
    {
        const juce::String label (builder.getChip (i).keyword.label);
        EXPECT_EQ (builder.getChip (i).getToggleState(), label == "E.Piano" || label == "Warm") << label;
    }
    // A click hands the term over; the chip's state follows only the text.
    juce::String clicked;
    builder.onKeywordClicked = [&clicked] (const juce::String& term) { clicked = term; };
    for (int i = 0; i < builder.getNumChips(); ++i)
        if (juce::String (builder.getChip (i).keyword.label) == "FX")
        {
            builder.getChip (i).triggerClick();
            CQ7Test::pumpMessages();
            EXPECT_EQ (clicked, "sound effect");
            EXPECT_FALSE (builder.getChip (i).getToggleState());
        }
}

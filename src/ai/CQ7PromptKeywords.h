#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The keyword chips' vocabulary: seven categories of words a prompt is built from, and the text rules
// of a chip: whether a prompt holds its term as one comma-separated item, and what a click on it makes
// of a prompt. Pure functions; the table is built once on first use (any thread) and never changes.
namespace CQ7PromptKeywords
{
struct Keyword
{
    const char* label; // the chip's caption
    const char* term;  // what goes into the prompt
};

struct Category
{
    const char* label;
    std::vector<Keyword> keywords;
};

const std::vector<Category>& categories();

// True when one comma-separated item of prompt, trimmed, equals the trimmed term ignoring case; never
// for a blank term.
bool containsTerm (const juce::String& prompt, const juce::String& term);

// The prompt after a click on the chip of term: every item equal to it removed with its separator when
// the prompt holds it, else the term appended as a new item; cut to the prompt's length limit.
juce::String toggleTerm (const juce::String& prompt, const juce::String& term);
} // namespace CQ7PromptKeywords

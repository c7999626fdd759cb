#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// "Random": ready-made prompts in ten categories, and the draw that picks one without repeating the
// previous category (unless the generator insists four times in a row).
namespace CQ7Surprise
{
struct Category
{
    const char* name;
    juce::StringArray prompts;
};

// The ten categories of five prompts each, built once on first use (any thread).
const juce::Array<Category>& pool();

struct Draw
{
    int category = -1;
    juce::String prompt;
};

// A value in 0 .. n - 1 for n > 0.
using DrawSource = std::function<int (int n)>;

// One category, redrawn at most three times while it equals previousCategory, then one of its prompts.
Draw draw (int previousCategory, const DrawSource& nextInt);

// The calling thread's generator, seeded from the system on its first use.
juce::Random& generator();
} // namespace CQ7Surprise

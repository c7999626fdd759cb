#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

// Hostile plug-in states, made from a valid one by a fixed-seed generator (never kept as files):
// random bytes, truncation at every length, flipped bits, mutated XML, deep nesting, elements with
// very many attributes and values full of character references. Cases are made one at a time, so
// even the full corpus never sits in memory.
namespace CQ7Test::StateFuzz
{
enum class Kind
{
    randomBytes,
    truncation,
    flippedBytes,
    mutatedXml,
    deepNesting,
    manyAttributes,
    entities
};

inline constexpr Kind kKinds[] = { Kind::randomBytes, Kind::truncation,     Kind::flippedBytes, Kind::mutatedXml,
                                   Kind::deepNesting, Kind::manyAttributes, Kind::entities };

const char* nameOf (Kind kind) noexcept;

struct Options
{
    int perKind = 30;         // cases of each kind but truncation
    bool everyLength = false; // truncation at every length; otherwise about 300 lengths
    int largestCount = 20000; // most nesting levels, attributes or references in one case
    std::uint32_t seed = 20260316;
};

struct Case
{
    Kind kind;
    int number;
    juce::MemoryBlock block;
};

// The framework's container around a text (magic number, the text's length, the text, a zero).
juce::MemoryBlock containerOf (const std::string& text);

// The text of a container made by containerOf or by a save.
std::string textOf (const juce::MemoryBlock& block);

void generate (const juce::MemoryBlock& valid, const Options& options, const std::function<void (const Case&)>& visit);
} // namespace CQ7Test::StateFuzz

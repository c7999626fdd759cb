#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Which controls do nothing in the current sound: a fixed table of rules, each naming a trigger
// parameter and the controls (and optionally a card) that are inaudible while it is off or on. Dimming is
// visual only; the panel applies the result. Message thread only.
namespace CQ7SynthCard
{
// Synth rules name per-part parameters; FxFrame rules name effect frames by legacy ID and are evaluated
// per effect card.
enum class Scope : int
{
    Synth = 0,
    FxFrame = 1,
};

struct Trigger
{
    std::string id;
    bool whenOn = false;    // fires above 0.5; else at or below 0.0001
    bool magnitude = false; // the off test looks at |value| (a bipolar amount)
};

struct DimRule
{
    std::vector<Trigger> triggers; // fires when any trigger fires
    std::vector<std::string> targets;
    std::string sectionTitle; // card painted dimmed while the rule fires; empty for none
    std::string note;
    Scope scope = Scope::Synth;
};

struct DimResult
{
    std::set<std::string> ids;
    std::set<std::string> sectionTitles;
};

// The 26 rules, built on first use.
const std::vector<DimRule>& dimRules();

// Whether a trigger fires for a value; NaN fires neither test.
bool fires (const Trigger& trigger, float value) noexcept;

// The targets and card titles of every rule of the scope that fires; a trigger the reader has no value
// for neither fires nor blocks.
DimResult evaluateDim (Scope scope, const std::function<std::optional<float> (const std::string&)>& read);
} // namespace CQ7SynthCard

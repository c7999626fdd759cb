#pragma once

#include "ui/controls/CQ7SynthCardTier.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace CQ7SynthCard
{
// One row of a tier table: a parameter ID (compared byte for byte) and its tier.
struct TierEntry
{
    std::string id;
    Tier tier = Tier::None;
};

// The tiers of the SYNTH and MOD cards' parameters: every ID at most once, no None rows. Built on
// first use and kept for the life of the module.
const std::vector<TierEntry>& tierTable();

// The tier of a parameter ID; None for any ID not in the table (case and blanks matter).
Tier tierOf (const juce::String& id);

// The knob pairs that share one cell: the shown knob while the switch is off, the alternate while it is
// on. The switch itself gets no cell; a click on the visible knob's caption flips it.
struct SwapRule
{
    std::string shownId;
    std::string alternateId;
    std::string switchId;
    std::string shownTooltip;
    std::string alternateTooltip;
};

// The six operator frequency pairs, operator order; built on first use.
const std::vector<SwapRule>& swapRules();

// The first rule whose shown, alternate or switch ID is exactly id, or null.
const SwapRule* swapRuleForShown (const std::string& id);
const SwapRule* swapRuleForAlternate (const std::string& id);
const SwapRule* swapRuleForSwitch (const std::string& id);
} // namespace CQ7SynthCard

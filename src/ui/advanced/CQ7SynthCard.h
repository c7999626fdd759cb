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
} // namespace CQ7SynthCard

#pragma once

#include "ui/advanced/CQ7FxFigures.h"

#include <cstdint>

class CaldrixAudioProcessor;

// The live overlay of an effect card: what the edited part's running unit in the card's slot shows
// on the card's figure. Message thread; it never waits for the audio side.
namespace CQ7FxFig
{
// A reading counts while the part has run a block within this long: a stopped host or a bypassed
// plug-in clears the overlay within a few editor ticks.
constexpr std::uint32_t kMaxReadingAgeMs = 250;

// A block stamped at lastBlockMs is recent at nowMs: there was one (0 means none since prepare) and it
// is at most the reading's age limit old, counted across the 32-bit wrap.
bool isRecent (std::uint32_t nowMs, std::uint32_t lastBlockMs) noexcept;

// Kind 0 while the part has not run a block recently or the slot holds no unit of `kind`; else the
// overlay of the unit's reading on the figure drawn from `frame`. The caller skips hidden graphs and
// switched-off slots itself.
Overlay liveOverlay (CaldrixAudioProcessor& processor, int slot, int kind, const FrameReader& frame);
} // namespace CQ7FxFig

#pragma once

// The knob tiers of the advanced panel's cards: how prominently a parameter control is drawn. Only
// Primary and Secondary make a card knob; the others keep the control's own widget.
namespace CQ7SynthCard
{
enum class Tier : int
{
    None = 0,
    Primary = 1,
    Secondary = 2,
    Selector = 3,
    Switch = 4,
    Step = 5
};
} // namespace CQ7SynthCard

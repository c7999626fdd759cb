#pragma once

// Whether the effects' wide clones may run sixteen float lanes: true where the processor holds
// them in one register (AVX-512) and the clones are built. A wide clone asks it at run time and
// takes eight lanes otherwise; sixteen lanes split over two AVX2 registers cost more than eight.
namespace FxLaneWidth
{
bool sixteen() noexcept;
} // namespace FxLaneWidth

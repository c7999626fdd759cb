#pragma once

// Sixteen float lanes for the effects' simplest passes (the distortion's curve and limit) where the
// processor holds them in one register (AVX-512): such a pass has a version compiled for it
// (CQ7_FX_SIXTEEN, where CQ7_FX_HAS_SIXTEEN is 1) that the code takes when sixteen() says so, and
// its eight-lane clones otherwise; sixteen lanes split over two AVX2 registers cost more than
// eight. The same builds as the wide clones (CQ7SimdWide.h) have them.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_ADDRESS__) &&             \
    ! defined(__SANITIZE_THREAD__)
#define CQ7_FX_HAS_SIXTEEN 1
#define CQ7_FX_SIXTEEN __attribute__ ((target ("avx512f")))
#else
#define CQ7_FX_HAS_SIXTEEN 0
#define CQ7_FX_SIXTEEN
#endif

namespace FxLaneWidth
{
bool sixteen() noexcept;
} // namespace FxLaneWidth

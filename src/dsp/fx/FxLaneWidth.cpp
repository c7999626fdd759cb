#include "dsp/fx/FxLaneWidth.h"

namespace
{
// The same condition as the wide clones' (CQ7SimdWide.h).
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_ADDRESS__) &&             \
    ! defined(__SANITIZE_THREAD__)
bool machineHasSixteen() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f");
}
#else
bool machineHasSixteen() noexcept
{
    return false;
}
#endif

const bool kSixteen = machineHasSixteen();
} // namespace

bool FxLaneWidth::sixteen() noexcept
{
    return kSixteen;
}

/*
 * Settles once, at static initialisation, whether sixteen lanes may be used; builds without the
 * AVX-512 versions answer false.
 */
#include "dsp/fx/FxLaneWidth.h"

namespace
{
#if CQ7_FX_HAS_SIXTEEN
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

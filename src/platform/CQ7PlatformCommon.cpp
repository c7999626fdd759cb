#include "platform/CQ7Platform.h"

#include <atomic>

namespace CQ7Platform
{
namespace detail
{
int systemPerformanceCoreCount();
std::atomic<int> coreOverride { 0 };
} // namespace detail

int performanceCoreCount()
{
    const int forced = detail::coreOverride.load (std::memory_order_relaxed);
    if (forced > 0)
        return forced;
    const int cores = detail::systemPerformanceCoreCount();
    return cores > 0 ? cores : 1;
}

void setPerformanceCoreCountOverrideForTests (int cores)
{
    detail::coreOverride.store (cores, std::memory_order_relaxed);
}
} // namespace CQ7Platform

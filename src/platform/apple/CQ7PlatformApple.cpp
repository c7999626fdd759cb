#include "platform/CQ7Platform.h"

#include <juce_core/juce_core.h>

#include <sys/sysctl.h>
#include <sys/types.h>

namespace CQ7Platform::detail
{
// Performance cores on chips with two core kinds; physical cores elsewhere.
int systemPerformanceCoreCount()
{
    int cores = 0;
    size_t size = sizeof (cores);
    if (sysctlbyname ("hw.perflevel0.physicalcpu", &cores, &size, nullptr, 0) == 0 && cores > 0)
        return cores;
    return juce::SystemStats::getNumPhysicalCpus();
}
} // namespace CQ7Platform::detail

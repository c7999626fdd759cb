#include "platform/CQ7Platform.h"

#include <juce_core/juce_core.h>

namespace CQ7Platform::detail
{
// Linux does not tell performance and efficiency cores apart: every physical core counts.
int systemPerformanceCoreCount()
{
    return juce::SystemStats::getNumPhysicalCpus();
}
} // namespace CQ7Platform::detail

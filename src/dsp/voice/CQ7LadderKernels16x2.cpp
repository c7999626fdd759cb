#include "dsp/voice/CQ7LadderPasses.h"

// The 2x saturating passes of sixteen lanes.
namespace CQ7Kern::LadderPass
{
CQ7_KERNEL_ENTRY void oversampledLanes16 (LadderNlData<F16>& d, int k)
{
    oversampledByType (d, k);
}
} // namespace CQ7Kern::LadderPass

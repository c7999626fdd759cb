#include "dsp/voice/CQ7LadderPasses.h"
#include "dsp/voice/CQ7LinearPasses.h"

// The filter kernel entries of sixteen-lane passes; the 2x saturating passes are in
// CQ7LadderKernels16x2.cpp.
namespace CQ7Kern
{
CQ7_KERNEL_ENTRY void linearLanes (LinearData<16>& d, int mode)
{
    LadderPass::linearByMode (d, mode);
}

CQ7_KERNEL_ENTRY void saturatingLanes (LadderNlData<CQ7Simd::F16>& d, int k, bool oversampled)
{
    if (oversampled)
        LadderPass::oversampledLanes16 (d, k);
    else
        LadderPass::baseRateByType (d, k);
}
} // namespace CQ7Kern

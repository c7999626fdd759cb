#include "dsp/voice/CQ7LadderPasses.h"
#include "dsp/voice/CQ7LinearPasses.h"

// The filter kernel entries of eight-lane passes.
namespace CQ7Kern
{
CQ7_KERNEL_ENTRY void linearLanes (LinearData<8>& d, int mode)
{
    LadderPass::linearByMode (d, mode);
}

CQ7_KERNEL_ENTRY void saturatingLanes (LadderNlData<CQ7Simd::F8>& d, int k, bool oversampled)
{
    LadderPass::saturatingByType (d, k, oversampled);
}
} // namespace CQ7Kern

/*
 * Adapts the filter kernel to the effect slot interface: applyParams sets the kernel from six
 * slots, and both audio paths run the same per-sample filter, so they give the same result.
 */
#include "dsp/fx/FilterFxUnit.h"

#include "params/SafeInt.h"

// Zeroes the follower and publishes kNoReading, as liveReading would otherwise go on returning the
// last stored value.
void FilterFxUnit::enterSleep()
{
    filter.follower = 0.0f;
    filter.reading.store (MasterFilterFx::kNoReading, std::memory_order_relaxed);
}

// The rate stays the one given to prepare.
void FilterFxUnit::applyParams (const CQ7Fx::SlotReader& params, double, double)
{
    filter.setParameters (CQ7SafeInt::truncate ((double) params[0]), params[1], params[2], params[3], params[4],
                          params[5]);
}

FxUnit::Stereo FilterFxUnit::processSample (float left, float right)
{
    const auto out = filter.process (left, right);
    return { out.left, out.right };
}

void FilterFxUnit::processSteady (float* left, float* right, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const auto out = filter.process (left[i], right[i]);
        left[i] = out.left;
        right[i] = out.right;
    }
}

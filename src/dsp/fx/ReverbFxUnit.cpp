/*
 * Adapts the reverb kernel to an effect slot: parameters reach it by index, and single samples and
 * blocks run through the same kernel state.
 */
#include "dsp/fx/ReverbFxUnit.h"

void ReverbFxUnit::prepare (double rate, int)
{
    reverb.prepare (rate);
}

// The kernel keeps the rate it was prepared for.
void ReverbFxUnit::applyParams (const CQ7Fx::SlotReader& params, double, double)
{
    // Values pass on as read, neither clamped nor rounded, so mode arrives as a float.
    ReverbFx::Settings s;
    s.mode = params[0];
    s.size = params[1];
    s.mix = params[2];
    s.damping = params[3];
    s.width = params[4];
    s.shimmer = params[5];
    s.preDelayMs = params[6];
    s.lowCutHz = params[7];
    reverb.apply (s);
}

FxUnit::Stereo ReverbFxUnit::processSample (float left, float right)
{
    const auto out = reverb.process (left, right);
    // The kernel's Stereo is a separate type from the base's, hence the repacking.
    return { out.left, out.right };
}

void ReverbFxUnit::processSteady (float* left, float* right, int n)
{
    reverb.processBlock (left, right, n);
}

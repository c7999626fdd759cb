/*
 * Forwards an effect slot's calls to the echo kernel, which owns the lines, and unpacks the slot's
 * parameters by position into its settings.
 */
#include "dsp/fx/DelayFxUnit.h"

void DelayFxUnit::prepare (double rate, int)
{
    // Allocates the lines, so it must stay off the audio thread.
    delay.prepare (rate);
}

// The kernel keeps the rate it was prepared for.
void DelayFxUnit::applyParams (const CQ7Fx::SlotReader& params, double tempo, double)
{
    DelayFx::Settings s;
    s.time = params[0];
    s.width = params[1];
    s.feedback = params[2];
    s.mix = params[3];
    s.lowCutHz = params[4];
    s.highCutHz = params[5];
    s.pingPong = params[6];
    s.wowRate = params[7];
    s.flutterDepth = params[8];
    delay.apply (s, tempo);
}

FxUnit::Stereo DelayFxUnit::processSample (float left, float right)
{
    const auto out = delay.process (left, right);
    // The kernel's Stereo is a separate type, hence the member-wise copy.
    return { out.left, out.right };
}

void DelayFxUnit::processSteady (float* left, float* right, int n)
{
    delay.processBlock (left, right, n);
}

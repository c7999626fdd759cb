#include "dsp/fx/EqFxUnit.h"

void EqFxUnit::prepare (double rate, int)
{
    eq.prepare (rate);
}

// Every call recomputes all four bands: cheap enough to run on every sample of a glide. The rate
// stays the one given to prepare.
void EqFxUnit::applyParams (const CQ7Fx::SlotReader& params, double, double)
{
    midOn = params[5] > 0.5f;
    hpLpOn = params[0] > 0.5f;
    eq.setHighPass (params[1], params[2]);
    eq.setMid (ParaEQ::mid1, params[6], params[7], params[8]);
    eq.setMid (ParaEQ::mid2, params[9], params[10], params[11]);
    eq.setLowPass (params[3], params[4]);
    eq.sectionOn[ParaEQ::highPass] = hpLpOn;
    eq.sectionOn[ParaEQ::mid1] = midOn;
    eq.sectionOn[ParaEQ::mid2] = midOn;
    eq.sectionOn[ParaEQ::lowPass] = hpLpOn;
}

FxUnit::Stereo EqFxUnit::processSample (float left, float right)
{
    const auto out = eq.process (left, right);
    return { out.left, out.right };
}

void EqFxUnit::processSteady (float* left, float* right, int n)
{
    eq.processBlock (left, right, n);
}

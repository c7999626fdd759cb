#pragma once

#include "dsp/fx/FxUnit.h"
#include "dsp/fx/ParaEQ.h"

// The EQ kind of an effect slot: one switch for the low and high cut, one for the two mid bands.
// With both off the unit is inactive and the chain passes the signal by it.
class EqFxUnit final : public FxUnit
{
public:
    int kind() const override { return (int) FxKind::EQ; }
    void prepare (double rate, int blockSize) override;
    bool isActive() const override { return hpLpOn || midOn; }
    void resetUnit() override { eq.clearState(); }
    void applyParams (const CQ7Fx::SlotReader& params, double bpm, double sampleRate) override;
    Stereo processSample (float left, float right) override;
    void processSteady (float* left, float* right, int n) override;

    ParaEQ eq;
    bool midOn = false;
    bool hpLpOn = false;
};

#pragma once

#include "dsp/fx/FxUnit.h"
#include "dsp/fx/MasterFilterFx.h"

// The Filter kind of an effect slot: the base's glides and fades around the state-variable filter
// kernel. A type switch keeps the filter's state; the base's fade to dry hides the change. Its live
// reading is the effective cutoff.
class FilterFxUnit final : public FxUnit
{
public:
    int kind() const override { return (int) FxKind::Filter; }
    void prepare (double rate, int) override { filter.prepare (rate); }
    float liveReading() const override { return filter.reading.load (std::memory_order_relaxed); }
    void resetModulationPhase() override { filter.lfoPhase = 0.0f; }
    void enterSleep() override;
    void resetUnit() override { filter.reset(); }
    void applyParams (const CQ7Fx::SlotReader& params, double bpm, double sampleRate) override;
    Stereo processSample (float left, float right) override;
    void processSteady (float* left, float* right, int n) override;

    MasterFilterFx filter;
};

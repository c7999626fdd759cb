#pragma once

#include "dsp/fx/DelayFx.h"
#include "dsp/fx/FxUnit.h"

// The Delay kind of an effect slot: the base's glides and fades around the echo kernel. A new time
// or routing keeps the repeats already in the lines.
class DelayFxUnit final : public FxUnit
{
public:
    int kind() const override { return (int) FxKind::Delay; }
    void prepare (double rate, int blockSize) override;
    std::size_t heapBytes() const override { return delay.heapBytes(); }
    void resetModulationPhase() override { delay.restartModulation(); }
    // The echoes of the last input arrive one delay time later.
    float silenceHoldSeconds() const override { return delay.holdSeconds(); }
    float hiddenTailLevel() const override { return delay.tailLevel(); }
    void resetUnit() override { delay.reset(); }
    void applyParams (const CQ7Fx::SlotReader& params, double bpm, double sampleRate) override;
    Stereo processSample (float left, float right) override;
    void processSteady (float* left, float* right, int n) override;

    DelayFx delay;
};

#pragma once

#include "dsp/fx/FxUnit.h"
#include "dsp/fx/ReverbFx.h"

// The Reverb kind of an effect slot: the base's glides and fades around the reverb kernel. A mode
// change starts the new voicing from silence; other changes act on the running tail.
class ReverbFxUnit final : public FxUnit
{
public:
    int kind() const override { return (int) FxKind::Reverb; }
    void prepare (double rate, int blockSize) override;
    std::size_t heapBytes() const override { return reverb.heapBytes(); }
    void resetModulationPhase() override { reverb.restartModulation(); }
    // The pre-delay still holds signal the network has not heard yet.
    float silenceHoldSeconds() const override { return reverb.holdSeconds(); }
    float hiddenTailLevel() const override { return reverb.tailLevel; }
    bool dropsTailOnDiscreteChange() const override { return true; }
    void resetUnit() override { reverb.reset(); }
    void applyParams (const CQ7Fx::SlotReader& params, double bpm, double sampleRate) override;
    Stereo processSample (float left, float right) override;
    void processSteady (float* left, float* right, int n) override;

    ReverbFx reverb;
};

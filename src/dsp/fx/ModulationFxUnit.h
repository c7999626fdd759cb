#pragma once

#include "dsp/fx/ChorusFx.h"
#include "dsp/fx/FlangerFx.h"
#include "dsp/fx/FxUnit.h"
#include "dsp/fx/PhaserFx.h"

// The Modulation kind of an effect slot: a chorus, a flanger or a phaser, free or synced to the
// tempo. Only the selected kernel runs; the others keep their lines and states for when they are
// chosen again.
class ModulationFxUnit final : public FxUnit
{
public:
    enum Type : std::int32_t
    {
        chorusType = 0,
        flangerType,
        phaserType
    };

    int kind() const override { return (int) FxKind::Modulation; }
    void prepare (double rate, int blockSize) override;
    std::size_t heapBytes() const override { return chorus.heapBytes() + flanger.heapBytes(); }
    void resetModulationPhase() override;
    // Only the flanger's feedback rings on after its input stops.
    float hiddenTailLevel() const override { return type == flangerType ? flanger.tailLevel : 0.0f; }
    void resetUnit() override;
    void applyParams (const CQ7Fx::SlotReader& params, double bpm, double sampleRate) override;
    Stereo processSample (float left, float right) override;
    void processSteady (float* left, float* right, int n) override;

    // The LFO rate in Hz of a synced note value (item of the sync list, 1..6) for the type: the
    // note value's rate at the tempo, halved until it is within the type's ceiling. A tempo of 1 or
    // less, or one that is not finite, counts as 120.
    static float syncedRate (int syncItem, double bpm, int type) noexcept;

    ChorusFx chorus;
    FlangerFx flanger;
    PhaserFx phaser;
    std::int32_t type = chorusType;
    std::int32_t previousType = chorusType;

private:
    template <typename Kernel> static void run (Kernel& kernel, float* left, float* right, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const auto out = kernel.process (left[i], right[i]);
            left[i] = out.left;
            right[i] = out.right;
        }
    }
};

#pragma once

#include "dsp/fx/CQ7Fx.h"

#include <cstdint>

// Base of the effect units. Created, prepared and deleted on the message thread; once published a
// unit is touched only by the thread that renders its part. The base keeps the slot's values and
// moves them from what the patch says (target) to what the unit uses (current) without clicks.
class FxUnit
{
public:
    static constexpr int kFrames = CQ7Limits::kFramesPerSlot;

    enum FadeState : std::int32_t
    {
        Idle = 0,
        FadingOut = 1,
        FadingIn = 2
    };

    FxUnit() = default;
    virtual ~FxUnit() = default;

    virtual int kind() const = 0;
    virtual void setOversample (int) {}
    virtual bool isActive() const { return true; }
    virtual float silenceHoldSeconds() const { return 0.25f; }

    // Clears the signal state only; parameters stay.
    virtual void resetUnit() = 0;
    virtual void applyParams (const CQ7Fx::SlotReader& params, double bpm, double sampleRate) = 0;

    // The per-block hand-over of the slot's 12 normalised values. Audio thread, real-time safe.
    void setTargets (const float* values, double newBpm, double newSampleRate, bool snap) noexcept;

    // Recomputes the parameters from `current`.
    void applyCurrent();

    // Back to a fresh unit: the next hand-over snaps.
    void resetRunState();

    float current[kFrames] {};
    float target[kFrames] {};
    float glideStart[kFrames] {};
    float glidePos[kFrames] {};
    float glideStep[kFrames] {};
    float glideBase[kFrames] {};
    bool gliding[kFrames] {};
    std::int32_t activeGlides = 0;
    std::int32_t glideCountdown = 1;
    std::int32_t fadeState = Idle;
    float fadeLevel = 1.0f;
    float fadeStep = 0.0f;
    bool fresh = true;
    bool ran = false;
    double bpm = 120.0;
    double sampleRate = 48000.0;

private:
    JUCE_DECLARE_NON_COPYABLE (FxUnit)
};

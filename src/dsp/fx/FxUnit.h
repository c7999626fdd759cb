#pragma once

#include "dsp/fx/CQ7Fx.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Base of the effect units. Created, prepared and deleted on the message thread; once published a
// unit is touched only by the thread that renders its part. The base keeps the slot's values and
// moves them from what the patch says (target) to what the unit uses (current) without clicks:
// continuous values glide, modes, types and switches change only while the unit is faded to dry.
class FxUnit
{
public:
    static constexpr int kFrames = CQ7Limits::kFramesPerSlot;
    static constexpr float kNothingToShow = -1e9f;

    struct Stereo
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    enum FadeState : std::int32_t
    {
        Idle = 0,
        FadingOut = 1,
        FadingIn = 2
    };

    // Units alive in the process; only tests read it.
    inline static std::atomic<int> liveUnitsForTests { 0 };

    FxUnit() noexcept { liveUnitsForTests.fetch_add (1, std::memory_order_relaxed); }
    virtual ~FxUnit() { liveUnitsForTests.fetch_sub (1, std::memory_order_relaxed); }

    // The unit's FxKind value (1..8): the index of its frame list.
    virtual int kind() const = 0;
    // Sizes buffers and coefficients for the rate. Message thread, before the unit is published.
    virtual void prepare (double sampleRate, int blockSize) = 0;
    virtual void setOversample (int) {}
    // False while the unit would pass the signal unchanged: the chain then skips it.
    virtual bool isActive() const { return true; }
    // What the editor's live figure shows; kNothingToShow when there is nothing.
    virtual float liveReading() const { return kNothingToShow; }
    virtual std::size_t heapBytes() const { return 0; }
    // Restarts the unit's own modulation, so effects start alike after every pause.
    virtual void resetModulationPhase() {}
    // Silent input this long and the unit's output is over.
    virtual float silenceHoldSeconds() const { return 0.25f; }
    // Level still circulating inside that the output does not show yet.
    virtual float hiddenTailLevel() const { return 0.0f; }
    virtual bool restingForSleep() const { return true; }
    virtual void enterSleep() {}
    // True when a mode change must start from silence (the tail is cleared at the silent point).
    virtual bool dropsTailOnDiscreteChange() const { return false; }

    // Clears the signal state only; parameters stay.
    virtual void resetUnit() = 0;
    virtual void applyParams (const CQ7Fx::SlotReader& params, double bpm, double sampleRate) = 0;
    virtual Stereo processSample (float left, float right) = 0;
    // In place, sample for sample what n processSample calls give.
    virtual void processSteady (float* left, float* right, int n) = 0;

    // The per-block hand-over of the slot's 12 normalised values. Audio thread, real-time safe.
    void setTargets (const float* values, double newBpm, double newSampleRate, bool snap) noexcept;

    // The hand-over of a block in which nothing moves, in two steps. restsOn: true when the unit
    // rests on `values` (every target played, nothing gliding or fading, not fresh) at this tempo
    // and rate with its parameters applied from what it plays, so that setTargets (without a snap)
    // and applyIfChanged would change nothing but the block's run flag. takeRest then does that.
    bool restsOn (const float* values, double newBpm, double newSampleRate) const noexcept;
    void takeRest() noexcept
    {
        if (! ran)
            fadeLevel = 1.0f;
        ran = false;
    }

    // Recomputes the parameters from `current`.
    void applyCurrent();
    // applyCurrent, skipped when `current`, tempo and rate are those it last applied: applyParams
    // gives the same unit for the same values, so taking them again changes nothing.
    void applyIfChanged();

    // One sample through the unit, with its glides and discrete-change fade.
    Stereo process (float left, float right)
    {
        ran = true;
        if (activeGlides == 0 && fadeState == Idle)
            return processSample (left, right);
        return processMoving (left, right);
    }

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
    // What applyCurrent last applied; not valid after a reset of the run state.
    float appliedValues[kFrames] {};
    double appliedBpm = 0.0;
    double appliedRate = 0.0;
    bool appliedValid = false;

private:
    Stereo processMoving (float left, float right);

    JUCE_DECLARE_NON_COPYABLE (FxUnit)
};

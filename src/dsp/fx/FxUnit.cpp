/*
 * Moves an effect unit from one set of parameter values to the next without clicks. setTargets
 * compares a block's values with those playing and starts glides for continuous slots or a fade to
 * dry for discrete ones; processMoving then advances both sample by sample around the unit's own
 * processSample. Values reach the unit through applyCurrent, which also records what it applied so
 * that applyIfChanged and restsOn can tell when nothing new is due.
 */
#include "dsp/fx/FxUnit.h"

#include "dsp/CQ7Math.h"
#include "dsp/fx/CQ7FxStore.h"

#include <algorithm>
#include <cstring>

namespace
{
// Null for a kind outside 1 to kFxKinds - 1; callers then treat the unit as having no slots.
const std::vector<CQ7Fx::Frame>* framesOf (int kind)
{
    if (kind <= 0 || kind >= CQ7Limits::kFxKinds)
        return nullptr;
    return &CQ7Fx::detail::store().framesByKind[(size_t) kind];
}

// True when every value equals its target, the unit plays every target and nothing glides. Exact
// comparisons, as the hand-over's: a NaN never rests. Four frames at a time.
bool restsAt (const FxUnit& unit, const float* values) noexcept
{
    typedef float F4 __attribute__ ((vector_size (16)));
    typedef std::int32_t I4 __attribute__ ((vector_size (16)));
    static_assert (FxUnit::kFrames % 4 == 0 && sizeof (unit.gliding) == 12);
    I4 same = I4 {} - 1;
    for (int k = 0; k < FxUnit::kFrames; k += 4)
    {
        F4 v, t, c;
        std::memcpy (&v, values + k, sizeof (v));
        std::memcpy (&t, unit.target + k, sizeof (t));
        std::memcpy (&c, unit.current + k, sizeof (c));
        same &= (v == t) & (c == t);
    }
    std::uint64_t glidingLow = 0;
    std::uint32_t glidingHigh = 0;
    std::memcpy (&glidingLow, unit.gliding, sizeof (glidingLow));
    std::memcpy (&glidingHigh, unit.gliding + 8, sizeof (glidingHigh));
    // A true lane comparison gives -1, all bits set, so the AND stays -1 only if no slot differed.
    return (glidingLow | glidingHigh) == 0 && (same[0] & same[1] & same[2] & same[3]) == -1;
}

// Eases 0..1 with zero slope at both ends: 0.3 gives 2.4 * 0.09 = 0.216, and 0.5 gives 0.5.
float smoothstep (float p) noexcept
{
    return (3.0f - 2.0f * p) * p * p;
}
} // namespace

// Takes over one block's values. A snap or a fresh unit adopts them at once, a unit that has not
// run since the last call adopts them with at most a fade-in, and a running one glides or fades.
// The flag ran is cleared here, so its old value has to be saved first.
void FxUnit::setTargets (const float* values, double newBpm, double newSampleRate, bool snap) noexcept
{
    bpm = newBpm;
    sampleRate = newSampleRate;
    const double r = std::max (1.0, newSampleRate);
    const bool ranBefore = ran;
    ran = false;
    // A full fade lasts 10 ms: 480 samples at 48 kHz. The inner max keeps the step at 1 or less
    // for very low rates.
    fadeStep = (float) (1.0 / std::max (1.0, 0.01 * r));

    // The usual block: a resting unit handed the values it plays keeps them, whether it played or
    // not (what the loops below would find, without the frames).
    if (! snap && ! fresh && activeGlides == 0 && fadeState == Idle && restsAt (*this, values))
    {
        if (! ranBefore)
            fadeLevel = 1.0f;
        return;
    }

    const auto* frames = framesOf (kind());
    const int n = frames != nullptr ? std::min (kFrames, (int) frames->size()) : 0;

    if (snap || fresh)
    {
        for (int k = 0; k < n; ++k)
        {
            target[k] = current[k] = values[k];
            gliding[k] = false;
        }
        activeGlides = 0;
        fresh = false;
        fadeState = Idle;
        fadeLevel = 1.0f;
        return;
    }

    // Exact comparisons on purpose: NaN counts as a difference.
    const auto plainDiffers = [] (const CQ7Fx::Frame& frame, float a, float b) noexcept
    { return ! (CQ7Fx::plainValue (frame, a) == CQ7Fx::plainValue (frame, b)); };

    if (! ranBefore)
    {
        // Nothing audible to glide from: take the values now, fading in only a unit that wakes up.
        const bool wasActive = isActive();
        // Only a discrete slot whose plain value changes calls for a fade-in; raw values that map
        // to the same plain value do not count.
        bool discreteChange = false;
        for (int k = 0; k < n && ! discreteChange; ++k)
        {
            const auto& frame = (*frames)[(size_t) k];
            discreteChange =
                ! frame.isContinuous && ! (values[k] == current[k]) && plainDiffers (frame, values[k], current[k]);
        }
        for (int k = 0; k < n; ++k)
        {
            target[k] = current[k] = values[k];
            gliding[k] = false;
        }
        activeGlides = 0;
        if (discreteChange && ! wasActive)
        {
            fadeState = FadingIn;
            fadeLevel = 0.0f;
        }
        else
        {
            fadeState = Idle;
            fadeLevel = 1.0f;
        }
        return;
    }

    const int glidesBefore = activeGlides;
    bool changePending = false;
    for (int k = 0; k < n; ++k)
    {
        const auto& frame = (*frames)[(size_t) k];
        if (frame.isContinuous)
        {
            if (! (values[k] == target[k]))
            {
                target[k] = values[k];
                // A retarget starts part-way so the curve's slope does not drop to zero mid-glide.
                const float p0 = gliding[k] ? 0.3f : 0.0f;
                glideStart[k] = current[k];
                glidePos[k] = p0;
                gliding[k] = true;
                glideBase[k] = smoothstep (p0);
                // The rest of the curve is spread over the full glide time, so a retarget takes no
                // less time than a new glide. With 20 ms at 48 kHz the step is 1/960 from rest and
                // 0.7/960 from 0.3.
                glideStep[k] = (float) ((1.0 - p0) / std::max (1.0, (double) frame.glideMs * 0.001 * r));
            }
        }
        else
        {
            if (! (values[k] == target[k]))
                target[k] = values[k];
            if (! (current[k] == target[k]))
            {
                // A discrete slot that would sound different keeps its current value until the
                // fade reaches silence; one with the same plain value can move now.
                if (plainDiffers (frame, current[k], target[k]))
                    changePending = true;
                else
                    current[k] = target[k];
            }
        }
    }

    int count = 0;
    for (int k = 0; k < n; ++k)
        count += gliding[k] ? 1 : 0;
    activeGlides = count;
    // Makes the first processMoving call after this advance the glide straight away.
    if (glidesBefore == 0 && activeGlides > 0)
        glideCountdown = 1;
    // fadeLevel is left alone, so a change arriving during a fade-in turns back from the level
    // reached instead of jumping.
    if (changePending)
        fadeState = FadingOut;
}

// Tells, without changing anything, whether this hand-over would start no glide or fade and leave
// applyIfChanged nothing to apply.
bool FxUnit::restsOn (const float* values, double newBpm, double newSampleRate) const noexcept
{
    if (fresh || activeGlides != 0 || fadeState != Idle || ! appliedValid)
        return false;
    // setTargets keeps the tempo and rate it is handed; applyIfChanged compares them bit for bit.
    if (! (CQ7Math::sameBits (bpm, newBpm) && CQ7Math::sameBits (sampleRate, newSampleRate) &&
           CQ7Math::sameBits (appliedBpm, newBpm) && CQ7Math::sameBits (appliedRate, newSampleRate)))
        return false;
    typedef std::int32_t I4 __attribute__ ((vector_size (16)));
    I4 differ {};
    for (int k = 0; k < kFrames; k += 4)
    {
        I4 a, c;
        std::memcpy (&a, appliedValues + k, sizeof (a));
        std::memcpy (&c, current + k, sizeof (c));
        // XOR leaves a bit set wherever the patterns differ, so 0.0 against -0.0 counts as a
        // change here although restsAt finds them equal.
        differ |= a ^ c;
    }
    return (differ[0] | differ[1] | differ[2] | differ[3]) == 0 && restsAt (*this, values);
}

// Passes the current values, not the targets, to the unit and then snapshots them with tempo and
// rate. The snapshot must match what was applied, or applyIfChanged would skip a needed update.
void FxUnit::applyCurrent()
{
    CQ7Fx::SlotReader reader;
    reader.values = current;
    reader.frames = framesOf (kind());
    reader.base = 0;
    applyParams (reader, bpm, sampleRate);
    std::memcpy (appliedValues, current, sizeof (current));
    appliedBpm = bpm;
    appliedRate = sampleRate;
    appliedValid = true;
}

void FxUnit::applyIfChanged()
{
    // Bit for bit, so a NaN counts as unchanged only when it is the same NaN.
    if (appliedValid && CQ7Math::sameBits (bpm, appliedBpm) && CQ7Math::sameBits (sampleRate, appliedRate) &&
        std::memcmp (appliedValues, current, sizeof (current)) == 0)
        return;
    applyCurrent();
}

// One sample while something glides or fades. Glides advance before the unit runs, so the sample
// hears the new values; the fade advances after it, and the mix uses the level from before that
// step.
FxUnit::Stereo FxUnit::processMoving (float left, float right)
{
    if (activeGlides > 0)
    {
        const int before = glideCountdown--;
        if (before <= 1)
        {
            int count = 0;
            for (int k = 0; k < kFrames; ++k)
            {
                if (! gliding[k])
                    continue;
                glidePos[k] += glideStep[k];
                if (glidePos[k] >= 1.0f)
                {
                    // Lands on the target itself, free of rounding, because restsAt needs exact
                    // equality.
                    current[k] = target[k];
                    gliding[k] = false;
                }
                else
                {
                    // Renormalised so the glide starts exactly at glideStart and ends exactly at target.
                    current[k] = glideStart[k] + (target[k] - glideStart[k]) *
                                                     (smoothstep (glidePos[k]) - glideBase[k]) / (1.0f - glideBase[k]);
                    ++count;
                }
            }
            activeGlides = count;
            applyCurrent();
            // Rearmed to 1, so the glide moves and the parameters are reapplied on every sample.
            glideCountdown = 1;
        }
    }

    const auto state = fadeState;
    const Stereo wet = processSample (left, right);
    if (state == Idle)
        return wet;

    // The switch below comes after this sample was processed with the old settings. The next
    // sample, the first with the new ones, is mixed at level 0 and is therefore fully dry.
    const float level = fadeLevel;
    if (state == FadingOut)
    {
        fadeLevel -= fadeStep;
        if (fadeLevel <= 0.0f)
        {
            // The silent point: every pending mode, type and switch change is taken here at once.
            fadeLevel = 0.0f;
            const auto* frames = framesOf (kind());
            const int n = frames != nullptr ? std::min (kFrames, (int) frames->size()) : 0;
            bool changed = false;
            for (int k = 0; k < n; ++k)
            {
                const auto& frame = (*frames)[(size_t) k];
                if (frame.isContinuous)
                    continue;
                changed = changed || ! (CQ7Fx::plainValue (frame, current[k]) == CQ7Fx::plainValue (frame, target[k]));
                current[k] = target[k];
            }
            // A change withdrawn during the fade-out leaves changed false, so the unit keeps its
            // tail.
            if (changed && dropsTailOnDiscreteChange())
            {
                resetUnit();
                appliedValid = false;
            }
            applyCurrent();
            fadeState = FadingIn;
        }
    }
    else
    {
        fadeLevel += fadeStep;
        if (fadeLevel >= 1.0f)
        {
            fadeLevel = 1.0f;
            fadeState = Idle;
        }
    }

    // Only the mix is eased while the level moves linearly: a level of 0.25 lets through about
    // 0.156 of the wet signal.
    const float s = smoothstep (level);
    return { left + s * (wet.left - left), right + s * (wet.right - right) };
}

// Clears the signal state and marks the unit fresh, so the next setTargets adopts its values
// without a glide or fade.
void FxUnit::resetRunState()
{
    resetUnit();
    appliedValid = false;
    fresh = true;
    ran = false;
    activeGlides = 0;
    fadeState = Idle;
    fadeLevel = 1.0f;
}

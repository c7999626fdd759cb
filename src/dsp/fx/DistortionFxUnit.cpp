#include "dsp/fx/DistortionFxUnit.h"

#include "dsp/CQ7Math.h"
#include "params/CQ7Choices.h"

#include <algorithm>

void DistortionFxUnit::prepare (double rate, int)
{
    shaper.prepare (rate);
    crusher.held[0] = crusher.held[1] = 0.0f;
    crusher.phase = 0.0f;
    crusher.envelope = 0.0f;
    excite.rate = rate;
    excite.state[0] = excite.state[1] = 0.0f;
    excite.coef = (float) (1.0 - std::exp (-2.0 * CQ7Math::kPi * (double) excite.cutoff / rate));
    followerRelease = (float) std::exp (-1.0 / (0.1 * std::max (rate, 1.0)));
    follower = 0.0f;
    reading.store (kNothingToShow, std::memory_order_relaxed);
}

void DistortionFxUnit::applyParams (const CQ7Fx::SlotReader& params, double, double rate)
{
    const int types = CQ7Choices::distortionTypes.size();
    type = std::clamp ((int) params[1], 0, types - 1);
    const float drive = params[2];
    const float tone = params[3];
    const float mix = params[4];
    shaper.setFocus (params[0], rate);

    if (type == exciter)
    {
        shaper.restartOversampling();
        const float cutoff = std::clamp (500.0f + 15500.0f * tone, 500.0f, 16000.0f);
        if (std::abs (cutoff - excite.cutoff) > 0.01f)
        {
            excite.cutoff = cutoff;
            excite.coef = (float) (1.0 - std::exp (-2.0 * CQ7Math::kPi * (double) cutoff / excite.rate));
        }
        excite.drive = std::clamp (drive, 0.0f, 1.0f);
        excite.mix = std::clamp (mix, 0.0f, 1.0f);
    }
    else if (type == bitcrusher)
    {
        shaper.restartOversampling();
        const float bits = 16.0f - 15.0f * std::clamp (drive, 0.0f, 1.0f);
        crusher.scale = std::exp2 (bits - 1.0f);
        crusher.rate = std::clamp (1.0f - 0.98f * std::clamp (1.0f - tone, 0.0f, 1.0f), 0.02f, 1.0f);
        crusher.mix = std::clamp (mix, 0.0f, 1.0f);
    }
    else
    {
        shaper.setCurve (type, drive, tone, mix, params[5]);
    }
}

void DistortionFxUnit::processSteady (float* left, float* right, int n)
{
    if (type != exciter && type != bitcrusher)
    {
        // The waveshapers: the soft limit runs in lanes over the block once every sample is shaped.
        // followInput sample by sample, its level in a local.
        float p = follower;
        const float release = followerRelease;
        for (int i = 0; i < n; ++i)
            p = followLevel (left[i], right[i], p, release);
        follower = p;
        if (n > 0)
            showReading (p);
        shaper.shapeBlock (left, right, n);
        DistortionFx::limitBlock (left, right, n);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const auto out = step (left[i], right[i]);
        left[i] = out.left;
        right[i] = out.right;
    }
}

void DistortionFxUnit::enterSleep()
{
    follower = 0.0f;
    reading.store (kNothingToShow, std::memory_order_relaxed);
}

void DistortionFxUnit::resetUnit()
{
    shaper.reset();
    crusher.held[0] = crusher.held[1] = 0.0f;
    crusher.phase = 0.0f;
    crusher.envelope = 0.0f;
    excite.state[0] = excite.state[1] = 0.0f;
    follower = 0.0f;
    reading.store (kNothingToShow, std::memory_order_relaxed);
}

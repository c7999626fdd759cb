#include "dsp/fx/DistortionFxUnit.h"

#include "dsp/CQ7Math.h"
#include "params/CQ7Choices.h"

#include "dsp/voice/CQ7SimdWide.h"

#include <algorithm>
#include <cmath>

namespace
{
// The input peak after m samples of followLevel, eight samples at a time. With h (x) the level x
// after one sample of release and the flush below 1e-9, a sample's level is max (peak, h (level
// before)), flushed; h and the flush are monotone, so for levels that are no NaN and no negative
// zero h (max (a, b)) is max (h (a), h (b)) to the bit, and the level after eight samples is the
// largest of the last one's flushed peak, the one before through h, the one before that through h
// twice, ... and the level before the eight through h eight times: a scan of three steps in
// lanes, and (for a release up to 1) eight releases in a row that flush nothing unless the last one
// falls below 1e-9.
CQ7_WIDE_CLONES float followWide (const float* left, const float* right, int m, float level, float release) noexcept
{
    using CQ7Simd::F8;
    typedef CQ7Simd::RawN<8>::I I8;
    const auto magnitude = [](F8 x) __attribute__ ((always_inline))
    {
        I8 bits;
        std::memcpy (&bits, &x.v, sizeof (bits));
        bits &= 0x7fffffff;
        std::memcpy (&x.v, &bits, sizeof (bits));
        return x;
    };
    const F8 zero = F8::zero();
    const auto flush = [zero](F8 x) __attribute__ ((always_inline))
    {
        return CQ7Simd::select (x < 1e-9f, zero, x);
    };
    const auto after = [ flush, release ](F8 x) __attribute__ ((always_inline))
    {
        return flush (release * x);
    };
    int i = 0;
    if (release > 0.0f && release <= 1.0f && level >= 0.0f && ! std::signbit (level))
    {
        for (; i + 8 <= m; i += 8)
        {
            const F8 peakL = magnitude (F8::load (left + i));
            const F8 peakR = magnitude (F8::load (right + i));
            const F8 both = peakL + peakR; // NaN where either is
            if (! (both == both).all())
                break;
            F8 v = flush (CQ7Simd::max (peakL, peakR));
            v = CQ7Simd::max (v, after (F8 { __builtin_shufflevector (v.v, zero.v, 8, 0, 1, 2, 3, 4, 5, 6) }));
            v = CQ7Simd::max (v, after (after (F8 { __builtin_shufflevector (v.v, zero.v, 8, 8, 0, 1, 2, 3, 4, 5) })));
            const F8 back4 { __builtin_shufflevector (v.v, zero.v, 8, 8, 8, 8, 0, 1, 2, 3) };
            v = CQ7Simd::max (v, after (after (after (after (back4)))));
            float carried = level;
            for (int k = 0; k < 8; ++k)
                carried = release * carried;
            if (carried < 1e-9f)
            {
                carried = level;
                for (int k = 0; k < 8; ++k)
                {
                    carried = release * carried;
                    carried = carried < 1e-9f ? 0.0f : carried;
                }
            }
            const float last = v[7];
            level = last > carried ? last : carried;
        }
    }
    for (; i < m; ++i)
        level = DistortionFxUnit::followLevel (left[i], right[i], level, release);
    return level;
}
} // namespace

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
        // followInput over the block; only its last level is kept and shown.
        const float p = followWide (left, right, n, follower, followerRelease);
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

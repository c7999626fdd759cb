#pragma once

#include "dsp/CQ7HalfBand.h"
#include "dsp/fx/FxTanh.h"
#include "dsp/fx/Oversampler.h"

#include <cmath>
#include <cstdint>

// The waveshaping path of the distortion (Tape, Tube, Fuzz): a focus tilt, the drive, the curve at
// the base rate or oversampled, a tone stage, a DC blocker, the dry/wet mix and a soft limit. The
// dry signal passes through the same half-band filters as the wet one whenever both are heard, so
// the mix never combs.
class DistortionFx
{
public:
    enum Curve : std::int32_t
    {
        tape = 0,
        tube = 1,
        fuzz = 2
    };

    // Coefficients for the rate; clears the signal state.
    void prepare (double rate) noexcept;
    void setCurve (int newCurve, float newDrive, float newTone, float newMix, float newAsymmetry) noexcept;
    void setFocus (float newFocus, double rate) noexcept;
    // 1, 2 or 4. Crossing between 1 and an oversampled factor restarts the oversamplers.
    void setFactor (int factor) noexcept;
    // Restarts the oversamplers: their next sample primes them.
    void restartOversampling() noexcept;
    void reset() noexcept;

    inline void process (float& left, float& right) noexcept;
    // Everything of process but the closing soft limit, which limitBlock then runs over a block.
    inline void shapeStage (float& left, float& right) noexcept;
    // shapeStage over a block; at 2x, once the oversamplers are primed, both channels' half-band
    // branches run side by side in four lanes (the same bits).
    void shapeBlock (float* left, float* right, int n) noexcept;
    static void limitBlock (float* left, float* right, int n) noexcept;
    // The closing soft limit, tanh (0.95 y) / 0.95, lane by lane.
    template <typename V> static CQ7_LANES_INLINE V limit (V y) noexcept
    {
        return FxTanh::tanhLanes (y * 0.95f) / 0.95f;
    }

    // The curve; `Rational` inside the oversampler, where it runs 2 or 4 times per sample.
    template <bool Rational> float saturate (float x) const noexcept
    {
        if (asymmetry != 0.0f)
        {
            const float k = 0.7f * asymmetry;
            if (asymmetry > 0.0f)
            {
                if (x < 0.0f)
                    x *= 1.0f - k;
            }
            else if (x >= 0.0f)
            {
                x *= 1.0f + k;
            }
        }
        switch (curve)
        {
            case tube:
                return x >= 0.0f ? shape<Rational> (x) : shape<Rational> (0.7f * x);
            case fuzz:
                return 0.85f * shape<Rational> (3.5f * x);
            default:
            {
                const float t = shape<Rational> (x);
                return 0.92f * t + 0.08f * t * t * t;
            }
        }
    }

    double sampleRate = 48000.0;
    double dcCoef = 0.0;
    double dcState[2] {};
    std::int32_t curve = tape;
    float drive = 0.0f;
    float tone = 0.5f;
    float mix = 0.0f;
    float asymmetry = 0.0f;
    float toneCoef = 0.0f;
    float toneState[2] {};
    float focus = 0.5f;
    float focusAmount = 0.0f;
    float focusPole = 0.0f;
    bool focusHigh = false;
    float focusState[2] {};
    std::int32_t osFactor = 1;
    bool osLatched = false; // the oversampled path was entered since the last restart
    CQ7Os::Oversampler wetOs[2];
    CQ7Os::Oversampler dryOs[2];
    float gain = 1.0f;     // 1 + 11 x drive
    float rootGain = 1.0f; // its square root, the make-up

    // saturate<true> in lanes (CQ7Simd::F4 or a wider FloatN): the same selects and operations,
    // lane by lane.
    template <typename V> CQ7_LANES_INLINE V saturateLanes (V x) const noexcept
    {
        using CQ7Simd::select;
        if (asymmetry != 0.0f)
        {
            const float k = 0.7f * asymmetry;
            if (asymmetry > 0.0f)
                x = select (x < 0.0f, x * (1.0f - k), x);
            else
                x = select (x >= 0.0f, x * (1.0f + k), x);
        }
        switch (curve)
        {
            case tube:
                return select (x >= 0.0f, CQ7HalfBand::tanh7 (x), CQ7HalfBand::tanh7 (0.7f * x));
            case fuzz:
                return 0.85f * CQ7HalfBand::tanh7 (3.5f * x);
            default:
            {
                const V t = CQ7HalfBand::tanh7 (x);
                return 0.92f * t + 0.08f * t * t * t;
            }
        }
    }

private:
    inline void focusStage (float (&x)[2], float (&state)[2]) const noexcept;
    inline void toneAndMix (const float (&w)[2], const float (&dry)[2], float (&toneS)[2], double (&dcS)[2],
                            float& left, float& right) const noexcept;
    bool lanesReady() const noexcept;

    template <bool Rational> static float shape (float x) noexcept
    {
        if constexpr (Rational)
            return CQ7HalfBand::tanh7 (x);
        else
            return FxTanh::tanh1 (x);
    }
};

inline void DistortionFx::process (float& left, float& right) noexcept
{
    shapeStage (left, right);
    const auto out = limit (CQ7Simd::F4 { CQ7Simd::RawF4 { left, right, left, right } });
    left = out[0];
    right = out[1];
}

inline void DistortionFx::focusStage (float (&x)[2], float (&state)[2]) const noexcept
{
    if (focusAmount > 0.0001f)
    {
        for (int c = 0; c < 2; ++c)
        {
            state[c] = focusPole * state[c] + (1.0f - focusPole) * x[c];
            const float target = focusHigh ? x[c] - state[c] : state[c];
            x[c] = x[c] + focusAmount * (target - x[c]);
        }
    }
}

inline void DistortionFx::toneAndMix (const float (&w)[2], const float (&dry)[2], float (&toneS)[2], double (&dcS)[2],
                                      float& left, float& right) const noexcept
{
    float out[2];
    for (int c = 0; c < 2; ++c)
    {
        const float v = w[c] / rootGain;
        toneS[c] = toneS[c] + toneCoef * (v - toneS[c]);
        const float high = v - toneS[c];
        float y = tone < 0.5f ? toneS[c] + 2.0f * tone * high : v + 2.0f * (tone - 0.5f) * 0.6f * high;
        dcS[c] = dcS[c] + dcCoef * ((double) y - dcS[c]);
        y = (float) ((double) y - dcS[c]);
        out[c] = dry[c] + mix * (y - dry[c]);
    }
    left = out[0];
    right = out[1];
}

inline void DistortionFx::shapeStage (float& left, float& right) noexcept
{
    float x[2] { left, right };
    focusStage (x, focusState);

    float dry[2] { x[0], x[1] };
    float w[2];
    if (osFactor >= 2 && mix > 0.0f)
        osLatched = true;
    if (osFactor >= 2 && osLatched)
    {
        const float g = gain;
        auto shaper = [this, g] (float s) noexcept { return saturate<true> (g * s); };
        auto identity = [] (float s) noexcept { return s; };
        for (int c = 0; c < 2; ++c)
            w[c] = wetOs[c].runImpl (x[c], osFactor, shaper);
        if (mix < 1.0f)
        {
            for (int c = 0; c < 2; ++c)
                dry[c] = dryOs[c].runImpl (x[c], osFactor, identity);
        }
        else
        {
            dryOs[0].clear();
            dryOs[1].clear();
        }
    }
    else
    {
        restartOversampling();
        for (int c = 0; c < 2; ++c)
            w[c] = saturate<false> (gain * x[c]);
    }

    toneAndMix (w, dry, toneState, dcState, left, right);
}

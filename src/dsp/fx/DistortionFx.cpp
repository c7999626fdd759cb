#include "dsp/fx/DistortionFx.h"

#include "dsp/CQ7Math.h"

#include <algorithm>

namespace
{
float poleCoef (double hz, double rate) noexcept
{
    return (float) (1.0 - std::exp (-2.0 * CQ7Math::kPi * hz / rate));
}

// The closing limit over whole lane groups of one channel, as wide as the processor takes them;
// returns how many samples it did.
CQ7_WIDE_CLONES int limitWide (float* x, int n) noexcept
{
    using CQ7Simd::F8;
    int i = 0;
    for (; i + 8 <= n; i += 8)
        DistortionFx::limit (F8::load (x + i)).store (x + i);
    return i;
}

// The curve over count values (the up-sampled lanes of consecutive samples), as wide as the
// processor takes them; returns how many values it did.
CQ7_WIDE_CLONES int saturateWide (const DistortionFx& fx, float g, float* values, int count) noexcept
{
    using CQ7Simd::F8;
    int i = 0;
    for (; i + 8 <= count; i += 8)
        fx.saturateLanes (g * F8::load (values + i)).store (values + i);
    return i;
}
} // namespace

void DistortionFx::prepare (double rate) noexcept
{
    sampleRate = rate;
    restartOversampling();
    dcState[0] = dcState[1] = 0.0;
    toneState[0] = toneState[1] = 0.0f;
    toneCoef = poleCoef (2000.0, rate);
    dcCoef = 1.0 - std::exp (-2.0 * CQ7Math::kPi * 7.0 / rate);
}

void DistortionFx::setCurve (int newCurve, float newDrive, float newTone, float newMix, float newAsymmetry) noexcept
{
    curve = std::clamp (newCurve, 0, 2);
    drive = std::clamp (newDrive, 0.0f, 1.0f);
    tone = std::clamp (newTone, 0.0f, 1.0f);
    mix = std::clamp (newMix, 0.0f, 1.0f);
    asymmetry = std::clamp (newAsymmetry, -1.0f, 1.0f);
    toneCoef = poleCoef (2000.0, sampleRate);
    gain = 1.0f + 11.0f * drive;
    rootGain = std::sqrt (gain);
}

void DistortionFx::setFocus (float newFocus, double rate) noexcept
{
    focus = std::clamp (newFocus, 0.0f, 1.0f);
    focusAmount = std::abs (focus - 0.5f) * 2.0f;
    const double r = rate > 0.0 ? rate : 48000.0;
    focusHigh = focus >= 0.5f;
    focusPole = (float) std::exp (-2.0 * CQ7Math::kPi * (focusHigh ? 2000.0 : 200.0) / r);
}

void DistortionFx::setFactor (int factor) noexcept
{
    const int f = factor >= 4 ? 4 : factor >= 2 ? 2 : 1;
    if (f == osFactor)
        return;
    if (f == 1 || osFactor == 1)
        restartOversampling();
    osFactor = f;
}

void DistortionFx::restartOversampling() noexcept
{
    for (auto& os : wetOs)
        os.clear();
    for (auto& os : dryOs)
        os.clear();
    osLatched = false;
}

void DistortionFx::reset() noexcept
{
    restartOversampling();
    dcState[0] = dcState[1] = 0.0;
    toneState[0] = toneState[1] = 0.0f;
    focusState[0] = focusState[1] = 0.0f;
}

// Lane by lane, so each channel runs four samples at a time with what limit gives any of them.
void DistortionFx::limitBlock (float* left, float* right, int n) noexcept
{
    using CQ7Simd::F4;
    using CQ7Simd::RawF4;
    int i = limitWide (left, n);
    limitWide (right, n);
    for (; i + 4 <= n; i += 4)
    {
        limit (F4::load (left + i)).store (left + i);
        limit (F4::load (right + i)).store (right + i);
    }
    for (; i + 2 <= n; i += 2)
    {
        const F4 out = limit (F4 { RawF4 { left[i], right[i], left[i + 1], right[i + 1] } });
        left[i] = out[0];
        right[i] = out[1];
        left[i + 1] = out[2];
        right[i + 1] = out[3];
    }
    if (i < n)
    {
        const F4 out = limit (F4 { RawF4 { left[i], right[i], left[i], right[i] } });
        left[i] = out[0];
        right[i] = out[1];
    }
}

// At 2x with the oversamplers primed, a sample takes the lanes path; mix and factor hold for a block.
bool DistortionFx::lanesReady() const noexcept
{
    return osFactor == 2 && mix > 0.0f && wetOs[0].stage1Primed && wetOs[1].stage1Primed &&
           (mix >= 1.0f || (dryOs[0].stage1Primed && dryOs[1].stage1Primed));
}

void DistortionFx::shapeBlock (float* left, float* right, int n) noexcept
{
    using CQ7Simd::F4;
    using CQ7Simd::RawF4;
    typedef float F2 __attribute__ ((vector_size (8)));
    typedef double D2 __attribute__ ((vector_size (16)));

    int i = 0;
    while (i < n && ! lanesReady())
    {
        shapeStage (left[i], right[i]);
        ++i;
    }
    if (i >= n)
        return;

    // Lanes: left branch A, left branch B, right branch A, right branch B.
    const auto states = [] (const float (&l)[4], const float (&r)[4], int first) noexcept {
        return F4 { RawF4 { l[first], l[first + 2], r[first], r[first + 2] } };
    };
    const auto put = [] (F4 v, float (&l)[4], float (&r)[4], int first) noexcept
    {
        l[first] = v[0];
        l[first + 2] = v[1];
        r[first] = v[2];
        r[first + 2] = v[3];
    };
    const F4 c0 { RawF4 { CQ7HalfBand::kA0, CQ7HalfBand::kB0, CQ7HalfBand::kA0, CQ7HalfBand::kB0 } };
    const F4 c1 { RawF4 { CQ7HalfBand::kA1, CQ7HalfBand::kB1, CQ7HalfBand::kA1, CQ7HalfBand::kB1 } };
    const bool withDry = mix < 1.0f;

    F4 wetUp0 = states (wetOs[0].up1State, wetOs[1].up1State, 0);
    F4 wetUp1 = states (wetOs[0].up1State, wetOs[1].up1State, 1);
    F4 wetDown0 = states (wetOs[0].down1State, wetOs[1].down1State, 0);
    F4 wetDown1 = states (wetOs[0].down1State, wetOs[1].down1State, 1);
    F4 dryUp0 = states (dryOs[0].up1State, dryOs[1].up1State, 0);
    F4 dryUp1 = states (dryOs[0].up1State, dryOs[1].up1State, 1);
    F4 dryDown0 = states (dryOs[0].down1State, dryOs[1].down1State, 0);
    F4 dryDown1 = states (dryOs[0].down1State, dryOs[1].down1State, 1);
    F4 wetDelayed { RawF4 { wetOs[0].down1Delayed, wetOs[1].down1Delayed, 0.0f, 0.0f } };
    F4 dryDelayed { RawF4 { dryOs[0].down1Delayed, dryOs[1].down1Delayed, 0.0f, 0.0f } };
    float focusS[2] { focusState[0], focusState[1] };
    F4 toneV { RawF4 { toneState[0], toneState[1], 0.0f, 0.0f } };
    D2 dcV { dcState[0], dcState[1] };
    const float g = gain;
    const float root = rootGain, toneK = toneCoef, wetMix = mix;
    const double dcK = dcCoef;
    const bool dark = tone < 0.5f;
    const float darkK = 2.0f * tone;
    const float brightK = 2.0f * (tone - 0.5f) * 0.6f;

    // One section of the half-band branches, y = c v + m, m = v - c y, lane by lane.
    const auto section = [] (F4 v, F4 c, F4& m) noexcept
    {
        const F4 y = c * v + m;
        m = v - c * y;
        return y;
    };

    // The stages one after the other over short stretches: each pass carries only its own
    // states from sample to sample, so consecutive samples overlap. Every sample meets the same
    // operations in the same order as in shapeStage.
    constexpr int kStretch = 64;
    F4 in[kStretch], wet[kStretch], wetPair[kStretch], dryPair[kStretch];
    for (; i < n; i += kStretch)
    {
        const int m = std::min (kStretch, n - i);
        float* const l = left + i;
        float* const r = right + i;
        for (int j = 0; j < m; ++j)
        {
            float x[2] { l[j], r[j] };
            focusStage (x, focusS);
            in[j] = F4 { RawF4 { x[0], x[0], x[1], x[1] } };
        }
        for (int j = 0; j < m; ++j)
            wet[j] = section (section (in[j], c0, wetUp0), c1, wetUp1);
        static_assert (sizeof (wet) == sizeof (float) * 4 * kStretch, "the lanes of consecutive samples");
        for (int j = saturateWide (*this, g, &wet[0].v[0], 4 * m) / 4; j < m; ++j)
            wet[j] = saturateLanes (g * wet[j]);
        // Both channels side by side in lanes 0 and 1 from here on.
        for (int j = 0; j < m; ++j)
        {
            const F4 down = section (section (wet[j], c0, wetDown0), c1, wetDown1);
            const F4 paired { __builtin_shufflevector (down.v, down.v, 0, 2, 1, 3) };
            wetPair[j] = 0.5f * (paired + wetDelayed);
            wetDelayed = F4 { __builtin_shufflevector (paired.v, paired.v, 2, 3, 2, 3) };
        }
        if (withDry)
        {
            for (int j = 0; j < m; ++j)
            {
                const F4 dryUp = section (section (in[j], c0, dryUp0), c1, dryUp1);
                const F4 dryDown = section (section (dryUp, c0, dryDown0), c1, dryDown1);
                const F4 paired { __builtin_shufflevector (dryDown.v, dryDown.v, 0, 2, 1, 3) };
                dryPair[j] = 0.5f * (paired + dryDelayed);
                dryDelayed = F4 { __builtin_shufflevector (paired.v, paired.v, 2, 3, 2, 3) };
            }
        }
        else
        {
            for (int j = 0; j < m; ++j)
                dryPair[j] = F4 { __builtin_shufflevector (in[j].v, in[j].v, 0, 2, 0, 2) };
        }

        // toneAndMix in lanes, the tone's branch taken once for the block.
        for (int j = 0; j < m; ++j)
        {
            const F4 v = wetPair[j] / root;
            toneV = toneV + toneK * (v - toneV);
            const F4 high = v - toneV;
            const F4 y = dark ? toneV + darkK * high : v + brightK * high;
            const D2 yd = __builtin_convertvector(F2 { __builtin_shufflevector (y.v, y.v, 0, 1) }, D2);
            dcV = dcV + dcK * (yd - dcV);
            const F2 shaped = __builtin_convertvector(yd - dcV, F2);
            const F4 dryV = dryPair[j];
            const F4 out = dryV + wetMix * (F4 { __builtin_shufflevector (shaped, shaped, 0, 1, 0, 1) } - dryV);
            l[j] = out[0];
            r[j] = out[1];
        }
    }

    // The lanes' states back into both channels' oversamplers.
    const auto storeBack = [&put] (CQ7Os::Oversampler (&os)[2], F4 up0, F4 up1, F4 down0, F4 down1, F4 delayed) noexcept
    {
        put (up0, os[0].up1State, os[1].up1State, 0);
        put (up1, os[0].up1State, os[1].up1State, 1);
        put (down0, os[0].down1State, os[1].down1State, 0);
        put (down1, os[0].down1State, os[1].down1State, 1);
        os[0].down1Delayed = delayed[0];
        os[1].down1Delayed = delayed[1];
        os[0].stage2Primed = os[1].stage2Primed = false;
    };
    storeBack (wetOs, wetUp0, wetUp1, wetDown0, wetDown1, wetDelayed);
    osLatched = true;
    if (withDry)
    {
        storeBack (dryOs, dryUp0, dryUp1, dryDown0, dryDown1, dryDelayed);
    }
    else
    {
        dryOs[0].clear();
        dryOs[1].clear();
    }
    focusState[0] = focusS[0];
    focusState[1] = focusS[1];
    toneState[0] = toneV[0];
    toneState[1] = toneV[1];
    dcState[0] = dcV[0];
    dcState[1] = dcV[1];
}

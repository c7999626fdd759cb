#include "dsp/fx/DistortionFx.h"

#include "dsp/CQ7Math.h"
#include "dsp/fx/FxLaneWidth.h"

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
#if CQ7_FX_HAS_SIXTEEN
// limitWide and saturateWide in sixteen lanes, for processors that hold them in one register.
CQ7_FX_SIXTEEN int limit16 (float* x, int n) noexcept
{
    using CQ7Simd::F16;
    int i = 0;
    for (; i + 16 <= n; i += 16)
        DistortionFx::limit (F16::load (x + i)).store (x + i);
    return i;
}

CQ7_FX_SIXTEEN int saturate16 (const DistortionFx& fx, float g, float* values, int count) noexcept
{
    using CQ7Simd::F16;
    int i = 0;
    for (; i + 16 <= count; i += 16)
        fx.saturateLanes (g * F16::load (values + i)).store (values + i);
    return i;
}
#endif

// The 2x half-band branches of the wet signal (lanes 0-3) and the dry one (lanes 4-7) side by
// side: each lane's states of the two up and the two down sections, and the delayed outputs of
// the down branches (lanes 0, 1 and 4, 5).
struct Branches
{
    alignas (32) float up0[8], up1[8], down0[8], down1[8], delayed[8];
};

// One section, y = c v + m, m = v - c y, lane by lane.
CQ7_LANES_INLINE CQ7Simd::F8 section8 (CQ7Simd::F8 v, CQ7Simd::F8 c, CQ7Simd::F8& m) noexcept
{
    const CQ7Simd::F8 y = c * v + m;
    m.v = (v - c * y).v;
    return y;
}

CQ7_LANES_INLINE void coefficients (CQ7Simd::F8& c0, CQ7Simd::F8& c1) noexcept
{
    using CQ7HalfBand::kA0, CQ7HalfBand::kA1, CQ7HalfBand::kB0, CQ7HalfBand::kB1;
    c0.v = CQ7Simd::F8::Raw { kA0, kB0, kA0, kB0, kA0, kB0, kA0, kB0 };
    c1.v = CQ7Simd::F8::Raw { kA1, kB1, kA1, kB1, kA1, kB1, kA1, kB1 };
}

// Up-sampling both branches from the same input, as wide as the processor takes them.
CQ7_WIDE_CLONES void upBoth (Branches& b, const CQ7Simd::F4* in, CQ7Simd::F4* wetUp, CQ7Simd::F4* dryUp, int m) noexcept
{
    using CQ7Simd::F8;
    F8 c0, c1;
    coefficients (c0, c1);
    F8 m0 = F8::load (b.up0), m1 = F8::load (b.up1);
    for (int j = 0; j < m; ++j)
    {
        const F8 v { __builtin_shufflevector (in[j].v, in[j].v, 0, 1, 2, 3, 0, 1, 2, 3) };
        const F8 y = section8 (section8 (v, c0, m0), c1, m1);
        wetUp[j].v = __builtin_shufflevector (y.v, y.v, 0, 1, 2, 3);
        dryUp[j].v = __builtin_shufflevector (y.v, y.v, 4, 5, 6, 7);
    }
    m0.store (b.up0);
    m1.store (b.up1);
}

// Down-sampling both branches and joining each pair of branch outputs, the channels in lanes 0, 1.
CQ7_WIDE_CLONES void downBoth (Branches& b, const CQ7Simd::F4* wet, const CQ7Simd::F4* dryUp, CQ7Simd::F4* wetPair,
                               CQ7Simd::F4* dryPair, int m) noexcept
{
    using CQ7Simd::F8;
    F8 c0, c1;
    coefficients (c0, c1);
    F8 m0 = F8::load (b.down0), m1 = F8::load (b.down1), delayed = F8::load (b.delayed);
    for (int j = 0; j < m; ++j)
    {
        const F8 v { __builtin_shufflevector (wet[j].v, dryUp[j].v, 0, 1, 2, 3, 4, 5, 6, 7) };
        const F8 down = section8 (section8 (v, c0, m0), c1, m1);
        const F8 paired { __builtin_shufflevector (down.v, down.v, 0, 2, 1, 3, 4, 6, 5, 7) };
        const F8 joined = 0.5f * (paired + delayed);
        delayed.v = __builtin_shufflevector (paired.v, paired.v, 2, 3, 2, 3, 6, 7, 6, 7);
        wetPair[j].v = __builtin_shufflevector (joined.v, joined.v, 0, 1, 2, 3);
        dryPair[j].v = __builtin_shufflevector (joined.v, joined.v, 4, 5, 6, 7);
    }
    m0.store (b.down0);
    m1.store (b.down1);
    delayed.store (b.delayed);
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
    int i = 0;
#if CQ7_FX_HAS_SIXTEEN
    if (FxLaneWidth::sixteen())
    {
        i = limit16 (left, n);
        limit16 (right, n);
    }
#endif
    const int wide = limitWide (left + i, n - i);
    limitWide (right + i, n - i);
    i += wide;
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
    const bool withDry = mix < 1.0f;

    // The wet branches in lanes 0-3, the dry ones in 4-7 (run but unused without the dry share).
    Branches branches;
    const auto toBranches = [&states] (const CQ7Os::Oversampler (&os)[2], float* up0, float* up1, float* down0,
                                       float* down1, float* delayed) noexcept
    {
        states (os[0].up1State, os[1].up1State, 0).store (up0);
        states (os[0].up1State, os[1].up1State, 1).store (up1);
        states (os[0].down1State, os[1].down1State, 0).store (down0);
        states (os[0].down1State, os[1].down1State, 1).store (down1);
        F4 { RawF4 { os[0].down1Delayed, os[1].down1Delayed, 0.0f, 0.0f } }.store (delayed);
    };
    toBranches (wetOs, branches.up0, branches.up1, branches.down0, branches.down1, branches.delayed);
    toBranches (dryOs, branches.up0 + 4, branches.up1 + 4, branches.down0 + 4, branches.down1 + 4,
                branches.delayed + 4);
    float focusS[2] { focusState[0], focusState[1] };
    F4 toneV { RawF4 { toneState[0], toneState[1], 0.0f, 0.0f } };
    D2 dcV { dcState[0], dcState[1] };
    const float g = gain;
    const float root = rootGain, toneK = toneCoef, wetMix = mix;
    const double dcK = dcCoef;
    const bool dark = tone < 0.5f;
    const float darkK = 2.0f * tone;
    const float brightK = 2.0f * (tone - 0.5f) * 0.6f;

    // The stages one after the other over short stretches: each pass carries only its own
    // states from sample to sample, so consecutive samples overlap. Every sample meets the same
    // operations in the same order as in shapeStage.
    constexpr int kStretch = 64;
    [[maybe_unused]] const bool sixteen = FxLaneWidth::sixteen();
    F4 in[kStretch], wet[kStretch], dryUp[kStretch], wetPair[kStretch], dryPair[kStretch];
    for (; i < n; i += kStretch)
    {
        const int m = std::min (kStretch, n - i);
        float* const l = left + i;
        float* const r = right + i;
        int j = 0;
        if (! (focusAmount > 0.0001f))
        {
            // No focus tilt: the input itself, four samples at a time.
            for (; j + 4 <= m; j += 4)
            {
                const F4 a = F4::load (l + j);
                const F4 b = F4::load (r + j);
                in[j].v = __builtin_shufflevector (a.v, b.v, 0, 0, 4, 4);
                in[j + 1].v = __builtin_shufflevector (a.v, b.v, 1, 1, 5, 5);
                in[j + 2].v = __builtin_shufflevector (a.v, b.v, 2, 2, 6, 6);
                in[j + 3].v = __builtin_shufflevector (a.v, b.v, 3, 3, 7, 7);
            }
        }
        for (; j < m; ++j)
        {
            float x[2] { l[j], r[j] };
            focusStage (x, focusS);
            in[j] = F4 { RawF4 { x[0], x[0], x[1], x[1] } };
        }
        upBoth (branches, in, wet, dryUp, m);
        static_assert (sizeof (wet) == sizeof (float) * 4 * kStretch, "the lanes of consecutive samples");
        float* const values = &wet[0].v[0];
        int done = 0;
#if CQ7_FX_HAS_SIXTEEN
        if (sixteen)
            done = saturate16 (*this, g, values, 4 * m);
#endif
        done += saturateWide (*this, g, values + done, 4 * m - done);
        for (int j = done / 4; j < m; ++j)
            wet[j] = saturateLanes (g * wet[j]);
        // Both channels side by side in lanes 0 and 1 from here on.
        downBoth (branches, wet, dryUp, wetPair, dryPair, m);
        if (! withDry)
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
    const auto storeBack = [&put] (CQ7Os::Oversampler (&os)[2], const float* up0, const float* up1, const float* down0,
                                   const float* down1, const float* delayed) noexcept
    {
        put (F4::load (up0), os[0].up1State, os[1].up1State, 0);
        put (F4::load (up1), os[0].up1State, os[1].up1State, 1);
        put (F4::load (down0), os[0].down1State, os[1].down1State, 0);
        put (F4::load (down1), os[0].down1State, os[1].down1State, 1);
        os[0].down1Delayed = delayed[0];
        os[1].down1Delayed = delayed[1];
        os[0].stage2Primed = os[1].stage2Primed = false;
    };
    storeBack (wetOs, branches.up0, branches.up1, branches.down0, branches.down1, branches.delayed);
    osLatched = true;
    if (withDry)
    {
        storeBack (dryOs, branches.up0 + 4, branches.up1 + 4, branches.down0 + 4, branches.down1 + 4,
                   branches.delayed + 4);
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

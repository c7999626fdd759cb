#include "dsp/fx/ReverbFx.h"

#include "dsp/CQ7Math.h"
#include "dsp/voice/CQ7SimdWide.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kTwoPi = 2.0 * CQ7Math::kPi;
constexpr float kTwoPiF = 2.0f * CQ7Math::kPiF;
constexpr float kShimmerOn = 0.001f;
constexpr float kShimmerFeed = 0.6f;
constexpr float kWetScale = 0.35f;

// NaN reads as the low end.
float clampSafe (float x, float low, float high) noexcept
{
    return std::isnan (x) ? low : std::clamp (x, low, high);
}

void zero (std::vector<float>& buffer) noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

// What finish does when the low cut is off, over m samples of the network's output, as wide as
// the processor takes them: the tail level, then the width and the dry/wet mix. The tail level
// t = max (r t, |s l|, |s r|) runs eight samples at a time: rounding is monotone, so for r > 0 and
// levels that are no NaN and no negative zero r max (a, b) is max (r a, r b) to the bit, and a
// sample's level is the largest of its peak, the one before times r, the one before that times r
// twice, ... and the level before the eight times r as often as it is steps back; a scan of three
// steps in lanes. From the first eight with a NaN on, it runs sample by sample. Returns the level.
CQ7_WIDE_CLONES float finishWide (float* left, float* right, const float* netLeft, const float* netRight, int m,
                                  float tail, float release, float width, float mix) noexcept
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
    const auto larger = [](F8 a, F8 b) __attribute__ ((always_inline))
    {
        return CQ7Simd::max (a, b);
    };
    const F8 zero = F8::zero();
    const float dry = 1.0f - 0.5f * mix;
    bool scan = release > 0.0f && tail >= 0.0f && ! std::signbit (tail);
    int i = 0;
    for (; i + 8 <= m; i += 8)
    {
        const F8 wl = kWetScale * F8::load (netLeft + i);
        const F8 wr = kWetScale * F8::load (netRight + i);
        if (scan)
        {
            const F8 peakL = magnitude (wl);
            const F8 peakR = magnitude (wr);
            scan = ! (~(peakL == peakL) | ~(peakR == peakR)).any();
            if (scan)
            {
                F8 v = larger (peakL, peakR);
                v = larger (v, release * F8 { __builtin_shufflevector (v.v, zero.v, 8, 0, 1, 2, 3, 4, 5, 6) });
                v = larger (v,
                            release * (release * F8 { __builtin_shufflevector (v.v, zero.v, 8, 8, 0, 1, 2, 3, 4, 5) }));
                const F8 back4 { __builtin_shufflevector (v.v, zero.v, 8, 8, 8, 8, 0, 1, 2, 3) };
                v = larger (v, release * (release * (release * (release * back4))));
                F8 carried;
                float p = tail;
                for (int k = 0; k < 8; ++k)
                {
                    p = release * p;
                    carried.v[k] = p;
                }
                tail = larger (v, carried)[7];
            }
        }
        if (! scan)
        {
            for (int k = 0; k < 8; ++k)
                tail = std::max ({ tail * release, std::abs (wl[k]), std::abs (wr[k]) });
        }
        const F8 mid = 0.5f * (wl + wr);
        const F8 side = 0.5f * (wl - wr) * width;
        (F8::load (left + i) * dry + mix * (mid + side)).store (left + i);
        (F8::load (right + i) * dry + mix * (mid - side)).store (right + i);
    }
    for (; i < m; ++i)
    {
        const float wl = kWetScale * netLeft[i];
        const float wr = kWetScale * netRight[i];
        tail = std::max ({ tail * release, std::abs (wl), std::abs (wr) });
        const float mid = 0.5f * (wl + wr);
        const float side = 0.5f * (wl - wr) * width;
        left[i] = left[i] * dry + mix * (mid + side);
        right[i] = right[i] * dry + mix * (mid - side);
    }
    return tail;
}

// 0.5 (a + b) over m samples into `to` (which may be a), as wide as the processor takes them.
CQ7_WIDE_CLONES void halfSums (const float* a, const float* b, float* to, int m) noexcept
{
    using CQ7Simd::F8;
    int i = 0;
    for (; i + 8 <= m; i += 8)
        (0.5f * (F8::load (a + i) + F8::load (b + i))).store (to + i);
    for (; i < m; ++i)
        to[i] = 0.5f * (a[i] + b[i]);
}

// The interpolated pre-delay reads of m samples, (1 - f) cell + f next cell from cell `at` on,
// both lines, as wide as the processor takes them; the cells wrap at the line's end.
CQ7_WIDE_CLONES void readPairs (const float* lineL, const float* lineR, std::int32_t length, std::int32_t at, float f,
                                float* toL, float* toR, int m) noexcept
{
    using CQ7Simd::F8;
    const float keep = 1.0f - f;
    int i = 0;
    while (i < m)
    {
        // Both cells of a read lie before the line's end here.
        const int run = std::min (m - i, (int) (length - 1 - at));
        int j = 0;
        for (; j + 8 <= run; j += 8)
        {
            (keep * F8::load (lineL + at + j) + f * F8::load (lineL + at + j + 1)).store (toL + i + j);
            (keep * F8::load (lineR + at + j) + f * F8::load (lineR + at + j + 1)).store (toR + i + j);
        }
        for (; j < run; ++j)
        {
            toL[i + j] = keep * lineL[at + j] + f * lineL[at + j + 1];
            toR[i + j] = keep * lineR[at + j] + f * lineR[at + j + 1];
        }
        i += run;
        at += run;
        if (i < m && at == length - 1)
        {
            toL[i] = keep * lineL[at] + f * lineL[0];
            toR[i] = keep * lineR[at] + f * lineR[0];
            ++i;
            at = 0;
        }
    }
}

inline float runSection (const ReverbFx::Biquad& c, float (&state)[2], float x) noexcept
{
    const float y = c.b0 * x + state[0];
    state[0] = c.b1 * x - c.a1 * y + state[1];
    state[1] = c.b2 * x - c.a2 * y;
    return y;
}
} // namespace

void ReverbFx::prepare (double rate)
{
    sampleRate = rate;
    core.prepare (rate);

    dcCoef = CQ7Math::dcBlockerCoef (rate);
    dcState = 0.0f;
    tailLevel = 0.0f;
    tailRelease = (float) std::exp (-1.0 / (0.05 * rate));

    // Rate times hundredths, so whole products stay whole: 0.18 s of shimmer, 0.25 s of pre-delay.
    const auto shimmerLength = (size_t) std::ceil (rate * 18.0 / 100.0);
    for (auto& buffer : shimmerBuffer)
        buffer.assign (shimmerLength, 0.0f);
    shimmerWritePos = 0;
    shimmerReadPos[0] = 0.0;
    shimmerReadPos[1] = 0.5 * (double) shimmerLength;

    for (auto& dc : shimmerDc)
        dc = { 0.0f, 0.0f, (float) std::exp (-kTwoPi * 20.0 / rate) };

    // Sixth-order Butterworth at a fifth of the rate, as three sections; the shimmer's octave-up
    // read would fold anything above it back down.
    const double qs[kShimmerSections] { 1.0 / (2.0 * std::sin (CQ7Math::kPi / 12.0)), 1.0 / std::sqrt (2.0),
                                        1.0 / (2.0 * std::sin (5.0 * CQ7Math::kPi / 12.0)) };
    const double w0 = 0.4 * CQ7Math::kPi;
    for (int s = 0; s < kShimmerSections; ++s)
    {
        const double alpha = std::sin (w0) / (2.0 * qs[s]);
        const double cw = std::cos (w0);
        const double a0 = 1.0 + alpha;
        auto& c = shimmerLpCoeffs[s];
        c.b0 = (float) ((1.0 - cw) * 0.5 / a0);
        c.b1 = (float) ((1.0 - cw) / a0);
        c.b2 = c.b0;
        c.a1 = (float) (-2.0 * cw / a0);
        c.a2 = (float) ((1.0 - alpha) / a0);
    }
    std::fill (&shimmerLpState[0][0][0], &shimmerLpState[0][0][0] + 2 * kShimmerSections * 2, 0.0f);

    lowCutDesignedHz = 0.0;
    std::fill (std::begin (lowCutState), std::end (lowCutState), 0.0f);
    lowCutFirstUpdate = true;
    lowCutGlideCoeff = 1.0 - std::exp (-1.0 / (0.03 * rate));
    lowCutFadeStep = (float) (1.0 / std::max (0.01 * rate, 1.0));

    const auto preDelayLength = (size_t) std::ceil (rate * 25.0 / 100.0);
    for (auto& buffer : preDelayBuffer)
        buffer.assign (preDelayLength, 0.0f);
    preDelayWritePos = 0;
    preDelayCurrent = -1.0f;

    updateNetwork();
}

void ReverbFx::apply (const Settings& s) noexcept
{
    lowCutEnabled = s.lowCutHz > 20.0f;
    lowCutTargetHz = std::max (s.lowCutHz, 20.0f);
    if (lowCutFirstUpdate)
    {
        // Nothing audible to glide from: straight to the target.
        lowCutFirstUpdate = false;
        lowCutHz = lowCutTargetHz;
        if (lowCutEnabled)
        {
            lowCutActive = true;
            lowCutFade = 1.0f;
            if (lowCutDesignedHz != lowCutHz)
                designLowCut (lowCutHz);
        }
        else
        {
            if (lowCutActive)
                std::fill (std::begin (lowCutState), std::end (lowCutState), 0.0f);
            lowCutActive = false;
            lowCutFade = 0.0f;
            lowCutDesignedHz = 0.0;
        }
    }
    else if (lowCutEnabled && ! lowCutActive)
    {
        // Switched on while playing: starts at 20 Hz, fades in and glides up.
        lowCutActive = true;
        std::fill (std::begin (lowCutState), std::end (lowCutState), 0.0f);
        lowCutHz = 20.0;
        lowCutFade = 0.0f;
        if (lowCutDesignedHz != 20.0)
            designLowCut (20.0);
    }

    mode = std::clamp ((int) std::trunc (std::isnan (s.mode) ? 0.0f : std::clamp (s.mode, 0.0f, 3.0f)), 0, 3);
    size = clampSafe (s.size, 0.0f, 1.0f);
    mix = clampSafe (s.mix, 0.0f, 1.0f);
    damping = clampSafe (s.damping, 0.0f, 1.0f);
    width = clampSafe (s.width, 0.0f, 1.0f);
    shimmer = clampSafe (s.shimmer, 0.0f, 1.0f);
    preDelayTarget = (float) sampleRate * clampSafe (s.preDelayMs, 0.0f, 200.0f) * 0.001f;
    updateNetwork();
}

void ReverbFx::updateNetwork() noexcept
{
    core.mode = mode;
    core.size = size;
    core.decaySeconds = std::clamp (0.35f + 5.65f * size * size, 0.05f, 20.0f);
    core.dampFactor = std::clamp (1.0f - 0.75f * damping, 0.05f, 1.0f);
    core.modDepth = 0.3f;
    core.update();
}

void ReverbFx::designLowCut (double hz) noexcept
{
    const double f = std::min (0.45 * sampleRate, hz);
    const double w = kTwoPi * f / sampleRate;
    const double alpha = std::sin (w) / std::sqrt (2.0);
    const double cw = std::cos (w);
    const double a0 = 1.0 + alpha;
    lowCutCoeffs.b0 = (float) ((1.0 + cw) / (2.0 * a0));
    lowCutCoeffs.b1 = (float) (-(1.0 + cw) / a0);
    lowCutCoeffs.b2 = lowCutCoeffs.b0;
    lowCutCoeffs.a1 = (float) (-2.0 * cw / a0);
    lowCutCoeffs.a2 = (float) ((1.0 - alpha) / a0);
    lowCutDesignedHz = hz;
}

void ReverbFx::reset() noexcept
{
    core.reset();
    dcState = 0.0f;
    tailLevel = 0.0f;
    for (auto& buffer : shimmerBuffer)
        zero (buffer);
    shimmerWritePos = 0;
    shimmerReadPos[0] = 0.0;
    shimmerReadPos[1] = 0.5 * (double) shimmerBuffer[0].size();
    for (auto& dc : shimmerDc)
        dc.previousIn = dc.previousOut = 0.0f;
    std::fill (&shimmerLpState[0][0][0], &shimmerLpState[0][0][0] + 2 * kShimmerSections * 2, 0.0f);
    std::fill (std::begin (lowCutState), std::end (lowCutState), 0.0f);
    lowCutFirstUpdate = true;
    for (auto& buffer : preDelayBuffer)
        zero (buffer);
    preDelayWritePos = 0;
    preDelayCurrent = -1.0f;
}

void ReverbFx::restartModulation() noexcept
{
    core.restartModulation();
    shimmerWritePos = 0;
    shimmerReadPos[0] = 0.0;
    shimmerReadPos[1] = 0.5 * (double) shimmerBuffer[0].size();
}

float ReverbFx::readShimmer (const std::vector<float>& buffer, const float (&window)[2]) const noexcept
{
    const auto n = (double) buffer.size();
    const auto size = (std::int32_t) buffer.size();
    float sum = 0.0f;
    for (int h = 0; h < 2; ++h)
    {
        double p = shimmerReadPos[h];
        while (p < 0.0)
            p += n;
        while (p >= n)
            p -= n;
        const auto i = (std::int32_t) p;
        const std::int32_t j = i + 1 < size ? i + 1 : 0;
        const float f = (float) (p - (double) i);
        const float v = (1.0f - f) * buffer[(size_t) i] + f * buffer[(size_t) j];
        sum += v * window[h];
    }
    return sum;
}

inline void ReverbFx::lowCut (float& left, float& right) noexcept
{
    const double target = (double) lowCutTargetHz;
    if (lowCutHz != target)
    {
        const double r = target / lowCutHz;
        if (std::abs (r - 1.0) < 0.001)
            lowCutHz = target;
        else
            lowCutHz *= std::pow (r, lowCutGlideCoeff); // 30 ms in log frequency
    }
    if (lowCutHz != lowCutDesignedHz)
        designLowCut (lowCutHz);

    const float fadeTarget = (lowCutEnabled || lowCutHz != target) ? 1.0f : 0.0f;
    if (lowCutFade < fadeTarget)
        lowCutFade = std::min (fadeTarget, lowCutFade + lowCutFadeStep);
    else if (lowCutFade > fadeTarget)
        lowCutFade = std::max (fadeTarget, lowCutFade - lowCutFadeStep);
    lowCutFade = std::clamp (lowCutFade, 0.0f, 1.0f);

    const auto& c = lowCutCoeffs;
    const float yl = c.b0 * left + lowCutState[0];
    lowCutState[0] = c.b1 * left - c.a1 * yl + lowCutState[1];
    lowCutState[1] = c.b2 * left - c.a2 * yl;
    const float yr = c.b0 * right + lowCutState[2];
    lowCutState[2] = c.b1 * right - c.a1 * yr + lowCutState[3];
    lowCutState[3] = c.b2 * right - c.a2 * yr;

    if (lowCutFade < 1.0f)
    {
        const float s = lowCutFade * lowCutFade * (3.0f - 2.0f * lowCutFade);
        left += s * (yl - left);
        right += s * (yr - right);
    }
    else
    {
        left = yl;
        right = yr;
    }

    if (! lowCutEnabled && lowCutFade <= 0.0f)
    {
        lowCutDesignedHz = 0.0;
        std::fill (std::begin (lowCutState), std::end (lowCutState), 0.0f);
        lowCutActive = false;
    }
}

// The running values come in as references, so a block keeps them in registers.
inline void ReverbFx::preDelay (float& left, float& right, float& current, std::int32_t& writePos) noexcept
{
    // Pre-delay, slewed by a quarter sample per sample so changes do not click.
    if (current < 0.0f || std::abs (preDelayTarget - current) <= 0.25f)
        current = preDelayTarget;
    else
        current += preDelayTarget > current ? 0.25f : -0.25f;

    float bl = left, br = right;
    auto& delayL = preDelayBuffer[0];
    auto& delayR = preDelayBuffer[1];
    if (! delayL.empty())
    {
        const auto length = (std::int32_t) delayL.size();
        // Resting on no delay the lines are not written: a pre-delay that leaves 0 grows by at most a
        // quarter sample per sample, so it reads only cells written since (from the sample it left 0
        // on), and after a reset the cells it may reach at once are the cleared ones.
        if (current != 0.0f || preDelayTarget != 0.0f)
        {
            delayL[(size_t) writePos] = left;
            delayR[(size_t) writePos] = right;
        }
        if (current > 0.5f)
        {
            double pos = (double) writePos - (double) current;
            if (pos < 0.0)
                pos += (double) length;
            const auto i = (std::int32_t) pos;
            const std::int32_t j = i + 1 < length ? i + 1 : 0;
            const float f = (float) (pos - (double) i);
            bl = (1.0f - f) * delayL[(size_t) i] + f * delayL[(size_t) j];
            br = (1.0f - f) * delayR[(size_t) i] + f * delayR[(size_t) j];
        }
        if (++writePos >= length)
            writePos = 0;
    }
    left = bl;
    right = br;
}

// The network's input: the mono sum without DC.
inline float ReverbFx::networkInput (float left, float right, float& dc) const noexcept
{
    const float u = 0.5f * (left + right);
    dc += dcCoef * (u - dc);
    return u - dc;
}

// The wet signal after the network: tail level, low cut, width and the dry/wet mix.
inline ReverbFx::Stereo ReverbFx::finish (float dryLeft, float dryRight, float netLeft, float netRight,
                                          float& tail) noexcept
{
    float wl = kWetScale * netLeft;
    float wr = kWetScale * netRight;
    tail = std::max ({ tail * tailRelease, std::abs (wl), std::abs (wr) });

    if (lowCutActive)
        lowCut (wl, wr);

    const float mid = 0.5f * (wl + wr);
    const float side = 0.5f * (wl - wr) * width;
    wl = mid + side;
    wr = mid - side;

    // The dry share never falls below half.
    const float dry = 1.0f - 0.5f * mix;
    return { dryLeft * dry + mix * wl, dryRight * dry + mix * wr };
}

inline ReverbFx::Stereo ReverbFx::step (float left, float right) noexcept
{
    // Only the network hears the pre-delay; the dry share stays on time.
    float bl = left, br = right;
    preDelay (bl, br, preDelayCurrent, preDelayWritePos);
    float dl = left, dr = right;

    const bool shimmerOn = shimmer > kShimmerOn && ! shimmerBuffer[0].empty();
    if (shimmerOn)
    {
        // Both channels share the heads, so one pair of windows serves both.
        const auto n = (double) shimmerBuffer[0].size();
        float window[2];
        for (int h = 0; h < 2; ++h)
        {
            double d = shimmerReadPos[h] - (double) shimmerWritePos;
            while (d < 0.0)
                d += n;
            window[h] = 0.5f - 0.5f * std::cos (kTwoPiF * (float) d / (float) n);
        }
        // The octave-up feed joins both the network and the dry share.
        const float feed = kShimmerFeed * shimmer;
        const float fl = feed * readShimmer (shimmerBuffer[0], window);
        const float fr = feed * readShimmer (shimmerBuffer[1], window);
        bl += fl;
        br += fr;
        dl += fl;
        dr += fr;
    }

    const auto net = core.step (networkInput (bl, br, dcState));
    const Stereo out = finish (dl, dr, net.left, net.right, tailLevel);

    if (shimmerOn)
    {
        const float outs[2] { out.left, out.right };
        for (int c = 0; c < 2; ++c)
        {
            auto& dc = shimmerDc[c];
            float y = outs[c] - dc.previousIn + dc.coefficient * dc.previousOut;
            dc.previousIn = outs[c];
            dc.previousOut = y;
            for (int s = 0; s < kShimmerSections; ++s)
                y = runSection (shimmerLpCoeffs[s], shimmerLpState[c][s], y);
            shimmerBuffer[c][(size_t) shimmerWritePos] = y;
        }
        const auto n = (std::int32_t) shimmerBuffer[0].size();
        if (++shimmerWritePos >= n)
            shimmerWritePos = 0;
        for (auto& head : shimmerReadPos)
        {
            head += 2.0;
            if (head >= (double) n)
                head -= (double) n;
        }
    }
    return out;
}

ReverbFx::Stereo ReverbFx::process (float left, float right) noexcept
{
    return step (left, right);
}

void ReverbFx::processBlock (float* left, float* right, int n) noexcept
{
    // The shimmer feeds the output back into the input sample by sample.
    if (shimmer > kShimmerOn && ! shimmerBuffer[0].empty())
    {
        for (int i = 0; i < n; ++i)
        {
            const auto out = step (left[i], right[i]);
            left[i] = out.left;
            right[i] = out.right;
        }
        return;
    }

    // Without it the stages run one after the other over the block, each sample as step gives it.
    float net[kBlock], wetLeft[kBlock], wetRight[kBlock];
    for (int offset = 0; offset < n; offset += kBlock)
    {
        const int m = std::min (kBlock, n - offset);
        float* const l = left + offset;
        float* const r = right + offset;
        float current = preDelayCurrent;
        std::int32_t writePos = preDelayWritePos;
        float dc = dcState;
        if (current != preDelayTarget || preDelayBuffer[0].empty() || ! steadyPreDelay (l, r, m, net))
        {
            for (int i = 0; i < m; ++i)
            {
                // The block keeps the dry pair in place; only the network's input is delayed.
                float bl = l[i], br = r[i];
                preDelay (bl, br, current, writePos);
                net[i] = networkInput (bl, br, dc);
            }
            preDelayCurrent = current;
            preDelayWritePos = writePos;
            dcState = dc;
        }
        core.processBlock (net, wetLeft, wetRight, m);
        float tail = tailLevel;
        if (lowCutActive)
        {
            for (int i = 0; i < m; ++i)
            {
                const auto out = finish (l[i], r[i], wetLeft[i], wetRight[i], tail);
                l[i] = out.left;
                r[i] = out.right;
            }
        }
        else
        {
            tail = finishWide (l, r, wetLeft, wetRight, m, tail, tailRelease, width, mix);
        }
        tailLevel = tail;
    }
}

// preDelay and networkInput over a block while the pre-delay rests on its target: the writes of the
// block first, then the reads, whose cells lie at a fixed distance behind the writes with the same
// fraction every sample, then the DC blocker sample by sample. Returns false (nothing done) when
// the line is too short for the block to write all its cells before reading.
bool ReverbFx::steadyPreDelay (const float* left, const float* right, int m, float* net) noexcept
{
    float* const delayL = preDelayBuffer[0].data();
    float* const delayR = preDelayBuffer[1].data();
    const auto length = (std::int32_t) preDelayBuffer[0].size();
    const float current = preDelayCurrent;
    const bool reads = current > 0.5f;
    if (reads && (double) current + (double) m + 2.0 >= (double) length)
        return false;

    const std::int32_t writePos = preDelayWritePos;
    // Resting on no delay the lines are not written (see preDelay).
    for (int i = current != 0.0f ? 0 : m; i < m;)
    {
        const std::int32_t at = (writePos + i) % length;
        const int run = std::min (m - i, (int) (length - at));
        std::copy (left + i, left + i + run, delayL + at);
        std::copy (right + i, right + i + run, delayR + at);
        i += run;
    }

    // Without a pre-delay the network hears the input itself.
    const float* fromL = left;
    const float* fromR = right;
    float readR[kBlock];
    if (reads)
    {
        double pos = (double) writePos - (double) current;
        if (pos < 0.0)
            pos += (double) length;
        auto at = (std::int32_t) pos;
        const float f = (float) (pos - (double) at);
        readPairs (delayL, delayR, length, at, f, net, readR, m);
        fromL = net;
        fromR = readR;
    }

    // The mono sum in lanes, then the DC blocker's recursion.
    halfSums (fromL, fromR, net, m);
    const float coef = dcCoef;
    float dc = dcState;
#pragma GCC unroll 4
    for (int i = 0; i < m; ++i)
    {
        const float u = net[i];
        dc += coef * (u - dc);
        net[i] = u - dc;
    }
    preDelayWritePos = (writePos + m) % length;
    dcState = dc;
    return true;
}

std::size_t ReverbFx::heapBytes() const noexcept
{
    std::size_t floats = 0;
    for (const auto& buffer : shimmerBuffer)
        floats += buffer.capacity();
    for (const auto& buffer : preDelayBuffer)
        floats += buffer.capacity();
    return core.heapBytes() + floats * sizeof (float);
}

float ReverbFx::holdSeconds() const noexcept
{
    return preDelayTarget / (float) sampleRate + 0.25f;
}

/*
 * Four second-order sections in series, high-pass, two mids and low-pass, each with its own state
 * per channel. The setters clamp their values and redesign one band; processBlock gathers the
 * bands that play into vector lanes, runs them and puts the states back. A mid at 0 dB is marked
 * unity but goes on running until settle finds its state faded and marks it resting, after which
 * it is skipped. The rate must be set by prepare before the designs mean anything.
 */
#include "dsp/fx/ParaEQ.h"

#include "dsp/CQ7Math.h"
#include "dsp/voice/CQ7SimdWide.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
float clampSafe (float x, float low, float high) noexcept
{
    // std::clamp would hand a NaN through, and from the coefficients it would reach the filter
    // states and stay there.
    return std::isnan (x) ? low : std::clamp (x, low, high);
}
} // namespace

void ParaEQ::prepare (double rate) noexcept
{
    sampleRate = rate;
    clearState();
    designHighPass();
    designMid (mid1);
    designMid (mid2);
    designLowPass();
    // Repeated after the designs, since clearState ran with the unity flags from before them.
    for (int b = 0; b < kBands; ++b)
        resting[b] = unity[b];
}

void ParaEQ::clearState() noexcept
{
    // Left channel sections come first, one per band, then the right ones at kBands + band.
    for (auto& s : sections)
        s.s1 = s.s2 = 0.0;
    for (int b = 0; b < kBands; ++b)
        resting[b] = unity[b];
}

void ParaEQ::settle (int band) noexcept
{
    constexpr double kTrace = 1e-10;
    auto& l = sections[band];
    auto& r = sections[kBands + band];
    // All four states, both channels, must have faded, as resting stops the band for the two
    // together. Zeroing them lets the band start from silence when its gain moves again.
    if (std::abs (l.s1) < kTrace && std::abs (l.s2) < kTrace && std::abs (r.s1) < kTrace && std::abs (r.s2) < kTrace)
    {
        l.s1 = l.s2 = r.s1 = r.s2 = 0.0;
        resting[band] = true;
    }
}

namespace
{
typedef double D2 __attribute__ ((vector_size (16)));

// The sections that play, both channels side by side in two double lanes.
struct Lanes
{
    D2 b0, b1, b2, a1, a2, s1, s2;
};

// Count sections in series over n samples, in place; the states stay in registers.
template <int Count> void runLanes (Lanes (&lanes)[ParaEQ::kBands], float* left, float* right, int n) noexcept
{
    Lanes c[Count];
    for (int k = 0; k < Count; ++k)
        c[k] = lanes[k];
    for (int i = 0; i < n; ++i)
    {
        D2 x { (double) left[i], (double) right[i] };
        for (int k = 0; k < Count; ++k)
        {
            const D2 y = c[k].b0 * x + c[k].s1;
            // s1 takes the old s2, so it has to be updated before s2 is.
            c[k].s1 = c[k].b1 * x - c[k].a1 * y + c[k].s2;
            c[k].s2 = c[k].b2 * x - c[k].a2 * y;
            x = y;
        }
        left[i] = (float) x[0];
        right[i] = (float) x[1];
    }
    for (int k = 0; k < Count; ++k)
    {
        lanes[k].s1 = c[k].s1;
        lanes[k].s2 = c[k].s2;
    }
}
typedef double D4 __attribute__ ((vector_size (32)));

CQ7_LANES_INLINE void pairOf (const Lanes& first, const Lanes& second, D2 Lanes::*member, D4& pair) noexcept
{
    // Lanes 0 and 1 are left and right of the first section, lanes 2 and 3 left and right of the
    // second.
    pair = D4 { (first.*member)[0], (first.*member)[1], (second.*member)[0], (second.*member)[1] };
}

// Two sections in series, pipelined in four double lanes (both channels of the first section on
// one sample, both of the second on the sample before), as wide as the processor takes them. Each
// lane meets the operations of runLanes.
CQ7_WIDE_CLONES void runPipelined (Lanes (&lanes)[ParaEQ::kBands], float* left, float* right, int n) noexcept
{
    // The lead-in reads sample 0 and the last step writes sample n - 1, so an empty block must
    // leave here.
    if (n <= 0)
        return;
    D4 b0, b1, b2, a1, a2, s1, s2;
    pairOf (lanes[0], lanes[1], &Lanes::b0, b0);
    pairOf (lanes[0], lanes[1], &Lanes::b1, b1);
    pairOf (lanes[0], lanes[1], &Lanes::b2, b2);
    pairOf (lanes[0], lanes[1], &Lanes::a1, a1);
    pairOf (lanes[0], lanes[1], &Lanes::a2, a2);
    pairOf (lanes[0], lanes[1], &Lanes::s1, s1);
    pairOf (lanes[0], lanes[1], &Lanes::s2, s2);

    // The first section alone on the first sample: the second's states stay.
    D4 y;
    {
        const D4 x { (double) left[0], (double) right[0], 0.0, 0.0 };
        y = b0 * x + s1;
        const D4 n1 = b1 * x - a1 * y + s2;
        const D4 n2 = b2 * x - a2 * y;
        // Only the first section has met a real sample. Lanes 2 and 3 were fed zeros, and taking
        // their results would advance the second section by one sample too many.
        s1 = D4 { n1[0], n1[1], s1[2], s1[3] };
        s2 = D4 { n2[0], n2[1], s2[2], s2[3] };
    }
    // Four samples at a time: their inputs read and widened together before any of them is
    // written back, their outputs gathered and narrowed together.
    typedef float F4 __attribute__ ((vector_size (16)));
    // At step i the second section finishes sample i - 1, so outputs are written one place behind
    // the inputs. With n = 6, sample 0 leads in, the block at i = 1 writes samples 0 to 3, the
    // single step at i = 5 writes 4 and the last step writes 5.
    int i = 1;
    for (; i + 4 <= n; i += 4)
    {
        F4 inL, inR;
        // memcpy puts no alignment demand on the caller's buffers.
        std::memcpy (&inL, left + i, sizeof (inL));
        std::memcpy (&inR, right + i, sizeof (inR));
        const D4 wideL = __builtin_convertvector(inL, D4);
        const D4 wideR = __builtin_convertvector(inR, D4);
        const auto step = [&](const D4& pair, D4& out) __attribute__ ((always_inline))
        {
            // Lanes 0 and 1 get the new sample, lanes 2 and 3 the first section's output from the
            // step before (4 and 5 pick y[0] and y[1]). This must read y before the next line
            // replaces it.
            const D4 x = __builtin_shufflevector (pair, y, 0, 1, 4, 5);
            y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            out = y;
        };
        D4 out0, out1, out2, out3;
        step (__builtin_shufflevector (wideL, wideR, 0, 4, 0, 4), out0);
        step (__builtin_shufflevector (wideL, wideR, 1, 5, 1, 5), out1);
        step (__builtin_shufflevector (wideL, wideR, 2, 6, 2, 6), out2);
        step (__builtin_shufflevector (wideL, wideR, 3, 7, 3, 7), out3);
        // The finished samples sit in lanes 2 and 3 of each output. Here they are sorted into two
        // lefts followed by two rights, so that the next shuffles can join four of a channel.
        const D4 first = __builtin_shufflevector (out0, out1, 2, 6, 3, 7);
        const D4 second = __builtin_shufflevector (out2, out3, 2, 6, 3, 7);
        const F4 outL = __builtin_convertvector(__builtin_shufflevector (first, second, 0, 1, 4, 5), F4);
        const F4 outR = __builtin_convertvector(__builtin_shufflevector (first, second, 2, 3, 6, 7), F4);
        std::memcpy (left + i - 1, &outL, sizeof (outL));
        std::memcpy (right + i - 1, &outR, sizeof (outR));
    }
    // The up to three samples left over, one at a time with the same one-sample lag.
    for (; i < n; ++i)
    {
        const D4 x { (double) left[i], (double) right[i], y[0], y[1] };
        y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        left[i - 1] = (float) y[2];
        right[i - 1] = (float) y[3];
    }
    // The second section alone on the last sample.
    {
        const D4 x { 0.0, 0.0, y[0], y[1] };
        y = b0 * x + s1;
        const D4 n1 = b1 * x - a1 * y + s2;
        const D4 n2 = b2 * x - a2 * y;
        // The mirror of the lead-in: the first section has already taken all n samples, so its
        // states stay as they were and only the second's advance.
        s1 = D4 { s1[0], s1[1], n1[2], n1[3] };
        s2 = D4 { s2[0], s2[1], n2[2], n2[3] };
        left[n - 1] = (float) y[2];
        right[n - 1] = (float) y[3];
    }
    lanes[0].s1 = D2 { s1[0], s1[1] };
    lanes[0].s2 = D2 { s2[0], s2[1] };
    lanes[1].s1 = D2 { s1[2], s1[3] };
    lanes[1].s2 = D2 { s2[2], s2[3] };
}
} // namespace

void ParaEQ::processBlock (float* left, float* right, int n) noexcept
{
    // A band on its way to rest checks its state every sample: that stays with process.
    for (int b = 0; b < kBands; ++b)
        if (sectionOn[b] && unity[b] && ! resting[b])
        {
            for (int i = 0; i < n; ++i)
            {
                const auto out = process (left[i], right[i]);
                left[i] = out.left;
                right[i] = out.right;
            }
            // process has taken the whole block through every band, so the lanes must not run as
            // well.
            return;
        }

    // Playing bands are packed to the front in band order, which is also the series order. If only
    // bands 0 and 3 play, they become lanes 0 and 1, and bands holds 0, 3 for the way back.
    int bands[kBands];
    int count = 0;
    Lanes lanes[kBands];
    for (int b = 0; b < kBands; ++b)
    {
        if (! sectionOn[b] || resting[b])
            continue;
        const auto& l = sections[b];
        const auto& r = sections[kBands + b];
        lanes[count] = { D2 { l.b0, r.b0 }, D2 { l.b1, r.b1 }, D2 { l.b2, r.b2 }, D2 { l.a1, r.a1 },
                         D2 { l.a2, r.a2 }, D2 { l.s1, r.s1 }, D2 { l.s2, r.s2 } };
        bands[count++] = b;
    }
    switch (count)
    {
        case 1:
            runLanes<1> (lanes, left, right, n);
            break;
        case 2:
            runPipelined (lanes, left, right, n);
            break;
        case 3:
            runLanes<3> (lanes, left, right, n);
            break;
        case 4:
            runLanes<4> (lanes, left, right, n);
            break;
        default:
            // No band plays: the block stays as it came and there are no states to return.
            return;
    }

    for (int k = 0; k < count; ++k)
    {
        auto& l = sections[bands[k]];
        auto& r = sections[kBands + bands[k]];
        // Only the states go back; the lanes never change the coefficients.
        l.s1 = lanes[k].s1[0];
        r.s1 = lanes[k].s1[1];
        l.s2 = lanes[k].s2[0];
        r.s2 = lanes[k].s2[1];
    }
}

void ParaEQ::setHighPass (float hz, float q) noexcept
{
    b1Freq = clampSafe (hz, 20.0f, 800.0f);
    b1Q = clampSafe (q, 0.5f, 4.0f);
    designHighPass();
}

void ParaEQ::setMid (int band, float hz, float gainDb, float q) noexcept
{
    // Any band other than mid1 is handled as the second mid, with its own frequency range.
    auto& freq = band == mid1 ? b2Freq : b3Freq;
    auto& gain = band == mid1 ? b2Gain : b3Gain;
    auto& width = band == mid1 ? b2Q : b3Q;
    freq = band == mid1 ? clampSafe (hz, 80.0f, 4000.0f) : clampSafe (hz, 500.0f, 12000.0f);
    gain = clampSafe (gainDb, -18.0f, 18.0f);
    width = clampSafe (q, 0.1f, 8.0f);
    designMid (band);
}

void ParaEQ::setLowPass (float hz, float q) noexcept
{
    b4Freq = clampSafe (hz, 2000.0f, 18000.0f);
    b4Q = clampSafe (q, 0.5f, 4.0f);
    designLowPass();
}

void ParaEQ::designHighPass() noexcept
{
    // The tangent runs to infinity at half the rate, so the frequency stops at 0.45 of it.
    const double f = std::min ((double) b1Freq, 0.45 * sampleRate);
    const double q = b1Q;
    const double k = std::tan (CQ7Math::kPi * f / sampleRate);
    const double n = 1.0 / (1.0 + k / q + k * k);
    EqSection c;
    c.b0 = n;
    // The numerator 1, -2, 1 sums to zero, so a constant input is removed completely.
    c.b1 = -2.0 * n;
    c.b2 = n;
    c.a1 = 2.0 * (k * k - 1.0) * n;
    c.a2 = (1.0 - k / q + k * k) * n;
    setBoth (highPass, c);
}

void ParaEQ::designMid (int band) noexcept
{
    const bool first = band == mid1;
    const double f = std::max (2.0, std::min ((double) (first ? b2Freq : b3Freq), 0.45 * sampleRate));
    const double gain = first ? b2Gain : b3Gain;
    const double q = first ? b2Q : b3Q;
    // Half the gain goes to the numerator and half to the denominator, hence 40 and not 20. For 6
    // dB, a is about 1.41 and the gain at the centre a * a, about 2.
    const double a = std::pow (10.0, gain / 40.0);
    const double w = 2.0 * CQ7Math::kPi * f / sampleRate;
    const double alpha = std::sin (w) / (2.0 * q);
    const double n = 1.0 / (1.0 + alpha / a);
    EqSection c;
    c.b0 = (1.0 + alpha * a) * n;
    c.b1 = -2.0 * std::cos (w) * n;
    c.b2 = (1.0 - alpha * a) * n;
    c.a1 = c.b1;
    c.a2 = (1.0 - alpha / a) * n;
    setBoth (band, c);
    // At exactly 0 dB a is 1 and the numerator equals the denominator, so the band passes its
    // input. resting is not set here, as the states may still ring; a band with gain wakes at
    // once.
    unity[band] = gain == 0.0;
    if (! unity[band])
        resting[band] = false;
}

void ParaEQ::designLowPass() noexcept
{
    // The limit bites at rates below 40000: at 32000 a setting of 18000 becomes 14400.
    const double f = std::min ((double) b4Freq, 0.45 * sampleRate);
    const double q = b4Q;
    const double k = std::tan (CQ7Math::kPi * f / sampleRate);
    // Written in 1 / k, with the numerator 1, 2, 1 and a gain of exactly one for a constant input.
    const double n = 1.0 / (1.0 + 1.0 / (q * k) + 1.0 / (k * k));
    EqSection c;
    c.b0 = n;
    c.b1 = 2.0 * n;
    c.b2 = n;
    c.a1 = 2.0 * (1.0 - 1.0 / (k * k)) * n;
    c.a2 = (1.0 - 1.0 / (q * k) + 1.0 / (k * k)) * n;
    setBoth (lowPass, c);
}

// Both channels of a band always carry the same coefficients; their states stay their own.
void ParaEQ::setBoth (int band, const EqSection& c) noexcept
{
    // The states are left alone, so a parameter change carries on from the sound already in the
    // filter.
    for (auto* s : { &sections[band], &sections[kBands + band] })
    {
        s->b0 = c.b0;
        s->b1 = c.b1;
        s->b2 = c.b2;
        s->a1 = c.a1;
        s->a2 = c.a2;
    }
}

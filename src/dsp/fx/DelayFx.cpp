#include "dsp/fx/DelayFx.h"

#include "dsp/CQ7Math.h"
#include "dsp/voice/CQ7SimdWide.h"
#include "params/CQ7Choices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// NaN reads as the low end.
float limit (float x, float low, float high) noexcept
{
    return std::isnan (x) ? low : std::clamp (x, low, high);
}
// The longest stretch a steady block runs stage by stage.
constexpr int kStretch = 256;

typedef float F2 __attribute__ ((vector_size (8)));

// |x| lane by lane, as std::abs gives it.
CQ7_LANES_INLINE CQ7Simd::F8 magnitude (CQ7Simd::F8 x) noexcept
{
    CQ7Simd::RawN<8>::I bits;
    std::memcpy (&bits, &x.v, sizeof (bits));
    bits &= 0x7fffffff;
    CQ7Simd::F8 out;
    std::memcpy (&out.v, &bits, sizeof (bits));
    return out;
}

// The largest std::max (|left[i]|, |right[i]|) of n samples, 0 for none, as wide as the processor
// takes them; the lanes pick as std::max does, so a NaN is passed over as there.
CQ7_WIDE_CLONES float levelOf (const float* left, const float* right, int n) noexcept
{
    using CQ7Simd::F8;
    using CQ7Simd::select;
    F8 level = F8::zero();
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const F8 a = magnitude (F8::load (left + i)), b = magnitude (F8::load (right + i));
        const F8 v = select (a < b, b, a);
        level = select (level < v, v, level);
    }
    float peak = 0.0f;
    for (int k = 0; k < 8; ++k)
        peak = std::max (peak, level[k]);
    for (; i < n; ++i)
        peak = std::max (peak, std::max (std::abs (left[i]), std::abs (right[i])));
    return peak;
}

// m cells of a line from `from` on (which may lie up to one length before 0), wrapping at its end.
void copyFromLine (const float* line, int size, int from, float* to, int m) noexcept
{
    if (from < 0)
        from += size;
    const int first = std::min (m, size - from);
    std::copy (line + from, line + from + first, to);
    std::copy (line, line + (m - first), to + first);
}

// The line writes and the output of a steady stretch, as wide as the processor takes them: the
// filtered repeats fed back with the input (or, ping-pong, the mono input into the left line and
// the repeats crossed over), the repeats narrowed by the width and mixed onto the input.
CQ7_WIDE_CLONES void feedAndMix (float* lineL, float* lineR, int size, int w, float* left, float* right,
                                 const float (*wet)[kStretch], const float (*filtered)[kStretch], int m,
                                 DelayFx::Feed feed) noexcept
{
    using CQ7Simd::F8;
    const float k = feed.feedback;
    for (int i = 0; i < m;)
    {
        const int run = std::min (m - i, size - w);
        float* const cellsL = lineL + w;
        float* const cellsR = lineR + w;
        const float* const xl = left + i;
        const float* const xr = right + i;
        const float* const yl = filtered[0] + i;
        const float* const yr = filtered[1] + i;
        int j = 0;
        if (feed.crossed)
        {
            for (; j + 8 <= run; j += 8)
            {
                (F8::load (yr + j) * k + (F8::load (xl + j) + F8::load (xr + j)) * 0.70710677f).store (cellsL + j);
                (F8::load (yl + j) * k).store (cellsR + j);
            }
            for (; j < run; ++j)
            {
                cellsL[j] = yr[j] * k + (xl[j] + xr[j]) * 0.70710677f;
                cellsR[j] = yl[j] * k;
            }
        }
        else
        {
            for (; j + 8 <= run; j += 8)
            {
                (F8::load (yl + j) * k + F8::load (xl + j)).store (cellsL + j);
                (F8::load (yr + j) * k + F8::load (xr + j)).store (cellsR + j);
            }
            for (; j < run; ++j)
            {
                cellsL[j] = yl[j] * k + xl[j];
                cellsR[j] = yr[j] * k + xr[j];
            }
        }
        i += run;
        w = 0;
    }

    const bool narrow = feed.width < 0.999f;
    int i = 0;
    for (; i + 8 <= m; i += 8)
    {
        F8 wl = F8::load (wet[0] + i), wr = F8::load (wet[1] + i);
        if (narrow)
        {
            const F8 mid = (wl + wr) * 0.5f;
            const F8 side = (wl - wr) * 0.5f * feed.width;
            wl = mid + side;
            wr = mid - side;
        }
        (F8::load (left + i) + wl * feed.mix).store (left + i);
        (F8::load (right + i) + wr * feed.mix).store (right + i);
    }
    for (; i < m; ++i)
    {
        float wl = wet[0][i], wr = wet[1][i];
        if (narrow)
        {
            const float mid = (wl + wr) * 0.5f;
            const float side = (wl - wr) * 0.5f * feed.width;
            wl = mid + side;
            wr = mid - side;
        }
        left[i] = left[i] + wl * feed.mix;
        right[i] = right[i] + wr * feed.mix;
    }
}
} // namespace

void DelayFx::prepare (double rate)
{
    sampleRate = rate;
    interp = &CQ7DSP::SincInterp::table();
    lineL.assign ((size_t) std::ceil (kLineSeconds * rate), 0.0f);
    lineR = lineL;
    writeIndex = 0;
    peakRunning = peakHeld = 0.0f;
    peakCount = 0;
    lowCutState[0] = lowCutState[1] = 0.0f;
    highCutState[0] = highCutState[1] = 0.0f;
    pingPongBlend = -1.0f;
    readDelay[0] = readDelay[1] = -1.0;
    modAmount = 0.0f;
    lowCutG = cutGain (lowCutHz);
    highCutG = cutGain (highCutHz);
}

float DelayFx::cutGain (float hz) const noexcept
{
    const double g = std::tan (CQ7Math::kPi * std::min ((double) hz, 0.45 * sampleRate) / sampleRate);
    return (float) (g / (1.0 + g));
}

float DelayFx::rampStep() const noexcept
{
    return (float) (1.0 / std::max (0.05 * sampleRate, 1.0));
}

void DelayFx::apply (const Settings& s, double bpm) noexcept
{
    const int item = (int) limit (s.time, 0.0f, 5.0f);
    const float beats = CQ7Choices::syncBeats[(size_t) item];
    const double tempo = std::isfinite (bpm) ? bpm : 120.0;
    float seconds = (float) tempo > 20.0f ? beats * (float) (60.0 / tempo) : beats * 0.5f;
    seconds = std::min (seconds, (float) kLineSeconds);
    if (seconds < 0.01f)
        seconds = 0.01f;
    delaySamples = (double) seconds * sampleRate;
    peakPeriod = (std::int32_t) (delaySamples * 1.05) + 64;

    feedback = limit (s.feedback, 0.0f, 0.95f);
    mix = limit (s.mix, 0.0f, 1.0f);

    const float lc = limit (s.lowCutHz, 20.0f, 2000.0f);
    const float hc = limit (s.highCutHz, 200.0f, 18000.0f);
    if (std::abs (lc - lowCutHz) > 0.001f || std::abs (hc - highCutHz) > 0.001f)
    {
        lowCutHz = lc;
        highCutHz = hc;
        lowCutG = cutGain (lowCutHz);
        highCutG = cutGain (highCutHz);
    }

    pingPong = s.pingPong > 0.5f;
    wowRate = limit (s.wowRate, 0.0f, 10.0f);
    flutterDepth = limit (s.flutterDepth, 0.0f, 1.0f);
    width = limit (s.width, 0.0f, 1.0f);
}

void DelayFx::reset() noexcept
{
    std::fill (lineL.begin(), lineL.end(), 0.0f);
    std::fill (lineR.begin(), lineR.end(), 0.0f);
    writeIndex = 0;
    peakRunning = peakHeld = 0.0f;
    peakCount = 0;
    lowCutState[0] = lowCutState[1] = 0.0f;
    highCutState[0] = highCutState[1] = 0.0f;
    modPhase[0] = modPhase[1] = 0.0;
    modAmount = 0.0f;
    pingPongBlend = -1.0f;
    readDelay[0] = readDelay[1] = -1.0;
}

void DelayFx::processBlock (float* left, float* right, int n) noexcept
{
    if (steadyBlock (left, right, n))
        return;
    for (int i = 0; i < n; ++i)
    {
        const auto out = process (left[i], right[i]);
        left[i] = out.left;
        right[i] = out.right;
    }
}

// While the read delays rest on whole samples without wow and flutter and the routing is settled,
// nothing moves but the lines: every sample reads one cell per line a fixed distance behind the
// write, which process does the same way with its glides, ramps and interpolation standing still.
bool DelayFx::steadyBlock (float* left, float* right, int n) noexcept
{
    const int size = (int) lineL.size();
    const float routing = pingPong ? 1.0f : 0.0f;
    const bool modOn = flutterDepth > kModFloor && wowRate > kModFloor;
    if (size < 32 || readDelay[0] < 0.0 || modOn || modAmount != 0.0f || pingPongBlend != routing)
        return false;
    const double targets[2] { delaySamples, pingPong ? delaySamples : 0.75 * delaySamples };
    if (readDelay[0] != targets[0] || readDelay[1] != targets[1])
        return false;
    const double high = (double) size - kMinReadDelay;
    const double dl = std::min (std::max (readDelay[0], kMinReadDelay), high);
    const double dr = std::min (std::max (readDelay[1], kMinReadDelay), high);
    if (dl != std::floor (dl) || dr != std::floor (dr))
        return false;

    float* const bufferL = lineL.data();
    float* const bufferR = lineR.data();
    std::int32_t w = writeIndex;
    const auto delayL = (std::int32_t) dl, delayR = (std::int32_t) dr;
    float peak = peakRunning, held = peakHeld;
    std::int32_t count = peakCount;
    const std::int32_t period = peakPeriod;
    float lowS[2] { lowCutState[0], lowCutState[1] };
    float highS[2] { highCutState[0], highCutState[1] };
    const float lowG = lowCutG, highG = highCutG;
    const Feed feed { feedback, mix, width, routing >= 1.0f };

    // Stretches no longer than the shorter delay read only cells written before them: the reads
    // first, the filters and the level sample by sample, then the writes and the mix.
    const int stretch = std::min ({ kStretch, delayL, delayR });
    float wet[2][kStretch], filtered[2][kStretch];
    for (int offset = 0; offset < n; offset += stretch)
    {
        const int m = std::min (stretch, n - offset);
        copyFromLine (bufferL, size, w - delayL, wet[0], m);
        copyFromLine (bufferR, size, w - delayR, wet[1], m);
        // The repeat level over the spans between its hand-overs: the larger of two magnitudes is
        // the same in any order (a NaN never takes part), so a span's peak comes in lanes.
        for (int i = 0; i < m;)
        {
            const int span = std::min (m - i, std::max (1, period - count));
            peak = std::max (peak, levelOf (wet[0] + i, wet[1] + i, span));
            count += span;
            i += span;
            if (count >= period)
            {
                count = 0;
                held = peak;
                peak = 0.0f;
            }
        }
        // Low cut then high cut, both channels side by side.
        F2 low { lowS[0], lowS[1] }, highState { highS[0], highS[1] };
        for (int i = 0; i < m; ++i)
        {
            const F2 x { wet[0][i], wet[1][i] };
            const F2 v = (x - low) * lowG;
            const F2 lp = low + v;
            low = lp + v;
            const F2 h = x - lp;
            const F2 e = (h - highState) * highG;
            const F2 y = highState + e;
            highState = y + e;
            filtered[0][i] = y[0];
            filtered[1][i] = y[1];
        }
        lowS[0] = low[0];
        lowS[1] = low[1];
        highS[0] = highState[0];
        highS[1] = highState[1];
        feedAndMix (bufferL, bufferR, size, w, left + offset, right + offset, wet, filtered, m, feed);
        w += m;
        if (w >= size)
            w -= size;
    }

    writeIndex = w;
    peakRunning = peak;
    peakHeld = held;
    peakCount = count;
    lowCutState[0] = lowS[0];
    lowCutState[1] = lowS[1];
    highCutState[0] = highS[0];
    highCutState[1] = highS[1];
    return true;
}

float DelayFx::holdSeconds() const noexcept
{
    if (! (sampleRate > 0.0))
        return 0.25f;
    return (float) (delaySamples / sampleRate) + 0.25f;
}

#pragma once

#include "dsp/CQ7PolySine.h"
#include "dsp/fx/SincInterp.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// The delay's signal path: two echo lines whose repeats are fed back through a low and a high cut,
// straight or bouncing between the channels (the routing crossfades over 50 ms when switched), read
// through the sinc interpolator at positions that a tape-like wow and flutter may move. The wet
// signal is narrowed by the width and added to the untouched dry signal. It also measures the level
// of the repeats still in the lines, so a silent part waits for the echoes before it parks.
class DelayFx
{
public:
    struct Stereo
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    // Frame values as the unit reads them (plain).
    struct Settings
    {
        float time = 3.0f; // item of the note value list
        float width = 1.0f;
        float feedback = 0.3f;
        float mix = 0.25f;
        float lowCutHz = 100.0f;
        float highCutHz = 8000.0f;
        float pingPong = 0.0f;
        float wowRate = 0.0f;
        float flutterDepth = 0.0f;
    };

    // What a steady block's writes and mix take.
    struct Feed
    {
        float feedback, mix, width;
        bool crossed; // ping-pong
    };

    static constexpr double kLineSeconds = 2.5;
    static constexpr double kMinReadDelay = 9.0; // keeps the 16-tap window on written samples
    static constexpr float kSlewPerSample = 0.25f;
    static constexpr float kModFloor = 0.0001f;

    // Lines of 2.5 s, zeroed, for the rate (> 0). Allocates: message thread only.
    void prepare (double rate);
    // Real-time safe. The tempo sets the note value's length; a tempo of 20 or less, or one that is
    // not finite, counts as 120.
    void apply (const Settings& settings, double bpm) noexcept;
    // Silences the repeats; the next sample starts from unset read delays and routing.
    void reset() noexcept;
    void restartModulation() noexcept { modPhase[0] = modPhase[1] = 0.0; }

    inline Stereo process (float left, float right) noexcept;
    void processBlock (float* left, float* right, int n) noexcept;

    std::size_t heapBytes() const noexcept { return (lineL.capacity() + lineR.capacity()) * sizeof (float); }
    float holdSeconds() const noexcept;
    float tailLevel() const noexcept { return peakRunning > peakHeld ? peakRunning : peakHeld; }

    double sampleRate = 48000.0;
    std::vector<float> lineL, lineR;
    std::int32_t writeIndex = 0;
    double delaySamples = 12000.0;
    float pingPongBlend = -1.0f; // 0 straight .. 1 ping-pong; -1 unset
    double readDelay[2] { -1.0, -1.0 };
    float peakRunning = 0.0f;
    float peakHeld = 0.0f;
    std::int32_t peakCount = 0;
    std::int32_t peakPeriod = 12700;
    float feedback = 0.3f;
    float mix = 0.25f;
    float lowCutHz = 100.0f;
    float highCutHz = 8000.0f;
    float lowCutG = 0.0f;
    float highCutG = 0.0f;
    float lowCutState[2] {};
    float highCutState[2] {};
    bool pingPong = false;
    float wowRate = 0.0f;
    float flutterDepth = 0.0f;
    double modPhase[2] {}; // slow and fast oscillator, in cycles
    // How much of the wow and flutter is applied, 0..1: it ramps over 50 ms when they switch on or
    // off, so the read positions never jump by the modulation's full swing.
    float modAmount = 0.0f;
    const CQ7DSP::SincInterp* interp = nullptr;
    float width = 1.0f;

private:
    float cutGain (float hz) const noexcept;
    float rampStep() const noexcept;
    // processBlock while nothing glides or ramps and the reads rest on whole samples; false
    // (nothing done) otherwise.
    bool steadyBlock (float* left, float* right, int n) noexcept;
    inline float readLine (const std::vector<float>& line, double delay) const noexcept;
};

inline float DelayFx::readLine (const std::vector<float>& line, double delay) const noexcept
{
    const int n = (int) line.size();
    double p = (double) writeIndex - delay;
    while (p < 0.0)
        p += (double) n;
    while (p >= (double) n)
        p -= (double) n;
    const auto i = (std::int32_t) p;
    if ((double) i == p)
        return line[(size_t) i];
    return interp->read (line.data(), n, p);
}

inline DelayFx::Stereo DelayFx::process (float xl, float xr) noexcept
{
    const int n = (int) lineL.size();
    if (n < 32)
        return { xl, xr };

    // The read delays glide to their targets by a quarter sample per sample: a new time bends the
    // repeats' pitch instead of jumping.
    const double targets[2] { delaySamples, pingPong ? delaySamples : 0.75 * delaySamples };
    const bool modOn = flutterDepth > kModFloor && wowRate > kModFloor;
    if (readDelay[0] < 0.0)
    {
        readDelay[0] = targets[0];
        readDelay[1] = targets[1];
        modAmount = modOn ? 1.0f : 0.0f;
    }
    else
    {
        for (int c = 0; c < 2; ++c)
        {
            const double d = targets[c] - readDelay[c];
            if (d > (double) kSlewPerSample)
                readDelay[c] += (double) kSlewPerSample;
            else if (d < -(double) kSlewPerSample)
                readDelay[c] -= (double) kSlewPerSample;
            else
                readDelay[c] = targets[c];
        }
        const float target = modOn ? 1.0f : 0.0f;
        if (modAmount != target)
        {
            const float step = rampStep();
            modAmount =
                std::abs (target - modAmount) <= step ? target : modAmount + (target > modAmount ? step : -step);
        }
    }

    double offsetL = 0.0, offsetR = 0.0;
    if (modAmount > 0.0f)
    {
        modPhase[0] += (double) wowRate / sampleRate;
        modPhase[1] += 7.3 * (double) wowRate / sampleRate;
        for (auto& phase : modPhase)
            if (phase >= 1.0)
                phase -= 1.0;
        const float s1 = CQ7PolySine::sinCycles ((float) modPhase[0]);
        const float s2 = CQ7PolySine::sinCycles ((float) modPhase[1]);
        // The swing follows the gliding read delay, so a new tempo does not make it jump.
        const double swing = (double) flutterDepth * readDelay[0] * 0.006 * (double) modAmount;
        offsetL = (double) (s1 + 0.35f * s2) * swing;
        offsetR = (double) (s1 - 0.35f * s2) * swing;
    }

    const double high = (double) n - kMinReadDelay;
    const double dl = std::min (std::max (readDelay[0] - offsetL, kMinReadDelay), high);
    const double dr = std::min (std::max (readDelay[1] - offsetR, kMinReadDelay), high);
    float wl = readLine (lineL, dl);
    float wr = readLine (lineR, dr);

    peakRunning = std::max (peakRunning, std::max (std::abs (wl), std::abs (wr)));
    if (++peakCount >= peakPeriod)
    {
        peakCount = 0;
        peakHeld = peakRunning;
        peakRunning = 0.0f;
    }

    // Low cut then high cut on the repeats, each a one-pole in trapezoidal form.
    float y[2];
    const float w[2] { wl, wr };
    for (int c = 0; c < 2; ++c)
    {
        const float v = (w[c] - lowCutState[c]) * lowCutG;
        const float lp = lowCutState[c] + v;
        lowCutState[c] = lp + v;
        const float h = w[c] - lp;
        const float e = (h - highCutState[c]) * highCutG;
        y[c] = highCutState[c] + e;
        highCutState[c] = y[c] + e;
    }

    const float b = pingPong ? 1.0f : 0.0f;
    if (pingPongBlend < 0.0f)
    {
        pingPongBlend = b;
    }
    else if (pingPongBlend != b)
    {
        const float step = rampStep();
        pingPongBlend = std::abs (b - pingPongBlend) <= step ? b : pingPongBlend + (b > pingPongBlend ? step : -step);
    }

    // Ping-pong feeds the mono sum into the left line only; the repeats then alternate sides.
    const float m = (xl + xr) * 0.70710677f;
    const float k = feedback;
    const float q = pingPongBlend;
    const auto at = (size_t) writeIndex;
    if (q >= 1.0f)
    {
        lineL[at] = y[1] * k + m;
        lineR[at] = y[0] * k;
    }
    else if (q <= 0.0f)
    {
        lineL[at] = y[0] * k + xl;
        lineR[at] = y[1] * k + xr;
    }
    else
    {
        lineL[at] = (y[0] + q * (y[1] - y[0])) * k + xl + q * (m - xl);
        lineR[at] = (y[1] + q * (y[0] - y[1])) * k + (1.0f - q) * xr;
    }
    if (++writeIndex >= n)
        writeIndex = 0;

    if (width < 0.999f)
    {
        const float mid = (wl + wr) * 0.5f;
        const float side = (wl - wr) * 0.5f * width;
        wl = mid + side;
        wr = mid - side;
    }
    return { xl + wl * mix, xr + wr * mix };
}

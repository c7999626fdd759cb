#pragma once

#include <atomic>

namespace CQ7DSP
{
// Fractional reads of a circular delay line through a 16-tap Kaiser-windowed sinc. The kernel is
// tabulated at 512 sub-sample phases (plus the closing one) and blended linearly between rows, so
// a read costs 16 multiply-adds and no transcendental function. One table serves the process.
class SincInterp
{
public:
    static constexpr int kTaps = 16;
    static constexpr int kPhases = 512;
    static constexpr int kRows = kPhases + 1;
    static constexpr int kCentre = 7; // tap j weighs the sample j - 7 places from the integer part

    // The shared table, built on the first call. Call it first from prepare, never from the audio
    // thread: building takes a few hundred microseconds.
    static const SincInterp& table();

    // The line's value at `position` (0 <= position < size, size >= 16); reads wrap at both ends.
    float read (const float* line, int size, double position) const noexcept
    {
        const int i = (int) position;
        const double q = (position - (double) i) * (double) kPhases;
        int k = (int) q;
        k = k < kPhases - 1 ? k : kPhases - 1;
        const float t = (float) (q - (double) k);
        const float* a = rows[k];
        const float* b = rows[k + 1];

        // The products first, where the window does not wrap as one straight run the compiler can
        // widen; the sum then in tap order, as the table's rows were normalised.
        float products[kTaps];
        const int first = i - kCentre;
        if (first >= 0 && first + kTaps <= size)
        {
            const float* x = line + first;
            for (int j = 0; j < kTaps; ++j)
                products[j] = (a[j] + t * (b[j] - a[j])) * x[j];
        }
        else
        {
            int index = first < 0 ? first + size : first;
            for (int j = 0; j < kTaps; ++j)
            {
                products[j] = (a[j] + t * (b[j] - a[j])) * line[index];
                if (++index == size)
                    index = 0;
            }
        }
        float sum = 0.0f;
        for (int j = 0; j < kTaps; ++j)
            sum += products[j];
        return sum;
    }

    float rows[kRows][kTaps] {};

    // How many tables were ever built in this process (1 once anything asked for one).
    static int buildCountForTests() noexcept { return builds.load(); }

private:
    SincInterp();

    static std::atomic<int> builds;
};
} // namespace CQ7DSP

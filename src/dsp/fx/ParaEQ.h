#pragma once

// Four sections per channel in double precision: a second-order high-pass (low cut), two peaking
// mid bands and a second-order low-pass (high cut). A section switched off is skipped and keeps
// its state, so switching it on again resumes where it stopped. A mid band at 0 dB passes the
// signal unchanged: once its state has died away it rests, skipped with its state at zero, until
// its gain moves. Blocks run both channels side by side in two double lanes.
class ParaEQ
{
public:
    struct Stereo
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    struct EqSection
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;

        // Transposed direct form II.
        double run (double x) noexcept
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    enum Band
    {
        highPass = 0,
        mid1 = 1,
        mid2 = 2,
        lowPass = 3
    };
    static constexpr int kBands = 4;

    void prepare (double rate) noexcept;
    void clearState() noexcept;

    // Each stores the band's limited values and recomputes its sections.
    void setHighPass (float hz, float q) noexcept;
    void setMid (int band, float hz, float gainDb, float q) noexcept; // band mid1 or mid2
    void setLowPass (float hz, float q) noexcept;

    Stereo process (float left, float right) noexcept
    {
        double l = left, r = right;
        for (int b = 0; b < kBands; ++b)
        {
            if (! sectionOn[b] || resting[b])
                continue;
            l = sections[b].run (l);
            r = sections[kBands + b].run (r);
            if (unity[b])
                settle (b);
        }
        return { (float) l, (float) r };
    }

    // n samples in place, the same bits as n calls of process.
    void processBlock (float* left, float* right, int n) noexcept;

    double sampleRate = 48000.0;
    float b1Freq = 20.0f, b1Q = 0.707f;
    float b2Freq = 500.0f, b2Gain = 0.0f, b2Q = 1.0f;
    float b3Freq = 3000.0f, b3Gain = 0.0f, b3Q = 1.0f;
    float b4Freq = 18000.0f, b4Q = 0.707f;
    EqSection sections[2 * kBands] {}; // left high-pass, mid 1, mid 2, low-pass, then the right ones
    bool sectionOn[kBands] { true, true, true, true };
    bool unity[kBands] {};   // a mid band at 0 dB
    bool resting[kBands] {}; // a unity band whose state has died away: skipped

private:
    void designHighPass() noexcept;
    void designMid (int band) noexcept;
    void designLowPass() noexcept;
    void setBoth (int band, const EqSection& coefficients) noexcept;
    // A unity band rests once both channels' state is below any audible trace.
    void settle (int band) noexcept;
};

// Building the bank: the harmonic recipes, the loudness match and the summing of every level.

#include "dsp/voice/Wavetable.h"

#include "dsp/CQ7Math.h"
#include "dsp/voice/CQ7VoiceRandom.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <iterator>
#include <memory>

namespace
{
using CQ7Math::kPiF;
constexpr float kTwoPi = 6.2831855f;
constexpr float kReferenceHz = 261.6256f;
constexpr int kLoudnessHarmonics = 64;

void clearSpectrum (Wavetable::Spectrum& s)
{
    std::fill (std::begin (s.amp), std::end (s.amp), 0.0f);
    std::fill (std::begin (s.phase), std::end (s.phase), 0.0f);
}

void cosinePhases (Wavetable::Spectrum& s)
{
    // A phase of -pi/2 turns each sine into a negated cosine. Using one constant also lets build
    // share a single sine row among all frames that have it.
    std::fill (std::begin (s.phase) + 1, std::end (s.phase), Wavetable::kCosinePhase);
}

// Vowel-like spectrum of a 110 Hz voice: three Gaussian formants, the second gliding up 400 Hz
// across the frames.
void formant (Wavetable::Spectrum& s, float c, float f1, float f2, float f3)
{
    auto g = [] (float x, float centre, float width)
    {
        const float d = (x - centre) / width;
        return std::exp (-(d * d));
    };
    for (int n = 1; n <= Wavetable::kHarmonics; ++n)
    {
        const float x = 110.0f * (float) n;
        const float inv = 1.0f / (float) n;
        // Harmonic 7 lies at 770 Hz: for f1 = 730 the first term is exp(-0.25) = 0.779, which
        // divided by 7 gives about 0.111.
        float a = inv * (g (x, f1, 80.0f) + 0.6f * g (x, f2, 120.0f) + 0.3f * g (x, f3, 160.0f));
        // The peak at f2 stays in place while another fades in above it. At c = 1 that one stands
        // 400 Hz higher with height 0.3, half that of f2.
        if (c > 0.0f)
            a += 0.3f * c * g (x, f2 + 400.0f * c, 120.0f) / (float) n;
        s.amp[n] = a;
    }
    cosinePhases (s);
}

void randomSpectrum (Wavetable::Spectrum& s, float c)
{
    // The seed depends on the frame alone: 41438, 41771, 42104 and 42438 for frames 0 to 3, so
    // each build repeats the same spectra. Amplitude and phase draw in turn from this state, so
    // their order must stay.
    std::uint64_t state = (std::uint64_t) ((int) (c * 1000.0f) + 41438);
    for (int n = 1; n <= Wavetable::kHarmonics; ++n)
    {
        const float u1 = CQ7VoiceRandom::next (state);
        s.amp[n] = (std::min (u1, CQ7VoiceRandom::kBipolarLimit) * 0.7f + 0.3f) *
                   std::exp (-0.01f * (float) n * (1.0f - 0.5f * c)) / std::sqrt ((float) n);
        const float u2 = CQ7VoiceRandom::next (state);
        s.phase[n] = std::min (u2, CQ7VoiceRandom::kBipolarLimit) * kTwoPi;
    }
}

// |b0 + b1 z^-1 + b2 z^-2| / |1 + a1 z^-1 + a2 z^-2| on the unit circle.
double biquadMagnitude (const double (&b)[3], const double (&a)[3], std::complex<double> z1)
{
    const auto z2 = z1 * z1;
    return std::abs (b[0] + b[1] * z1 + b[2] * z2) / std::abs (a[0] + a[1] * z1 + a[2] * z2);
}
} // namespace

float Wavetable::kWeighting (double hz)
{
    static constexpr double shelfB[3] = { 1.53512485958697, -2.69169618940638, 1.19839281085285 };
    static constexpr double shelfA[3] = { 1.0, -1.69065929318241, 0.73248077421585 };
    static constexpr double highB[3] = { 1.0, -2.0, 1.0 };
    static constexpr double highA[3] = { 1.0, -1.99004745483398, 0.99007225036621 };
    // The coefficients above belong to 48 kHz, so this rate is fixed and independent of the rate
    // the voice runs at.
    const double w = 2.0 * CQ7Math::kPi * hz / 48000.0;
    const auto z1 = std::polar (1.0, -w);
    return (float) (biquadMagnitude (shelfB, shelfA, z1) * biquadMagnitude (highB, highA, z1));
}

float Wavetable::loudnessGain (const Spectrum& spectrum)
{
    double power = 0.0;
    for (int n = 1; n <= kLoudnessHarmonics; ++n)
    {
        const float a = spectrum.amp[n];
        const double hz = (double) n * (double) kReferenceHz;
        if (a == 0.0f || hz >= 20000.0)
            continue;
        const double k = (double) kWeighting (hz);
        // A sine of amplitude a has mean square a^2 / 2, and different harmonics add in power, so
        // the phases do not matter here.
        power += 0.5 * (double) a * (double) a * k * k;
    }
    const float rms = (float) std::sqrt (power);
    // An rms of 0.23 gives gain 2. The floor avoids a division by 0 for a silent frame.
    return rms > 0.000001f ? kTargetLevel / rms : 1.0f;
}

void Wavetable::spectrumFor (int table, int frame, Spectrum& s)
{
    // Many recipes write only the harmonics they use, so the rest must already be 0. A phase left
    // at 0 gives a plain sine.
    clearSpectrum (s);
    const float c = (float) frame / 3.0f;
    auto odd = [] (int n) { return (n & 1) != 0; };
    const int top = kHarmonics;

    switch (table)
    {
        case 0: // Analog Saw: the top rolls off across the frames
            for (int n = 1; n <= top; ++n)
                s.amp[n] = (1.0f / (float) n) * (1.0f + c * (std::exp (-0.02f * (float) n) - 1.0f));
            cosinePhases (s);
            break;
        case 1: // Analog Square
            for (int n = 1; n <= top; ++n)
            {
                const float sq = odd (n) ? 1.0f / (float) n : 0.0f;
                // c fades from odd harmonics only to |sin(0.8 n)| / n, which brings in even ones:
                // harmonic 2 grows from 0 to about 0.5.
                s.amp[n] = sq + c * (std::abs (std::sin (0.8f * (float) n)) / (float) n - sq);
            }
            break;
        case 2: // Sine Stack
            s.amp[1] = 1.0f;
            s.amp[3] = 0.5f * c;
            s.amp[5] = 0.25f * c;
            s.amp[7] = 0.125f * c;
            break;
        case 3: // Triangle+
            for (int n = 1; n <= top; n += 2)
            {
                s.amp[n] = 1.0f / ((float) n * (float) n);
                // Harmonics 3, 7, 11 and so on are inverted, which makes the sines add up to a
                // triangle.
                if (n % 4 == 3)
                    s.phase[n] = kPiF;
            }
            // This has to follow the loop, which assigns the same amplitude; at c = 1 it becomes
            // 0.111 + 0.3 = 0.411.
            s.amp[3] += 0.3f * c;
            break;
        case 4: // Bell
            s.amp[1] = 1.0f;
            s.amp[3] = 0.3628447f;
            s.amp[5] = 0.18439978f;
            s.amp[9] = 0.11609008f;
            s.amp[12] = 0.08196721f;
            s.amp[20] = 0.3f * c;
            s.amp[30] = 0.2f * c;
            break;
        case 5:
            formant (s, c, 730.0f, 1090.0f, 2440.0f);
            break;
        case 6:
            formant (s, c, 300.0f, 870.0f, 2240.0f);
            break;
        case 7:
            randomSpectrum (s, c);
            break;
        case 8:
            formant (s, c, 530.0f, 1840.0f, 2480.0f);
            break;
        case 9:
            formant (s, c, 270.0f, 2290.0f, 3010.0f);
            break;
        case 10: // Detuned Saw: seven saws whose beating grows across the frames
        {
            const float spread = (6.0f * c + 4.0f) / 3.0f;
            for (int n = 1; n <= top; ++n)
            {
                float sum = 0.0f;
                for (int k = -3; k <= 3; ++k)
                    sum += std::cos ((float) k * spread * (float) n * 0.001f * kTwoPi);
                // For the lowest harmonics the seven cosines are near 1 and sum to nearly 7, so
                // the factor 1/7 brings the amplitude back to about 1/n.
                s.amp[n] = (1.0f / (float) n) * (1.0f / 7.0f) * sum;
            }
            cosinePhases (s);
            break;
        }
        case 11: // Wavefolded
            for (int n = 1; n <= top; ++n)
            {
                const float weight = odd (n) ? std::pow (1.5f * c + 1.0f, 0.45f) : 0.5f;
                s.amp[n] = weight * (1.0f / (float) n) / std::sqrt (0.04f * (float) n + 1.0f);
            }
            cosinePhases (s);
            break;
        case 12: // Reed
        case 13: // Hollow
        {
            // A smaller exponent means stronger upper harmonics. From frame 0 to 3, harmonic 3
            // rises from 0.333 to 0.577 for table 12 and from 0.089 to 0.299 for table 13.
            const float exponent = table == 12 ? 1.0f - 0.5f * c : (1.0f - 0.5f * c) * 2.2f;
            for (int n = 1; n <= top; n += 2)
            {
                s.amp[n] = std::pow (1.0f / (float) n, exponent);
                s.phase[n] = kCosinePhase;
            }
            break;
        }
        case 14: // Metallic
        {
            // Higher partials lose more as e grows: at c = 1 harmonic 3 drops by about 7 percent
            // and harmonic 19 by 33 percent.
            const float e = 0.4f * c;
            s.amp[1] = 1.0f;
            s.amp[3] = (1.0f - e / 6.0f) * 0.62f;
            s.amp[5] = (1.0f - 2.0f * e / 6.0f) * 0.41f;
            s.amp[9] = (1.0f - 3.0f * e / 6.0f) * 0.27f;
            s.amp[13] = (1.0f - 4.0f * e / 6.0f) * 0.17f;
            s.amp[19] = (1.0f - 5.0f * e / 6.0f) * 0.1f;
            break;
        }
        case 15: // Organ
            s.amp[1] = 1.0f;
            s.amp[2] = 0.7f;
            s.amp[3] = 0.5f;
            s.amp[4] = 0.4f * c;
            s.amp[6] = 0.25f * c;
            s.amp[8] = 0.18f * c;
            break;
        case 16: // Buzz: from a sawtooth to a flat spectrum
            // At frame 0 every amplitude is 1, and at frame 3 it is 1/n: harmonic 4 falls from 1
            // to 0.25.
            for (int n = 1; n <= top; ++n)
                s.amp[n] = 1.0f - (1.0f - 1.0f / (float) n) * c;
            break;
        case 17: // Pulse Narrow
        {
            // w is the pulse width, from 0.1 to 0.3 of the cycle. At 0.1 every tenth harmonic all
            // but vanishes.
            const float w = 0.2f * c + 0.1f;
            for (int n = 1; n <= top; ++n)
                s.amp[n] = std::abs (std::sin (kPiF * (float) n * w)) / (float) n;
            cosinePhases (s);
            break;
        }
        case 18: // Glass: a resonance moving from harmonic 4 to 12
        {
            const float centre = 8.0f * c + 4.0f;
            for (int n = 1; n <= top; ++n)
                s.amp[n] = std::exp (-0.06f * std::abs ((float) n - centre)) * (odd (n) ? 1.0f : 0.55f);
            break;
        }
        case 19: // Sub Bass
            s.amp[1] = 1.0f;
            s.amp[2] = 0.15f * c + 0.05f;
            s.amp[3] = 0.1f * c + 0.02f;
            break;
        // Any other table number keeps the cleared spectrum, which is silence.
        default:
            break;
    }
}

// All 80 frames advance together through the harmonics in ascending order, so each sine row
// (one harmonic at one phase) is evaluated once for the whole bank. A level is the running sum
// at its highest harmonic: the same float additions, in the same order, as summing that level
// on its own.
void Wavetable::build()
{
    constexpr int frameCount = kTables * kFrames;
    tables.assign ((size_t) frameCount * kMips * kSize, 0.0f);

    // The 80 spectra take 656,000 bytes, too much to place on the stack without risk.
    auto spectra = std::make_unique<Spectrum[]> ((size_t) frameCount);
    float gains[frameCount];
    for (int tf = 0; tf < frameCount; ++tf)
    {
        // tf numbers the frames in the order level() expects: table 2, frame 1 is 9.
        spectrumFor (tf / kFrames, tf % kFrames, spectra[(size_t) tf]);
        gains[tf] = loudnessGain (spectra[(size_t) tf]);
    }

    std::vector<float> sums ((size_t) frameCount * kSize, 0.0f);

    // Sine rows of the current harmonic, one per distinct phase value.
    constexpr int maxRows = frameCount;
    std::vector<float> rows ((size_t) maxRows * kSize);
    // A frame adds at most one row per harmonic, so 80 rows are enough even if all phases differ.
    float rowPhase[maxRows];

    for (int n = 1; n <= kHarmonics; ++n)
    {
        const float step = (float) n * kBinStep;
        // Rows hold one harmonic only, so those of the previous one are dropped here.
        int rowCount = 0;

        for (int tf = 0; tf < frameCount; ++tf)
        {
            const float a = spectra[(size_t) tf].amp[n];
            // The negated test drops negative and NaN amplitudes along with the tiny ones.
            if (! (a >= kMinAmplitude))
                continue;
            const float ph = spectra[(size_t) tf].phase[n];

            int row = 0;
            while (row < rowCount && std::memcmp (&rowPhase[row], &ph, sizeof (float)) != 0)
                ++row;
            float* sine = rows.data() + (size_t) row * kSize;
            if (row == rowCount)
            {
                rowPhase[rowCount++] = ph;
                for (int i = 0; i < kSize; ++i)
                    sine[i] = std::sin ((float) i * step + ph);
            }

            float* sum = sums.data() + (size_t) tf * kSize;
            for (int i = 0; i < kSize; ++i)
                sum[i] += a * sine[i];
        }

        // Only powers of two complete a level: 8 & 7 is 0, while 12 & 11 is 8.
        if ((n & (n - 1)) != 0)
            continue;

        int mip = kMips - 1;
        // Harmonic 1 fills level 10, 256 fills level 2 and 1024 fills level 0. As n is a power of
        // two no larger than 1024, the search always ends.
        while ((kHarmonics >> mip) != n)
            --mip;
        for (int tf = 0; tf < frameCount; ++tf)
        {
            const float* sum = sums.data() + (size_t) tf * kSize;
            float* out = tables.data() + ((size_t) (tf * kMips + mip) * kSize);
            // The running sums stay unscaled, and the gain goes in while copying. It is the same
            // for all levels of a frame, so a level with fewer harmonics is not raised to make up
            // for them.
            const float g = gains[tf];
            for (int i = 0; i < kSize; ++i)
                out[i] = g * sum[i];
        }
    }

    // The peak covers every level, not just the fullest. WavetableEngine divides by it to set its
    // output gain, so it must not be 0.
    peak = 0.0f;
    for (float v : tables)
        peak = std::max (peak, std::abs (v));
}

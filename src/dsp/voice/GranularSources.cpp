#include "dsp/voice/GranularSources.h"

#include "dsp/voice/Wavetable.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kTwoPi = 6.2831855f;
constexpr float kGolden = 0.618034f;
constexpr float kReferenceHz = 261.6256f; // loudness is matched for a cycle at middle C
constexpr double kLoudnessLimitHz = 20000.0;
constexpr float kTargetLevel = 0.3f; // K-weighted RMS of every block
constexpr float kMinLevel = 0.000001f;
constexpr float kBumpFloor = 0.0001f;

using Recipe = GranularSources::Recipe;

float fracF (float x) noexcept
{
    return x - std::floor (x);
}

// A start index into the sine table from a golden-ratio sequence, so dense partials do not all
// start in phase.
int goldenPhase (float x) noexcept
{
    return (int) (fracF (x * kGolden) * (float) GranularSources::kCycle);
}

struct Partial
{
    int n;
    float amp;
};

template <size_t N> void setPartials (Recipe& r, const Partial (&partials)[N], int count)
{
    for (const auto& p : partials)
        r.amp[p.n] = p.amp;
    r.partials = count;
}

// A formant-like bump: g x exp(-((n - c) / w)^2) added wherever it matters, those harmonics in sine
// phase.
void addBump (Recipe& r, float c, float w, float g)
{
    for (int n = 1; n <= GranularSources::kHarmonics; ++n)
    {
        const float d = ((float) n - c) / w;
        const float term = g * std::exp (-(d * d));
        if (term > kBumpFloor)
        {
            r.amp[n] += term;
            r.phase[n] = 0;
            r.partials = std::max (r.partials, n);
        }
    }
}

// The source's harmonics before shaping; the same at every position.
void baseRecipe (int source, Recipe& r)
{
    switch (source)
    {
        case 0: // Pad
            setPartials (r, { { 1, 1.0f }, { 2, 0.5f }, { 3, 0.25f }, { 4, 0.12f }, { 6, 0.06f } }, 6);
            break;
        case 1: // Bell
            setPartials (
                r, { { 1, 1.0f }, { 3, 0.45f }, { 5, 0.3f }, { 7, 0.22f }, { 9, 0.15f }, { 13, 0.1f }, { 17, 0.06f } },
                17);
            break;
        case 2: // Noise Tone
            r.amp[1] = 1.0f;
            for (int n = 6; n <= 47; ++n)
            {
                r.amp[n] = 0.1f;
                r.phase[n] = goldenPhase ((float) n);
            }
            r.partials = 47;
            break;
        case 3: // Choir
            setPartials (r, { { 1, 0.7f }, { 2, 0.35f } }, 2);
            addBump (r, 7.0f, 2.5f, 0.3f);
            addBump (r, 11.0f, 3.0f, 0.2f);
            break;
        case 4: // Metallic
            setPartials (r, { { 1, 0.6f }, { 5, 0.45f }, { 9, 0.38f }, { 14, 0.3f }, { 20, 0.22f }, { 27, 0.15f } },
                         27);
            break;
        case 5: // Wood
            setPartials (r, { { 1, 1.0f }, { 2, 0.3f }, { 3, 0.18f }, { 5, 0.07f } }, 5);
            break;
        case 6: // Wind
            for (int n = 3; n <= 39; ++n)
            {
                const float d = ((float) n - 16.0f) / 12.0f;
                r.amp[n] = 0.22f * std::exp (-(d * d));
                r.phase[n] = goldenPhase ((float) (3 * n));
            }
            r.partials = 39;
            break;
        case 7: // Drone
            setPartials (
                r, { { 1, 1.0f }, { 2, 0.55f }, { 3, 0.45f }, { 4, 0.25f }, { 6, 0.2f }, { 8, 0.12f }, { 12, 0.08f } },
                12);
            break;
        case 8: // Vocal Pad
            setPartials (r, { { 1, 0.6f }, { 2, 0.4f } }, 2);
            addBump (r, 6.0f, 2.0f, 0.35f);
            addBump (r, 14.0f, 4.0f, 0.22f);
            addBump (r, 23.0f, 5.0f, 0.1f);
            break;
        case 9: // Glass Resonator
            setPartials (r, { { 1, 0.35f }, { 4, 0.4f }, { 11, 0.35f }, { 18, 0.25f }, { 26, 0.18f }, { 35, 0.1f } },
                         35);
            break;
        default:
            break;
    }
}
} // namespace

const GranularSources& GranularSources::instance()
{
    static const GranularSources library;
    return library;
}

GranularSources::GranularSources()
{
    for (int i = 0; i < kCycle; ++i)
        sine[i] = (float) std::sin (2.0 * 3.141592653589793 * (double) i / (double) kCycle);
    data.assign (kFloats, 0.0f);
    harmonics.assign ((std::size_t) kSources * kPositions * (kSynthHarmonics + 1), 0.0f);
    for (int s = 0; s < kSources; ++s)
        buildSource (s);
    float largest = 0.0f;
    for (float x : data)
        largest = std::max (largest, std::abs (x));
    peak = largest;
}

void GranularSources::recipeFor (int source, int position, Recipe& r)
{
    r = Recipe {};
    baseRecipe (source, r);

    // Across the positions the tilt goes from dark to bright and the partials' ripple drifts,
    // odd partials twice as fast as even ones.
    const float p = (float) position / (float) (kPositions - 1);
    const float tilt = (p - 0.5f) * 2.0f * 0.7f;
    for (int n = 1; n <= r.partials; ++n)
    {
        if (! (r.amp[n] > 0.0f))
            continue;
        const float q = (n & 1) != 0 ? 2.0f * p : p;
        const float ripple = 0.72f + 0.28f * std::cos (kTwoPi * (fracF (kGolden * (float) (7 * n)) + q));
        r.amp[n] = r.amp[n] * std::pow ((float) n, tilt) * ripple;
    }
}

void GranularSources::buildSource (int source)
{
    Recipe r;
    for (int k = 0; k < kPositions; ++k)
    {
        recipeFor (source, k, r);
        float* block = data.data() + (std::size_t) (source * kPositions + k) * kBlock;

        // Every level sums only the harmonics below half its own length. A level whose limit
        // keeps every harmonic of the recipe sums the very terms of level 0 at every 2^l-th
        // sample, in the same order: it is copied from there.
        for (int l = 0; l < kLevels; ++l)
        {
            float* out = block + levelOffset (l);
            const int size = levelSize (l);
            const int top = std::min ((kCycle / 2 >> l) - 1, r.partials);
            if (l > 0 && top == r.partials)
            {
                for (int j = 0; j < size; ++j)
                    out[j] = block[j << l];
                continue;
            }
            for (int m = 1; m <= top; ++m)
            {
                const float a = r.amp[m];
                if (! (a > 0.0f))
                    continue;
                const int step = m << l;
                for (int j = 0; j < size; ++j)
                    out[j] += sine[(r.phase[m] + j * step) & (kCycle - 1)] * a;
            }
        }

        // Loudness as heard at middle C.
        double power = 0.0;
        for (int n = 1; n <= r.partials; ++n)
        {
            const float a = r.amp[n];
            const double hz = (double) n * (double) kReferenceHz;
            if (a == 0.0f || ! (hz < kLoudnessLimitHz))
                continue;
            const double weight = (double) Wavetable::kWeighting (hz);
            power += 0.5 * (double) a * (double) a * weight * weight;
        }
        const auto rms = (float) std::sqrt (power);
        const float gain = rms > kMinLevel ? kTargetLevel / rms : 1.0f;
        if (rms > kMinLevel)
            for (int i = 0; i < kBlock; ++i)
                block[i] *= gain;

        float* amps = harmonics.data() + (std::size_t) (source * kPositions + k) * (kSynthHarmonics + 1);
        for (int m = 1; m <= std::min (kSynthHarmonics, r.partials); ++m)
        {
            amps[m] = r.amp[m] > 0.0f ? r.amp[m] * gain : 0.0f;
            harmonicPhase[source][m] = r.phase[m];
        }
    }
}

#include "dsp/voice/AdditiveEngine.h"

#include "CQ7Limits.h"
#include "dsp/CQ7Math.h"
#include "dsp/CQ7PolySine.h"
#include "dsp/CQ7SoftClip.h"
#include "dsp/voice/CQ7Simd.h"
#include "dsp/voice/ParamIntake.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
namespace Slot = CQ7CacheSlots;
constexpr int kMax = CQ7Limits::kMaxChunkSamples;
constexpr int kN = AdditiveEngine::kPartials;

// Partials 1..16 of each preset: the nearest floats to the laws, n being the partial number.
// Saw 1/n; Square 1/n on odd n; Bell 1, then 0.3/sqrt(n); Organ 1/n on n = 1, 2, 4, 8, 0.2/n
// elsewhere; Formant Ah exp(-(n - 7)^2 / 9) / n; Hollow 1, then 0.6/n on multiples of 3 and 0.1/n
// elsewhere; Brass 1.5/n up to n = 4, then 1/n; Glass (1/n) / 1.3 plus 0.3 on n = 5, 10, 15;
// Pad Wash 1.4/n^1.5 up to n = 5, then 1/n^1.5; Vox Choir three vowel formants,
// (exp(-((n - 6)/2.8)^2) + 0.7 exp(-((n - 17)/3.5)^2) + 0.4 exp(-((n - 27)/4)^2)) / n; Sine Stack
// 1, 1/2, 1/4, 1/8 on n = 1, 3, 5, 7; Detuned Organ 1/n on n = 1, 2, 4, 8, 0.4/n on n = 3, 5 and
// 0.08/n elsewhere.
constexpr float kTemplates[AdditiveEngine::kPresets + 1][kN] = {
    // Saw
    { 1.0f, 0.5f, 0.333333343f, 0.25f, 0.200000003f, 0.166666672f, 0.142857149f, 0.125f, 0.111111112f, 0.100000001f,
      0.0909090936f, 0.0833333358f, 0.0769230798f, 0.0714285746f, 0.0666666701f, 0.0625f },
    // Square
    { 1.0f, 0.0f, 0.333333343f, 0.0f, 0.200000003f, 0.0f, 0.142857149f, 0.0f, 0.111111112f, 0.0f, 0.0909090936f, 0.0f,
      0.0769230798f, 0.0f, 0.0666666701f, 0.0f },
    // Bell
    { 1.0f, 0.212132037f, 0.173205078f, 0.150000006f, 0.13416408f, 0.122474484f, 0.113389343f, 0.106066018f,
      0.100000001f, 0.0948683321f, 0.0904534012f, 0.0866025388f, 0.0832050294f, 0.0801783726f, 0.0774596706f,
      0.075000003f },
    // Organ
    { 1.0f, 0.5f, 0.0666666701f, 0.25f, 0.0399999991f, 0.0333333351f, 0.0285714287f, 0.125f, 0.0222222228f,
      0.0199999996f, 0.0181818176f, 0.0166666675f, 0.0153846154f, 0.0142857144f, 0.0133333337f, 0.0125000002f },
    // Formant Ah
    { 0.0183156393f, 0.0310882628f, 0.0563377701f, 0.0919698626f, 0.12823607f, 0.149139881f, 0.142857149f, 0.111854918f,
      0.0712422654f, 0.0367879458f, 0.0153648471f, 0.00518137682f, 0.00140889524f, 0.000308588526f, 5.43991882e-05f,
      7.71311261e-06f },
    // Hollow
    { 1.0f, 0.0500000007f, 0.200000003f, 0.0250000004f, 0.0199999996f, 0.100000001f, 0.0142857144f, 0.0125000002f,
      0.0666666701f, 0.00999999978f, 0.0090909088f, 0.0500000007f, 0.0076923077f, 0.00714285718f, 0.0399999991f,
      0.00625000009f },
    // Brass
    { 1.5f, 0.75f, 0.5f, 0.375f, 0.200000003f, 0.166666672f, 0.142857149f, 0.125f, 0.111111112f, 0.100000001f,
      0.0909090936f, 0.0833333358f, 0.0769230798f, 0.0714285746f, 0.0666666701f, 0.0625f },
    // Glass
    { 0.769230783f, 0.384615391f, 0.256410271f, 0.192307696f, 0.453846157f, 0.128205135f, 0.109890111f, 0.0961538479f,
      0.0854700878f, 0.376923084f, 0.0699300691f, 0.0641025677f, 0.0591715984f, 0.0549450554f, 0.35128206f,
      0.0480769239f },
    // Pad Wash
    { 1.39999998f, 0.494974732f, 0.269430131f, 0.174999997f, 0.125219807f, 0.0680413842f, 0.0539949238f, 0.0441941731f,
      0.0370370373f, 0.0316227749f, 0.0274101216f, 0.0240562614f, 0.0213346221f, 0.0190900881f, 0.0172132589f,
      0.015625f },
    // Vox Choir
    { 0.0412223153f, 0.0649613068f, 0.105761237f, 0.150093436f, 0.176050797f, 0.166672647f, 0.125778273f, 0.0751642138f,
      0.0356724225f, 0.014274356f, 0.00711579202f, 0.00842336379f, 0.0147338612f, 0.024003705f, 0.0336718373f,
      0.0403336287f },
    // Sine Stack
    { 1.0f, 0.0f, 0.5f, 0.0f, 0.25f, 0.0f, 0.125f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    // Detuned Organ
    { 1.0f, 0.5f, 0.13333334f, 0.25f, 0.0799999982f, 0.0133333337f, 0.0114285713f, 0.125f, 0.0088888891f,
      0.00800000038f, 0.00727272732f, 0.00666666683f, 0.00615384616f, 0.00571428565f, 0.00533333328f, 0.00499999989f },
    // Any other preset value: silence
    {},
};

constexpr float kTwoPi = 6.2831855f;
constexpr float kShimmerStep = 3.7699115f; // 2 pi x 0.6 Hz, radians per second
constexpr float kCyclesPerRadian = 0.15915494f;
constexpr float kShimmerDepth = 0.05570423f; // cycles of phase swing at full shimmer
constexpr float kFadeStart = 0.4f;           // cycles per sample where a partial starts to fade
constexpr float kFadeWidth = 0.099999994f;   // ... and the width of the fade, silent from 0.5
constexpr float kOutputGain = 0.3f;
constexpr float kMinFrequency = 10.0f;

// Drift oscillator steps: partial n's saw moves n x 0.0001 per sample.
constexpr float driftStep (int i) noexcept
{
    return (float) (i + 1) * 0.0001f;
}
constexpr float kDriftSteps[kN] = { driftStep (0),  driftStep (1),  driftStep (2),  driftStep (3),
                                    driftStep (4),  driftStep (5),  driftStep (6),  driftStep (7),
                                    driftStep (8),  driftStep (9),  driftStep (10), driftStep (11),
                                    driftStep (12), driftStep (13), driftStep (14), driftStep (15) };

float smoothstep (float d) noexcept
{
    return (3.0f - 2.0f * d) * d * d;
}

// (1/n)^(1 - 1.6 brightness): the brightness tilt of partial n.
float tilt (int n, float brightness) noexcept
{
    return std::pow (1.0f / (float) n, 1.0f - 1.6f * brightness);
}

float evenOddFactor (int n, float evenOdd) noexcept
{
    return (n & 1) != 0 ? 1.0f - 0.6f * evenOdd : 1.0f + 0.6f * evenOdd;
}

// The low cut's smoothstep below partial 8 x lowCut (1 elsewhere).
float lowCutFactor (int n, float lowCut) noexcept
{
    const float cut = 8.0f * lowCut;
    if (! (lowCut > 0.0f && (float) n < cut))
        return 1.0f;
    return smoothstep (std::clamp ((float) n / std::max (cut, 0.001f), 0.0f, 1.0f));
}

// floor (x) for 0 <= x < 2^22, written once for floats and lanes: the nearest whole number by the
// 1.5 x 2^23 rounding constant, one less where that rounded up. x - floor (x) is exact there, so
// every form of floor gives the same phase.
template <typename V> V floorSmall (V x) noexcept
{
    using CQ7PolySine::select;
    using CQ7Simd::select;
    const V nearest = (x + 12582912.0f) - 12582912.0f;
    return select (nearest > x, nearest - 1.0f, nearest);
}

// Four partials advance one sample; returns their contributions. The drift saw used is the one
// before its step.
template <typename V>
V partialLanes (V& phase, V& saw, V ratio, V amp, V mask, V sawStep, float k, float r, float u) noexcept
{
    using CQ7PolySine::select;
    using CQ7Simd::select;
    const V advanced = phase + (1.0f + k * saw) * ratio * r;
    phase = advanced - floorSmall (advanced);
    const V stepped = saw + sawStep;
    saw = select (stepped > 1.0f, stepped - 2.0f, stepped);
    return CQ7PolySine::sinCycles (phase + mask * u) * amp;
}
} // namespace

const float* AdditiveEngine::templateFor (int preset) noexcept
{
    return kTemplates[preset >= 0 && preset < kPresets ? preset : kPresets];
}

void AdditiveEngine::prepare (double rate) noexcept
{
    sampleRate = (float) rate;
    morphCoef = CQ7Math::onePoleCoefF (0.005f * sampleRate);
    std::fill (std::begin (phases), std::end (phases), 0.0f);
    std::fill (std::begin (driftSaws), std::end (driftSaws), 0.0f);
    rebuildTemplate();
    morphCurrent[0] = morphTarget[0];
    morphCurrent[1] = morphTarget[1];
}

void AdditiveEngine::reset() noexcept
{
    std::fill (std::begin (phases), std::end (phases), 0.0f);
    std::fill (std::begin (driftSaws), std::end (driftSaws), 0.0f);
    shimmerPhase = 0.0f;
    morphCurrent[0] = morphTarget[0];
    morphCurrent[1] = morphTarget[1];
}

void AdditiveEngine::readParams (const ParamIntake& in) noexcept
{
    const int newPreset = in.choiceOr (Slot::addPreset, kPresets - 1, preset);
    in.keep (Slot::addBrightness, 0.0f, 1.0f, brightness);
    in.keep (Slot::addInharmonicity, 0.0f, 1.0f, inharmonicity);
    in.keep (Slot::addDriftAmount, 0.0f, 1.0f, drift);
    in.keep (Slot::addPartialSpread, 0.0f, 1.0f, spread);
    in.keep (Slot::addLowCut, 0.0f, 1.0f, lowCut);
    in.keep (Slot::addShimmer, 0.0f, 1.0f, shimmer);
    in.keep (Slot::addEvenOddMix, -1.0f, 1.0f, evenOdd);
    if (newPreset != preset)
    {
        preset = newPreset;
        rebuildTemplate();
    }
    refreshShapeWeights();
    recompute = true;
}

void AdditiveEngine::noteStart (int, float freq, bool fresh) noexcept
{
    frequency = freq;
    if (fresh)
    {
        // Such notes start identically; the shimmer keeps its phase.
        std::fill (std::begin (phases), std::end (phases), 0.0f);
        std::fill (std::begin (driftSaws), std::end (driftSaws), 0.0f);
        snapMorph = true;
    }
}

void AdditiveEngine::render (const CQ7Engine::Chunk& c, float* out) noexcept
{
    const int done = c.n;
    float posA[kMax], posB[kMax];
    CQ7Engine::ramp (posA, done, c.was->wtMods[2], c.now->wtMods[2]);
    CQ7Engine::ramp (posB, done, c.was->wtMods[3], c.now->wtMods[3]);
    for (int i = 0; i < done; ++i)
    {
        if (i == 0 || c.freqChanged)
            frequency = c.freq[i];
        if (i == 0 || c.anyChanged)
        {
            morphTarget[0] = CQ7Math::clamp01 (posA[i]);
            morphTarget[1] = CQ7Math::clamp01 (posB[i]);
        }
        if (snapMorph)
        {
            morphCurrent[0] = morphTarget[0];
            morphCurrent[1] = morphTarget[1];
            snapMorph = false;
        }
        out[i] = renderSample();
    }
}

void AdditiveEngine::rebuildTemplate() noexcept
{
    std::copy (templateFor (preset), templateFor (preset) + kN, templateAmps);
    morphApplied[0] = morphApplied[1] = -1.0f;
    refreshShapeWeights();
}

void AdditiveEngine::refreshShapeWeights() noexcept
{
    bool changed = false;
    for (int i = 0; i < kN; ++i)
    {
        const int n = i + 1;
        const float w = tilt (n, brightness) * evenOddFactor (n, evenOdd) * lowCutFactor (n, lowCut);
        changed = changed || ! CQ7Math::sameBits (w, weights[i]);
        weights[i] = w;
    }
    if (changed)
        morphApplied[0] = morphApplied[1] = -1.0f;
}

void AdditiveEngine::reshape() noexcept
{
    std::copy (std::begin (templateAmps), std::end (templateAmps), shaped);
    const float formantPos = morphCurrent[0];
    const float stretch = morphCurrent[1];

    if (stretch > 0.0f)
    {
        // The template stretched by 1 + S, read between its partials.
        for (int i = 0; i < kN; ++i)
        {
            const float x = std::max ((float) (i + 1) / (stretch + 1.0f), 1.0f);
            const int k = (int) x;
            const int lo = std::min (k, kN);
            const int hi = std::min (k, kN - 1) + 1;
            const float f = x - (float) lo;
            shaped[i] = f * templateAmps[hi - 1] + (1.0f - f) * templateAmps[lo - 1];
        }
    }
    if (formantPos > 0.0f)
    {
        // A peak of up to 4x, 2.5 partials wide each side, centred at partial 1 + 15 F.
        const float centre = 15.0f * formantPos + 1.0f;
        const float height = 3.0f * std::min (8.0f * formantPos, 1.0f);
        for (int i = 0; i < kN; ++i)
        {
            const float d = std::abs ((float) (i + 1) - centre) / 2.5f;
            if (d < 1.0f)
                shaped[i] *= 1.0f + smoothstep (1.0f - d) * height;
        }
    }

    // The morph moves the colour, not the loudness.
    float e1 = 0.0f, e0 = 0.0f;
    for (int i = 0; i < kN; ++i)
    {
        const float a = shaped[i] * weights[i];
        const float b = templateAmps[i] * weights[i];
        e1 += a * a;
        e0 += b * b;
    }
    if (e1 > 1e-12f && e0 > 1e-12f)
    {
        const float scale = std::sqrt (e0 / e1);
        for (float& s : shaped)
            s *= scale;
    }
    morphApplied[0] = formantPos;
    morphApplied[1] = stretch;
    recompute = true;
}

void AdditiveEngine::updateGains() noexcept
{
    if (! spreadValid || ! CQ7Math::sameBits (spreadFor, spread))
    {
        spreadFactor = std::exp2 (0.005f * spread);
        spreadFor = spread;
        spreadValid = true;
    }
    for (int i = 0; i < kN; ++i)
    {
        const int n = i + 1;
        GainKey& key = gainKeys[i];
        if (! key.valid || ! CQ7Math::sameBits (key.shaped, shaped[i]) ||
            ! CQ7Math::sameBits (key.brightness, brightness) || ! CQ7Math::sameBits (key.evenOdd, evenOdd) ||
            ! CQ7Math::sameBits (key.lowCut, lowCut))
        {
            const float g = tilt (n, brightness) * shaped[i] * evenOddFactor (n, evenOdd) * lowCutFactor (n, lowCut);
            gains[i] = std::clamp (g, 0.0f, 2.0f);
            key = { true, shaped[i], brightness, evenOdd, lowCut };
        }
        const auto fn = (float) n;
        float ratio = fn + 0.02f * inharmonicity * (fn * fn);
        if ((n & 1) == 0 && spread > 0.0f)
            ratio *= spreadFactor;
        ratios[i] = ratio;
    }
    recompute = false;
    ampRate = -1.0f;
}

void AdditiveEngine::updateAmps (float r) noexcept
{
    for (int i = 0; i < kN; ++i)
    {
        const float a = ratios[i] * r;
        amps[i] = a <= kFadeStart
                      ? gains[i]
                      : gains[i] * (1.0f - smoothstep (std::clamp ((a - kFadeStart) / kFadeWidth, 0.0f, 1.0f)));
    }
    ampRate = r;
}

float AdditiveEngine::runPartials (float r) noexcept
{
    using CQ7Simd::F4;
    float v = 0.0f;
    if (shimmer > 0.0f)
    {
        shimmerPhase += kShimmerStep * (1.0f / sampleRate);
        if (shimmerPhase > kTwoPi)
            shimmerPhase -= kTwoPi;
        v = CQ7PolySine::sinCycles (shimmerPhase * kCyclesPerRadian);
    }
    const float u = shimmer * v * kShimmerDepth;
    const float k = drift * 0.002f;

    float contributions[kN];
    for (int at = 0; at < kN; at += kLanes)
    {
        F4 phase = F4::load (phases + at);
        F4 saw = F4::load (driftSaws + at);
        const F4 y = partialLanes (phase, saw, F4::load (ratios + at), F4::load (amps + at),
                                   F4::load (kShimmerMask + at), F4::load (kDriftSteps + at), k, r, u);
        phase.store (phases + at);
        saw.store (driftSaws + at);
        y.store (contributions + at);
    }
    float sum = 0.0f;
    for (float c : contributions)
        sum += c;
    return sum;
}

float AdditiveEngine::renderSample() noexcept
{
    if (frequency < kMinFrequency)
        return 0.0f;

    for (int k = 0; k < 2; ++k)
    {
        morphCurrent[k] += (morphTarget[k] - morphCurrent[k]) * morphCoef;
        if (std::abs (morphTarget[k] - morphCurrent[k]) < 1e-6f)
            morphCurrent[k] = morphTarget[k];
    }
    if (morphCurrent[0] != morphApplied[0] || morphCurrent[1] != morphApplied[1])
        reshape();

    if (recompute)
        updateGains();
    const float r = frequency * (1.0f / sampleRate);
    if (r != ampRate)
        updateAmps (r);

    return CQ7SoftClip::apply (runPartials (r) * kOutputGain);
}

#include "dsp/voice/ModalEngine.h"

#include "dsp/CQ7Math.h"
#include "dsp/CQ7SoftClip.h"
#include "dsp/voice/CQ7FloatChange.h"
#include "dsp/voice/CQ7NoteKeys.h"
#include "dsp/voice/CQ7Simd.h"
#include "dsp/voice/ParamIntake.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace
{
namespace Slot = CQ7CacheSlots;

bool nearlyEqual (float a, float b) noexcept
{
    return ! CQ7FloatChange::changed (a, b);
}

// Mode ratios: a free bar, a membrane and a bowl; tubes and strings sound the harmonic series.
constexpr float kBar[ModalEngine::kMaxModes] = {
    1.0f,     2.756f,   5.404f,   8.933f,   13.344f,  18.638f,  24.814f,  31.873f,  39.815f,  48.64f,   58.347f,
    68.938f,  80.411f,  92.767f,  106.006f, 120.128f, 135.133f, 151.021f, 167.792f, 185.446f, 203.983f, 223.403f,
    243.706f, 264.892f, 286.961f, 309.913f, 333.748f, 358.466f, 384.067f, 410.551f, 437.918f, 466.168f,
};
constexpr float kMembrane[ModalEngine::kMaxModes] = {
    1.0f,   1.593f, 2.135f, 2.295f, 2.653f, 2.917f, 3.117f, 3.5f,  3.598f, 3.652f, 4.06f,
    4.154f, 4.23f,  4.601f, 4.832f, 5.0f,   5.412f, 5.5f,   5.65f, 6.0f,   6.209f, 6.4f,
    6.78f,  7.0f,   7.2f,   7.5f,   7.8f,   8.1f,   8.4f,   8.7f,  9.0f,   9.3f,
};
constexpr float kBowl[ModalEngine::kMaxModes] = {
    1.0f,   2.0f,   3.01f,  4.17f,  5.43f,  6.79f,  8.21f,  9.7f,   11.23f, 12.81f, 14.43f,
    16.09f, 17.78f, 19.5f,  21.25f, 23.03f, 24.83f, 26.66f, 28.51f, 30.38f, 32.27f, 34.18f,
    36.11f, 38.06f, 40.03f, 42.01f, 44.01f, 46.03f, 48.06f, 50.11f, 52.17f, 54.25f,
};
constexpr float kHarmonic[ModalEngine::kMaxModes] = {
    1.0f,  2.0f,  3.0f,  4.0f,  5.0f,  6.0f,  7.0f,  8.0f,  9.0f,  10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 16.0f,
    17.0f, 18.0f, 19.0f, 20.0f, 21.0f, 22.0f, 23.0f, 24.0f, 25.0f, 26.0f, 27.0f, 28.0f, 29.0f, 30.0f, 31.0f, 32.0f,
};

// Materials: decay time of the fundamental (seconds, before the decay control) and how fast the
// decay shortens up the series. "Skin" also serves any other value.
struct Material
{
    float decayBase;
    float exponent;
};
constexpr Material kMaterials[5] = {
    { 0.35f, 1.6f }, // Wood
    { 2.6f, 0.45f }, // Metal
    { 1.8f, 0.3f },  // Glass
    { 0.55f, 2.2f }, // Nylon
    { 0.22f, 1.9f }, // Skin
};

constexpr float kModeLimit = 0.5f * 0.98f; // of the rate: modes at or above it would alias
constexpr float kSilent = 1e-6f;

// Excitation lengths of the exciters, in seconds.
float exciteSeconds (int exciter) noexcept
{
    return exciter == ModalEngine::strike ? 0.0012f : exciter == ModalEngine::pluck ? 0.006f : 0.003f;
}

// The rate the exciters' noise is drawn at and their lowpasses are set for.
constexpr double kReferenceRate = 48000.0;

int burstSamples (float seconds, double rate) noexcept
{
    return std::max (CQ7SafeInt::truncate ((double) seconds * rate), 1);
}
} // namespace

const float* ModalEngine::ratiosFor (int structure) noexcept
{
    switch (structure)
    {
        case 0:
            return kBar;
        case 1:
            return kMembrane;
        case 3:
            return kBowl;
        default:
            return kHarmonic;
    }
}

void ModalEngine::prepare (double rate) noexcept
{
    sampleRate = (float) rate;
    // One-pole noise lowpasses with unit gain at DC and their 48 kHz corners at every rate.
    const double scale = kReferenceRate / std::max (rate, 1.0);
    const double bow = std::pow (0.92, scale), blow = std::pow (0.75, scale);
    bowPole = (float) bow;
    bowIn = (float) (1.0 - bow);
    blowPole = (float) blow;
    blowIn = (float) (1.0 - blow);
    burstStep = scale;
    bowSeed = kStreamTag;
    strikeSeed = kStreamTag;
    clearRunningState();
}

void ModalEngine::seed (const CQ7Engine::Streams& streams) noexcept
{
    bowSeed =
        CQ7VoiceRandom::mix ((std::uint64_t) (std::int64_t) streams.voiceIndex * CQ7VoiceRandom::kGolden) ^ kStreamTag;
}

void ModalEngine::readParams (const ParamIntake& in) noexcept
{
    // The resonator tables are rebuilt only when one of their inputs really changed.
    exciterParam = in.choiceOr (Slot::modalExciter, 3, 0);
    excitePos = in.clampedOr (Slot::modalExcitePos, 0.02f, 0.98f, 0.25f);
    setSpread (in.clampedOr (Slot::modalSpread, 0.0f, 1.0f, 0.0f));
    TableInputs table;
    table.structure = in.choiceOr (Slot::modalStructure, 4, 0);
    table.material = in.choiceOr (Slot::modalMaterial, 4, 0);
    table.modeCount = std::clamp (
        in.bound (Slot::modalModes) ? ParamIntake::truncate (in.value (Slot::modalModes)) : 12, 1, kMaxModes);
    table.decay = in.clampedOr (Slot::modalDecay, 0.0f, 1.0f, 0.5f);
    table.damping = in.clampedOr (Slot::modalDamping, 0.0f, 1.0f, 0.4f);
    table.inharmonicity = in.clampedOr (Slot::modalInharmonic, 0.0f, 1.0f, 1.0f);
    table.brightness = in.clampedOr (Slot::modalBrightness, 0.0f, 1.0f, 0.5f);
    setTableInputs (table);
}

void ModalEngine::noteStart (int key, float noteFreq, bool fresh) noexcept
{
    setFrequency (noteFreq);
    if (fresh)
        clearRunningState();

    exciter = exciterParam;
    const bool continuous = exciter == bow || exciter == blow;
    if (continuous)
    {
        if (key >= 0)
            bowSeed = CQ7NoteKeys::seed (key, CQ7NoteKeys::modal);
    }
    else
    {
        strikeSeed = kStreamTag;
    }
    // The burst is its draws at 48 kHz, read at the voice's rate over the same span of time; each
    // sample stands for a shorter or longer stretch of it, so the modes receive the same energy.
    const float seconds = exciteSeconds (exciter);
    burstLength = burstSamples (seconds, kReferenceRate);
    const auto span = (int) std::ceil ((double) burstLength / burstStep - 1e-6);
    exciteLeft = continuous ? -1 : std::max (span, 1);
    burstAmp = 1.0f / std::sqrt ((float) burstLength) * (float) burstStep;
    burstPos = 0.0;
    burstDrawn = 0;
    exciterOn = 1;
}

void ModalEngine::release (CQ7Engine::Stop) noexcept
{
    exciterOn = 0;
    if (exciteLeft == -1)
        exciteLeft = 0;
}

void ModalEngine::render (const CQ7Engine::Chunk& c, float* out) noexcept
{
    for (int i = 0; i < c.n; ++i)
    {
        if (i == 0 || c.freqChanged)
            setFrequency (c.freq[i]);
        out[i] = renderSample();
    }
}

void ModalEngine::rebuild() noexcept
{
    const float* table = ratiosFor (structure);
    const Material m = kMaterials[std::clamp (material, 0, 4)];
    const float baseTime = m.decayBase * (decay * decay * 7.95f + 0.05f);
    const float limit = kModeLimit * sampleRate;
    const float decayPower = -(damping * 2.2f + 0.3f) * m.exponent;
    const float brightPower = -(2.2f - 1.9f * brightness);

    float gainSum = 0.0f, exciteSum = 0.0f;
    float gainPower = 0.0f, ringPower = 0.0f;
    int active = 0;
    for (int j = 0; j < modeCount; ++j)
    {
        const auto harmonic = (float) (j + 1);
        const float r = (table[j] - harmonic) * inharmonicity + harmonic;
        const float f = freq * r * (1.0f + std::sin (12.9898f * (float) j) * spread * 0.06f);
        if (f >= limit || f <= 0.0f)
        {
            modeIn[j] = modeB1[j] = modeA2[j] = modeY1[j] = modeY2[j] = modeGain[j] = 0.0f;
            continue;
        }
        const float seconds = std::max (std::pow (r, decayPower) * baseTime, 0.002f);
        const float radius = std::exp (-1.0f / (seconds * sampleRate));
        const float angle = 2.0f * CQ7Math::kPiF * f / sampleRate;
        modeB1[j] = 2.0f * radius * std::cos (angle);
        modeA2[j] = -radius * radius;
        modeIn[j] = std::sin (angle);
        modeGain[j] = std::pow (r, brightPower) * std::abs (std::sin (CQ7Math::kPiF * r * excitePos));
        gainSum += modeGain[j];
        const float norm = 2.0f * std::sqrt (std::max (1.0f - radius * radius, 1e-12f));
        exciteSum += norm;
        // Under steady noise a mode rings at a power of 1 / norm^2 times the excitation's.
        gainPower += modeGain[j] * modeGain[j];
        ringPower += modeGain[j] * modeGain[j] / (norm * norm);
        ++active;
    }
    outNorm = gainSum > 1e-6f ? 1.0f / gainSum : 1.0f;
    // Bow and blow share one excitation normaliser. A plain mean of the modes' own normalisers is
    // ruled by the short high modes and overdrives the long low ones into the clip; the mean
    // taken over the ringing power, weighted by what each mode adds to the output, gives the
    // output the level every mode would have with its own normaliser.
    if (gainPower > 1e-12f && ringPower > 0.0f)
        exciteNorm = std::sqrt (gainPower / ringPower);
    else
        exciteNorm = active > 0 ? exciteSum / (float) active : 1.0f;

    // The lanes of the last group of four that hold played modes.
    const int lastGroupStart = ((modeCount - 1) / 4) * 4;
    for (int k = 0; k < 4; ++k)
        laneMask[k] = lastGroupStart + k < modeCount ? 0xffffffffu : 0u;
    dirty = 0;
}

float ModalEngine::nextExcitation() noexcept
{
    if (exciteLeft == 0)
        return 0.0f;
    float e = 0.0f;
    switch (exciter)
    {
        case bow:
            noiseState = CQ7VoiceRandom::nextBipolar (bowSeed) * bowIn + noiseState * bowPole;
            e = noiseState * 0.375f * exciteNorm;
            break;
        case blow:
            noiseState = CQ7VoiceRandom::nextBipolar (bowSeed) * blowIn + noiseState * blowPole;
            e = noiseState * 0.2f * exciteNorm;
            break;
        default: // strike and pluck: the same short noise burst every note
            e = burstNoise() * burstAmp;
            break;
    }
    if (exciteLeft > 0)
        --exciteLeft;
    return e;
}

float ModalEngine::burstNoise() noexcept
{
    // Draws come in grid order as the read position reaches them; at 48 kHz it sits on every
    // draw in turn, elsewhere it reads between two.
    const auto k = (std::int32_t) burstPos;
    const auto frac = (float) (burstPos - (double) k);
    const std::int32_t needed = frac > 0.0f ? k + 2 : k + 1;
    while (burstDrawn < needed)
    {
        burstLo = burstHi;
        burstHi = burstDrawn < burstLength ? CQ7VoiceRandom::nextBipolar (strikeSeed) : 0.0f;
        ++burstDrawn;
    }
    burstPos += burstStep;
    return frac > 0.0f ? burstLo + (burstHi - burstLo) * frac : burstHi;
}

float ModalEngine::runModes (float e) noexcept
{
    using CQ7Simd::F4;
    const int groups = (modeCount + 3) / 4;
    const F4 excitation = F4::broadcast (e);
    float sum = 0.0f;
    for (int g = 0; g < groups; ++g)
    {
        const int at = 4 * g;
        const F4 y1 = F4::load (modeY1 + at);
        const F4 y2 = F4::load (modeY2 + at);
        F4 y = F4::load (modeB1 + at) * y1 + F4::load (modeA2 + at) * y2 + F4::load (modeIn + at) * excitation;
        F4 newY2 = y1;
        if (g == groups - 1)
        {
            // Lanes beyond the played modes keep their states.
            CQ7Simd::M4 used;
            std::memcpy (&used.v, laneMask, sizeof (used.v));
            y = CQ7Simd::select (used, y, y1);
            newY2 = CQ7Simd::select (used, y1, y2);
        }
        y.store (modeY1 + at);
        newY2.store (modeY2 + at);
        const int lanes = std::min (4, modeCount - at);
        for (int k = 0; k < lanes; ++k)
            sum += modeGain[at + k] * modeY1[at + k];
    }
    return sum;
}

float ModalEngine::renderSample() noexcept
{
    if (dirty != 0)
        rebuild();
    const float sum = runModes (nextExcitation());
    const float d = sum - dcX1 + 0.999f * dcY1;
    dcX1 = sum;
    dcY1 = d;
    return CQ7SoftClip::apply (d * outNorm);
}

bool ModalEngine::isSilent() const noexcept
{
    if (exciterOn != 0 || exciteLeft != 0)
        return false;
    for (int j = 0; j < kMaxModes; ++j)
        if (std::abs (modeY1[j]) > kSilent || std::abs (modeY2[j]) > kSilent)
            return false;
    return ! (std::abs (dcX1) * outNorm > kSilent || std::abs (dcY1) * outNorm > kSilent);
}

void ModalEngine::clearRunningState() noexcept
{
    std::fill (std::begin (modeY1), std::end (modeY1), 0.0f);
    std::fill (std::begin (modeY2), std::end (modeY2), 0.0f);
    exciteLeft = 0;
    exciterOn = 0;
    noiseState = 0.0f;
    dcX1 = dcY1 = 0.0f;
    dirty = 1;
}

void ModalEngine::setTableInputs (const TableInputs& in) noexcept
{
    const bool same = in.structure == structure && in.material == material && in.modeCount == modeCount &&
                      nearlyEqual (in.decay, decay) && nearlyEqual (in.damping, damping) &&
                      nearlyEqual (in.inharmonicity, inharmonicity) && nearlyEqual (in.brightness, brightness);
    if (same)
        return;
    structure = in.structure;
    material = in.material;
    modeCount = in.modeCount;
    decay = in.decay;
    damping = in.damping;
    inharmonicity = in.inharmonicity;
    brightness = in.brightness;
    dirty = 1;
}

void ModalEngine::setSpread (float newSpread) noexcept
{
    if (nearlyEqual (newSpread, spread))
        return;
    spread = newSpread;
    dirty = 1;
}

void ModalEngine::setFrequency (float hz) noexcept
{
    if (nearlyEqual (hz, freq))
        return;
    freq = hz;
    dirty = 1;
}

/*
 * Sums short windowed reads of stored waveforms into a pitched sound. Parameter and note calls
 * only store settings; rendering then moves the pitch phase and the spawn accumulator on, starts a
 * grain whenever the accumulator reaches 1, and mixes the live grains. A grain fixes its source,
 * position, step, length and direction when it starts, so later changes reach new grains only,
 * except the window shape, which is read live. prepare has to run first: without its library the
 * output is 0.
 */
#include "dsp/voice/GranularEngine.h"

#include "CQ7Limits.h"
#include "dsp/CQ7PolySine.h"
#include "dsp/CQ7SoftClip.h"
#include "dsp/voice/CQ7NoteKeys.h"
#include "dsp/voice/GranularSources.h"
#include "dsp/voice/ParamIntake.h"
#include "params/CQ7Choices.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace Slot = CQ7CacheSlots;

constexpr int kMax = CQ7Limits::kMaxChunkSamples;
constexpr float kCycle = (float) GranularSources::kCycle;
constexpr int kLastPosition = GranularSources::kPositions - 1;
constexpr int kLastLevel = GranularSources::kLevels - 1;
constexpr float kMinFreq = 20.0f, kMaxFreq = 20000.0f;
constexpr float kMinDensity = 1.0f, kMaxDensity = 80.0f;
constexpr float kMinSizeMs = 5.0f, kMaxSizeMs = 500.0f;
constexpr float kTextureNeutralBand = 0.001f;
constexpr float kTextureOctaves = 1.2f; // texture 0..1 scales density and size by 2^-1.2 .. 2^1.2
constexpr float kMinGrainSamples = 4.0f;
// With a 2048-sample cycle the upper limit leaves ceil(1024 / 1003.52) - 1 = 1 harmonic, so the
// fundamental survives. It also keeps a step shorter than a cycle, so one wrap per sample is
// enough.
constexpr float kMinStep = 0.01f, kMaxStep = 1003.52f; // cycle samples per output sample; 0.49 cycles
// Lowering this makes a grain hold more harmonics (31 at level 5, 63 at level 4), and
// Grain::harmonicAmp must have room for them.
constexpr int kFirstSynthLevel = 5;
constexpr int kCycleMask = GranularSources::kCycle - 1;

bool textureEngaged (float texture) noexcept
{
    return std::abs (texture - 0.5f) >= kTextureNeutralBand;
}
} // namespace

void GranularEngine::prepare (double rate) noexcept
{
    sampleRate = (float) rate;
    sources = &GranularSources::instance();
    // A library peak below 1 is not boosted.
    peakGain = 1.0f / std::max (sources->peak, 1.0f);
    rngState = kStreamTag;
    clearGrains();
}

void GranularEngine::seed (const CQ7Engine::Streams& streams) noexcept
{
    rngState = streams.of (CQ7Engine::Streams::granular);
}

void GranularEngine::readParams (const ParamIntake& in) noexcept
{
    in.keepChoice (Slot::grSource, ParamIntake::lastIndex (CQ7Choices::grSources), source);
    in.keep (Slot::grPosition, 0.0f, 1.0f, position);
    in.keep (Slot::grPositionJitter, 0.0f, 1.0f, jitter);
    in.keep (Slot::grTexture, 0.0f, 1.0f, texture);
    in.keep (Slot::grSize, kMinSizeMs, kMaxSizeMs, sizeMs);
    in.keep (Slot::grDensity, kMinDensity, kMaxDensity, density);
    in.keep (Slot::grPitchSpread, 0.0f, 1200.0f, pitchSpread);
    in.keepChoice (Slot::grEnvShape, ParamIntake::lastIndex (CQ7Choices::grEnvShapes), envShape);
    if (in.bound (Slot::grReverse))
        reverse = in.value (Slot::grReverse) > 0.5f ? 1 : 0;
}

void GranularEngine::noteStart (int key, float noteFreq, bool fresh) noexcept
{
    freq = std::clamp (noteFreq, kMinFreq, kMaxFreq);
    if (fresh)
        clearGrains();
    note = key;
    spawning = 1;
    // With no grain alive the schedule restarts, so the first grain comes one full spawn interval
    // later. Otherwise the running schedule carries on across the note change. This test has to
    // follow clearGrains so that a fresh note restarts it too.
    if (liveMask == 0)
        spawnAccum = 0.0f;
    // A negative key leaves the random stream where it is.
    if (key >= 0)
        rngState = CQ7NoteKeys::seed (key, CQ7NoteKeys::granular);
}

float GranularEngine::spawnRateFor (float f, float d, float tex) noexcept
{
    if (textureEngaged (tex))
        d = std::clamp (std::exp2 ((tex - 0.5f) * 2.0f * kTextureOctaves) * d, kMinDensity, kMaxDensity);
    f = std::max (f, kMinFreq);
    // Dividing by a whole number puts grain starts whole pitch periods apart. Pitch 220 at density
    // 25 gives floor(8.8) = 8 and 27.5 grains per second. A pitch below the density gives k = 1,
    // so the rate is then the pitch itself.
    const float k = std::max (std::floor (f / d), 1.0f);
    return f / k;
}

void GranularEngine::refreshSpawnRate() noexcept
{
    // The sample rate is not part of the key because spawnRate is per second; callers divide by
    // the rate when they use it.
    const bool same = freq == cachedFreq && density == cachedDensity && texture == cachedTexture;
    if (same)
        return;
    spawnRate = spawnRateFor (freq, density, texture);
    cachedFreq = freq;
    cachedDensity = density;
    cachedTexture = texture;
}

void GranularEngine::advancePitchPhase() noexcept
{
    pitchPhase += freq * kCycle / std::max (sampleRate, 1.0f);
    // One subtraction suffices while the pitch is below the sample rate.
    if (pitchPhase >= kCycle)
        pitchPhase -= kCycle;
}

float GranularEngine::windowValue (float x, int shape) noexcept
{
    x = std::clamp (x, 0.0f, 1.0f);
    if (shape == 2)
        return 1.0f - std::abs (2.0f * x - 1.0f);
    if (shape == 1)
    {
        if (x >= 0.25f && x <= 0.75f)
            return 1.0f;
        // The square makes both slopes positive: x = 0.125 and x = 0.875 both give 0.5, and the
        // slopes meet the flat part at 1.
        const float s = CQ7PolySine::sinCycles (x);
        return s * s;
    }
    const float s = CQ7PolySine::sinCycles (x * 0.5f);
    return s * s;
}

void GranularEngine::spawnGrain() noexcept
{
    if (sources == nullptr)
        return;

    int slot = 0;
    if (liveMask != ~std::uint64_t (0))
    {
        // The count of trailing zeros is undefined for 0, hence the test for a full mask before
        // it.
        slot = __builtin_ctzll (~liveMask);
    }
    else
    {
        // All live: the grain nearest its end makes room.
        for (int k = 1; k < kGrains; ++k)
            if (grains[k].windowPhase > grains[slot].windowPhase)
                slot = k;
    }
    Grain& g = grains[slot];
    g.active = 1;
    liveMask |= std::uint64_t (1) << slot;
    g.source = source;

    // Both numbers are drawn even when jitter or spread is 0, so those settings do not shift the
    // random stream for later grains.
    const float placeDraw = CQ7VoiceRandom::nextBipolar (rngState);
    const float pitchDraw = CQ7VoiceRandom::nextBipolar (rngState);
    const float last = (float) kLastPosition;
    g.position = std::clamp (last * position + placeDraw * jitter * last, 0.0f, last);

    // The spread is in cents. Without detune, 220 Hz at 48 kHz and a 2048-sample cycle gives a
    // step of about 9.39, which selects level 4.
    float inc = std::exp2 (pitchDraw * pitchSpread / 1200.0f) * std::max (freq, kMinFreq) * kCycle /
                std::max (sampleRate, 1.0f);
    inc = std::clamp (inc, kMinStep, kMaxStep);
    g.readInc = reverse != 0 ? -inc : inc;
    // Starting at the running phase, not at 0, keeps grains aligned although they can only start
    // on whole output samples.
    g.readPos = pitchPhase;

    float ms = sizeMs;
    // The exponent has the opposite sign to the density's, so density times size stays constant
    // until a clamp acts: texture 1 turns 80 ms into about 35 ms.
    if (textureEngaged (texture))
        ms = std::clamp (std::exp2 ((texture - 0.5f) * -2.0f * kTextureOctaves) * sizeMs, kMinSizeMs, kMaxSizeMs);
    g.windowPhase = 0.0f;
    g.windowInc = 1.0f / std::max (sampleRate * ms * 0.001f, kMinGrainSamples);

    // The level at which the step stays within one level sample per output sample.
    const int level = std::clamp ((int) std::ceil (std::log2 (std::max (std::abs (inc), 1.0f))), 0, kLastLevel);
    const int size = GranularSources::levelSize (level);
    g.levelSize = (float) size;
    // The mask wraps correctly only if the level size is a power of two.
    g.levelMask = size - 1;
    const int whole = (int) g.position;
    g.levelA = sources->level (source, std::min (whole, kLastPosition), level);
    // At the last position both reads use the same entry and posFrac is 0, so nothing past the
    // table is read.
    g.levelB = sources->level (source, std::min (whole, kLastPosition - 1) + 1, level);
    g.posFrac = g.position - (float) whole;

    // The short levels hold their harmonics close to their own half rate, where reading between
    // their samples folds images back; above level 7 the step outgrows the level altogether. Such
    // grains are summed from the harmonics the level holds, and only those below half the rate.
    g.synth = level >= kFirstSynthLevel ? 1 : 0;
    g.harmonics = 0;
    if (g.synth != 0)
    {
        const int held = (GranularSources::kCycle / 2 >> level) - 1;
        // Counts harmonics strictly below half the rate: a step of 512 in a 2048-sample cycle
        // gives 1, as harmonic 2 would fall exactly on it.
        const int belowHalf = (int) std::ceil ((kCycle * 0.5f) / std::abs (inc)) - 1;
        const int top = std::min (held, belowHalf);
        const float* a = sources->harmonicAmps (source, std::min (whole, kLastPosition));
        const float* b = sources->harmonicAmps (source, std::min (whole, kLastPosition - 1) + 1);
        g.harmonicPhase = sources->harmonicPhases (source);
        for (int m = 1; m <= top; ++m)
        {
            g.harmonicAmp[m] = a[m] + (b[m] - a[m]) * g.posFrac;
            // Keeps the highest nonzero harmonic, which trims the silent tail. Entries above it
            // may be left from an earlier grain and must not be read.
            if (g.harmonicAmp[m] != 0.0f)
                g.harmonics = m;
        }
    }
}

float GranularEngine::grainValue (const Grain& g) const noexcept
{
    if (g.synth != 0)
    {
        const float* sine = sources->sine;
        float v = 0.0f;
        for (int m = 1; m <= g.harmonics; ++m)
        {
            // Harmonic m runs through the sine table m times as fast; the mask below drops the
            // whole cycles.
            const float x = (float) g.harmonicPhase[m] + (float) m * g.readPos;
            const auto whole = (int) x;
            const float r = x - (float) whole;
            const int i = whole & kCycleMask;
            const int j = (i + 1) & kCycleMask;
            v += g.harmonicAmp[m] * (sine[i] + (sine[j] - sine[i]) * r);
        }
        return v;
    }
    const float x = g.levelSize * g.readPos / kCycle;
    // Adding a cycle to a tiny negative read position can round to exactly kCycle; the mask then
    // takes index levelSize back to 0.
    const int i = (int) x & g.levelMask;
    const int j = (i + 1) & g.levelMask;
    const float r = x - std::floor (x);
    const float a = g.levelA[i] + (g.levelA[j] - g.levelA[i]) * r;
    const float b = g.levelB[i] + (g.levelB[j] - g.levelB[i]) * r;
    return a + (b - a) * g.posFrac;
}

bool GranularEngine::grainSample (Grain& g, std::uint64_t bit, float& sum, float& weight) noexcept
{
    const float v = grainValue (g);
    const float w = windowValue (g.windowPhase, envShape);
    sum += v * w;
    weight += w;

    g.readPos += g.readInc;
    if (g.readPos >= kCycle)
        g.readPos -= kCycle;
    else if (g.readPos < 0.0f)
        g.readPos += kCycle;
    g.windowPhase += g.windowInc;
    if (g.windowPhase >= 1.0f)
    {
        g.active = 0;
        // Callers walk a copy of the mask, so clearing the bit here does not disturb their loops.
        liveMask &= ~bit;
        return false;
    }
    return true;
}

float GranularEngine::finish (float sum, float weight) const noexcept
{
    // Weights up to 1 are not divided out, so a lone grain keeps its fade in and out; a weight of
    // 2 halves the sum.
    return CQ7SoftClip::apply (peakGain * sum / std::max (weight, 1.0f));
}

float GranularEngine::renderSample() noexcept
{
    if (sources == nullptr)
        return 0.0f;
    // The phase moves before spawning, so a grain started in this sample begins at this sample's
    // phase.
    advancePitchPhase();
    if (spawning != 0)
    {
        refreshSpawnRate();
        spawnAccum += spawnRate / sampleRate;
        while (spawnAccum >= 1.0f)
        {
            spawnGrain();
            // Subtracting 1 keeps the fraction, so intervals such as 1745.45 samples come out
            // right on average.
            spawnAccum -= 1.0f;
        }
    }
    float sum = 0.0f, weight = 0.0f;
    for (std::uint64_t live = liveMask; live != 0; live &= live - 1)
    {
        const int slot = __builtin_ctzll (live);
        grainSample (grains[slot], std::uint64_t (1) << slot, sum, weight);
    }
    return finish (sum, weight);
}

void GranularEngine::renderSegment (int begin, int end, float* sum, float* weight, float* out) noexcept
{
    if (end <= begin)
        return;
    std::fill (sum + begin, sum + end, 0.0f);
    std::fill (weight + begin, weight + end, 0.0f);
    // Slots are taken in the same ascending order as in renderSample, so each sample adds its
    // grains in the same order and rounds alike.
    for (std::uint64_t live = liveMask; live != 0; live &= live - 1)
    {
        const int slot = __builtin_ctzll (live);
        const std::uint64_t bit = std::uint64_t (1) << slot;
        Grain& g = grains[slot];
        for (int i = begin; i < end; ++i)
            if (! grainSample (g, bit, sum[i], weight[i]))
                break;
    }
    for (int i = begin; i < end; ++i)
        out[i] = finish (sum[i], weight[i]);
}

void GranularEngine::render (const CQ7Engine::Chunk& c, float* out) noexcept
{
    // The scratch arrays below hold kMax samples, so a longer chunk is cut.
    const int n = std::clamp (c.n, 0, kMax);
    if (n < 1)
        return;

    if (c.freqChanged || sources == nullptr)
    {
        for (int i = 0; i < n; ++i)
        {
            if (i == 0 || c.freqChanged)
                freq = std::clamp (c.freq[i], kMinFreq, kMaxFreq);
            out[i] = renderSample();
        }
        return;
    }

    // A steady pitch: whole segments between the samples where grains start.
    freq = std::clamp (c.freq[0], kMinFreq, kMaxFreq);
    float step = 0.0f;
    if (spawning != 0)
    {
        refreshSpawnRate();
        step = spawnRate / sampleRate;
    }
    float sum[kMax], weight[kMax];
    int from = 0;
    for (int i = 0; i < n; ++i)
    {
        // Stepped sample by sample, as spawnGrain reads the phase at the exact start sample and
        // the rounding must match renderSample.
        advancePitchPhase();
        if (spawning == 0)
            continue;
        spawnAccum += step;
        if (spawnAccum >= 1.0f)
        {
            // Samples before i must be rendered first: spawning may take over a live slot, and the
            // new grain is first heard at i. At i = 0 the segment is empty.
            renderSegment (from, i, sum, weight, out);
            while (spawnAccum >= 1.0f)
            {
                spawnGrain();
                spawnAccum -= 1.0f;
            }
            from = i;
        }
    }
    renderSegment (from, n, sum, weight, out);
}

void GranularEngine::clearGrains() noexcept
{
    // Other grain fields may stay, since spawnGrain sets what a new grain reads. The pitch phase,
    // spawn accumulator and spawning flag are untouched.
    for (auto& g : grains)
        g.active = 0;
    liveMask = 0;
}

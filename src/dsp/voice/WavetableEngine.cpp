/*
 * Renders one voice's wavetable sound chunk by chunk. The values from readParams feed renderChunk,
 * which fills per-sample position and pitch arrays, lets renderLayerChunk sum the unison copies of
 * each audible layer, then mixes, runs the DC stage, scales and soft-clips. Copy phases, LFO
 * phase, envelope and DC state carry over between chunks, and both layers share one cache of
 * detune ratios. prepare has to set the rate before rendering at that rate; noteStart resets the
 * carried phases only on a fresh note.
 */
#include "dsp/voice/WavetableEngine.h"

#include "dsp/CQ7Math.h"
#include "dsp/CQ7PolySine.h"
#include "dsp/CQ7SoftClip.h"
#include "dsp/voice/CQ7VoiceRandom.h"
#include "dsp/voice/ParamIntake.h"
#include "dsp/voice/Wavetable.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
namespace Slot = CQ7CacheSlots;

constexpr int kMax = CQ7Limits::kMaxChunkSamples;
constexpr double kMorphAttack = 0.005, kMorphDecay = 0.6, kMorphRelease = 0.3;
constexpr float kMorphSustain = 0.0f;
// Seven copies scaled by 1 / sqrt(7) reach 2.6458 times the bank peak per layer, and the mix
// divides by sqrt(2): 2 x 2.6458 / 1.4142 gives this value.
constexpr float kFullUnisonLevel = 3.7416575f; // sqrt(14): both layers' seven copies at full level
constexpr float kSilentLevel = 0.0001f;        // a layer at or below this level is not rendered
constexpr float kFormantAbove = 0.75f;         // upward formant shifts reach 1.75, not 2
constexpr double kDetuneCents = 50.0;          // of the outermost copies at full detune
constexpr float kWarpNeutralBand = 0.001f;
constexpr float kWarpDepth = 0.8f;
constexpr double kMaxWarpStep = 0.2;
constexpr double kWarpSwing = 0.15 * 2.0 * CQ7Math::kPi; // phase modulation index of the warp per unit
constexpr double kIntegerTolerance = 0.000001;

// True when r is 1 within one float epsilon.
bool isUnity (float r) noexcept
{
    return ! (std::abs (r - 1.0f) > FLT_EPSILON * std::max (1.0f, std::abs (r)));
}

double frac (double x) noexcept
{
    return x - std::floor (x);
}

// Position of copy k of n across -1..1 (0 for a single copy).
float copySpan (int k, int n) noexcept
{
    return n > 1 ? ((float) k / (float) (n - 1)) * 2.0f - 1.0f : 0.0f;
}
} // namespace

WavetableEngine::WavetableEngine() noexcept
{
    peakGain = 1.0f / (Wavetable::instance().peak * kFullUnisonLevel);
}

void WavetableEngine::prepare (double rate) noexcept
{
    sampleRate = rate;
    dc.prepare (rate);
    morphEnv.sampleRate = rate;
    restart (kStreamTag);
}

void WavetableEngine::readParams (const ParamIntake& in) noexcept
{
    const int lastTable = ParamIntake::kLastTable;
    tableA = in.choiceOr (Slot::wtTableA, lastTable, 0);
    tableB = in.choiceOr (Slot::wtTableB, lastTable, 1);
    posA = in.clampedOr (Slot::wtPosA, 0.0f, 1.0f, 0.0f);
    posB = in.clampedOr (Slot::wtPosB, 0.0f, 1.0f, 0.0f);
    tuneA = in.valueOr (Slot::wtTuneA, 0.0f);
    tuneB = in.valueOr (Slot::wtTuneB, 0.0f);
    levelA = in.clampedOr (Slot::wtLevelA, 0.0f, 1.0f, 1.0f);
    levelB = in.clampedOr (Slot::wtLevelB, 0.0f, 1.0f, 0.0f);
    // Choices 0 to 3 give 1, 3, 5 and 7 copies. The odd count keeps one copy in the centre at the
    // exact pitch; an unbound slot leaves the previous count.
    if (in.bound (Slot::wtUnison))
        unison = 2 * in.choice (Slot::wtUnison, 3) + 1;
    detune = in.clampedOr (Slot::wtDetune, 0.0f, 1.0f, 0.2f);
    spread = in.clampedOr (Slot::wtSpread, 0.0f, 1.0f, 0.5f);
    formant = in.clampedOr (Slot::wtFormant, 0.0f, 1.0f, 0.5f);
    warp = in.clampedOr (Slot::wtWarp, 0.0f, 1.0f, 0.5f);
    morphEnvAmt = in.clampedOr (Slot::wtMorphEnvAmt, -1.0f, 1.0f, 0.0f);
    morphRate = in.clampedOr (Slot::wtMorphRate, 0.01f, 20.0f, 1.0f);
    morphDepth = in.clampedOr (Slot::wtMorphDepth, 0.0f, 1.0f, 0.0f);
    setMorphEnvelope();
}

void WavetableEngine::restart (std::uint64_t streamTag) noexcept
{
    morphEnv.clear();
    lfoPhase = 0.0;
    dc.reset();
    rngState = streamTag;
    // All seven pairs are drawn whatever the unison count, so a later switch to more copies finds
    // its start phases. A and B draw in turn from one stream, so changing the order changes both
    // layers.
    for (int k = 0; k < kMaxCopies; ++k)
    {
        phasesA[(size_t) k] = initPhasesA[(size_t) k] = CQ7VoiceRandom::nextDouble (rngState);
        phasesB[(size_t) k] = initPhasesB[(size_t) k] = CQ7VoiceRandom::nextDouble (rngState);
    }
}

void WavetableEngine::noteStart (int, float noteFreq, bool fresh) noexcept
{
    freq = std::max (noteFreq, 1.0f);
    // Any other note leaves the phases running, so the waveform does not jump.
    if (fresh)
    {
        phasesA = initPhasesA;
        phasesB = initPhasesB;
        lfoPhase = 0.0;
        morphEnv.level = 0.0f;
        dc.reset();
    }
    morphEnv.noteOn();
}

void WavetableEngine::release (CQ7Engine::Stop how) noexcept
{
    if (how == CQ7Engine::Stop::release)
        morphEnv.release();
}

void WavetableEngine::render (const CQ7Engine::Chunk& c, float* out) noexcept
{
    float mod1[kMax], mod2[kMax];
    CQ7Engine::ramp (mod1, c.n, c.was->wtMods[0], c.now->wtMods[0]);
    CQ7Engine::ramp (mod2, c.n, c.was->wtMods[1], c.now->wtMods[1]);
    renderChunk (c.n, c.freq, c.freqChanged, mod1, mod2, c.anyChanged, out);
}

void WavetableEngine::setMorphEnvelope() noexcept
{
    morphEnv.setTimes (kMorphAttack, kMorphDecay, kMorphSustain, kMorphRelease);
}

float WavetableEngine::memoExp2 (Memo& memo, float key) noexcept
{
    // An unused memo holds key 0 and value 0, so without the valid flag a first key of 0 would
    // return 0 instead of 1.
    if (memo.valid == 0 || std::memcmp (&memo.key, &key, sizeof (float)) != 0)
    {
        memo.key = key;
        memo.value = std::exp2 (key);
        memo.valid = 1;
    }
    return memo.value;
}

void WavetableEngine::renderChunk (int n, const float* freqIn, bool freqVaries, const float* modA, const float* modB,
                                   bool posVaries, float* out) noexcept
{
    n = std::clamp (n, 0, kMax);
    if (n == 0)
        return;
    const Wavetable& bank = Wavetable::instance();

    // Morph envelope and LFO, then each layer's position and pitch per sample.
    float env[kMax];
    morphEnv.processRun (env, n, false);
    // The control spans an octave each way: 0 gives 0.5, 0.5 gives 1 and 1 gives 2. Only the part
    // above 1 is then scaled by 0.75, so 2 becomes 1.75 and the curve has no jump at 1.
    float r = memoExp2 (formantMemo, (formant - 0.5f) * 2.0f);
    if (r > 1.0f)
        r = (r - 1.0f) * kFormantAbove + 1.0f;
    const float ta = memoExp2 (tuneAMemo, tuneA / 12.0f);
    const float tb = memoExp2 (tuneBMemo, tuneB / 12.0f);
    float positionA[kMax], positionB[kMax], freqA[kMax], freqB[kMax];
    for (int i = 0; i < n; ++i)
    {
        const float f = std::max (freqVaries ? freqIn[i] : freqIn[0], 1.0f);
        const float mA = posVaries ? modA[i] : modA[0];
        const float mB = posVaries ? modB[i] : modB[0];
        freq = f;
        posModA = mA;
        posModB = mB;

        lfoPhase += (double) morphRate / sampleRate;
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;
        const float lfo = CQ7PolySine::sinCycles ((float) lfoPhase);

        // At full depth the LFO moves the position by 0.5 either way. Clamping waits until the
        // base position and modulation are added, so opposite offsets can cancel first.
        const float m = morphEnvAmt * env[i] + 0.5f * (morphDepth * lfo);
        positionA[i] = std::clamp (m + posA + mA, 0.0f, 1.0f);
        positionB[i] = std::clamp (m + posB + mB, 0.0f, 1.0f);
        freqA[i] = ta * f;
        freqB[i] = tb * f;
    }

    // The layers, and their mix at constant power.
    std::fill (out, out + n, 0.0f);
    float layer[kMax];
    // A skipped layer's phases stand still, so it resumes where it stopped once its level rises.
    if (levelA > kSilentLevel)
    {
        renderLayerChunk (bank, tableA, positionA, freqA, n, phasesA, r, layer);
        for (int i = 0; i < n; ++i)
            out[i] += levelA * layer[i];
    }
    if (levelB > kSilentLevel)
    {
        renderLayerChunk (bank, tableB, positionB, freqB, n, phasesB, r, layer);
        for (int i = 0; i < n; ++i)
            out[i] += levelB * layer[i];
    }
    if (levelA + levelB > kSilentLevel)
    {
        // Two layers at level 1 are divided by 1.414. One layer alone at 0.25 gives 0.25 / 0.5 =
        // 0.5, the square root of its level. The condition above prevents a division by 0 when
        // both levels are 0.
        const float norm = std::sqrt (levelA + levelB);
        for (int i = 0; i < n; ++i)
            out[i] /= norm;
    }

    // Formant restarts and warp bend the cycle asymmetrically: the DC stage follows them.
    const bool dcArmed = ! isUnity (r) || std::abs (warp - 0.5f) > kWarpNeutralBand;
    for (int i = 0; i < n; ++i)
        out[i] = CQ7SoftClip::apply (dc.process (out[i], dcArmed) * peakGain);
}

void WavetableEngine::renderLayerChunk (const Wavetable& bank, int table, const float* pos, const float* freqIn, int n,
                                        std::array<double, kMaxCopies>& phases, float r, float* out) noexcept
{
    n = std::clamp (n, 0, kMax);
    std::fill (out, out + n, 0.0f);
    const int copies = std::clamp (unison, 1, kMaxCopies);
    // cachedUnison starts at 0, so the first call always fills the ratios, and the second layer
    // reuses them. At full detune the outermost copies get 2^(50/1200), about 1.0293, and its
    // inverse, 0.9715.
    if (copies != cachedUnison || std::memcmp (&detune, &cachedDetune, sizeof (float)) != 0)
    {
        for (int k = 0; k < copies; ++k)
            detuneRatio[k] =
                copies == 1 ? 1.0f : std::exp2 (copySpan (k, copies) * detune * (float) kDetuneCents / 1200.0f);
        cachedUnison = copies;
        cachedDetune = detune;
    }

    const bool unity = isUnity (r);
    // Only an upward shift raises the harmonics the level must allow for; a ratio below 1 keeps
    // the level of the plain pitch.
    const float rf = std::max (r, 1.0f);
    const double fr = frac ((double) r);
    // At a whole ratio the read ends where it starts, so there is no step to correct. At r = 1.5
    // it reaches 0.5 just before the restart and then drops to 0.
    const bool integerRatio = fr > 1.0 - kIntegerTolerance || fr < kIntegerTolerance;
    const bool correct = ! unity && ! integerRatio;
    const double restartRead = fr;

    Wavetable::Shaping shaping;
    shaping.warpOn = std::abs (warp - 0.5f) > kWarpNeutralBand ? 1 : 0;
    shaping.warpAmount = shaping.warpOn != 0 ? (double) ((warp - 0.5f) * kWarpDepth) : 0.0;
    // The warp modulates the read phase with index 2 pi x 0.15 x |amount| per harmonic: harmonic m
    // spreads sidebands up to about m (1 + 2 x that index). The level is chosen for that edge, or
    // the sidebands of the top harmonics would fold back below half the rate.
    const double warpStretch = shaping.warpOn != 0 ? 1.0 + 2.0 * kWarpSwing * std::abs (shaping.warpAmount) : 1.0;
    const double halfRate = 0.5 * sampleRate;

    for (int k = 0; k < copies; ++k)
    {
        const double offset = (double) spread * (double) copySpan (k, copies) * 0.5;
        const float ratio = detuneRatio[k];
        double phase = phases[(size_t) k];
        float mipFreq = -1.0f;
        int mip = 0;
        float incFreq = std::numeric_limits<float>::quiet_NaN(); // unequal to every pitch
        double inc = 0.0;
        for (int i = 0; i < n; ++i)
        {
            // A steady pitch divides once per chunk.
            const float fk = freqIn[i] * ratio;
            if (fk != incFreq)
            {
                inc = (double) fk / sampleRate;
                incFreq = fk;
            }
            phase += inc;
            if (phase >= 1.0)
                phase -= 1.0;
            // The spread offset goes into the read only, not into the stored phase, so changing
            // spread causes no drift. frac also lifts sums below 0.
            const double base = frac (phase + offset);
            const double read = unity ? base : frac (base * (double) r);
            const float fe = fk * rf;
            if (fe != mipFreq)
            {
                // At 48 kHz and 440 Hz the room is 54.5 harmonics, which gives level 5 with 32 of
                // them. Full warp stretches by about 1.754, leaving 31.1 and level 6.
                mip = Wavetable::mipForRoom (halfRate / std::max ((double) fe * warpStretch, 1.0));
                mipFreq = fe;
            }
            const double dt = shaping.warpOn != 0 ? std::min (kMaxWarpStep, (double) fe / sampleRate) : 0.0;
            float v = bank.sampleCore (table, pos[i], read, mip, shaping, dt);

            if (correct)
            {
                // The read restarts where the pitch cycle does: the step, smoothed over a sample on
                // each side, so the restart does not alias.
                double e = 0.0;
                if (base < inc)
                {
                    const double t = base / inc;
                    // e is -1 at the restart and fades to 0 one step later; the other branch rises
                    // from 0 to 1 just before it.
                    e = 2.0 * t - t * t - 1.0;
                }
                else if (base > 1.0 - inc)
                {
                    const double t = (base - 1.0) / inc;
                    e = t * t + 2.0 * t + 1.0;
                }
                if ((float) e != 0.0f)
                {
                    // Both ends of the step use the position, level and warp of v, or the
                    // correction would not match the step.
                    const float a = bank.sampleCore (table, pos[i], 0.0, mip, shaping, 0.0);
                    const float b = bank.sampleCore (table, pos[i], restartRead, mip, shaping, 0.0);
                    // With a = 0.2 and b = 0.6, the sample just before the restart becomes 0.6 -
                    // 0.2 = 0.4 and the one at it 0.2 + 0.2 = 0.4, so both sides meet midway.
                    v += (a - b) * 0.5f * (float) e;
                }
            }
            out[i] += v;
        }
        phases[(size_t) k] = phase;
    }
    if (copies > 1)
    {
        // Copies at different pitches add in power, so seven are scaled by 0.378.
        const float norm = 1.0f / std::sqrt ((float) copies);
        for (int i = 0; i < n; ++i)
            out[i] *= norm;
    }
}

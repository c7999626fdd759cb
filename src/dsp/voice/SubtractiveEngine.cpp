/*
 * Renders one voice's two oscillators chunk by chunk and mixes them with ring modulation, sub,
 * noise and an optional side signal. Parameters and note starts set the oscillators up; a render
 * call then either queues a plain chunk in a shared batch or computes it here sample by sample.
 * While a batch keeps the oscillators in its lanes, their copy in this object is stale, so the
 * functions that change or render them here call settle() first. Both render paths must give the
 * same samples, so their conditions and formulas have to change together.
 */
#include "dsp/voice/SubtractiveEngine.h"

#include "dsp/CQ7Math.h"
#include "dsp/voice/CQ7EngineLevels.h"
#include "dsp/voice/CQ7NoteKeys.h"
#include "dsp/voice/ParamIntake.h"
#include "dsp/voice/SubNoiseSource.h"
#include "params/CQ7Choices.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
namespace Slot = CQ7CacheSlots;

constexpr int kMax = CQ7Limits::kMaxChunkSamples;
// Shared by render and batchJob so that both agree on when ring is off: a mix of 0.0005 counts as
// silent in each.
constexpr float kRingThreshold = 0.001f;

// Whether any of the oscillator's first `copies` copies still carries a sync correction.
bool syncLeftIn (const Oscillator& osc, int copies) noexcept
{
    std::uint32_t any = 0;
    for (int k = 0; k < copies; ++k)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &osc.syncCarry[k], sizeof (bits));
        // The mask drops the sign bit, so a carry of -0.0 counts as zero while any other value,
        // however small, sets a bit. Pending marks are gathered in the same word, which keeps the
        // loop free of branches.
        any |= (bits & 0x7fffffffu) | (std::uint32_t) osc.syncPending[k];
    }
    return any != 0;
}
} // namespace

void SubtractiveEngine::prepare (double rate) noexcept
{
    // Must come before the reset: lanes written back afterwards would put the old phases over the
    // cleared ones.
    settle();
    for (auto* osc : { &osc1, &osc2 })
    {
        osc->sampleRate = rate;
        osc->resetRunningState();
    }
    dc.prepare (rate);
}

void SubtractiveEngine::reset() noexcept
{
    settle();
    osc1.resetRunningState();
    osc2.resetRunningState();
    dc.reset();
}

void SubtractiveEngine::seed (const CQ7Engine::Streams& streams) noexcept
{
    settle();
    osc1.stream = streams.of (CQ7Engine::Streams::osc1);
    osc2.stream = streams.of (CQ7Engine::Streams::osc2);
}

void SubtractiveEngine::readParams (const ParamIntake& in) noexcept
{
    // Ends the batch's keeping even when no value changes. batchJob relies on this when it skips
    // the wave and sync checks for kept oscillators.
    settle();
    const int lastWave = ParamIntake::lastIndex (CQ7Choices::oscWave);
    const int lastUnison = (int) CQ7Choices::unisonVoiceCount.size() - 1;

    osc1.wave = in.choice (Slot::osc1Wave, lastWave);
    osc2.wave = in.choice (Slot::osc2Wave, lastWave);
    osc1.pulseWidth = std::clamp (in.value (Slot::osc1Pw), 0.05f, 0.95f);
    osc2.pulseWidth = std::clamp (in.value (Slot::osc2Pw), 0.05f, 0.95f);

    struct OscSlots
    {
        Oscillator& osc;
        int table, position, warp, symmetry, unison, spread;
    };
    const OscSlots oscSlots[] = {
        { osc1, Slot::osc1Table, Slot::osc1WtPos, Slot::osc1Warp, Slot::osc1Symmetry, Slot::osc1Unison,
          Slot::osc1Spread },
        { osc2, Slot::osc2Table, Slot::osc2WtPos, Slot::osc2Warp, Slot::osc2Symmetry, Slot::osc2Unison,
          Slot::osc2Spread },
    };
    // Table and position are taken as a pair; if either is unbound, both keep their earlier
    // values.
    for (auto& o : oscSlots)
        if (in.bound (o.table) && in.bound (o.position))
        {
            o.osc.table = in.choice (o.table, ParamIntake::kLastTable);
            o.osc.wtPosition = std::clamp (in.value (o.position), 0.0f, 1.0f);
        }
    for (auto& o : oscSlots)
    {
        in.keep (o.warp, 0.0f, 1.0f, o.osc.warp);
        in.keep (o.symmetry, 0.0f, 1.0f, o.osc.symmetry);
    }
    for (auto& o : oscSlots)
        if (in.bound (o.unison) && in.bound (o.spread))
        {
            // The raw index is kept beside the clamped one for the test below: a negative value
            // uses entry 0 and still clears the copies beyond its count, while a value past the
            // end uses the last entry and clears nothing.
            const int raw = ParamIntake::truncate (in.value (o.unison));
            const int index = std::clamp (raw, 0, lastUnison);
            o.osc.unisonCount =
                std::clamp ((int) CQ7Choices::unisonVoiceCount[(size_t) index], 1, Oscillator::kMaxCopies);
            o.osc.spread = std::clamp (in.value (o.spread), 0.0f, 30.0f);
            // Copies that fall silent must not wake up later with a stale sync correction (with
            // all seven copies in use there is nothing to clear).
            if (raw < lastUnison)
                o.osc.clearSyncFrom (o.osc.unisonCount);
        }

    // Kept unclamped because render and batchJob only ask whether it is above zero; the
    // oscillators get the clamped width. A negative value therefore means no side signal and a
    // width of 0.
    unisonWidthRaw = in.valueOr (Slot::oscUnisonWidth, 0.0f);
    oscSyncOn = in.valueOr (Slot::oscSync, 0.0f) > 0.5f;
    phaseResetOn = in.valueOr (Slot::oscPhaseReset, 0.0f) > 0.5f;
    osc1.width = osc2.width = std::clamp (unisonWidthRaw, 0.0f, 1.0f);
}

void SubtractiveEngine::noteStart (int key, float, bool fresh) noexcept
{
    settle();
    namespace Key = CQ7NoteKeys;
    // With a negative key, phases and streams stay as they are, though a fresh note still resets
    // the DC stage below.
    if (fresh && key >= 0)
    {
        struct OscKeys
        {
            Oscillator& osc;
            int phases, stream;
        };
        const OscKeys oscs[] = { { osc1, Key::osc1Phases, Key::osc1Stream },
                                 { osc2, Key::osc2Phases, Key::osc2Stream } };
        if (! phaseResetOn)
            for (auto& o : oscs)
            {
                // Covers all copies, not just those in use, so a later rise in the unison count
                // finds phases that belong to this note.
                for (int k = 0; k < Oscillator::kMaxCopies; ++k)
                    o.osc.phase[k] = Key::unit (key, o.phases + k);
                std::fill (std::begin (o.osc.triState), std::end (o.osc.triState), 0.0f);
                o.osc.clearSyncFrom (0);
            }
        // Done in both phase modes: phase reset fixes where the waves start, not their drift.
        for (auto& o : oscs)
        {
            o.osc.stream = Key::seed (key, o.stream);
            o.osc.resetDrift();
        }
    }

    // Not tied to a fresh note, so with phase reset on a retriggered voice restarts its phases
    // too.
    if (phaseResetOn)
    {
        osc1.resetPhases();
        osc2.resetPhases();
    }

    if (fresh)
        dc.reset();
}

// Returns how many samples got a side value. A return of 0 can also mean the chunk was queued, in
// which case `out` is not filled until the batch runs.
int SubtractiveEngine::render (const CQ7Engine::Chunk& c, SubNoiseSource& subNoise, float* out, float* sideOut,
                               std::uint8_t* sideMarks) noexcept
{
    using CQ7Engine::ramp;
    // A chunk still waiting must be rendered first, because this one continues from the phases it
    // leaves behind.
    if (queuedIn != nullptr)
        queuedIn->run();
    if (deferBatch != nullptr && c.start == 0 && c.n == deferLength)
    {
        // The batch may go on from the lanes that keep this engine's oscillators.
        if (keeper.batch != nullptr && keeper.batch != deferBatch)
            keeper.batch->release (*this);
        // The slot is only claimed by commit(), so a job that batchJob refuses leaves the queue as
        // it was and the voice goes on to render here.
        SubtractiveBatch::Job* job = deferBatch->next (c.n);
        if (job != nullptr && batchJob (c, out, *job))
        {
            deferBatch->commit();
            queuedIn = deferBatch;
            return 0;
        }
    }
    settle();

    const int done = c.n;
    const CQ7Engine::ChunkValues& was = *c.was;
    const CQ7Engine::ChunkValues& now = *c.now;
    const ParamIntake live { *c.cache };

    // Positions only reach an oscillator whose position parameter is bound.
    const bool pos1Bound = live.bound (Slot::osc1WtPos), pos2Bound = live.bound (Slot::osc2WtPos);
    float freq2[kMax], pw1[kMax], pw2[kMax], wt1[kMax], wt2[kMax], l1[kMax], l2[kMax];
    ramp (freq2, done, was.freq2, now.freq2);
    ramp (pw1, done, was.shapes[0], now.shapes[0]);
    ramp (pw2, done, was.shapes[1], now.shapes[1]);
    // An unbound position leaves its buffer unfilled, which is why the oscillator is then handed a
    // null pointer instead.
    if (pos1Bound)
        ramp (wt1, done, was.shapes[2], now.shapes[2]);
    if (pos2Bound)
        ramp (wt2, done, was.shapes[3], now.shapes[3]);
    ramp (l1, done, was.levels[0], now.levels[0]);
    ramp (l2, done, was.levels[1], now.levels[1]);

    float mid1[kMax], side1[kMax], mid2[kMax], side2[kMax], syncFrac[kMax];
    std::uint8_t syncMarks[kMax];
    const bool perSample = c.freqChanged || c.shapesChanged;
    // Oscillator 1 has to run first: it fills the sync marks and fractions that oscillator 2 reads
    // when sync is on.
    osc1.renderChunk (done, c.freq, pw1, pos1Bound ? wt1 : nullptr, perSample, nullptr, mid1, side1, syncMarks,
                      syncFrac, nullptr);
    osc2.renderChunk (done, freq2, pw2, pos2Bound ? wt2 : nullptr, perSample, oscSyncOn ? syncMarks : nullptr, mid2,
                      side2, nullptr, nullptr, syncFrac);

    const float ring = live.valueOr (Slot::oscRingMix, 0.0f);
    const bool ringOn = ring > kRingThreshold;
    const bool wide = unisonWidthRaw > 0.0f;
    // Offsets from asymmetric waves, ring products and sync resets would push the filters.
    const bool dcArmed = osc1.asymmetric || osc2.asymmetric || ringOn || oscSyncOn;
    const float trim = CQ7EngineLevels::kOutput[0];
    const bool subNoiseNeeded = c.subNoise;
    const float* freq1 = c.freq;
    const float* subLevels = c.subLevels;
    const float* noiseLevels = c.noiseLevels;

    // Two plain oscillators into an idle DC stage: the mix alone, in a loop the compiler runs in
    // lanes (each sample as the general loop computes it).
    if (! ringOn && ! wide && ! subNoiseNeeded && ! dcArmed && dc.idle())
    {
        for (int i = 0; i < done; ++i)
        {
            // The added 0.0f stands for the general loop's ring term. It matters for signed zero:
            // two products of -0.0 sum to -0.0, and adding 0.0f turns that into +0.0, as it does
            // there.
            const float mid = mid1[i] * l1[i] + mid2[i] * l2[i] + 0.0f;
            out[i] = mid * trim * 0.5f;
        }
        return 0;
    }

    int sideSamples = 0;
    for (int i = 0; i < done; ++i)
    {
        float rm = 0.0f, rs = 0.0f;
        if (ringOn)
        {
            // This is the product of the two signals per channel, with left = mid + side / 2 and
            // right = mid - side / 2. Mids 1 and 0.5 with sides 0.4 and 0.2 give 1.2 * 0.6 = 0.72
            // left and 0.8 * 0.4 = 0.32 right, so mid 0.52 and side 0.4, as the two formulas yield
            // before the factor 2 * ring. The oscillator levels play no part, so ring sounds even
            // with both at zero.
            rm = 2.0f * ring * (mid1[i] * mid2[i] + (wide ? 0.25f * side1[i] * side2[i] : 0.0f));
            if (wide)
                rs = 2.0f * ring * (mid1[i] * side2[i] + mid2[i] * side1[i]);
        }
        float mid = mid1[i] * l1[i] + mid2[i] * l2[i] + rm;
        // The noise source is given the mix without the sub, so the sub's level does not affect
        // it.
        const float beforeSub = mid;
        if (subNoiseNeeded && subLevels[i] > 0.0f)
            mid += subLevels[i] * subNoise.sub (freq1[i]);
        if (subNoiseNeeded && noiseLevels[i] > 0.0f)
            mid += noiseLevels[i] * subNoise.noiseFor (beforeSub);

        const float s1 = side1[i] * l1[i] + rs;
        const float s2 = side2[i] * l2[i];

        // Only the mid goes through the DC stage; the side sum bypasses it.
        mid = dc.process (mid, dcArmed);

        out[i] = mid * trim * 0.5f;
        if (wide)
        {
            const float s = (s1 + s2) * trim * 0.5f;
            // Samples with no side are left unwritten in both arrays, so the caller must clear the
            // marks beforehand and read `sideOut` only where one is set.
            if (s != 0.0f)
            {
                sideOut[i] = s * 0.5f;
                sideMarks[i] = 1;
                ++sideSamples;
            }
        }
    }
    return sideSamples;
}

// Every check comes before the first write, so a refusal leaves the job and the engine untouched.
bool SubtractiveEngine::batchJob (const CQ7Engine::Chunk& c, float* out, SubtractiveBatch::Job& job) noexcept
{
    // What render's plain mix takes: no ring, side signal, sub, noise, sync or offset correction.
    const ParamIntake live { *c.cache };
    if (oscSyncOn || unisonWidthRaw > 0.0f || c.subNoise || ! dc.idle() ||
        live.valueOr (Slot::oscRingMix, 0.0f) > kRingThreshold)
        return false;
    const CQ7Engine::ChunkValues& was = *c.was;
    const CQ7Engine::ChunkValues& now = *c.now;
    const Oscillator* oscs[2] = { &osc1, &osc2 };
    // Oscillators the batch keeps are saws or squares without sync corrections (anything that
    // changes them settles first): only a square's width is left to check.
    const bool kept = keeper.batch != nullptr && keeper.batch == deferBatch;
    for (int o = 0; o < 2; ++o)
    {
        // Both ends must be exactly 0.5, which makes the ramp between them constant; a width going
        // from 0.5 to 0.6 is refused.
        const bool still = was.shapes[o] == 0.5f && now.shapes[o] == 0.5f;
        if (kept)
        {
            // Kept saws pass at any width, since the width only matters to a pulse.
            if (keeper.pulse[o] && ! still)
                return false;
            continue;
        }
        const Oscillator& osc = *oscs[o];
        // A square whose width stays at 0.5 carries no offset.
        const bool square = osc.wave == Oscillator::pulse && still;
        // Only the copies in use are rendered, so only theirs must be clear (as the oscillator's
        // own lane path asks).
        const int copies = std::clamp ((int) osc.unisonCount, 1, Oscillator::kMaxCopies);
        if ((osc.wave != Oscillator::saw && ! square) || syncLeftIn (osc, copies))
            return false;
    }

    job.engine = this;
    job.out = out;
    job.n = c.n;
    // The same condition as in render, so pitch and shape ramps are followed equally on both
    // paths.
    job.perSample = c.freqChanged || c.shapesChanged;
    job.freq[0][0] = was.freq1;
    job.freq[0][1] = now.freq1;
    job.freq[1][0] = was.freq2;
    job.freq[1][1] = now.freq2;
    for (int o = 0; o < 2; ++o)
    {
        job.pw[o][0] = was.shapes[o];
        job.pw[o][1] = now.shapes[o];
        // Shapes hold the two widths at 0 and 1 and the two positions at 2 and 3, hence 2 + o.
        // Positions are copied even when unbound; the positionBound flags say whether they count.
        job.position[o][0] = was.shapes[2 + o];
        job.position[o][1] = now.shapes[2 + o];
        job.level[o][0] = was.levels[o];
        job.level[o][1] = now.levels[o];
    }
    job.positionBound[0] = live.bound (Slot::osc1WtPos);
    job.positionBound[1] = live.bound (Slot::osc2WtPos);
    job.trim = CQ7EngineLevels::kOutput[0];
    return true;
}

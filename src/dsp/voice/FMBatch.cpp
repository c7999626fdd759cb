#include "dsp/voice/FMBatch.h"

#include "CQ7Limits.h"
#include "dsp/CQ7HalfBand.h"
#include "dsp/CQ7PolySine.h"
#include "dsp/voice/CQ7Simd.h"
#include "dsp/voice/FMVoice.h"

#include <cmath>

namespace
{
using CQ7Simd::D4;
using CQ7Simd::F4;
using CQ7Simd::M4;
constexpr int kLanes = F4::kLanes;
constexpr int kOps = CQ7Limits::kFmOperators;
constexpr int kHistory = 8;

M4 maskOf (bool l0, bool l1, bool l2, bool l3)
{
    return M4::fromBits ((l0 ? 1 : 0) | (l1 ? 2 : 0) | (l2 ? 4 : 0) | (l3 ? 8 : 0));
}

bool lane (M4 m, int k)
{
    return ((m.bits() >> k) & 1) != 0;
}

F4 absolute (F4 x)
{
    return CQ7Simd::select (x < F4::zero(), 0.0f - x, x);
}

#define CQ7_FM_INLINE inline __attribute__ ((always_inline))

// Four 64-bit fixed-point phases, as two halves (lanes 0-1, 2-3).
struct P4
{
    typedef std::uint64_t RawU2 __attribute__ ((vector_size (16)));
    typedef std::int32_t RawI4 __attribute__ ((vector_size (16)));

    RawU2 lo { 0, 0 }, hi { 0, 0 };

    std::uint64_t operator[] (int k) const { return k < 2 ? lo[k] : hi[k - 2]; }
    void set (int k, std::uint64_t x)
    {
        if (k < 2)
            lo[k] = x;
        else
            hi[k - 2] = x;
    }

    friend P4 operator+ (P4 a, P4 b) { return { a.lo + b.lo, a.hi + b.hi }; }

    // FMOperator::cyclesOf in every lane.
    F4 cycles() const
    {
        const RawI4 top = __builtin_shufflevector ((RawI4) lo, (RawI4) hi, 1, 3, 5, 7);
        return F4 { __builtin_convertvector(top, CQ7Simd::RawF4) } * FMOperator::kTopToCycles;
    }
};
} // namespace

// A group's whole state for the chunk, one lane per voice. The history rings are rotated so that
// every lane writes at the same position, starting at 0.
struct FMBatch::Group
{
    FMVoice* voices[kLanes] {};

    P4 phase[kOps], inc[kOps];
    D4 rate[kOps];
    F4 level[kOps], feedback[kOps], baseFreq[kOps], ratio[kOps], fixedHz[kOps];
    M4 fixed[kOps];

    // Envelopes: stages 1-4 as masks (a lane in none is idle), level, coefficients and sustain.
    M4 stage[kOps][4];
    F4 env[kOps], attack[kOps], decay[kOps], sustain[kOps], release[kOps];

    // modulates[t][m]: operator m + 1 modulates operator t + 1; modAny: in any lane.
    M4 modulates[kOps][kOps];
    bool modAny[kOps][kOps] {};
    M4 carrier[kOps];
    bool carrierAny[kOps] {};
    // A modulator at level 0 in every lane adds exactly nothing: its sine is not computed.
    bool mute[kOps] {};
    // Per operator, its modulators in order, and whether each modulates in every lane.
    std::int8_t sources[kOps][kOps] {};
    bool sourceAll[kOps][kOps] {};
    std::int8_t sourceCount[kOps] {};
    // The carriers past operator 1, and whether each carries in every lane.
    std::int8_t carriers[kOps] {};
    bool carrierAll[kOps] {};
    std::int8_t carrierCount = 0;
    // Only operators 1 and 2 take feedback; one whose feedback is 0 in every lane for the whole
    // chunk skips the term, which adds exactly nothing there.
    bool feedbackTerm[kOps] {};
    // twin[k] = j > k: operator k runs the very sine of operator j in every lane this chunk (the
    // same phase, frequency law and phase input, no feedback, no live modulator), so it takes
    // that sine in place of computing it again; -1 elsewhere.
    std::int8_t twin[kOps] {};
    F4 sine[kOps];
    F4 scale;

    F4 opOut[kOps];
    F4 hist[kOps][kHistory];

    F4 feedbackBase, feedbackMod;
    F4 stage2[4], delay2, stage4[2], delay4;

    void gather (const FMJob* jobs, const int* lanes, int factor) noexcept;
    void scatter (int samples, int factor) noexcept;

    void findTwins() noexcept;
    void reload (int bits, const float* freq) noexcept;
    void updateFeedback (F4 mod) noexcept;
    F4 stepEnvelope (int k) noexcept;
    F4 stepEnvelopeMixed (int k) noexcept;
    F4 operatorSample (int k, F4 phaseMod, int write, int factor) noexcept;
    void mutedSample (int k, int write) noexcept;
    F4 sumSub (int write, int factor) noexcept;
    F4 decimate (const F4* sub, int factor) noexcept;
    template <int factor> void run (const FMJob* const* job, int samples) noexcept;
};

void FMBatch::Group::gather (const FMJob* jobs, const int* lanes, int factor) noexcept
{
    for (int l = 0; l < kLanes; ++l)
    {
        FMVoice& v = *jobs[lanes[l]].voice;
        voices[l] = &v;
        if (factor != 1)
            v.primeDecimators();
    }

    for (int k = 0; k < kOps; ++k)
    {
        bool fixedLanes[kLanes], stages[4][kLanes];
        for (int l = 0; l < kLanes; ++l)
        {
            const FMOperator& op = voices[l]->ops[k];
            phase[k].set (l, op.phase);
            inc[k].set (l, op.increment());
            rate[k].set (l, op.sampleRate);
            level[k].set (l, op.opLevel);
            feedback[k].set (l, op.feedback);
            baseFreq[k].set (l, op.baseFreq);
            ratio[k].set (l, op.ratio);
            fixedHz[k].set (l, op.fixedHz);
            fixedLanes[l] = op.fixed != 0;
            for (int s = 0; s < 4; ++s)
                stages[s][l] = op.env.stage == s + 1;
            env[k].set (l, op.env.level);
            attack[k].set (l, op.env.attackCoef);
            decay[k].set (l, op.env.decayCoef);
            sustain[k].set (l, op.env.sustain);
            release[k].set (l, op.env.releaseCoef);
            opOut[k].set (l, voices[l]->opOut[k]);
            for (int e = 0; e < kHistory; ++e)
                hist[k][e].set (l, op.history[(op.writeIndex + e) & 7]);
        }
        fixed[k] = maskOf (fixedLanes[0], fixedLanes[1], fixedLanes[2], fixedLanes[3]);
        for (int s = 0; s < 4; ++s)
            stage[k][s] = maskOf (stages[s][0], stages[s][1], stages[s][2], stages[s][3]);
    }

    const std::uint8_t* rows[kLanes];
    for (int l = 0; l < kLanes; ++l)
    {
        const FMVoice& v = *voices[l];
        rows[l] = FMVoice::algos() + v.row() * FMVoice::kRowBytes;
        scale.set (l, FMVoice::carrierScale (v.row()));
        feedbackBase.set (l, v.feedbackBase);
        feedbackMod.set (l, v.feedbackMod);
        for (int i = 0; i < 4; ++i)
            stage2[i].set (l, v.stage2State[i]);
        delay2.set (l, v.stage2Delay);
        stage4[0].set (l, v.stage4State[0]);
        stage4[1].set (l, v.stage4State[1]);
        delay4.set (l, v.stage4Delay);
    }
    for (int t = 0; t < kOps; ++t)
    {
        for (int m = 0; m < kOps; ++m)
        {
            const auto bit = [&] (int l) { return ((rows[l][t] >> m) & 1) != 0; };
            modulates[t][m] = maskOf (bit (0), bit (1), bit (2), bit (3));
            modAny[t][m] = modulates[t][m].any();
        }
        const auto flag = [&] (int l) { return rows[l][kOps + t] != 0; };
        carrier[t] = maskOf (flag (0), flag (1), flag (2), flag (3));
        carrierAny[t] = carrier[t].any();
    }
    for (int k = 1; k < kOps; ++k)
    {
        mute[k] = ! carrierAny[k] && (level[k] == F4::zero()).bits() == 15;
        // A muted operator outputs +0 from its first sample on, and only operators below it read
        // its output, after that sample.
        if (mute[k])
            opOut[k] = F4::zero();
    }
    for (int t = 0; t < kOps; ++t)
    {
        sourceCount[t] = 0;
        for (int m = 0; m < kOps; ++m)
            if (modAny[t][m])
            {
                sources[t][sourceCount[t]] = (std::int8_t) m;
                sourceAll[t][sourceCount[t]] = modulates[t][m].all();
                ++sourceCount[t];
            }
    }
    carrierCount = 0;
    for (int k = 1; k < kOps; ++k)
        if (carrierAny[k])
        {
            carriers[carrierCount] = (std::int8_t) k;
            carrierAll[carrierCount] = carrier[k].all();
            ++carrierCount;
        }
    for (int k = 0; k < kOps; ++k)
        feedbackTerm[k] = k < 2 || (feedback[k] == F4::zero()).bits() != 15;
    findTwins();
}

// An operator without feedback whose modulators are all muted hears a phase input of +0 every
// sample, so its sine is a function of its phase alone; two such operators that start the chunk at
// the same phase and step it by the same law compute the same sine all chunk.
void FMBatch::Group::findTwins() noexcept
{
    const auto plain = [this] (int k)
    {
        if (mute[k] || feedbackTerm[k])
            return false;
        for (int i = 0; i < sourceCount[k]; ++i)
            if (! mute[sources[k][i]])
                return false;
        return true;
    };
    const auto same = [this] (int a, int b)
    {
        for (int l = 0; l < kLanes; ++l)
        {
            const bool fa = lane (fixed[a], l), fb = lane (fixed[b], l);
            if (fa != fb || ! (phase[a][l] == phase[b][l]) || ! (inc[a][l] == inc[b][l]) ||
                ! (rate[a][l] == rate[b][l]))
                return false;
            if (fa ? ! (fixedHz[a][l] == fixedHz[b][l]) : ! (ratio[a][l] == ratio[b][l]))
                return false;
        }
        return true;
    };
    for (int k = kOps - 1; k >= 0; --k)
    {
        twin[k] = -1;
        if (! plain (k))
            continue;
        for (int j = kOps - 1; j > k; --j)
            if (twin[j] < 0 && plain (j) && same (k, j))
            {
                twin[k] = (std::int8_t) j;
                break;
            }
    }
}

void FMBatch::Group::scatter (int samples, int factor) noexcept
{
    const int write = (samples * factor) & 7;
    for (int l = 0; l < kLanes; ++l)
    {
        FMVoice& v = *voices[l];
        for (int k = 0; k < kOps; ++k)
        {
            FMOperator& op = v.ops[k];
            op.phase = phase[k][l];
            op.baseFreq = baseFreq[k][l];
            op.feedback = feedback[k][l];
            for (int e = 0; e < kHistory; ++e)
                op.history[e] = hist[k][e][l];
            op.writeIndex = write;
            int s = EnvelopeADSR::idle;
            for (int i = 0; i < 4; ++i)
                if (lane (stage[k][i], l))
                    s = i + 1;
            op.env.stage = s;
            op.env.level = env[k][l];
            v.opOut[k] = opOut[k][l];
        }
        v.feedbackMod = feedbackMod[l];
        if (factor != 1)
        {
            for (int i = 0; i < 4; ++i)
                v.stage2State[i] = stage2[i][l];
            v.stage2Delay = delay2[l];
        }
        if (factor == 4)
        {
            v.stage4State[0] = stage4[0][l];
            v.stage4State[1] = stage4[1][l];
            v.stage4Delay = delay4[l];
        }
    }
}

void FMBatch::Group::reload (int bits, const float* freq) noexcept
{
    const M4 changed = M4::fromBits (bits);
    const F4 f = F4::load (freq);
    for (int k = 0; k < kOps; ++k)
    {
        baseFreq[k] = CQ7Simd::select (changed, f, baseFreq[k]);
        const F4 hz = CQ7Simd::select (fixed[k], fixedHz[k], baseFreq[k] * ratio[k]);
        const D4 next = D4::fromFloats (hz) / rate[k];
        for (int l = 0; l < kLanes; ++l)
            if (((bits >> l) & 1) != 0)
                inc[k].set (l, FMOperator::incrementFor (next[l]));
    }
}

void FMBatch::Group::updateFeedback (F4 mod) noexcept
{
    // NaN differs from everything, so a NaN modulation is taken again every sample.
    const M4 changed = ~(mod == feedbackMod);
    if (! changed.any())
        return;
    feedbackMod = CQ7Simd::select (changed, mod, feedbackMod);
    const F4 v = CQ7Simd::clampValue (feedbackMod + feedbackBase, 0.0f, 1.0f);
    feedback[0] = CQ7Simd::select (changed, v, feedback[0]);
    feedback[1] = CQ7Simd::select (changed, CQ7Simd::clampValue (v * 0.5f, 0.0f, 1.0f), feedback[1]);
}

// One envelope step of operator k. Lanes that all decay, release or hold without finishing their
// stage this step take the short way; what it computes is what the mixed step computes for them.
CQ7_FM_INLINE F4 FMBatch::Group::stepEnvelope (int k) noexcept
{
    const F4 v = env[k];
    const M4* s = stage[k];
    if (s[2].all())
    {
        // Every lane holds its sustain: the common case of a held chord.
        env[k] = sustain[k];
        return env[k];
    }
    if (s[1].all())
    {
        const F4 d = v + (sustain[k] - v) * decay[k];
        if (! (absolute (d - sustain[k]) < F4::broadcast (0.0001f)).any())
        {
            env[k] = d;
            return d;
        }
    }
    else if (s[3].all())
    {
        const F4 r = v - v * release[k];
        if (! (r < F4::broadcast (0.00001f)).any())
        {
            env[k] = r;
            return r;
        }
    }
    return stepEnvelopeMixed (k);
}

F4 FMBatch::Group::stepEnvelopeMixed (int k) noexcept
{
    const F4 v = env[k];
    M4* s = stage[k];
    const M4 attacking = s[0], decaying = s[1], sustaining = s[2], releasing = s[3];
    F4 out = F4::zero();
    if (attacking.any())
    {
        const F4 a = v + (1.2f - v) * attack[k];
        const M4 done = attacking & (a >= F4::broadcast (1.0f));
        out = CQ7Simd::select (attacking, CQ7Simd::select (done, F4::broadcast (1.0f), a), out);
        s[0] = attacking & ~done;
        s[1] = s[1] | done;
    }
    if (decaying.any())
    {
        const F4 d = v + (sustain[k] - v) * decay[k];
        const M4 done = decaying & (absolute (d - sustain[k]) < F4::broadcast (0.0001f));
        out = CQ7Simd::select (decaying, CQ7Simd::select (done, sustain[k], d), out);
        s[1] = s[1] & ~done;
        s[2] = s[2] | done;
    }
    if (sustaining.any())
        out = CQ7Simd::select (sustaining, sustain[k], out);
    if (releasing.any())
    {
        const F4 r = v - v * release[k];
        const M4 done = releasing & (r < F4::broadcast (0.00001f));
        out = CQ7Simd::select (releasing, CQ7Simd::select (done, F4::zero(), r), out);
        s[3] = releasing & ~done;
    }
    env[k] = out;
    return out;
}

// FMOperator::process on four lanes.
CQ7_FM_INLINE F4 FMBatch::Group::operatorSample (int k, F4 phaseMod, int write, int factor) noexcept
{
    const P4 p = phase[k];
    phase[k] = p + inc[k];
    const F4 e = stepEnvelope (k);
    if (twin[k] >= 0)
    {
        const F4 y = level[k] * sine[twin[k]] * e + F4::zero();
        hist[k][write] = y;
        opOut[k] = y;
        return y;
    }
    F4 x;
    if (feedbackTerm[k])
    {
        const F4 fb = (hist[k][(write - factor) & 7] + hist[k][(write - 2 * factor) & 7]) * 0.5f;
        x = p.cycles() + (phaseMod + fb * feedback[k] * FMOperator::kTwoPi) * FMOperator::kCyclesPerRadian;
    }
    else
    {
        // Feedback 0 adds a zero, which leaves the modulation as it is but for the sign of a zero
        // modulation, and a zero of either sign leaves the phase as it is.
        x = p.cycles() + phaseMod * FMOperator::kCyclesPerRadian;
    }
    sine[k] = CQ7PolySine::sinCycles (x);
    // + 0: a zero output is +0, as FMOperator::process gives it.
    const F4 y = level[k] * sine[k] * e + F4::zero();
    hist[k][write] = y;
    opOut[k] = y;
    return y;
}

// A muted operator's sample: phase and envelope run on, and it outputs +0, as operatorSample does
// for level 0.
CQ7_FM_INLINE void FMBatch::Group::mutedSample (int k, int write) noexcept
{
    phase[k] = phase[k] + inc[k];
    stepEnvelope (k);
    hist[k][write] = F4::zero();
}

// FMVoice::renderSumSub on four lanes.
CQ7_FM_INLINE F4 FMBatch::Group::sumSub (int write, int factor) noexcept
{
    for (int k = kOps - 1; k >= 0; --k)
    {
        if (mute[k])
        {
            mutedSample (k, write);
            continue;
        }
        F4 m = F4::zero();
        for (int i = 0; i < sourceCount[k]; ++i)
        {
            const F4 o = opOut[sources[k][i]];
            m = sourceAll[k][i] ? m + o : CQ7Simd::select (modulates[k][sources[k][i]], m + o, m);
        }
        operatorSample (k, m * FMOperator::kTwoPi, write, factor);
    }
    F4 sum = opOut[0];
    for (int i = 0; i < carrierCount; ++i)
    {
        const F4 o = opOut[carriers[i]];
        sum = carrierAll[i] ? sum + o : CQ7Simd::select (carrier[carriers[i]], sum + o, sum);
    }
    return sum * scale;
}

// The decimator of FMVoice::renderSumOs on four lanes: the sub-samples in order.
F4 FMBatch::Group::decimate (const F4* sub, int factor) noexcept
{
    using namespace CQ7HalfBand;
    F4 a = sub[0], b = sub[1];
    if (factor == 4)
    {
        F4 half[2];
        for (int h = 0; h < 2; ++h)
        {
            const F4 u0 = FMVoice::section (kQuadA, stage4[0], sub[2 * h]);
            const F4 u1 = FMVoice::section (kQuadB, stage4[1], sub[2 * h + 1]);
            half[h] = (delay4 + u0) * 0.5f;
            delay4 = u1;
        }
        a = half[0];
        b = half[1];
    }
    const F4 a2 = FMVoice::section (kA1, stage2[1], FMVoice::section (kA0, stage2[0], a));
    const F4 b2 = FMVoice::section (kB1, stage2[3], FMVoice::section (kB0, stage2[2], b));
    const F4 y = (a2 + delay2) * 0.5f;
    delay2 = b2;
    return y;
}

FMBatch::Stats& FMBatch::statsForTests() noexcept
{
    static Stats stats;
    return stats;
}

void FMBatch::tally (std::atomic<std::int32_t>& counter, int n) noexcept
{
    if (statsForTests().enabled.load (std::memory_order_relaxed) == 1)
        counter.fetch_add (n, std::memory_order_relaxed);
}

FMJob FMBatch::jobFor (FMVoice& voice, float* out, int samples) noexcept
{
    FMJob job;
    job.voice = &voice;
    job.freq = voice.frequencies();
    job.fbMod = voice.feedbackMods();
    job.freqChanged = voice.frequencyChanges();
    job.out = out;
    job.count = samples;
    return job;
}

template <int factor> void FMBatch::Group::run (const FMJob* const* job, int samples) noexcept
{
    for (int i = 0; i < samples; ++i)
    {
        int changed = 0;
        float freq[kLanes] {};
        float mod[kLanes];
        for (int l = 0; l < kLanes; ++l)
        {
            if (job[l]->freqChanged[i] != 0)
            {
                changed |= 1 << l;
                freq[l] = job[l]->freq[i];
            }
            mod[l] = job[l]->fbMod[i];
        }
        if (changed != 0)
            reload (changed, freq);
        updateFeedback (F4::load (mod));

        F4 sub[4];
        for (int m = 0; m < factor; ++m)
            sub[m] = sumSub ((factor * i + m) & 7, factor);
        const F4 y = factor == 1 ? sub[0] : decimate (sub, factor);
        for (int l = 0; l < kLanes; ++l)
            job[l]->out[i] = y[l];
    }
}

void FMBatch::renderGroup (const FMJob* jobs, const int* lanes, int samples, int factor) noexcept
{
    Group g;
    g.gather (jobs, lanes, factor);

    const FMJob* job[kLanes];
    for (int l = 0; l < kLanes; ++l)
        job[l] = &jobs[lanes[l]];

    if (factor == 4)
        g.run<4> (job, samples);
    else if (factor == 2)
        g.run<2> (job, samples);
    else
        g.run<1> (job, samples);

    g.scatter (samples, factor);
    if (samples > 0)
        for (int l = 0; l < kLanes; ++l)
            g.voices[l]->lastOut = job[l]->out[samples - 1];
}

void FMBatch::runAll (FMJob* jobs, int count, int* order) noexcept
{
    if (count < 1)
        return;

    const auto factorOf = [jobs] (int j) { return jobs[j].voice->oversampleFactor(); };
    bool allEqual = true;
    for (int i = 0; i < count; ++i)
    {
        order[i] = i;
        allEqual = allEqual && jobs[i].count == jobs[0].count && factorOf (i) == factorOf (0);
    }
    if (! allEqual)
    {
        // Insertion sort by (count, factor, index): the key is unique, and a part has few jobs.
        const auto before = [&] (int a, int b)
        {
            if (jobs[a].count != jobs[b].count)
                return jobs[a].count < jobs[b].count;
            if (factorOf (a) != factorOf (b))
                return factorOf (a) < factorOf (b);
            return a < b;
        };
        for (int i = 1; i < count; ++i)
        {
            const int j = order[i];
            int p = i;
            for (; p > 0 && before (j, order[p - 1]); --p)
                order[p] = order[p - 1];
            order[p] = j;
        }
    }

    auto& stats = statsForTests();
    for (int c = 0; c < count;)
    {
        const int samples = jobs[order[c]].count;
        const int factor = factorOf (order[c]);
        int end = c + 1;
        while (end < count && jobs[order[end]].count == samples && factorOf (order[end]) == factor)
            ++end;

        if (samples <= 0)
        {
            c = end;
            continue;
        }
        int grouped = 0, single = 0;
        for (; c + kLanes <= end; c += kLanes, grouped += kLanes)
            renderGroup (jobs, order + c, samples, factor);
        for (; c < end; ++c, ++single)
        {
            const FMJob& job = jobs[order[c]];
            job.voice->renderQueued (job.freq, job.fbMod, job.freqChanged, job.out, job.count);
        }
        tally (stats.laneVoices, grouped);
        tally (stats.singleVoices, single);
    }
}

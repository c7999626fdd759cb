#pragma once

// FMGroup's state taken from its voices and handed back: gathered and planned at a chunk's start
// (or resumed where the group stays in its lanes), and scattered, kept or written back at its end.
// Included by FMGroup.h after the class.

#include "dsp/voice/FMGroup.h"

#include <cstring>

template <int N>
CQ7_FM_LANES_INLINE void FMGroup<N>::gather (const FMJob* jobs, const int* lanes, int lanesUsed, int factor)
{
    finishAll = true;
    groupFactor = factor;
    used = lanesUsed < 1 ? 1 : (lanesUsed > N ? N : lanesUsed);
    const std::uint8_t* const table = FMVoice::algos();
    const std::uint8_t* rows[N];
    for (int l = 0; l < N; ++l)
    {
        job[l] = &jobs[lanes[l < used ? l : 0]];
        FMVoice& v = *job[l]->voice;
        voices[l] = &v;
        outs[l] = job[l]->out;
        rows[l] = table + v.row() * FMVoice::kRowBytes;
        if (factor != 1)
            v.primeDecimators();
        finishAll = finishAll && job[l]->finish && v.dc.holdLength() <= (1 << 24) && v.dc.holdLeft() <= (1 << 24);
    }

    // A history that nothing reads within the chunk and that the chunk's steps overwrite whole
    // is not taken: an operator without a feedback term, or one that stays muted.
    const bool overwritten = job[0]->count * factor >= kHistory;
    for (int k = 0; k < kOps; ++k)
    {
        bool feedbackTerm = (k < 2);
        bool quiet = (k > 0);
        for (int l = 0; l < N; ++l)
        {
            const FMOperator& op = voices[l]->ops[k];
            feedbackTerm = feedbackTerm || op.feedback != 0.0f;
            quiet = quiet && rows[l][kOps + k] == 0 && op.opLevel == 0.0f;
        }
        const bool readsHistory = ! overwritten || (feedbackTerm && ! quiet);
        StageRaw stageOf;
        for (int l = 0; l < N; ++l)
        {
            const FMOperator& op = voices[l]->ops[k];
            phase[k].set (l, op.phase);
            inc[k].set (l, op.increment());
            rate[k][l] = op.sampleRate;
            baseFreq[k][l] = op.baseFreq;
            ratio[k][l] = op.ratio;
            fixedHz[k][l] = op.fixedHz;
            fixed[k][l] = op.fixed != 0 ? 1 : 0;
            level[k].setLane (l, op.opLevel);
            feedback[k].setLane (l, op.feedback);
            stageOf[l] = op.env.stage;
            env[k].setLane (l, op.env.level);
            attack[k].setLane (l, op.env.attackCoef);
            decay[k].setLane (l, op.env.decayCoef);
            sustain[k].setLane (l, op.env.sustain);
            release[k].setLane (l, op.env.releaseCoef);
            opOut[k].setLane (l, voices[l]->opOut[k]);
            if (readsHistory)
                for (int e = 0; e < kHistory; ++e)
                    hist[k][e].setLane (l, op.history[(op.writeIndex + e) & 7]);
        }
        for (int s = 0; s < 4; ++s)
        {
            M m;
            m.v = (decltype (m.v)) (stageOf == s + 1);
            stage[k][s] = m;
        }
        decayPow[k] = powUnder (decay[k]);
        releasePow[k] = powUnder (release[k]);
        // Lanes that sustain or rest step to their sustain or to 0, whatever their level.
        envHeld[k] = ! any (stage[k][0] | stage[k][1] | stage[k][3]);
        envFree[k] = 0;
        envFreeDecays[k] = false;
        if (envHeld[k])
            env[k] = sel (stage[k][2], sustain[k], zeros());
    }

    for (int l = 0; l < N; ++l)
    {
        FMVoice& v = *voices[l];
        scale.setLane (l, FMVoice::carrierScale (v.row()));
        feedbackBase.setLane (l, v.feedbackBase);
        feedbackMod.setLane (l, v.feedbackMod);
        for (int i = 0; i < 4; ++i)
            stage2[i].setLane (l, v.stage2State[i]);
        delay2.setLane (l, v.stage2Delay);
        stage4[0].setLane (l, v.stage4State[0]);
        stage4[1].setLane (l, v.stage4State[1]);
        delay4.setLane (l, v.stage4Delay);
        if (finishAll)
        {
            dcState.setLane (l, v.dc.tracked());
            dcFade.setLane (l, v.dc.fadeLevel());
            dcHold.setLane (l, (float) v.dc.holdLeft());
            dcHoldLength.setLane (l, (float) v.dc.holdLength());
            dcCoef.setLane (l, v.dc.coefficient());
            dcStep.setLane (l, 2.25f * v.dc.coefficient());
        }
    }
    planChunk (rows);
}

template <int N> CQ7_FM_LANES_INLINE void FMGroup<N>::planChunk (const std::uint8_t* const* rows)
{
    bool carrierAny[kOps], mute[kOps];
    // Lane bits of one algorithm entry: every lane's or none where all lanes play one row.
    bool oneRow = true;
    for (int l = 1; l < N; ++l)
        oneRow = oneRow && rows[l] == rows[0];
    const std::uint32_t everyLane = (std::uint32_t) ((1ull << N) - 1u);
    const auto laneBits = [&] (auto&& set)
    {
        if (oneRow)
            return set (rows[0]) ? everyLane : 0u;
        std::uint32_t bits = 0;
        for (int l = 0; l < N; ++l)
            bits |= (set (rows[l]) ? 1u : 0u) << l;
        return bits;
    };
    for (int t = 0; t < kOps; ++t)
    {
        for (int m = 0; m < kOps; ++m)
            modulates[t][m] = T::mask (laneBits ([t, m] (const std::uint8_t* r) { return ((r[t] >> m) & 1) != 0; }));
        const std::uint32_t bits = laneBits ([t] (const std::uint8_t* r) { return r[kOps + t] != 0; });
        carrier[t] = T::mask (bits);
        carrierAny[t] = bits != 0;
    }
    mute[0] = false;
    for (int k = 1; k < kOps; ++k)
    {
        mute[k] = ! carrierAny[k] && all (level[k] == zeros());
        // A muted operator outputs +0 from its first sample on, and only operators below it
        // read its output, after that sample.
        if (mute[k])
            opOut[k] = zeros();
    }
    carrierCount = 0;
    for (int k = 1; k < kOps; ++k)
        if (carrierAny[k])
        {
            carriers[carrierCount] = (std::int8_t) k;
            carrierAll[carrierCount] = all (carrier[k]) ? 1 : 0;
            ++carrierCount;
        }

    // Only operators 1 and 2 take feedback modulation; another whose feedback is 0 in every
    // lane skips the term, which adds exactly nothing there.
    bool feedbackTerm[kOps];
    for (int k = 0; k < kOps; ++k)
        feedbackTerm[k] = k < 2 || ! all (feedback[k] == zeros());

    // An operator without feedback whose modulators are all muted hears a phase input of +0
    // every sample, so its sine is a function of its phase alone; two such operators that start
    // the chunk at the same phase and step it by the same law compute the same sine all chunk.
    const auto plain = [&] (int k)
    {
        if (mute[k] || feedbackTerm[k])
            return false;
        for (int m = 0; m < kOps; ++m)
            if (any (modulates[k][m]) && ! mute[m])
                return false;
        return true;
    };
    const auto same = [&] (int a, int b)
    {
        bool equal = true;
        for (int l = 0; l < N; ++l)
        {
            const bool fa = fixed[a][l] != 0, fb = fixed[b][l] != 0;
            equal = equal & (fa == fb) & (phase[a].get (l) == phase[b].get (l)) & (inc[a].get (l) == inc[b].get (l)) &
                    (rate[a][l] == rate[b][l]) & (fa ? fixedHz[a][l] == fixedHz[b][l] : ratio[a][l] == ratio[b][l]);
        }
        return equal;
    };
    std::int8_t twin[kOps];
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

    programCount = 0;
    mutedCount = 0;
    for (int k = kOps - 1; k >= 0; --k)
    {
        if (mute[k])
        {
            muted[mutedCount++] = (std::int8_t) k;
            continue;
        }
        Step& s = program[programCount++];
        s.op = (std::int8_t) k;
        s.twin = twin[k];
        s.feedbackTerm = feedbackTerm[k] ? 1 : 0;
        s.sourceCount = 0;
        // A muted modulator adds +0 to a sum that is never -0: it changes nothing.
        for (int m = 0; m < kOps; ++m)
            if (any (modulates[k][m]) && ! mute[m])
            {
                s.sources[s.sourceCount] = (std::int8_t) m;
                s.sourceAll[s.sourceCount] = all (modulates[k][m]) ? 1 : 0;
                ++s.sourceCount;
            }
    }
    mutedSynced = 0;
}

template <int N> CQ7_FM_LANES_INLINE void FMGroup<N>::takeInputs (int samples)
{
    for (int i = 0; i < samples; ++i)
        changed[i] = 0;
    bool held = true;
    for (int l = 0; l < N; ++l)
    {
        const std::uint8_t* marks = job[l]->freqChanged;
        const float* mod = job[l]->fbMod;
        for (int i = 0; i < samples; ++i)
            changed[i] |= (marks[i] != 0 ? 1u : 0u) << l;
        modHeld.setLane (l, mod[0]);
        // Equal bits and no NaN: one value all chunk (a +0 / -0 mix takes the per-sample way,
        // which gives the same result).
        std::uint32_t first, differ = 0;
        std::memcpy (&first, mod, sizeof (first));
        for (int i = 1; i < samples; ++i)
        {
            std::uint32_t x;
            std::memcpy (&x, mod + i, sizeof (x));
            differ |= x ^ first;
        }
        held = held && differ == 0 && mod[0] == mod[0];
    }
    modMoves = ! held;
    if (modMoves)
        for (int l = 0; l < N; ++l)
        {
            const float* mod = job[l]->fbMod;
            for (int i = 0; i < samples; ++i)
                modRows[i * N + l] = mod[i];
        }
}

template <int N> CQ7_FM_LANES_INLINE void FMGroup<N>::scatter (int samples, int factor)
{
    const int steps = samples * factor;
    endChunk (steps);
    writeBack (steps & 7);
    finishRest (samples);
}

template <int N> CQ7_FM_LANES_INLINE void FMGroup<N>::keep (int samples, int factor)
{
    const int steps = samples * factor;
    endChunk (steps);
    const int turn = steps & 7;
    if (turn != 0)
        for (int k = 0; k < kOps; ++k)
        {
            HF was[kHistory];
            for (int e = 0; e < kHistory; ++e)
                was[e] = F (hist[k][e]);
            for (int e = 0; e < kHistory; ++e)
                hist[k][e] = F (was[(turn + e) & 7]);
        }
    finishRest (samples);
    const std::uint32_t dead = deadLanes();
    for (int l = 0; l < used; ++l)
        voices[l]->keptDead = (std::uint8_t) ((dead >> l) & 1u);
}

template <int N> CQ7_FM_LANES_INLINE void FMGroup<N>::resume (const FMJob* jobs, const int* lanes)
{
    for (int l = 0; l < N; ++l)
    {
        job[l] = &jobs[lanes[l < used ? l : 0]];
        outs[l] = job[l]->out;
    }
    // FMBlockRun counts its steps free of end tests itself; they start anew each chunk.
    for (int k = 0; k < kOps; ++k)
        envFree[k] = 0;
    mutedSynced = 0;
}

template <int N> CQ7_FM_LANES_INLINE void FMGroup<N>::endChunk (int steps)
{
    syncMuted (steps);
    for (int i = 0; i < mutedCount; ++i)
        for (int e = 0; e < kHistory && e < steps; ++e)
            hist[muted[i]][e] = zeros();
    mutedSynced = 0;
}

template <int N> CQ7_FM_LANES_INLINE void FMGroup<N>::writeBack (int write, std::uint32_t laneMask)
{
    for (int k = 0; k < kOps; ++k)
    {
        // The stage of each lane: the last mask that holds it, idle where none does.
        StageRaw stageOf = StageRaw {} + (std::int32_t) EnvelopeADSR::idle;
        for (int i = 0; i < 4; ++i)
        {
            const StageRaw in = (StageRaw) M (stage[k][i]).v;
            stageOf = (in & (StageRaw {} + (i + 1))) | (~in & stageOf);
        }
        for (int l = 0; l < used; ++l)
        {
            if (((laneMask >> l) & 1u) == 0)
                continue;
            FMVoice& v = *voices[l];
            FMOperator& op = v.ops[k];
            op.phase = phase[k].get (l);
            op.baseFreq = baseFreq[k][l];
            op.feedback = feedback[k].lane (l);
            for (int e = 0; e < kHistory; ++e)
                op.history[e] = hist[k][e].lane (l);
            op.writeIndex = write;
            op.env.stage = stageOf[l];
            op.env.level = env[k].lane (l);
            v.opOut[k] = opOut[k].lane (l);
        }
    }
    for (int l = 0; l < used; ++l)
    {
        if (((laneMask >> l) & 1u) == 0)
            continue;
        FMVoice& v = *voices[l];
        v.feedbackMod = feedbackMod.lane (l);
        if (groupFactor != 1)
        {
            for (int i = 0; i < 4; ++i)
                v.stage2State[i] = stage2[i].lane (l);
            v.stage2Delay = delay2.lane (l);
        }
        if (groupFactor == 4)
        {
            v.stage4State[0] = stage4[0].lane (l);
            v.stage4State[1] = stage4[1].lane (l);
            v.stage4Delay = delay4.lane (l);
        }
        if (finishAll)
            v.dc.restore (dcState.lane (l), dcFade.lane (l), (std::int32_t) dcHold.lane (l));
    }
}

template <int N> CQ7_FM_LANES_INLINE void FMGroup<N>::finishRest (int samples)
{
    if (! finishAll)
        for (int l = 0; l < used; ++l)
            if (job[l]->finish)
                for (int i = 0; i < samples; ++i)
                    job[l]->out[i] = voices[l]->finishSample (job[l]->out[i], job[l]->fbMod[i]);
    for (int l = 0; l < used; ++l)
        voices[l]->finished = job[l]->finish ? 1 : 0;
}

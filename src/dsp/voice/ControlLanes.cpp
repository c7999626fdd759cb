#include "dsp/voice/ControlLanes.h"

#include "dsp/voice/CQ7SimdWide.h"
#include "dsp/voice/SynthVoice.h"

#include <algorithm>
#include <cstring>

namespace
{
using CQ7Simd::F16;
using CQ7Simd::M16;
constexpr int kLanes = ControlLanes::kLanes;
static_assert (kLanes == 16);

typedef double D16 __attribute__ ((vector_size (128)));

CQ7_LANES_INLINE F16 absolute (F16 x)
{
    typedef std::int32_t I16 __attribute__ ((vector_size (64)));
    I16 bits;
    std::memcpy (&bits, &x.v, sizeof (bits));
    bits &= 0x7fffffff;
    F16 r;
    std::memcpy (&r.v, &bits, sizeof (bits));
    return r;
}

CQ7_LANES_INLINE bool anyLane (M16 m)
{
    CQ7Simd::RawI4 q[4];
    std::memcpy (q, &m.v, sizeof (q));
    return CQ7Simd::signBits (q[0] | q[1] | q[2] | q[3]) != 0;
}

// Steps the three envelopes' recurrences up to n samples, the amp envelope's levels into amp;
// stops before the first sample at which any lane would end its stage. Returns the samples done.
CQ7_WIDE_CLONES int stepEnvelopes (ControlLanes::Envelopes* envs, float (*amp)[kLanes], int n)
{
    F16 x[3], t[3], c[3], above[3], within[3], below[3];
    for (int e = 0; e < 3; ++e)
    {
        x[e] = F16::load (envs[e].level);
        t[e] = F16::load (envs[e].target);
        c[e] = F16::load (envs[e].coef);
        above[e] = F16::load (envs[e].endAbove);
        within[e] = F16::load (envs[e].endWithin);
        below[e] = F16::load (envs[e].endBelow);
    }
    int p = 0;
    for (; p < n; ++p)
    {
        F16 y[3];
        M16 ends {};
        for (int e = 0; e < 3; ++e)
        {
            y[e] = x[e] + (t[e] - x[e]) * c[e];
            ends = ends | (y[e] >= above[e]) | (absolute (y[e] - t[e]) < within[e]) | (y[e] < below[e]);
        }
        if (anyLane (ends))
            break;
        for (int e = 0; e < 3; ++e)
            x[e] = y[e];
        x[0].store (amp[p]);
    }
    for (int e = 0; e < 3; ++e)
        x[e].store (envs[e].level);
    return p;
}

// Two LFO phases per lane over n samples, wrapping at 1 as the scalar loop does.
CQ7_WIDE_CLONES void stepPhases (double (*phases)[kLanes], const double (*increments)[kLanes], int n)
{
    D16 p1, p2, i1, i2;
    std::memcpy (&p1, phases[0], sizeof (p1));
    std::memcpy (&p2, phases[1], sizeof (p2));
    std::memcpy (&i1, increments[0], sizeof (i1));
    std::memcpy (&i2, increments[1], sizeof (i2));
    for (int i = 0; i < n; ++i)
    {
        p1 = p1 + i1;
        p1 = p1 >= 1.0 ? p1 - 1.0 : p1;
        p2 = p2 + i2;
        p2 = p2 >= 1.0 ? p2 - 1.0 : p2;
    }
    std::memcpy (phases[0], &p1, sizeof (p1));
    std::memcpy (phases[1], &p2, sizeof (p2));
}

CQ7_WIDE_CLONES void peakLanes (float* peaks, const float* decays, const int* lengths, const float (*inputs)[kLanes],
                                 int longest)
{
    typedef std::int32_t I16 __attribute__ ((vector_size (64)));
    F16 peak = F16::load (peaks);
    const F16 decay = F16::load (decays);
    I16 length;
    std::memcpy (&length, lengths, sizeof (length));
    for (int j = 0; j < longest; ++j)
    {
        const F16 in = F16::load (inputs[j]);
        const F16 decayed = peak * decay;
        const M16 runs { length > j };
        // std::max (decayed, in): in where decayed < in, else decayed.
        peak = CQ7Simd::select (runs, CQ7Simd::select (decayed < in, in, decayed), peak);
    }
    peak.store (peaks);
}

bool stageSteps (const EnvelopeADSR& env) noexcept
{
    return env.stage >= EnvelopeADSR::attack && env.stage <= EnvelopeADSR::releaseStage;
}
} // namespace

void ControlLanes::run (SynthVoice* const* voices, int count, int n) noexcept
{
    n = std::clamp (n, 0, CQ7Limits::kMaxChunkSamples);
    count = std::clamp (count, 0, kLanes);
    if (n == 0 || count == 0)
        return;

    // Lanes past count, and voices whose amp envelope is in no known stage, hold still.
    bool inLanes[kLanes] {};
    for (int k = 0; k < kLanes; ++k)
    {
        SynthVoice* v = k < count ? voices[k] : nullptr;
        inLanes[k] = v != nullptr && stageSteps (v->ampEnv);
        const EnvelopeADSR* own[3] = { nullptr, nullptr, nullptr };
        if (inLanes[k])
        {
            own[0] = &v->ampEnv;
            own[1] = &v->filterEnv;
            own[2] = &v->env3;
        }
        for (int e = 0; e < 3; ++e)
        {
            const EnvelopeADSR::Law law = own[e] != nullptr ? own[e]->law() : EnvelopeADSR().law();
            envs[e].level[k] = law.level;
            envs[e].target[k] = law.target;
            envs[e].coef[k] = law.coef;
            envs[e].endAbove[k] = law.endAbove;
            envs[e].endWithin[k] = law.endWithin;
            envs[e].endBelow[k] = law.endBelow;
        }
        bool lfoLanes = inLanes[k] && v->lfo1.shape != SynthVoice::sampleHold && v->lfo2.shape != SynthVoice::sampleHold;
        phases[0][k] = lfoLanes ? v->lfo1.phase : 0.0;
        phases[1][k] = lfoLanes ? v->lfo2.phase : 0.0;
        increments[0][k] = lfoLanes ? (double) v->lfo1.rateHz / v->lfo1.sampleRate : 0.0;
        increments[1][k] = lfoLanes ? (double) v->lfo2.rateHz / v->lfo2.sampleRate : 0.0;
    }

    const int together = stepEnvelopes (envs, amp, n);
    stepPhases (phases, increments, n);

    for (int k = 0; k < count; ++k)
    {
        if (! inLanes[k])
            continue;
        SynthVoice& v = *voices[k];
        float* out = v.ampGainBuf;
        for (int i = 0; i < together; ++i)
            out[i] = amp[i][k];
        if (together > 0)
        {
            v.ampEnv.level = envs[0].level[k];
            v.filterEnv.level = envs[1].level[k];
            v.env3.level = envs[2].level[k];
        }
        int done = together;
        if (together < n)
            done += EnvelopeADSR::processRuns (v.ampEnv, out + together, n - together, v.filterEnv, v.env3);

        SynthVoice::ControlTick& tick = v.preparedTick;
        tick.lastAmp = done > 0 ? out[done - 1] : 0.0f;
        tick.filterEnv = v.filterEnv.level;
        tick.env3 = v.env3.level;
        const bool lfoLanes = v.lfo1.shape != SynthVoice::sampleHold && v.lfo2.shape != SynthVoice::sampleHold;
        if (lfoLanes && done == n)
        {
            v.lfo1.phase = phases[0][k];
            v.lfo2.phase = phases[1][k];
        }
        else if (done > 0)
        {
            v.advanceLfos (done);
        }
        v.finishControl (done, out, out);
        v.preparedCount = done;
        v.controlPrepared = true;
    }
}

void ControlLanes::followPeaks (float* peaks, const float* decays, const int* lengths, const float (*inputs)[kLanes],
                                int longest) noexcept
{
    peakLanes (peaks, decays, lengths, inputs, std::clamp (longest, 0, CQ7Limits::kMaxChunkSamples));
}

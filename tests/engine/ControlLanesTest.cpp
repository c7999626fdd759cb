#include "dsp/voice/ControlLanes.h"
#include "dsp/voice/CQ7ChunkRoute.h"
#include "dsp/voice/VoiceTestSupport.h"
#include "support/PartRunRig.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace
{
struct Patch
{
    const char* name;
    float attack, decay, sustain, release; // amp envelope, seconds
    float filterAttack, filterDecay;       // filter envelope (envelope 3 takes twice these)
    float lfoShape, lfo2Shape, lfoRate;    // shapes in choice order; 3 is sample and hold
    float glide;                           // ms
    float pitchEnv;                        // semitones
    bool wide = false;                     // twelve voices: both halves of the lanes
    bool hold = false;                     // the first chord only, held to the end
    // Further values set after the ones above (matrix routes, LFO destinations, filter 2, levels).
    std::vector<std::pair<const char*, float>> extra {};
    // Voices whose routes differ from the part's after the intake, by a source or one step of an
    // amount: they route otherwise than the first voice of the lanes.
    std::vector<int> otherRoutes {};
};

// Every voice's amp gains, oscillator output and chunk length over a run of windows of unequal
// length, with notes starting, retriggering and ending inside them, and the envelope and LFO
// states after each window.
std::vector<float> renderRun (PartRunRig::Rig& rig, const Patch& patch, bool lanes)
{
    const int p = 0;
    rig.plainSound (p);
    rig.set (p, "aEnvA", patch.attack);
    rig.set (p, "aEnvD", patch.decay);
    rig.set (p, "aEnvS", patch.sustain);
    rig.set (p, "aEnvR", patch.release);
    rig.set (p, "fEnvA", patch.filterAttack);
    rig.set (p, "fEnvD", patch.filterDecay);
    rig.set (p, "fEnvS", 0.3f);
    rig.set (p, "fEnvR", 0.05f);
    rig.set (p, "env3A", 2.0f * patch.filterAttack);
    rig.set (p, "env3D", 2.0f * patch.filterDecay);
    rig.set (p, "env3S", 0.6f);
    rig.set (p, "env3R", 0.02f);
    rig.set (p, "lfoShape", patch.lfoShape);
    rig.set (p, "lfo2Shape", patch.lfo2Shape);
    rig.set (p, "lfoRate", patch.lfoRate);
    rig.set (p, "lfo2Rate", 2.7f * patch.lfoRate);
    rig.set (p, "lfoDest", 1.0f); // pitch: the phases reach the oscillator
    rig.set (p, "lfoAmount", 0.3f);
    rig.set (p, "glideTime", patch.glide);
    rig.set (p, "pitchEnvAmt", patch.pitchEnv);
    rig.set (p, "pitchEnvDecay", 30.0f);

    for (const auto& [id, value] : patch.extra)
        rig.set (p, id, value);

    auto& pool = rig.pool (p);
    pool.reset (48000.0);
    rig.refresh (p);
    pool.laneControl = lanes;
    // Slot 1 keeps the part's routes; a note's intake reads them again, so they differ anew before
    // every window.
    const auto routesOf = [&pool] (int slot) -> ModMatrix&
    { return VoiceTest::Access::matrix (pool.slots[slot].voice); };
    const auto otherRoutes = [&]
    {
        for (int slot : patch.otherRoutes)
        {
            ModMatrix& matrix = routesOf (slot);
            const ModMatrix& part = routesOf (1);
            std::copy (std::begin (part.src), std::end (part.src), std::begin (matrix.src));
            std::copy (std::begin (part.amount), std::end (part.amount), std::begin (matrix.amount));
            if (slot % 2 == 0)
                matrix.amount[0] = std::nextafter (part.amount[0], 2.0f);
            else
                matrix.src[1] = part.src[1] == ModMatrix::srcRandom ? ModMatrix::srcLfo : ModMatrix::srcRandom;
        }
    };

    std::vector<float> out;
    float bus[CQ7Limits::kMaxChunkSamples] {};
    const int lengths[] = { 32, 32, 256, 37, 1, 100, 32, 256, 64, 32, 256, 256, 32, 32, 200, 256, 256, 256 };
    int step = 0;
    for (int n : lengths)
    {
        if (step == 0)
            for (int note : { 48, 55, 60, 64, 67 })
                pool.noteOn (note, 0.8f);
        if (step == 0 && patch.wide)
            for (int note : { 36, 40, 43, 72, 76, 79, 84 })
                pool.noteOn (note, 0.6f);
        if (step == 3 && ! patch.hold)
        {
            pool.noteOn (71, 0.5f);
            pool.noteOn (60, 1.0f);
        }
        if (step == 6 && ! patch.hold)
            for (int note : { 48, 55, 71 })
                pool.noteOff (note);
        if (step == 9 && ! patch.hold)
            pool.noteOn (50, 0.3f);
        if (step == 12 && ! patch.hold)
            for (int note : { 60, 64, 67, 50 })
                pool.noteOff (note);
        otherRoutes();
        pool.renderPhase1 (n, bus);
        for (auto& slot : pool.slots)
        {
            const auto& v = slot.voice;
            out.push_back ((float) v.chunkLength);
            out.insert (out.end(), v.ampGainBuf, v.ampGainBuf + v.chunkLength);
            out.insert (out.end(), v.preFilterA, v.preFilterA + v.chunkLength);
            out.insert (out.end(), { v.ampEnv.level, v.filterEnv.level, v.env3.level, (float) v.ampEnv.stage,
                                     (float) v.filterEnv.stage, (float) v.env3.stage });
            // The chunk values downstream: volume, markers, drive, and both filters' coefficients.
            out.insert (out.end(), v.volumeBuf, v.volumeBuf + v.chunkLength);
            out.insert (out.end(), v.routeFlags, v.routeFlags + v.chunkLength);
            if (v.chunkLength > 0)
                out.insert (out.end(), { v.chunkDrive[0], v.chunkFold[0], v.chunkTrim[0] });
            for (int j = 0; j < v.chunkLength; ++j)
                if ((v.routeFlags[j] & CQ7ChunkRoute::kPanBit) != 0)
                    out.insert (out.end(), { v.panLBuf[j], v.panRBuf[j] });
            if (v.chunkLength == 0)
                continue; // a silent voice keeps its last tracks and coefficients
            for (const auto* track : { &v.coefTrack1L, &v.coefTrack2L })
            {
                out.push_back ((float) track->segmentCount);
                for (int k = 0; k < track->segmentCount; ++k)
                    for (const auto& set : { track->segments[k].from, track->segments[k].step, track->segments[k].to })
                        for (auto member : CQ7Kern::kCoefMembers)
                            out.push_back (set.*member);
            }
            for (const auto* filter : { &v.filter1L, &v.filter2L })
                for (auto member : CQ7Kern::kCoefMembers)
                    out.push_back (filter->currentCoefs().*member);
        }
        ++step;
    }
    // The altered routes held through the window.
    for (int slot : patch.otherRoutes)
        EXPECT_TRUE (std::memcmp (routesOf (slot).src, routesOf (1).src, sizeof (routesOf (1).src)) != 0 ||
                     std::memcmp (routesOf (slot).amount, routesOf (1).amount, sizeof (routesOf (1).amount)) != 0)
            << "slot " << slot;
    pool.laneControl = true;
    return out;
}
// Each patch's run with the control in lanes equals its run voice by voice, bit for bit.
template <size_t N> void expectLanesEqualAlone (const Patch (&patches)[N])
{
    PartRunRig::Rig rig;
    for (const auto& patch : patches)
    {
        SCOPED_TRACE (patch.name);
        const auto lanes = renderRun (rig, patch, true);
        const auto alone = renderRun (rig, patch, false);
        ASSERT_EQ (lanes.size(), alone.size());
        EXPECT_EQ (std::memcmp (lanes.data(), alone.data(), lanes.size() * sizeof (float)), 0);
    }
}
} // namespace

TEST (ControlLanes, LanesEqualVoiceByVoice)
{
    const Patch patches[] = {
        { "pad: slow attack, sines", 0.05f, 0.3f, 0.7f, 0.2f, 0.02f, 0.4f, 0, 1, 5.0f, 0, 0 },
        { "pluck: releases end inside chunks", 0.003f, 0.05f, 0.0f, 0.004f, 0.003f, 0.05f, 2, 4, 7.0f, 0, 0 },
        { "sample and hold, glide", 0.01f, 0.1f, 0.5f, 0.03f, 0.01f, 0.1f, 3, 0, 11.0f, 80.0f, 0 },
        { "steps and pitch envelope", 0.004f, 0.2f, 1.0f, 0.1f, 0.001f, 0.02f, 7, 3, 3.0f, 0, 7.0f },
        { "short release ends inside a window", 0.002f, 0.05f, 1.0f, 0.0005f, 0.004f, 0.05f, 0, 0, 2.0f, 0, 0 },
        { "fast LFOs, held sustain", 0.001f, 0.01f, 0.8f, 0.5f, 0.005f, 0.01f, 5, 6, 40.0f, 0, 0 },
        { "twelve voices, held sustain", 0.004f, 0.05f, 0.7f, 0.3f, 0.003f, 0.05f, 0, 1, 6.0f, 0, 0, true },
        { "twelve voices, every envelope reaches its sustain", 0.0005f, 0.0005f, 0.7f, 0.3f, 0.0005f, 0.0005f, 0, 1,
          6.0f, 0, 0, true, true },
        { "twelve voices, glide and releases", 0.003f, 0.05f, 0.0f, 0.004f, 0.003f, 0.05f, 2, 0, 7.0f, 60.0f, 0, true },
        { "twelve voices, short decays and releases end at many offsets", 0.0015f, 0.013f, 0.35f, 0.0023f, 0.0017f,
          0.021f, 1, 2, 3.0f, 0, 0, true },
        // Glides and pitch envelopes with both LFOs' phases moving: where no envelope ends its stage
        // and no phase wraps, all of them step in one loop, with eight lanes and with sixteen.
        { "glide, pitch envelope and slow LFOs", 0.02f, 0.3f, 0.6f, 0.2f, 0.02f, 0.3f, 0, 1, 0.7f, 120.0f, 5.0f },
        { "twelve voices, glide, pitch envelope and slow LFOs", 0.02f, 0.3f, 0.6f, 0.2f, 0.02f, 0.3f, 1, 0, 0.9f,
          150.0f, -4.0f, true },
    };

    expectLanesEqualAlone (patches);
}

// The chunk values in lanes (LFO values, matrix sources and sums, pitches, levels, shapes, volume,
// pan, filter targets) against each voice computing its own, with every source and destination
// routed, both LFOs on their destinations, filter 2 in series and in parallel, and voices routing
// otherwise than the first of the lanes, which compute their own.
TEST (ControlLanes, ValuesEqualVoiceByVoice)
{
    const std::vector<std::pair<const char*, float>> allRoutes = {
        { "mod1Src", 1 },          { "mod1Dst", 2 },          { "mod1Amt", 0.5f },        { "mod2Src", 4 },
        { "mod2Dst", 14 },         { "mod2Amt", 0.7f },       { "mod3Src", 2 },           { "mod3Dst", 5 },
        { "mod3Amt", 0.1f },       { "mod4Src", 3 },          { "mod4Dst", 15 },          { "mod4Amt", -0.3f },
        { "mod5Src", 7 },          { "mod5Dst", 3 },          { "mod5Amt", 0.4f },        { "mod6Src", 9 },
        { "mod6Dst", 7 },          { "mod6Amt", 0.3f },       { "mod7Src", 10 },          { "mod7Dst", 6 },
        { "mod7Amt", 0.5f },       { "mod8Src", 6 },          { "mod8Dst", 11 },          { "mod8Amt", 0.2f },
        { "lfoDest", 2 },          { "lfo2Dest", 3 },         { "lfo2Amount", 0.5f },     { "filterRouting", 1 },
        { "filter2EnvAmt", 0.4f }, { "filter2KeyTrk", 0.5f }, { "mixOsc2", 0.5f },        { "subLevel", 0.3f },
        { "filterEnvAmt", 0.6f },  { "filterKeyTrk", 0.5f },  { "filterCutoff", 900.0f }, { "filterReso", 0.4f },
    };
    const std::vector<std::pair<const char*, float>> otherRoutes = {
        { "mod1Src", 8 },        { "mod1Dst", 1 },           { "mod1Amt", 0.2f },
        { "mod2Src", 11 },       { "mod2Dst", 13 },          { "mod2Amt", 0.6f },
        { "mod3Src", 5 },        { "mod3Dst", 9 },           { "mod3Amt", 0.8f },
        { "mod4Src", 1 },        { "mod4Dst", 4 },           { "mod4Amt", 0.3f },
        { "mod5Src", 9 },        { "mod5Dst", 14 },          { "mod5Amt", -1.0f },
        { "mod6Src", 2 },        { "mod6Dst", 12 },          { "mod6Amt", 0.5f },
        { "mod7Src", 3 },        { "mod7Dst", 8 },           { "mod7Amt", -0.4f },
        { "mod8Src", 4 },        { "mod8Dst", 10 },          { "mod8Amt", 0.9f },
        { "lfoDest", 1 },        { "lfo2Dest", 2 },          { "lfo2Amount", 1.0f },
        { "filterRouting", 2 },  { "filter2EnvAmt", -0.5f }, { "filter2Cutoff", 3000.0f },
        { "filter2Reso", 0.6f }, { "noiseLevel", 0.2f },     { "osc1Tune", -5.0f },
        { "osc2Tune", 7.0f },    { "osc2Detune", 9.0f },     { "osc1Pw", 0.3f },
    };
    // The saturating types: the ladder's gains come from g, the diode's feedback from u's ceiling.
    auto saturating = allRoutes;
    saturating.insert (saturating.end(), { { "filterType", 7 }, { "filter2Type", 6 }, { "filterReso", 0.9f } });
    // Voices whose routes differ from the part's (slot 1 keeps them).
    const std::vector<int> someSlots = { 0, 3, 6, 9, 11 }, oneSlot = { 3 };
    const Patch patches[] = {
        { "every destination routed, LFO on the cutoff, filter 2 in series", 0.01f, 0.2f, 0.6f, 0.05f, 0.02f, 0.3f, 0,
          1, 5.0f, 0, 0, true, false, allRoutes },
        { "ladder and diode types, moving cutoffs", 0.01f, 0.2f, 0.6f, 0.05f, 0.02f, 0.3f, 0, 1, 5.0f, 0, 0, true,
          false, saturating },
        { "sample and hold, random and follower routes, parallel filters", 0.003f, 0.05f, 0.0f, 0.004f, 0.003f, 0.05f,
          3, 2, 7.0f, 60.0f, 4.0f, true, false, otherRoutes },
        { "held sustain, routes", 0.004f, 0.05f, 0.7f, 0.3f, 0.003f, 0.05f, 0, 4, 6.0f, 0, 0, true, true, allRoutes },
        { "some voices route otherwise, the first among them", 0.01f, 0.2f, 0.6f, 0.05f, 0.02f, 0.3f, 0, 1, 5.0f, 0, 0,
          true, false, allRoutes, someSlots },
        { "one voice routes otherwise", 0.004f, 0.05f, 0.7f, 0.3f, 0.003f, 0.05f, 0, 4, 6.0f, 0, 0, false, true,
          otherRoutes, oneSlot },
    };

    expectLanesEqualAlone (patches);
}

// The peak followers in lanes against the per-sample definition, with voices of unequal chunk
// lengths and one that is silent.
TEST (ControlLanes, PeaksFollowEachVoice)
{
    constexpr int kLanes = ControlLanes::kLanes;
    // Lane k's length: unequal with a silent lane; every lane the whole chunk; the first half whole
    // and the second unequal.
    const auto unequal = [] (int k) { return k == 3 ? 0 : 32 + 13 * k; };
    const auto whole = [] (int) { return 32; };
    const auto halves = [] (int k) { return k < 8 ? 150 : 40 + 7 * k; };
    const std::function<int (int)> layouts[] = { unequal, whole, halves };
    for (const auto& lengthOf : layouts)
    {
        alignas (64) float inputs[CQ7Limits::kMaxChunkSamples][kLanes] {};
        alignas (64) float peaks[kLanes], decays[kLanes];
        alignas (64) int lengths[kLanes];
        float expected[kLanes];
        int longest = 0;
        for (int k = 0; k < kLanes; ++k)
        {
            peaks[k] = expected[k] = 0.05f * (float) k;
            decays[k] = 0.999f - 0.01f * (float) k;
            lengths[k] = lengthOf (k);
            longest = std::max (longest, lengths[k]);
            for (int j = 0; j < CQ7Limits::kMaxChunkSamples; ++j)
                inputs[j][k] = (float) ((j * 7 + k * 3) % 17) * 0.03f;
            for (int j = 0; j < lengths[k]; ++j)
                expected[k] = std::max (expected[k] * decays[k], inputs[j][k]);
        }
        ControlLanes::followPeaks (peaks, decays, lengths, inputs, longest);
        EXPECT_EQ (std::memcmp (peaks, expected, sizeof (peaks)), 0) << "longest " << longest;
    }
}

// The envelope laws in lanes against each lane's own recurrence and end test, from levels at and
// near every end (attack reaching 1, decay reaching its sustain, release reaching its floor) and
// far from them, so that the run stops at the first end of any lane, with every level as the
// lane's own steps leave it, whether or not the lanes could skip their end tests.
TEST (ControlLanes, LawsStepAsEachLane)
{
    constexpr int kLanes = ControlLanes::kLanes;
    std::mt19937 random (7);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const float inf = std::numeric_limits<float>::infinity();
    auto lawOf = [&] (int kind, float distance) -> EnvelopeADSR::Law
    {
        const float coef = std::pow (10.0f, -1.0f - 4.0f * unit (random));
        const float sustain = unit (random);
        switch (kind)
        {
            case 0: // attack: ends at 1, aiming at 1.2
                return { 1.0f - distance, EnvelopeADSR::kAttackTarget, coef, 1.0f, 0.0f, -inf };
            case 1: // decay from above or below its sustain
                return { sustain + (unit (random) < 0.5f ? distance : -distance) + EnvelopeADSR::kDecayDone,
                         sustain,
                         coef,
                         inf,
                         EnvelopeADSR::kDecayDone,
                         -inf };
            case 2: // release
                return { EnvelopeADSR::kReleaseDone * (1.0f + 1000.0f * distance),
                         0.0f,
                         coef,
                         inf,
                         0.0f,
                         EnvelopeADSR::kReleaseDone };
            default: // held sustain
                return { sustain, sustain, 0.0f, inf, 0.0f, -inf };
        }
    };
    int stoppedEarly = 0, ranThrough = 0;
    for (int round = 0; round < 400; ++round)
    {
        SCOPED_TRACE (round);
        const int lanes = 1 + round % kLanes;
        const int n = round % 3 == 0 ? 256 : 32;
        // Most rounds start far from every end; the rest put some lanes within a few steps of one.
        const float scale = round % 4 == 0 ? 1e-4f : round % 4 == 1 ? 1e-3f : 0.3f;
        ControlLanes::Envelopes envs[3];
        for (int e = 0; e < 3; ++e)
            for (int k = 0; k < kLanes; ++k)
            {
                const auto law = lawOf (k < lanes ? (int) (random() % 4) : 3, scale * unit (random));
                envs[e].level[k] = law.level;
                envs[e].target[k] = law.target;
                envs[e].coef[k] = law.coef;
                envs[e].endAbove[k] = law.endAbove;
                envs[e].endWithin[k] = law.endWithin;
                envs[e].endBelow[k] = law.endBelow;
            }
        const ControlLanes::Envelopes start[3] = { envs[0], envs[1], envs[2] };

        // Each lane alone: its levels, and the first step that ends a stage.
        int firstEnd = n;
        for (int e = 0; e < 3; ++e)
            for (int k = 0; k < lanes; ++k)
            {
                const auto& s = start[e];
                float x = s.level[k];
                for (int p = 0; p < firstEnd; ++p)
                {
                    x = x + (s.target[k] - x) * s.coef[k];
                    if (x >= s.endAbove[k] || std::abs (x - s.target[k]) < s.endWithin[k] || x < s.endBelow[k])
                        firstEnd = p;
                }
            }
        alignas (64) float amp[CQ7Limits::kMaxChunkSamples][kLanes];
        const int done = ControlLanes::stepLaws (envs, amp, n, lanes);
        ASSERT_EQ (done, firstEnd);
        (done < n ? stoppedEarly : ranThrough)++;
        for (int e = 0; e < 3; ++e)
            for (int k = 0; k < lanes; ++k)
            {
                const auto& s = start[e];
                float x = s.level[k];
                for (int p = 0; p < done; ++p)
                {
                    x = x + (s.target[k] - x) * s.coef[k];
                    if (e == 0)
                    {
                        ASSERT_EQ (std::memcmp (&amp[p][k], &x, sizeof (x)), 0) << "lane " << k << " sample " << p;
                    }
                }
                ASSERT_EQ (std::memcmp (&envs[e].level[k], &x, sizeof (x)), 0) << "envelope " << e << " lane " << k;
            }
    }
    // Both ways out of the lanes were taken.
    EXPECT_GT (stoppedEarly, 50);
    EXPECT_GT (ranThrough, 20);
}

// Envelopes whose every lane keeps its level are not stepped: each row below sets all lanes of the
// three envelopes to a kind, some of which only look still (a -0 level with coefficient 0 steps
// to +0; an infinite target turns the zero step into NaN; a -0 coefficient keeps a level), and
// the lanes must give each lane's own recurrence, levels and amp rows, bit for bit.
TEST (ControlLanes, StillEnvelopesStepAsEachLane)
{
    constexpr int kLanes = ControlLanes::kLanes;
    const float inf = std::numeric_limits<float>::infinity();
    enum Kind
    {
        held,
        idle,
        negativeZero,
        infiniteTarget,
        negativeCoef,
        decay
    };
    auto lawOf = [&] (Kind kind, int lane) -> EnvelopeADSR::Law
    {
        const float level = 0.2f + 0.03f * (float) lane;
        switch (kind)
        {
            case held:
                return { level, level, 0.0f, inf, 0.0f, -inf };
            case idle:
                return { 0.0f, 0.0f, 0.0f, inf, 0.0f, -inf };
            case negativeZero:
                return { -0.0f, 0.0f, 0.0f, inf, 0.0f, -inf };
            case infiniteTarget:
                return { level, inf, 0.0f, inf, 0.0f, -inf };
            case negativeCoef:
                return { level, 0.5f, -0.0f, inf, 0.0f, -inf };
            default:
                return { level + 0.4f, level, 0.001f, inf, EnvelopeADSR::kDecayDone, -inf };
        }
    };
    const Kind rows[][3] = {
        { held, held, held },           { idle, held, decay },         { decay, held, idle },
        { held, decay, decay },         { negativeZero, held, held },  { held, negativeZero, idle },
        { held, held, infiniteTarget }, { negativeCoef, held, decay }, { held, negativeCoef, negativeCoef },
    };
    for (const auto& row : rows)
        for (const int lanes : { 5, 16 })
        {
            SCOPED_TRACE (testing::Message() << row[0] << row[1] << row[2] << " lanes " << lanes);
            ControlLanes::Envelopes envs[3];
            for (int e = 0; e < 3; ++e)
                for (int k = 0; k < kLanes; ++k)
                {
                    const auto law = lawOf (k < lanes ? row[e] : idle, k);
                    envs[e].level[k] = law.level;
                    envs[e].target[k] = law.target;
                    envs[e].coef[k] = law.coef;
                    envs[e].endAbove[k] = law.endAbove;
                    envs[e].endWithin[k] = law.endWithin;
                    envs[e].endBelow[k] = law.endBelow;
                }
            const ControlLanes::Envelopes start[3] = { envs[0], envs[1], envs[2] };
            alignas (64) float amp[CQ7Limits::kMaxChunkSamples][kLanes];
            const int n = 32;
            ASSERT_EQ (ControlLanes::stepLaws (envs, amp, n, lanes), n);
            for (int e = 0; e < 3; ++e)
                for (int k = 0; k < lanes; ++k)
                {
                    const auto& s = start[e];
                    float x = s.level[k];
                    for (int p = 0; p < n; ++p)
                    {
                        x = x + (s.target[k] - x) * s.coef[k];
                        if (e == 0)
                        {
                            ASSERT_EQ (std::memcmp (&amp[p][k], &x, sizeof (x)), 0) << "lane " << k << " sample " << p;
                        }
                    }
                    ASSERT_EQ (std::memcmp (&envs[e].level[k], &x, sizeof (x)), 0) << "envelope " << e << " lane " << k;
                }
        }
}

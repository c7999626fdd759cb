#include "dsp/voice/ControlLanes.h"
#include "dsp/voice/CQ7ChunkRoute.h"
#include "support/PartRunRig.h"

#include <cstring>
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
    };

    expectLanesEqualAlone (patches);
}

// The chunk values in lanes (LFO values, matrix sources and sums, pitches, levels, shapes, volume,
// pan, filter targets) against each voice computing its own, with every source and destination
// routed, both LFOs on their destinations, filter 2 in series and in parallel.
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
    const Patch patches[] = {
        { "every destination routed, LFO on the cutoff, filter 2 in series", 0.01f, 0.2f, 0.6f, 0.05f, 0.02f, 0.3f, 0,
          1, 5.0f, 0, 0, true, false, allRoutes },
        { "sample and hold, random and follower routes, parallel filters", 0.003f, 0.05f, 0.0f, 0.004f, 0.003f, 0.05f,
          3, 2, 7.0f, 60.0f, 4.0f, true, false, otherRoutes },
        { "held sustain, routes", 0.004f, 0.05f, 0.7f, 0.3f, 0.003f, 0.05f, 0, 4, 6.0f, 0, 0, true, true, allRoutes },
    };

    expectLanesEqualAlone (patches);
}

// The peak followers in lanes against the per-sample definition, with voices of unequal chunk
// lengths and one that is silent.
TEST (ControlLanes, PeaksFollowEachVoice)
{
    constexpr int kLanes = ControlLanes::kLanes;
    alignas (64) float inputs[CQ7Limits::kMaxChunkSamples][kLanes] {};
    alignas (64) float peaks[kLanes], decays[kLanes];
    alignas (64) int lengths[kLanes];
    float expected[kLanes];
    for (int k = 0; k < kLanes; ++k)
    {
        peaks[k] = expected[k] = 0.05f * (float) k;
        decays[k] = 0.999f - 0.01f * (float) k;
        lengths[k] = k == 3 ? 0 : 32 + 13 * k;
        for (int j = 0; j < CQ7Limits::kMaxChunkSamples; ++j)
            inputs[j][k] = (float) ((j * 7 + k * 3) % 17) * 0.03f;
        for (int j = 0; j < lengths[k]; ++j)
            expected[k] = std::max (expected[k] * decays[k], inputs[j][k]);
    }
    ControlLanes::followPeaks (peaks, decays, lengths, inputs, 32 + 13 * 15);
    EXPECT_EQ (std::memcmp (peaks, expected, sizeof (peaks)), 0);
}

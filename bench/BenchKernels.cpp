// Figure 2: the filter kernels per type at 1x and 2x, four filters in lanes against the same four
// one by one, and the FM batch against its scalar voices.

#include "BenchFigures.h"

#include "dsp/voice/FMBatch.h"
#include "dsp/voice/FMVoice.h"
#include "dsp/voice/LadderBatch.h"
#include "dsp/voice/LadderFilter.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace BenchFigures
{
namespace
{
// The buffers, ramps and jobs below are this long, and nsPerSample divides by it, so a kernel run
// that covers another length would make the figures wrong.
constexpr int kChunk = 32;
constexpr int kLanes = 4;

// Indexed by the same number that is cast to LadderFilter::Mode, so the order has to follow that
// enum, and the length has to match the mode loop's bound of 8 in kernels.
const char* const kFilterNames[] = { "LP12", "LP24", "BP", "HP", "Notch", "Steiner", "Diode", "Ladder" };

// Four filters of one type with a steady cutoff, one chunk at a time.
struct FilterQuad
{
    // One entry per lane in each array. The jobs are given the addresses of the filters, tracks
    // and buffers, so they are good only while this object stays where it is; record fills them
    // anew for each chunk.
    std::array<LadderFilter, kLanes> filters;
    std::array<std::unique_ptr<CQ7Kern::CoefTrack>, kLanes> tracks;
    std::array<std::array<float, kChunk>, kLanes> in {}, out {};
    std::array<LadderJob, kLanes> jobs;
    int order[kLanes] {};

    FilterQuad (int mode, int factor)
    {
        for (int l = 0; l < kLanes; ++l)
        {
            auto& f = filters[(size_t) l];
            f.prepare (48000.0);
            f.setMode ((LadderFilter::Mode) mode);
            f.setOversample (factor);
            tracks[(size_t) l] = std::make_unique<CQ7Kern::CoefTrack>();
            // A fixed, repeatable test signal that differs by lane. In lane 0, sample 0 gives (0 -
            // 32) / 64 = -0.5 and sample 1 gives (37 - 32) / 64 = 0.078; the range is -0.5 to
            // 0.484.
            for (int i = 0; i < kChunk; ++i)
                in[(size_t) l][(size_t) i] = 0.5f * (float) ((i * 37 + l * 11) % 64 - 32) / 32.0f;
        }
    }

    // Sets up one chunk for both ways of running the filters. Each timed loop calls it, so its
    // cost is part of the lane figure and of the scalar figure alike.
    void record()
    {
        for (int l = 0; l < kLanes; ++l)
        {
            auto& f = filters[(size_t) l];
            auto& track = *tracks[(size_t) l];
            track.segmentCount = 0;
            // The lanes aim at 800, 1100, 1400 and 1700. The targets are the same for each chunk,
            // which keeps the cutoff steady from one chunk to the next.
            f.rampTo (800.0f + 300.0f * (float) l, 0.6f, 1.0f, kChunk);
            track.record (f, 0, kChunk);
            jobs[(size_t) l] = LadderJob {};
            LadderBatch::appendJob (jobs.data(), l, f, in[(size_t) l].data(), track, out[(size_t) l].data(), nullptr,
                                    kChunk, 1);
        }
    }
};

// Nanoseconds per filter sample, the median of the repeats.
template <typename Run> double nsPerSample (const Settings& settings, int chunks, Run&& run)
{
    // Expects one call of run to process kChunk samples in each of kLanes lanes. With 2000 chunks
    // that is 2000 * 32 * 4 = 256000 samples, so 1 ms of CPU time comes out as about 3.9 ns.
    std::vector<double> runs;
    for (int r = 0; r < settings.repeats(); ++r)
    {
        // The clock counts this thread's CPU time, so time spent waiting for a core is left out,
        // and so is work done on other threads.
        const double t0 = BenchRig::threadCpuSeconds();
        for (int c = 0; c < chunks; ++c)
            run();
        runs.push_back (1.0e9 * (BenchRig::threadCpuSeconds() - t0) / ((double) chunks * kChunk * kLanes));
    }
    return BenchRig::median (runs);
}

// Sets a voice's operators by hand instead of starting a note, so that a batched voice and its
// scalar twin begin with the same settings.
void fmVoice (FMVoice& fm, int factor, int lane)
{
    fm.prepare (48000.0);
    fm.setOversampleFactor (factor);
    for (int k = 0; k < CQ7Limits::kFmOperators; ++k)
    {
        FMOperator& op = fm.ops[k];
        // Ratios repeat as 1, 2, 3, 1, 2, 3 over the operators.
        op.ratio = (float) (1 + k % 3);
        op.baseFreq = 220.0f + 50.0f * (float) lane;
        op.opLevel = 0.7f;
        op.feedback = k == 5 ? 0.5f : 0.0f;
        // Stage, sustain and level are set together: the envelope starts in its sustain stage with
        // the level already at the sustain value, so no attack or decay falls into the timed run.
        op.env.stage = EnvelopeADSR::sustainStage;
        op.env.sustain = 0.8f;
        op.env.level = 0.8f;
    }
}
} // namespace

void kernels (BenchRig::Report& report, const Settings& settings)
{
    report.heading ("2. Filter kernels (four filters in lanes against one by one) and the FM batch");
    const int chunks = settings.quick ? 2000 : 8000;
    for (int mode = 0; mode < 8; ++mode)
        for (int factor : { 1, 2 })
        {
            const std::string name = std::string ("filter ") + kFilterNames[mode] + " " + std::to_string (factor) + "x";
            if (! settings.wanted ("2", name, "-"))
                continue;
            // Two quads built from the same arguments, one for each path. Filters carry state from
            // chunk to chunk, so sharing one quad would let the first run change what the second
            // starts from.
            FilterQuad lanes (mode, factor), alone (mode, factor);
            const double lanesNs = nsPerSample (settings, chunks,
                                                [&]
                                                {
                                                    lanes.record();
                                                    LadderBatch::runAll (lanes.jobs.data(), kLanes, lanes.order);
                                                });
            const double scalarNs = nsPerSample (settings, chunks,
                                                 [&]
                                                 {
                                                     alone.record();
                                                     for (auto& job : alone.jobs)
                                                         LadderBatch::runScalar (job);
                                                 });
            // Both paths report under the same name and differ only in the metric, so they can be
            // paired in the CSV. Voices holds the lane count, and sounding keeps its default of
            // -1.
            report.add ({ "2", name, "-", 48000.0, kChunk, kLanes, "off", "four_lane_per_sample", lanesNs, "ns" });
            report.add ({ "2", name, "-", 48000.0, kChunk, kLanes, "off", "scalar_per_sample", scalarNs, "ns" });
        }

    for (int factor : { 1, 2, 4 })
    {
        const std::string name = "FM batch " + std::to_string (factor) + "x";
        if (! settings.wanted ("2", name, "-"))
            continue;
        std::array<FMVoice, kLanes> batched, alone;
        for (int l = 0; l < kLanes; ++l)
        {
            fmVoice (batched[(size_t) l], factor, l);
            fmVoice (alone[(size_t) l], factor, l);
        }
        std::array<std::array<float, kChunk>, kLanes> freq {}, fbMod {}, out {};
        std::array<std::array<std::uint8_t, kChunk>, kLanes> changed {};
        // The lanes run at 220, 270, 320 and 370, the same values fmVoice gives the operators as
        // baseFreq.
        for (int l = 0; l < kLanes; ++l)
            freq[(size_t) l].fill (220.0f + 50.0f * (float) l);
        // Higher factors run fewer chunks: 8000, 4000 and 2000 in a full run. nsPerSample is given
        // the same reduced count, so the figure stays per sample handed in, whatever the factor.
        const int fmChunks = chunks / factor;
        const double batchNs = nsPerSample (
            settings, fmChunks,
            [&]
            {
                // The jobs are filled in again for each chunk inside the timed code, so the batch
                // figure includes that cost; the scalar path passes the same pointers straight to
                // renderQueued.
                std::array<FMJob, kLanes> jobs;
                for (int l = 0; l < kLanes; ++l)
                    jobs[(size_t) l] = { &batched[(size_t) l],       freq[(size_t) l].data(), fbMod[(size_t) l].data(),
                                         changed[(size_t) l].data(), out[(size_t) l].data(),  kChunk };
                int order[kLanes];
                FMBatch::runAll (jobs.data(), kLanes, order);
            });
        const double scalarNs = nsPerSample (settings, fmChunks,
                                             [&]
                                             {
                                                 for (int l = 0; l < kLanes; ++l)
                                                     alone[(size_t) l].renderQueued (
                                                         freq[(size_t) l].data(), fbMod[(size_t) l].data(),
                                                         changed[(size_t) l].data(), out[(size_t) l].data(), kChunk);
                                             });
        report.add ({ "2", name, "-", 48000.0, kChunk, kLanes, "off", "batch_per_voice_sample", batchNs, "ns" });
        report.add ({ "2", name, "-", 48000.0, kChunk, kLanes, "off", "scalar_per_voice_sample", scalarNs, "ns" });
    }
}
} // namespace BenchFigures

// Round planning and dispatch: each part renders in chunks that end on its next MIDI event; rounds
// of chunks are planned on the audio thread and run as jobs on the part workers, with the voice
// operations that reach other parts applied in order on the audio thread first.

#include "engine/SynthEngine.h"

#include "engine/MidiEvents.h"

#include <algorithm>
#include <climits>

namespace
{
// One more than the queue holds, so an estimate that reaches this value means the ops may not fit.
constexpr int kOpBudget = CQ7Limits::kMaxQueuedOps + 1;

// Counts the events a part's intake takes at `pos`, stopping once the budget is passed anyway.
int opBudget (const CQ7Render::PartRun& run) noexcept
{
    // An upper estimate: two ops for each due event, two spare and those already queued. With 4
    // queued and 3 events due it gives 2 + 4 + 6 = 12.
    int budget = 2 + run.opCount;
    for (const auto* p = run.midiPos; p != nullptr && p < run.midiEnd && budget < kOpBudget;)
    {
        const auto e = CQ7MidiEvents::read (p);
        // Stopping at the first later event relies on the events being in order of position.
        if (e.position > run.pos)
            break;
        budget += 2;
        p = CQ7MidiEvents::next (p, e);
    }
    return budget;
}

// A round holding one of these has to start a new window in dispatchPlan, because the op must not
// run while workers render other parts.
bool isSerialOp (const CQ7Render::VoiceOp& op) noexcept
{
    using Op = CQ7Render::VoiceOp;
    return op.kind == Op::NoteOn || op.kind == Op::MpeNoteOn || op.kind == Op::LearnCC;
}

template <typename Field> void countStat (Field& field) noexcept
{
    field.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

// The counters are static, so all engines in the process share one set.
SynthEngine::RoundStats& SynthEngine::roundStatsForTests() noexcept
{
    static RoundStats stats;
    return stats;
}

// Each pass plans one round, dispatches the plan or runs a direct round, then looks at the
// positions afresh. Planning moves run.pos ahead before any audio exists; the chunk records carry
// what the workers need to catch up. It returns once no part has samples left and no plan is
// waiting.
void SynthEngine::renderRounds() noexcept
{
    auto& stats = roundStatsForTests();
    int planned = 0;

    for (;;)
    {
        int slowest = INT_MAX;
        for (const auto& run : partRuns)
            if (run.rendering && run.pos < run.blockEnd)
                slowest = std::min (slowest, (int) run.pos);
        // Rounds still planned at the end are dispatched first; the next pass then finds nothing
        // planned and returns.
        if (slowest == INT_MAX)
        {
            if (planned == 0)
                return;
            dispatchPlan (planned);
            planned = 0;
            continue;
        }

        // A part more than a chunk ahead of the slowest waits for it.
        std::int32_t due[CQ7Limits::kNumParts];
        int dueCount = 0;
        for (int w = 0; w < CQ7Limits::kNumParts; ++w)
        {
            const auto& run = partRuns[(size_t) w];
            // With the slowest part at 64 and a maxChunk of 32, a part at 95 is due and one at 96
            // waits.
            if (run.rendering && run.pos < run.blockEnd && run.pos < slowest + run.maxChunk)
                due[dueCount++] = w;
        }

        if (planned == CQ7Limits::kMaxPlannedRounds)
        {
            dispatchPlan (planned);
            planned = 0;
            continue;
        }

        bool overBudget = false;
        // All due parts are checked before any of them is changed, so a round is either planned
        // whole or not at all.
        for (int i = 0; i < dueCount && ! overBudget; ++i)
        {
            const auto& run = partRuns[(size_t) due[i]];
            overBudget = run.chunkCount >= PartRun::kMaxRecords || opBudget (run) >= kOpBudget;
        }
        if (overBudget)
        {
            // Dispatching empties the op queues and chunk records, so the same round may fit on
            // the next pass. With nothing planned they are empty already, the due events alone are
            // too many, and only a direct round makes progress.
            if (planned > 0)
            {
                dispatchPlan (planned);
                planned = 0;
            }
            else
            {
                runDirectRound (due, dueCount);
            }
            continue;
        }

        const int q = planned++;
        auto& round = plannedRounds[(size_t) q];
        round.partCount = dueCount;
        round.serialOps = false;
        for (int i = 0; i < dueCount; ++i)
        {
            auto& run = partRuns[(size_t) due[i]];
            round.parts[i] = due[i];
            // The queue's end is noted before partChunkEvents appends to it, so the chunk owns the
            // ops from opBegin up to the new opCount.
            const int c = run.chunkCount++;
            const int opBegin = run.opCount;
            const int length = partChunkEvents (run);
            bool serial = false;
            for (int k = opBegin; k < run.opCount; ++k)
                serial = serial || isSerialOp (run.ops[k]);
            run.chunks[c] = { length, opBegin, run.opCount, q, serial };
            round.serialOps = round.serialOps || serial;
            // The next round is planned from here although this chunk is not rendered yet.
            run.pos += length;
        }
        if (stats.enabled.load (std::memory_order_relaxed))
        {
            countStat (stats.rounds);
            if (dueCount > stats.largestRound.load (std::memory_order_relaxed))
                stats.largestRound.store (dueCount, std::memory_order_relaxed);
        }
    }
}

// Cuts the plan into windows that workers can run without meeting in between. A window ends before
// the next round with serial ops: with five rounds and serial ops in rounds 0 and 3, the windows
// are 0 to 2 and 3 to 4.
void SynthEngine::dispatchPlan (int roundCount) noexcept
{
    auto& stats = roundStatsForTests();
    const bool counting = stats.enabled.load (std::memory_order_relaxed);
    if (counting)
        countStat (stats.plans);

    for (int s = 0; s < roundCount;)
    {
        int next = s + 1;
        while (next < roundCount && ! plannedRounds[(size_t) next].serialOps)
            ++next;
        const int last = next - 1;
        const auto& first = plannedRounds[(size_t) s];

        // Ops that reach other parts (the voice budget, MIDI learn) take effect here, in order.
        if (first.serialOps)
            for (int i = 0; i < first.partCount; ++i)
            {
                auto& run = partRuns[(size_t) first.parts[i]];
                // Earlier windows consumed every record before this round, so chunkNext points at
                // this round's record for each of its parts.
                const auto& record = run.chunks[run.chunkNext];
                // All ops of the round are applied, not just the serial ones, which keeps each
                // part's order. runWindowJob skips this round's ops in return, otherwise they
                // would take effect twice.
                for (int k = record.opBegin; k < record.opEnd; ++k)
                    applyVoiceOp (*run.part, run.ops[k]);
            }

        std::int32_t jobs[CQ7Limits::kNumParts];
        int jobCount = 0;
        for (int w = 0; w < CQ7Limits::kNumParts; ++w)
        {
            const auto& run = partRuns[(size_t) w];
            // A part whose next chunk lies beyond the window gets no job.
            if (run.chunkNext < run.chunkCount && run.chunks[run.chunkNext].round <= last)
                jobs[jobCount++] = w;
        }

        // The window and the job list live on this stack frame, so runRound must not return before
        // its jobs are done.
        CQ7Render::WindowJob window { this, jobs, s, next, first.serialOps };
        workers.runRound (jobCount, jobs, &runWindowJob, &window);
        if (counting)
            countStat (stats.windows);
        s = next;
    }

    // Reset only after the last window, because the records index into the op queues until then.
    for (auto& run : partRuns)
        run.chunkCount = run.chunkNext = run.opCount = 0;
}

// More events at once than the queue holds: ops are applied as the intake makes them.
void SynthEngine::runDirectRound (const std::int32_t* due, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        auto& run = partRuns[(size_t) due[i]];
        // The flag is set only around the intake, so ops take effect on this thread, part by part,
        // before any worker starts.
        run.direct = true;
        const int length = partChunkEvents (run);
        // No record is written: the length goes straight into the run, where the job finds it.
        run.chunkLength = length;
        run.direct = false;
        run.pos += length;
    }

    CQ7Render::DirectRoundJob job { this, due };
    workers.runRound (count, due, &runDirectRoundJob, &job);

    auto& stats = roundStatsForTests();
    if (stats.enabled.load (std::memory_order_relaxed))
    {
        countStat (stats.rounds);
        countStat (stats.windows);
        countStat (stats.directRounds);
    }
}

// The job number indexes the window's part list and is not itself a part number. Each part appears
// there once, so a single worker handles its run and renders its chunks in order.
void SynthEngine::runWindowJob (void* context, int job) noexcept
{
    const auto& window = *static_cast<const CQ7Render::WindowJob*> (context);
    auto& self = *window.engine;
    auto& run = self.partRuns[(size_t) window.parts[job]];

    while (run.chunkNext < run.chunkCount)
    {
        const auto& record = run.chunks[run.chunkNext];
        // chunkNext stays on this record, which is where the next window resumes.
        if (record.round >= window.endRound)
            break;
        // The first round's ops were applied on the audio thread when they reach other parts.
        if (! (window.firstRoundSerial && record.round == window.firstRound))
            for (int i = record.opBegin; i < record.opEnd; ++i)
                self.applyVoiceOp (*run.part, run.ops[i]);
        run.chunkLength = record.length;
        self.renderPartChunk (run);
        ++run.chunkNext;
    }
}

// The ops and the chunk length were settled by runDirectRound, so only rendering is left.
void SynthEngine::runDirectRoundJob (void* context, int job) noexcept
{
    const auto& round = *static_cast<const CQ7Render::DirectRoundJob*> (context);
    auto& self = *round.engine;
    self.renderPartChunk (self.partRuns[(size_t) round.parts[job]]);
}

/*
 * Checks how patch values travel from the thread that writes them to the audio thread. A write
 * publishes a new generation, or joins an open batch that publishes once when its outermost level
 * closes; applyPendingPatch then makes the values live. When audio is not running, the write goes
 * live at once, and the cases pin the clock to decide which of the two happens. Each table case
 * gets its own Harness, and part switches, the applied callback and reader visibility are tested
 * on the same path. A final test runs a writer, an applier and two readers together.
 */
#include "engine/CQ7Clock.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace
{
using Batch = CaldrixAudioProcessor::PatchWriteBatch;

// Releases a pinned clock however the test ends.
struct ClockPin
{
    // Zero is the value that unpins the clock, so a test cannot use it as a pinned time.
    ~ClockPin() { CQ7Clock::setNowForTests (0); }
    void set (std::uint32_t ms) { CQ7Clock::setNowForTests (ms); }
};

// Members are destroyed in reverse order: the clock is released first, then the processor goes,
// and JUCE's message manager last.
struct Harness
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<CaldrixAudioProcessor> processor = std::make_unique<CaldrixAudioProcessor>();
    ClockPin clock;
    int blockSize = 512;

    SynthPart& part (int n) { return *processor->getPart (n); }

    // Looked up in part 0 and used for the other parts too, which relies on all parts sharing one
    // patch layout.
    int position (const juce::String& id) { return part (0).patch.indexOf (id); }

    // Reads the live array directly, past any pending patch. getPatchValue shows what a reader
    // gets; comparing the two tells whether a value is still waiting.
    float live (int n, const juce::String& id)
    {
        const int p = position (id);
        EXPECT_GE (p, 0) << id;
        // An unknown id has already failed the check above, and returning -1 avoids indexing the
        // patch with a negative position.
        return p >= 0 ? part (n).patch[p].load() : -1.0f;
    }

    void blockAt (std::uint32_t ms)
    {
        // The clock is set before the block because processBlock takes its time from it, both for
        // the last block and for the interval since the one before.
        clock.set (ms);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    // Prepared, two blocks `intervalMs` apart, the clock left at the second one: publishes wait
    // for the audio thread.
    void startAudio (double rate = 48000.0, int block = 512, std::uint32_t intervalMs = 10,
                     std::uint32_t firstMs = 100000)
    {
        blockSize = block;
        processor->prepareToPlay (rate, block);
        // Two blocks are needed, since one alone gives no interval. The clock then stands still,
        // so audio counts as running until a case moves the time or stops processing.
        blockAt (firstMs);
        blockAt (firstMs + intervalMs);
    }

    // A value read on another thread than the caller's.
    float readElsewhere (int n, const juce::String& id)
    {
        float value = -1.0f;
        // An open batch is visible to the thread that opened it, so a read from the test's own
        // thread could not show what others see. The join makes the result available before the
        // return.
        std::thread reader ([&] { value = processor->getPatchValue (n, id, -1.0f); });
        reader.join();
        return value;
    }
};

struct AppliedLog
{
    int calls = 0;
    std::vector<float> values;
    std::vector<std::uint8_t> dirty;
    int count = 0;

    // The callback is a plain function pointer with a context, so the log comes in as void*. Set
    // count beforehand: the arrays arrive without a length.
    static void record (void* context, const std::atomic<float>* v, const std::atomic<std::uint8_t>* d)
    {
        auto& log = *static_cast<AppliedLog*> (context);
        ++log.calls;
        // Copies the values instead of keeping the pointers, because the buffer belongs to the
        // handoff and is only looked at during the call.
        log.values.assign ((size_t) log.count, 0.0f);
        log.dirty.assign ((size_t) log.count, 0);
        for (int i = 0; i < log.count; ++i)
        {
            log.values[(size_t) i] = v[i].load();
            log.dirty[(size_t) i] = d[i].load();
        }
    }

    // The positions the applied buffer flags as written, as opposed to those it merely carries
    // along.
    std::set<int> marked() const
    {
        std::set<int> positions;
        for (size_t i = 0; i < dirty.size(); ++i)
            if (dirty[i] != 0)
                positions.insert ((int) i);
        return positions;
    }
};

// Swaps a part's patch-applied callback for a log and puts the processor's back afterwards.
struct CallbackSwap
{
    SynthPart& part;
    PatchHandoff::AppliedCallback savedCallback;
    void* savedContext;

    CallbackSwap (SynthPart& p, AppliedLog& log)
        : part (p), savedCallback (p.onPatchApplied), savedContext (p.onPatchAppliedContext)
    {
        // The log must know the array length before the callback is installed, since record uses
        // it as its loop bound.
        log.count = p.handoff.count();
        part.onPatchApplied = &AppliedLog::record;
        part.onPatchAppliedContext = &log;
    }

    ~CallbackSwap()
    {
        part.onPatchApplied = savedCallback;
        part.onPatchAppliedContext = savedContext;
    }
};

// The cases write binary fractions such as 0.125 or 0.875 to these. Floats hold them exactly, so
// the checks can compare for equality.
const juce::String reso = "filterReso", mix2 = "mixOsc2", sub = "subLevel", noise = "noiseLevel";

// The name also becomes part of the GoogleTest name, so it must be unique in the table and consist
// of letters, digits and underscores.
struct HandoffCase
{
    const char* name;
    std::function<void (Harness&)> run;
};

// GoogleTest finds this through the argument's namespace and prints the case name on a failure
// instead of the bytes of the struct.
void PrintTo (const HandoffCase& c, std::ostream* os)
{
    *os << c.name;
}

void expectImmediateApply (Harness& h, bool expected)
{
    auto& part = h.part (4);
    // A patch still waiting from an earlier step would make the pending flag below meaningless, so
    // the helper needs part 4 to start with nothing pending.
    ASSERT_FALSE (part.handoff.isPending());
    const float before = h.live (4, reso);
    // Picks a value that differs from the live one, otherwise live and pending could not be told
    // apart. A case calling this twice writes 0.25 first and 0.75 the second time.
    const float value = before == 0.25f ? 0.75f : 0.25f;
    ASSERT_TRUE (h.processor->setPatchValue (4, reso, value));
    EXPECT_EQ (part.handoff.isPending(), ! expected);
    EXPECT_EQ (h.live (4, reso), expected ? value : before);
    EXPECT_EQ (h.processor->getPatchValue (4, reso), value); // pending or live, the reader sees it
}

// One liveness-window row: block timing as processBlock measures it, then a publish `elapsedMs`
// after the last block.
HandoffCase windowCase (const char* name, double rate, int block, std::uint32_t intervalMs, std::uint32_t firstMs,
                        std::uint32_t elapsedMs, bool immediate)
{
    // Captures by value, because the lambda sits in the table and runs long after this function
    // has returned.
    return { name, [=] (Harness& h)
             {
                 // The rows bracket a window of four times the longer of callback interval and
                 // block length, at least 250 ms and at most 2 s. An interval of 100 ms gives 400,
                 // between 399 and 401. A block of 8192 at 44.1 kHz lasts 185.8 ms and gives 743,
                 // between 740 and 745.
                 h.startAudio (rate, block, intervalMs, firstMs);
                 // Unsigned addition may wrap on purpose. In the wrap rows the last block is at
                 // 0xFFFFFFF0, 16 ms before zero, so 100 ms later the clock reads 84, and the
                 // elapsed time must still come out as 100.
                 h.clock.set (firstMs + intervalMs + elapsedMs);
                 expectImmediateApply (h, immediate);
             } };
}

const HandoffCase handoffCases[] = {
    { "BatchWithoutWritesPublishesNothing",
      [] (Harness& h)
      {
          auto& part = h.part (3);
          const auto generation = part.handoff.getPublishedGeneration();
          const int changes = h.processor->getChangeCounter();
          {
              // Covers both forms, nested and single: closing a batch without writes must neither
              // publish nor count as a change.
              Batch outer (*h.processor, 3);
              Batch inner (*h.processor, 3);
          }
          {
              Batch single (*h.processor, 3);
          }
          EXPECT_EQ (part.handoff.getPublishedGeneration(), generation);
          EXPECT_EQ (h.processor->getChangeCounter(), changes);
          EXPECT_FALSE (part.handoff.isPending());

          // The abandoned buffer leaves the next real publish intact.
          ASSERT_TRUE (h.processor->setPatchValue (3, reso, 0.25f));
          // Exactly one generation more, so the empty batches used up no number. Audio was never
          // started here, which is why the value is live without an apply.
          EXPECT_EQ (part.handoff.getPublishedGeneration(), generation + 1);
          EXPECT_EQ (h.processor->getChangeCounter(), changes + 1);
          EXPECT_EQ (h.live (3, reso), 0.25f);
      } },

    { "NestedBatchesPublishOnceAtTheOutermostClose",
      [] (Harness& h)
      {
          h.startAudio();
          auto& part = h.part (1);
          const auto generation = part.handoff.getPublishedGeneration();
          const int changes = h.processor->getChangeCounter();
          {
              Batch outer (*h.processor, 1);
              h.processor->setPatchValue (1, reso, 0.5f);
              {
                  Batch inner (*h.processor, 1);
                  h.processor->setPatchValue (1, mix2, 0.25f);
              }
              // The inner batch has closed by now, yet its write stays with the outer one.
              // Publishing here would let the audio thread take half of the change.
              EXPECT_EQ (part.handoff.getPublishedGeneration(), generation);
              EXPECT_FALSE (part.handoff.isPending());
          }
          // Two writes, one generation and one counted change.
          EXPECT_EQ (part.handoff.getPublishedGeneration(), generation + 1);
          EXPECT_EQ (h.processor->getChangeCounter(), changes + 1);
          ASSERT_TRUE (part.handoff.isPending());

          part.applyPendingPatch();
          EXPECT_EQ (h.live (1, reso), 0.5f);
          EXPECT_EQ (h.live (1, mix2), 0.25f);
      } },

    { "PublishesBeforeOneApplyAllGoLive",
      [] (Harness& h)
      {
          h.startAudio();
          auto& part = h.part (2);
          // No batch is open, so each of these four writes publishes by itself. A later publish
          // has to carry the waiting values along, or the earlier ones would be lost.
          h.processor->setPatchValue (2, reso, 0.5f);
          h.processor->setPatchValue (2, mix2, 0.25f);
          h.processor->setPatchValue (2, reso, 0.75f); // the later write of one value wins
          h.processor->setPatchValue (2, sub, 0.125f);
          ASSERT_TRUE (part.handoff.isPending());

          part.applyPendingPatch();
          EXPECT_FALSE (part.handoff.isPending());
          // One apply catches up with the newest generation; it does not work through them one at
          // a time.
          EXPECT_EQ (part.handoff.getAppliedGeneration(), part.handoff.getPublishedGeneration());
          EXPECT_EQ (h.live (2, reso), 0.75f);
          EXPECT_EQ (h.live (2, mix2), 0.25f);
          EXPECT_EQ (h.live (2, sub), 0.125f);
      } },

    { "AnAppliedSeedIsNotAppliedAgain",
      [] (Harness& h)
      {
          // The first patch goes live while the second batch is open; the second publish must not
          // carry the first one's values again over a live value changed in between.
          h.startAudio();
          auto& part = h.part (2);
          h.processor->setPatchValue (2, reso, 0.5f);
          {
              Batch batch (*h.processor, 2);
              h.processor->setPatchValue (2, mix2, 0.25f);
              // The batch was opened while reso was still waiting, and this apply makes it live
              // before the batch closes.
              part.applyPendingPatch();
              ASSERT_EQ (h.live (2, reso), 0.5f);
              part.patch[h.position (reso)].store (0.875f); // as the quick-control step writes
          }
          // Only mix2 may be written now. If reso were still marked from the earlier patch, it
          // would fall back from 0.875 to 0.5.
          part.applyPendingPatch();
          EXPECT_EQ (h.live (2, mix2), 0.25f);
          EXPECT_EQ (h.live (2, reso), 0.875f);
      } },

    { "OpenBatchIsSeenOnlyByItsWriter",
      [] (Harness& h)
      {
          h.startAudio();
          const float before = h.live (5, reso);
          // Sets up three layers for one value: the live one, 0.25 pending, and 0.75 in the open
          // batch.
          h.processor->setPatchValue (5, reso, 0.25f); // pending
          {
              Batch batch (*h.processor, 5);
              h.processor->setPatchValue (5, reso, 0.75f);
              h.processor->setPatchValue (5, noise, 0.5f);
              // The writing thread reads its own unpublished values, so code inside a batch can
              // build on what it has just written.
              EXPECT_EQ (h.processor->getPatchValue (5, reso), 0.75f);
              EXPECT_EQ (h.processor->getPatchValue (5, noise), 0.5f);
              EXPECT_EQ (h.readElsewhere (5, reso), 0.25f);              // the pending patch
              EXPECT_EQ (h.readElsewhere (5, noise), h.live (5, noise)); // the live value
              EXPECT_EQ (h.live (5, reso), before);
          }
          // Closing the batch publishes it, and other threads see the new values at once, although
          // no apply has run and the live patch is unchanged.
          EXPECT_EQ (h.readElsewhere (5, reso), 0.75f);
          EXPECT_EQ (h.readElsewhere (5, noise), 0.5f);
      } },

    { "NotPreparedAppliesAtOnce",
      [] (Harness& h)
      {
          auto& part = h.part (0);
          expectImmediateApply (h, true); // straight after construction

          h.startAudio();
          h.processor->setPatchValue (0, reso, 0.5f);
          EXPECT_TRUE (part.handoff.isPending());

          // Once released, no block will come to apply the waiting patch, so releasing has to make
          // it live itself.
          h.processor->releaseResources();
          EXPECT_FALSE (part.handoff.isPending());
          EXPECT_EQ (h.live (0, reso), 0.5f);
          expectImmediateApply (h, true);
      } },

    windowCase ("WindowIs250msAfterThreeSecondsSilence", 48000.0, 512, 10, 100000, 3000, true),
    windowCase ("WindowIs250msInside", 48000.0, 512, 10, 100000, 250, false),
    windowCase ("WindowIs250msJustPast", 48000.0, 512, 10, 100000, 251, true),
    windowCase ("WindowFollowsTheCallbackInterval", 48000.0, 512, 100, 100000, 399, false),
    windowCase ("WindowFollowsTheCallbackIntervalPast", 48000.0, 512, 100, 100000, 401, true),
    windowCase ("WindowFollowsTheBlockLength", 44100.0, 8192, 10, 100000, 740, false),
    windowCase ("WindowFollowsTheBlockLengthPast", 44100.0, 8192, 10, 100000, 745, true),
    windowCase ("WindowIsCappedAtTwoSeconds", 48000.0, 512, 1000, 100000, 1999, false),
    windowCase ("WindowIsCappedAtTwoSecondsPast", 48000.0, 512, 1000, 100000, 2001, true),
    windowCase ("WindowAcrossCounterWrap", 48000.0, 512, 10, 0xFFFFFFF0u - 10u, 100, false),
    windowCase ("WindowAcrossCounterWrapPast", 48000.0, 512, 10, 0xFFFFFFF0u - 10u, 300, true),

    { "SuspendedAppliesAtOnce",
      [] (Harness& h)
      {
          h.startAudio();
          // The clock still stands at the last block, so it is the suspension and not the elapsed
          // time that makes the write go live.
          h.processor->suspendProcessing (true);
          expectImmediateApply (h, true);
          h.processor->suspendProcessing (false);
          // With the suspension lifted and the time unchanged, the same kind of write waits for
          // the audio thread again.
          expectImmediateApply (h, false);
      } },

    { "SwitchHoldsTheBlockApplyButNotTheFlush",
      [] (Harness& h)
      {
          h.startAudio();
          auto& part = h.part (6);
          part.assigned = true;
          part.switchRequest = 1;
          // The old sound is still audible while it fades out. Applying the new values now would
          // change it during the fade, so the block apply has to hold them back.
          part.switchState = SynthPart::SwitchState::fadingOut; // not yet silent
          h.processor->setPatchValue (6, reso, 0.5f);
          const float before = h.live (6, reso);

          part.applyPendingPatch();
          EXPECT_TRUE (part.handoff.isPending());
          EXPECT_EQ (h.live (6, reso), before);
          EXPECT_EQ (part.switchAck.load(), 0u);

          // A flush does not wait for the fade: it applies the patch and acknowledges the request,
          // so the switch can go on even if no blocks arrive.
          h.processor->flushPendingPatch (6);
          EXPECT_FALSE (part.handoff.isPending());
          EXPECT_EQ (h.live (6, reso), 0.5f);
          EXPECT_EQ (part.switchAck.load(), part.switchRequest.load());
      } },

    { "SilentOrUnassignedPartAppliesAndAcknowledges",
      [] (Harness& h)
      {
          h.startAudio();
          struct Row
          {
              int part;
              bool assigned;
              SynthPart::SwitchState state;
          };
          // The second row is still marked as fading out but has no assigned part, so there is no
          // sound to protect and the apply need not wait.
          for (auto row :
               { Row { 7, true, SynthPart::SwitchState::silent }, Row { 8, false, SynthPart::SwitchState::fadingOut } })
          {
              SCOPED_TRACE (row.part);
              auto& part = h.part (row.part);
              part.assigned = row.assigned;
              part.switchRequest = 5;
              // The acknowledgement starts one behind the request, so reaching 5 shows that it
              // takes over the request's number.
              part.switchAck = 4;
              part.switchState = row.state;
              h.processor->setPatchValue (row.part, reso, 0.5f);
              part.applyPendingPatch();
              EXPECT_FALSE (part.handoff.isPending());
              EXPECT_EQ (h.live (row.part, reso), 0.5f);
              EXPECT_EQ (part.switchAck.load(), 5u);
          }
      } },

    { "SwitchIsAcknowledgedOnlyOnceItsGenerationIsLive",
      [] (Harness& h)
      {
          h.startAudio();
          auto& part = h.part (9);
          part.assigned = true;
          part.switchRequest = 1;
          part.switchState = SynthPart::SwitchState::silent;
          h.processor->setPatchValue (9, reso, 0.5f);
          // The switch waits for the publish after this one. Reaching silence is not enough,
          // because the values applied next still belong to the old sound.
          part.switchGeneration = part.handoff.getPublishedGeneration() + 1; // the new sound comes next

          part.applyPendingPatch();
          // The older patch does go live, since the part is silent, but the request stays open
          // because the applied generation is one short.
          EXPECT_EQ (h.live (9, reso), 0.5f);
          EXPECT_EQ (part.switchAck.load(), 0u);

          h.processor->setPatchValue (9, mix2, 0.25f);
          part.applyPendingPatch();
          // The second write published the awaited generation, so applying it acknowledges the
          // request.
          EXPECT_EQ (part.switchAck.load(), 1u);
      } },

    { "CallbackReceivesTheAppliedBuffer",
      [] (Harness& h)
      {
          h.startAudio();
          auto& part = h.part (10);
          // The log is declared before the swap and so outlives it: the processor's callback is
          // back in place before the log goes away.
          AppliedLog log;
          CallbackSwap swap (part, log);
          h.processor->setPatchValue (10, reso, 0.5f);
          h.processor->setPatchValue (10, mix2, 0.25f);
          EXPECT_EQ (log.calls, 0);

          part.applyPendingPatch();
          // Two publishes and a single call. The callback belongs to the apply, and its marks are
          // the union of both writes.
          ASSERT_EQ (log.calls, 1);
          EXPECT_EQ (log.marked(), (std::set<int> { h.position (reso), h.position (mix2) }));
          EXPECT_EQ (log.values[(size_t) h.position (reso)], 0.5f);
          EXPECT_EQ (log.values[(size_t) h.position (mix2)], 0.25f);

          part.applyPendingPatch(); // nothing pending: no call
          EXPECT_EQ (log.calls, 1);
      } },
};

// From here on in this namespace the name means the test fixture and hides the engine's
// PatchHandoff, so code that needs the engine's type, such as CallbackSwap, has to stay above.
struct PatchHandoff : ::testing::TestWithParam<HandoffCase>
{};

TEST_P (PatchHandoff, Case)
{
    // A new processor for each case, so generations, switch fields and the clock do not carry over
    // and the order of the table does not matter.
    Harness h;
    GetParam().run (h);
}

// The prefix is left empty, so a test is called PatchHandoff.Case/ followed by the case name.
INSTANTIATE_TEST_SUITE_P (, PatchHandoff, ::testing::ValuesIn (handoffCases),
                          [] (const ::testing::TestParamInfo<HandoffCase>& info)
                          { return std::string (info.param.name); });

//==============================================================================
// A writer publishes random batches, an "audio" thread applies in a loop, the writer's side also
// flushes now and then, and readers call getPatchValue throughout.
TEST_F (PatchHandoff, StressWritersAppliersAndReadersAgree)
{
    // This test shares the parameterised fixture but runs without a parameter, so GetParam must
    // not be called here.
    Harness h;
    const std::vector<juce::String> ids { reso, mix2, sub, noise, "osc1Pw", "filterKeyTrk" };
    const std::vector<int> partsUsed { 0, 11 };
    std::vector<float> grid;
    for (int k = 0; k <= 16; ++k)
        grid.push_back ((float) k / 16.0f);

    // Every value a reader may meet: the grid, written exactly, and the starting values.
    std::map<std::pair<int, int>, std::set<float>> allowed;
    // Filled before the threads start and only read afterwards, so the readers need no lock.
    for (int p : partsUsed)
        for (size_t i = 0; i < ids.size(); ++i)
        {
            allowed[{ p, (int) i }] = std::set<float> (grid.begin(), grid.end());
            allowed[{ p, (int) i }].insert (h.live (p, ids[i]));
        }
    // Confirms on part 15, which the stress does not use, that sixteenths pass through unrounded.
    // Audio has not started yet, so each write is live at once.
    for (float v : grid)
    {
        ASSERT_TRUE (h.processor->setPatchValue (15, ids[0], v));
        ASSERT_EQ (h.live (15, ids[0]), v);
    }

    // The clock stays pinned at the second block for the whole run, so writes keep waiting for the
    // apply however long the machine takes.
    h.startAudio();
    std::atomic<bool> stop { false };
    std::atomic<int> strangeReads { 0 }, ownMisreads { 0 }, reads { 0 }, applies { 0 };
    // Belongs to the writer thread alone while it runs; the main thread reads it only after the
    // join.
    std::map<std::pair<int, int>, float> lastWritten;

    std::thread writer (
        [&]
        {
            std::mt19937 rng (7);
            int batches = 0;
            while (! stop.load())
            {
                const int p = partsUsed[rng() % partsUsed.size()];
                {
                    Batch batch (*h.processor, p);
                    const int writes = 1 + (int) (rng() % 6);
                    for (int w = 0; w < writes; ++w)
                    {
                        const int i = (int) (rng() % ids.size());
                        const float v = grid[rng() % grid.size()];
                        // About one write in four goes through a nested batch, whose closing must
                        // neither publish early nor hide the value from its own thread.
                        if (rng() % 4 == 0)
                        {
                            Batch nested (*h.processor, p);
                            h.processor->setPatchValue (p, ids[(size_t) i], v);
                        }
                        else
                        {
                            h.processor->setPatchValue (p, ids[(size_t) i], v);
                        }
                        lastWritten[{ p, i }] = v;
                        // Read back while the batch is still open, so this compares with the
                        // unpublished value whatever the audio thread is applying.
                        if (h.processor->getPatchValue (p, ids[(size_t) i], -1.0f) != v)
                            ownMisreads.fetch_add (1);
                    }
                }
                // On every sixteenth batch the apply also runs on this thread, so it competes with
                // the audio loop for the same patch.
                if (++batches % 16 == 0)
                    h.processor->flushPendingPatch (p); // as the watchdog would
            }
        });

    std::thread audio (
        [&]
        {
            while (! stop.load())
                for (int p : partsUsed)
                {
                    // Applies without a pause, so that applies fall into every stage of a batch
                    // being written and published.
                    h.part (p).applyPendingPatch();
                    applies.fetch_add (1, std::memory_order_relaxed);
                }
        });

    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back (
            [&, r]
            {
                std::mt19937 rng ((unsigned) (100 + r));
                while (! stop.load())
                {
                    const int p = partsUsed[rng() % partsUsed.size()];
                    const int i = (int) (rng() % ids.size());
                    const float v = h.processor->getPatchValue (p, ids[(size_t) i], -1.0f);
                    // Uses at because operator[] could insert into the shared map. The fallback -1
                    // is not on the grid, so a failed lookup counts as strange as well.
                    if (allowed.at ({ p, i }).count (v) == 0)
                        strangeReads.fetch_add (1);
                    reads.fetch_add (1, std::memory_order_relaxed);
                }
            });

    std::this_thread::sleep_for (std::chrono::milliseconds (800));
    stop = true;
    writer.join();
    audio.join();
    for (auto& r : readers)
        r.join();

    // A run in which the threads hardly got going would find no errors either, so minimum counts
    // are required before the zeros mean something.
    EXPECT_GT (reads.load(), 1000);
    EXPECT_GT (applies.load(), 1000);
    EXPECT_EQ (strangeReads.load(), 0);
    EXPECT_EQ (ownMisreads.load(), 0);

    // The writer may have published once more after the audio loop ended. With the threads gone,
    // one apply per part picks that up.
    for (int p : partsUsed)
        h.part (p).applyPendingPatch();
    for (auto& [key, value] : lastWritten)
    {
        SCOPED_TRACE (ids[(size_t) key.second] + " part " + juce::String (key.first));
        EXPECT_FALSE (h.part (key.first).handoff.isPending());
        // Live patch and reader must both end on the last value written, so no publish was lost or
        // overtaken by an older one.
        EXPECT_EQ (h.live (key.first, ids[(size_t) key.second]), value);
        EXPECT_EQ (h.processor->getPatchValue (key.first, ids[(size_t) key.second]), value);
    }
}
} // namespace

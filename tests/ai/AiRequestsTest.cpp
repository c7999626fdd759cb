// AI requests of a prepared processor whose part plays a held note, against the stand-in service:
// the sound each reply makes, one request at a time, the part that asked, the conversation turns,
// every error path, the account fields, shutdown mid-request, and the audio thread meanwhile.

#include "ai/AiTestSupport.h"

#include "online/support/StandInTest.h"
#include "support/AllocationCounting.h"
#include "support/ProcessorRig.h"
#include "support/StandardErrorCapture.h"
#include "support/TempHome.h"

#include "online/CQ7AccountSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <optional>
#include <thread>

namespace
{
using namespace CQ7AiTest;
using Outcome = CaldrixAudioProcessor::GenerationOutcome;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kQuarterSecond = 12000;

// processBlock in real time on a thread of its own, the part's note held from the first block;
// keeps the main output's left channel and counts what its blocks allocate.
class AudioThread
{
public:
    // MIDI channels count from 1 and parts from 0, so part 2 is played on channel 3.
    AudioThread (CaldrixAudioProcessor& p, int part) : processor (p), channel (part + 1)
    {
        // Room for 40 seconds, 1,920,000 samples, is made before the thread starts. The vector
        // never grows after that, so a reader can copy finished samples while the thread writes
        // further on.
        samples.resize ((size_t) (kRate * 40));
        thread = std::thread ([this] { run(); });
    }

    // A std::thread destroyed while joinable ends the program, so the join has to happen here even
    // when a failed ASSERT leaves the test early. The object must go before the processor it
    // plays.
    ~AudioThread() { stop(); }

    // May be called twice: after the first join the thread is no longer joinable, so the
    // destructor's call does nothing more.
    void stop()
    {
        running.store (false);
        if (thread.joinable())
            thread.join();
    }

    int blocks() const noexcept { return blockCount.load(); }
    int allocations() const noexcept { return allocationCount.load(); }
    std::size_t written() const noexcept { return writtenSamples.load(); }

    // The last `count` samples written so far.
    std::vector<float> last (int count) const
    {
        // The end is read once and samples below it are not written again, so the copy cannot race
        // with the thread. Early on the result is shorter than asked: with 5120 samples written, a
        // request for 12000 returns 5120.
        const auto end = written();
        const auto start = end > (std::size_t) count ? end - (std::size_t) count : 0;
        return { samples.begin() + (long) start, samples.begin() + (long) end };
    }

    // Waits for `ms` of audio from now (real time, the blocks paced like a host's).
    void waitAudio (int ms)
    {
        // 600 ms means 28,800 more samples. Counted from zero, the wait ends at 29,184, the first
        // multiple of 512 past that. The time limit there is 3400 ms, and running out of it is not
        // reported, so callers judge by the samples they get.
        const auto target = written() + (std::size_t) (kRate * ms / 1000.0);
        CQ7Test::pumpUntil ([&] { return written() >= target; }, ms * 4 + 1000);
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), kBlock);
        juce::MidiBuffer midi;
        // Reserved outside the counted region, so that adding the note does not have to allocate
        // later.
        midi.ensureSize (8192);
        auto next = std::chrono::steady_clock::now();
        // 512 samples at 48 kHz last 10,666.67 microseconds, cut to 10,666 by the cast.
        const auto period = std::chrono::microseconds ((long) (kBlock * 1e6 / kRate));
        for (int b = 0; running.load(); ++b)
        {
            // Without this the note-on of the first block would be sent again with the next ones.
            // No note-off is ever sent, which keeps the note held for the whole run.
            midi.clear();
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (channel, 69, (juce::uint8) 100), 0);
            if (b < 2)
            {
                processor.processBlock (buffer, midi); // first blocks settle, uncounted
            }
            else
            {
                // The count brackets processBlock alone, so the copy, the counters and the sleep
                // below stay out of it.
                AllocationCounting::begin();
                processor.processBlock (buffer, midi);
                allocationCount.fetch_add (AllocationCounting::end());
            }

            const auto at = writtenSamples.load();
            // Once the 40 seconds are full, blocks go on being processed and counted but are no
            // longer kept.
            if (at + kBlock <= samples.size())
            {
                std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock, samples.begin() + (long) at);
                // Stored after the copy, so a reader that sees the new count also sees the samples
                // it covers.
                writtenSamples.store (at + kBlock);
            }
            blockCount.fetch_add (1);
            // The deadline advances from the previous deadline, not from the current time. After a
            // late block the next sleeps return at once until the thread has caught up, so delays
            // do not add up.
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    CaldrixAudioProcessor& processor;
    const int channel;
    std::vector<float> samples;
    std::atomic<std::size_t> writtenSamples { 0 };
    std::atomic<int> blockCount { 0 }, allocationCount { 0 };
    std::atomic<bool> running { true };
    std::thread thread;
};

// Squares are summed in double, since thousands of small float terms would lose precision. An
// empty window counts as silence and gives 0.
double rms (const std::vector<float>& x)
{
    double sum = 0.0;
    for (auto v : x)
        sum += (double) v * v;
    return x.empty() ? 0.0 : std::sqrt (sum / (double) x.size());
}

// Compares sample by sample over the shorter length, so a change of phase counts as a difference
// as well as a change of level. Against silence the result equals the RMS of the other signal.
double rmsOfDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> d (std::min (a.size(), b.size()));
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = a[i] - b[i];
    return rms (d);
}

// Power-weighted mean frequency of the last 4096 samples (Hann window, plain DFT).
double spectralCentroid (const std::vector<float>& x)
{
    // Bins are 48000 / 4096, about 11.7 Hz, apart.
    constexpr int n = 4096;
    // A window too short to analyse returns 0, the same as silence, so callers need at least 4096
    // samples for a meaningful figure.
    if ((int) x.size() < n)
        return 0.0;
    const float* s = x.data() + x.size() - n;
    double weighted = 0.0, total = 0.0;
    // Starts at bin 1, so a constant offset in the signal does not pull the mean towards 0 Hz.
    for (int k = 1; k < n / 2; ++k)
    {
        std::complex<double> sum {};
        const double w = -2.0 * juce::MathConstants<double>::pi * k / n;
        for (int i = 0; i < n; ++i)
        {
            // Tapers both ends of the window to zero. The cut edges would otherwise spread energy
            // over distant bins and raise the mean.
            const double hann = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1));
            sum += std::polar (s[i] * hann, w * i);
        }
        const double power = std::norm (sum);
        // Each bin adds its frequency weighted by its power: equal power in bins 100 and 200
        // (1171.9 and 2343.8 Hz) gives 1757.8 Hz.
        weighted += power * k * kRate / n;
        total += power;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

// Members are built in order before SetUp runs, so the temporary home exists before the rig and
// outlives it. The processor reference is bound once to the rig's first processor: a test that
// resets or replaces that processor must go through rig.processor from then on.
struct AiRequests : CQ7Test::StandInTest
{
    CQ7Test::TempHome home;
    ProcessorRig::Rig rig;
    CaldrixAudioProcessor& processor = *rig.processor;
    std::vector<Outcome> outcomes;

    void SetUp() override
    {
        CQ7Test::StandInTest::SetUp();
        CQ7Test::pumpMessages(); // the start-up task
        rig.layout (false);
        rig.prepare (kRate, kBlock);
        // Parts 0 and 2 are the ones the tests play and send requests from while listening.
        for (int part : { 0, 2 })
            rig.fixture (part);
        signIn (standIn->issueToken());
    }

    // Also called in mid-test to swap the token under a running request. A failed ASSERT here
    // leaves this helper and not the calling test.
    void signIn (const juce::String& token)
    {
        auto& session = processor.getAccountSession();
        session.token = token;
        session.topUpUrl = "https://cq7-service.test/plans";
        ASSERT_TRUE (session.save());
    }

    // The callback appends without a lock, which relies on outcomes being delivered on the thread
    // that pumps messages and reads the vector.
    std::function<void (Outcome)> collect()
    {
        return [this] (Outcome o) { outcomes.push_back (std::move (o)); };
    }

    void script (std::initializer_list<juce::var> replies) { standIn->script (kGeneratePath, list (replies)); }

    // The count is the total since the vector was last cleared, not the number of further
    // outcomes.
    bool waitOutcomes (std::size_t count, int timeoutMs = 8000)
    {
        return CQ7Test::pumpUntil ([&] { return outcomes.size() >= count; }, timeoutMs);
    }

    // One request answered: its outcome (none when onDone never ran).
    std::optional<Outcome> ask (bool refine, const juce::String& prompt)
    {
        // Remembered first, so that outcomes of earlier requests cannot satisfy the wait.
        const auto before = outcomes.size();
        if (refine)
            processor.requestAIRefinement (prompt, collect());
        else
            processor.requestAIGeneration (prompt, collect());
        if (! waitOutcomes (before + 1))
            return std::nullopt;
        return outcomes.back();
    }

    int turns (int part) const { return processor.conversationTurnsAsArray (part).size(); }

    // Waits without running posted messages (a reply is then queued, not handled).
    static void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

    // Builds the JSON body alone; the caller wraps it with a status of 200 and, where needed, a
    // delay.
    static juce::var reply (const juce::var& parameters, const juce::String& name = "Scripted")
    {
        return object ({ { "status", "success" }, { "parameters", parameters }, { "suggested_preset_name", name } });
    }

    // The error is told inside the body while the outer status stays 200, so the client has to
    // read the JSON to notice it.
    static juce::var failure (std::initializer_list<std::pair<const char*, juce::var>> keys)
    {
        auto body = object (keys);
        return object ({ { "status", 200 }, { "body", body } });
    }
};
} // namespace

TEST_F (AiRequests, GenerateReplacesTheSoundOfThePlayingPart)
{
    AudioThread audio (processor, 0);
    audio.waitAudio (600);
    const auto before = audio.last (kQuarterSecond);
    // A silent start would make the last comparison pass for nothing, since half of zero is zero.
    ASSERT_GT (rms (before), 0.01);

    const auto historyBefore = processor.getHistory (0).size();
    const auto outcome = ask (false, "hollow fifth");
    ASSERT_TRUE (outcome.has_value());
    EXPECT_TRUE (outcome->ok) << outcome->message;
    EXPECT_EQ (outcome->presetName, "Stand-in Pad");
    EXPECT_EQ (outcome->part, 0);
    EXPECT_FALSE (processor.isAiBusy());

    // The part reads back the reply's values, snapped to their parameters.
    const std::pair<const char*, float> expected[] = {
        { "engine", 0.0f },          { "osc1Wave", 1.0f },   { "osc1Tune", 7.0f }, { "filterType", 1.0f },
        { "filterCutoff", 2400.0f }, { "filterReso", 0.3f }, { "aEnvS", 0.8f },    { "mixOsc2", 0.0f },
    };
    // Exact float equality is sound here because both sides went through the same snapping.
    for (auto& [id, value] : expected)
    {
        EXPECT_EQ (processor.getPatchValue (0, id, -99.0f), processor.snapPatchValue (id, value)) << id;
    }
    EXPECT_EQ (processor.getPatchValue (0, "osc1Pw"), processor.snapPatchValue ("osc1Pw", 0.3f));

    const auto& history = processor.getHistory (0);
    // One entry keeps the sound from before the change, so it can be gone back to, and one holds
    // the reply's sound.
    ASSERT_EQ (history.size(), historyBefore + 2);
    EXPECT_EQ (history.at (history.size() - 2).label, "pre-preset");
    EXPECT_EQ (history.at (history.size() - 1).label, "Stand-in Pad");
    EXPECT_EQ (turns (0), 1);
    EXPECT_EQ (processor.conversationTurnsAsArray (0)[0]["prompt"].toString(), "hollow fifth");
    EXPECT_EQ (processor.getLastPrompt (0), "hollow fifth");

    // Of these 700 ms the last 250 are compared, which leaves about 450 ms for the old sound to
    // fade out.
    audio.waitAudio (700);
    const auto after = audio.last (kQuarterSecond);
    EXPECT_GT (rms (after), 0.01) << "the held note goes on with the new sound";
    // Silence would pass this check too, which is why the level is checked just before.
    EXPECT_GE (rmsOfDifference (before, after), 0.5 * rms (before));
}

TEST_F (AiRequests, RefineMorphsTheCutoffDown)
{
    // Starting at 8000 Hz makes the drop to 300 Hz large enough to show clearly in the spectrum.
    rig.patch (0, "filterCutoff", 8000.0f);
    standIn->setAccount (
        object ({ { "refine_changes", object ({ { "filter", object ({ { "cutoff", 300.0 } }) } }) } }));
    AudioThread audio (processor, 0);
    audio.waitAudio (600);
    const auto before = audio.last (kQuarterSecond);

    const auto outcome = ask (true, "darker");
    ASSERT_TRUE (outcome.has_value());
    EXPECT_TRUE (outcome->ok) << outcome->message;
    EXPECT_EQ (outcome->presetName, "Stand-in Refined");

    // The morph runs on the message thread's timer for 500 ms.
    EXPECT_TRUE (processor.getParameterRamp().isRunning());
    EXPECT_TRUE (CQ7Test::pumpUntil ([&] { return ! processor.getParameterRamp().isRunning(); }, 2000));
    EXPECT_EQ (processor.getPatchValue (0, "filterCutoff"), processor.snapPatchValue ("filterCutoff", 300.0f));

    // Everything else the echo carried is where it was.
    const auto logged = generateRequests (*standIn);
    ASSERT_EQ (logged.size(), 1u);
    // The request carried the sound as it was before the change, so it serves as the reference for
    // what the morph must leave alone.
    const auto sent = AIParameterSet::fromJson (bodyOf (logged[0])["current_parameters"], {});
    // The cutoff was meant to move, and ids without a patch parameter have nothing to read back.
    for (auto& [id, value] : sent.values)
        if (id != "filterCutoff" && processor.findPatchParameter (id) != nullptr)
        {
            EXPECT_EQ (processor.getPatchValue (0, id), processor.snapPatchValue (id, value)) << id;
        }

    // The morph is over by now, so the last 250 of these 400 ms hold the settled sound.
    audio.waitAudio (400);
    const auto after = audio.last (kQuarterSecond);
    const double centroidBefore = spectralCentroid (before), centroidAfter = spectralCentroid (after);
    EXPECT_LE (centroidAfter, 0.5 * centroidBefore) << centroidBefore << " -> " << centroidAfter;
    EXPECT_EQ (turns (0), 1);
}

TEST_F (AiRequests, OneRequestAtATime)
{
    // The first is delayed past the second: it never answers.
    script ({ object ({ { "delay_ms", 3000 } }) });
    processor.requestAIGeneration ("first", collect());
    // The delayed reply must be taken by the first request before the second is sent, or the
    // second could get it instead.
    ASSERT_TRUE (waitForRequests (*standIn, 1));
    processor.requestAIGeneration ("second", collect());
    EXPECT_TRUE (processor.isAiBusy());
    ASSERT_TRUE (waitOutcomes (1));
    EXPECT_FALSE (processor.isAiBusy());
    CQ7Test::pumpFor (1500);
    ASSERT_EQ (outcomes.size(), 1u);
    EXPECT_EQ (processor.getLastPrompt (0), "second");
    EXPECT_EQ (processor.conversationTurnsAsArray (0)[0]["prompt"].toString(), "second");
    EXPECT_EQ (turns (0), 1);

    // The first's result already queued when the second is asked for: dropped, but its account
    // fields are applied; aiBusy stays set until the second's reply.
    outcomes.clear();
    auto& session = processor.getAccountSession();
    // A value neither reply carries, so that a 55 read later must have come from the stale reply.
    session.creditBalance.store (-1);
    const int requestsBefore = (int) generateRequests (*standIn).size();
    script ({ object ({}),
              object ({ { "delay_ms", 600 },
                        { "status", 200 },
                        { "body", reply (object ({ { "filter", object ({ { "cutoff", 500 } }) } }), "Second") } }) });
    processor.requestAIGeneration ("queued", collect());
    // Pumping here would deliver the first result before the second request exists, and nothing
    // would be stale.
    ASSERT_TRUE (waitForRequestsQueued (*standIn, (std::size_t) requestsBefore + 1));
    sleepMs (1000); // answered at once and posted; not handled yet
    processor.requestAIGeneration ("second again", collect());
    // The 400 ms limit is shorter than the second reply's 600 ms delay, so the checks that follow
    // look at the time between the two.
    CQ7Test::pumpUntil ([&] { return session.creditBalance.load() == 55; }, 400);
    EXPECT_EQ (session.creditBalance.load(), 55) << "the stale reply's bonus balance";
    EXPECT_TRUE (outcomes.empty());
    EXPECT_TRUE (processor.isAiBusy());
    ASSERT_TRUE (waitOutcomes (1));
    EXPECT_FALSE (processor.isAiBusy());
    CQ7Test::pumpFor (300);
    ASSERT_EQ (outcomes.size(), 1u);
    EXPECT_EQ (outcomes[0].presetName, "Second");
    // The two turns are "second" and "second again"; the dropped "queued" left none.
    EXPECT_EQ (turns (0), 2);
    EXPECT_EQ (processor.conversationTurnsAsArray (0)[1]["prompt"].toString(), "second again");
}

TEST_F (AiRequests, TheReplyGoesToThePartThatAsked)
{
    rig.patch (2, "filterCutoff", 8000.0f);
    // 5000 Hz differs from both ends of part 2's morph, 8000 and 300, so a change landing on the
    // wrong part would show.
    for (int part : { 5, 7 })
        rig.patch (part, "filterCutoff", 5000.0f);
    processor.setEditedPart (2);
    const auto untouched5 = AIParameterSet::captureSoundFrom (processor, 5, {});
    const auto untouched7 = AIParameterSet::captureSoundFrom (processor, 7, {});
    const int history5 = processor.getHistory (5).size(), history7 = processor.getHistory (7).size();
    const int history2 = processor.getHistory (2).size();

    AudioThread audio (processor, 2);
    audio.waitAudio (300);
    script ({ object ({ { "delay_ms", 400 } }) });
    processor.requestAIRefinement ("darker", collect());
    ASSERT_TRUE (waitForRequests (*standIn, 1));
    // Changed while the reply is still delayed, so a reply applied to the part being edited on
    // arrival would land on part 5.
    processor.setEditedPart (5);
    ASSERT_TRUE (waitOutcomes (1));
    EXPECT_TRUE (outcomes[0].ok) << outcomes[0].message;
    EXPECT_EQ (outcomes[0].part, 2);
    ASSERT_TRUE (processor.getParameterRamp().isRunning());
    processor.setEditedPart (7); // mid-morph
    EXPECT_TRUE (CQ7Test::pumpUntil ([&] { return ! processor.getParameterRamp().isRunning(); }, 2000));

    EXPECT_EQ (processor.getPatchValue (2, "filterCutoff"), processor.snapPatchValue ("filterCutoff", 300.0f));
    EXPECT_EQ (AIParameterSet::captureSoundFrom (processor, 5, {}).values, untouched5.values);
    EXPECT_EQ (AIParameterSet::captureSoundFrom (processor, 7, {}).values, untouched7.values);
    EXPECT_EQ (processor.getHistory (2).size(), history2 + 2);
    EXPECT_EQ (processor.getHistory (2).at (history2 + 1).label, "Stand-in Refined");
    EXPECT_EQ (processor.getHistory (5).size(), history5);
    EXPECT_EQ (processor.getHistory (7).size(), history7);
    EXPECT_EQ (turns (2), 1);
    EXPECT_EQ (turns (5), 0);
    EXPECT_EQ (turns (7), 0);
    EXPECT_EQ (processor.getLastPrompt (2), "darker");
    EXPECT_EQ (processor.getLastPrompt (5), "");
}

TEST_F (AiRequests, TurnsKeepTheLastFivePromptsThatMadeASound)
{
    // Odd numbers generate and even ones refine, so both kinds of request feed the same list of
    // turns.
    for (int n = 1; n <= 7; ++n)
    {
        const auto outcome = ask (n % 2 == 0, "p" + juce::String (n));
        ASSERT_TRUE (outcome.has_value());
        EXPECT_TRUE (outcome->ok) << n << ": " << outcome->message;
    }
    const auto logged = generateRequests (*standIn);
    ASSERT_EQ (logged.size(), 7u);
    EXPECT_FALSE (bodyOf (logged[0]).getDynamicObject()->hasProperty ("conversation_history"));
    const auto seventh = bodyOf (logged[6])["conversation_history"];
    ASSERT_EQ (seventh.size(), 5);
    // The seventh request was sent when six turns had been made and p1 had dropped out, so it
    // carries p2 to p6. Its own prompt joins after the reply, leaving p3 to p7.
    for (int n = 0; n < 5; ++n)
    {
        EXPECT_EQ (seventh[n]["prompt"].toString(), "p" + juce::String (n + 2));
    }
    EXPECT_EQ (processor.conversationTurnsAsArray (0)[4]["prompt"].toString(), "p7");

    // On another part: a failed, a stale and a soundless reply add no turn.
    processor.setEditedPart (2);
    script ({ object ({ { "drop", "before_headers" } }) });
    ASSERT_TRUE (ask (false, "lost").has_value());
    script ({ object ({ { "delay_ms", 3000 } }),
              object ({ { "status", 200 },
                        { "body", reply (object ({ { "global", object ({ { "transpose", 2 } }) } })) } }) });
    processor.requestAIGeneration ("stale", collect());
    // Seven requests on part 0, then "lost" and "stale", make nine.
    ASSERT_TRUE (waitForRequests (*standIn, 9));
    const auto soundless = ask (false, "soundless");
    ASSERT_TRUE (soundless.has_value());
    EXPECT_EQ (soundless->errorCode, "ai_no_sound");
    CQ7Test::pumpFor (200);
    EXPECT_EQ (turns (2), 0);
    EXPECT_EQ (turns (0), 5);
}

TEST_F (AiRequests, EveryErrorPathReachesOnDone)
{
    // The text in `what` names the case in a failure message and is also sent as the prompt.
    struct Case
    {
        const char* what;
        juce::var script;
        const char* errorCode;
        const char* message;
        bool promptIssue;
        const char* upgradeUrl;
        const char* topUpUrl;
    };
    // The last two cases report success in their bodies and must still end as errors: one has text
    // where the parameters belong, the other has settings that make no sound.
    const Case cases[] = {
        { "dropped", object ({ { "drop", "before_headers" } }), "network_unreachable", "Network unreachable", false, "",
          "" },
        { "usage limit",
          failure ({ { "status", "error" },
                     { "error_code", "usage_limit" },
                     { "message", "Weekly limit reached." },
                     { "upgrade_url", "https://cq7-service.test/plans" } }),
          "usage_limit", "Weekly limit reached.", false, "https://cq7-service.test/plans", "" },
        { "no credits",
          failure ({ { "status", "error" },
                     { "error_code", "no_credits" },
                     { "message", "Not enough credits." },
                     { "top_up_url", "https://cq7-service.test/top-up" } }),
          "no_credits", "Not enough credits.", false, "", "https://cq7-service.test/top-up" },
        { "prompt issue",
          failure ({ { "status", "error" },
                     { "error_code", "prompt_issue" },
                     { "message", "Say more." },
                     { "prompt_issue", true } }),
          "prompt_issue", "Say more.", true, "", "" },
        { "bad parameters", failure ({ { "status", "success" }, { "parameters", "none" } }), "bad_parameters",
          "Parameter parse failed", false, "", "" },
        { "no sound",
          object ({ { "status", 200 },
                    { "body", reply (object ({ { "global", object ({ { "transpose", 3 }, { "mpe", 1 } }) } })) } }),
          "ai_no_sound", "The response carried no sound.", true, "", "" },
    };
    // Taken once and compared after the whole loop, so a change made by any one of the cases is
    // caught.
    const auto soundBefore = AIParameterSet::captureSoundFrom (processor, 0, {});
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        script ({ c.script });
        const auto outcome = ask (false, c.what);
        ASSERT_TRUE (outcome.has_value());
        EXPECT_FALSE (outcome->ok);
        EXPECT_EQ (outcome->errorCode, c.errorCode);
        EXPECT_EQ (outcome->message, c.message);
        EXPECT_EQ (outcome->promptIssue, c.promptIssue);
        EXPECT_EQ (outcome->upgradeUrl, c.upgradeUrl);
        EXPECT_EQ (outcome->topUpUrl, c.topUpUrl);
        EXPECT_EQ (outcome->presetName, "");
        EXPECT_FALSE (processor.isAiBusy());
    }
    EXPECT_EQ (AIParameterSet::captureSoundFrom (processor, 0, {}).values, soundBefore.values);
    EXPECT_EQ (turns (0), 0);

    // A token the service no longer knows: the session is signed out before onDone runs.
    auto& session = processor.getAccountSession();
    signIn ("revoked-token-of-this-session");
    bool signedOutWhenDone = false;
    processor.requestAIGeneration ("x",
                                   [&] (Outcome o)
                                   {
                                       // Read inside the callback because the order matters:
                                       // looking after the wait could not tell a sign-out before
                                       // onDone from one after it.
                                       signedOutWhenDone = session.token.isEmpty();
                                       outcomes.push_back (std::move (o));
                                   });
    // Six cases and this request make seven outcomes.
    ASSERT_TRUE (waitOutcomes (std::size (cases) + 1));
    EXPECT_EQ (outcomes.back().errorCode, "invalid_token");
    EXPECT_TRUE (signedOutWhenDone);
    juce::File accountFile;
    juce::String lockName;
    CQ7AccountSession::resolveSettingsFile (accountFile, lockName);
    // The sign-out must reach the disk too: either the file is gone or a new session cannot be
    // restored from it.
    EXPECT_FALSE (accountFile.existsAsFile() &&
                  CQ7AccountSession().restoreFrom (*juce::XmlDocument::parse (accountFile)));

    // One replaced meanwhile by another sign-in is left alone.
    signIn ("revoked-token-of-an-old-session");
    script ({ object ({ { "delay_ms", 500 } }) });
    processor.requestAIGeneration ("y", collect());
    ASSERT_TRUE (waitForRequests (*standIn, std::size (cases) + 2));
    const auto fresh = standIn->issueToken();
    // Signs in again while the old token's request is still waiting. Its reply still reports
    // invalid_token, but must not clear a token it was not sent with.
    signIn (fresh);
    ASSERT_TRUE (waitOutcomes (std::size (cases) + 2));
    EXPECT_EQ (outcomes.back().errorCode, "invalid_token");
    EXPECT_EQ (session.token, fresh);
}

TEST_F (AiRequests, AccountFieldsOfTheReply)
{
    auto& session = processor.getAccountSession();
    // Differs from both balances in the reply. The outcome reports the 12 credits, while the
    // session takes the bonus balance of 30.
    session.creditBalance.store (3);
    script ({ object ({ { "status", 200 },
                        { "body", object ({ { "status", "success" },
                                            { "parameters", object ({ { "filter", object ({ { "cutoff", 700 } }) } }) },
                                            { "credit_balance", 12 },
                                            { "bonus_balance", 30 },
                                            { "plan", "free" },
                                            { "top_up_url", "https://elsewhere.example/top-up" } }) } }) });
    const int saves = CQ7AccountSession::savesForTests.load();
    const auto outcome = ask (false, "bright");
    ASSERT_TRUE (outcome.has_value());
    EXPECT_TRUE (outcome->ok);
    EXPECT_EQ (outcome->creditBalance, 12);
    EXPECT_EQ (session.creditBalance.load(), 30);
    EXPECT_EQ (CQ7AccountSession::savesForTests.load(), saves + 1) << "one save per reply";
    EXPECT_EQ (session.plan.load(), 1);
    EXPECT_EQ (session.topUpUrl, "https://cq7-service.test/plans") << "an untrusted link is not taken";

    juce::File accountFile;
    juce::String lockName;
    CQ7AccountSession::resolveSettingsFile (accountFile, lockName);
    // Reading the file into a new session shows that the balance was saved and not just held in
    // memory.
    CQ7AccountSession stored;
    auto root = juce::XmlDocument::parse (accountFile);
    ASSERT_NE (root, nullptr);
    ASSERT_TRUE (stored.restoreFrom (*root));
    EXPECT_EQ (stored.creditBalance.load(), 30);

    // A trusted link is taken.
    script ({ object (
        { { "status", 200 },
          { "body", object ({ { "status", "error" }, { "top_up_url", "https://cq7-service.test/credits" } }) } }) });
    // This reply is an error, yet its account fields are still applied.
    ASSERT_TRUE (ask (false, "again").has_value());
    EXPECT_EQ (session.topUpUrl, "https://cq7-service.test/credits");
}

TEST_F (AiRequests, StandardErrorLinesAreExact)
{
    std::string said;
    {
        CQ7Test::StandardErrorCapture errors;
        ASSERT_TRUE (ask (false, "pad").has_value());
        ASSERT_TRUE (ask (true, "darker").has_value());
        // A dropped connection brings no response, so the exact comparison below expects no line
        // for it.
        script ({ object ({ { "drop", "before_headers" } }) });
        ASSERT_TRUE (ask (false, "lost").has_value());
        said = errors.finish();
    }
    // The stand-in's sound names 13 values; a refinement's echo the whole schema: 310 fields, the
    // engine and 24 modulation values.
    EXPECT_EQ (said, "CQ7 AI GENERATE: response carried 13 parameter values\n"
                     "CQ7 AI REFINE: response carried 335 parameter values\n");
}

TEST_F (AiRequests, ShutdownAndReleaseMidRequest)
{
    // Destroyed while the reply is delayed: nothing is delivered, and it returns promptly.
    script ({ object ({ { "delay_ms", 5000 } }) });
    processor.requestAIGeneration ("a", collect());
    ASSERT_TRUE (waitForRequests (*standIn, 1));
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        rig.processor.reset();
        // Well under the 5000 ms delay, so the destructor cannot have waited for the reply.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1500.0);
    }
    CQ7Test::pumpFor (300);
    EXPECT_TRUE (outcomes.empty());

    // A result already queued when the processor goes: onDone gets the outcome, nothing applied.
    rig.processor = std::make_unique<CaldrixAudioProcessor>();
    CQ7Test::pumpMessages();
    rig.processor->getAccountSession().token = standIn->issueToken();
    // Not the part a new processor would be expected to report by chance, so the 4 in the outcome
    // shows that the asking part was kept.
    rig.processor->setEditedPart (4);
    rig.processor->requestAIGeneration ("b", collect());
    ASSERT_TRUE (waitForRequestsQueued (*standIn, 2));
    sleepMs (1000); // answered and posted, not handled
    rig.processor.reset();
    CQ7Test::pumpFor (300);
    ASSERT_EQ (outcomes.size(), 1u);
    // The service did answer with success, so the outcome is ok; the empty preset name is what
    // shows that the sound was not applied.
    EXPECT_TRUE (outcomes[0].ok);
    EXPECT_EQ (outcomes[0].presetName, "") << "nothing was applied";
    EXPECT_EQ (outcomes[0].part, 4);

    // Released mid-request: the client retires at once and nothing is delivered.
    outcomes.clear();
    rig.processor = std::make_unique<CaldrixAudioProcessor>();
    CQ7Test::pumpMessages();
    rig.prepare (kRate, kBlock);
    rig.processor->getAccountSession().token = standIn->issueToken();
    script ({ object ({ { "delay_ms", 2000 } }) });
    rig.processor->requestAIGeneration ("c", collect());
    ASSERT_TRUE (waitForRequests (*standIn, 3));
    EXPECT_TRUE (rig.processor->isAiBusy());
    const auto start = juce::Time::getMillisecondCounterHiRes();
    rig.processor->releaseResources();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 250.0) << "far from the second a join would take";
    EXPECT_FALSE (rig.processor->isAiBusy());
    // Longer than the 2000 ms delay, so a late reply would have had time to arrive.
    CQ7Test::pumpFor (2500);
    EXPECT_TRUE (outcomes.empty());
}

TEST_F (AiRequests, AudioThreadNeitherAllocatesNorWaits)
{
    rig.patch (0, "filterCutoff", 8000.0f);
    AudioThread audio (processor, 0);
    audio.waitAudio (300);

    // A generate with its switch fade, a refine with its morph, a superseded request.
    auto generated = ask (false, "pad");
    ASSERT_TRUE (generated.has_value());
    EXPECT_TRUE (generated->ok);
    audio.waitAudio (200);
    auto refined = ask (true, "darker");
    ASSERT_TRUE (refined.has_value());
    EXPECT_TRUE (refined->ok);
    script ({ object ({ { "delay_ms", 3000 } }) });
    processor.requestAIGeneration ("superseded", collect());
    // Generate, refine and this one make three. It has to be in flight before the next request can
    // supersede it.
    ASSERT_TRUE (waitForRequests (*standIn, 3));
    ASSERT_TRUE (ask (false, "newest").has_value());
    CQ7Test::pumpUntil ([&] { return ! processor.getParameterRamp().isRunning(); }, 2000);

    // Blocks keep coming while the message thread holds each lock the AI path takes.
    for (auto* lock :
         { &processor.getPatchLock(), &processor.getPromptLockForTests(), &processor.getNamesLockForTests() })
    {
        const int before = audio.blocks();
        {
            const juce::ScopedLock hold (*lock);
            sleepMs (200);
        }
        // 200 ms hold about 18.7 blocks of 10.67 ms. Asking for 12 leaves room for scheduling
        // delays, while a block waiting on the lock would stall the count.
        EXPECT_GE (audio.blocks() - before, 12);
    }
    audio.waitAudio (100);
    // Joined before the total is read, so no block can still add to it.
    audio.stop();
    // Where malloc is not counted, a zero would prove too little, so the check is left out.
    if (AllocationCounting::countsMalloc())
    {
        EXPECT_EQ (audio.allocations(), 0);
    }
}

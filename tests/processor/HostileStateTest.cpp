#include "processor/PluginProcessor.h"

#include "params/CQ7IDs.h"
#include "support/JuceAssertions.h"
#include "support/MessagePump.h"
#include "support/Slowdown.h"
#include "support/StateFuzzCorpus.h"
#include "support/StateSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

// States a host, a damaged file or a fuzzer may hand the instance. Every one is refused with one
// line and changes nothing, or is restored in time linear in its size; nothing reads past the data.
namespace
{
using CQ7Test::Snapshot;
using CQ7Test::StandardErrorCapture;
namespace Fuzz = CQ7Test::StateFuzz;

constexpr const char* kRefusal =
    "CQ7 state not opened: the data is not an XML plugin state -- starting from the default sound\n";

// CPU time of this thread: other processes on a loaded machine do not count against the bound.
double threadMilliseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1000.0 * (double) t.tv_sec + (double) t.tv_nsec / 1.0e6;
}

double millisecondsFor (const std::function<void()>& work)
{
    const double start = threadMilliseconds();
    work();
    return threadMilliseconds() - start;
}

juce::MemoryBlock save (CaldrixAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (CaldrixAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

std::string replaced (std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find (from);
    EXPECT_NE (at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace (at, from.size(), to);
    return text;
}

// Exactly one rejection line, whatever its reason.
bool isOneRejectionLine (const std::string& output)
{
    const std::string head = "CQ7 state not opened: ", tail = " -- starting from the default sound\n";
    return output.size() > head.size() + tail.size() && output.rfind (head, 0) == 0 &&
           output.compare (output.size() - tail.size(), tail.size(), tail) == 0 &&
           output.find ('\n') == output.size() - 1;
}

std::string repeat (const std::string& piece, int times)
{
    std::string text;
    text.reserve (piece.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

int countOf (const std::string& text, const std::string& piece)
{
    int n = 0;
    for (auto at = text.find (piece); at != std::string::npos; at = text.find (piece, at + piece.size()))
        ++n;
    return n;
}

struct HostileState : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    CaldrixAudioProcessor processor;

    void SetUp() override
    {
        // A configured instance: prompts and names (with characters that need references), sounds,
        // an edit history, host values, bindings and quick controls.
        auto text = Fuzz::textOf (save (processor));
        text = replaced (text, "<part index=\"0\" assigned=\"0\"",
                         "<part index=\"0\" assigned=\"1\" lastPrompt=\"warm &amp; &lt;wide&gt; &#233;\"");
        text = replaced (text, "<part index=\"9\" assigned=\"0\"",
                         "<part index=\"9\" assigned=\"1\" presetName=\"Nine &quot;9&quot;\" lastPrompt=\"ninth\"");
        restore (processor, Fuzz::containerOf (text));
        ASSERT_EQ (processor.getPartName (9), "Nine \"9\"");
        processor.setEditedPart (9);
        edit ("filterCutoff", 999.0f);
        edit ("fxSlot5", (float) FxKind::Reverb);
        processor.setPatchValue (3, "osc2Detune", -11.0f);
        setHost ("part10Level", -3.0f);
        setHost ("part1QC1", 0.25f);
        setHost ("part4Mute", 1.0f);
        processor.setMaxVoices (200);
        processor.getMidiLearn().bind (20, "filterCutoff");
        processor.assignQuickControl (9, 1, "filterReso");
        processor.timerCallback();
        ASSERT_EQ (processor.getHistory (9).size(), 3);
    }

    void setHost (const juce::String& id, float plain)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    void edit (const juce::String& id, float value)
    {
        processor.beginManualEdit();
        processor.setPatchValue (processor.getEditedPart(), id, value);
        processor.endManualEdit();
    }

    std::vector<float> hostValues()
    {
        std::vector<float> values;
        for (auto* parameter : processor.getParameters())
            values.push_back (parameter->getValue());
        return values;
    }
};

struct Refused
{
    std::string name;
    juce::MemoryBlock block;
};

juce::MemoryBlock withLength (const juce::MemoryBlock& block, std::uint32_t length)
{
    juce::MemoryBlock copy (block);
    auto* bytes = static_cast<std::uint8_t*> (copy.getData());
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (std::uint8_t) (length >> (8 * i));
    return copy;
}
} // namespace

// Each refused state writes exactly the one line and leaves every value, host parameter, part,
// binding, quick control and history as it was, in well under the time a host would notice.
TEST_F (HostileState, RefusedStatesChangeNothing)
{
    const auto valid = save (processor);
    const auto text = Fuzz::textOf (valid);
    const auto promptAt = text.find ("lastPrompt=\"warm") + 12;
    const auto qcAt = text.find ("id=\"part1QC1\"");
    ASSERT_NE (qcAt, std::string::npos);

    std::vector<Refused> cases {
        { "cut reference &# ends the text", Fuzz::containerOf (text.substr (0, promptAt) + "warm&#") },
        { "cut reference &#x ends the text", Fuzz::containerOf (text.substr (0, promptAt) + "warm&#x") },
        { "cut reference &#x1 ends the text", Fuzz::containerOf (text.substr (0, promptAt) + "warm&#x1") },
        { "reference without ';'", Fuzz::containerOf (replaced (text, "&amp;", "&amp x")) },
        { "unknown reference", Fuzz::containerOf (replaced (text, "&amp;", "&bogus;")) },
        { "reference to character 0", Fuzz::containerOf (replaced (text, "&amp;", "&#0;")) },
        { "reference to a surrogate", Fuzz::containerOf (replaced (text, "&amp;", "&#xD800;")) },
        { "reference beyond Unicode", Fuzz::containerOf (replaced (text, "&amp;", "&#1114112;")) },
        { "zero byte after the quick-control values",
          Fuzz::containerOf (text.substr (0, qcAt) + std::string (1, '\0') + text.substr (qcAt)) },
        { "zero byte after the root", Fuzz::containerOf (text + std::string (1, '\0') + "<x/>") },
        { "overlong UTF-8", Fuzz::containerOf (replaced (text, "Nine", "N\xc0\xafne")) },
        { "UTF-8 of a surrogate", Fuzz::containerOf (replaced (text, "Nine", "N\xed\xa0\x80ne")) },
        { "UTF-8 cut at the end", Fuzz::containerOf (text + "\xc3") },
        { "2,000 nested elements in 6 kB",
          Fuzz::containerOf ("<CQ7 stateVersion=\"2\"><parts>" + repeat ("<a>", 2000)) },
        { "30,000 nested elements, closed",
          Fuzz::containerOf ("<CQ7 stateVersion=\"2\"><parts>" + repeat ("<a>", 30000) + repeat ("</a>", 30000) +
                             "</parts></CQ7>") },
        { "nine levels",
          Fuzz::containerOf (
              "<CQ7 stateVersion=\"2\"><parts><a><b><c><d><e><f><g></g></f></e></d></c></b></a></parts></CQ7>") },
        { "over the size cap",
          Fuzz::containerOf (replaced (text, "lastPrompt=\"warm",
                                       "lastPrompt=\"" + std::string ((size_t) CQ7Limits::kMaxStateBytes, 'w'))) },
        { "DOCTYPE with entities", Fuzz::containerOf ("<?xml version=\"1.0\"?><!DOCTYPE CQ7 [<!ENTITY a \"&a;&a;\">]>" +
                                                      text.substr (text.find ("<CQ7"))) },
        { "comment", Fuzz::containerOf (replaced (text, "<parts ", "<!-- note --><parts ")) },
        { "CDATA", Fuzz::containerOf (replaced (text, "<parts ", "<![CDATA[x]]><parts ")) },
        { "text between elements", Fuzz::containerOf (replaced (text, "<parts ", "hello<parts ")) },
        { "closing tag of another name", Fuzz::containerOf (replaced (text, "</parts>", "</part>")) },
        { "text after the root", Fuzz::containerOf (text + "<CQ7/>") },
        { "no closing tags", Fuzz::containerOf (text.substr (0, text.rfind ("</parts>"))) },
        { "length field 0", withLength (valid, 0) },
        { "length field 0xffffffff", withLength (valid, 0xffffffffu) },
    };
    // A state cut short while its length field still counts the cut bytes.
    for (int cut = 2; cut <= 14; ++cut)
        cases.push_back ({ "cut by " + std::to_string (cut) + " bytes",
                           juce::MemoryBlock (valid.getData(), valid.getSize() - (size_t) cut) });

    const double bound = 100.0 * CQ7Test::slowdown();
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Snapshot before (processor);
        const auto startup = processor.getStartupSoundState();
        StandardErrorCapture capture;
        const double ms = millisecondsFor ([&] { restore (processor, c.block); });
        CQ7Test::pumpMessages();
        EXPECT_EQ (capture.finish(), kRefusal);
        EXPECT_EQ (processor.getStartupSoundState(), startup);
        Snapshot (processor).expectSameAs (before);
        EXPECT_LT (ms, bound);
        std::printf ("  %-45s %7.2f ms (%zu bytes)\n", c.name.c_str(), ms, c.block.getSize());
    }

    // The valid state itself is still restored.
    StandardErrorCapture capture;
    restore (processor, valid);
    EXPECT_EQ (capture.finish(), "");
}

// A host may restore on a thread of its own with a small stack. Reading a state never recurses, so
// nesting costs no stack: 2,000 levels in 6 kB are refused there like anywhere else, and a real
// state restores.
TEST_F (HostileState, DeepNestingOnAHostThreadWithA512kBStack)
{
    const auto valid = save (processor);
    const auto nested = Fuzz::containerOf ("<CQ7 stateVersion=\"2\"><parts>" + repeat ("<a>", 2000) +
                                           repeat ("</a>", 2000) + "</parts></CQ7>");

    struct HostThread : juce::Thread
    {
        HostThread (CaldrixAudioProcessor& p, const juce::MemoryBlock& b)
            : juce::Thread ("host", 512 * 1024), processor (p), block (b)
        {}
        void run() override { restore (processor, block); }
        CaldrixAudioProcessor& processor;
        const juce::MemoryBlock& block;
    };

    for (const auto* block : { &nested, &valid })
    {
        const int counter = processor.getChangeCounter();
        StandardErrorCapture capture;
        HostThread host (processor, *block);
        ASSERT_TRUE (host.startThread());
        ASSERT_TRUE (host.waitForThreadToExit (10000));
        CQ7Test::pumpMessages();
        const bool refused = block == &nested;
        EXPECT_EQ (capture.finish(), refused ? kRefusal : "");
        EXPECT_EQ (processor.getChangeCounter() != counter, ! refused);
    }
}

// Large states of what a fuzzer sends are read in one pass: unknown or repeated attributes and
// elements are passed over, references decode in linear time. A megabyte is restored in a small
// fraction of a second, and what the state means is still restored.
TEST_F (HostileState, LargeStatesRestoreInLinearTime)
{
    const auto text = Fuzz::textOf (save (processor));
    const auto partTag = "<part index=\"3\" ";
    auto withPartAttributes = [&] (const std::string& attributes)
    { return replaced (text, partTag, partTag + attributes); };

    std::string unknown, repeated, references, params, bindings;
    for (int i = 0; i < 60000; ++i)
        unknown += "x" + std::to_string (i) + "=\"1\" ";
    for (int i = 0; i < 60000; ++i)
        repeated += "filterCutoff=\"" + std::to_string (100 + i % 9) + "\" ";
    for (int i = 0; i < 180000; ++i)
        references += i % 2 == 0 ? "&amp;" : "&#233;";
    const auto manyReferences = repeat ("&amp;", 750000); // 3.75 MB, under the cap
    for (int i = 0; i < 20000; ++i)
        params += "<PARAM id=\"" + std::string (i % 2 == 0 ? "masterVolume" : "noSuchParameter") + "\" value=\"-" +
                  std::to_string (i % 50) + "\"><PARAM id=\"part1Level\" value=\"-30\"/></PARAM>";
    for (int i = 0; i < 30000; ++i)
        bindings += "<Binding cc=\"" + std::to_string (i % 130) + "\" param=\"osc1Tune\"/>";

    const struct
    {
        const char* name;
        std::string text;
        std::function<void()> check;
    } cases[] = {
        { "a part with 60,000 unknown attributes", withPartAttributes (unknown + "osc1Tune=\"5\" "),
          [&] { EXPECT_FLOAT_EQ (processor.getPatchValue (3, "osc1Tune"), 5.0f); } },
        { "a part with one attribute 60,000 times", withPartAttributes (repeated),
          [&] { EXPECT_NEAR (processor.getPatchValue (3, "filterCutoff"), 100.0f, 0.01f); } }, // the first counts
        { "a prompt of 180,000 references", withPartAttributes ("lastPrompt=\"" + references + "\" "),
          [&] { EXPECT_EQ (processor.getLastPrompt (3).length(), 180000); } },
        { "a prompt of 750,000 references", withPartAttributes ("lastPrompt=\"" + manyReferences + "\" "),
          [&] { EXPECT_EQ (processor.getLastPrompt (3).length(), 750000); } },
        { "20,000 host-value elements, nested", replaced (text, "<MidiLearn", params + "<MidiLearn"),
          [&]
          { EXPECT_FLOAT_EQ (processor.getParameterTree().getRawParameterValue ("masterVolume")->load(), -48.0f); } },
        { "30,000 bindings", replaced (text, "<MidiLearn>", "<MidiLearn>" + bindings),
          [&] { EXPECT_EQ (processor.getMidiLearn().boundController ("osc1Tune"), 0); } },
    };

    const double bound = 250.0 * CQ7Test::slowdown();
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto block = Fuzz::containerOf (c.text);
        StandardErrorCapture capture;
        const double ms = millisecondsFor ([&] { restore (processor, block); });
        EXPECT_EQ (capture.finish(), "");
        EXPECT_EQ (processor.getStartupSoundState(), CaldrixAudioProcessor::startupRestored);
        c.check();
        EXPECT_LT (ms, bound);
        std::printf ("  %-45s %7.2f ms (%zu bytes)\n", c.name, ms, block.getSize());
    }
}

// A NaN from a host, or a value that is not a number in a state, is never stored: the parameter
// keeps its value, and the next save writes numbers only.
TEST_F (HostileState, NonFiniteValuesAreNeverStored)
{
    const auto before = hostValues();
    {
        // The framework's range asserts on a NaN in a Debug build before the parameter can refuse it.
        CQ7Test::JuceAssertions::Expected hostInput;
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    }
    EXPECT_EQ (hostValues(), before);
    int reportingNan = 0;
    for (auto* parameter : processor.getParameters())
        reportingNan += std::isnan (parameter->getValue()) ? 1 : 0;
    EXPECT_EQ (reportingNan, 0);
    for (auto* id : { "masterVolume", "part10Level", "part1QC1", "part4Mute", "part3Output" })
        EXPECT_TRUE (std::isfinite (processor.getParameterTree().getRawParameterValue (id)->load())) << id;

    // Every host value "nan", "inf" or "-inf" in a state, and sound values that are no numbers.
    auto text = Fuzz::textOf (save (processor));
    const char* junk[] = { "nan", "inf", "-inf", "NaN" };
    int k = 0;
    for (auto at = text.find ("value=\""); at != std::string::npos; at = text.find ("value=\"", at + 1))
    {
        const auto end = text.find ('"', at + 7);
        text.replace (at + 7, end - at - 7, junk[k++ % 4]);
    }
    text = replaced (text, "<part index=\"3\" ", "<part index=\"3\" filterCutoff=\"nan\" osc1Tune=\"inf\" ");
    StandardErrorCapture capture;
    restore (processor, Fuzz::containerOf (text));
    EXPECT_EQ (capture.finish(), "");
    EXPECT_EQ (hostValues(), before);
    CaldrixAudioProcessor reference;
    EXPECT_EQ (processor.getPatchValue (3, "filterCutoff"), reference.getPatchValue (3, "filterCutoff"));
    EXPECT_EQ (processor.getPatchValue (3, "osc1Tune"), reference.getPatchValue (3, "osc1Tune"));

    const auto saved = Fuzz::textOf (save (processor));
    EXPECT_EQ (countOf (saved, "nan"), 0);
    EXPECT_EQ (countOf (saved, "inf"), 0);
}

// A save writes each host parameter exactly once, as a plain element: unknown, repeated and
// nested host-value elements a state brought in are not kept, so the state does not grow.
TEST_F (HostileState, SaveWritesEachKnownParameterOnce)
{
    const auto clean = save (processor);
    std::string junk;
    for (int i = 0; i < 300; ++i)
        junk += "<PARAM id=\"unknown" + std::to_string (i) +
                "\" value=\"1\"/><PARAM id=\"part2Pan\" value=\"0.5\">"
                "<PARAM id=\"part2Level\" value=\"-6\"/></PARAM><PARAM value=\"3\"/><param id=\"part5Solo\"/>";

    auto block = clean;
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        restore (processor, Fuzz::containerOf (replaced (Fuzz::textOf (block), "<MidiLearn", junk + "<MidiLearn")));
        block = save (processor);
    }

    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    std::map<juce::String, int> seen;
    for (auto* child : xml->getChildIterator())
        if (child->getTagName() == "PARAM")
        {
            ++seen[child->getStringAttribute ("id")];
            EXPECT_EQ (child->getNumChildElements(), 0);
            EXPECT_EQ (child->getNumAttributes(), 2);
        }
    EXPECT_EQ ((int) seen.size(), (int) processor.getParameters().size());
    for (auto& [id, count] : seen)
        EXPECT_EQ (count, 1) << id;

    // The repeated element's last value counts; a listed parameter without a value takes its default.
    EXPECT_FLOAT_EQ (processor.getParameterTree().getRawParameterValue ("part2Pan")->load(), 0.5f);
    EXPECT_EQ (processor.getParameterTree().getRawParameterValue ("part5Solo")->load(), 0.0f);
    EXPECT_EQ (processor.getParameterTree().getRawParameterValue ("part2Level")->load(), 0.0f); // nested: not read
    std::printf ("  clean state %zu bytes, after five junk restores %zu bytes\n", clean.getSize(), block.getSize());
    EXPECT_LE (block.getSize(), clean.getSize() + 16);
}

// The fuzz corpus through the host's entry point: every case is refused with one line and no
// change, or restored; host values stay numbers and switches stay 0 or 1; nothing takes long.
// CTest runs a short form; CQ7_STATE_FUZZ=full runs every truncation and a few hundred cases of
// each other kind (scripts/fuzz-state runs that under AddressSanitizer).
TEST_F (HostileState, FuzzCorpus)
{
    const bool full =
        std::getenv ("CQ7_STATE_FUZZ") != nullptr && std::string (std::getenv ("CQ7_STATE_FUZZ")) == "full";
    Fuzz::Options options;
    if (full)
    {
        options.perKind = 300;
        options.everyLength = true;
        options.largestCount = 200000;
    }
    const auto valid = save (processor);

    // Descriptor 2 goes to a file for the whole run; each case's lines are read back as they come.
    std::fflush (stderr);
    FILE* sink = std::tmpfile();
    ASSERT_NE (sink, nullptr);
    const int saved = dup (2);
    dup2 (fileno (sink), 2);
    long readUpTo = 0;
    auto newLines = [&]
    {
        std::fflush (stderr);
        const long end = lseek (fileno (sink), 0, SEEK_END);
        std::string bytes ((size_t) (end - readUpTo), '\0');
        if (! bytes.empty())
            (void) pread (fileno (sink), bytes.data(), bytes.size(), readUpTo);
        readUpTo = end;
        return bytes;
    };

    struct Tally
    {
        int refused = 0, restored = 0;
        double slowest = 0.0;
    };
    std::map<Fuzz::Kind, Tally> tally;
    int failures = 0;
    const double bound = 500.0 * CQ7Test::slowdown();

    Fuzz::generate (
        valid, options,
        [&] (const Fuzz::Case& c)
        {
            if (failures > 20)
                return;
            const auto before = hostValues();
            const int counter = processor.getChangeCounter();
            const int voices = processor.getMaxVoices();
            const double ms = millisecondsFor ([&] { restore (processor, c.block); });
            const auto lines = newLines();
            const bool accepted = processor.getChangeCounter() != counter;

            auto& t = tally[c.kind];
            t.slowest = std::max (t.slowest, ms);
            (accepted ? t.restored : t.refused)++;

            std::string problem;
            if (accepted && ! lines.empty())
                problem = "restored with output: " + lines;
            else if (! accepted && ! isOneRejectionLine (lines))
                problem = "refused with output: " + lines;
            else if (! accepted && (hostValues() != before || processor.getMaxVoices() != voices))
                problem = "refused but changed";
            else if (ms > bound)
                problem = "took " + std::to_string (ms) + " ms";
            for (auto* parameter : processor.getParameters())
                if (! std::isfinite (parameter->getValue()) ||
                    (parameter->isBoolean() && parameter->getValue() != 0.0f && parameter->getValue() != 1.0f))
                    problem = "host value " + std::to_string (parameter->getValue());
            if (! problem.empty())
            {
                ++failures;
                ADD_FAILURE() << Fuzz::nameOf (c.kind) << " #" << c.number << ": " << problem;
            }
        });

    std::fflush (stderr);
    dup2 (saved, 2);
    close (saved);
    std::fclose (sink);
    CQ7Test::pumpMessages();

    for (auto& [kind, t] : tally)
        std::printf ("  %-16s %6d refused %6d restored, slowest %7.2f ms\n", Fuzz::nameOf (kind), t.refused, t.restored,
                     t.slowest);
    EXPECT_EQ (tally.size(), std::size (Fuzz::kKinds));
    EXPECT_GT (tally[Fuzz::Kind::mutatedXml].refused, 0);
    EXPECT_GT (tally[Fuzz::Kind::flippedBytes].restored, 0);
}

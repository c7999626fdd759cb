/*
 * Renders audio through synth instances and reports what it costs, as rows of a BenchRig report.
 * Each figure function asks settings.wanted before it builds an instance, lets the sounds settle
 * with a short untimed render, starts the notes and times only what follows. Figures 1 and 4 run
 * without helpers and read the calling thread's CPU clock; figure 3 reads the process's clock, so
 * that helper threads are counted. fullInstance also changes a global core-count override around
 * each setup, so its setups cannot run side by side. ScratchHome swaps the HOME variable for as
 * long as it lives.
 */
#include "BenchFigures.h"

#include "BenchFixtures.h"
#include "MessagePump.h"
#include "platform/CQ7Platform.h"
#include "presets/CQ7FactoryPresets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_DUMP_STATS
#endif

namespace BenchFigures
{
namespace
{
using BenchRig::Instance;
using BenchRig::Row;

// A fresh instance at `rate` and `block`, helpers off, with `sounds` on the first parts (one sound
// per part, repeated to fill `parts`).
std::unique_ptr<Instance> instanceWith (const std::vector<const BenchFixtures::Sound*>& sounds, int parts,
                                        double rate = 48000.0, int block = 512, bool multicore = false)
{
    // Sounds are dealt out in turn: with 4 sounds, part 5 gets sounds[1]. The list must not be
    // empty, as its size is the divisor.
    auto instance = std::make_unique<Instance>();
    instance->processor->setMulticore (multicore);
    instance->prepare (rate, block);
    for (int p = 0; p < parts; ++p)
        instance->apply (p, sounds[(size_t) p % sounds.size()]->values);
    // Messages are pumped before and after a 50 ms render, so that work posted by applying the
    // sounds or by the first blocks is done before a caller starts its clock.
    CQ7Test::pumpMessages();
    instance->renderSeconds (0.05);
    CQ7Test::pumpMessages();
    return instance;
}

std::unique_ptr<Instance> instanceWith (const BenchFixtures::Sound& sound, int parts, double rate = 48000.0,
                                        int block = 512)
{
    // Leaves multicore at its default of false, so instances from this form render without
    // helpers.
    return instanceWith (std::vector<const BenchFixtures::Sound*> { &sound }, parts, rate, block);
}

Row row (const char* figure, const std::string& name, const std::string& sound, double rate, int block, int voices,
         const std::string& helpers, const char* metric, double value, const char* unit)
{
    // Filled by position, so the order must follow Row's fields. The sounding count is not set
    // here; callers that have one assign it afterwards.
    return { figure, name, sound, rate, block, voices, helpers, metric, value, unit };
}

// The full instance's sound: the part's own sound with a reverb and a delay.
BenchFixtures::Sound withReverbAndDelay (BenchFixtures::Sound sound)
{
    // Works on the by-value parameter, so the caller's fixture keeps its own effects. Slots 3 to 8
    // are all set to 0, so that no fixture brings its own choice there and all of them carry the
    // same two effects.
    auto& v = sound.values.values;
    v["fxSlot1"] = 3.0f; // reverb
    v["fxSlot2"] = 2.0f; // delay
    for (int s = 3; s <= 8; ++s)
        v["fxSlot" + juce::String (s)] = 0.0f;
    return sound;
}

// Voices per core of the instance's held chord: the voices that sound x audio seconds / thread
// CPU seconds; says so when fewer sound than keys are held.
Row voicesRow (Instance& instance, const std::string& name, const std::string& sound, int keys,
               const Settings& settings)
{
    // The thread clock is enough here because the instances passed in have multicore off and
    // render on the calling thread.
    const auto timed =
        BenchRig::timedRun (instance, settings.seconds(), settings.repeats(), BenchRig::threadCpuSeconds);
    // Only a warning: the row is still reported, with the voices that did sound as its basis.
    if (timed.fewest < keys)
        std::fprintf (stderr, "cq7_bench: %s, block %d: %d of %d held keys sound\n", sound.c_str(), instance.block,
                      timed.fewest, keys);
    // 16 sounding voices over 1 second of audio in 0.1 CPU seconds give 160. The row's voices
    // field holds the keys held, not the voices sounding, so rows of two builds still match when
    // their counts differ. A clock reading of 0 gives 0 and avoids the division.
    auto r = row ("1", name, sound, instance.rate, instance.block, keys, "off", "voices_per_core",
                  timed.cpu > 0.0 ? timed.sounding * settings.seconds() / timed.cpu : 0.0, "voices");
    r.sounding = timed.sounding;
    return r;
}

// The vectors hold one entry per repeat: CPU and wall seconds per second of audio, and the longest
// single block in milliseconds. sounding is the mean over the repeats, fewest the lowest count
// seen.
struct FullInstanceRuns
{
    std::vector<double> cpuRuns, wallRuns, worstRuns;
    double sounding = 0.0;
    int fewest = 0;
};

// The full instance's timed blocks (a function of its own, so a profiler can collect only them,
// and each setup's profile written apart).
[[gnu::noinline]] FullInstanceRuns timedFullInstance (Instance& instance, double rate, int block,
                                                      const Settings& settings)
{
    FullInstanceRuns runs;
    // --seconds sets these runs too; otherwise half of figure 1's second keeps the figure short.
    const double seconds = settings.audioSeconds > 0.0 ? settings.audioSeconds : settings.quick ? 0.25 : 0.5;
    // Seeded with a real count, since the default of 0 would win every later minimum.
    runs.fewest = BenchRig::soundingVoices (*instance.processor);
    for (int r = 0; r < settings.repeats(); ++r)
    {
        // Whole blocks only, and at least one: 0.5 seconds at 48 kHz and block 512 is 46.875, so
        // 46 blocks are rendered.
        const int blocks = std::max (1, (int) (seconds * rate / block));
        double worst = 0.0;
        // Voices are counted before the clocks are read and again after the results are stored,
        // which keeps the counting out of the timing.
        const int before = BenchRig::soundingVoices (*instance.processor);
        // The process clock includes the helper threads; the calling thread's clock would miss
        // their share and make multicore look cheaper than it is.
        const double c0 = BenchRig::processCpuSeconds(), w0 = BenchRig::wallSeconds();
        for (int b = 0; b < blocks; ++b)
        {
            const double t = BenchRig::wallSeconds();
            instance.render();
            // The longest block is kept besides the totals because one late block can be heard
            // even when the average is low.
            worst = std::max (worst, BenchRig::wallSeconds() - t);
        }
        // The length really rendered, not the one asked for: 46 blocks are 0.4907 seconds, and
        // dividing by 0.5 would make the cost look too low.
        const double audio = blocks * (double) block / rate;
        runs.cpuRuns.push_back ((BenchRig::processCpuSeconds() - c0) / audio);
        runs.wallRuns.push_back ((BenchRig::wallSeconds() - w0) / audio);
        runs.worstRuns.push_back (worst * 1000.0);
        const int after = BenchRig::soundingVoices (*instance.processor);
        // Voices may end during a repeat, so it counts as the mean of its two ends. With 2
        // repeats, one going from 256 to 240 adds 0.5 * 496 / 2 = 124.
        runs.sounding += 0.5 * (before + after) / settings.repeats();
        runs.fewest = std::min ({ runs.fewest, before, after });
    }
    CALLGRIND_DUMP_STATS; // under callgrind: one profile per setup (nothing otherwise)
    return runs;
}
} // namespace

// Points HOME at a new, empty folder, so that whatever looks there during the benchmark finds none
// of the user's files and leaves none behind. Objects that use the folder should be gone before
// this one is.
ScratchHome::ScratchHome()
{
    if (const char* previous = std::getenv ("HOME"))
    {
        // Remembers whether HOME existed at all, because the destructor must unset it rather than
        // leave it empty if it did not. The text is saved before setenv, which may invalidate the
        // pointer getenv returned.
        hadHome = true;
        saved = previous;
    }
    // createTempFile only picks an unused name; the folder exists after the next call.
    folder = juce::File::createTempFile ("cq7bench");
    folder.createDirectory();
    ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
}

ScratchHome::~ScratchHome()
{
    // HOME is put back before the folder is deleted, so the variable never names a folder that is
    // gone.
    if (hadHome)
        ::setenv ("HOME", saved.c_str(), 1);
    else
        ::unsetenv ("HOME");
    folder.deleteRecursively();
}

void voicesPerCore (BenchRig::Report& report, const Settings& settings)
{
    report.heading ("1. Real-time voices per core (one part, held chord, 48 kHz, block 512 and, for 16 keys, 128; "
                    "its effects included)");
    // The engine fixtures come first and three more sounds are appended; all of them go through
    // the same runs, so adding a sound here adds a row for each run it is wanted in.
    auto sounds = BenchFixtures::engineFixtures();
    sounds.push_back (BenchFixtures::parameterDefaults());
    sounds.push_back (BenchFixtures::firstRun());
    sounds.push_back (BenchFixtures::sawIntoLp24());
    struct Run
    {
        int block, keys;
    };
    // Block 128 is measured at 16 keys only, as a partner to the 512 run, so that the cost of the
    // smaller block can be read off.
    const Run runs[] = { { 512, 1 }, { 512, 4 }, { 512, 16 }, { 128, 16 } };
    for (const auto& run : runs)
    {
        // The label --only matches: block 128 runs are named as such, block 512 ones as ever.
        const std::string label = "voices per core " + std::to_string (run.keys) +
                                  (run.block != 512 ? " block " + std::to_string (run.block) : "");
        for (auto& sound : sounds)
        {
            // Tested before the instance is built, so a filtered-out row costs no setup time.
            if (! settings.wanted ("1", label, sound.name))
                continue;
            auto instance = instanceWith (sound, 1, 48000.0, run.block);
            // Applied to an instance that is already prepared and settled, and before the chord,
            // so the notes start with these values.
            BenchFixtures::applyHostValues (*instance->processor, sound);
            instance->chord (0, run.keys);
            // A quarter second passes untimed, so the start of the notes is not part of the
            // figure.
            instance->renderSeconds (0.25);
            // The name leaves out keys and block, which have columns of their own; the label above
            // carries them only for matching.
            report.add (voicesRow (*instance, "voices per core", sound.name, run.keys, settings));
        }
        // A fresh instance as a user first meets it: the first-run sound at its own voice count and
        // with its own effects.
        const std::string fresh = "fresh instance";
        if (run.keys == 16 && settings.wanted ("1", label + " " + fresh, CQ7FactoryPresets::kFirstRunName))
        {
            // Built without instanceWith, because that would apply a sound to the parts, and this
            // row is about what the instance starts with.
            auto instance = std::make_unique<Instance>();
            instance->processor->setMulticore (false); // one thread, as every row of this figure
            instance->prepare (48000.0, run.block);
            CQ7Test::pumpMessages();
            instance->renderSeconds (0.05);
            // The chord goes to the part the instance has selected itself, where the rows above
            // always use part 0.
            instance->chord (instance->processor->getEditedPart(), run.keys);
            instance->renderSeconds (0.25);
            // The text after the comma is what the comparison of two binaries cuts out of the name
            // to select this row again, so it must stay equal to the suffix used in the test
            // above.
            report.add (voicesRow (*instance, "voices per core, " + fresh, CQ7FactoryPresets::kFirstRunName, run.keys,
                                   settings));
        }
    }
}

void fullInstance (BenchRig::Report& report, const Settings& settings)
{
    report.heading ("3. Full instance: 16 parts x 16 voices, reverb and delay on every part");
    std::vector<BenchFixtures::Sound> fixtures;
    for (auto& f : BenchFixtures::engineFixtures())
        fixtures.push_back (withReverbAndDelay (f));
    // A vector of one, so that both sets can go through the same loop; dealt out in turn, its one
    // sound lands on all the parts.
    std::vector<BenchFixtures::Sound> firstRun { withReverbAndDelay (BenchFixtures::firstRun()) };

    struct Setup
    {
        double rate;
        int block;
        int helpers; // -1: multicore off
    };
    // Ten setups, mostly changing one thing at a time: helpers at 48 kHz and block 512, then the
    // rate and the block with 3 helpers. The last one gives helpers off at block 128, to set
    // against the same at 512.
    std::vector<Setup> setups;
    for (int helpers : { -1, 0, 1, 3, 7 })
        setups.push_back ({ 48000.0, 512, helpers });
    for (double rate : { 44100.0, 96000.0 })
        setups.push_back ({ rate, 512, 3 });
    for (int block : { 64, 128 })
        setups.push_back ({ 48000.0, block, 3 });
    setups.push_back ({ 48000.0, 128, -1 });

    for (auto* set : { &fixtures, &firstRun })
    {
        const std::string soundName = set == &fixtures ? "fixtures" : firstRun[0].name;
        // Pointers into the set, which must not grow or shrink while they are in use.
        std::vector<const BenchFixtures::Sound*> sounds;
        for (auto& s : *set)
            sounds.push_back (&s);
        for (const auto& setup : setups)
        {
            const std::string helpers = setup.helpers < 0 ? "off" : std::to_string (setup.helpers);
            // The label names the helpers but neither rate nor block, so selecting 3 helpers runs
            // five setups and "off" runs both of its blocks.
            if (! settings.wanted ("3", "full instance " + helpers, soundName))
                continue;
            // The rendering thread takes one core itself, so 3 helpers need a count of 4, and
            // multicore off gets 1. It is set before the instance exists, so construction and
            // prepare already see it.
            CQ7Platform::setPerformanceCoreCountOverrideForTests (setup.helpers < 0 ? 1 : setup.helpers + 1);
            auto instance = std::make_unique<Instance>();
            // Raised before prepare, because the chords below ask for 16 x 16 = 256 voices at
            // once.
            instance->processor->setMaxVoices (CQ7Limits::kMaxMaxVoices);
            instance->processor->setMulticore (setup.helpers >= 0);
            instance->prepare (setup.rate, setup.block);
            for (int p = 0; p < CQ7Limits::kNumParts; ++p)
                instance->apply (p, sounds[(size_t) p % sounds.size()]->values);
            CQ7Test::pumpMessages();
            instance->renderSeconds (0.05);
            CQ7Test::pumpMessages();
            // Keys go down only after all the parts have their sounds and the messages are
            // handled, so no note starts on a part still being set up.
            for (int p = 0; p < CQ7Limits::kNumParts; ++p)
                instance->chord (p, 16);
            instance->renderSeconds (0.25);

            const auto timed = timedFullInstance (*instance, setup.rate, setup.block, settings);
            const auto& cpuRuns = timed.cpuRuns;
            const auto& wallRuns = timed.wallRuns;
            const auto& worstRuns = timed.worstRuns;
            const double sounding = timed.sounding;
            const int fewest = timed.fewest;
            // 16 parts with 16 keys each. As in figure 1, a shortfall is reported and the row is
            // still written.
            if (fewest < 256)
                std::fprintf (stderr, "cq7_bench: full instance, %s, block %d: %d of 256 held keys sound\n",
                              soundName.c_str(), setup.block, fewest);
            // The time a block may take in real time: 512 samples at 48 kHz last 10.67 ms. It is
            // reported so that the worst block can be read against it.
            const double blockMs = 1000.0 * setup.block / setup.rate;
            const double cores = BenchRig::median (cpuRuns);
            // Divides the voices that sounded by the median cores used: 256 voices on 2.0 cores
            // give 128 per core. A median of 0 gives 0 and avoids the division.
            auto perCore = row ("3", "full instance", soundName, setup.rate, setup.block, 256, helpers,
                                "voices_per_core", cores > 0.0 ? sounding / cores : 0.0, "voices");
            perCore.sounding = sounding;
            report.add (perCore);
            report.add (row ("3", "full instance", soundName, setup.rate, setup.block, 256, helpers,
                             "cpu_cores_per_audio_second", cores, "cores"));
            report.add (row ("3", "full instance", soundName, setup.rate, setup.block, 256, helpers,
                             "wall_per_audio_second", BenchRig::median (wallRuns), "x real time"));
            report.add (row ("3", "full instance", soundName, setup.rate, setup.block, 256, helpers, "worst_block_wall",
                             BenchRig::median (worstRuns), "ms"));
            report.add (row ("3", "full instance", soundName, setup.rate, setup.block, 256, helpers, "block_length",
                             blockMs, "ms"));
            // The instance goes first, so that no live instance has the core count changed under
            // it; only then is the override set back to 0, ready for the next setup.
            instance.reset();
            CQ7Platform::setPerformanceCoreCountOverrideForTests (0);
        }
    }
}

void idleAndStorms (BenchRig::Report& report, const Settings& settings)
{
    report.heading ("4. Idle cost and event storms (helpers off)");
    const auto defaults = BenchFixtures::parameterDefaults();
    for (int block : { 32, 512 })
    {
        if (! settings.wanted ("4", "idle block " + std::to_string (block), defaults.name))
            continue;
        // All 16 parts have a sound but no key is ever pressed, so what is timed is the engine's
        // cost without notes; the row's voices are 0 accordingly.
        auto instance = instanceWith (defaults, CQ7Limits::kNumParts, 48000.0, block);
        instance->processor->setMaxVoices (CQ7Limits::kMaxMaxVoices);
        instance->renderSeconds (0.5);
        const double cpu =
            BenchRig::timedRun (*instance, settings.seconds(), settings.repeats(), BenchRig::threadCpuSeconds).cpu;
        // CPU seconds as a share of the audio's length: 0.02 seconds for 1 second of audio is 2 %
        // of real time.
        report.add (row ("4", "idle, 16 assigned silent parts", defaults.name, 48000.0, block, 0, "off",
                         "cpu_per_audio_second", 100.0 * cpu / settings.seconds(), "% real time"));
    }

    // 256 voices resting: held notes whose sound has died away (a plucked string at its shortest).
    if (settings.wanted ("4", "resting voices", "Plucked string"))
    {
        // Picked by position, so index 3 has to stay the plucked string. The filter above tests a
        // literal name, while the row takes the name from the fixture.
        BenchFixtures::Sound pluck = BenchFixtures::engineFixtures()[3];
        pluck.values.values["ksDecay"] = 0.0f;
        auto instance = instanceWith (pluck, CQ7Limits::kNumParts, 48000.0, 32);
        instance->processor->setMaxVoices (CQ7Limits::kMaxMaxVoices);
        for (int p = 0; p < CQ7Limits::kNumParts; ++p)
            instance->chord (p, 16);
        // Long enough for the shortened strings to die away while their keys are still held; a
        // shorter wait would time sounding voices.
        instance->renderSeconds (3.0);
        const double cpu =
            BenchRig::timedRun (*instance, settings.seconds(), settings.repeats(), BenchRig::threadCpuSeconds).cpu;
        report.add (row ("4", "256 held voices after their sound ended", pluck.name, 48000.0, 32, 256, "off",
                         "cpu_per_audio_second", 100.0 * cpu / settings.seconds(), "% real time"));
    }

    // 300 note-ons in one block, spread over the 16 parts: that block's CPU time.
    if (settings.wanted ("4", "note storm", defaults.name))
    {
        std::vector<double> runs;
        for (int r = 0; r < settings.repeats(); ++r)
        {
            // A new instance for each repeat, because the notes are never released: a second storm
            // on the same one would meet voices already in use and measure something else.
            auto instance = instanceWith (defaults, CQ7Limits::kNumParts);
            instance->processor->setMaxVoices (CQ7Limits::kMaxMaxVoices);
            // Event 17 goes to channel 2 as note 63 at sample 29. Notes stay within 24 to 103 and
            // the last offset is 510, inside the block of 512. Twelve channels get 19 notes and
            // four get 18.
            for (int k = 0; k < 300; ++k)
                instance->midi.addEvent (juce::MidiMessage::noteOn (1 + k % 16, 24 + (k * 7) % 80, (juce::uint8) 90),
                                         (k * 512) / 300);
            // The clock starts once the events are queued, so inserting them is not counted.
            const double t0 = BenchRig::threadCpuSeconds();
            instance->render();
            runs.push_back (1000.0 * (BenchRig::threadCpuSeconds() - t0));
        }
        report.add (row ("4", "300 note-ons in one block", defaults.name, 48000.0, 512, 256, "off", "block_cpu",
                         BenchRig::median (runs), "ms"));
    }

    // A dense controller stream: every part's mod wheel, a filter-cutoff controller and pitch bend
    // every 32 samples, four voices held per part.
    if (settings.wanted ("4", "controller stream", defaults.name))
    {
        auto instance = instanceWith (defaults, CQ7Limits::kNumParts);
        instance->processor->setMaxVoices (CQ7Limits::kMaxMaxVoices);
        for (int p = 0; p < CQ7Limits::kNumParts; ++p)
            instance->chord (p, 4);
        instance->renderSeconds (0.1);
        // Each block's events are built before the clock runs and only copied in while it runs:
        // MidiBuffer::addEvent searches the buffer from its start, so inserting the 768 events
        // of a block one by one would cost the benchmark more than the engine's intake of them.
        const int blocks = (int) (settings.seconds() * 48000.0 / 512);
        std::vector<juce::MidiBuffer> streams ((size_t) blocks);
        for (int block = 0; block < blocks; ++block)
            for (int pos = 0; pos < 512; pos += 32)
                for (int ch = 1; ch <= 16; ++ch)
                {
                    // Rises by 1 every 32 samples and by 16 per block, so the sweep runs on
                    // without a jump from one block to the next until it wraps at 128. The
                    // channels are 5 steps apart, so they do not all send the same value.
                    const int v = (block * 16 + pos / 32 + ch * 5) % 128;
                    auto& midi = streams[(size_t) block];
                    midi.addEvent (juce::MidiMessage::controllerEvent (ch, 1, v), pos);
                    midi.addEvent (juce::MidiMessage::controllerEvent (ch, 74, 127 - v), pos);
                    // Centred on 8192 and running from 5632 to 10712, well inside the 14-bit range
                    // of pitch bend.
                    midi.addEvent (juce::MidiMessage::pitchWheel (ch, 8192 + 40 * (v - 64)), pos);
                }
        auto stream = [&streams] (juce::MidiBuffer& midi, int block)
        {
            // The block's buffer is empty here (each render clears it): the bytes are the events.
            midi.data.addArray (streams[(size_t) block].data);
        };
        std::vector<double> runs;
        // The repeats replay the same streams on one instance, since controllers, unlike note-ons,
        // do not pile up voices.
        for (int r = 0; r < settings.repeats(); ++r)
        {
            const double t0 = BenchRig::threadCpuSeconds();
            for (int b = 0; b < blocks; ++b)
                instance->render (stream, b);
            runs.push_back (BenchRig::threadCpuSeconds() - t0);
        }
        // Divides by the audio really rendered: 1 second gives 93 whole blocks, which are 0.992
        // seconds.
        report.add (row ("4", "controller stream (3 per part / 32 samples)", defaults.name, 48000.0, 512, 64, "off",
                         "cpu_per_audio_second", 100.0 * BenchRig::median (runs) / (blocks * 512 / 48000.0),
                         "% real time"));
    }

    // 16 arpeggiators at 1/16, each over a held four-key chord.
    if (settings.wanted ("4", "arpeggiators", defaults.name))
    {
        // A copy, so the defaults stay as they are. The new name appears in the row only; the
        // filter above still tests the name of the defaults.
        BenchFixtures::Sound arp = defaults;
        arp.name = "Defaults + arp 1/16";
        arp.values.values["arpEnabled"] = 1.0f;
        arp.values.values["arpRate"] = 0.0f;
        auto instance = instanceWith (arp, CQ7Limits::kNumParts);
        instance->processor->setMaxVoices (CQ7Limits::kMaxMaxVoices);
        // Four keys on each of 16 parts make the 64 voices of the row, which are held keys and not
        // the notes the arpeggiators play.
        for (int p = 0; p < CQ7Limits::kNumParts; ++p)
            instance->chord (p, 4);
        instance->renderSeconds (0.25);
        const double cpu =
            BenchRig::timedRun (*instance, settings.seconds(), settings.repeats(), BenchRig::threadCpuSeconds).cpu;
        report.add (row ("4", "16 arpeggiators at 1/16", arp.name, 48000.0, 512, 64, "off", "cpu_per_audio_second",
                         100.0 * cpu / settings.seconds(), "% real time"));
    }
}
} // namespace BenchFigures

// Figures 5 and 6: start-up costs and memory. Each is measured cold, in a fresh process of this
// program (`--probe NAME`), since the shared tables and banks are built once per process.

#include "BenchFigures.h"

#include "dsp/voice/GranularSources.h"
#include "dsp/voice/Wavetable.h"
#include "presets/CQ7FactoryPresets.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace BenchFigures
{
namespace
{
// One line of the text format that probe reads back from the child process. The key must have no
// spaces and at most 255 characters, or the sscanf there would cut it short.
void say (const char* key, double value)
{
    std::printf ("probe %s %.6f\n", key, value);
    std::fflush (stdout);
}

// CPU milliseconds of the calling thread (a shared machine stretches wall time).
template <typename Fn> double msOf (Fn&& fn)
{
    // Work that fn hands to other threads is not counted, which is why the construct probe also
    // reads the wall and process clocks.
    const double t0 = BenchRig::threadCpuSeconds();
    fn();
    return 1000.0 * (BenchRig::threadCpuSeconds() - t0);
}

// Runs this program with `--probe name` and collects its "probe KEY VALUE" lines.
std::map<std::string, double> probe (const std::string& name)
{
    std::map<std::string, double> values;
    char self[4096] {};
    // readlink adds no terminating zero. Reading one byte less than the zeroed buffer holds leaves
    // a zero at the end.
    const ssize_t length = readlink ("/proc/self/exe", self, sizeof (self) - 1);
    if (length <= 0)
        return values;
    // The quotes keep a path with spaces as one word for the shell that popen starts.
    const std::string command = std::string ("'") + self + "' --probe " + name;
    FILE* pipe = popen (command.c_str(), "r");
    if (pipe == nullptr)
        return values;
    char line[512];
    while (std::fgets (line, sizeof (line), pipe) != nullptr)
    {
        char key[256];
        double value = 0.0;
        // Lines in any other form are passed over, so whatever else the child prints does no harm.
        if (std::sscanf (line, "probe %255s %lf", key, &value) == 2)
            values[key] = value;
    }
    // Waits for the child to end, so probes run one after another. The exit code is not looked at:
    // a probe that fails shows up only through the keys it did not print.
    pclose (pipe);
    return values;
}

// The median of each key over `repeats` runs of the probe.
std::map<std::string, double> probeMedian (const std::string& name, int repeats)
{
    // Values are gathered by key, so a key that one run failed to print gets its median from the
    // other runs. A key that no run printed is absent from the result, and add then reports it as
    // failed.
    std::map<std::string, std::vector<double>> runs;
    for (int r = 0; r < repeats; ++r)
        for (auto& [key, value] : probe (name))
            runs[key].push_back (value);
    std::map<std::string, double> medians;
    for (auto& [key, list] : runs)
        medians[key] = BenchRig::median (list);
    return medians;
}

// Looks up one probe value and turns it into a report row. The key is the word the child printed,
// while name and metric are what the report shows. A missing key prints a note and adds no row, so
// the CSV gets no false zero.
void add (BenchRig::Report& report, const char* figure, const std::map<std::string, double>& values, const char* key,
          const char* name, const char* metric, const char* unit, double scale = 1.0)
{
    const auto found = values.find (key);
    if (found == values.end())
    {
        std::printf ("  %-34s (probe failed)\n", name);
        return;
    }
    report.add ({ figure, name, "-", 48000.0, 512, 0, "-", metric, found->second * scale, unit });
}
} // namespace

// Runs inside the child process, and its printed lines are its only result besides the exit code:
// 0 for a known name, 2 for an unknown one.
int runProbe (const std::string& name)
{
    // Declared before everything else, so it is destroyed last and the scratch HOME is still in
    // place while the processors and JUCE shut down.
    const ScratchHome home;
    if (name == "tables")
    {
        // Each build is timed on first use. Anything that touched these tables earlier in the
        // process would make the figure too low.
        say ("wavetable_bank", msOf ([] { (void) Wavetable::instance(); }));
        say ("granular_library", msOf ([] { (void) GranularSources::instance(); }));
        say ("factory_bank", msOf ([] { (void) CQ7FactoryPresets::all(); }));
        return 0;
    }

    // Comes before the processors, so that JUCE is initialised before they are built and shut down
    // only after they are gone.
    juce::ScopedJuceInitialiser_GUI gui;
    if (name == "construct")
    {
        // Both live until the end of the block, so the second is built while the first still
        // exists.
        std::unique_ptr<CaldrixAudioProcessor> first, second;
        // The shared tables build on threads of their own: the wall time and the CPU time of the
        // whole process say what the calling thread's time leaves out.
        const double wall = BenchRig::wallSeconds(), process = BenchRig::processCpuSeconds();
        say ("construct_first", msOf ([&] { first = std::make_unique<CaldrixAudioProcessor>(); }));
        say ("construct_first_wall", 1000.0 * (BenchRig::wallSeconds() - wall));
        say ("construct_first_process", 1000.0 * (BenchRig::processCpuSeconds() - process));
        // The order matters: this task meets the fresh HOME, and the second processor's task below
        // runs in the same HOME after it. Swapping the two would swap what the figures mean.
        say ("startup_task_fresh_home",
             msOf ([&] { CaldrixAudioProcessor::runStartupTask (first->makeStartupTask()); }));
        say ("construct_second", msOf ([&] { second = std::make_unique<CaldrixAudioProcessor>(); }));
        say ("startup_task_current_marker",
             msOf ([&] { CaldrixAudioProcessor::runStartupTask (second->makeStartupTask()); }));
        // The same call is made twice with the same settings, which separates the cost of the
        // first preparation from that of a repeated one.
        say ("prepare_first", msOf ([&] { first->prepareToPlay (48000.0, 512); }));
        say ("prepare_again", msOf ([&] { first->prepareToPlay (48000.0, 512); }));
        return 0;
    }
    if (name == "memory")
    {
        // Resident set added by an instance playing 256 voices with the first-run sound on every
        // part; the first also builds the tables and banks every instance shares.
        std::vector<std::unique_ptr<BenchRig::Instance>> instances;
        const auto sound = BenchRig::factorySound (CQ7FactoryPresets::kFirstRunName);
        for (int k = 0; k < 3; ++k)
        {
            // Read before the instance exists, so that its construction counts as well as its
            // playing.
            const auto before = BenchRig::residentBytes();
            auto instance = std::make_unique<BenchRig::Instance>();
            instance->processor->setMaxVoices (CQ7Limits::kMaxMaxVoices);
            instance->prepare (48000.0, 512);
            for (int p = 0; p < CQ7Limits::kNumParts; ++p)
                instance->apply (p, sound);
            // Sixteen keys on each of the 16 parts make the 256 voices. The chords are only queued
            // here and start in the render below.
            for (int p = 0; p < CQ7Limits::kNumParts; ++p)
                instance->chord (p, 16);
            // Memory that is reserved but not yet touched does not count as resident, so the
            // instance has to play first. At 48000 and 512 this is 18 blocks.
            instance->renderSeconds (0.2);
            const auto grown = (double) (BenchRig::residentBytes() - before);
            // The keys come out as resident_first, resident_more_1 and resident_more_2, the names
            // memory looks up. The temporary string lives until say returns, so its c_str is still
            // good there.
            say (k == 0 ? "resident_first" : ("resident_more_" + std::to_string (k)).c_str(), grown);
            // Kept alive to the end: memory freed by one instance could be reused by the next,
            // which would then seem to need less.
            instances.push_back (std::move (instance));
        }
        return 0;
    }
    return 2;
}

void startup (BenchRig::Report& report, const Settings& settings)
{
    report.heading ("5. Start-up (each cold, in a fresh process; CPU time of the calling thread)");
    const int repeats = settings.quick ? 1 : 3;
    // The filter sees only the group word, here as "5 tables -", and not the row names printed
    // below. Asking for "wavetable" therefore selects nothing, while "tables" brings all three
    // rows.
    if (settings.wanted ("5", "tables", "-"))
    {
        const auto tables = probeMedian ("tables", repeats);
        add (report, "5", tables, "wavetable_bank", "wavetable bank build", "cpu_time", "ms");
        add (report, "5", tables, "granular_library", "granular library build", "cpu_time", "ms");
        add (report, "5", tables, "factory_bank", "factory bank build", "cpu_time", "ms");
    }
    if (settings.wanted ("5", "construct", "-"))
    {
        // One child run supplies all the rows below, so they are medians over the same set of
        // processes.
        const auto construct = probeMedian ("construct", repeats);
        add (report, "5", construct, "construct_first", "first processor construction", "cpu_time", "ms");
        add (report, "5", construct, "construct_first_wall", "first processor construction", "wall_time", "ms");
        add (report, "5", construct, "construct_first_process", "first processor construction", "process_cpu_time",
             "ms");
        add (report, "5", construct, "construct_second", "next processor construction", "cpu_time", "ms");
        add (report, "5", construct, "startup_task_fresh_home", "start-up task, fresh HOME", "cpu_time", "ms");
        add (report, "5", construct, "startup_task_current_marker", "start-up task, current marker", "cpu_time", "ms");
        add (report, "5", construct, "prepare_first", "first prepareToPlay", "cpu_time", "ms");
        add (report, "5", construct, "prepare_again", "prepareToPlay again", "cpu_time", "ms");
    }
}

void memory (BenchRig::Report& report, const Settings& settings)
{
    report.heading ("6. Memory (resident set added, 256 voices playing, first-run sound on 16 parts)");
    if (! settings.wanted ("6", "memory", "-"))
        return;
    // A single run without a median, whatever settings.repeats says; the one child process
    // measures three instances in turn.
    const auto values = probe ("memory");
    // Bytes to units of 1024 * 1024, so a growth of 52428800 bytes is reported as 50.
    const double mb = 1.0 / (1024.0 * 1024.0);
    add (report, "6", values, "resident_first", "first instance (with shared tables)", "resident_delta", "MB", mb);
    add (report, "6", values, "resident_more_1", "second instance", "resident_delta", "MB", mb);
    add (report, "6", values, "resident_more_2", "third instance", "resident_delta", "MB", mb);
}
} // namespace BenchFigures

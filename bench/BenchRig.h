#pragma once

#include "ai/AIParameterSet.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What the engine benchmark shares between its figures: clocks, the machine, the table and CSV
// rows, and a processor driven offline as a host drives it.
namespace BenchRig
{
// CPU seconds of the calling thread, and of the whole process (helpers included).
double threadCpuSeconds();
double processCpuSeconds();
double wallSeconds();
// Resident set in bytes (procfs).
std::int64_t residentBytes();

struct Machine
{
    std::string cpuModel;
    int cores = 0;
    bool realtimeAllowed = false; // RLIMIT_RTPRIO lets helpers take real-time priority
};
Machine machine();

// One measurement.
struct Row
{
    std::string figure, name, sound;
    double rate = 0.0;
    int block = 0, voices = 0;
    std::string helpers; // "off", or the helper count
    std::string metric;
    double value = 0.0;
    std::string unit;
    double sounding = -1.0; // voices sounding while measured (their mean), -1 where not counted
};

class Report
{
public:
    explicit Report (std::string csvPath);
    void add (const Row& row);
    void heading (const std::string& title);
    bool write() const;

    static const char* csvHeader();

private:
    std::string path;
    std::vector<Row> rows;
    Machine host;
};

double median (std::vector<double> values);

// A sound as plain values: the fixtures and the factory entries.
AIParameterSet soundFrom (const std::vector<std::pair<const char*, float>>& values, const char* name);
AIParameterSet factorySound (const char* name);

// A processor rendering offline: main stereo bus, the part buses off, non-real-time.
struct Instance
{
    std::unique_ptr<CaldrixAudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    double rate = 48000.0;
    int block = 512;

    Instance();
    void prepare (double sampleRate, int blockSize);
    // Replaces the part's sound (edited part switched to it) and marks it assigned.
    void apply (int part, const AIParameterSet& sound);
    // Holds `voices` keys of a chord on the part's channel.
    void chord (int part, int voices);
    void releaseAll();
    // One block; `events` may add MIDI first. Returns the block's peak on the main bus.
    float render (const std::function<void (juce::MidiBuffer&, int block)>& events = {}, int blockIndex = 0);
    void renderSeconds (double seconds);
};

// The chord's keys, low to high.
int chordKey (int index);

// Voices of all parts that render sound now: started, not fading out by force and not resting (a
// held note whose sound has died away).
int soundingVoices (CaldrixAudioProcessor& processor);

// CPU seconds (of `clock`) for `seconds` of audio, the median of the repeats, and the voices that
// sounded meanwhile, counted before and after each repeat outside the clock.
struct Timed
{
    double cpu = 0.0;
    double sounding = 0.0; // the mean of the counts
    int fewest = 0;        // the lowest count
};
Timed timedRun (Instance& instance, double seconds, int repeats, double (*clock)());
} // namespace BenchRig

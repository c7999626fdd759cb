/*
 * Drives a processor block by block, times it and collects the results. An Instance is prepared
 * first, since its rate and block size set the buffer and the number of blocks, then given sounds
 * and a chord. Notes wait in its MIDI buffer until the next render uses them up. timedRun measures
 * renderSeconds with whichever clock function it is handed. Rows go to a Report, which prints each
 * at once and holds them until write puts them in the CSV.
 */
#include "BenchRig.h"

#include "params/CQ7Choices.h"
#include "params/CQ7IDs.h"
#include "presets/CQ7FactoryPresets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace BenchRig
{
namespace
{
// The starting point differs by clock, so only the difference between two readings of the same
// clock means anything.
double clockSeconds (clockid_t id)
{
    timespec t {};
    clock_gettime (id, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// Text without a comma, quote or newline passes unchanged. Otherwise it is wrapped in quotes and
// inner quotes are doubled, so a"b becomes "a""b".
std::string csvField (const std::string& text)
{
    if (text.find_first_of (",\"\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
    {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}
} // namespace

double threadCpuSeconds()
{
    return clockSeconds (CLOCK_THREAD_CPUTIME_ID);
}

double processCpuSeconds()
{
    return clockSeconds (CLOCK_PROCESS_CPUTIME_ID);
}

double wallSeconds()
{
    return clockSeconds (CLOCK_MONOTONIC);
}

std::int64_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    // The first two fields of statm are the total and the resident size, counted in pages, hence
    // the multiplication. If the file cannot be read, the result is 0.
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (std::int64_t) sysconf (_SC_PAGESIZE);
}

Machine machine()
{
    Machine m;
    std::ifstream info ("/proc/cpuinfo");
    std::string line;
    // The file repeats the model name for each logical CPU, so the first match is enough. Without
    // a match the name stays empty.
    while (std::getline (info, line))
        if (line.rfind ("model name", 0) == 0)
        {
            const auto colon = line.find (':');
            // Skips the colon and the space after it.
            m.cpuModel = colon == std::string::npos ? line : line.substr (colon + 2);
            break;
        }
    m.cores = (int) std::thread::hardware_concurrency();
    rlimit limit {};
    // Looks at the soft limit, the one in force for this process. A failing call counts as not
    // allowed.
    m.realtimeAllowed = getrlimit (RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0;
    return m;
}

Report::Report (std::string csvPath) : path (std::move (csvPath)), host (machine())
{
    std::printf ("CPU: %s, %d cores, helpers %s real-time priority\n", host.cpuModel.c_str(), host.cores,
                 host.realtimeAllowed ? "may take" : "cannot take");
}

const char* Report::csvHeader()
{
    return "figure,name,sound,sample_rate,block,voices,helpers,metric,value,unit,cpu_model,cores,rt_priority,"
           "sounding_voices";
}

void Report::heading (const std::string& title)
{
    std::printf ("\n%s\n", title.c_str());
    std::printf ("  %-34s %-14s %7s %5s %6s %7s %-22s %12s %s\n", "name", "sound", "rate", "block", "voices", "helpers",
                 "metric", "value", "unit");
    // Flushed so that the heading shows before the first slow measurement, even when the output
    // goes to a pipe.
    std::fflush (stdout);
}

void Report::add (const Row& row)
{
    rows.push_back (row);
    // Voices as "sounding/held" where fewer sound than are held.
    const int sounding = (int) std::lround (row.sounding);
    // The comparison uses the rounded mean. With 16 held, a mean of 11.6 prints as 12/16, while
    // 15.7 rounds to 16 and prints as plain 16. A negative value means not counted, and only the
    // held number is shown.
    const bool fewer = row.sounding >= 0.0 && sounding < row.voices;
    const std::string voices =
        fewer ? std::to_string (sounding) + "/" + std::to_string (row.voices) : std::to_string (row.voices);
    std::printf ("  %-34s %-14s %7.0f %5d %6s %7s %-22s %12.3f %s\n", row.name.c_str(), row.sound.c_str(), row.rate,
                 row.block, voices.c_str(), row.helpers.c_str(), row.metric.c_str(), row.value, row.unit.c_str());
    std::fflush (stdout);
}

// Returns false when the file cannot be opened or the stream reports an error. The column order
// has to match csvHeader, and the machine's details are repeated on each line.
bool Report::write() const
{
    std::ofstream out (path);
    if (! out)
        return false;
    out << csvHeader() << "\n";
    for (auto& r : rows)
    {
        std::ostringstream value;
        // Six significant digits, not six decimals: 0.00123456789 is written as 0.00123457.
        value.precision (6);
        value << r.value;
        out << csvField (r.figure) << ',' << csvField (r.name) << ',' << csvField (r.sound) << ',' << r.rate << ','
            << r.block << ',' << r.voices << ',' << csvField (r.helpers) << ',' << csvField (r.metric) << ','
            << value.str() << ',' << csvField (r.unit) << ',' << csvField (host.cpuModel) << ',' << host.cores << ','
            << (host.realtimeAllowed ? 1 : 0) << ',';
        // An uncounted row leaves the last column empty, where -1 could be taken for a figure.
        if (r.sounding >= 0.0)
            out << r.sounding;
        out << "\n";
    }
    return (bool) out;
}

// Takes its own copy, since sorting reorders the list. An even count gives the mean of the middle
// two: 4, 1, 3, 2 gives 2.5. An empty list gives 0.
double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

AIParameterSet soundFrom (const std::vector<std::pair<const char*, float>>& values, const char* name)
{
    AIParameterSet set;
    set.suggestedName = name;
    for (auto& [id, value] : values)
        set.values[id] = value;
    return set;
}

AIParameterSet factorySound (const char* name)
{
    AIParameterSet set;
    set.suggestedName = name;
    // A name that is not in the bank is no error here: the result carries the name but no values.
    if (const auto* entry = CQ7FactoryPresets::find (CQ7FactoryPresets::all(), name))
        for (auto& [id, value] : entry->params)
            set.values[id] = (float) value;
    return set;
}

int chordKey (int index)
{
    // A wide chord: two or three keys per octave from C2 up.
    static const int steps[] = { 0, 7, 12, 16, 19, 24, 28, 31, 36, 40, 43, 48, 52, 55, 60, 64 };
    // Index 0 gives key 36 and index 15 gives key 100. Indices outside that range are clamped, so
    // a chord of more than 16 voices repeats the top key.
    return 36 + steps[std::clamp (index, 0, 15)];
}

Instance::Instance() : processor (std::make_unique<CaldrixAudioProcessor>())
{
    // JUCE expects a layout to list each bus, so the disabled part buses are added after the
    // stereo main bus instead of being left out.
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    for (int b = 1; b <= CQ7Limits::kNumParts; ++b)
        layout.outputBuses.add (juce::AudioChannelSet::disabled());
    processor->setBusesLayout (layout);
    processor->setNonRealtime (true);
}

void Instance::prepare (double sampleRate, int blockSize)
{
    rate = sampleRate;
    block = blockSize;
    // Tells the base class the rate and block size before prepareToPlay, as a host wrapper does,
    // so that getSampleRate and getBlockSize already answer correctly inside it.
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    buffer.setSize (std::max (processor->getTotalNumOutputChannels(), 2), blockSize);
    // Reserves room for events ahead of time, so that adding a chord need not allocate.
    midi.ensureSize (4096);
}

void Instance::apply (int part, const AIParameterSet& sound)
{
    // applyAISound takes no part number, so the part has to be chosen first. The voice count is
    // set after the sound because a replace puts values the sound does not name back to their
    // defaults.
    processor->setEditedPart (part);
    processor->applyAISound (sound, true);
    // Every figure holds up to 16 keys per part: the part's widest voice count, so that each held
    // key sounds (the default of 8 would steal half of a 16-key chord).
    processor->setPatchValue (part, CQ7IDs::polyVoices.getParamID(), (float) (CQ7Choices::polyVoicesCount.size() - 1));
    processor->getPart (part)->assigned.store (true);
}

void Instance::chord (int part, int voices)
{
    // Part 0 listens on MIDI channel 1, as JUCE counts channels from 1. The notes are only queued
    // at sample 0 and start with the next render.
    for (int v = 0; v < voices; ++v)
        midi.addEvent (juce::MidiMessage::noteOn (part + 1, chordKey (v), (juce::uint8) 100), 0);
}

void Instance::releaseAll()
{
    for (int ch = 1; ch <= CQ7Limits::kNumParts; ++ch)
        midi.addEvent (juce::MidiMessage::allNotesOff (ch), 0);
}

float Instance::render (const std::function<void (juce::MidiBuffer&, int)>& events, int blockIndex)
{
    // The callback runs before the block and finds any notes that chord or releaseAll queued
    // earlier.
    if (events)
        events (midi, blockIndex);
    buffer.clear();
    processor->processBlock (buffer, midi);
    // Without this the same note-ons would be sent again with the next block.
    midi.clear();
    return buffer.getMagnitude (0, block);
}

void Instance::renderSeconds (double seconds)
{
    // Rounds down to whole blocks, with at least one: 1 second at 48000 and 512 is 93.75, so 93
    // blocks or 0.992 seconds are rendered.
    const int blocks = std::max (1, (int) (seconds * rate / block));
    for (int b = 0; b < blocks; ++b)
        render();
}

int soundingVoices (CaldrixAudioProcessor& processor)
{
    int count = 0;
    // Reads the voice pools directly, so it belongs between blocks, as in timedRun, and not during
    // one.
    for (int p = 0; p < CQ7Limits::kNumParts; ++p)
        for (const auto& slot : processor.getPart (p)->pool.slots)
            count += slot.voice.isSounding() && ! slot.voice.resting ? 1 : 0;
    return count;
}

Timed timedRun (Instance& instance, double seconds, int repeats, double (*clock)())
{
    std::vector<double> runs;
    Timed timed;
    // Starts from a real count, so the minimum has something to compare with and holds even when
    // repeats is 0.
    timed.fewest = soundingVoices (*instance.processor);
    double counted = 0.0;
    int counts = 0;
    auto count = [&]
    {
        const int n = soundingVoices (*instance.processor);
        counted += n;
        ++counts;
        timed.fewest = std::min (timed.fewest, n);
    };
    // The instance is not reset between repeats: the same held notes play on, and a sound that
    // dies away shows up as lower counts in later repeats.
    for (int r = 0; r < repeats; ++r)
    {
        count();
        const double t0 = clock();
        instance.renderSeconds (seconds);
        runs.push_back (clock() - t0);
        count();
    }
    timed.cpu = median (runs);
    timed.sounding = counts > 0 ? counted / counts : 0.0;
    return timed;
}
} // namespace BenchRig

/*
 * Compares two benchmark executables by running each as a child process under taskset and reading
 * back the CSV it writes. parse fills the Options, then run copies both binaries into a scratch
 * folder and hands over to runRounds. There discoverRows asks the new binary which rows exist, and
 * measure runs one row text on one binary and files the values by round in a Table that both
 * binaries share. printSummary and writeSummary reduce that Table to medians and ratios, pairing
 * old and new values of the same round. A failed child run or an unreadable CSV ends the whole
 * comparison with exit code 1.
 */
#include "BenchAgainst.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; runOne passes it on so that the children inherit
// this process's environment.
extern char** environ;

namespace BenchAgainst
{
namespace
{
// The row groups compared, as --only texts every cq7_bench understands: the voices per core of 16
// held keys (every fixture, the defaults, the first-run sound; newer builds add block 128, the saw
// into LP24 and the fresh instance) and the full instance without helpers.
const char* const kGroups[] = { "1 voices per core 16", "3 full instance off" };

// Negative, so the tests for values above 0 skip it along with zeros. It is only ever assigned,
// never computed, which is why comparing with == is exact.
constexpr double kMissing = -1.0;

// The identity of a row across both binaries. The fields stay the text of the CSV, so a row pairs
// up only when both builds print each field the same way: "48000" and "48000.0" would be two rows.
struct Key
{
    std::string figure, name, sound, rate, block, voices, helpers;
    bool operator<(const Key& o) const
    {
        // Both ties must list the fields in the same order. The comparison is textual, so the
        // summary puts 128 before 512 but would put 16 before 4.
        return std::tie (figure, name, sound, rate, block, voices, helpers) <
               std::tie (o.figure, o.name, o.sound, o.rate, o.block, o.voices, o.helpers);
    }
};

// One row over the rounds: voices per core of each binary per round (kMissing where absent).
struct Series
{
    // measure sizes both to the number of rounds, so index r is the same round in each; the ratios
    // depend on that.
    std::vector<double> oldValues, newValues;
    double sounding = kMissing; // the new binary's sounding voices, where it counts them
    bool derivedOld = false;    // the old value came from its cores per audio second
};

using Table = std::map<Key, Series>;

// Takes a copy because it sorts, and the callers' vectors are in round order. With an even count
// it averages the middle two: 1, 2, 4, 10 gives 3. An empty input gives kMissing, which the
// summaries show as a dash or an empty cell.
double median (std::vector<double> values)
{
    if (values.empty())
        return kMissing;
    std::sort (values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

std::vector<double> present (const std::vector<double>& values)
{
    // Drops zeros as well as kMissing, so a row measured as 0 does not pull a median down.
    std::vector<double> kept;
    for (double v : values)
        if (v > 0.0)
            kept.push_back (v);
    return kept;
}

// The ratios new/old of the rounds where both binaries gave the row.
std::vector<double> ratiosOf (const Series& series)
{
    // A round that lacks either value adds nothing. Old 100, missing, 110 against new 120, 130,
    // 121 gives 1.2 and 1.1, so the result can be shorter than the number of rounds.
    std::vector<double> ratios;
    for (size_t r = 0; r < series.oldValues.size() && r < series.newValues.size(); ++r)
        if (series.oldValues[r] > 0.0 && series.newValues[r] > 0.0)
            ratios.push_back (series.newValues[r] / series.oldValues[r]);
    return ratios;
}

// One CSV line into fields (double quotes around a field, "" inside one).
std::vector<std::string> csvFields (const std::string& line)
{
    // Starts with one empty field, so "a,,b" gives three fields and an empty line gives one.
    std::vector<std::string> fields (1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i)
    {
        const char c = line[i];
        // The doubled quote has to be tested before the single one, which would otherwise end the
        // quoted part. The second quote is appended and stepped over. Carriage returns are dropped
        // further down, so a CRLF file's last column still matches by name.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += line[++i];
        else if (c == '"')
            quoted = ! quoted;
        else if (c == ',' && ! quoted)
            fields.emplace_back();
        else if (c != '\r')
            fields.back() += c;
    }
    return fields;
}

// A benchmark CSV's rows in this round: voices per core per row (from cores per audio second where
// a build wrote no voices per core for the full instance), and the sounding voices where counted.
struct Reading
{
    double value = kMissing;
    double sounding = kMissing;
    bool derived = false;
};

// Merges the file's lines into one Reading per row. False means no file, no header line or a
// needed column absent; a header without rows is still true and adds nothing to out.
bool readCsv (const std::string& path, std::map<Key, Reading>& out)
{
    std::ifstream in (path);
    std::string line;
    if (! std::getline (in, line))
        return false;
    const auto header = csvFields (line);
    std::map<std::string, size_t> column;
    // Columns are found by name, so builds may order them differently or add their own.
    // sounding_voices is not in the needed list below, since a build may not write it.
    for (size_t i = 0; i < header.size(); ++i)
        column[header[i]] = i;
    for (const char* needed :
         { "figure", "name", "sound", "sample_rate", "block", "voices", "helpers", "metric", "value" })
        if (column.count (needed) == 0)
            return false;
    while (std::getline (in, line))
    {
        const auto f = csvFields (line);
        // A column that is absent, or a line too short to reach it, reads as an empty string,
        // which atof turns into 0.
        auto at = [&] (const char* name) -> std::string
        {
            const auto c = column.find (name);
            return c != column.end() && c->second < f.size() ? f[c->second] : std::string();
        };
        // The metric is not part of the key, so a row's several metric lines meet in the same
        // Reading.
        const Key key { at ("figure"), at ("name"),   at ("sound"),  at ("sample_rate"),
                        at ("block"),  at ("voices"), at ("helpers") };
        const std::string metric = at ("metric");
        const double value = std::atof (at ("value").c_str());
        // Creates the entry even for metrics ignored below; its value then stays kMissing and the
        // callers skip it.
        auto& reading = out[key];
        // A written voices_per_core wins in either order of lines: it overwrites a derived value
        // and clears the flag, and once it is there the branch below no longer applies.
        if (metric == "voices_per_core")
        {
            reading.value = value;
            reading.derived = false;
            const std::string sounding = at ("sounding_voices");
            if (! sounding.empty())
                reading.sounding = std::atof (sounding.c_str());
        }
        else if (metric == "cpu_cores_per_audio_second" && reading.value == kMissing && value > 0.0)
        {
            // Held keys divided by cores: 256 voices at 2.0 cores per audio second give 128 per
            // core. This uses the keys held, not the voices that really sounded.
            reading.value = std::atof (key.voices.c_str()) / value;
            reading.derived = true;
        }
    }
    return true;
}

std::string selfPath()
{
    char path[4096];
    // readlink does not terminate the text, so the string is built from the returned length. On
    // failure the result is empty, which parse rejects.
    const ssize_t n = readlink ("/proc/self/exe", path, sizeof (path) - 1);
    return n > 0 ? std::string (path, (size_t) n) : std::string();
}

// Runs one binary on the core for one row group; its output goes to the log.
bool runOne (const std::string& bench, const std::string& group, const Options& options, const std::string& csv,
             const std::string& log, bool quick = false)
{
    // Owns the argument texts. argv below holds pointers into these strings, so nothing may be
    // added to or changed in args once argv is being filled.
    std::vector<std::string> args {
        "taskset", "-c", std::to_string (options.core), bench, "--only", group, "--csv", csv
    };
    // A quick run ignores options.seconds; discoverRows uses it, needing the row names and not
    // their figures.
    if (quick)
        args.push_back ("--quick");
    else if (options.seconds > 0.0)
    {
        args.push_back ("--seconds");
        args.push_back (std::to_string (options.seconds));
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    // posix_spawnp finds the end of the arguments by this null pointer.
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Standard output is opened onto the log first and standard error then duplicated from it; the
    // other way round, errors would go to this process's own output. Appending keeps the output of
    // earlier runs in the same log.
    posix_spawn_file_actions_addopen (&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp (&pid, "taskset", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    // posix_spawnp returns the error number itself, hence strerror on the result and not on errno.
    if (spawned != 0)
    {
        std::fprintf (stderr, "cq7_bench: cannot start taskset: %s\n", std::strerror (spawned));
        return false;
    }
    int status = 0;
    // status is looked at only when waitpid returned this child. taskset replaces itself with the
    // benchmark, so the status is the benchmark's own; death by a signal counts as failure just
    // like a non-zero exit.
    if (waitpid (pid, &status, 0) != pid || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
    {
        std::fprintf (stderr, "cq7_bench: %s --only \"%s\" failed; its output is in %s\n", bench.c_str(), group.c_str(),
                      log.c_str());
        return false;
    }
    return true;
}

// The printed name of a row, and also the text options.only is searched in, for example "voices
// per core, fresh instance, Name, 16 keys, block 128".
std::string label (const Key& k, bool withBlock = true)
{
    std::string text = k.figure == "3" ? "full instance, " + k.sound : k.name + ", " + k.sound;
    return text + ", " + k.voices + " keys" + (withBlock ? ", block " + k.block : "");
}

// The --only text that selects the row and as little else as every cq7_bench names it: figure 1 by
// keys, block (other than 512), the rest of its name and the sound; figure 3 by helpers and sound
// (both blocks of that sound).
std::string onlyText (const Key& k)
{
    if (k.figure == "3")
        return "3 full instance " + k.helpers + " " + k.sound;
    // Rebuilds the label voicesPerCore tests: name "voices per core, fresh instance" with 16 keys
    // at block 128 becomes "1 voices per core 16 block 128 fresh instance" and then the sound.
    // Changing either side alone would leave the row unselected.
    std::string text = "1 voices per core " + k.voices + (k.block != "512" ? " block " + k.block : "");
    const auto comma = k.name.find (", ");
    if (comma != std::string::npos)
        text += " " + k.name.substr (comma + 2);
    return text + " " + k.sound;
}

void printSummary (const Table& table, int rounds)
{
    std::printf ("\nVoices per core (sounding voices x audio seconds / CPU seconds), medians over %d rounds;\n"
                 "new/old: the median of the per-round ratios, with the lowest and highest round\n\n",
                 rounds);
    std::printf ("  %-66s %9s %9s %8s  %s\n", "row", "old", "new", "new/old", "rounds");
    for (const auto& [key, series] : table)
    {
        // The ratio comes from paired rounds and the two medians do not, so the columns need not
        // divide into each other. Old 100, 200, 150 and new 110, 190, 300 have medians 150 and
        // 190, yet the ratio shown is 1.100.
        const auto ratios = ratiosOf (series);
        const double oldMedian = median (present (series.oldValues));
        const double newMedian = median (present (series.newValues));
        std::string note;
        // The count is an average, so it is rounded before the comparison: 15.6 of 16 passes
        // without a note, 15.4 prints "15 of 16 sound".
        if (series.sounding >= 0.0 && std::lround (series.sounding) < std::atol (key.voices.c_str()))
            note += "  (" + std::to_string (std::lround (series.sounding)) + " of " + key.voices + " sound)";
        if (series.derivedOld)
            note += "  (old: voices / its cores per audio second)";
        // Both forms are nine characters wide, which keeps the columns in line when a value is
        // absent.
        auto cell = [] (double v)
        {
            char text[32];
            if (v > 0.0)
                std::snprintf (text, sizeof (text), "%9.1f", v);
            else
                std::snprintf (text, sizeof (text), "%9s", "-");
            return std::string (text);
        };
        // Has to come first, because the other branch dereferences the lowest and highest element,
        // which an empty vector does not have.
        if (ratios.empty())
            std::printf ("  %-66s %s %s %8s  %s%s\n", label (key).c_str(), cell (oldMedian).c_str(),
                         cell (newMedian).c_str(), "-", oldMedian > 0.0 ? "new has no such row" : "old has no such row",
                         note.c_str());
        else
            std::printf ("  %-66s %s %s %8.3f  %.3f..%.3f (%zu)%s\n", label (key).c_str(), cell (oldMedian).c_str(),
                         cell (newMedian).c_str(), median (ratios), *std::min_element (ratios.begin(), ratios.end()),
                         *std::max_element (ratios.begin(), ratios.end()), ratios.size(), note.c_str());
    }

    // Cost per audio second at block 128 against block 512, round by round, for each binary.
    std::printf ("\nBlock 128 against block 512: CPU per audio second, the median of the per-round ratios\n\n");
    bool any = false;
    for (const auto& [key, series] : table)
    {
        if (key.block != "128")
            continue;
        // The same row in every field but the block. A row at 128 with no such partner is left out
        // of this table.
        Key twin = key;
        twin.block = "512";
        const auto found = table.find (twin);
        if (found == table.end())
            continue;
        // Voices per core fall as cost rises, so the cost ratio is the 512 value over the 128
        // value: 100 at block 512 and 90 at block 128 give 1.111, printed as +11.1 %.
        auto costRatio = [] (const std::vector<double>& at128, const std::vector<double>& at512)
        {
            std::vector<double> ratios;
            for (size_t r = 0; r < at128.size() && r < at512.size(); ++r)
                if (at128[r] > 0.0 && at512[r] > 0.0)
                    ratios.push_back (at512[r] / at128[r]);
            return median (ratios);
        };
        auto cell = [] (double ratio)
        {
            char text[32];
            if (ratio > 0.0)
                std::snprintf (text, sizeof (text), "%+7.1f %%", 100.0 * (ratio - 1.0));
            else
                std::snprintf (text, sizeof (text), "%9s", "-");
            return std::string (text);
        };
        std::printf ("  %-66s old %s  new %s\n", label (key, false).c_str(),
                     cell (costRatio (series.oldValues, found->second.oldValues)).c_str(),
                     cell (costRatio (series.newValues, found->second.newValues)).c_str());
        any = true;
    }
    if (! any)
        std::printf ("  (no row at both blocks)\n");
}

// Writes one line per row with the same medians and ratios as the printed summary, but without its
// notes or the comparison of block sizes.
bool writeSummary (const Table& table, const std::string& path)
{
    std::ofstream out (path);
    out << "figure,name,sound,sample_rate,block,voices,helpers,sounding_voices_new,old_voices_per_core,"
           "new_voices_per_core,ratio_new_old,ratio_lowest,ratio_highest,rounds\n";
    for (const auto& [key, series] : table)
    {
        const auto ratios = ratiosOf (series);
        // Names such as "voices per core, fresh instance" contain a comma, so unquoted they would
        // shift the columns after them.
        auto quoted = [] (const std::string& t) { return "\"" + t + "\""; };
        // An absent value becomes an empty cell, so that kMissing never reaches the file as a
        // number.
        auto number = [] (double v) { return v > 0.0 ? std::to_string (v) : std::string(); };
        out << key.figure << ',' << quoted (key.name) << ',' << quoted (key.sound) << ',' << key.rate << ','
            << key.block << ',' << key.voices << ',' << key.helpers << ','
            << (series.sounding >= 0.0 ? std::to_string (series.sounding) : "") << ','
            << number (median (present (series.oldValues))) << ',' << number (median (present (series.newValues)))
            << ',' << number (median (ratios)) << ','
            << (ratios.empty() ? "" : number (*std::min_element (ratios.begin(), ratios.end()))) << ','
            << (ratios.empty() ? "" : number (*std::max_element (ratios.begin(), ratios.end()))) << ',' << ratios.size()
            << "\n";
    }
    // A stream that failed to open stays failed through all the writes, so this one test covers
    // the opening too.
    return (bool) out;
}
} // namespace

bool wanted (int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--against") == 0)
            return true;
    return false;
}

bool parse (int argc, char* argv[], Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        // An option given last without its value matches none of the branches and ends in the
        // usage message, as an unknown option does.
        const bool hasValue = i + 1 < argc;
        if (std::strcmp (argv[i], "--against") == 0 && hasValue)
            options.oldBench = argv[++i];
        else if (std::strcmp (argv[i], "--new") == 0 && hasValue)
            options.newBench = argv[++i];
        else if (std::strcmp (argv[i], "--rounds") == 0 && hasValue)
            options.rounds = std::atoi (argv[++i]);
        else if (std::strcmp (argv[i], "--core") == 0 && hasValue)
            options.core = std::atoi (argv[++i]);
        else if (std::strcmp (argv[i], "--seconds") == 0 && hasValue)
            options.seconds = std::atof (argv[++i]);
        else if (std::strcmp (argv[i], "--csv") == 0 && hasValue)
            options.csv = argv[++i];
        else if (std::strcmp (argv[i], "--only") == 0 && hasValue)
            options.only = argv[++i];
        else
        {
            std::fprintf (stderr, "usage: cq7_bench --against OLD_BENCH [--new NEW_BENCH] [--rounds N] [--core N] "
                                  "[--seconds S] [--csv FILE] [--only TEXT]\n");
            return false;
        }
    }
    // Signed, so that an unknown count of 0 gives -1 here and not a huge number. The default core
    // then becomes 0, and the range test below refuses it because 0 is not below 0. With 8 cores
    // the default is 7.
    const int cores = (int) std::thread::hardware_concurrency();
    if (options.core < 0)
        options.core = std::max (0, cores - 1);
    if (options.newBench.empty())
        options.newBench = selfPath();
    // Tested after the defaults are filled in, so a default core or a failed selfPath is held to
    // the same rules as a given value.
    if (options.rounds < 1 || options.rounds > 99 || options.core >= cores || options.oldBench.empty() ||
        options.newBench.empty())
    {
        std::fprintf (stderr, "cq7_bench: --rounds takes 1..99 and --core 0..%d\n", cores - 1);
        return false;
    }
    for (const auto* bench : { &options.oldBench, &options.newBench })
        if (access (bench->c_str(), X_OK) != 0)
        {
            std::fprintf (stderr, "cq7_bench: %s is not an executable file\n", bench->c_str());
            return false;
        }
    return true;
}

namespace
{
// Runs one binary on one --only text and files its rows under the round.
bool measure (const Options& options, bool isOld, const std::string& only, int round, const std::string& dir,
              Table& table)
{
    // Each side reuses one file name. Removing it first means a run that writes nothing cannot
    // leave an earlier run's rows to be read as its own.
    const std::string csv = dir + (isOld ? "/old.csv" : "/new.csv");
    std::remove (csv.c_str());
    if (! runOne (isOld ? options.oldBench : options.newBench, only, options, csv, dir + "/runs.log"))
        return false;
    std::map<Key, Reading> readings;
    if (! readCsv (csv, readings))
    {
        std::fprintf (stderr, "cq7_bench: cannot read %s\n", csv.c_str());
        return false;
    }
    for (const auto& [key, reading] : readings)
    {
        // The row appeared only with metrics that give no voices per core.
        if (reading.value == kMissing)
            continue;
        auto& series = table[key];
        // Sizes both sides when the row is first seen, even if only one binary has it; later calls
        // find the size right and keep the values. If two texts in a round select the same row,
        // the later value replaces the earlier.
        series.oldValues.resize ((size_t) options.rounds, kMissing);
        series.newValues.resize ((size_t) options.rounds, kMissing);
        (isOld ? series.oldValues : series.newValues)[(size_t) round] = reading.value;
        // Once one old value was derived, the note stays for the whole row. The sounding count is
        // simply the latest one the new binary gave.
        if (isOld)
            series.derivedOld = series.derivedOld || reading.derived;
        else if (reading.sounding >= 0.0)
            series.sounding = reading.sounding;
    }
    return true;
}

// The --only texts of the rows the new binary gives in the groups (those whose label holds
// options.only), from one short run of it.
bool discoverRows (const Options& options, const std::string& dir, std::vector<std::string>& texts)
{
    // Only the new binary is asked, so a row that just the old one has is not looked for. A group
    // that fails to run or to parse fails the whole discovery.
    for (const char* group : kGroups)
    {
        const std::string csv = dir + "/rows.csv";
        std::remove (csv.c_str());
        std::map<Key, Reading> readings;
        if (! runOne (options.newBench, group, options, csv, dir + "/runs.log", true) || ! readCsv (csv, readings))
            return false;
        for (const auto& [key, reading] : readings)
            if (reading.value != kMissing && label (key).find (options.only) != std::string::npos)
            {
                const auto text = onlyText (key);
                // Figure 3 texts leave out the block, so its rows at 512 and 128 yield the same
                // text, which must be run only once per round.
                if (std::find (texts.begin(), texts.end(), text) == texts.end())
                    texts.push_back (text);
            }
    }
    return ! texts.empty();
}

// The rounds over the row sets, then the summary.
int runRounds (const Options& options, const std::string& dir)
{
    std::vector<std::string> texts;
    if (! discoverRows (options, dir, texts))
    {
        std::fprintf (stderr, "cq7_bench: %s gives no rows to compare (output in %s)\n", options.newBench.c_str(),
                      dir.c_str());
        return 1;
    }
    std::printf ("%d rounds on core %d: each of %zu row sets in a fresh process of each binary, one after the other, "
                 "the first of the two alternating\n",
                 options.rounds, options.core, texts.size());
    if (options.rounds < 7)
        std::printf ("(fewer than 7 rounds: a look, not a figure)\n");
    // Piped output is buffered in full, so without this the progress would show up only much
    // later.
    std::fflush (stdout);

    Table table;
    for (int round = 0; round < options.rounds; ++round)
    {
        for (size_t t = 0; t < texts.size(); ++t)
        {
            // Round 0 starts text 0 with the old binary and text 1 with the new one; round 1 swaps
            // both. Drift or warmth that favours the second run is thus spread over the two. The
            // second call negates the flag, so each binary runs once per pair.
            const bool oldFirst = (round + (int) t) % 2 == 0;
            if (! measure (options, oldFirst, texts[t], round, dir, table) ||
                ! measure (options, ! oldFirst, texts[t], round, dir, table))
                return 1;
        }
        std::printf ("round %d of %d done\n", round + 1, options.rounds);
        std::fflush (stdout);
    }
    printSummary (table, options.rounds);
    if (! options.csv.empty() && ! writeSummary (table, options.csv))
    {
        std::fprintf (stderr, "cq7_bench: cannot write %s\n", options.csv.c_str());
        return 1;
    }
    // Reached only on success; after a failure the folder stays, because the messages point to its
    // log. rmdir removes only an empty folder, so a new kind of scratch file must be added to this
    // list.
    for (const char* file : { "/runs.log", "/old.csv", "/new.csv", "/rows.csv", "/old_bench", "/new_bench" })
        std::remove ((dir + file).c_str());
    rmdir (dir.c_str());
    return 0;
}
} // namespace

int run (const Options& options)
{
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char scratch[] = "/tmp/cq7-against-XXXXXX";
    if (mkdtemp (scratch) == nullptr)
    {
        std::fprintf (stderr, "cq7_bench: cannot make a scratch folder\n");
        return 1;
    }
    const std::string dir = scratch;
    std::printf ("old: %s\nnew: %s\n", options.oldBench.c_str(), options.newBench.c_str());
    std::fflush (stdout);
    // Copies of both, so that a build that replaces either during the rounds changes nothing.
    Options pinned = options;
    pinned.oldBench = dir + "/old_bench";
    pinned.newBench = dir + "/new_bench";
    std::error_code failed;
    // This form of copy_file reports through the error code and does not throw. It carries the
    // permissions over, so the copies can be executed. From here on only the pinned paths are run.
    for (const auto& [from, to] :
         { std::pair { options.oldBench, pinned.oldBench }, { options.newBench, pinned.newBench } })
        if (! std::filesystem::copy_file (from, to, failed))
        {
            std::fprintf (stderr, "cq7_bench: cannot copy %s: %s\n", from.c_str(), failed.message().c_str());
            return 1;
        }
    return runRounds (pinned, dir);
}
} // namespace BenchAgainst

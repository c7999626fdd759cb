// The engine benchmark: voices per core per engine, filter and FM kernels, the full instance, idle
// and event-storm costs, start-up and memory. Offline rendering, fixed sounds and keys, the median
// of repeated runs; a table on stdout and one CSV row per measurement (see the README).
//
//   cq7_bench [--csv FILE] [--quick] [--only TEXT] [--seconds S]
//   cq7_bench --against OLD_BENCH [--new NEW_BENCH] [--rounds N] [--core N] [--seconds S] [--csv FILE] [--only TEXT]
//
// --only keeps the measurements whose figure, name or sound contains TEXT, and --seconds sets
// the audio seconds of each run (for profiling). --against runs an old build's benchmark and this
// one alternately on one pinned core and prints the ratios new/old round by round (BenchAgainst.h);
// there --only keeps the compared rows whose label (as the summary prints it) contains TEXT.

#include "BenchAgainst.h"
#include "BenchFigures.h"
#include "BenchRig.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main (int argc, char* argv[])
{
    if (argc == 3 && std::strcmp (argv[1], "--probe") == 0)
        return BenchFigures::runProbe (argv[2]);
    if (BenchAgainst::wanted (argc, argv))
    {
        BenchAgainst::Options options;
        return BenchAgainst::parse (argc, argv, options) ? BenchAgainst::run (options) : 2;
    }

    std::string csv = "cq7_bench.csv";
    bool quick = false;
    std::string only;
    double seconds = 0.0;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--csv") == 0 && i + 1 < argc)
            csv = argv[++i];
        else if (std::strcmp (argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof (argv[++i]);
        else if (std::strcmp (argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else
        {
            std::fprintf (stderr, "usage: cq7_bench [--csv FILE] [--quick] [--only TEXT] [--seconds S]\n"
                                  "       cq7_bench --against OLD_BENCH [--new NEW_BENCH] [--rounds N] [--core N] "
                                  "[--seconds S] [--csv FILE] [--only TEXT]\n");
            return 2;
        }
    }

    // Start-up first: it times the first builds of the shared tables and banks.
    BenchRig::Report report (csv);
    const double began = BenchRig::wallSeconds();
    {
        const BenchFigures::ScratchHome home;
        juce::ScopedJuceInitialiser_GUI gui;
        BenchFigures::Settings settings;
        settings.quick = quick;
        settings.only = only;
        settings.audioSeconds = seconds;
        BenchFigures::startup (report, settings);
        BenchFigures::voicesPerCore (report, settings);
        BenchFigures::kernels (report, settings);
        BenchFigures::fullInstance (report, settings);
        BenchFigures::idleAndStorms (report, settings);
        BenchFigures::memory (report, settings);
    }
    std::printf ("\n%.1f s in all\n", BenchRig::wallSeconds() - began);
    if (! report.write())
    {
        std::fprintf (stderr, "cq7_bench: cannot write %s\n", csv.c_str());
        return 1;
    }
    std::printf ("CSV: %s\n", csv.c_str());
    return 0;
}

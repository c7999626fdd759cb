#pragma once

#include <string>

// Two engine benchmarks side by side: an old cq7_bench binary and this one (or another new one),
// run alternately on one pinned core, each row in a fresh process of each binary, the two back to
// back, which of the two runs first alternating. Both are driven only through the options every
// cq7_bench takes (--only, --csv, --seconds, --quick), so any older build can stand as the old one.
// Prints, per row, the median voices per core of each and the median of the per-round ratios
// new/old, and how much more block 128 costs than block 512.
namespace BenchAgainst
{
struct Options
{
    std::string oldBench;
    std::string newBench; // empty: this binary
    int rounds = 7;       // a figure wants at least 7
    int core = -1;        // the core both run on; -1: the last one
    double seconds = 0.0; // above 0: passed on as --seconds
    std::string csv;      // when set, the summary as CSV
    std::string only;     // when set, only the rows whose label contains it
};

// Whether argv asks for this mode.
bool wanted (int argc, char* argv[]);
// Reads the mode's options; false (after a message) when they do not hold.
bool parse (int argc, char* argv[], Options& options);
// Runs the rounds and prints the summary; the process's exit code.
int run (const Options& options);
} // namespace BenchAgainst

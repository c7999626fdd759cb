// cq7_bankgen: checks the factory bank's authoring source and writes the compiled table from it.
//
//   cq7_bankgen --check FILES...           parse, run the shape gates, print the totals
//   cq7_bankgen --write OUT.cpp FILES...   the same, then write the compiled table to OUT.cpp

#include "BankCppWriter.h"
#include "BankShape.h"
#include "BankSource.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>

namespace
{
// Status 2 marks a call that could not be carried out, as opposed to the 1 that main returns for a
// bank with errors or violations.
int usage()
{
    std::cerr << "usage: cq7_bankgen --check FILES...\n"
                 "       cq7_bankgen --write OUT.cpp [--allow-violations] FILES...\n";
    return 2;
}

const char* engineName (int engine)
{
    // The order must follow the engine indices: 5 is Modal and 6 Wavetable, as the shape gates
    // also assume. engineOf gives -1 for an entry without an engine pair, which prints as a dash.
    static const char* const names[] = { "Subtractive", "FM",    "KarplusStrong", "Granular",
                                         "Additive",    "Modal", "Wavetable" };
    return engine >= 0 && engine < 7 ? names[engine] : "-";
}

void printReport (const std::vector<BankSource::Entry>& entries)
{
    std::cout << "\nEntries (" << entries.size() << "): position, pairs, effect pairs, engine, effect runs\n";
    for (const auto& entry : entries)
    {
        int effects = 0;
        for (const auto& pair : entry.pairs)
            effects += pair.legacy.empty() ? 0 : 1;
        char line[160];
        // snprintf cuts a row that outgrows the 160 characters, so an overlong name shortens the
        // row instead of overrunning the buffer.
        std::snprintf (line, sizeof (line), "  %3d %-18s %4zu %3d  %-13s %d\n", entry.number,
                       ("\"" + entry.name + "\"").c_str(), entry.pairs.size(), effects,
                       engineName (BankShape::engineOf (entry)), BankShape::effectRuns (entry));
        std::cout << line;
    }

    std::cout << "\nTotals: target, actual, delta\n";
    for (const auto& total : BankShape::totals (entries))
    {
        char line[160];
        // The plus flag keeps the sign on the delta: 112 entries against a target of 116 print -4.
        std::snprintf (line, sizeof (line), "  %-38s %6ld %6ld %+6ld\n", total.what.c_str(), total.target, total.actual,
                       total.actual - total.target);
        std::cout << line;
    }

    const auto unused = BankShape::unusedIds (entries);
    std::cout << "\nPatch IDs no entry sets yet (" << unused.size() << "):";
    for (std::size_t i = 0; i < unused.size(); ++i)
        std::cout << (i % 8 == 0 ? "\n  " : " ") << unused[i];
    std::cout << "\n";
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 3)
        return usage();
    const std::string mode = argv[1];
    std::string output;
    bool allowViolations = false;
    std::vector<std::string> files;
    int i = 2;
    // The argc test above guarantees argv[2], so the output name can be taken here. If nothing
    // follows it, the empty file list leads back to usage.
    if (mode == "--write")
        output = argv[i++];
    else if (mode != "--check")
        return usage();
    for (; i < argc; ++i)
    {
        if (std::string (argv[i]) == "--allow-violations")
            allowViolations = true;
        else
            files.emplace_back (argv[i]);
    }
    if (files.empty())
        return usage();

    juce::ScopedJuceInitialiser_GUI juce; // the parameter objects want the framework up

    std::vector<BankSource::Error> errors;
    const auto entries = BankSource::readFiles (files, errors);
    for (const auto& error : errors)
        std::cout << error.describe() << "\n";

    // The gates and the report run even after source errors, so one pass shows both kinds of
    // problem.
    const auto violations = BankShape::checkEntries (entries);
    for (const auto& violation : violations)
        std::cout << violation.describe() << "\n";

    printReport (entries);
    std::cout << "\n"
              << errors.size() << " source error(s), " << violations.size() << " gate violation(s) in "
              << entries.size() << " entries\n";

    // Source errors block writing whatever the flags say; --allow-violations lifts only the gate
    // violations.
    if (! errors.empty())
        return 1;
    if (! output.empty())
    {
        if (! violations.empty() && ! allowViolations)
        {
            std::cout << "not written: fix the violations (or pass --allow-violations)\n";
            return 1;
        }
        // Binary mode keeps line feeds from being expanded to CR LF on Windows.
        std::ofstream stream (output, std::ios::binary);
        stream << BankCppWriter::write (entries);
        if (! stream)
        {
            std::cerr << "cq7_bankgen: cannot write " << output << "\n";
            return 2;
        }
        std::cout << "wrote " << output << "\n";
    }
    // A table written with --allow-violations still ends in 1, so a calling script learns of the
    // violations.
    return violations.empty() ? 0 : 1;
}

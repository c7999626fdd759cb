#pragma once

#include <string>
#include <vector>

// The factory bank's authoring source (tools/factory_bank/*.bank) as data, and its reader.
// The same entry model also carries the compiled rows, so the shape gates read either.
namespace BankSource
{
// One (ID, value) pair. An effect pair carries the legacy effect ID it was written with and the
// generic slot ID ("fxSlotNPk") it resolves to; `value` is then the legacy plain value.
struct Pair
{
    std::string id;
    double value = 0.0;
    std::string text;   // the value as written, for the generated table; may be empty
    std::string legacy; // empty for a patch pair
    int line = 0;       // 0 when not read from a file
};

struct Entry
{
    int number = 0; // bank position 1..116
    std::string name;
    std::string description;
    std::vector<std::string> tags;
    std::vector<Pair> pairs;
    std::string file; // empty when not read from a file
    int line = 0;     // line of the "preset" line

    // "file:line" of the entry (or of one of its pairs), or "entry N" without a file.
    std::string where (int atLine = 0) const;
};

// A fault of the source text: where it is and what is wrong.
struct Error
{
    std::string file;
    int line = 0;
    std::string text;

    std::string describe() const;
};

// Reads one .bank file; entries in file order. Every fault found is appended to `errors`; an entry
// with a fault is still returned when its "preset" line was readable.
std::vector<Entry> readFile (const std::string& path, std::vector<Error>& errors);

// Reads every file, merges the entries and orders them by bank position; two entries with one
// number are reported.
std::vector<Entry> readFiles (const std::vector<std::string>& paths, std::vector<Error>& errors);

// The plain value to store for a pair: the conversion of an effect pair's legacy value, or the
// patch value itself.
double storedValue (const Pair& pair);
} // namespace BankSource

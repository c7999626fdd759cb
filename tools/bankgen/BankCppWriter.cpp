/*
 * Generates the C++ source of the factory bank from parsed bank entries and returns it as one
 * string. write sorts the entries by number, emits a tag array and a pair array for each, and then
 * a table with one row per bank position that refers to those arrays. Positions without an entry
 * get a placeholder row built from the fixed slot's name and category. The fixed text blocks
 * around this belong together: the namespaces opened in the first are closed in the last.
 */
#include "BankCppWriter.h"

#include "BankShape.h"

#include <cstdio>
#include <map>
#include <sstream>

namespace BankCppWriter
{
namespace
{
// Makes a C++ string literal: a quote or backslash gets a backslash in front, so a"b becomes
// "a\"b". Other characters pass unchanged, which means the text has to be a single line.
std::string quoted (const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Prefers the number as it was spelled in the source. Otherwise 17 significant digits are printed,
// enough for a double to read back exactly, though 0.15 then appears as 0.14999999999999999.
std::string valueText (const BankSource::Pair& pair)
{
    if (! pair.text.empty())
        return pair.text;
    char text[64];
    std::snprintf (text, sizeof (text), "%.17g", pair.value);
    return text;
}

// Identifier-safe form of a bank position.
std::string tagsName (int number)
{
    return "kTags" + std::to_string (number);
}

// Called once where the array is defined and again where the row refers to it, so both places
// agree on the name, such as kPairs7.
std::string pairsName (int number)
{
    return "kPairs" + std::to_string (number);
}

// The generated voiced() deduces T and P from the arrays it is given, so no element counts have to
// be written into the rows. Neither array may be empty, since an array of length zero cannot be
// deduced.
const char* const kHead = R"(
#include "presets/CQ7FactoryBank.h"

#include <iterator>

namespace CQ7FactoryPresets
{
namespace detail
{
namespace
{
template <std::size_t T, std::size_t P>
constexpr Row voiced (const char* name, const char* description, const char* const (&tags)[T], const Pair (&pairs)[P])
{
    return { name, description, tags, T, pairs, P };
}

)";

const char* const kSketch = R"(
// A sound not yet voiced: the default patch with a reverb in slot 1 and an EQ in slot 2.
constexpr Pair kSketchPairs[] = {
    { "fxSlot1", 3 }, { "fxSlot2", 7 }, { "fxSlot3", 0 }, { "fxSlot4", 0 }, { "fxSlot5", 0 }, { "fxSlot6", 0 },
    { "fxSlot7", 0 }, { "fxSlot8", 0 }, { "engine", 0 },
    { "fxSlot1P3", 0.15, "fxReverbMix" },
    { "fxSlot2P1", 1, "fxPeqHpLpEn" },
    { "outputGain", -6 },
};
)";

// Starts with the brace that closes kRows, so it must follow the last row directly.
const char* const kTail = R"(};
// clang-format on
} // namespace

const Row* bankRows() noexcept
{
    return kRows;
}

std::size_t bankRowCount() noexcept
{
    return std::size (kRows);
}
} // namespace detail
} // namespace CQ7FactoryPresets
)";
} // namespace

std::string write (const std::vector<BankSource::Entry>& entries)
{
    // Holds pointers into entries and iterates in ascending number. emplace keeps the first entry
    // when a number occurs twice.
    std::map<int, const BankSource::Entry*> byNumber;
    for (const auto& entry : entries)
        byNumber.emplace (entry.number, &entry);
    // Compares counts only, so it relies on the entry numbers lying within 1..kBankSize.
    const bool sketches = (int) byNumber.size() < BankShape::kBankSize;

    std::ostringstream out;
    out << "// The factory bank's data, in bank order. Generated from tools/factory_bank/*.bank by\n"
        << "//   build/tools/bankgen/cq7_bankgen --write src/presets/CQ7FactoryBank.cpp tools/factory_bank/*.bank\n"
        << "// Edit the .bank files and generate again; never edit this file by hand. Effect values keep the\n"
        << "// legacy ID they were written with and its plain value: the bank's build converts them.\n";
    out << kHead;
    out << "// clang-format off\n";
    for (const auto& [number, entry] : byNumber)
    {
        out << "constexpr const char* " << tagsName (number) << "[] = { ";
        for (std::size_t t = 0; t < entry->tags.size(); ++t)
            out << (t > 0 ? ", " : "") << quoted (entry->tags[t]);
        out << " };\n";
        out << "constexpr Pair " << pairsName (number) << "[] = {\n";
        for (const auto& pair : entry->pairs)
        {
            out << "    { " << quoted (pair.id) << ", " << valueText (pair);
            if (! pair.legacy.empty())
                out << ", " << quoted (pair.legacy);
            out << " },\n";
        }
        out << "};\n\n";
    }
    if (sketches)
    {
        out << kSketch;
        // Serves as a sorted set: slots sharing a category share one tag array. The category
        // becomes part of an identifier, so it may hold only characters that are valid there.
        std::map<std::string, bool> categories;
        for (int n = 1; n <= BankShape::kBankSize; ++n)
            if (byNumber.count (n) == 0)
                categories[BankShape::fixedSlots()[n - 1].category] = true;
        for (const auto& [category, unused] : categories)
            out << "constexpr const char* kSketchTags_" << category << "[] = { " << quoted (category) << " };\n";
    }
    out << "\nconst Row kRows[] = {\n";
    // Visits every position, so the row at index n - 1 is sound n whether or not it has an entry.
    for (int n = 1; n <= BankShape::kBankSize; ++n)
    {
        const auto& slot = BankShape::fixedSlots()[n - 1];
        if (const auto found = byNumber.find (n); found != byNumber.end())
        {
            const auto& entry = *found->second;
            out << "    voiced (" << quoted (entry.name) << ", " << quoted (entry.description) << ", " << tagsName (n)
                << ", " << pairsName (n) << "),\n";
        }
        else
        {
            out << "    voiced (" << quoted (slot.name) << ", "
                << quoted (std::string (slot.category) + " sketch on the default patch with a small reverb and an eq")
                << ", kSketchTags_" << slot.category << ", kSketchPairs),\n";
        }
    }
    out << kTail;
    return out.str();
}
} // namespace BankCppWriter

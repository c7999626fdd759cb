#pragma once

#include "BankSource.h"

#include "CQ7Limits.h"

#include <string>
#include <vector>

// The shape every factory bank entry keeps, and the bank's totals. Read by the generator on the
// authoring source and by the tests on the compiled bank.
namespace BankShape
{
// The fixed name and category of each bank position.
struct Slot
{
    const char* name;
    const char* category;
};

inline constexpr int kBankSize = CQ7Limits::kFactoryPresetCount;

// Position n (1..116) at index n - 1.
const Slot* fixedSlots();

// Gate names, one per group of rules.
inline constexpr const char* kName = "name";
inline constexpr const char* kDescription = "description";
inline constexpr const char* kTags = "tags";
inline constexpr const char* kPairs = "pairs";
inline constexpr const char* kValues = "values";
inline constexpr const char* kEngine = "engine";
inline constexpr const char* kEffects = "effects";
inline constexpr const char* kLegacy = "legacy";
inline constexpr const char* kNeverSet = "never-set";

struct Violation
{
    std::string gate;
    std::string where; // file:line, or "entry N"
    int number = 0;
    std::string name;
    std::string text;

    std::string describe() const;
};

// Every rule one entry must keep on its own.
std::vector<Violation> checkEntry (const BankSource::Entry& entry);

// checkEntry over all entries, plus the rules across entries (names unique ignoring case).
std::vector<Violation> checkEntries (const std::vector<BankSource::Entry>& entries);

struct Total
{
    std::string what;
    long target = 0;
    long actual = 0;
};

// The bank's totals against their targets.
std::vector<Total> totals (const std::vector<BankSource::Entry>& entries);

// Patch IDs that no entry sets, apart from those no entry may set.
std::vector<std::string> unusedIds (const std::vector<BankSource::Entry>& entries);

// True for the patch IDs no entry may set.
bool isNeverSet (const std::string& id);

// The engine item index an entry sets, or -1.
int engineOf (const BankSource::Entry& entry);

// The effect kind of slot n (0..7) in the entry, or -1 when not set.
int slotKind (const BankSource::Entry& entry, int slot);

// Number of separate runs of effect pairs.
int effectRuns (const BankSource::Entry& entry);
} // namespace BankShape

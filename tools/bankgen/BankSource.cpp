/*
 * Parses the bank text line by line into entries and gathers faults in a shared error list instead
 * of stopping at the first one. A small state machine opens an entry at its `preset` line, takes
 * the description, then the tags, then ID/value pairs until `end`. Effect pairs stay without a
 * slot ID until their entry is complete, because the slot depends on which kinds the entry's other
 * lines assign. Reading several files merges their entries, sorts them by position and reports
 * shared positions. Values stay as written; conversion to the stored form is a separate call made
 * afterwards.
 */
#include "BankSource.h"

#include "BankParams.h"

#include "CQ7Limits.h"
#include "dsp/fx/CQ7Fx.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

namespace BankSource
{
namespace
{
std::string trim (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of (" \t\r\n");
    return text.substr (first, last - first + 1);
}

// Matches a whole word only: "tags a, b" and a bare "tags" match, "tagset" does not.
bool startsWithWord (const std::string& line, const std::string& word)
{
    return line.size() >= word.size() && line.compare (0, word.size(), word) == 0 &&
           (line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t');
}

// A plain decimal number: optional sign, digits, optional fraction.
bool readNumber (const std::string& text, double& value)
{
    // The manual scan lets strtod see only this narrow form, so exponents, hex, "inf" and trailing
    // text are refused. Digits on both sides of the point share one count: "5." and ".5" pass,
    // while "-" and "." fail with zero digits.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit ((unsigned char) text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.')
    {
        ++i;
        while (i < text.size() && std::isdigit ((unsigned char) text[i]))
            ++i, ++digits;
    }
    if (digits == 0 || i != text.size())
        return false;
    value = std::strtod (text.c_str(), nullptr);
    return true;
}

// Catches "fxSlot3P2" but lets "fxSlot3" through, since that ID selects the slot's kind and
// resolveEffects needs it.
bool isGenericFrameId (const std::string& id)
{
    return id.rfind ("fxSlot", 0) == 0 && id.find ('P') != std::string::npos;
}

struct Reader
{
    std::string path;
    // Refers to the caller's list, so faults from several files build up in one place.
    std::vector<Error>& errors;
    std::vector<Entry> entries;

    bool isOpen = false;
    enum class Expect
    {
        description,
        tags,
        pairs
    } expect = Expect::pairs;

    // Needs at least one entry; readLine ensures this by refusing content lines while no entry is
    // open.
    Entry& current() { return entries.back(); }

    void fail (int line, const std::string& text) { errors.push_back ({ path, line, text }); }

    void readLine (int number, const std::string& raw)
    {
        const auto line = trim (raw);
        if (line.empty() || line[0] == '#')
            return;
        // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and
        // slip past the first test.
        for (unsigned char c : line)
            if (c >= 0x80 || (c < 0x20 && c != '\t'))
                return fail (number, "only printable ASCII is allowed");

        // Tested before the open and expect states, so a forgotten `end` costs one error and
        // reading picks up again at the next entry.
        if (startsWithWord (line, "preset"))
            return openEntry (number, line);
        if (! isOpen)
            return fail (number, "expected `preset N \"Name\"`, found: " + line);
        // Accepted in any expect state; closeEntry reports an entry that ends too early.
        if (line == "end")
            return closeEntry (number);
        // On a mismatch the state does not advance, so following lines keep failing here until a
        // description line, `end` or a new preset line arrives.
        if (expect == Expect::description)
        {
            if (! startsWithWord (line, "description"))
                return fail (number, "expected `description ...` right after the preset line");
            current().description = trim (line.substr (11));
            expect = Expect::tags;
            return;
        }
        if (expect == Expect::tags)
        {
            if (! startsWithWord (line, "tags"))
                return fail (number, "expected `tags a, b, c, d` right after the description");
            readTags (number, trim (line.substr (4)));
            expect = Expect::pairs;
            return;
        }
        readPair (number, line);
    }

    void openEntry (int number, const std::string& line)
    {
        // The unfinished entry is kept, so its effect pairs must be resolved now, before current()
        // moves on to the new one.
        if (isOpen)
        {
            fail (number, "entry " + std::to_string (current().number) + " has no `end` before this preset line");
            resolveEffects (current());
        }
        // Added before the header is parsed, so that after a bad header the lines below still
        // attach to this entry and not to the previous one.
        entries.push_back ({});
        isOpen = true;
        current().file = path;
        current().line = number;
        expect = Expect::description;

        const auto rest = trim (line.substr (6));
        const auto quote = rest.find ('"');
        const auto close = rest.rfind ('"');
        double position = 0.0;
        // The name runs from the first quote to the last, which must end the line. The cast
        // comparison refuses fractions such as 3.5.
        if (quote == std::string::npos || close == quote || close != rest.size() - 1 ||
            ! readNumber (trim (rest.substr (0, quote)), position) || position != (double) (int) position)
            return fail (number, "expected `preset N \"Name\"`");
        current().number = (int) position;
        current().name = rest.substr (quote + 1, close - quote - 1);
        if (current().number < 1 || current().number > CQ7Limits::kFactoryPresetCount)
            fail (number, "bank position must be 1.." + std::to_string (CQ7Limits::kFactoryPresetCount));
    }

    void readTags (int number, const std::string& list)
    {
        std::size_t start = 0;
        // Using <= gives one more pass when the list is empty or ends in a comma, so "a," reports
        // an empty tag after storing "a".
        while (start <= list.size())
        {
            auto comma = list.find (',', start);
            if (comma == std::string::npos)
                comma = list.size();
            const auto tag = trim (list.substr (start, comma - start));
            if (tag.empty())
                fail (number, "empty tag");
            else
                current().tags.push_back (tag);
            start = comma + 1;
        }
    }

    void readPair (int number, const std::string& line)
    {
        const auto equals = line.find ('=');
        if (equals == std::string::npos)
            return fail (number, "expected `ID = value`, found: " + line);
        Pair pair;
        pair.line = number;
        pair.id = trim (line.substr (0, equals));
        auto value = trim (line.substr (equals + 1));

        std::string item;
        bool hasItem = false;
        if (const auto bracket = value.find ('('); bracket != std::string::npos)
        {
            if (value.back() != ')')
                return fail (number, "an item name goes in brackets at the end of the line");
            // For "2 (Hall)" the bracket is at 2 and the size is 8, so 4 characters from index 3
            // give "Hall", and the value is cut back to "2".
            item = value.substr (bracket + 1, value.size() - bracket - 2);
            hasItem = true;
            value = trim (value.substr (0, bracket));
        }
        if (! readNumber (value, pair.value))
            return fail (number, "\"" + value + "\" is not a plain number");
        // Indexing is safe because readNumber has required at least one digit. A leading plus is
        // dropped, so "+3" is kept as "3".
        pair.text = value[0] == '+' ? value.substr (1) : value;

        if (isGenericFrameId (pair.id))
            return fail (number, pair.id + ": write effect values with their legacy ID, never fxSlotNPk");

        FxKind kind = FxKind::None;
        int index = 0;
        if (CQ7Fx::findLegacy (pair.id, kind, index))
        {
            pair.legacy = pair.id;
            pair.id.clear(); // resolved to its slot when the entry is complete
            const auto* frame = CQ7Fx::frameFor (kind, index);
            if (hasItem)
            {
                // Comparing the truncated index with the value refuses an item name on a fraction
                // such as 2.5. A mismatch is reported, but the pair is still stored.
                const int at = (int) pair.value;
                if (frame == nullptr || frame->type != CQ7Fx::FrameType::choice || (double) at != pair.value ||
                    at < 0 || at >= frame->items.size() || frame->items[at].toStdString() != item)
                    fail (number, "(" + item + ") is not item " + value + " of " + pair.legacy);
            }
        }
        else if (const auto* info = BankParams::find (pair.id))
        {
            if (hasItem && ! BankParams::itemMatches (pair.id, *info, (int) pair.value, item))
                fail (number, "(" + item + ") is not item " + value + " of " + pair.id);
            // The item lookup above sees a truncated index, so 2.5 could match item 2; this check
            // reports the fraction.
            if (hasItem && (double) (int) pair.value != pair.value)
                fail (number, pair.id + ": an item needs a whole index");
        }
        else
        {
            return fail (number, "unknown ID " + pair.id + " (not a patch parameter nor a legacy effect ID)");
        }
        current().pairs.push_back (pair);
    }

    void closeEntry (int number)
    {
        if (expect != Expect::pairs)
            fail (number, "entry ends before its description and tags");
        resolveEffects (current());
        isOpen = false;
    }

    // Gives every effect pair the slot that holds its legacy ID's kind.
    void resolveEffects (Entry& entry)
    {
        // Filled in a pass of its own, because a slot's kind may be written below the effect pairs
        // that rely on it. -1 marks a slot the entry does not set.
        int kindOfSlot[8];
        for (int n = 0; n < 8; ++n)
            kindOfSlot[n] = -1;
        std::set<std::string> seen;
        for (auto& pair : entry.pairs)
        {
            // Seven characters means "fxSlot" plus one digit: "fxSlot3 = 5" puts 5 at index 2. If
            // a slot is set twice, the later value wins here.
            if (pair.legacy.empty() && pair.id.size() == 7 && pair.id.rfind ("fxSlot", 0) == 0)
                kindOfSlot[pair.id[6] - '1'] = (int) pair.value;
        }
        for (auto& pair : entry.pairs)
        {
            if (! pair.legacy.empty())
            {
                FxKind kind = FxKind::None;
                int index = 0;
                CQ7Fx::findLegacy (pair.legacy, kind, index);
                int slot = -1;
                // The lowest slot wins when two hold the same kind.
                for (int n = 0; n < 8 && slot < 0; ++n)
                    if (kindOfSlot[n] == (int) kind)
                        slot = n;
                if (slot < 0)
                {
                    fail (pair.line,
                          pair.legacy + ": no slot of this entry holds " + BankParams::kindName ((int) kind));
                    continue; // left without an ID: dropped below
                }
                // Both numbers in the ID count from 1: slot 2 with index 1 becomes "fxSlot3P2".
                pair.id = "fxSlot" + std::to_string (slot + 1) + "P" + std::to_string (index + 1);
            }
            // Effect pairs are compared by legacy ID, so the message shows the ID as written in
            // the source. A repeated pair is reported but not removed.
            const auto& key = pair.legacy.empty() ? pair.id : pair.legacy;
            if (! seen.insert (key).second)
                fail (pair.line, key + " is set twice in \"" + entry.name + "\"");
        }
        // Drops the effect pairs that found no slot, so no pair leaves with an empty ID.
        entry.pairs.erase (
            std::remove_if (entry.pairs.begin(), entry.pairs.end(), [] (const Pair& pair) { return pair.id.empty(); }),
            entry.pairs.end());
    }
};
} // namespace

std::string Entry::where (int atLine) const
{
    if (file.empty())
        return "entry " + std::to_string (number);
    return file + ":" + std::to_string (atLine > 0 ? atLine : line);
}

std::string Error::describe() const
{
    return file + ":" + std::to_string (line) + ": " + text;
}

std::vector<Entry> readFile (const std::string& path, std::vector<Error>& errors)
{
    std::ifstream stream (path);
    if (! stream)
    {
        errors.push_back ({ path, 0, "cannot read this file" });
        return {};
    }
    // Aggregate initialisation follows member order: path, errors, entries. The remaining members
    // take their defaults.
    Reader reader { path, errors, {} };
    std::string line;
    int number = 0;
    while (std::getline (stream, line))
    {
        reader.readLine (++number, line);
    }
    // A last entry without `end` never reached closeEntry, so its effect pairs are resolved here.
    if (reader.isOpen)
    {
        reader.fail (number, "entry " + std::to_string (reader.entries.back().number) + " has no `end`");
        reader.resolveEffects (reader.entries.back());
    }
    // The explicit move avoids a copy, since a member of a local object is not moved implicitly on
    // return.
    return std::move (reader.entries);
}

std::vector<Entry> readFiles (const std::vector<std::string>& paths, std::vector<Error>& errors)
{
    std::vector<Entry> all;
    for (const auto& path : paths)
        for (auto& entry : readFile (path, errors))
            all.push_back (std::move (entry));
    // A stable sort keeps entries with equal numbers in reading order, so the later one is
    // reported and points back to the earlier one. Both stay in the result.
    std::stable_sort (all.begin(), all.end(), [] (const Entry& a, const Entry& b) { return a.number < b.number; });
    for (std::size_t i = 1; i < all.size(); ++i)
        if (all[i].number == all[i - 1].number)
            errors.push_back (
                { all[i].file, all[i].line,
                  "bank position " + std::to_string (all[i].number) + " is also given at " + all[i - 1].where() });
    return all;
}

// A non-empty legacy ID marks a value still in legacy units. The reader never converts it, so the
// conversion must be applied exactly once, here.
double storedValue (const Pair& pair)
{
    return pair.legacy.empty() ? pair.value : CQ7Fx::frameValueForLegacy (pair.legacy.c_str(), pair.value);
}
} // namespace BankSource

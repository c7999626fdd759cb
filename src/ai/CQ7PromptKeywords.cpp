/*
 * Holds the keyword table and edits a prompt as a list of comma-separated items. Both text
 * functions turn the juce::String into code points, split it with itemsOf and search it with
 * findItem, so they agree on what a match is. toggleTerm asks containsTerm first, then either cuts
 * the matches out through withoutItem or appends the term. An Item indexes the exact text it was
 * split from, so a changed text has to be split again.
 */
#include "ai/CQ7PromptKeywords.h"

#include "CQ7Limits.h"

#include <algorithm>

namespace
{
// A text as code points: indexing a juce::String walks its UTF-8 from the start.
using Text = std::vector<juce::juce_wchar>;

Text codePoints (const juce::String& s)
{
    Text t;
    t.reserve ((std::size_t) s.length());
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
        t.push_back (p.getAndAdvance());
    return t;
}

juce::String textOf (const Text& t, std::size_t start, std::size_t end)
{
    // Covers empty items and an empty vector. Past it the explicit count matters, because the
    // vector carries no terminating zero.
    if (end <= start)
        return {};
    return juce::String (juce::CharPointer_UTF32 (t.data() + start), end - start);
}

bool isSpace (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isWhitespace (c);
}

bool isBlank (juce::juce_wchar c)
{
    // Line breaks are left out, so skipping the blanks after a comma stops at the end of a line.
    return c == ' ' || c == '\t';
}

// One comma-separated item: [start, end), end being the index of the comma after it or the length.
struct Item
{
    std::size_t start = 0;
    std::size_t end = 0;
};

std::vector<Item> itemsOf (const Text& t)
{
    std::vector<Item> items;
    std::size_t start = 0;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] == ',')
        {
            items.push_back ({ start, i });
            start = i + 1;
        }
    // The piece after the last comma is pushed even when empty, so the list has at least one item:
    // "" gives [0, 0), and "a," gives [0, 1) and [2, 2).
    items.push_back ({ start, t.size() });
    return items;
}

// The first item whose trimmed text equals the trimmed term ignoring case.
const Item* findItem (const Text& t, const std::vector<Item>& items, const juce::String& trimmedTerm)
{
    // Whole items are compared, so "Sub Bass" does not match the term Bass. The returned pointer
    // goes into items and is valid only as long as that vector.
    for (const auto& item : items)
        if (textOf (t, item.start, item.end).trim().equalsIgnoreCase (trimmedTerm))
            return &item;
    return nullptr;
}

// The text without the item, the separator that belongs to it and the blanks next to it.
Text withoutItem (const Text& s, const Item& item)
{
    const auto n = s.size();
    auto a = item.start;
    while (a < item.end && isSpace (s[a]))
        ++a;
    auto b = item.end;
    while (b > a && isSpace (s[b - 1]))
        --b;

    // Starting at the trimmed text keeps the blank in front of the item for the one that follows:
    // in "Warm, Bass, Dark" the cut for Bass is [6, 12) and leaves "Warm, Dark".
    auto cutStart = a;
    auto cutEnd = b;
    if (item.end < n)
    {
        cutEnd = item.end + 1;
        while (cutEnd < n && isBlank (s[cutEnd]))
            ++cutEnd;
    }
    else if (item.start > 0)
    {
        // The comma before the last item goes with it, and so do the blanks before that comma.
        cutStart = item.start - 1;
        while (cutStart > 0 && isBlank (s[cutStart - 1]))
            --cutStart;
    }

    const Text rest (s.begin() + (long) cutEnd, s.end());
    // An empty rest passes this test too. Commas and blanks left dangling at the end then go as
    // well, so "Warm, Bass," without Bass is "Warm".
    if (std::all_of (rest.begin(), rest.end(), isSpace))
    {
        while (cutStart > 0 && (s[cutStart - 1] == ',' || isSpace (s[cutStart - 1])))
            --cutStart;
        return Text (s.begin(), s.begin() + (long) cutStart);
    }
    // A prefix of nothing but commas and blanks is dropped: ", Warm, Bass" without Warm becomes
    // "Bass".
    const bool nothingBefore = std::all_of (s.begin(), s.begin() + (long) cutStart,
                                            [] (juce::juce_wchar c) { return c == ',' || isSpace (c); });
    Text out (s.begin(), s.begin() + (nothingBefore ? 0L : (long) cutStart));
    out.insert (out.end(), rest.begin(), rest.end());
    return out;
}
} // namespace

namespace CQ7PromptKeywords
{
const std::vector<Category>& categories()
{
    // A term must not contain a comma, since findItem compares it with pieces cut at commas and
    // could not match it. Label and term may differ: the chip captioned E.Piano writes "electric
    // piano", and only the term is looked for in a prompt.
    static const std::vector<Category> table {
        { "GENRE",
          { { "House", "House" },
            { "Techno", "Techno" },
            { "Trance", "Trance" },
            { "Ambient", "Ambient" },
            { "Synthwave", "Synthwave" },
            { "Hip Hop", "Hip Hop" },
            { "Lo-Fi", "Lo-Fi" },
            { "Drum & Bass", "Drum & Bass" },
            { "Dubstep", "Dubstep" },
            { "Pop", "Pop" },
            { "Funk", "Funk" },
            { "Cinematic", "Cinematic" },
            { "Chiptune", "Chiptune" } } },
        { "INSTRUMENT",
          { { "Bass", "Bass" },
            { "Sub Bass", "Sub Bass" },
            { "Lead", "Lead" },
            { "Pad", "Pad" },
            { "Pluck", "Pluck" },
            { "Keys", "Keys" },
            { "E.Piano", "electric piano" },
            { "Organ", "Organ" },
            { "Bell", "Bell" },
            { "Mallet", "Mallet" },
            { "Guitar", "Guitar" },
            { "Harp", "Harp" },
            { "Brass", "Brass" },
            { "Choir", "Choir" },
            { "Arp", "Arp" },
            { "Drone", "Drone" },
            { "Perc", "percussion" },
            { "FX", "sound effect" } } },
        { "CHARACTER",
          { { "Warm", "Warm" },
            { "Bright", "Bright" },
            { "Dark", "Dark" },
            { "Soft", "Soft" },
            { "Hard", "Hard" },
            { "Fat", "Fat" },
            { "Thin", "Thin" },
            { "Gritty", "Gritty" },
            { "Clean", "Clean" },
            { "Metallic", "Metallic" },
            { "Glassy", "Glassy" },
            { "Hollow", "Hollow" },
            { "Airy", "Airy" },
            { "Detuned", "Detuned" } } },
        { "SHAPE",
          { { "Punchy", "Punchy" },
            { "Short", "Short" },
            { "Long Release", "Long Release" },
            { "Slow Attack", "Slow Attack" },
            { "Sustained", "Sustained" },
            { "Staccato", "Staccato" } } },
        { "MOTION",
          { { "Static", "Static" },
            { "Evolving", "Evolving" },
            { "Pulsing", "Pulsing" },
            { "Wobble", "Wobble" },
            { "Vibrato", "Vibrato" },
            { "Filter Sweep", "Filter Sweep" } } },
        { "ERA",
          { { "70s", "70s" },
            { "80s", "80s" },
            { "90s", "90s" },
            { "2000s", "2000s" },
            { "Modern", "Modern" },
            { "Retro", "Retro" },
            { "Futuristic", "Futuristic" } } },
        { "SPACE / FX",
          { { "Dry", "Dry" },
            { "Room", "Room" },
            { "Hall", "Hall" },
            { "Shimmer", "Shimmer" },
            { "Echo", "Echo" },
            { "Chorus", "Chorus" },
            { "Phaser", "Phaser" },
            { "Wide", "Wide" },
            { "Distorted", "Distorted" },
            { "Bitcrushed", "Bitcrushed" } } },
    };
    return table;
}

bool containsTerm (const juce::String& prompt, const juce::String& term)
{
    const auto wanted = term.trim();
    // An empty term would otherwise match the empty item that a trailing comma produces.
    if (wanted.isEmpty())
        return false;
    const auto text = codePoints (prompt);
    return findItem (text, itemsOf (text), wanted) != nullptr;
}

juce::String toggleTerm (const juce::String& prompt, const juce::String& term)
{
    juce::String result;
    if (containsTerm (prompt, term))
    {
        const auto wanted = term.trim();
        auto text = codePoints (prompt);
        // One match goes per round, and the split is repeated because a removal shifts the
        // positions: "Warm, bass, Bass" becomes "Warm, Bass", then "Warm". The bound limits how
        // many duplicates one click takes out.
        for (int round = 0; round < CQ7Limits::kMaxChipRemovals; ++round)
        {
            const auto items = itemsOf (text);
            const auto* match = findItem (text, items, wanted);
            if (match == nullptr)
                break;
            text = withoutItem (text, *match);
        }
        result = textOf (text, 0, text.size());
        if (result.trim().isEmpty())
            result = {};
    }
    else
    {
        // Trimming the end lets the comma test see the last real character: "Warm, " and "Warm"
        // both become "Warm, Bass".
        const auto base = prompt.trimEnd();
        if (base.trim().isEmpty())
            result = term;
        else
            result = base + (base.endsWithChar (',') ? " " : ", ") + term;
    }
    return result.substring (0, CQ7Limits::kAiMaxPromptChars);
}
} // namespace CQ7PromptKeywords

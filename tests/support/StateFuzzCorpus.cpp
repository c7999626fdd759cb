/*
 * Derives broken and extreme saved states from a valid one and hands them one at a time to a
 * callback. generate runs kind after kind: random bytes, cut lengths, flipped bits and mutated
 * text, then deep, wide and reference-heavy documents built from scratch. The helpers make text,
 * which containerOf wraps as an eight-byte header, the text and a zero byte; textOf takes that off
 * again. One seeded engine is passed by reference through all of it, so a random case depends on
 * the draws before it, and an added draw changes the later ones.
 */
#include "support/StateFuzzCorpus.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace CQ7Test::StateFuzz
{
namespace
{
constexpr std::uint32_t kMagic = 0x21324356;

using Random = std::mt19937;

// Needs low <= high, so callers that pass size() - 1 must hold something that is not empty.
int uniform (Random& random, int low, int high) // both ends included
{
    return std::uniform_int_distribution<int> (low, high) (random);
}

// The length is written as given and not checked against the text, so a case can carry a length
// field that lies. The zero byte after the text is not part of that length.
juce::MemoryBlock rawContainer (std::uint32_t magic, std::uint32_t length, const std::string& text, bool zero)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt ((int) magic);
    out.writeInt ((int) length);
    out.write (text.data(), text.size());
    if (zero)
        out.writeByte (0);
    // The stream grows the block ahead of what it writes; flush trims it to the bytes written,
    // which must happen before the block is returned.
    out.flush();
    return block;
}

// Pieces a mutation splices in: the cut and malformed references, markup the format never holds,
// values that are not numbers, and bytes that are not text.
const std::vector<std::string>& splices()
{
    // The zero byte is built with a count because a literal "\0" would convert to an empty string.
    static const std::vector<std::string> list {
        "&#",
        "&#x",
        "&",
        "&amp",
        "&#0;",
        "&#x0;",
        "&#xD800;",
        "&#1114112;",
        "&#99999999999;",
        "&#x110000;",
        "&foo;",
        "&lt;",
        "&#38;",
        "<",
        ">",
        "\"",
        "'",
        "/>",
        "</CQ7>",
        "</part>",
        "<part>",
        "=",
        " ",
        "<PARAM id=\"masterVolume\" value=\"nan\"/>",
        "<PARAM id=\"part1QC1\" value=\"inf\"/>",
        "<PARAM id=\"noSuchParameter\" value=\"1\"/>",
        "<PARAM id=\"part2Mute\" value=\"0.35\"><PARAM id=\"x\"/></PARAM>",
        "<part index=\"3\" filterCutoff=\"nan\" osc1Tune=\"-1e400\"/>",
        "<parts/>",
        "<MidiLearn/>",
        std::string (1, '\0'),
        "\xff",
        "\xc3",
        "\xed\xa0\x80",
        "\xf4\x90\x80\x80",
        "<!DOCTYPE x [<!ENTITY a \"&a;&a;\">]>",
        "<!--",
        "-->",
        "<![CDATA[",
        "]]>",
        "<?pi?>",
        "nan",
        "inf",
        "-1e400",
        "99999999999",
        "0x10",
        "\t\r\n",
    };
    return list;
}

// Applies one to four random edits, each to the result of the one before. Erasing or cutting can
// leave nothing, and the loop then stops, since no position could be drawn from an empty text.
std::string mutate (std::string text, Random& random)
{
    const int mutations = uniform (random, 1, 4);
    for (int m = 0; m < mutations && ! text.empty(); ++m)
    {
        const auto at = (size_t) uniform (random, 0, (int) text.size() - 1);
        // Clamped to what is left: at position 95 of 100 characters the span is at most 5, so the
        // digit loop below stays inside the text.
        const auto span = std::min (text.size() - at, (size_t) uniform (random, 1, 64));
        switch (uniform (random, 0, 5))
        {
            case 0:
                text.erase (at, span);
                break;
            case 1:
                text.insert (at, text.substr (at, span));
                break;
            case 2:
            {
                const auto& pieces = splices();
                text.insert (at, pieces[(size_t) uniform (random, 0, (int) pieces.size() - 1)]);
                break;
            }
            case 3:
                // A value cut inside a reference: the text ends right after it.
                text.resize (at);
                text += uniform (random, 0, 1) == 0 ? "&#" : "&#x";
                break;
            case 4:
                // Digits are replaced one for one, so the markup and the length stay as they were
                // and only numbers change.
                for (size_t i = at; i < at + span; ++i)
                    if (text[i] >= '0' && text[i] <= '9')
                        text[i] = (char) ('0' + uniform (random, 0, 9));
                break;
            default:
                std::swap (text[at], text[(size_t) uniform (random, 0, (int) text.size() - 1)]);
                break;
        }
    }
    return text;
}

// A small valid state, with room for what a case puts inside its one part.
std::string around (const std::string& partAttributes, const std::string& inside = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CQ7 stateVersion=\"2\" maxVoices=\"40\"><parts edited=\"0\">"
           "<part index=\"1\" assigned=\"1\" " +
           partAttributes + (inside.empty() ? "/>" : ">" + inside + "</part>") + "</parts></CQ7>";
}

// Depth 2 closed gives <a><a></a></a> inside parts. Left open, the first end tag the parser meets
// is </parts>, with every <a> still pending.
std::string nested (int depth, bool closed)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CQ7 stateVersion=\"2\"><parts>";
    for (int d = 0; d < depth; ++d)
        text += "<a>";
    if (closed)
        for (int d = 0; d < depth; ++d)
            text += "</a>";
    return text + "</parts></CQ7>";
}

std::string manyAttributes (int count, int style, Random& random)
{
    static const char* known[] = { "filterCutoff", "osc1Tune", "index", "lastPrompt", "ksDamping", "fxSlot1" };
    std::string attributes;
    attributes.reserve ((size_t) count * 16);
    for (int i = 0; i < count; ++i)
    {
        if (style == 0)
            attributes += "x" + std::to_string (i); // all different, all unknown
        else if (style == 1)
            attributes += known[(size_t) uniform (random, 0, 5)]; // the same few, repeated
        else
            attributes += "filterCutoff" + std::string ((size_t) (i % 7), 'x'); // near misses of a known name
        attributes += "=\"" + std::to_string (uniform (random, 0, 20000)) + "\" ";
    }
    return attributes;
}

// Returns attributes whose values are packed with count references. Styles 0 and 1 are well ended,
// 1 with a letter after each reference; 2 to 4 finish on a cut or unknown one.
std::string references (int count, int style, Random& random)
{
    static const char* good[] = { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#233;", "&#x1F600;", "&AMP;" };
    std::string value;
    value.reserve ((size_t) count * 6);
    size_t half = 0; // a cut between two references, for a second value half as long
    for (int i = 0; i < count; ++i)
    {
        // Taken before reference i is added, so the cut never splits one: with count 5 the second
        // value holds the first two references.
        if (i == count / 2)
            half = value.size();
        value += good[(size_t) uniform (random, 0, 7)];
        if (style == 1)
            value += 'a';
    }
    switch (style)
    {
        case 2:
            // The quote is left open, so the caller must put nothing after this.
            return "lastPrompt=\"" + value + "&#"; // cut at the end of the text
        case 3:
            return "lastPrompt=\"" + value + "&#x\"";
        case 4:
            return "lastPrompt=\"" + value + "&bogus;\"";
        default:
            return "lastPrompt=\"" + value + "\" presetName=\"" + value.substr (0, half) + "\"";
    }
}
} // namespace

const char* nameOf (Kind kind) noexcept
{
    switch (kind)
    {
        case Kind::randomBytes:
            return "random bytes";
        case Kind::truncation:
            return "truncation";
        case Kind::flippedBytes:
            return "flipped bytes";
        case Kind::mutatedXml:
            return "mutated XML";
        case Kind::deepNesting:
            return "deep nesting";
        case Kind::manyAttributes:
            return "many attributes";
        case Kind::entities:
            return "references";
    }
    // Reached only by a value outside the enumerators; the switch has no default, which lets
    // compilers warn when a new kind is not named.
    return "?";
}

juce::MemoryBlock containerOf (const std::string& text)
{
    return rawContainer (kMagic, (std::uint32_t) text.size(), text, true);
}

// Nine bytes are the header and the closing zero, so a shorter block gives an empty text. Neither
// the magic, the length field nor the last byte is checked.
std::string textOf (const juce::MemoryBlock& block)
{
    if (block.getSize() < 9)
        return {};
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

// The valid state must have at least 16 bytes for the flips, and largestCount must be at least 100
// once perKind exceeds 3, or the ranges drawn below would be reversed.
void generate (const juce::MemoryBlock& valid, const Options& options, const std::function<void (const Case&)>& visit)
{
    Random random (options.seed);
    const auto* validBytes = static_cast<const char*> (valid.getData());
    const auto validSize = valid.getSize();
    const auto validText = textOf (valid);

    // The case is a temporary that ends with the call, so a visitor must copy whatever it wants to
    // keep.
    auto emit = [&visit] (Kind kind, int number, juce::MemoryBlock block) {
        visit (Case { kind, number, std::move (block) });
    };

    for (int n = 0; n < options.perKind; ++n)
    {
        std::string bytes ((size_t) uniform (random, 0, 2048), '\0');
        for (auto& b : bytes)
            b = (char) uniform (random, 0, 255);
        // In turn: bare bytes with no header, a header with the true length, and a header with a
        // random length.
        const int shape = n % 3;
        if (shape == 0)
            emit (Kind::randomBytes, n, juce::MemoryBlock (bytes.data(), bytes.size()));
        else
            emit (Kind::randomBytes, n,
                  rawContainer (kMagic, shape == 1 ? (std::uint32_t) bytes.size() : (std::uint32_t) random(), bytes,
                                uniform (random, 0, 1) == 0));
    }

    // Every length (or a spread of them, with both ends dense), each twice: the length field as
    // saved, and a length field rewritten to what is left of the text.
    std::vector<size_t> lengths;
    if (options.everyLength)
    {
        for (size_t l = 0; l <= validSize; ++l)
            lengths.push_back (l);
    }
    else
    {
        // For 20000 bytes the step is 100: lengths 0 to 63, every hundredth, and the last 64. The
        // max keeps the step from being zero when the state is under 200 bytes.
        for (size_t l = 0; l <= validSize; ++l)
            if (l < 64 || validSize - l < 64 || l % std::max<size_t> (1, validSize / 200) == 0)
                lengths.push_back (l);
    }
    int number = 0;
    for (auto l : lengths)
    {
        emit (Kind::truncation, number++, juce::MemoryBlock (validBytes, l));
        // A cut at 20 keeps 11 bytes of text, writes 11 as the length and adds a new zero byte, so
        // the container is consistent and the damage lies in the XML alone.
        if (l >= 9)
            emit (Kind::truncation, number++,
                  rawContainer (kMagic, (std::uint32_t) (l - 9), std::string (validBytes + 8, l - 9), true));
    }

    for (int n = 0; n < options.perKind; ++n)
    {
        juce::MemoryBlock copy (valid);
        auto* bytes = static_cast<std::uint8_t*> (copy.getData());
        const int flips = uniform (random, 1, 8);
        for (int f = 0; f < flips; ++f)
        {
            // Every fourth case aims at the first 16 bytes, the header and the start of the text,
            // which a position drawn from a large state would seldom hit.
            const auto at =
                n % 4 == 0 ? (size_t) uniform (random, 0, 15) : (size_t) uniform (random, 0, (int) validSize - 1);
            bytes[at] ^= (std::uint8_t) (1u << uniform (random, 0, 7));
        }
        emit (Kind::flippedBytes, n, copy);
    }

    for (int n = 0; n < options.perKind; ++n)
        emit (Kind::mutatedXml, n, containerOf (mutate (validText, random)));

    for (int n = 0; n < options.perKind; ++n)
    {
        // The first two depths are fixed, so 2000 closed levels and the largest count left open
        // are always tried when perKind is at least 2.
        const int depth = n == 0 ? 2000 : n == 1 ? options.largestCount : uniform (random, 2, options.largestCount);
        emit (Kind::deepNesting, n, containerOf (nested (depth, n % 2 == 0)));
    }

    for (int n = 0; n < options.perKind; ++n)
    {
        // The first three cases give each attribute style the full count once; later ones vary it.
        const int count = n < 3 ? options.largestCount : uniform (random, 100, options.largestCount);
        emit (Kind::manyAttributes, n, containerOf (around (manyAttributes (count, n % 3, random))));
    }

    for (int n = 0; n < options.perKind; ++n)
    {
        // Likewise, the first five cases take each reference style at full size.
        const int count = n < 5 ? options.largestCount : uniform (random, 1, options.largestCount);
        const int style = n % 5;
        const auto attributes = references (count, style, random);
        // The cut styles end the text inside the value.
        const auto text =
            style == 2 ? around ("").substr (0, around ("").find ("assigned")) + attributes : around (attributes);
        emit (Kind::entities, n, containerOf (text));
    }
}
} // namespace CQ7Test::StateFuzz

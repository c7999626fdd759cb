/*
 * Guards the framework's JSON reading and writing on both sides. On the way in, a file's raw bytes
 * are read under a size cap, tested against the text, nesting, separator and integer limits, and
 * parsed only if all of them pass; single values are then turned into ints that saturate. On the
 * way out, the framework's text is copied with one escape corrected. No state is shared between
 * calls.
 */
#include "presets/PresetJson.h"

#include "CQ7JsonText.h"
#include "CQ7Limits.h"
#include "platform/CQ7FileOps.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

namespace CQ7PresetJson
{
int toInt (const juce::var& value) noexcept
{
    const auto clamp = [] (double x) -> int
    {
        // NaN fails every comparison, so it would slip through jlimit, and casting it to int is
        // undefined.
        if (std::isnan (x))
            return 0;
        // Limited before the cast, because casting a double outside the int range is undefined:
        // 3e9 gives 2147483647 and -2.7 gives -2.
        return (int) juce::jlimit ((double) INT_MIN, (double) INT_MAX, std::trunc (x));
    };

    if (value.isInt())
        return (int) value;
    if (value.isInt64())
        return clamp ((double) (juce::int64) value);
    if (value.isDouble())
        return clamp ((double) value);
    if (value.isBool())
        return (bool) value ? 1 : 0;
    if (value.isString())
    {
        // The leading integer of the text, as the framework reads it, without the overflow.
        const auto text = value.toString().trimStart();
        auto p = text.getCharPointer();
        bool negative = false;
        if (*p == '-' || *p == '+')
            negative = p.getAndAdvance() == '-';
        double magnitude = 0.0;
        // Stops at the first character that is not a digit, so "-12abc" gives -12 and "abc" gives
        // 0. The cap of 1e12 lies far beyond the int range, so a long digit run stays finite and
        // still saturates in clamp.
        while (*p >= '0' && *p <= '9')
            magnitude = std::min (magnitude * 10.0 + (double) (p.getAndAdvance() - '0'), 1.0e12);
        return clamp (negative ? -magnitude : magnitude);
    }
    // Void, arrays and objects end up here.
    return 0;
}
} // namespace CQ7PresetJson

namespace CQ7PresetJson
{
namespace
{
bool hasUtf16ByteOrderMark (const juce::MemoryBlock& bytes) noexcept
{
    if (bytes.getSize() < 2)
        return false;
    // The block hands out plain char, which may be signed; without the casts 0xff could compare as
    // -1.
    const auto first = (std::uint8_t) bytes[0], second = (std::uint8_t) bytes[1];
    return (first == 0xff && second == 0xfe) || (first == 0xfe && second == 0xff);
}

// The first limit broken gives the reason; an empty result means the bytes may be parsed.
juce::String refusalOf (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
    const auto size = bytes.getSize();
    // UTF-16 text is decoded by the framework itself, as it always was.
    if (! hasUtf16ByteOrderMark (bytes) && ! CQ7JsonText::isStrictUtf8 (data, size))
        return "is not valid UTF-8 text";
    if (! CQ7JsonText::nestingWithin (data, size, CQ7Limits::kMaxPresetDepth))
        return "nests deeper than " + juce::String (CQ7Limits::kMaxPresetDepth) + " levels";
    if (! CQ7JsonText::separatorsWithin (data, size, CQ7Limits::kMaxPresetSeparators))
        return "holds more than " + juce::String (CQ7Limits::kMaxPresetSeparators) + " values";
    if (! CQ7JsonText::integersWithin64Bits (data, size))
        return "holds an integer beyond the 64-bit range";
    return {};
}
} // namespace

Document readDocument (const juce::File& file)
{
    Document document;
    const auto outcome = CQ7FileOps::readRegular (file, (std::size_t) CQ7Limits::kMaxPresetBytes, document.bytes);
    if (outcome != CQ7FileOps::ReadOutcome::ok)
    {
        document.refusal = CQ7FileOps::describe (outcome, (std::size_t) CQ7Limits::kMaxPresetBytes);
        return document;
    }
    // The bytes stay in the document even when refused here. If parsing itself fails, the refusal
    // remains empty and the value is void.
    document.refusal = refusalOf (document.bytes);
    if (document.refusal.isEmpty())
        document.value = juce::JSON::parse (
            juce::String::createStringFromData (document.bytes.getData(), (int) document.bytes.getSize()));
    return document;
}

juce::String toText (const juce::var& document)
{
    // The framework writes every character outside printable ASCII as an escape: bytes suffice.
    const std::string text = juce::JSON::toString (document).toStdString();
    std::string out;
    out.reserve (text.size() + 16);
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        // An escape is consumed as a pair. An escaped quote therefore does not end the string, and
        // an escaped backslash followed by a plain "a" is not mistaken for the bell.
        if (inString && c == '\\' && i + 1 < text.size())
        {
            const char escaped = text[++i];
            if (escaped == 'a')
                out += "\\u0007";
            else
                (out += c) += escaped;
            continue;
        }
        if (c == '"')
            inString = ! inString;
        out += c;
    }
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}
} // namespace CQ7PresetJson

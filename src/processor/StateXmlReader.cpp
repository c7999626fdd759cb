/*
 * Reads a small subset of XML in one forward pass: an optional declaration, then a single root of
 * nested elements with attributes and no text between them. read() first checks the encoding, then
 * readDocument() walks the tags and keeps a stack of open names. For each opening tag the handler
 * gets openElement, one call per attribute and endOfTag; closing tags are not reported. The first
 * violation ends the pass with false, by which time the handler may already have received calls,
 * so its results count only on success.
 */
#include "processor/StateXmlReader.h"

#include <cstdint>
#include <vector>

namespace
{
bool isSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The characters the framework's writer and reader allow in a name.
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

// Gives -1 for a character that is no digit in this base: 'a' is 10 in base 16 but refused in base
// 10.
int digitValue (char c, int base) noexcept
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < base ? v : -1;
}

bool equalsIgnoringCase (std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? (char) (a[i] - 'A' + 'a') : a[i];
        const char y = (b[i] >= 'A' && b[i] <= 'Z') ? (char) (b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// Expects a code point already checked to be at most 0x10ffff. For example, 0xe9 takes the
// two-byte branch and gives 0xc3 0xa9.
void appendUtf8 (std::string& out, std::uint32_t c)
{
    if (c < 0x80)
    {
        out += (char) c;
    }
    else if (c < 0x800)
    {
        out += (char) (0xc0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xe0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3f));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
}
} // namespace

StateXmlReader::StateXmlReader (const char* textToRead, std::size_t textSize, int depthLimit,
                                Handler& receiver) noexcept
    : text (textToRead), size (textSize), maxDepth (depthLimit), handler (receiver)
{}

bool StateXmlReader::read (const char* text, std::size_t size, int maxDepth, Handler& handler)
{
    // Checked before parsing so that the parser can compare single bytes: in valid UTF-8 every
    // byte of a multi-byte character is 0x80 or above and cannot be mistaken for a quote or
    // bracket.
    if (text == nullptr || ! isCleanUtf8 (text, size))
        return false;
    StateXmlReader reader (text, size, maxDepth, handler);
    return reader.readDocument();
}

bool StateXmlReader::isCleanUtf8 (const char* textToCheck, std::size_t length) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (textToCheck);
    for (std::size_t i = 0; i < length;)
    {
        const unsigned char lead = bytes[i];
        if (lead == 0)
            return false;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        // The smallest code point that needs this many bytes. The pair 0xc0 0xaf decodes to 0x2f,
        // below 0x80, and is refused as an overlong form.
        std::uint32_t c = 0, least = 0;
        if ((lead & 0xe0) == 0xc0)
            extra = 1, c = lead & 0x1fu, least = 0x80;
        else if ((lead & 0xf0) == 0xe0)
            extra = 2, c = lead & 0x0fu, least = 0x800;
        else if ((lead & 0xf8) == 0xf0)
            extra = 3, c = lead & 0x07u, least = 0x10000;
        else
            return false;

        // The remaining count includes the lead byte, so a character with two follow bytes needs
        // at least three.
        if (length - i <= (std::size_t) extra)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char follow = bytes[i + (std::size_t) k];
            if ((follow & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (follow & 0x3fu);
        }
        // Refuses overlong forms, values beyond Unicode's range and the surrogates, which UTF-8
        // may not carry.
        if (c < least || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return false;
        i += (std::size_t) extra + 1;
    }
    return true;
}

void StateXmlReader::skipSpace() noexcept
{
    while (! atEnd() && isSpace (text[pos]))
        ++pos;
}

bool StateXmlReader::startsWith (std::string_view literal) const noexcept
{
    // pos never passes size, so the subtraction cannot wrap, and the length test comes before the
    // view is compared.
    return size - pos >= literal.size() && std::string_view (text + pos, literal.size()) == literal;
}

bool StateXmlReader::readDocument()
{
    skipSpace();

    // The declaration the framework writes first; nothing else may start with "<?" or "<!".
    if (startsWith ("<?xml"))
    {
        const std::string_view rest (text + pos, size - pos);
        // Only the end of the declaration is sought; its version and encoding are not examined.
        const auto close = rest.find ("?>");
        if (close == std::string_view::npos)
            return false;
        pos += close + 2;
        skipSpace();
    }

    // Open elements, innermost last; the depth limit bounds it.
    std::vector<std::string_view> open;
    // The stack holds views into the text, so no names are copied.
    open.reserve ((std::size_t) maxDepth);
    bool rootDone = false;

    for (;;)
    {
        skipSpace();
        // Success needs a root that has opened and closed. Empty or blank text fails because
        // rootDone is still false.
        if (atEnd())
            return rootDone && open.empty();
        if (text[pos] != '<' || rootDone)
            return false; // text between elements, or anything after the root

        if (startsWith ("</"))
        {
            if (open.empty() || ! readClosing (open.back()))
                return false;
            open.pop_back();
            // Popping the last name closes the root, after which only white space is accepted.
            rootDone = open.empty();
            continue;
        }

        // The root has depth 0, so a limit of 4 admits depths 0 to 3.
        const int depth = (int) open.size();
        if (depth >= maxDepth)
            return false;

        std::string_view name;
        bool empty = false;
        if (! readOpening (depth, name, empty))
            return false;
        // Sent for both tag forms, before any child opens.
        handler.endOfTag (depth);
        // An element closed by "/>" is never pushed, so at depth 0 it must finish the document
        // here.
        if (empty)
            rootDone = depth == 0;
        else
            open.push_back (name);
    }
}

// Reports the element before reading its attributes, and leaves pos just after the tag. The name
// is also returned for the caller's stack, where it is matched with the closing tag.
bool StateXmlReader::readOpening (int depth, std::string_view& name, bool& empty)
{
    ++pos; // '<'
    const auto start = pos;
    while (! atEnd() && isNameChar (text[pos]))
        ++pos;
    if (pos == start)
        return false; // also "<!" and "<?"
    name = std::string_view (text + start, pos - start);
    handler.openElement (name, depth);

    for (;;)
    {
        // Noted before the space is skipped, because an attribute must be set off by some:
        // a="1"b="2" is refused, while "/>" and '>' may follow directly.
        const bool spaced = ! atEnd() && isSpace (text[pos]);
        skipSpace();
        if (atEnd())
            return false;
        if (text[pos] == '>')
        {
            ++pos;
            empty = false;
            return true;
        }
        if (startsWith ("/>"))
        {
            pos += 2;
            empty = true;
            return true;
        }
        if (! spaced)
            return false;

        const auto nameStart = pos;
        while (! atEnd() && isNameChar (text[pos]))
            ++pos;
        if (pos == nameStart)
            return false;
        const std::string_view attributeName (text + nameStart, pos - nameStart);

        skipSpace();
        if (atEnd() || text[pos] != '=')
            return false;
        ++pos;
        skipSpace();

        std::string_view value;
        if (! readAttributeValue (value))
            return false;
        handler.attribute (attributeName, value);
    }
}

bool StateXmlReader::readClosing (std::string_view name)
{
    pos += 2; // "</"
    // The match is exact, including case. A longer name that merely starts with the expected one
    // fails below, where only space or '>' may follow.
    if (size - pos < name.size() || std::string_view (text + pos, name.size()) != name)
        return false;
    pos += name.size();
    skipSpace();
    if (atEnd() || text[pos] != '>')
        return false;
    ++pos;
    return true;
}

// A quoted value. Without a reference it is a view into the text; with one it is decoded into the
// reader's buffer, which grows geometrically, so the cost stays linear in the value's length
// however many references it holds.
bool StateXmlReader::readAttributeValue (std::string_view& value)
{
    if (atEnd() || (text[pos] != '"' && text[pos] != '\''))
        return false;
    const char quote = text[pos++];
    const auto start = pos;

    // Stops at the first quote or '&'; the quote means the value can be passed on without copying.
    while (! atEnd() && text[pos] != quote && text[pos] != '&')
        ++pos;
    if (atEnd())
        return false;
    if (text[pos] == quote)
    {
        value = std::string_view (text + start, pos - start);
        ++pos;
        return true;
    }

    // The buffer is reused, so a decoded value is valid only until the next one that holds a
    // reference; a handler must copy what it keeps.
    decoded.assign (text + start, pos - start);
    for (;;)
    {
        if (atEnd())
            return false;
        const char c = text[pos];
        if (c == quote)
        {
            ++pos;
            value = decoded;
            return true;
        }
        if (c == '&')
        {
            if (! readReference())
                return false;
            // readReference() has already moved pos past the ';'. The character it appended is not
            // scanned again, so "&amp;lt;" yields the text "&lt;" and not '<'.
            continue;
        }
        decoded += c;
        ++pos;
    }
}

// "&amp;" and its four siblings (any case, as the framework reads them), "&#NNN;" and "&#xHHH;"
// naming a character other than 0 that UTF-8 can carry. A reference cut by the end of the text,
// one without its ';' and one of any other name are refused.
bool StateXmlReader::readReference()
{
    ++pos; // '&'
    struct Named
    {
        std::string_view name;
        char character;
    };
    // The ';' is part of each name, so a reference without it matches nothing here and then fails
    // the '#' test.
    static constexpr Named named[] = {
        { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' }
    };
    for (const auto& entity : named)
        if (size - pos >= entity.name.size() &&
            equalsIgnoringCase (std::string_view (text + pos, entity.name.size()), entity.name))
        {
            pos += entity.name.size();
            decoded += entity.character;
            return true;
        }

    if (atEnd() || text[pos] != '#')
        return false;
    ++pos;
    int base = 10;
    if (! atEnd() && (text[pos] == 'x' || text[pos] == 'X'))
    {
        base = 16;
        ++pos;
    }

    // Eight hex or ten decimal digits cover every code point; more is not a character.
    const int maxDigits = base == 16 ? 8 : 10;
    // Ten decimal digits can exceed 32 bits. In 64 bits 4294967361 stays out of range instead of
    // wrapping round to 65.
    std::uint64_t code = 0;
    int digits = 0;
    for (; ! atEnd() && text[pos] != ';'; ++pos)
    {
        const int digit = digitValue (text[pos], base);
        // Leading zeros count towards the limit, so an eleventh decimal digit is refused even if
        // the value is small.
        if (digit < 0 || ++digits > maxDigits)
            return false;
        // For "&#x41;" this runs 4, then 4 * 16 + 1 = 65, the letter A.
        code = code * (std::uint64_t) base + (std::uint64_t) digit;
    }
    if (atEnd() || digits == 0)
        return false;
    ++pos; // ';'
    // The same range that isCleanUtf8() accepts, so a reference cannot bring in a character that
    // the raw text may not hold.
    if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return false;
    appendUtf8 (decoded, (std::uint32_t) code);
    return true;
}

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reads the text of a plug-in state: the framework's one-line XML, which is elements and quoted
// attributes and nothing else. It reads only the bytes it is given (the text need not end in a
// zero byte), in one pass, without recursion, and refuses everything outside that form before any
// of it is used: invalid UTF-8, a zero byte, text between elements, comments, DOCTYPE and CDATA
// sections, entities other than the five predefined ones and well-formed character references,
// a closing tag that does not match, nesting deeper than a limit, and any text after the root.
class StateXmlReader
{
public:
    // Receives each element's opening tag in document order: its name, its attributes, then the
    // end of the tag (its children come after). Names and values point into the text or into the
    // reader's own buffer and are valid only during the call.
    class Handler
    {
    public:
        virtual ~Handler() = default;
        virtual void openElement (std::string_view name, int depth) = 0; // the root is depth 0
        virtual void attribute (std::string_view name, std::string_view value) = 0;
        virtual void endOfTag (int depth) = 0;
    };

    // False when the text is refused; the handler may have seen part of it then.
    static bool read (const char* text, std::size_t size, int maxDepth, Handler& handler);

    // Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no zero byte.
    static bool isCleanUtf8 (const char* text, std::size_t size) noexcept;

private:
    StateXmlReader (const char* text, std::size_t size, int maxDepth, Handler& handler) noexcept;

    bool readDocument();
    bool readOpening (int depth, std::string_view& name, bool& empty);
    bool readClosing (std::string_view name);
    bool readAttributeValue (std::string_view& value);
    bool readReference();
    void skipSpace() noexcept;
    bool startsWith (std::string_view literal) const noexcept;
    bool atEnd() const noexcept { return pos >= size; }

    const char* const text;
    const std::size_t size;
    const int maxDepth;
    Handler& handler;
    std::size_t pos = 0;
    std::string decoded; // an attribute value with its references replaced, reused
};

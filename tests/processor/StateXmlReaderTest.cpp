/*
 * Feeds XML texts to the static reader and checks two things: the yes or no it returns, and the
 * calls it makes on a handler. A recording handler turns those calls into strings, so one vector
 * comparison covers names, values, depths and order together. The round-trip test compares the
 * events, while the tests for malformed text, cut-off text and nesting look only at the result.
 * Each call passes 8 as the nesting limit.
 */
#include "processor/StateXmlReader.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// Everything the reader reports, as "open name@depth", "name=value" and "end@depth" lines.
struct Recorder : StateXmlReader::Handler
{
    // Kept in call order, so a right event at the wrong moment also fails the comparison.
    std::vector<std::string> events;
    void openElement (std::string_view name, int depth) override
    {
        // The view is copied into a string, so the record stays valid whatever buffer the view
        // pointed into.
        events.push_back ("open " + std::string (name) + "@" + std::to_string (depth));
    }
    void attribute (std::string_view name, std::string_view value) override
    {
        events.push_back (std::string (name) + "=" + std::string (value));
    }
    // Marks the end of a start tag, after its attributes and before any children. Closing tags
    // leave no event, so nesting shows only in the depths.
    void endOfTag (int depth) override { events.push_back ("end@" + std::to_string (depth)); }
};

// Pass a recorder to inspect the events; without one they go to a local that is dropped on return.
bool reads (const std::string& text, Recorder* into = nullptr)
{
    Recorder local;
    return StateXmlReader::read (text.data(), text.size(), 8, into != nullptr ? *into : local);
}
} // namespace

// Whatever the framework's writer makes of a text, the reader gives back: every character from 1
// to 127, characters beyond the basic plane, on one line with the framework's declaration.
TEST (StateXmlReader, ReadsBackEverythingTheFrameworkWrites)
{
    juce::String all;
    for (juce::juce_wchar c = 1; c < 128; ++c)
        all += juce::String::charToString (c);
    // Adds characters that take two, three and four bytes in UTF-8, one length beyond the other.
    all += juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80");

    juce::XmlElement root ("CQ7");
    root.setAttribute ("stateVersion", 2);
    auto* part = root.createNewChildElement ("parts")->createNewChildElement ("part");
    part->setAttribute ("lastPrompt", all);
    part->setAttribute ("presetName", "Bass <\"&'>");
    root.createNewChildElement ("MidiLearn");
    const auto text = root.toString (juce::XmlElement::TextFormat().singleLine()).toStdString();

    Recorder recorder;
    ASSERT_TRUE (reads (text, &recorder)) << text;
    // Depth counts from 0 at the root: "parts" is 1 and "part" is 2, then "MidiLearn" is back at
    // 1, which shows that the closing tags were counted.
    const std::vector<std::string> expected {
        "open CQ7@0",
        "stateVersion=2",
        "end@0",
        "open parts@1",
        "end@1",
        "open part@2",
        "lastPrompt=" + all.toStdString(),
        "presetName=Bass <\"&'>",
        "end@2",
        "open MidiLearn@1",
        "end@1",
    };
    EXPECT_EQ (recorder.events, expected);
}

TEST (StateXmlReader, AcceptsTheFormAndRefusesEverythingElse)
{
    // Several rows sit on either side of a boundary: 1114111 is the highest Unicode code point and
    // is accepted, 1114112 is one too many. The raw byte rows are a cut-off sequence, an overlong
    // form, a value past that same maximum and a byte UTF-8 never uses.
    const std::pair<const char*, bool> table[] = {
        { "<CQ7/>", true },
        { "  <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CQ7 a='1' b = \"2\" >\r\n\t<x/> </CQ7 >  ", true },
        { "<CQ7 a=\"&amp;&AMP;&lt;&gt;&quot;&apos;&#65;&#x42;&#X43;&#1114111;\"/>", true },
        { "<CQ7 a=\"<raw>\"/>", true }, // the framework's reader takes a raw '<' in a value, so does this one
        { "", false },
        { "   ", false },
        { "<?xml version=\"1.0\"", false },
        { "<CQ7", false },
        { "<CQ7 a=\"1\"", false },
        { "<CQ7 a=\"1", false },
        { "<CQ7 a=1/>", false },
        { "<CQ7 a/>", false },
        { "<CQ7 a=\"1\"b=\"2\"/>", false },
        { "<CQ7></CQ8>", false },
        { "<CQ7></CQ7", false },
        { "<CQ7><x></CQ7>", false },
        { "<CQ7/><CQ7/>", false },
        { "<CQ7/>x", false },
        { "<CQ7>text</CQ7>", false },
        { "<CQ7><!-- c --></CQ7>", false },
        { "<CQ7><![CDATA[x]]></CQ7>", false },
        { "<!DOCTYPE CQ7><CQ7/>", false },
        { "<CQ7><?pi x?></CQ7>", false },
        { "< CQ7/>", false },
        { "<C\xc3\xa9/>", false }, // names are ASCII
        { "<CQ7 a=\"&#\"/>", false },
        { "<CQ7 a=\"&#x\"/>", false },
        { "<CQ7 a=\"&#;\"/>", false },
        { "<CQ7 a=\"&#0;\"/>", false },
        { "<CQ7 a=\"&#xD800;\"/>", false },
        { "<CQ7 a=\"&#1114112;\"/>", false },
        { "<CQ7 a=\"&#00000000065;\"/>", false }, // more digits than any character needs
        { "<CQ7 a=\"&#x0000000041;\"/>", false },
        { "<CQ7 a=\"&#6a;\"/>", false },
        { "<CQ7 a=\"&amp\"/>", false },
        { "<CQ7 a=\"&nbsp;\"/>", false },
        { "<CQ7 a=\"&\"/>", false },
        { "<CQ7 a=\"x&#", false },
        { "<CQ7 a=\"x&#x", false },
        { "<CQ7 a=\"\xc3\"/>", false },
        { "<CQ7 a=\"\xe0\x80\xaf\"/>", false },
        { "<CQ7 a=\"\xf4\x90\x80\x80\"/>", false },
        { "<CQ7 a=\"\xff\"/>", false },
    };
    for (const auto& [text, accepted] : table)
        EXPECT_EQ (reads (text), accepted) << text;

    // The length is given because the text holds a zero byte. As a table row it would be cut
    // there, and would be refused for being unfinished instead of for the zero.
    const std::string zero ("<CQ7 a=\"x\0y\"/>", 14);
    EXPECT_FALSE (reads (zero));
}

// The reader never looks past the bytes it is given: every prefix of a document is read from a
// buffer of exactly its length, and only the whole document is accepted.
TEST (StateXmlReader, EveryPrefixIsReadWithinItsOwnBytes)
{
    const std::string text =
        "<?xml version=\"1.0\"?><CQ7 v=\"2\"><parts><part a=\"&#233;&amp;x\" b='y'/></parts></CQ7>";
    for (size_t n = 0; n <= text.size(); ++n)
    {
        // At n = 0 the vector is empty and its data pointer may be null, so the reader must cope
        // with that too.
        const std::vector<char> exact (text.begin(), text.begin() + (long) n); // no terminator after it
        Recorder recorder;
        EXPECT_EQ (StateXmlReader::read (exact.data(), exact.size(), 8, recorder), n == text.size()) << n;
    }
}

TEST (StateXmlReader, NestingStopsAtTheLimit)
{
    // Builds depth opening tags and then as many closing ones: 2 gives "<a><a></a></a>".
    auto nested = [] (int depth)
    {
        std::string text;
        for (int d = 0; d < depth; ++d)
            text += "<a>";
        for (int d = 0; d < depth; ++d)
            text += "</a>";
        return text;
    };
    // With a limit of 8, depths 0 to 7 are allowed, so the ninth open element is refused. The
    // 100000 row is well formed too, so only its depth can be the reason for refusal.
    for (const auto& [depth, accepted] : { std::pair (8, true), std::pair (9, false), std::pair (100000, false) })
    {
        const auto text = nested (depth);
        Recorder recorder;
        EXPECT_EQ (StateXmlReader::read (text.data(), text.size(), 8, recorder), accepted) << depth;
    }
}

#include "processor/CQ7XmlFile.h"

#include "processor/StateXmlReader.h"

#include <string_view>
#include <unordered_set>
#include <vector>

namespace CQ7XmlFile
{
namespace
{
// Names the framework's element and attribute types take without complaint: a letter, '_' or ':'
// first; attribute names without '.'.
bool isElementName (std::string_view name) noexcept
{
    const char c = name.empty() ? '\0' : name.front();
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool isAttributeName (std::string_view name) noexcept
{
    return isElementName (name) && name.find ('.') == std::string_view::npos;
}

// Collects the elements flat, each with the index of its parent, and links them once the text is
// read: prepending in reverse document order keeps every insertion constant in time.
class TreeBuilder : public StateXmlReader::Handler
{
public:
    void openElement (std::string_view name, int depth) override
    {
        if (! isElementName (name))
        {
            refused = true;
            return;
        }
        open.resize ((std::size_t) depth);
        parents.push_back (depth == 0 ? -1 : open.back());
        open.push_back ((int) nodes.size());
        names.clear();
        nodes.push_back (std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name.data(), (int) name.size())));
    }

    void attribute (std::string_view name, std::string_view value) override
    {
        if (refused || nodes.empty() || ! isAttributeName (name))
        {
            refused = true;
            return;
        }
        // The first of two equal names counts, as with the framework's parser. Names are views into
        // the text, so they stay valid while it is read.
        if (names.insert (name).second)
            nodes.back()->setAttribute (juce::String::fromUTF8 (name.data(), (int) name.size()),
                                        juce::String::fromUTF8 (value.data(), (int) value.size()));
    }

    void endOfTag (int) override {}

    std::unique_ptr<juce::XmlElement> take()
    {
        if (refused || nodes.empty())
            return nullptr;
        for (std::size_t i = nodes.size() - 1; i > 0; --i)
            nodes[(std::size_t) parents[i]]->prependChildElement (nodes[i].release());
        return std::move (nodes.front());
    }

private:
    std::vector<std::unique_ptr<juce::XmlElement>> nodes;
    std::vector<int> parents;
    std::vector<int> open;                      // the open elements' indices, root first
    std::unordered_set<std::string_view> names; // of the element being opened
    bool refused = false;
};
} // namespace

std::unique_ptr<juce::XmlElement> parse (const char* text, std::size_t size, int maxDepth)
{
    TreeBuilder builder;
    if (! StateXmlReader::read (text, size, maxDepth, builder))
        return nullptr;
    return builder.take();
}

Result read (const juce::File& file, std::size_t maxBytes, int maxDepth)
{
    Result result;
    juce::MemoryBlock bytes;
    result.outcome = CQ7FileOps::readRegular (file, maxBytes, bytes);
    if (result.outcome == CQ7FileOps::ReadOutcome::missing)
        return result;
    if (result.outcome != CQ7FileOps::ReadOutcome::ok)
    {
        result.refusal = CQ7FileOps::describe (result.outcome, maxBytes);
        return result;
    }

    result.root = parse (static_cast<const char*> (bytes.getData()), bytes.getSize(), maxDepth);
    if (result.root == nullptr)
        result.refusal = "is not plain XML nested at most " + juce::String (maxDepth) + " deep";
    return result;
}
} // namespace CQ7XmlFile

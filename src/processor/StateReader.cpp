/*
 * Turns a binary state block into a Contents object, or into a reason without contents. read()
 * checks the eight-byte header, then has StateXmlReader stream the text into a Collector. The
 * Collector classifies each element by its parent's kind, gathers the attributes in scratch fields
 * and stores the finished values when the opening tag ends. The root's name, the version and the
 * need for a parts element are checked only after the whole text has parsed.
 */
#include "processor/StateReader.h"

#include "params/CQ7ParamRows.h"
#include "processor/StateXmlReader.h"

#include <cmath>
#include <string_view>
#include <unordered_map>

namespace CQ7StateReader
{
namespace
{
constexpr const char* kRootTag = "CQ7";
constexpr const char* kNotAState = "the data is not an XML plugin state";

using NameIndex = std::unordered_map<std::string_view, int>;

const NameIndex& patchIndex()
{
    static const auto index = []
    {
        NameIndex map;
        const auto& ids = patchIds();
        // The mapped number is the position in Part::values. The keys are views of the row IDs,
        // not copies, so those strings must outlive the map.
        for (int k = 0; k < (int) ids.size(); ++k)
            map.emplace (ids[(size_t) k], k);
        return map;
    }();
    return index;
}

const NameIndex& hostIndex()
{
    static const auto index = []
    {
        NameIndex map;
        const auto& ids = hostIds();
        // Here the mapped number is the position in Contents::host.
        for (int k = 0; k < (int) ids.size(); ++k)
            map.emplace (ids[(size_t) k], k);
        return map;
    }();
    return index;
}

// Gives -1 for an unknown name, which callers must test before using the result as an index.
int lookUp (const NameIndex& index, std::string_view name)
{
    const auto found = index.find (name);
    return found != index.end() ? found->second : -1;
}

// Element names are matched ignoring case; the reader admits ASCII names only, so ASCII case
// folding is the whole rule, and no string is built for the many elements a state may hold.
bool namedIgnoringCase (std::string_view name, std::string_view wanted)
{
    if (name.size() != wanted.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) name[i]) !=
            juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) wanted[i]))
            return false;
    return true;
}

juce::String textOf (std::string_view value)
{
    return juce::String::fromUTF8 (value.data(), (int) value.size());
}

// An attribute read once: element attributes are looked up by their first occurrence, as the
// framework's element does.
struct Field
{
    // Kept apart from the text so that an empty attribute still differs from a missing one.
    bool present = false;
    juce::String text;

    void take (std::string_view value)
    {
        if (present)
            return;
        present = true;
        text = textOf (value);
    }
};

// Builds the contents tag by tag, keeping only what the state format reads: everything else
// (unknown elements and attributes, repeated ones, nested ones) is passed over as it streams by,
// so nothing of it is held and nothing of it costs more than reading it.
class Collector : public StateXmlReader::Handler
{
public:
    explicit Collector (Contents& target) : contents (target) {}

    juce::String rootTag;
    Field version, maxVoices, edited;
    bool hasParts = false;

    void openElement (std::string_view name, int depth) override
    {
        // The parent's slot was written when the parent opened, and siblings only overwrite deeper
        // or equal levels. The root has no parent and gets ignored as a placeholder.
        const auto parent = depth > 0 && depth <= (int) kinds.size() ? kinds[(size_t) depth - 1] : Kind::ignored;
        auto kind = Kind::ignored;
        if (depth == 0)
        {
            kind = Kind::root;
            rootTag = textOf (name);
        }
        else if (parent == Kind::root)
        {
            if (namedIgnoringCase (name, "PARAM"))
                kind = Kind::param;
            else if (namedIgnoringCase (name, "parts") && ! hasParts)
                kind = Kind::parts, hasParts = true;
            else if (namedIgnoringCase (name, "MidiLearn") && ! seenLearn)
                kind = Kind::learn, seenLearn = true;
            else if (namedIgnoringCase (name, "QuickControls") && ! contents.hasQuickControls)
                kind = Kind::quickControls, contents.hasQuickControls = true;
        }
        else if (parent == Kind::parts && namedIgnoringCase (name, "part"))
            kind = Kind::part;
        else if (parent == Kind::learn && namedIgnoringCase (name, "Binding"))
            kind = Kind::binding;
        else if (parent == Kind::quickControls && namedIgnoringCase (name, "QC"))
            kind = Kind::quickControl;

        // Ignored elements are recorded too, so their children find an ignored parent and are
        // dropped in turn. A second parts element, for example, loses its whole subtree this way.
        if (depth < (int) kinds.size())
            kinds[(size_t) depth] = kind;
        current = kind;
        // The scratch fields serve every kind of element, so they are emptied here; otherwise a
        // PARAM without a value would inherit the one before it.
        first = second = third = prompt = presetName = Field();
        if (kind == Kind::part)
        {
            // Clearing the bits is enough: the numbers in part.values may be left from an earlier
            // part, and only positions whose bit is set count.
            part.has.reset();
            ksDamping = 0.0;
        }
    }

    void attribute (std::string_view name, std::string_view value) override
    {
        switch (current)
        {
            case Kind::root:
                if (name == "stateVersion")
                    version.take (value);
                else if (name == "maxVoices")
                    maxVoices.take (value);
                break;
            case Kind::parts:
                if (name == "edited")
                    edited.take (value);
                break;
            case Kind::param:
                takeNamed (name, value, "id", "value", nullptr);
                break;
            case Kind::binding:
                takeNamed (name, value, "cc", "param", nullptr);
                break;
            case Kind::quickControl:
                takeNamed (name, value, "part", "slot", "target");
                break;
            case Kind::part:
                partAttribute (name, value);
                break;
            case Kind::ignored:
            case Kind::learn:
            case Kind::quickControls:
                break;
        }
    }

    // Runs after the last attribute and before any child, so an element is stored with all its
    // attributes known, in whatever order they were written.
    void endOfTag (int) override
    {
        switch (current)
        {
            case Kind::root:
                // Version 1 stored the string damping inverted; the root's tag ends before any part.
                migrateDamping = version.present && version.text.getIntValue() == 1;
                break;
            case Kind::param:
                finishParam();
                break;
            case Kind::part:
                finishPart();
                break;
            case Kind::binding:
                finishBinding();
                break;
            case Kind::quickControl:
                finishQuickControl();
                break;
            case Kind::parts:
            case Kind::learn:
            case Kind::quickControls:
            case Kind::ignored:
                break;
        }
        current = Kind::ignored;
    }

private:
    enum class Kind
    {
        ignored,
        root,
        param,
        parts,
        part,
        learn,
        binding,
        quickControls,
        quickControl
    };

    // Sorts an element's attributes into first, second and third by the names a, b and c. What
    // each field means therefore depends on the element kind, and the matching finish method must
    // read them in the same order. A null c means there are only two names.
    void takeNamed (std::string_view name, std::string_view value, const char* a, const char* b, const char* c)
    {
        if (name == a)
            first.take (value);
        else if (name == b)
            second.take (value);
        else if (c != nullptr && name == c)
            third.take (value);
    }

    // The four fixed names are tried before the patch IDs. The index may come after the values, so
    // everything is held in the scratch part until finishPart() knows where it belongs.
    void partAttribute (std::string_view name, std::string_view value)
    {
        if (name == "index")
            first.take (value);
        else if (name == "assigned")
            second.take (value);
        else if (name == "lastPrompt")
            prompt.take (value);
        else if (name == "presetName")
            presetName.take (value);
        else if (const int k = lookUp (patchIndex(), name); k >= 0 && ! part.has[(size_t) k])
        {
            // The double is kept beside the float for the damping, so that its migration computes
            // at full precision and rounds once.
            const double number = textOf (value).getDoubleValue();
            part.has[(size_t) k] = true;
            part.values[(size_t) k] = (float) number;
            if (k == dampingPosition())
                ksDamping = number;
        }
    }

    void finishParam()
    {
        if (! first.present)
            return;
        const int h = lookUp (hostIndex(), std::string_view (first.text.toRawUTF8()));
        if (h < 0)
            return;
        auto& host = contents.host[(size_t) h];
        const auto value = (float) second.text.getDoubleValue();
        // All four fields are rewritten, so a later PARAM with the same ID replaces the earlier
        // one entirely. An ID without a value attribute ends as listed, with hasValue and finite
        // false and a value of 0.
        host.listed = true;
        host.hasValue = second.present;
        // Tested after narrowing to float, so that a number too large for a float is also treated
        // as non-finite.
        host.finite = second.present && std::isfinite (value);
        host.value = host.finite ? value : 0.0f;
    }

    void finishPart()
    {
        // A part without an index gets -1 and is dropped by the range check.
        const int index = first.present ? first.text.getIntValue() : -1;
        if (index < 0 || index >= CQ7Limits::kNumParts)
            return;
        auto& target = contents.parts[(size_t) index];
        target.present = true;
        target.assigned = second.present && second.text.getIntValue() != 0;
        target.lastPrompt = prompt.text;
        target.presetName = presetName.text;
        // The whole arrays are copied, so a repeated index replaces the earlier part rather than
        // merging with it.
        target.values = part.values;
        target.has = part.has;
        const int damping = dampingPosition();
        // Version 1 damping is turned round: 0.3 becomes 0.7, and 1.4 gives -0.4, which is limited
        // to 0. A part that did not carry the attribute is left without one.
        if (migrateDamping && damping >= 0 && part.has[(size_t) damping])
            target.values[(size_t) damping] = (float) juce::jlimit (0.0, 1.0, 1.0 - ksDamping);
    }

    void finishBinding()
    {
        const int cc = first.present ? first.text.getIntValue() : -1;
        // The controller number must fit the array and the parameter must have a row. A binding
        // that fails either test leaves an earlier one for the same controller in place.
        if (cc >= 0 && cc < (int) contents.bindings.size() && second.text.isNotEmpty() &&
            CQ7IDs::findRow (second.text) != nullptr)
            contents.bindings[(size_t) cc] = second.text;
    }

    void finishQuickControl()
    {
        const int p = first.present ? first.text.getIntValue() : -1;
        const int slot = second.present ? second.text.getIntValue() : -1;
        // Without a target attribute the text is empty, and that empty string is stored, replacing
        // an earlier assignment of the slot.
        if (p >= 0 && p < CQ7Limits::kNumParts && slot >= 0 && slot < CQ7Limits::kQuickControlsPerPart)
            contents.quickControls[(size_t) p][(size_t) slot] = third.text;
    }

    // Looked up once and kept. It is -1 when no patch row has this ID, hence the test before it is
    // used as an index.
    static int dampingPosition()
    {
        static const int position = lookUp (patchIndex(), "ksDamping");
        return position;
    }

    Contents& contents;
    // Indexed by depth: the kinds of the elements on the path to the one being read.
    std::array<Kind, CQ7Limits::kMaxStateDepth> kinds {};
    Kind current = Kind::ignored;
    Field first, second, third, prompt, presetName;
    Part part; // the part element being read; its values land in `contents` when its tag ends
    double ksDamping = 0.0;
    bool seenLearn = false;
    // Decided when the root's tag ends, which is before any part is finished.
    bool migrateDamping = false;
};
} // namespace

const std::array<const char*, CQ7Limits::kPatchParamCount>& patchIds()
{
    static const auto ids = []
    {
        std::array<const char*, CQ7Limits::kPatchParamCount> list {};
        std::size_t n = 0;
        // Row order alone fixes the positions, so reordering the patch rows moves every slot of
        // Part::values. State text is unaffected, since it names parameters by ID.
        for (auto& row : CQ7IDs::kRows)
            if (row.scope == CQ7IDs::Patch && n < list.size())
                list[n++] = row.id;
        return list;
    }();
    return ids;
}

const std::array<const char*, kHostCount>& hostIds()
{
    static const auto ids = []
    {
        std::array<const char*, kHostCount> list {};
        std::size_t n = 0;
        // Takes every row that is not a patch row, whatever its other scope, so the two lists
        // never share a row.
        for (auto& row : CQ7IDs::kRows)
            if (row.scope != CQ7IDs::Patch && n < list.size())
                list[n++] = row.id;
        return list;
    }();
    return ids;
}

Result read (const void* data, int sizeInBytes)
{
    // The default Result has null contents, so anything the Collector had already filled in is
    // discarded with the local result.
    auto reject = [] (const juce::String& reason)
    {
        Result refused;
        refused.reason = reason;
        return refused;
    };

    // The container: magic number, a text length the data holds, and a text under the cap.
    if (data == nullptr || sizeInBytes < 9)
        return reject (kNotAState);
    // At least nine bytes are present here: four of magic number, four of text length and one or
    // more of text.
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != kMagic)
        return reject (kNotAState);
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // The earlier size check keeps the subtraction positive, so the cast cannot wrap. A block of
    // 100 bytes may announce up to 92 bytes of text; if it announces 90, the last two are not
    // read.
    if (length == 0 || length > (std::uint32_t) (sizeInBytes - 8) || length > (std::uint32_t) CQ7Limits::kMaxStateBytes)
        return reject (kNotAState);

    Result result;
    result.contents = std::make_unique<Contents>();
    auto& contents = *result.contents;
    // The Collector writes through a reference into the object that result owns, so result must
    // keep it while the text is read.
    Collector collector (contents);
    if (! StateXmlReader::read (reinterpret_cast<const char*> (bytes + 8), length, CQ7Limits::kMaxStateDepth,
                                collector))
        return reject (kNotAState);

    if (! collector.rootTag.equalsIgnoreCase (kRootTag))
        return reject ("unknown root element <" + collector.rootTag + "> (this build writes <" + kRootTag + ">)");
    if (! collector.version.present)
        return reject ("no stateVersion (written before versioning)");

    // Text that is not a number parses as 0 and is refused below. With kStateVersion at 2,
    // versions 1 and 2 pass, while 3 is reported as newer.
    const int version = collector.version.text.getIntValue();
    if (version > kStateVersion)
        return reject ("stateVersion " + juce::String (version) + " is newer than this build (" +
                       juce::String (kStateVersion) + ")");
    if (version <= 0)
        return reject ("stateVersion " + juce::String (version) + " is not a version this plugin ever wrote");
    if (! collector.hasParts)
        return reject ("stateVersion " + juce::String (version) + " but no <parts> element");

    contents.version = version;
    // A missing attribute takes its default, so its absence is no reason to reject; a present one
    // is passed on as parsed.
    contents.maxVoices =
        collector.maxVoices.present ? collector.maxVoices.text.getIntValue() : CQ7Limits::kDefaultMaxVoices;
    contents.editedPart = collector.edited.present ? collector.edited.text.getIntValue() : 0;
    return result;
}
} // namespace CQ7StateReader

// The service's wire schema: reading a reply's "parameters" and writing "current_parameters".

#include "ai/AIParameterSet.h"

#include "ai/CQ7AiTable.h"
#include "params/CQ7Choices.h"
#include "params/CQ7IDs.h"
#include "params/SafeInt.h"
#include "processor/PluginProcessor.h"

#include <array>
#include <cmath>
#include <cstring>

namespace
{
struct ModSlotIds
{
    juce::String src, dst, amt;
};

// The ID strings are built once, on the first call, and shared by the reader and the writer of the
// slots, so both use the same ID for the same slot.
const std::array<ModSlotIds, CQ7Limits::kModSlots>& modSlotIds()
{
    static const auto ids = []
    {
        std::array<ModSlotIds, CQ7Limits::kModSlots> slots;
        for (std::size_t n = 0; n < slots.size(); ++n)
            slots[n] = { CQ7IDs::modSrcParamIds()[n].getParamID(), CQ7IDs::modDstParamIds()[n].getParamID(),
                         CQ7IDs::modAmtParamIds()[n].getParamID() };
        return slots;
    }();
    return ids;
}

// A JSON object: the framework's var calls an array an object too.
bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

// Booleans are left out on purpose of the test: a JSON true is no number here, so a choice or a
// slot amount ignores it.
bool isJsonNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

// "440Hz" and " -3" start with a number, "bright" does not: the framework would read that as 0,
// which silences a cutoff.
bool startsWithNumber (const juce::String& text)
{
    // Steps over blanks, one sign and one point, then wants a digit: " -3" stops at 3 and "-.5" at
    // 5, while "." and the empty text stop at the terminator and fail.
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '+' || *p == '-')
        ++p;
    if (*p == '.')
        ++p;
    return juce::CharacterFunctions::isDigit (*p);
}

// Lists of bare numbers ("1", "4", "8", "16") take a number only as an item text: 2 voices is no
// item, not the third one.
bool itemsAreNumbers (const juce::StringArray& choices)
{
    // One item that is not bare digits makes the whole list a text list. An empty list returns
    // true, which changes nothing, as no index fits it.
    for (auto& item : choices)
    {
        const auto trimmed = item.trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789"))
            return false;
    }
    return true;
}

// A stored choice value as its item: truncated toward zero and kept inside the list.
juce::String itemText (const juce::StringArray& choices, float value)
{
    // An empty list has no last index to limit to, so it is answered before the limit is worked
    // out.
    if (choices.isEmpty())
        return {};
    // With four items, 2.9 gives item 2, 7.0 gives item 3 and -1.5 gives item 0.
    return choices[juce::jlimit (0, choices.size() - 1, CQ7SafeInt::truncate (value))];
}

float valueOr0 (const AIParameterSet& sound, const juce::String& id)
{
    auto found = sound.values.find (id);
    return found != sound.values.end() ? found->second : 0.0f;
}

// Writes the forms that fromJson reads back: an item's text, which indexInChoiceList finds again,
// or a number.
juce::var schemaValue (const AIParameterSet& sound, const juce::String& id, const juce::StringArray* choices)
{
    // For a choice, the 0 of a missing value goes out as the text of the list's first item.
    const float value = valueOr0 (sound, id);
    if (choices != nullptr)
        return itemText (*choices, value);
    return static_cast<double> (value);
}
} // namespace

const std::vector<AIParameterSet::Field>& AIParameterSet::fields()
{
    // Takes only the rows marked for the wire; the table's static assertions tie their count to
    // the reserved size. The choice lists are pointed to, not copied, so they must outlive this
    // table.
    static const auto table = []
    {
        std::vector<Field> list;
        list.reserve (static_cast<std::size_t> (CQ7AiTable::kWireFields));
        for (auto& row : CQ7AiTable::kRaw)
            if (row.onWire != 0)
                list.push_back ({ row.group, row.key, juce::String (row.id), row.choices });
        return list;
    }();
    return table;
}

int AIParameterSet::indexInChoiceList (const juce::StringArray& choices, const juce::String& text)
{
    const auto trimmed = text.trim();
    // The list itself is tried first and the first match wins, so the older word below counts only
    // when no item carries it. In a list without the ladder item, that word gives -1 too.
    for (int i = 0; i < choices.size(); ++i)
        if (choices[i].equalsIgnoreCase (trimmed))
            return i;

    // The service's older word for the ladder filter.
    if (trimmed.equalsIgnoreCase ("Moog"))
        return choices.indexOf ("Ladder");
    return -1;
}

void AIParameterSet::assignChoice (AIParameterSet& set, const juce::String& id, const juce::var& value,
                                   const juce::StringArray& choices)
{
    // Stays -1 for null, booleans, objects and unknown texts. Nothing is stored then, and a value
    // already in the set under this ID survives.
    int index = -1;
    if (value.isString())
    {
        index = indexInChoiceList (choices, value.toString());
    }
    else if (isJsonNumber (value))
    {
        const double d = static_cast<double> (value);
        // Allows for small rounding errors in a whole number: 2.0000001 is off by 1e-7 and counts
        // as 2, while 2.4 is off by 0.4 and is refused.
        const double whole = std::floor (d + 0.5);
        // Far beyond any list, and no whole number either way: refused before any conversion.
        if (! std::isfinite (d) || std::abs (whole) > 1.0e9 || std::abs (d - whole) >= 1.0e-6)
            return;

        const int m = CQ7SafeInt::nearest (whole);
        // The item text goes before the index. In a list of "1", "4", "8", "16" the number 4 finds
        // item 1, and 2 finds nothing; in a list of words, 2 means the item at index 2.
        index = indexInChoiceList (choices, juce::String (m));
        if (index < 0 && ! itemsAreNumbers (choices) && m >= 0 && m < choices.size())
            index = m;
    }

    if (index >= 0)
        set.values[id] = static_cast<float> (index);
}

void AIParameterSet::parseModSlot (AIParameterSet& set, const juce::var& slot, int index)
{
    // A slot missing from the reply arrives as an empty var and ends here. The range test protects
    // the array access below.
    if (! isJsonObject (slot) || index < 0 || index >= CQ7Limits::kModSlots)
        return;

    const auto& ids = modSlotIds()[static_cast<std::size_t> (index)];
    // The three keys stand alone: a slot with only "amt" changes the amount and leaves source and
    // destination as they were.
    if (slot.hasProperty ("src"))
        assignChoice (set, ids.src, slot["src"], CQ7Choices::modSources);
    if (slot.hasProperty ("dst"))
        assignChoice (set, ids.dst, slot["dst"], CQ7Choices::modDestinations);
    if (slot.hasProperty ("amt"))
        if (const auto amount = slot["amt"]; isJsonNumber (amount))
            set.values[ids.amt] = static_cast<float> (static_cast<double> (amount));
}

AIParameterSet AIParameterSet::fromJson (const juce::var& parameters, const juce::String& suggestedName)
{
    AIParameterSet set;
    if (! isJsonObject (parameters))
        return set;

    // "engine" sits beside the groups in the schema object and is not one of fields(), so it is
    // read separately.
    if (parameters.hasProperty ("engine"))
        assignChoice (set, CQ7IDs::engine.getParamID(), parameters["engine"], CQ7Choices::engines);

    const char* groupName = nullptr;
    juce::var group;
    for (auto& field : fields())
    {
        // Fields of one group follow each other, so its object is looked up only when the name
        // changes. The names are compared as text because equal literals need not share an
        // address.
        if (groupName == nullptr || std::strcmp (groupName, field.group) != 0)
        {
            groupName = field.group;
            group = parameters.getProperty (juce::Identifier (groupName), {});
        }
        if (! isJsonObject (group) || ! group.hasProperty (field.key))
            continue;

        const auto value = group[field.key];
        // The choice test must come first, since a number means an item there. For the rest, true
        // becomes 1, "440Hz" becomes 440, and "bright" leaves the ID absent.
        if (field.choices != nullptr)
            assignChoice (set, field.id, value, *field.choices);
        else if (isJsonNumber (value))
            set.values[field.id] = static_cast<float> (static_cast<double> (value));
        else if (value.isBool())
            set.values[field.id] = static_cast<bool> (value) ? 1.0f : 0.0f;
        else if (value.isString() && startsWithNumber (value.toString()))
            set.values[field.id] = static_cast<float> (value.toString().getDoubleValue());
    }

    // The wire names count from 1 and the slots from 0, so "mod1" fills slot 0.
    for (int n = 0; n < CQ7Limits::kModSlots; ++n)
        parseModSlot (set, parameters.getProperty (juce::Identifier ("mod" + juce::String (n + 1)), {}), n);

    // The array form comes second, so its entries win key by key over the named slots.
    if (const auto* matrix = parameters["modMatrix"].getArray())
        for (int n = 0; n < juce::jmin (matrix->size(), CQ7Limits::kModSlots); ++n)
            parseModSlot (set, matrix->getReference (n), n);

    set.suggestedName = suggestedName;
    return set;
}

AIParameterSet AIParameterSet::captureForRequest (const CaldrixAudioProcessor& processor, int part)
{
    AIParameterSet sound;
    // getValue() is normalised to 0..1 while the set holds plain values: 0.5 on a linear range of
    // 0..10 is stored as 5. Parameters without a range are passed over.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
            sound.values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());

    // Has to follow the host loop: where an ID occurs in both, the later write is the one that is
    // sent.
    for (auto& row : CQ7IDs::kRows)
        if (row.scope == CQ7IDs::Patch)
            sound.values[row.id] = processor.getPatchValue (part, row.id, 0.0f);
    return sound;
}

juce::var AIParameterSet::toCurrentParameters (const AIParameterSet& sound)
{
    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);

    // Groups appear in the order of their first field.
    std::map<juce::String, juce::DynamicObject*> groups;
    for (auto& field : fields())
    {
        // The first lookup of a group creates a null pointer, which marks it as new. The map only
        // borrows the objects; the root's properties keep them alive.
        auto& group = groups[field.group];
        if (group == nullptr)
        {
            group = new juce::DynamicObject();
            root->setProperty (juce::Identifier (field.group), juce::var (group));
        }
        group->setProperty (juce::Identifier (field.key), schemaValue (sound, field.id, field.choices));
    }

    root->setProperty ("engine", schemaValue (sound, CQ7IDs::engine.getParamID(), &CQ7Choices::engines));

    juce::Array<juce::var> matrix;
    // The position in the array is the slot number, just as fromJson reads it, so every slot gets
    // an entry and none may be left out.
    for (auto& slot : modSlotIds())
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("src", schemaValue (sound, slot.src, &CQ7Choices::modSources));
        entry->setProperty ("dst", schemaValue (sound, slot.dst, &CQ7Choices::modDestinations));
        entry->setProperty ("amt", schemaValue (sound, slot.amt, nullptr));
        matrix.add (juce::var (entry));
    }
    root->setProperty ("modMatrix", matrix);
    return rootVar;
}

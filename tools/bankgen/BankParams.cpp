/*
 * Builds one private set of the instrument's parameter objects and answers lookups and value
 * conversions from it. The first lookup creates the table, and callers hand the Info they got from
 * find back to snapped or itemMatches. The table does not change after that, so the returned
 * pointers stay valid.
 */
#include "BankParams.h"

#include "params/CQ7IDs.h"
#include "params/CQ7SwitchParameter.h"
#include "params/PluginProcessor_ParamLayout.h"

#include <map>
#include <memory>
#include <vector>

namespace BankParams
{
namespace
{
struct Table
{
    // Owns the objects that each Info in byId points to with a bare pointer, so both must live
    // together.
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> owned;
    std::map<std::string, Info> byId;

    Table()
    {
        owned = CQ7Layout::createAllParameters();
        // Row r of kRows describes parameter r, so the layout and the ID table must keep the same
        // order; a mismatch would file a parameter under another one's ID.
        for (std::size_t r = 0; r < owned.size() && r < CQ7IDs::kRows.size(); ++r)
        {
            if (CQ7IDs::kRows[r].scope != CQ7IDs::Patch)
                continue;
            Info info;
            info.parameter = owned[r].get();
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (info.parameter))
            {
                info.kind = Kind::choice;
                info.items = choice->choices;
            }
            else if (info.parameter->isBoolean())
            {
                info.kind = Kind::toggle;
            }
            byId[CQ7IDs::kRows[r].id] = info;
        }
    }
};

Table& table()
{
    static Table instance;
    return instance;
}
} // namespace

const Info* find (const std::string& id)
{
    auto& byId = table().byId;
    const auto found = byId.find (id);
    return found != byId.end() ? &found->second : nullptr;
}

float snapped (const Info& info, double plain)
{
    auto& parameter = *info.parameter;
    const auto& range = parameter.getNormalisableRange();
    // Clamping comes first because convertTo0to1 expects a value inside the range: 1.5 in a range
    // of 0 to 1 becomes 1.
    const float value = juce::jlimit (range.start, range.end, static_cast<float> (plain));
    return CQ7Layout::settledValue (parameter, range.convertTo0to1 (value));
}

std::string kindName (int kind)
{
    static const char* const names[] = { "None",       "Modulation", "Delay", "Reverb", "Distortion",
                                         "Compressor", "AutoWah",    "EQ",    "Filter" };
    return kind >= 0 && kind < (int) std::size (names) ? names[kind] : "";
}

bool itemMatches (const std::string& id, const Info& info, int index, const std::string& name)
{
    if (index < 0 || index >= info.items.size())
        return false;
    if (info.items[index].toStdString() == name)
        return true;
    return id.rfind ("fxSlot", 0) == 0 && kindName (index) == name;
}
} // namespace BankParams

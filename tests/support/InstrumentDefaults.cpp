/*
 * Builds one shared table of plain default values, split by scope into patch and host maps, on the
 * first call to get(). The patch map's effect frames are then overwritten to suit each slot's
 * default kind, and HostValueStore copies the host map into atomics of its own.
 */
#include "InstrumentDefaults.h"

#include "dsp/fx/CQ7Fx.h"
#include "params/CQ7IDs.h"
#include "params/PluginProcessor_ParamLayout.h"

namespace CQ7Test
{
const InstrumentDefaults& InstrumentDefaults::get()
{
    static const InstrumentDefaults defaults = []
    {
        InstrumentDefaults d;
        auto all = CQ7Layout::createAllParameters();
        for (size_t i = 0; i < all.size(); ++i)
        {
            auto& parameter = *all[i];
            const float plain = CQ7Layout::settledValue (parameter, parameter.getDefaultValue());
            // Pairs by position, so the layout must create parameters in the order of kRows.
            const auto& row = CQ7IDs::kRows[i];
            (row.scope == CQ7IDs::Patch ? d.patch : d.host)[row.id] = plain;
        }
        // Has to follow the loop above, because each slot's kind is read from the filled patch
        // map.
        for (int slot = 0; slot < CQ7Limits::kFxSlots; ++slot)
        {
            const auto kind = CQ7Fx::kindFromValue (d.patch[CQ7IDs::fxSlotIds()[(size_t) slot]]);
            for (auto& [id, value] : slotFrameDefaults (slot, (int) kind))
                d.patch[id] = value;
        }
        return d;
    }();
    return defaults;
}

std::map<juce::String, float> InstrumentDefaults::slotFrameDefaults (int slot, int kind)
{
    std::map<juce::String, float> frames;
    for (int k = 0; k < CQ7Limits::kFramesPerSlot; ++k)
    {
        // An out-of-range kind is clamped, so -1 reads as kind 0; frames the kind lacks get 0.
        const auto* frame = CQ7Fx::frameFor (juce::jlimit (0, CQ7Limits::kFxKinds - 1, kind), k);
        frames[CQ7IDs::fxFrameIds()[(size_t) (slot * CQ7Limits::kFramesPerSlot + k)]] =
            frame != nullptr ? CQ7Fx::normalisedDefault (*frame) : 0.0f;
    }
    return frames;
}

HostValueStore::HostValueStore()
{
    for (auto& [id, value] : InstrumentDefaults::get().host)
        values[id] = std::make_unique<std::atomic<float>> (value);
}

// The store keeps ownership of the returned atomic; an id outside the host map gives nullptr.
std::atomic<float>* HostValueStore::find (const juce::String& id)
{
    auto found = values.find (id);
    return found != values.end() ? found->second.get() : nullptr;
}
} // namespace CQ7Test

#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>

// The values a freshly constructed instrument holds, taken from the parameter layout: every host
// value, and every patch value with each effect slot's generic values at its kind's defaults.
namespace CQ7Test
{
struct InstrumentDefaults
{
    std::map<juce::String, float> host;  // host-visible parameters, plain
    std::map<juce::String, float> patch; // per-part sound values, plain

    // Built once per process.
    static const InstrumentDefaults& get();

    // The generic values of an effect slot under a kind: (ID, plain default) for all twelve.
    static std::map<juce::String, float> slotFrameDefaults (int slot, int kind);
};

// Host values an engine reads: one atomic per host-visible ID, at its default.
struct HostValueStore
{
    std::map<juce::String, std::unique_ptr<std::atomic<float>>> values;

    HostValueStore();
    std::atomic<float>* find (const juce::String& id);
};
} // namespace CQ7Test

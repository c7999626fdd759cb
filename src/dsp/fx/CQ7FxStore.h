#pragma once

#include "dsp/fx/CQ7Fx.h"

#include <array>
#include <memory>
#include <vector>

namespace CQ7Fx
{
namespace detail
{
// The process-wide frame catalogue: every template and every kind's frame list. Only store()
// creates it, and hands it out read-only.
struct Store
{
    Store();
    ~Store();

    // The 61 templates in creation order: kind by kind, frames in slot order.
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> templates;

    // One list per kind, index = FxKind value; None stays empty.
    std::array<std::vector<Frame>, CQ7Limits::kFxKinds> framesByKind;

    // The three template factories: each appends its template and returns the frame around it.
    Frame c (const char* legacyId, const char* label, const char* key, const juce::String& name,
             const juce::StringArray& choices, int defaultIndex);
    Frame f (const char* legacyId, const char* label, const char* key, const juce::String& name,
             juce::NormalisableRange<float> range, float defaultValue, juce::AudioParameterFloatAttributes attributes,
             const char* unit);
    Frame b (const char* legacyId, const char* label, const char* key, const juce::String& name, bool defaultValue);

    JUCE_DECLARE_NON_COPYABLE (Store)
};

// The catalogue, built on the first call from any thread; a second caller waits for the first.
// A failed build (memory exhausted) throws and keeps nothing, so the next call builds again.
const Store& store();

// Templates created since the process started, failed builds included.
int templateBuildCountForTests() noexcept;
} // namespace detail
} // namespace CQ7Fx

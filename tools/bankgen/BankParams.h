#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

// The patch parameters as the bank tools see them: one private set of parameter objects built from
// the layout, so the tools judge values exactly as the instrument stores them.
namespace BankParams
{
enum class Kind
{
    number,
    choice,
    toggle
};

struct Info
{
    juce::RangedAudioParameter* parameter = nullptr;
    Kind kind = Kind::number;
    juce::StringArray items; // choice items; for a slot's kind, the effect names
};

// The patch parameter with exactly this ID, or null (host parameters count as unknown).
const Info* find (const std::string& id);

// What the instrument stores for `plain` (the same conversion as the processor's snapPatchValue).
// Not thread safe: the tools are single threaded.
float snapped (const Info& info, double plain);

// The FxKind name of kind index k ("AutoWah"), or an empty string.
std::string kindName (int kind);

// True when `name` names item `index` of the choice: its exact text, or for a slot kind also the
// FxKind name.
bool itemMatches (const std::string& id, const Info& info, int index, const std::string& name);
} // namespace BankParams

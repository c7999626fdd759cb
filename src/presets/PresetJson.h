#pragma once

#include <juce_core/juce_core.h>

// Reading values of preset documents the way the framework's var converts them, without its
// undefined corners: a number far outside the int range or a long digit run saturates.
namespace CQ7PresetJson
{
int toInt (const juce::var& value) noexcept;
} // namespace CQ7PresetJson

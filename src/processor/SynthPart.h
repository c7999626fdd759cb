#pragma once

#include "params/ParameterCache.h"
#include "processor/PatchState.h"

#include <atomic>
#include <cstdint>

// One of the 16 parts: its sound, the value pointers its voices read, and its per-part engine
// state. Each part is one heap object; nothing in it is allocated or freed while audio runs.
struct SynthPart
{
    explicit SynthPart (const PatchState& prototype);

    int nanFlags = 0; // bit 0: an effect output was not finite, bit 1: a voice output
    std::atomic<bool> assigned { false };
    std::atomic<bool> allNotesOffRequest { false };
    PatchState patch;
    ParameterCache cache {};
    int lastMpeMode = -1;
    std::atomic<std::uint32_t> switchRequest { 0 }, switchAck { 0 };
    std::atomic<bool> audible { false };
    std::atomic<std::uint32_t> switchGeneration { 0 };
    std::uint8_t switchState = 0; // 0 idle, 1 fading out, 2 silent, 3 fading in
    float switchGain = 1.0f, switchFadeIn = 1.0f, switchOutStep = 0.0f, switchInStep = 0.0f;
    std::uint32_t switchSeen = 0;

    // Called after a published patch was applied: context, values, dirty mask.
    void (*onPatchApplied) (void*, const float*, const std::uint8_t*) = nullptr;
    void* onPatchAppliedContext = nullptr;

    JUCE_DECLARE_NON_COPYABLE (SynthPart)
};

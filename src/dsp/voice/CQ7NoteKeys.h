#pragma once

#include "dsp/voice/CQ7VoiceRandom.h"

#include <cstdint>

// Per-note keys: every note number starts from its own, repeatable phases and seeds. The index
// is 16 x unit + field (1 osc 1, 2 osc 2, 3 sub, 4 random source, 5 and 6 LFOs, 8 granular,
// 9 modal; field 0..6 a unison copy, 15 a stream).
namespace CQ7NoteKeys
{
inline constexpr std::uint64_t kNoteTag = CQ7VoiceRandom::tag ("CQ7-KE");
inline constexpr std::uint64_t kIndexStep = 0xD1B54A32D192ED03ULL;

inline constexpr int osc1Phases = 16, osc1Stream = 31, osc2Phases = 32, osc2Stream = 47, subPhase = 48;
inline constexpr int randomValue = 64, lfo1 = 80, lfo2 = 96, granular = 128, modal = 144;

constexpr std::uint64_t key (int note, int index) noexcept
{
    return (std::uint64_t) note * CQ7VoiceRandom::kGolden + kNoteTag + (std::uint64_t) index * kIndexStep;
}

constexpr std::uint64_t seed (int note, int index) noexcept
{
    return CQ7VoiceRandom::mix (key (note, index));
}

constexpr double unit (int note, int index) noexcept
{
    return CQ7VoiceRandom::unit (key (note, index));
}
} // namespace CQ7NoteKeys

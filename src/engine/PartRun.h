#pragma once

#include "CQ7Limits.h"

#include <cstdint>

class SynthEngine;
class FxUnit;
struct SynthPart;

// The per-block render records of the parts: what the block loop plans and the chunk jobs
// consume. The engine names them as its own nested types.
namespace CQ7Render
{
// One voice operation: a note, controller or learn event for one part's voices. The kind numbers
// are part of the queue format.
struct VoiceOp
{
    enum Kind : std::uint8_t
    {
        NoteOn = 0,
        MpeNoteOn = 1,
        NoteOff = 2,
        MpeNoteOff = 3,
        AllSoundOff = 4,
        AllNotesOff = 5,
        MpeBend = 6,
        Bend = 7,
        MpePressure = 8,
        ChannelPressure = 9,
        PolyPressure = 10,
        ModWheel = 11,
        Sustain = 12,
        Sostenuto = 13,
        MpeResetControllers = 14,
        ResetControllers = 15,
        MpeTimbre = 16,
        Timbre = 17,
        LearnCC = 18
    };

    std::uint8_t kind = NoteOn;
    std::uint8_t channel = 0; // 1..16; 0 for the arpeggiator
    std::int16_t note = 0;    // note, or the controller number of a learn op
    float value = 0.0f;       // velocity, controller value, bend in semitones, or raw 0..127 (learn)
};

static_assert (sizeof (VoiceOp) == 8);

// A part's effect slots and MIDI flags of one block.
struct BlockFxFlags
{
    std::int32_t slotKinds[CQ7Limits::kFxSlots] {};
    FxUnit* units[CQ7Limits::kFxSlots] {};
    bool slotOn[CQ7Limits::kFxSlots] { true, true, true, true, true, true, true, true };
    float rampStep = 1.0f;
    bool arpOn = false;
    bool mpeOn = false;
    float bendRange = 2.0f;
    float width = 1.0f;
    float outputGain = 1.0f;
    std::int64_t holdSamples = -1; // never park
    bool hasUnits = false;
    bool snapTargets = false;
    float wakeThreshold = 1e-4f;
    bool resetAllOnWake = false;
    bool forceWake = false;
    std::int32_t scheduleMode = 0;
    float parkLevel = 0.0f;
    bool steady = false;
};

// One part's render state of one block.
struct PartRun
{
    static constexpr int kMaxRecords = CQ7Limits::kMaxPlannedRounds;

    struct ChunkRecord
    {
        std::int32_t length = 0;
        std::int32_t opBegin = 0;
        std::int32_t opEnd = 0;
        std::int32_t round = 0;
        bool serialOps = false; // a note-on or learn op: applied on the audio thread
    };

    SynthPart* part = nullptr;
    std::int32_t partIndex = 0;
    bool rendering = false;
    bool rendered = false;
    std::int32_t blockEnd = 0;
    std::int32_t renderPos = 0;
    std::int32_t chunkLength = 0;
    std::int32_t maxChunk = 32;
    float gainLeft = 1.0f, gainRight = 1.0f;
    float blockPeak = 0.0f;
    BlockFxFlags fx;
    const std::uint8_t* midiPos = nullptr; // events as {int32 position, uint16 size, bytes}
    const std::uint8_t* midiEnd = nullptr;
    float* outLeft = nullptr;
    float* outRight = nullptr;
    float busLeft[CQ7Limits::kMaxChunkSamples] {};
    float chunkRight[CQ7Limits::kMaxChunkSamples] {};
    std::int32_t pos = 0;
    bool direct = false;
    std::int32_t chunkCount = 0;
    std::int32_t chunkNext = 0;
    std::int32_t opCount = 0;
    ChunkRecord chunks[kMaxRecords] {};
    VoiceOp ops[CQ7Limits::kMaxQueuedOps] {};
};

struct PlannedRound
{
    std::int32_t partCount = 0;
    bool serialOps = false;
    std::int32_t parts[CQ7Limits::kNumParts] {};
};

// The record a window job reads: its parts render their chunks of rounds firstRound..endRound-1.
struct WindowJob
{
    SynthEngine* engine = nullptr;
    const std::int32_t* parts = nullptr;
    std::int32_t firstRound = 0;
    std::int32_t endRound = 0;
    bool firstRoundSerial = false; // the first round's ops were applied before the window
};

// The record a direct-round job reads: each listed part renders its one chunk.
struct DirectRoundJob
{
    SynthEngine* engine = nullptr;
    const std::int32_t* parts = nullptr;
};
} // namespace CQ7Render

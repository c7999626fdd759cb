#pragma once

#include <cstdint>
#include <vector>

// One part's arpeggiator: the keys held, sorted by note, stepped through Up, Down, UpDown or
// Random at the host tempo. Audio thread only; `held` is reserved for every distinct MIDI note at
// construction and never grows beyond it.
class Arpeggiator
{
public:
    enum Mode : std::int32_t
    {
        up = 0,
        down = 1,
        upDown = 2,
        random = 3
    };

    static constexpr std::uint64_t kSeed = 0x415250; // "ARP"

    struct Held
    {
        std::int32_t note = 0;
        float velocity = 0.0f;
    };

    // One note the clock starts or ends.
    struct Event
    {
        bool on = false;
        std::int32_t note = 0;
        float velocity = 0.0f;
    };

    Arpeggiator();

    // Restarts the pattern: the next clock call takes a step. Forgets the running note, so the
    // caller ends the voices itself.
    void reset() noexcept;

    // Adds a key, or updates the velocity of one already held. The first key restarts the
    // pattern; a note still running from the keys released before it ends at the next clock call,
    // as the release itself would have ended it.
    void noteOn (int note, float velocity) noexcept;
    void noteOff (int note) noexcept;
    void clearHeld() noexcept { held.clear(); }

    // One sample of the clock. Writes at most two events, note-offs first; returns their count.
    // A note a restart left to end comes first, and then at most the step's note-on follows.
    int clock (Event* out) noexcept;

    // Shortens a chunk of `length` samples so that the next clock call lands exactly on the next
    // step or gate end, and counts the chunk's further samples.
    int limitChunk (int length) noexcept;

    std::uint64_t rng = kSeed;
    double sampleRate = 48000.0;
    double bpm = 120.0;
    float stepBeats = 0.25f;
    float gate = 0.5f;
    std::int32_t octaves = 1;
    std::int32_t mode = up;
    bool enabled = false;
    std::vector<Held> held;
    std::int32_t samplesToStep = 1;
    std::int32_t gateLeft = 0;
    std::int32_t currentNote = -1;
    std::int32_t stepIndex = 0;
    std::int32_t endingNote = -1; // a note the next clock call ends, -1 none

private:
    int stepIndexFor (int total) noexcept;
};

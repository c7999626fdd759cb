#pragma once

#include "CQ7Limits.h"

#include <atomic>
#include <cstdint>
#include <memory>

class FMVoice;

// One voice's FM chunk: its queued window, indexed from the chunk's first sample.
struct FMJob
{
    FMVoice* voice = nullptr;
    const float* freq = nullptr;               // operator base frequency per sample
    const float* fbMod = nullptr;              // feedback modulation per sample
    const std::uint8_t* freqChanged = nullptr; // 1 where the frequency is reloaded
    float* out = nullptr;                      // FM output
    std::int32_t count = 0;                    // samples
    // The output is finished (FMVoice::finishSample) as well, and the voice marked so
    // (FMVoice::takeFinished); else it is raw, before the finishing stage.
    bool finish = false;
};

// Renders a part's whole-chunk FM voices in groups of 16, 8 or 4, one voice per lane (FMGroup):
// the widest group the machine runs (16 with AVX-512, 8 with AVX2, else 4) first, then narrower
// ones, with exactly the scalar operations of FMVoice, so a voice sounds the same whoever shares
// its group and whichever width runs it. Voices that do not fill a group of equal length and
// factor run in a group whose spare lanes repeat one of them and are discarded.
//
// A part's own batch (`run`) keeps its first groups' state in their lanes from chunk to chunk
// while the same voices come back in the same lanes at the same factor: such a chunk continues
// from the lanes, and the voices' own state is written back (FMVoice::settle) only when something
// else needs it or the group changes.
class FMBatch
{
public:
    static constexpr int kKeptGroups = CQ7Limits::kVoicesPerPart / 4;

    FMBatch();
    // Ends the keeping without writing back (the voices go with the part).
    ~FMBatch();
    FMBatch (const FMBatch&) = delete;
    FMBatch& operator= (const FMBatch&) = delete;

    // runAll, keeping the state of the first kKeptGroups groups in their lanes.
    void run (FMJob* jobs, int count, int* order) noexcept;
    // Group g's lanes back into the voices that are still kept there, and their keeping ended.
    void settleGroup (int g) noexcept;
    void settleAll() noexcept;

    // Diagnostic counters that no code reads; counted only while `enabled` is 1, which nothing
    // but a test sets.
    struct Stats
    {
        std::atomic<std::uint8_t> enabled { 0 };
        std::atomic<std::int32_t> laneVoices { 0 };    // voices rendered in lanes
        std::atomic<std::int32_t> spareLanes { 0 };    // lanes that only filled a group
        std::atomic<std::int32_t> partialRanges { 0 }; // partial ranges the part's chunk rendered alone
        std::atomic<std::int32_t> leftRanges { 0 };    // ranges rendered as a voice's engine left FM
    };

    static Stats& statsForTests() noexcept;
    // Adds n to a counter of statsForTests while it is enabled.
    static void tally (std::atomic<std::int32_t>& counter, int n) noexcept;

    // The widest group this machine runs, within the limit a test may set (0: none).
    static int laneWidth() noexcept;
    static void limitWidthForTests (int lanes) noexcept;

    // The job of a voice's queued FM window of `samples` samples, rendered and finished into out.
    static FMJob jobFor (FMVoice& voice, float* out, int samples) noexcept;

    // Renders every job's samples into its `out` and leaves each voice as the scalar path would.
    // Jobs are taken in order of (count, factor, index), unless all counts and factors are equal;
    // `order` is caller-owned scratch for `count` indices.
    static void runAll (FMJob* jobs, int count, int* order) noexcept;

private:
    // `used` lanes of a group of `width` from lanes[0 .. used - 1].
    static void renderGroup (const FMJob* jobs, const int* lanes, int used, int width, int samples,
                             int factor) noexcept;
    // runAll's grouping; groups below kKeptGroups are kept by `keeper` where it is given.
    static void runGroups (FMJob* jobs, int count, int* order, FMBatch* keeper) noexcept;
    // A group kept in slot g: continued from its lanes where its voices and factor are those kept
    // there, else gathered anew.
    void renderKept (int g, const FMJob* jobs, const int* lanes, int used, int width, int samples, int factor) noexcept;

    // What a kept group holds: its width (0: nothing), lanes used, factor and voices by lane.
    struct Kept
    {
        std::int32_t width = 0;
        std::int32_t used = 0;
        std::int32_t factor = 0;
        std::uint32_t finishing = 0; // lanes whose jobs finish
        FMVoice* voices[16] {};
    };
    Kept kept[kKeptGroups];
    // The groups' lanes (FMGroup of the width the machine runs, or narrower), one slot per group.
    struct alignas (64) Line
    {
        unsigned char bytes[64];
    };
    std::unique_ptr<Line[]> storage;
    std::size_t slotLines = 0;
    void* slot (int g) noexcept { return storage.get() + (std::size_t) g * slotLines; }
};

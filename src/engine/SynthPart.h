#pragma once

#include "CQ7Limits.h"
#include "dsp/fx/FxUnit.h"
#include "dsp/voice/FMBatch.h"
#include "dsp/voice/LadderBatch.h"
#include "engine/Arpeggiator.h"
#include "engine/GainRamp.h"
#include "engine/PatchHandoff.h"
#include "engine/PatchState.h"
#include "engine/VoicePool.h"
#include "params/ParameterCache.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// One of the 16 parts: its sound, the value pointers its voices read, and its per-part engine
// state. Each part is one heap object; nothing in it is allocated or freed while audio runs.
struct SynthPart
{
    explicit SynthPart (const PatchState& prototype);
    // Deletes the retired units (last first), then the slot units (slot 8 first).
    ~SynthPart();

    // A replaced effect unit, kept until no block can reach it any more.
    struct RetiredFxUnit
    {
        std::unique_ptr<FxUnit> unit;
        std::uint64_t retiredAt = 0; // blocks completed when it was replaced
    };

    // Audio thread, at the start of every block: brings a published patch live, unless the part
    // is fading out for a sound switch that has not reached silence yet.
    void applyPendingPatch();

    // Brings a published patch live now, whatever the switch fade does. Any thread.
    void applyPatchNow();

    // Where a part is in a sound switch: the old sound fades out, the part stays silent until the
    // new sound's patch is live, then the new sound fades in.
    enum class SwitchState : std::uint8_t
    {
        idle = 0,
        fadingOut = 1,
        silent = 2,
        fadingIn = 3
    };

    // A sound switch waits for its fade (request not yet acknowledged).
    bool switchPending() const noexcept { return switchRequest.load() != switchAck.load(); }

    int nanFlags = 0; // bit 0: an effect output was not finite, bit 1: a voice output
    std::atomic<bool> assigned { false };
    std::atomic<bool> allNotesOffRequest { false };
    PatchState patch;
    ParameterCache cache {};
    VoicePool pool;
    int lastMpeMode = -1;
    std::atomic<std::uint32_t> switchRequest { 0 }, switchAck { 0 };
    std::atomic<bool> audible { false };
    std::atomic<std::uint32_t> switchGeneration { 0 };
    std::atomic<SwitchState> switchState { SwitchState::idle };
    float switchGain = 1.0f, switchFadeIn = 1.0f, switchOutStep = 0.0f, switchInStep = 0.0f;
    std::uint32_t switchSeen = 0;
    PatchHandoff handoff;

    // Called after a published patch was applied: context, values, dirty marks.
    PatchHandoff::AppliedCallback onPatchApplied = nullptr;
    void* onPatchAppliedContext = nullptr;

    // Output level follower: fast attack, slow release; drives the voices' envelope follower.
    double levelRate = 48000.0;
    float levelFollower = 0.0f;
    float levelAttackMs = 5.0f, levelReleaseMs = 150.0f;
    float attackCoef = 0.0f, releaseCoef = 0.0f;
    void setLevelFollowerRate (double rate) noexcept;

    Arpeggiator arp;

    // Output gain and mixer gains as heard, ramped towards each block's targets.
    GainRamp gainRamp;

    // Each slot's unit as the message thread published it (release); the audio thread acquires.
    std::atomic<FxUnit*> fxUnits[CQ7Limits::kFxSlots] {};

    // Rest state of the effect chain and the slots' on/off and swap levels.
    bool fxParked = false;
    std::int64_t fxParkSamples = 0;
    float fxParkedLevel = 0.0f;
    std::int64_t fxQuietSamples = 0;
    bool fxQuiet = true;
    float fxOnRamp[CQ7Limits::kFxSlots] { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
    float fxSwapLevel[CQ7Limits::kFxSlots] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

    // FM batch scratch of the part's chunk: one job per voice and the order of the jobs; the batch
    // keeps its groups' lanes between chunks (after `pool`: it ends the keeping before the voices go).
    FMJob fmJobs[CQ7Limits::kVoicesPerPart] {};
    int fmOrder[CQ7Limits::kVoicesPerPart] {};
    FMBatch fmBatch;

    // Filter batch scratch of the part's chunk: two jobs per voice.
    static constexpr int kFilterJobs = 2 * CQ7Limits::kVoicesPerPart;
    LadderJob filterJobs[kFilterJobs] {};
    int filterOrder[kFilterJobs] {};

    // Slots whose effect units the audio thread found out of date.
    std::atomic<std::uint32_t> fxReconcileMask { 0 };

    // The effect kind each slot's generic values were last written for (message thread).
    int fxSyncedKinds[CQ7Limits::kFxSlots] {};

    // The slot lifecycle's side (message thread, under the patch lock): the units it owns (the
    // same as fxUnits after every reconcile), the replaced ones waiting to be freed, the rate the
    // units were prepared for, and per slot a kind whose unit ran out of memory (0: none), not
    // tried again until the slot's kind changes or the host prepares again.
    std::unique_ptr<FxUnit> fxOwnedUnits[CQ7Limits::kFxSlots];
    std::vector<RetiredFxUnit> retiredFxUnits;
    double fxUnitsRate = 0.0;
    int fxFailedKinds[CQ7Limits::kFxSlots] {};

    // Swap crossfades: the units of the last block this part ran, and what each slot fades away
    // from. The sweep reads fxOutgoingPublished so it never deletes a unit still fading out.
    FxUnit* fxLastUnits[CQ7Limits::kFxSlots] {};
    FxUnit* fxOutgoing[CQ7Limits::kFxSlots] {};
    bool fxLastValid = false;
    std::uint64_t fxLastBlock = 0;
    std::atomic<FxUnit*> fxOutgoingPublished[CQ7Limits::kFxSlots] {};
    // dropFxSwaps left every slot without a crossfade, and no startFxSwaps ran since.
    bool fxSwapsDropped = false;

    // The block set-up's reading of the part's flag values (effect slot kinds and switches, bend
    // range, width, output gain, arpeggiator, drift, drive type, MPE), kept with the raw bits it
    // came from, so a block whose values are the same bits takes it without working it out again;
    // and the drift and drive type the voices were last given. Audio thread.
    struct FlagReading
    {
        static constexpr int kValues = 2 * CQ7Limits::kFxSlots + 11;
        bool valid = false;
        std::uint32_t bits[kValues] {};
        std::int32_t slotKinds[CQ7Limits::kFxSlots] {};
        bool slotOn[CQ7Limits::kFxSlots] {};
        float bendRange = 2.0f, width = 1.0f, outputGain = 1.0f;
        bool arpOn = false, mpeOn = false;
        float arpStepBeats = 1.0f, arpGate = 0.5f;
        int arpOctaves = 1, arpMode = 0;
        float drift = 0.0f;
        int driveType = 0;
        bool voicesGiven = false;
        std::uint32_t voiceDriftBits = 0;
        int voiceDriveType = 0;
    };
    FlagReading flagReading;

    // What the effect set-up of the part's last block worked with: the rate, tempo, oversampling and
    // slot kinds, each slot's published unit, the unit it took (of the slot's kind) with the frames
    // it handed over, and the slots it asked the lifecycle about. A block that finds all of these
    // again, with each unit resting on the values it reads, changes nothing in its units but their
    // run flags. Audio thread.
    struct FxHandOver
    {
        bool valid = false;
        double rate = 0.0, tempo = 0.0;
        int oversample = 0;
        std::uint32_t mismatch = 0;
        std::int32_t kinds[CQ7Limits::kFxSlots] {};
        FxUnit* published[CQ7Limits::kFxSlots] {};
        FxUnit* taken[CQ7Limits::kFxSlots] {};
        std::int32_t frames[CQ7Limits::kFxSlots] {};
    };
    FxHandOver fxHandOver;

    // Once per block, after the slots got their units: a slot whose unit changed since the
    // directly preceding block crossfades from the old one. `block` is the count of blocks
    // completed before this one. Audio thread.
    void startFxSwaps (FxUnit* const (&units)[CQ7Limits::kFxSlots], std::uint64_t block) noexcept;

private:
    void apply (bool holdForSwitch);

    JUCE_DECLARE_NON_COPYABLE (SynthPart)
};

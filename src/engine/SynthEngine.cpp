// Construction, preparing, releasing and resetting: every part's playing state back to silence,
// the scratch buffers sized so the audio thread never allocates, and the master gain set without
// a ramp.

#include "engine/SynthEngine.h"

#include "dsp/fx/FxUnit.h"
#include "engine/CQ7Output.h"
#include "engine/PartIndex.h"
#include "params/CQ7ParamRows.h"

#include <algorithm>
#include <cstring>

namespace
{
// Floor for the scratch length: a 512-sample block still gets 8192 and a 16384-sample one gets
// 16384, so renderBlock grows the buffers only for a longer block.
constexpr int kMinScratchSamples = 8192;
// Part w writes channels 2 * w and 2 * w + 1.
constexpr int kPartChannels = 2 * CQ7Limits::kNumParts;

// The ID of a family's member (or of a single parameter, with index -1) in the row table.
juce::String idOf (const char* family, int index)
{
    for (const auto& row : CQ7IDs::kRows)
        if (row.family != nullptr && family != nullptr && std::strcmp (row.family, family) == 0 && row.index == index)
            return row.id;
    return {};
}
} // namespace

SynthEngine::SynthEngine (const PatchState& prototype, const HostValueLookup& lookup)
{
    for (int n = 0; n < CQ7Limits::kNumParts; ++n)
    {
        parts[(size_t) n] = std::make_unique<SynthPart> (prototype);
        bindPart (n, lookup);
    }
    bindHostValues (lookup);
}

SynthEngine::~SynthEngine() = default;

std::atomic<float>* SynthEngine::hostValue (const HostValueLookup& lookup, const juce::String& id)
{
    if (lookup)
        if (auto* value = lookup (id))
            return value;
    // The map entry owns the atomic through a pointer, so its address stays put as the map grows,
    // and repeated requests for one ID share a single value.
    auto& own = ownHostValues[id];
    if (own == nullptr)
        own = std::make_unique<std::atomic<float>> (0.0f);
    return own.get();
}

void SynthEngine::bindPart (int n, const HostValueLookup& lookup)
{
    auto* part = parts[(size_t) n].get();
    // The lambda holds lookup by reference, so it must not be kept beyond this call. Host-wide IDs
    // resolve through hostValue; the rest, unknown IDs included, go to the part's own patch, which
    // returns null for an ID it lacks.
    part->cache.initialize (
        [this, part, &lookup] (const juce::String& id) -> std::atomic<float>*
        {
            const auto* row = CQ7IDs::findRow (id);
            if (row != nullptr && row->scope == CQ7IDs::HostGlobal)
                return hostValue (lookup, id);
            return part->patch.valueFor (id);
        });
    part->pool.serialCounter = &noteSerial;
    partRuns[(size_t) n].part = part;
    partRuns[(size_t) n].partIndex = n;
}

void SynthEngine::bindHostValues (const HostValueLookup& lookup)
{
    // hostValue never returns null, so these pointers are usable even with an empty lookup.
    hostBypassValue = hostValue (lookup, "hostBypass");
    masterVolumeValue = hostValue (lookup, "masterVolume");
    oversamplingValue = hostValue (lookup, "oversampling");

    for (int n = 0; n < CQ7Limits::kNumParts; ++n)
    {
        auto& m = mixerValues[(size_t) n];
        m.level = hostValue (lookup, idOf ("partLevel", n));
        m.pan = hostValue (lookup, idOf ("partPan", n));
        m.mute = hostValue (lookup, idOf ("partMute", n));
        m.solo = hostValue (lookup, idOf ("partSolo", n));
        m.output = hostValue (lookup, idOf ("partOutput", n));
    }
}

SynthPart* SynthEngine::getPart (int part) noexcept
{
    return CQ7PartIndex::isValid (part) ? parts[(size_t) part].get() : nullptr;
}

const SynthPart* SynthEngine::getPart (int part) const noexcept
{
    return CQ7PartIndex::isValid (part) ? parts[(size_t) part].get() : nullptr;
}

void SynthEngine::setMaxVoices (int voices) noexcept
{
    maxVoices.store (juce::jlimit (CQ7Limits::kMinMaxVoices, CQ7Limits::kMaxMaxVoices, voices),
                     std::memory_order_relaxed);
}

float SynthEngine::takePartPeak (int part) noexcept
{
    // Reading and clearing in one exchange loses no peak stored in between; a second call gets 0
    // until another is stored.
    return CQ7PartIndex::isValid (part) ? partPeaks[(size_t) part].exchange (0.0f) : 0.0f;
}

void SynthEngine::resetLiveFxState (SynthPart& part) noexcept
{
    for (int slot = 0; slot < CQ7Limits::kFxSlots; ++slot)
    {
        if (auto* unit = part.fxUnits[slot].load (std::memory_order_acquire))
            unit->resetRunState();
        part.fxOutgoing[slot] = nullptr;
        part.fxSwapLevel[slot] = 1.0f;
        // Cleared after fxOutgoing and with release order, so a thread that acquires this null
        // also sees that the part has let go of the old unit.
        part.fxOutgoingPublished[slot].store (nullptr, std::memory_order_release);
    }
    // The next block has nothing audible to crossfade from.
    part.fxLastValid = false;
    // A part starts quiet, so its first loud sample counts as a wake-up.
    part.fxQuietSamples = 0;
    part.fxQuiet = true;
    part.fxParked = false;
    part.fxParkSamples = 0;
    part.fxParkedLevel = 0.0f;
}

// Everything of a part that plays, except the voices themselves (the caller resets or prepares
// them): a pending sound switch is dropped rather than left waiting for a fade that never runs.
void SynthEngine::resetPartForPlay (SynthPart& part) noexcept
{
    part.levelFollower = 0.0f;
    part.arp.clearHeld();
    part.arp.reset();
    // Reseeding makes the arpeggiator's random sequence start the same after each reset.
    part.arp.rng = Arpeggiator::kSeed;
    part.switchState.store (SynthPart::SwitchState::idle, std::memory_order_relaxed);
    part.switchGain = part.switchFadeIn = 1.0f;
    // One load serves both fields: with request 7, seen and acknowledged both become 7 and
    // advanceSoundSwitch stays idle, while an 8 arriving later differs from switchSeen and can
    // still start a fade-out.
    const auto request = part.switchRequest.load();
    part.switchSeen = request;
    part.switchAck.store (request);
    part.audible.store (false, std::memory_order_relaxed);
    part.gainRamp.invalidate();
    resetLiveFxState (part);
}

void SynthEngine::resetAllParts (double rate) noexcept
{
    for (auto& part : parts)
    {
        part->pool.reset (rate);
        resetPartForPlay (*part);
    }
}

void SynthEngine::applyMasterVolumeNow() noexcept
{
    const float volume = masterVolumeValue != nullptr ? masterVolumeValue->load (std::memory_order_relaxed) : 0.0f;
    // Target and current gain are set together, which leaves nothing to glide.
    masterGain = masterGainTarget = CQ7Output::masterTargetGain (volume);
}

void SynthEngine::prepare (double rate, int maximumBlockSize)
{
    // Before any part state: the pool is rebuilt only when this machine's helper count changed.
    workers.prepare (rate, maximumBlockSize);

    for (auto& part : parts)
    {
        part->pool.prepare (rate);
        resetPartForPlay (*part);
        // A rate of 0 becomes 48000 here and 1 for the level follower.
        part->arp.sampleRate = rate > 1.0 ? rate : 48000.0;
        part->setLevelFollowerRate (std::max (rate, 1.0));
    }

    for (auto& part : parts)
        part->applyPatchNow();
    // renderBlock compares this with the host's rate and resets all parts when they differ by more
    // than 0.5, as 44100 and 48000 do.
    sampleRate.exchange (rate);
    blockSize.store (maximumBlockSize);
}

void SynthEngine::finishPrepare (int maximumBlockSize)
{
    // Repeated after prepare, since the owner may have installed effect units in between that have
    // not been reset yet.
    for (auto& part : parts)
        resetLiveFxState (*part);

    const int samples = std::max (maximumBlockSize, kMinScratchSamples);
    mixBuffer.setSize (3, samples, false, true, false);
    partBuffer.setSize (kPartChannels, samples, false, true, false);

    applyMasterVolumeNow();

    lastBlockMs.store (0);
    // Zero tells noteBlockTiming there is no earlier block, so the pause before this call is not
    // measured as an interval.
    lastCallbackMs = 0;
    callbackIntervalPeakMs = 0.0;
    callbackIntervalMs.store (0.0f);
}

void SynthEngine::stopWorkers()
{
    workers.stop();
}

void SynthEngine::release (double rate)
{
    // Done before the reset so a published patch goes live without waiting for another block.
    for (auto& part : parts)
        part->applyPatchNow();
    reset (rate);
}

// Unlike release, this leaves a published patch pending.
void SynthEngine::reset (double rate) noexcept
{
    resetAllParts (rate);
    applyMasterVolumeNow();
}

void SynthEngine::applyPendingPatches() noexcept
{
    for (auto& part : parts)
        part->applyPendingPatch();
}

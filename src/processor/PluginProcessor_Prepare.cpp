// Preparing, releasing and resetting: every part's playing state back to silence, the scratch
// buffers sized so the audio thread never allocates, and the master gain set without a ramp.

#include "processor/PluginProcessor.h"

#include "dsp/fx/FxUnit.h"
#include "engine/CQ7Output.h"

#include <algorithm>

namespace
{
constexpr int kMinScratchSamples = 8192;
constexpr int kPartChannels = 2 * CQ7Limits::kNumParts;
} // namespace

void CaldrixAudioProcessor::resetLiveFxState (SynthPart& part) noexcept
{
    for (int slot = 0; slot < CQ7Limits::kFxSlots; ++slot)
    {
        if (auto* unit = part.fxUnits[slot].load (std::memory_order_acquire))
            unit->resetRunState();
        part.fxOutgoing[slot] = nullptr;
        part.fxSwapLevel[slot] = 1.0f;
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
void CaldrixAudioProcessor::resetPartForPlay (SynthPart& part, double) noexcept
{
    part.levelFollower = 0.0f;
    part.arp.clearHeld();
    part.arp.reset();
    part.arp.rng = Arpeggiator::kSeed;
    part.switchState.store (0, std::memory_order_relaxed);
    part.switchGain = part.switchFadeIn = 1.0f;
    const auto request = part.switchRequest.load();
    part.switchSeen = request;
    part.switchAck.store (request);
    part.audible.store (false, std::memory_order_relaxed);
    resetLiveFxState (part);
}

void CaldrixAudioProcessor::resetAllParts (double rate) noexcept
{
    for (auto& part : parts)
    {
        part->pool.reset (rate);
        resetPartForPlay (*part, rate);
    }
}

void CaldrixAudioProcessor::applyMasterVolumeNow() noexcept
{
    const float volume = masterVolumeValue != nullptr ? masterVolumeValue->load (std::memory_order_relaxed) : 0.0f;
    masterGain = masterGainTarget = CQ7Output::masterTargetGain (volume);
}

void CaldrixAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // Before any part state: the pool is rebuilt only when this machine's helper count changed.
    workers.prepare (newSampleRate, maximumExpectedSamplesPerBlock);

    for (auto& part : parts)
    {
        part->pool.prepare (newSampleRate);
        resetPartForPlay (*part, newSampleRate);
        part->arp.sampleRate = newSampleRate > 1.0 ? newSampleRate : 48000.0;
        part->setLevelFollowerRate (std::max (newSampleRate, 1.0));
    }

    prepared.store (false);
    for (int n = 0; n < CQ7Limits::kNumParts; ++n)
        flushPendingPatch (n);
    sampleRate.exchange (newSampleRate);
    blockSize.store (maximumExpectedSamplesPerBlock);

    for (int n = 0; n < CQ7Limits::kNumParts; ++n)
        reconcileFxUnits (n, true);
    for (auto& part : parts)
        resetLiveFxState (*part);

    startTimer (50);

    const int samples = std::max (maximumExpectedSamplesPerBlock, kMinScratchSamples);
    mixBuffer.setSize (3, samples, false, true, false);
    partBuffer.setSize (kPartChannels, samples, false, true, false);

    applyMasterVolumeNow();

    lastBlockMs.store (0);
    lastCallbackMs = 0;
    callbackIntervalPeakMs = 0.0;
    callbackIntervalMs.store (0.0f);
    prepared.store (true);
}

void CaldrixAudioProcessor::releaseResources()
{
    workers.stop();
    aiBusy.exchange (false);
    prepared.store (false);
    stopTimer();
    for (int n = 0; n < CQ7Limits::kNumParts; ++n)
        flushPendingPatch (n);
    resetAllParts (getSampleRate());
    applyMasterVolumeNow();
}

void CaldrixAudioProcessor::reset()
{
    resetAllParts (getSampleRate());
    applyMasterVolumeNow();
}

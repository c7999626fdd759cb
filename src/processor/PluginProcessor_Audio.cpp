// The host's audio calls: preparing, releasing and resetting, and each block handed to the engine
// with the host's buses, tempo and state. Quick controls and the on-screen keyboard join here.

#include "processor/PluginProcessor.h"

namespace
{
// What the keyboard state shows: note-ons, note-offs and all notes off. Three bytes at most.
bool showsOnKeyboard (const juce::uint8* data, int size) noexcept
{
    if (size < 3)
        return false;
    const int kind = data[0] & 0xf0;
    return kind == 0x80 || kind == 0x90 || (kind == 0xb0 && data[1] == 123);
}
} // namespace

// The keyboard state builds a message object for every event it is handed, and one longer than
// eight bytes (a SysEx) allocates: it gets only the events it shows, copied into a buffer of our own
// and handed over under the state's lock (the editor's keyboard adds and removes its listener, and
// queues notes, under that lock on the message thread). The on-screen keyboard's queued events are
// injected first, into another buffer of ours that joins the block's MIDI, since every hand-over
// ends by dropping the queue. Both buffers are reserved at prepare; past that room a storm's further
// notes only miss the on-screen display.
void CaldrixAudioProcessor::mergeKeyboard (juce::MidiBuffer& midi, int n) noexcept
{
    keyboardInjection.clear();
    keyboardState.processNextMidiBuffer (keyboardInjection, 0, n, true);

    constexpr int eventHeaderBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));
    keyboardShown.clear();
    for (const auto event : midi)
        if (showsOnKeyboard (event.data, event.numBytes) &&
            keyboardShown.data.size() + eventHeaderBytes + event.numBytes <= CQ7Limits::kKeyboardEventBytes)
            keyboardShown.addEvent (event.data, event.numBytes, event.samplePosition);
    if (! keyboardShown.isEmpty())
        keyboardState.processNextMidiBuffer (keyboardShown, 0, n, false);

    if (! keyboardInjection.isEmpty())
        midi.addEvents (keyboardInjection, 0, n, 0);
}

SynthEngine::BlockIO CaldrixAudioProcessor::blockIO (juce::AudioBuffer<float>& buffer) noexcept
{
    SynthEngine::BlockIO io;
    const auto* mainBus = getBus (false, 0);
    const int mainChannels =
        std::min (mainBus != nullptr ? mainBus->getNumberOfChannels() : 0, buffer.getNumChannels());
    io.mainLeft = mainChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    io.mainRight = mainChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    // A part bus's channels follow those of the buses before it (a disabled bus has none): one pass
    // keeps the running offset where asking for each bus's index would sum them again per bus. A
    // part bus that is off or not stereo gets no channels, and neither does any bus once the
    // buffer's channels are used up (the usual block, with every part bus off).
    int offset = getChannelCountOfBus (false, 0);
    const int channels = buffer.getNumChannels();
    for (int bus = 1; bus <= CQ7Limits::kNumParts && offset < channels; ++bus)
    {
        const auto* outputBus = getBus (false, bus);
        const int count = outputBus != nullptr ? outputBus->getNumberOfChannels() : 0;
        const bool stereo = count >= 2;
        io.partLeft[(size_t) (bus - 1)] = stereo && offset < channels ? buffer.getWritePointer (offset) : nullptr;
        io.partRight[(size_t) (bus - 1)] =
            stereo && offset + 1 < channels ? buffer.getWritePointer (offset + 1) : nullptr;
        offset += count;
    }
    io.hostRate = getSampleRate();
    io.suspended = isSuspended();
    if (auto* playHead = getPlayHead())
        if (auto position = playHead->getPosition())
            if (auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm))
            {
                io.hasTempo = true;
                io.tempoBpm = *bpm;
            }
    return io;
}

namespace
{
// Marks a block in progress for the effect sweep, which frees everything at once only when none is.
// Preparing, releasing and resetting the engine reach the published effect units too (they reset
// their run state), so they count as one: a sweep from an editing thread keeps what it retired
// until they are done.
struct BlockInProgress
{
    explicit BlockInProgress (std::atomic<int>& counter) noexcept : count (counter) { count.fetch_add (1); }
    ~BlockInProgress() { count.fetch_sub (1); }
    std::atomic<int>& count;
};
} // namespace

void CaldrixAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const BlockInProgress inProgress (blocksInProgress);
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    engine.applyPendingPatches();
    runQuickControlStep();
    buffer.clear();

    if (n > 0)
        mergeKeyboard (midi, n);
    engine.renderBlock (n, midi, blockIO (buffer));
}

// Every effect unit is made again for the new rate, the chains start at rest, and the units they
// replaced are freed before the first block.
void CaldrixAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    prepared.store (false);
    {
        const BlockInProgress touchingUnits (blocksInProgress);
        engine.prepare (newSampleRate, maximumExpectedSamplesPerBlock);
        keyboardInjection.ensureSize (CQ7Limits::kKeyboardEventBytes);
        keyboardShown.ensureSize (CQ7Limits::kKeyboardEventBytes);
        {
            const juce::ScopedLock lock (patchLock);
            for (int n = 0; n < CQ7Limits::kNumParts; ++n)
            {
                auto& failed = engine.getPart (n)->fxFailedKinds;
                std::fill (std::begin (failed), std::end (failed), 0);
                reconcileFxUnits (n, true);
            }
        }
        engine.finishPrepare (maximumExpectedSamplesPerBlock);
    }
    {
        const juce::ScopedLock lock (patchLock);
        sweepRetiredFxUnits();
    }
    startTimer (50);
    prepared.store (true);
}

void CaldrixAudioProcessor::releaseResources()
{
    engine.stopWorkers();
    retireAiClient(); // never waits: a host may release on its audio or host thread
    aiBusy.exchange (false);
    prepared.store (false);
    stopTimer();
    {
        const BlockInProgress touchingUnits (blocksInProgress);
        engine.release (getSampleRate());
    }
    const juce::ScopedLock lock (patchLock);
    sweepRetiredFxUnits();
}

void CaldrixAudioProcessor::reset()
{
    const BlockInProgress touchingUnits (blocksInProgress);
    engine.reset (getSampleRate());
}

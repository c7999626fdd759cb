#pragma once

#include "engine/SynthEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// Binds MIDI controller numbers to parameters: the 213 host parameters, then the 333 sound
// parameters, which a learned controller writes into the target part (the edited part).
// Message thread: arm, cancel, clear, target part, state access, the pending-write flush.
// Audio thread: handleController. Shared fields are relaxed atomics; there is no lock.
class MidiLearnManager : public SynthEngine::ControllerSink
{
public:
    static constexpr int kControllers = 128;

    // What the manager needs of the instance it serves.
    class Host
    {
    public:
        virtual ~Host() = default;
        // The host-visible parameters, in the host's order.
        virtual juce::Array<juce::AudioProcessorParameter*> hostParameters() const = 0;
        virtual juce::RangedAudioParameter* findPatchParameter (const juce::String& id) const = 0;
        virtual std::atomic<float>* patchValueAddress (int part, const juce::String& id) = 0;
        // The live plain value of a host parameter, which the sound engine reads.
        virtual std::atomic<float>* hostValueAddress (const juce::String& id) = 0;
        virtual int editedPart() const = 0;
        virtual std::atomic<int>& changeCounter() = 0;
        virtual void noteSoundChanged() = 0;
        // A learned controller stored a sound value: quick controls on it must follow (audio thread).
        virtual void learnedValueStored (int part, const std::atomic<float>* value, float plain) = 0;
        virtual float patchValue (int part, const juce::String& id, float fallback) const = 0;
        virtual void writePatchValue (int part, const juce::String& id, float plain) = 0;
    };

    MidiLearnManager();

    // Binds the manager to its instance once; later calls do nothing.
    void setHost (Host* host);

    int indexOf (const juce::String& id) const;
    void arm (const juce::String& id);
    void cancel();
    void clear (const juce::String& id);
    int boundController (const juce::String& id) const;
    juce::String armedId() const;
    void setTargetPart (int part);
    int getTargetPart() const noexcept { return targetPart.load (std::memory_order_relaxed); }
    bool isBound (int controller) const noexcept;

    // A controller the manager acts on: one being learned, or a bound one.
    bool wantsController (int controller) const noexcept override;
    // A controller message (value 0..127): completes a learn, or drives the bound parameter.
    void handleController (int controller, float value) noexcept override;

    // Message thread: tells the host of learned host-parameter moves (one begin, set and end each;
    // the value itself was live from the block the controller came in) and writes learned
    // effect-kind switches through the patch store.
    void flushPendingWrites();

    // Plug-in state access.
    int learnableCount() const noexcept { return (int) ids.size(); }
    const juce::String& learnableId (int index) const { return ids[(size_t) index]; }
    int controllerEntry (int controller) const noexcept;
    void unbindAll() noexcept;
    void bind (int controller, const juce::String& id);

    // Menu texts.
    static juce::String learnMenuText() { return "Learn MIDI CC"; }
    static juce::String cancelMenuText() { return "Cancel MIDI learn (move a CC...)"; }
    static juce::String clearMenuText (int controller) { return "Clear MIDI CC " + juce::String (controller); }

private:
    bool validIndex (int index) const noexcept { return index >= 0 && index < (int) ids.size(); }

    Host* owner = nullptr;
    std::atomic<int>* changeCounter = nullptr;
    bool configured = false;
    int partCount = 1;
    std::vector<juce::RangedAudioParameter*> params;
    std::vector<juce::String> ids;
    std::vector<std::atomic<float>*> values;     // sound values: learnable x part; null for host parameters
    std::vector<std::atomic<float>*> hostValues; // live host values, one per learnable; null for sound values
    std::vector<juce::NormalisableRange<float>> ranges;
    std::atomic<int> targetPart { 0 };
    std::array<std::atomic<int>, kControllers> controllerMap;
    std::atomic<int> armed { -1 };

    // Writes the audio thread leaves for the message thread, one slot per learnable.
    struct PendingWrite
    {
        std::atomic<bool> due { false };
        std::atomic<float> value { 0.0f }; // normalised for host parameters, plain for kind switches
        std::atomic<int> part { 0 };
    };
    std::unique_ptr<PendingWrite[]> pending;
    std::vector<bool> viaMessageThread; // host parameters and effect-kind switches
};

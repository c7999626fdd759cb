#pragma once

#include <juce_events/juce_events.h>

#include <map>
#include <set>

class CaldrixAudioProcessor;

// Morphs a part from its current values to new ones over 500 ms (raised-cosine weight), one
// patch batch per 33 ms tick; host-visible values move inside gestures held open for the ramp.
// Message thread only.
class ParameterRamp : private juce::Timer
{
public:
    static constexpr double kDurationMs = 500.0;
    static constexpr int kTickMs = 33;

    void bind (CaldrixAudioProcessor* owner) noexcept { processor = owner; }

    // Starts a morph of the edited part (or of `part`) to the given plain values: continuous
    // values glide, the rest are written at once. The caller holds the patch lock.
    void start (const std::map<juce::String, float>& targets);
    void start (int part, const std::map<juce::String, float>& targets);

    // Stops a morph where it is: gestures ended, targets dropped, timer stopped.
    void cancel();

    void finishGestures();
    bool isRunning() const noexcept { return isTimerRunning(); }

    // One step; the timer calls it every 33 ms.
    void timerCallback() override;

private:
    void writePass (bool patchParameters, bool done, float weight);

    CaldrixAudioProcessor* processor = nullptr;
    std::map<juce::String, float> fromValues, toValues;
    std::set<juce::String> openGestures;
    double startMs = 0.0;
    int part = 0; // the part edited when the ramp started: every tick writes there
};

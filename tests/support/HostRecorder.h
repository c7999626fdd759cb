#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace CQ7Test
{
// What a host hears of a processor's parameters, in order and with the thread that told it.
struct HostRecorder : juce::AudioProcessorListener
{
    enum Kind
    {
        Set,
        Begin,
        End,
        Info,       // a change of parameter names or texts only
        OtherChange // any other processor change
    };
    struct Event
    {
        Kind kind;
        int index; // -1 for processor changes
        float value;
        std::thread::id thread;
    };

    std::vector<Event> events;
    std::function<void (int)> onSet; // called after each Set, outside the lock

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        add (Set, index, value);
        if (onSet)
            onSet (index);
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        add (Begin, index, 0.0f);
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add (End, index, 0.0f); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        const bool infoOnly = details.parameterInfoChanged && ! details.latencyChanged && ! details.programChanged &&
                              ! details.nonParameterStateChanged;
        add (infoOnly ? Info : OtherChange, -1, 0.0f);
    }

    // Events of a kind, at one index or (-2) at any.
    int count (Kind kind, int index = -2) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        int n = 0;
        for (auto& e : events)
            n += (e.kind == kind && (index == -2 || e.index == index)) ? 1 : 0;
        return n;
    }

    std::vector<Kind> kindsFor (int index) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::vector<Kind> kinds;
        for (auto& e : events)
            if (e.index == index)
                kinds.push_back (e.kind);
        return kinds;
    }

private:
    mutable std::mutex lock;

    void add (Kind kind, int index, float value)
    {
        const std::lock_guard<std::mutex> guard (lock);
        events.push_back ({ kind, index, value, std::this_thread::get_id() });
    }
};
} // namespace CQ7Test

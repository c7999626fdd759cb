#pragma once

#include "processor/PluginProcessor.h"

// One manual edit of the edited part around the writes of its scope: opened on construction and closed
// without a coalescing key on destruction, also when a write throws. The history records the step only
// when the sound changed. Message thread.
class ScopedManualEdit
{
public:
    explicit ScopedManualEdit (CaldrixAudioProcessor& p) : processor (p) { processor.beginManualEdit(); }
    ~ScopedManualEdit() { processor.endManualEditImpl ({}); }

private:
    CaldrixAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE (ScopedManualEdit)
};

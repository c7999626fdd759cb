#pragma once

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <memory>

namespace CQ7Test
{
// The processor an editing test starts from. Its start-up task is posted, not run: tests that pump
// messages run it. When the start-up task loads a first-run sound, this is the one place that asks
// for a processor without it; until then the history starts empty.
inline std::unique_ptr<CaldrixAudioProcessor> makeEditProcessor()
{
    return std::make_unique<CaldrixAudioProcessor>();
}

// Undo steps of the edited part made since construction of this counter: how far the history cursor
// moved on. From an empty history the first edit stores the sound before it and the edit (cursor -1 to
// 1): that is one step, as it is one undo.
class UndoSteps
{
public:
    explicit UndoSteps (const CaldrixAudioProcessor& p) : processor (p), start (steps()) {}

    int count() const { return steps() - start; }

private:
    int steps() const { return std::max (processor.getHistory (processor.getEditedPart()).getCursor(), 0); }

    const CaldrixAudioProcessor& processor;
    const int start;
};
} // namespace CQ7Test

#pragma once

#include "OfflineHost.h"

#include <juce_core/juce_core.h>

#include <vector>

// Reads a standard MIDI file for the offline host: the channel events of every track, in time
// order, in seconds. Only a regular file within the size cap is read, in time linear in its
// events; a file that cannot be played gives a message in place of events.
namespace MidiFileReader
{
// Fills events, or returns why the file is refused (the text starts with the file's path).
// maxSeconds: the latest time an event may have.
juce::String read (const juce::File& file, double maxSeconds, std::vector<OfflineHost::TimedEvent>& events);
} // namespace MidiFileReader

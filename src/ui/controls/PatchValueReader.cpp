/*
 * Looks up the key's index on the first read, then fetches by index from whichever part is being
 * edited at each call.
 */
#include "ui/controls/PatchValueReader.h"

#include "processor/PluginProcessor.h"

PatchValueReader::PatchValueReader (CaldrixAudioProcessor& p, juce::String id) : processor (&p), key (std::move (id))
{}

float PatchValueReader::read (float fallback)
{
    if (index == kUnresolved)
        index = processor->patchIndexOf (key);
    if (index < 0)
        return fallback;
    return processor->getPatchValueAt (processor->getEditedPart(), index, fallback);
}

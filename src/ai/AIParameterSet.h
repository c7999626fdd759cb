#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

class CaldrixAudioProcessor;

// A whole sound as plain values keyed by parameter ID, with the name it would be saved under.
// Made from service replies, preset files, the factory bank and the current sound.
struct AIParameterSet
{
    std::map<juce::String, float> values; // parameter ID -> plain value, in ID order
    juce::String suggestedName;

    // The edited part's 333 patch values (read per value, as the part stands at that moment).
    // Any thread that may read patch values; takes no lock.
    static AIParameterSet captureSoundFrom (const CaldrixAudioProcessor& processor, const juce::String& name);

    // The same for a given part.
    static AIParameterSet captureSoundFrom (const CaldrixAudioProcessor& processor, int part, const juce::String& name);

    // The service's schema object: one object per group, "engine" and the modulation slots.
    // Choices travel as item texts, numbers as plain values in their parameters' own units; neither
    // direction limits a number to its range (applying a set does).

    // One value that travels as group.key.
    struct Field
    {
        const char* group;
        const char* key;
        juce::String id;
        const juce::StringArray* choices; // null for a number or a switch
    };

    // The 310 group fields in schema order (which is the parameter table's order). Built on first
    // use, any thread.
    static const std::vector<Field>& fields();

    // Reads a reply's "parameters": never fails. Unusable items are skipped and leave their IDs
    // absent; anything but an object gives an empty set without a name.
    static AIParameterSet fromJson (const juce::var& parameters, const juce::String& suggestedName);

    // Stores the index of the item that value names (text, or a whole number as an item text or
    // an index), or nothing.
    static void assignChoice (AIParameterSet& set, const juce::String& id, const juce::var& value,
                              const juce::StringArray& choices);

    // One modulation slot object ("src", "dst", "amt") into slot index (0..7).
    static void parseModSlot (AIParameterSet& set, const juce::var& slot, int index);

    // The item that text names, case and surrounding blanks aside; -1 for none.
    static int indexInChoiceList (const juce::StringArray& choices, const juce::String& text);

    // What a refinement sends of the current sound: the host values, then the part's patch values
    // over them. Message thread.
    static AIParameterSet captureForRequest (const CaldrixAudioProcessor& processor, int part);

    // The schema object of a captured sound: every group with all its keys, "engine" and exactly
    // eight "modMatrix" entries, whatever the sound uses. A value missing from the set counts as 0.
    static juce::var toCurrentParameters (const AIParameterSet& sound);
};

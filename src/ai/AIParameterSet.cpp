/*
 * Copies one part's patch values out of the processor by walking the parameter table and taking
 * its patch-scoped rows; rows of any other scope stay out of the set. Both overloads run the same
 * loop and differ only in who chooses the part.
 */
#include "ai/AIParameterSet.h"

#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"

AIParameterSet AIParameterSet::captureSoundFrom (const CaldrixAudioProcessor& processor, const juce::String& name)
{
    AIParameterSet set;
    set.suggestedName = name;
    for (auto& row : CQ7IDs::kRows)
        if (row.scope == CQ7IDs::Patch)
            set.values[row.id] = processor.getPatchValue (processor.getEditedPart(), row.id, 0.0f);
    return set;
}

AIParameterSet AIParameterSet::captureSoundFrom (const CaldrixAudioProcessor& processor, int part,
                                                 const juce::String& name)
{
    AIParameterSet set;
    set.suggestedName = name;
    for (auto& row : CQ7IDs::kRows)
        if (row.scope == CQ7IDs::Patch)
            set.values[row.id] = processor.getPatchValue (part, row.id, 0.0f);
    return set;
}

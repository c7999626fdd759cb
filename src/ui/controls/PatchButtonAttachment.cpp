/*
 * Keeps a toggle button and a patch switch in step: a refresh reads the switch into the button,
 * and a click writes 1 or 0 back as one manual edit.
 */
#include "ui/controls/PatchButtonAttachment.h"

#include "processor/PluginProcessor.h"

PatchButtonAttachment::PatchButtonAttachment (CaldrixAudioProcessor& p, juce::String id, juce::Button& b)
    : processor (p), paramId (std::move (id)), button (b), reader (p, paramId)
{
    refreshFromPatch();
    button.onClick = [this] { write(); };
}

PatchButtonAttachment::~PatchButtonAttachment()
{
    // The callback captures this, and the button can outlive the attachment.
    button.onClick = nullptr;
}

void PatchButtonAttachment::refreshFromPatch()
{
    const bool on = reader.read (0.0f) > 0.5f;
    if (on != button.getToggleState())
        whileUpdating ([&] { button.setToggleState (on, juce::dontSendNotification); });
}

void PatchButtonAttachment::write()
{
    if (updating)
        return;
    asOneEdit (processor,
               [this] {
                   processor.setPatchValue (processor.getEditedPart(), paramId, button.getToggleState() ? 1.0f : 0.0f);
               });
}

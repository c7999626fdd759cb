/*
 * Folds two patch parameters, voice count and voice mode, into one combo box. A refresh reads both
 * and maps them to an item through itemFor(); a selection goes the other way through
 * writeSelection(), which writes both in one manual edit. Mode items come first and count items
 * follow, so modeItems() is the offset between the groups.
 */
#include "ui/controls/PatchVoicesAttachment.h"

#include "params/CQ7Choices.h"
#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"

namespace
{
int modeItems()
{
    return CQ7Choices::voiceMode.size();
}

// The count items after "1".
int countItems()
{
    return CQ7Choices::polyVoices.size() - 1;
}
} // namespace

PatchVoicesAttachment::PatchVoicesAttachment (CaldrixAudioProcessor& p, juce::ComboBox& c)
    : processor (p), combo (c), polyReader (p, CQ7IDs::polyVoices.getParamID()),
      modeReader (p, CQ7IDs::voiceMode.getParamID())
{
    refreshFromPatch();
    combo.onChange = [this]
    {
        if (! updating)
            writeSelection (combo.getSelectedId());
    };
}

PatchVoicesAttachment::~PatchVoicesAttachment()
{
    combo.onChange = nullptr;
}

int PatchVoicesAttachment::itemFor (int poly, int mode) noexcept
{
    // With two modes and three counts, poly 2 gives item 4, and poly 9 is held at item 5. A count
    // above 0 hides the mode.
    if (poly > 0)
        return std::min (countItems(), poly) + modeItems();
    return mode < 0 ? 1 : std::min (modeItems() - 1, mode) + 1;
}

void PatchVoicesAttachment::refreshFromPatch()
{
    const int id = itemFor (roundToNearest (polyReader.read (0.0f)), roundToNearest (modeReader.read (0.0f)));
    if (id != combo.getSelectedId())
        whileUpdating ([&] { combo.setSelectedId (id, juce::dontSendNotification); });
}

void PatchVoicesAttachment::writeSelection (int itemId)
{
    // Mono and Legato play one voice; a count keeps the mode it had.
    const bool count = itemId > modeItems();
    const int poly = count ? itemId - modeItems() : 0;
    // Item 4 gives poly 2 with the mode as read; item 2 gives poly 0 and mode 1. ID 0, no
    // selection, is raised to 1 and so gives mode 0.
    const int mode = count ? roundToNearest (modeReader.read (0.0f)) : std::max (itemId, 1) - 1;
    asOneEdit (processor,
               [&]
               {
                   const int part = processor.getEditedPart();
                   processor.setPatchValue (part, CQ7IDs::polyVoices.getParamID(), (float) poly);
                   processor.setPatchValue (part, CQ7IDs::voiceMode.getParamID(), (float) mode);
               });
}

// The parameter menu's MIDI-learn items and quick-control submenu.

#include "ui/controls/CQ7ParamMenu.h"

#include "engine/PartIndex.h"
#include "processor/PluginProcessor.h"

namespace CQ7ParamMenu
{
void addLearnItems (juce::PopupMenu& menu, CaldrixAudioProcessor& processor, const juce::String& id)
{
    auto* p = &processor;
    auto& learn = processor.getMidiLearn();

    // An armed index outside the learnable list is armed for no ID.
    const auto armedId = learn.armedId();
    if (armedId.isNotEmpty() && armedId == id)
        menu.addItem (MidiLearnManager::cancelMenuText(), [p] { p->getMidiLearn().cancel(); });
    else
        menu.addItem (MidiLearnManager::learnMenuText(), [p, id] { p->getMidiLearn().arm (id); });

    // The lowest controller is shown; clearing releases every controller bound to the parameter.
    const int bound = learn.boundController (id);
    if (bound >= 0)
        menu.addItem (MidiLearnManager::clearMenuText (bound), [p, id] { p->getMidiLearn().clear (id); });
}

juce::PopupMenu quickControlSubMenu (CaldrixAudioProcessor& processor, const juce::String& id)
{
    juce::PopupMenu menu;
    auto* p = &processor;
    const int part = processor.getEditedPart();
    for (int slot = 0; slot < CQ7Limits::kQuickControlsPerPart; ++slot)
    {
        const bool assigned = CQ7PartIndex::isValid (part) && processor.getQuickControl (part, slot).targetId == id;
        const auto text = "QC " + juce::String (slot + 1) + (assigned ? "  (assigned)" : "");
        menu.addItem (text, true, assigned, [p, part, slot, id] { p->assignQuickControl (part, slot, id); });
    }
    return menu;
}
} // namespace CQ7ParamMenu

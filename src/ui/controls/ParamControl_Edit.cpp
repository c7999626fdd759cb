// The parameter control's editing actions: its menu with reset, copy, paste and typed values, the text
// path paste and typing share, and raw plain-value access for graphs and step bars. A patch or frame
// change is one manual edit of the edited part; a host parameter gets its own gesture instead.

#include "ui/controls/ParamControl.h"

#include "params/CQ7IDs.h"
#include "platform/CQ7Clipboard.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/CQ7ParamMenu.h"
#include "ui/controls/CQ7Popups.h"
#include "ui/controls/PatchVoicesAttachment.h"
#include "ui/controls/ScopedManualEdit.h"

namespace
{
float plainDefault (const juce::RangedAudioParameter& param)
{
    return param.convertFrom0to1 (param.getDefaultValue());
}
} // namespace

void ParamControl::showContextMenu (juce::PopupMenu::Options options)
{
    const auto* param = graphParam();
    if (param == nullptr)
        return;

    // JUCE runs a chosen item after the menu has closed, when a panel refresh may have deleted the
    // control: every action holds it through a safe pointer.
    const juce::Component::SafePointer<ParamControl> safe (this);
    CQ7ParamMenu::Target target;
    target.processor = &processor;
    target.paramId = paramId;
    target.isPatchKey = isPatchKey;
    target.param = param;
    target.valueActions = true;
    target.reset = [safe, param]
    {
        if (auto* control = safe.getComponent())
            control->resetToDefault (param);
    };
    target.copy = [safe, param]
    {
        if (auto* control = safe.getComponent())
            control->copyValue (param);
    };
    target.paste = [safe, param]
    {
        if (auto* control = safe.getComponent())
            control->applyValueText (param, CQ7Clipboard::get());
    };
    target.enterValue = [safe, param]
    {
        if (auto* control = safe.getComponent())
            control->showValueEntry (param);
    };
    if (isVoicesCombo())
        target.companions.push_back ({ "Mode: Mono / Legato (voiceMode)", CQ7IDs::voiceMode.getParamID() });

    auto menu = CQ7ParamMenu::build (target);
    if (! CQ7ParamMenu::hasRealItems (menu))
        return;
    if (menuReceiver)
        menuReceiver (menu);
    else if (auto& sink = CQ7ParamMenu::globalSinkForTests())
        sink (paramId, menu);
    else
        CQ7Popups::showMenu (menu, options);
}

void ParamControl::showValueEntry (const juce::RangedAudioParameter* param)
{
    if (param == nullptr)
        return;
    const auto shown = currentText (param);
    const juce::Component::SafePointer<ParamControl> safe (this);
    CQ7ParamMenu::showValueEntry (this, param->getName (64), shown,
                                  [safe, param, shown] (const juce::String& entered)
                                  {
                                      auto* control = safe.getComponent();
                                      // OK on the unchanged text is no edit.
                                      if (control == nullptr || entered.trim() == shown.trim())
                                          return;
                                      control->applyValueText (param, entered);
                                  });
}

void ParamControl::applyValueText (const juce::RangedAudioParameter* param, const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return;

    if (isVoicesCombo())
    {
        for (int i = 0; i < combo->getNumItems(); ++i)
            if (combo->getItemText (i).equalsIgnoreCase (t))
            {
                voices->writeSelection (combo->getItemId (i));
                voices->refreshFromPatch(); // the combo did not make this choice itself
                return;
            }
        return;
    }

    float v = 0.0f;
    if (CQ7ParamMenu::parseText (param, t, v))
        writeRaw (v);
}

float ParamControl::readRaw (const juce::RangedAudioParameter* param) const
{
    const int part = processor.getEditedPart();
    if (frame != nullptr)
        return CQ7Fx::plainValue (*frame, processor.getPatchValue (part, paramId, 0.0f));
    if (isPatchKey)
        return processor.getPatchValue (part, paramId, param != nullptr ? plainDefault (*param) : 0.0f);
    return param != nullptr ? param->convertFrom0to1 (param->getValue()) : 0.0f;
}

void ParamControl::writeRaw (float plain)
{
    writeValue (plain, true);
}

void ParamControl::graphWriteRaw (float plain)
{
    writeValue (plain, false);
}

void ParamControl::writeValue (float plain, bool ownEdit)
{
    const int part = processor.getEditedPart();
    if (! isPatchKey)
    {
        processor.writeParam (part, paramId, plain, CaldrixAudioProcessor::WriteMode::OwnGesture);
        return;
    }

    // A frame stores the slot value that means plain, through the catalogue's pure conversion: the
    // shared template is never written.
    const float stored = frame != nullptr ? PatchAttachmentBase::slotValueOf (*frame, plain) : plain;
    if (ownEdit)
    {
        const ScopedManualEdit edit (processor);
        processor.setPatchValue (part, paramId, stored);
    }
    else
    {
        processor.setPatchValue (part, paramId, stored);
    }
    if (attachment != nullptr)
        attachment->refreshFromPatch();
}

juce::String ParamControl::currentText (const juce::RangedAudioParameter* param) const
{
    if (isVoicesCombo())
        return combo->getText();
    if (param == nullptr)
        return {};
    if (isPatchKey)
        return param->getText (param->convertTo0to1 (readRaw (param)), 64);
    return param->getCurrentValueAsText();
}

void ParamControl::resetToDefault (const juce::RangedAudioParameter* param)
{
    if (isVoicesCombo())
    {
        const int part = processor.getEditedPart();
        {
            const ScopedManualEdit edit (processor);
            for (const auto& id : { CQ7IDs::polyVoices.getParamID(), CQ7IDs::voiceMode.getParamID() })
                if (auto* patch = processor.findPatchParameter (id))
                    processor.setPatchValue (part, id, plainDefault (*patch));
        }
        voices->refreshFromPatch();
        return;
    }
    if (param != nullptr)
        writeRaw (plainDefault (*param));
}

void ParamControl::copyValue (const juce::RangedAudioParameter* param)
{
    if (isVoicesCombo())
    {
        CQ7Clipboard::set (combo->getText());
        return;
    }
    if (param != nullptr)
        CQ7Clipboard::set (CQ7ParamMenu::copyText (param, readRaw (param), currentText (param)));
}

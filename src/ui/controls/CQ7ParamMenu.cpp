// The parameter menu: its subject, its items, and the text forms of values it copies and parses.

#include "ui/controls/CQ7ParamMenu.h"

#include "platform/CQ7Clipboard.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/ScopedManualEdit.h"

#include <charconv>
#include <memory>

namespace CQ7ParamMenu
{
const juce::Identifier kBoundIdProp { "cq7MenuParamId" };
const juce::Identifier kViaParentProp { "cq7MenuViaParent" };

// The function-local static is built on the first call, and the returned reference lets a caller
// set or clear the one sink shared by the whole program.
std::function<void (const juce::String&, const juce::PopupMenu&)>& globalSinkForTests()
{
    static std::function<void (const juce::String&, const juce::PopupMenu&)> sink;
    return sink;
}

namespace
{
// A patch key first, then a host parameter; null for neither.
const juce::RangedAudioParameter* resolve (CaldrixAudioProcessor& processor, const juce::String& id, bool& isPatchKey)
{
    isPatchKey = false;
    if (auto* patch = processor.findPatchParameter (id))
    {
        isPatchKey = true;
        return patch;
    }
    return processor.getParameterTree().getParameter (id);
}

// What the value actions share: the parameter, how to read it for the part edited when an action runs,
// and how to write it (one undoable edit for a sound value, its own host gesture for a host parameter).
struct Subject
{
    // Each menu action holds its own copy of this struct, but the two pointers in it are plain
    // ones: the processor and the parameter must still exist when an item is chosen.
    CaldrixAudioProcessor* processor;
    const juce::RangedAudioParameter* param;
    juce::String id;
    bool isPatchKey;

    // The edited part is asked for on every call, so a menu left open while the part changes acts
    // on the new part. The result is in plain units on both paths; a host parameter stores 0..1
    // and is converted first.
    float current() const
    {
        if (isPatchKey)
            return processor->getPatchValue (processor->getEditedPart(), id,
                                             param->convertFrom0to1 (param->getDefaultValue()));
        return param->convertFrom0to1 (param->getValue());
    }

    // A patch value lives per part in the processor, not in the parameter object, so its text is
    // made from current(). getCurrentValueAsText() would describe the object's own value instead.
    juce::String currentText() const
    {
        if (isPatchKey)
            return param->getText (param->convertTo0to1 (current()), 64);
        return param->getCurrentValueAsText();
    }

    void write (float plain) const
    {
        const int part = processor->getEditedPart();
        if (! isPatchKey)
        {
            processor->writeParam (part, id, plain, CaldrixAudioProcessor::WriteMode::OwnGesture);
            return;
        }
        // The scope object has to be alive around setPatchValue for the change to count as one
        // manual edit. The host path has returned by now and opens none.
        const ScopedManualEdit edit (*processor);
        processor->setPatchValue (part, id, plain);
    }
};

juce::String quickControlTitle (CaldrixAudioProcessor& processor)
{
    // Parts count from 0 internally and from 1 on screen: part 0 reads "part 1".
    return "Assign to Quick Control (part " + juce::String (processor.getEditedPart() + 1) + ")";
}
} // namespace

bool hasRealItems (const juce::PopupMenu& menu)
{
    // The iterator stays on the top level, so a submenu entry counts as one real item whatever it
    // contains.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            return true;
    return false;
}

Target makeTarget (CaldrixAudioProcessor& processor, const juce::String& id, bool valueActions, juce::Component* opener)
{
    Target t;
    t.processor = &processor;
    t.paramId = id;
    t.valueActions = valueActions;
    t.param = resolve (processor, id, t.isPatchKey);
    // The four actions stay empty here, and build() turns a null param into an empty menu.
    if (t.param == nullptr)
        return t;

    // The actions capture this small copy rather than t, which is handed back to the caller and
    // may be gone before an item is chosen.
    const Subject subject { &processor, t.param, id, t.isPatchKey };
    t.reset = [subject] { subject.write (subject.param->convertFrom0to1 (subject.param->getDefaultValue())); };
    t.copy = [subject] { CQ7Clipboard::set (copyText (subject.param, subject.current(), subject.currentText())); };
    // Clipboard text that does not parse leaves the value untouched and starts no edit.
    t.paste = [subject]
    {
        float v = 0.0f;
        if (parseText (subject.param, CQ7Clipboard::get(), v))
            subject.write (v);
    };
    // Reads as null once the opener is deleted, so an action chosen later does not pass on a
    // dangling pointer.
    const juce::Component::SafePointer<juce::Component> owner (opener);
    t.enterValue = [subject, owner]
    {
        const auto shown = subject.currentText();
        showValueEntry (owner.getComponent(), subject.param->getName (64), shown,
                        [subject, shown] (const juce::String& entered)
                        {
                            // OK on the unchanged text is no edit.
                            if (entered.trim() == shown.trim())
                                return;
                            float v = 0.0f;
                            if (parseText (subject.param, entered, v))
                                subject.write (v);
                        });
    };
    return t;
}

juce::PopupMenu build (const Target& target)
{
    juce::PopupMenu menu;
    if (target.processor == nullptr || target.paramId.isEmpty() || target.param == nullptr)
        return menu;

    auto& processor = *target.processor;
    // Choices and switches get no typed entry, though copy and paste still work on their labels.
    const bool numeric =
        dynamic_cast<const juce::AudioParameterChoice*> (target.param) == nullptr && ! target.param->isBoolean();

    if (target.valueActions)
    {
        if (target.reset)
            menu.addItem ("Reset to default", target.reset);
        if (target.copy)
            menu.addItem ("Copy value", target.copy);
        if (target.paste)
            menu.addItem ("Paste value", target.paste);
        if (numeric && target.enterValue)
        {
            menu.addSeparator();
            menu.addItem ("Enter value...", target.enterValue);
        }
    }
    if (hasRealItems (menu))
        menu.addSeparator();

    addLearnItems (menu, processor, target.paramId);

    if (target.isPatchKey)
    {
        menu.addSeparator();
        menu.addSubMenu (quickControlTitle (processor), quickControlSubMenu (processor, target.paramId));
    }

    // Companions offer learn and quick-control items only, no value actions. An ID that resolves
    // to nothing is skipped before its separator is added, so no gap is left in the menu.
    for (auto& companion : target.companions)
    {
        bool isPatchKey = false;
        if (resolve (processor, companion.paramId, isPatchKey) == nullptr)
            continue;
        juce::PopupMenu sub;
        addLearnItems (sub, processor, companion.paramId);
        if (isPatchKey)
        {
            sub.addSeparator();
            sub.addSubMenu (quickControlTitle (processor), quickControlSubMenu (processor, companion.paramId));
        }
        menu.addSeparator();
        menu.addSubMenu (companion.caption, sub);
    }
    return menu;
}

bool parseText (const juce::RangedAudioParameter* param, const juce::String& text, float& out)
{
    const auto t = text.trim();
    if (param == nullptr || t.isEmpty())
        return false;

    static const juce::String digits ("0123456789");

    // A bare number is taken as a plain value, clamped to the range; the write snaps it.
    if (auto* number = dynamic_cast<const juce::AudioParameterFloat*> (param))
    {
        // "-6.5" passes and is read as a number; "-6 dB" has other characters and drops to the
        // parameter's own parser below, while a lone "-" has no digit and is refused there.
        if (t.containsOnly ("0123456789.-+eE") && t.containsAnyOf (digits))
        {
            auto p = t.getCharPointer();
            const double v = juce::CharacterFunctions::readDoubleValue (p);
            const auto& range = number->getNormalisableRange();
            out = (float) juce::jlimit ((double) range.start, (double) range.end, v);
            return true;
        }
    }
    else if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (param))
    {
        // Labels are tried before indices, ignoring case. With the choices "1", "2", "4", the text
        // "2" matches the second label and gives index 1, not index 2.
        const int found = choice->choices.indexOf (t, true);
        if (found >= 0)
        {
            out = (float) found;
            return true;
        }
        // Otherwise the text is a zero-based index. Digits only rules out a minus sign, three
        // digits at most keep getIntValue from overflowing, and an index past the last choice is
        // refused rather than clamped.
        if (t.containsOnly (digits) && t.length() <= 3 && t.getIntValue() < choice->choices.size())
        {
            out = (float) t.getIntValue();
            return true;
        }
        return false;
    }
    else if (param->isBoolean())
    {
        const auto lower = t.toLowerCase();
        if (lower == "on" || lower == "true" || lower == "1")
            out = 1.0f;
        else if (lower == "off" || lower == "false" || lower == "0")
            out = 0.0f;
        else
            return false;
        return true;
    }

    // Text with a unit, or an infinity: the parameter's own parser.
    if (! t.containsAnyOf (digits) && ! t.toLowerCase().contains ("inf"))
        return false;
    // getValueForText answers in 0..1, while out is a plain value.
    out = param->convertFrom0to1 (param->getValueForText (t));
    return true;
}

juce::String copyText (const juce::RangedAudioParameter* param, float plainValue, const juce::String& displayText)
{
    // The label of a choice or switch is what parseText looks up again on paste.
    if (dynamic_cast<const juce::AudioParameterFloat*> (param) == nullptr)
        return displayText;

    // What "%.9g" writes in the C locale, whatever LC_NUMERIC the host set: it must paste back.
    char buffer[32] = {};
    // Nine significant digits identify every float: 0.1f is written as 0.100000001 and reads back
    // as the same float. The longest result, with sign, point and exponent, fits well within the
    // buffer.
    const auto result =
        std::to_chars (buffer, buffer + sizeof (buffer) - 1, (double) plainValue, std::chars_format::general, 9);
    // to_chars writes no terminator, so the length comes from the end pointer it returns.
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}
} // namespace CQ7ParamMenu

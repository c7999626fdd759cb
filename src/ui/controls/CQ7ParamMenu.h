#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

class CaldrixAudioProcessor;

// The one right-click menu of every parameter: reset, copy and paste of the value as text, a typed
// value, MIDI learn, the edited part's quick-control assignment and companion submenus. Menus are
// built per click; their items hold their own copies of what they act on and read the edited part when
// chosen. Message thread only.
namespace CQ7ParamMenu
{
// "cq7MenuParamId": the parameter whose menu a component opens. "cq7MenuViaParent": a child area whose
// menu is its parent control's.
extern const juce::Identifier kBoundIdProp;
extern const juce::Identifier kViaParentProp;

// When set, binders and parameter controls hand their finished menu here instead of showing it.
std::function<void (const juce::String& paramId, const juce::PopupMenu& menu)>& globalSinkForTests();

// The subject of one menu: which parameter, and how to act on its value.
struct Target
{
    struct Companion
    {
        juce::String caption; // the submenu's title
        juce::String paramId;
    };

    CaldrixAudioProcessor* processor = nullptr;
    juce::String paramId;
    bool isPatchKey = false; // a sound value of the edited part; else a host parameter
    const juce::RangedAudioParameter* param = nullptr;
    bool valueActions = true; // false: no reset, copy, paste or typed value
    std::function<void()> reset, copy, paste, enterValue;
    std::vector<Companion> companions;
};

// Resolves id (a patch key first, then a host parameter) and fills the four value actions. opener is
// the component the typed-value window belongs to (it closes with it); an unknown ID gives a Target
// without parameter, whose menu is empty.
Target makeTarget (CaldrixAudioProcessor& processor, const juce::String& id, bool valueActions,
                   juce::Component* opener = nullptr);

// The menu of a Target: value items, learn items, the quick-control submenu (patch keys), companions.
juce::PopupMenu build (const Target& target);

// True when the menu holds an item that is not a separator.
bool hasRealItems (const juce::PopupMenu& menu);

// The learn items of a parameter ("Learn MIDI CC" or "Cancel MIDI learn (move a CC...)", and
// "Clear MIDI CC n" while a controller drives it).
void addLearnItems (juce::PopupMenu& menu, CaldrixAudioProcessor& processor, const juce::String& id);

// QC 1..8 of the part edited now, ticked where the slot drives id; an item assigns id to its slot of
// that part, whichever part is edited when it is chosen.
juce::PopupMenu quickControlSubMenu (CaldrixAudioProcessor& processor, const juce::String& id);

// The "Enter value" window: returns at once; OK calls onOk with the typed text. The window belongs to
// opener (when given): it is deleted with it, without calling back.
juce::AlertWindow* showValueEntry (juce::Component* opener, const juce::String& message,
                                   const juce::String& currentText, std::function<void (const juce::String&)> onOk);

// Typed or pasted text to a plain value of param; out is written only on success.
bool parseText (const juce::RangedAudioParameter* param, const juce::String& text, float& out);

// The text "Copy value" puts on the pasteboard: a float as nine significant digits in any locale,
// anything else its display text.
juce::String copyText (const juce::RangedAudioParameter* param, float plainValue, const juce::String& displayText);

// Puts the parameter menu on ordinary components (faders, buttons, combo boxes) and their children: a
// popup click on any of them opens it, anchored on the registered component that holds the click.
class Binder : public juce::MouseListener
{
public:
    Binder (CaldrixAudioProcessor& processor, juce::String paramId, std::vector<juce::Component*> components,
            std::function<void (juce::PopupMenu&)> extraItems = {});
    ~Binder() override;

    void mouseDown (const juce::MouseEvent&) override;

    // The registered component a click on clicked opens its menu on: the last registered one that is
    // clicked or holds it, else clicked itself.
    juce::Component* anchorFor (juce::Component* clicked) const;

    std::function<void (const juce::PopupMenu&)> menuReceiver; // when set, takes the menu instead of showing it
    juce::String paramId;                                      // an owner may retarget; it re-tags its components

private:
    CaldrixAudioProcessor& processor;
    std::function<void (juce::PopupMenu&)> extraItems; // the owner's own items, first
    std::vector<juce::Component::SafePointer<juce::Component>> components;

    JUCE_DECLARE_NON_COPYABLE (Binder)
};
} // namespace CQ7ParamMenu

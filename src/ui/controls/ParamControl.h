#pragma once

#include "dsp/fx/CQ7Fx.h"
#include "ui/controls/CQ7SynthCardTier.h"
#include "ui/controls/PatchAttachmentBase.h"
#include "ui/controls/PatchSlider.h"
#include "ui/controls/PopupSafeMouse.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>

class CaldrixAudioProcessor;
class GestureSafeSliderAttachment;
class PatchVoicesAttachment;

// The one widget that shows and edits a parameter: a caption plus exactly one of a slider with a value
// box, a combo box (or the voices combo: mode and count in one) and an LED toggle, chosen from the
// parameter's type, and bound to the edited part's patch value, to one frame of an effect slot or to a
// host parameter. It carries the help tooltip, the right-click menu with reset, copy, paste and typed
// values, the card-knob styling, a clickable caption for knob pairs that share a card cell, and raw
// plain-value access for graphs and step bars. Every patch or frame change it makes is one undo step;
// host parameters get one gesture per change instead. Bindings go before the widgets they bind.
// Message thread only.
class ParamControl : public juce::Component
{
public:
    // The clickable caption area of a card knob, drawn as an underline below the caption. Clicks go
    // through to the knob beneath; the control tells them apart by position.
    class CaptionHit : public juce::Component
    {
    public:
        explicit CaptionHit (ParamControl& owner);
        void paint (juce::Graphics&) override;

        static constexpr juce::uint32 kHoverColour = 0xff9ccbf0;
        static constexpr juce::uint32 kRestColour = 0x99aeb6c1;

    private:
        ParamControl& owner;
    };

    // A patch parameter of the edited part (a patch key), else a host parameter of that ID.
    ParamControl (CaldrixAudioProcessor& processor, const juce::String& paramId, const juce::String& caption);

    // A generic effect-slot value ("fxSlot2P7") shown as one frame of its effect, in the frame's range.
    ParamControl (CaldrixAudioProcessor& processor, const juce::String& slotParamId, const CQ7Fx::Frame& frame);

    ~ParamControl() override;

    // Card-knob styling for the Primary and Secondary tiers on a slider; anything else is left as it is.
    void setSynthKnob (CQ7SynthCard::Tier tier);
    void updateKnobTooltip();
    void setCaptionHidden (bool hidden);
    void styleValueBox();
    void runCaptionClick();

    juce::String helpText() const;

    // The parameter the menu and the graphs work on: the frame's template, the patch parameter's
    // metadata, or the host parameter; null for none.
    const juce::RangedAudioParameter* graphParam() const;

    // Editing actions (ParamControl_Edit.cpp).
    void showContextMenu (juce::PopupMenu::Options options);
    void showValueEntry (const juce::RangedAudioParameter* param);
    void applyValueText (const juce::RangedAudioParameter* param, const juce::String& text);
    float readRaw (const juce::RangedAudioParameter* param) const;
    void writeRaw (float plain);      // one undo step (a host parameter: one gesture)
    void graphWriteRaw (float plain); // inside the caller's own edit

    // What a control with this LED caption shows on its toggle ("Sync On" -> "SYNC").
    static juce::String ledText (const juce::String& caption);

    // Caption colours, enabled and disabled.
    static constexpr juce::uint32 kCaptionColour = 0xffaeb6c1;
    static constexpr juce::uint32 kCaptionDisabledColour = 0x59aeb6c1;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void enablementChanged() override;
    void resized() override;

    // Members read and written by the panels that own the control.
    std::function<void (const juce::PopupMenu&)> menuReceiver; // takes the finished menu instead of showing it
    CaldrixAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& hostParameters;
    const juce::String paramId; // for an effect frame the generic slot ID
    std::string idKey;          // filled by the card dim rules
    int swapState = 0;          // written by the card swap rules (1, 2 or 3)
    juce::String swapText;
    bool swapSeen = false;
    const bool isPatchKey;           // true for effect frames too
    const CQ7Fx::Frame* const frame; // null for plain controls
    bool stepControl = false;        // one of the step-LFO bars
    bool centreLed = false;          // LED centred horizontally
    bool centredLayout = false;      // caption above, widget centred below
    int valueBoxWidth = 60;          // last value-box width applied by resized
    bool synthKnob = false;          // styled as a card knob
    bool captionHidden = false;      //
    CQ7SynthCard::Tier tier = CQ7SynthCard::Tier::None;
    bool dimmed = false;      // by the card dim rules
    bool powerDimmed = false; // the effect slot is off
    juce::String caption;
    std::function<void()> onCaptionClick;                         // a click on a card knob's caption area
    juce::Component::SafePointer<juce::Component> captionPartner; // whose menu a popup click there opens
    std::unique_ptr<CaptionHit> captionHit;
    bool captionPressed = false;
    juce::String captionTooltip;
    bool captionHover = false;
    juce::Label captionLabel;
    std::unique_ptr<PatchSlider> slider;
    std::unique_ptr<juce::ComboBox> combo;
    std::unique_ptr<PopupSafeMouse<juce::ToggleButton>> toggle;
    std::unique_ptr<GestureSafeSliderAttachment> hostSliderAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> hostComboAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> hostButtonAttachment;
    std::unique_ptr<PatchAttachmentBase> attachment;
    PatchVoicesAttachment* voices = nullptr; // the voices combo's binding, the same object as attachment

protected:
    // The control of paramId bound as the given parameter: a patch key or not. The public forms resolve
    // both from the ID (or the frame).
    ParamControl (CaldrixAudioProcessor& processor, const juce::String& paramId,
                  const juce::RangedAudioParameter* parameter, bool isPatchKey, const CQ7Fx::Frame* frame,
                  const juce::String& caption);

private:
    void build (const juce::RangedAudioParameter* parameter, const juce::String& caption);
    void buildToggle (const juce::RangedAudioParameter* parameter, const juce::String& help);
    void buildCombo (const juce::RangedAudioParameter* parameter);
    void buildVoicesCombo();
    void buildSlider (const juce::RangedAudioParameter* parameter);
    void adoptWidget (juce::Component& widget);
    juce::Component* widget() const;

    bool isVoicesCombo() const noexcept { return voices != nullptr; }
    bool inCaptionArea (const juce::MouseEvent&) const;
    bool fromSlider (const juce::MouseEvent&) const;
    juce::String currentText (const juce::RangedAudioParameter* param) const;
    void writeValue (float plain, bool ownEdit);
    void resetToDefault (const juce::RangedAudioParameter* param);
    void copyValue (const juce::RangedAudioParameter* param);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamControl)
};

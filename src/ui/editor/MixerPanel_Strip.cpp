// One mixer strip: its controls and attachments, the focus and level texts, layout and drawing.

#include "ui/editor/MixerPanel.h"

#include "CQ7Limits.h"
#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"
#include "ui/controls/CQ7ParamMenu.h"
#include "ui/controls/GestureSafeSliderAttachment.h"
#include "ui/editor/QuickControlPanel.h"
#include "ui/editor/StripMeter.h"

namespace
{
// An out-of-range part yields an empty ID instead of an access beyond the array. The constructor
// then attaches a control only if the tree has a parameter for its ID.
juce::String idOf (const std::array<juce::ParameterID, CQ7Limits::kNumParts>& ids, int part)
{
    return part >= 0 && part < CQ7Limits::kNumParts ? ids[(size_t) part].getParamID() : juce::String();
}
} // namespace

// Sets up each control, attaches it to its parameter, and only then creates the menu binders,
// which depend on which attachments exist. A control without a parameter is still shown but stays
// unattached.
MixerPanel::Strip::Strip (CaldrixAudioProcessor& owner, int partIndex) : processor (owner), part (partIndex)
{
    auto& tree = processor.getParameterTree();
    const auto levelId = idOf (CQ7IDs::partLevelParamIds(), part);
    const auto panId = idOf (CQ7IDs::partPanParamIds(), part);
    const auto muteId = idOf (CQ7IDs::partMuteParamIds(), part);
    const auto soloId = idOf (CQ7IDs::partSoloParamIds(), part);
    const auto outputId = idOf (CQ7IDs::partOutputParamIds(), part);

    partBtn.setButtonText (juce::String (part + 1));
    // Only tells the processor. The highlight follows when refreshFocus() is next called with the
    // new edited part.
    partBtn.onClick = [this] { processor.setEditedPart (part); };
    addAndMakeVisible (partBtn);

    name.setFont (CQ7Fonts::body (10.5f));
    name.setBorderSize ({ 1, 2, 1, 2 });
    name.setJustificationType (juce::Justification::centred);
    // Lets clicks on the name fall through to the strip.
    name.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (name);

    controlsBtn.setButtonText ("Controls");
    controlsBtn.setTooltip ("Quick Controls for this part: 8 assignable knobs");
    controlsBtn.onClick = [this] { openQuickControls(); };
    addAndMakeVisible (controlsBtn);

    pan.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    pan.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    pan.setTooltip ("Pan");
    pan.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xbf9ccbf0));
    pan.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0x8c000000));
    pan.setColour (juce::Slider::thumbColourId, juce::Colour (0xfff3f6f9));
    if (auto* p = tree.getParameter (panId))
        panAttachment = std::make_unique<GestureSafeSliderAttachment> (*p, pan, nullptr);
    addAndMakeVisible (pan);

    muteBtn.setButtonText ("M");
    // The attachment sends the button's toggle state to the parameter, so a click has to flip that
    // state first.
    muteBtn.setClickingTogglesState (true);
    if (tree.getParameter (muteId) != nullptr)
        muteAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, muteId, muteBtn);
    addAndMakeVisible (muteBtn);

    soloBtn.setButtonText ("S");
    soloBtn.setClickingTogglesState (true);
    if (tree.getParameter (soloId) != nullptr)
        soloAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, soloId, soloBtn);
    addAndMakeVisible (soloBtn);

    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    fader.setTooltip ("Level for this part (same control as the channel rack)");
    if (auto* p = tree.getParameter (levelId))
        levelAttachment = std::make_unique<GestureSafeSliderAttachment> (*p, fader, nullptr);
    fader.getProperties().set ("cq7FaderMeter", 0.0);
    fader.getProperties().set ("cq7FaderScale", true);
    // Points into the parameter tree, which owns the value, so the strip must not outlive the
    // processor. If it is null, refreshLevelText() shows 0 dB.
    levelValue = levelId.isNotEmpty() ? tree.getRawParameterValue (levelId) : nullptr;
    addAndMakeVisible (fader);

    level.setFont (CQ7Fonts::body (10.5f));
    level.setJustificationType (juce::Justification::centred);
    level.setInterceptsMouseClicks (false, false);
    level.setColour (juce::Label::textColourId, juce::Colour (0xffaeb6c1));
    addAndMakeVisible (level);
    // Needs levelValue, so it has to come after the assignment above.
    refreshLevelText();

    const juce::String outputTip ("Output bus for this part (Main, or one of the 16 extra buses)");
    output.setTooltip (outputTip);
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (outputId)))
    {
        output.clear (juce::dontSendNotification);
        // The items must be in place before the attachment is made, because it selects the entry
        // for the current value straight away and maps values by the number of items. IDs start at
        // 1 since JUCE reserves 0 for no selection.
        for (int i = 0; i < choice->choices.size(); ++i)
            output.addItem (outputItemText (choice->choices[i]), i + 1);
        outputAttachment =
            std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (tree, outputId, output);
    }
    // JUCE shows the tip of the component directly under the mouse, and the combo box's inner
    // label covers much of the box.
    for (auto* child : output.getChildren())
        if (auto* tipped = dynamic_cast<juce::SettableTooltipClient*> (child))
            tipped->setTooltip (outputTip);
    addAndMakeVisible (output);

    // Appends to three lists in step, so that one index means the same parameter, control and
    // binder in boundIds(), boundControls() and menuBinders().
    const auto bind = [this] (const juce::String& id, juce::Component& control)
    {
        boundParamIds.add (id);
        boundComponents.push_back (&control);
        binders.push_back (
            std::make_unique<CQ7ParamMenu::Binder> (processor, id, std::vector<juce::Component*> { &control }));
    };
    if (levelAttachment != nullptr)
        bind (levelId, fader);
    if (panAttachment != nullptr)
        bind (panId, pan);
    if (muteAttachment != nullptr)
        bind (muteId, muteBtn);
    if (soloAttachment != nullptr)
        bind (soloId, soloBtn);
    // Also requires a filled box with a selected entry; ID 0 means that nothing is selected.
    if (outputAttachment != nullptr && output.getNumItems() > 0 && output.getSelectedId() != 0)
        bind (outputId, output);

    // focusValid is still false here, so this first call writes the name, the colours and the
    // focus property unconditionally.
    refreshFocus (processor.getEditedPart());
}

// Takes down the binders from last to first, then the attachments in reverse order of declaration,
// while the controls they refer to are still alive.
MixerPanel::Strip::~Strip()
{
    while (! binders.empty())
        binders.pop_back();
    outputAttachment.reset();
    soloAttachment.reset();
    muteAttachment.reset();
    panAttachment.reset();
    levelAttachment.reset();
}

juce::String MixerPanel::Strip::levelText (float db)
{
    // Only the plus is added by hand, as the number brings its own minus: -12 gives "-12.0 dB".
    return (db > 0.0f ? "+" : "") + juce::String (static_cast<double> (db), 1, false) + " dB";
}

juce::String MixerPanel::Strip::outputItemText (const juce::String& choice)
{
    // Cuts the five characters of "Part ", so "Part 3" becomes "OUT P3" while "Main" becomes "OUT
    // Main".
    return "OUT " + (choice.startsWith ("Part ") ? "P" + choice.substring (5) : choice);
}

void MixerPanel::Strip::openQuickControls()
{
    // Must come before the launch: the panel is given only the processor, not a part number.
    processor.setEditedPart (part);
    juce::Component* host = findParentComponentOfClass<juce::AudioProcessorEditor>();
    // Outside a plugin editor the top-level component serves as host. The call-out is placed
    // inside the host, so the button's area has to be converted to the host's coordinates.
    if (host == nullptr)
        host = getTopLevelComponent();
    const auto area = host->getLocalArea (&controlsBtn, controlsBtn.getLocalBounds());
    juce::CallOutBox::launchAsynchronously (std::make_unique<QuickControlPanel> (processor), area, host);
}

// Called on each refresh, so it touches the controls only on a change. Name, fader focus and
// button colours are checked separately because they depend on different inputs.
void MixerPanel::Strip::refreshFocus (int editedPart)
{
    const bool valid = part >= 0 && part < CQ7Limits::kNumParts;
    auto* synthPart = valid ? processor.getPart (part) : nullptr;
    const bool assigned = synthPart != nullptr && synthPart->assigned.load();
    const juce::String partName = valid ? processor.getPartName (part) : juce::String();
    const juce::String shown = assigned && partName.isNotEmpty() ? partName : juce::String ("(empty)");

    // The assigned flag is compared as well as the text, because an assigned part without a name
    // also reads "(empty)" but has a brighter colour. This test needs the old lastAssigned, so it
    // must stay ahead of the update further down.
    if (shown != shownName || ! focusValid || assigned != lastAssigned)
    {
        shownName = shown;
        name.setText (shown, juce::dontSendNotification);
        name.setColour (juce::Label::textColourId, juce::Colour (assigned ? 0xebf3f6f9 : 0x80aeb6c1));
    }

    const bool focus = editedPart == part;
    const auto* property = fader.getProperties().getVarPointer ("cq7FaderFocus");
    // On the first call the property does not exist yet and counts as changed.
    if (property == nullptr || static_cast<bool> (*property) != focus)
    {
        fader.getProperties().set ("cq7FaderFocus", focus);
        fader.repaint();
    }

    if (focusValid && lastEdited == focus && lastAssigned == assigned)
        return;
    focusValid = true;
    lastEdited = focus;
    lastAssigned = assigned;
    if (focus)
    {
        partBtn.setColour (juce::TextButton::buttonColourId, juce::Colour (0xbf9ccbf0));
        partBtn.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff000000));
    }
    else
    {
        partBtn.setColour (juce::TextButton::buttonColourId,
                           juce::Colours::black.withAlpha (static_cast<juce::uint8> (assigned ? 0x73 : 0x33)));
        partBtn.setColour (juce::TextButton::textColourOffId, juce::Colour (assigned ? 0xfff3f6f9 : 0x8caeb6c1));
    }
    repaint();
}

void MixerPanel::Strip::refreshLevelText()
{
    const float v = levelValue != nullptr ? levelValue->load() : 0.0f;
    // Compares the bits rather than the values: a NaN never equals itself and would otherwise
    // rebuild the text on each call.
    if (! levelValid || juce::ByteOrder::littleEndianInt (&v) != juce::ByteOrder::littleEndianInt (&lastLevel))
    {
        levelValid = true;
        lastLevel = v;
        lastLevelText = levelText (v);
    }
    if (level.getText() != lastLevelText)
        level.setText (lastLevelText, juce::dontSendNotification);
}

void MixerPanel::Strip::updateMeter (float peak)
{
    CQ7StripMeter::update (fader, meterDb, sentMeterDb, peak);
}

void MixerPanel::Strip::paint (juce::Graphics& g)
{
    // Keep this rectangle equal to the one in MixerPanel::paint, or the shadow no longer lines up
    // with the surface.
    CQ7Neu::fillSurface (g,
                         { 1.0f, 3.0f, static_cast<float> (juce::jmax (0, getWidth() - 2)),
                           static_cast<float> (juce::jmax (0, getHeight() - 6)) },
                         6.0f, 1.0f);
}

void MixerPanel::Strip::resized()
{
    const int W = getWidth(), H = getHeight();
    const int c = juce::jmax (0, W - 4);
    int r = juce::jmax (0, H - 10);
    int y = 5;
    // Hands out the next rows from the top, cutting a request to what is left. In a strip that is
    // too short the lower controls therefore shrink to zero height first, and none reaches past
    // the bottom margin.
    const auto take = [&] (int height)
    {
        const int got = juce::jmin (r, height);
        const int top = y;
        r -= got;
        y += got;
        return std::pair<int, int> { top, got };
    };
    const auto gap = [&] { take (2); };

    auto [partY, partH] = take (22);
    partBtn.setBounds (2, partY, c, partH);
    gap();
    auto [nameY, nameH] = take (16);
    name.setBounds (2, nameY, c, nameH);
    gap();
    auto [ctlY, ctlH] = take (20);
    controlsBtn.setBounds (2, ctlY, c, ctlH);
    gap();
    auto [panY, panH] = take (34);
    // The knob is a square as large as the row allows, centred in both directions: c = 60 gives a
    // side of 34 at x = 15.
    const int side = juce::jmin (panH, c);
    pan.setBounds (2 + (c - side) / 2, panY + (panH - side) / 2, side, side);
    gap();
    auto [msY, msH] = take (22);
    // For c = 60 mute covers x 3 to 31 and solo 33 to 61, leaving 2 between them.
    const int half = c / 2;
    muteBtn.setBounds (3, msY, juce::jmax (half - 2, 0), msH);
    soloBtn.setBounds (half + 3, msY, juce::jmax (c - half - 2, 0), msH);
    gap();
    // The fader gets the height no other row needs: 169 is the 10 of margin, 145 for the six other
    // rows and seven gaps of 2. H = 400 gives a fader of 231. Changing any row height or gap means
    // changing this number too.
    auto [faderY, faderH] = take (juce::jmax (0, H - 169));
    fader.setBounds (2, faderY, c, faderH);
    gap();
    auto [levelY, levelH] = take (14);
    level.setBounds (2, levelY, c, levelH);
    gap();
    auto [outY, outH] = take (17);
    output.setBounds (2, outY, c, outH);
}

/*
 * Builds one row per part and connects it to the processor in two ways: attachments keep the knob
 * and the mute and solo buttons in step with their parameters, while refresh pulls the number's
 * colours and the name. Clicks only change the processor's edited part; the highlight follows at
 * the next refresh. A request to load a preset travels from the row's menu through onLoadPreset to
 * the rack's onLoadPresetForPart.
 */
#include "ChannelRack.h"

#include "CQ7Limits.h"
#include "engine/PartIndex.h"
#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Popups.h"
#include "ui/controls/CQ7Round.h"
#include "ui/editor/PartRowMenu.h"

namespace
{
constexpr juce::uint32 kEditedFill = 0xbf9ccbf0;
constexpr juce::uint32 kEditedText = 0xff000000;
constexpr juce::uint32 kAssignedFill = 0x73000000;
constexpr juce::uint32 kEmptyFill = 0x33000000;
constexpr juce::uint32 kAssignedNumber = 0xfff3f6f9;
constexpr juce::uint32 kEmptyNumber = 0xbfaeb6c1;
constexpr juce::uint32 kAssignedName = 0xebf3f6f9;
constexpr juce::uint32 kEmptyName = 0xb8aeb6c1;
} // namespace

//==============================================================================
ChannelRack::Row::Row (CaldrixAudioProcessor& p, int partIndex)
    : processor (p), part (partIndex), numberButton (juce::String (partIndex + 1))
{
    // The button never toggles, so refresh can show the selection through the "off" text colour
    // and the plain button colour alone.
    numberButton.setClickingTogglesState (false);
    numberButton.onClick = [this]
    {
        if (processor.getEditedPart() != part)
            processor.setEditedPart (part);
    };
    // Row::mouseDown now also receives this button's events, with eventComponent set to the
    // button.
    numberButton.addMouseListener (this, false); // the row's own menu opens on the number too
    addAndMakeVisible (numberButton);

    nameLabel.setFont (CQ7Fonts::body (11.0f));
    nameLabel.setJustificationType (juce::Justification::centredLeft);
    // Clicks pass through the label to the row, which is why clicking the name selects the part.
    nameLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (nameLabel);

    levelKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    levelKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    levelKnob.setTooltip ("Level for this part (same control as MIX)");
    levelKnob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xbf9ccbf0));
    levelKnob.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0x8c000000));
    levelKnob.setColour (juce::Slider::thumbColourId, juce::Colour (0xfff3f6f9));
    addAndMakeVisible (levelKnob);

    muteButton.setClickingTogglesState (true);
    soloButton.setClickingTogglesState (true);
    addAndMakeVisible (muteButton);
    addAndMakeVisible (soloButton);

    auto& tree = processor.getParameterTree();
    // An index outside the valid range must not reach the ID arrays; such a row keeps its widgets
    // but they are bound to nothing.
    if (CQ7PartIndex::isValid (part))
    {
        const auto& levelId = CQ7IDs::partLevelParamIds()[(size_t) part].getParamID();
        const auto& muteId = CQ7IDs::partMuteParamIds()[(size_t) part].getParamID();
        const auto& soloId = CQ7IDs::partSoloParamIds()[(size_t) part].getParamID();
        // This attachment takes a reference, so the parameter is looked up and checked first; the
        // button attachments take the ID and look it up themselves.
        if (auto* level = tree.getParameter (levelId))
            levelAttachment = std::make_unique<GestureSafeSliderAttachment> (*level, levelKnob, tree.undoManager);
        muteAttachment =
            std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, muteId, muteButton);
        soloAttachment =
            std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, soloId, soloButton);
        // Each parameter menu starts with the row's own items.
        const auto rowItems = [safe = juce::Component::SafePointer<Row> (this)] (juce::PopupMenu& menu)
        {
            // The SafePointer turns null once the row is deleted, so a late call adds nothing.
            if (safe != nullptr)
                safe->addRowMenuItems (menu);
        };
        levelMenu = std::make_unique<CQ7ParamMenu::Binder> (processor, levelId,
                                                            std::vector<juce::Component*> { &levelKnob }, rowItems);
        muteMenu = std::make_unique<CQ7ParamMenu::Binder> (processor, muteId,
                                                           std::vector<juce::Component*> { &muteButton }, rowItems);
        soloMenu = std::make_unique<CQ7ParamMenu::Binder> (processor, soloId,
                                                           std::vector<juce::Component*> { &soloButton }, rowItems);
    }

    // Gives the row its colours and name at once instead of leaving it blank until the first tick.
    refresh (processor.getEditedPart());
}

ChannelRack::Row::~Row()
{
    // Done in the destructor's body, while the button still exists and before its listener pointer
    // to this row goes stale.
    numberButton.removeMouseListener (this);
}

void ChannelRack::Row::refresh (int editedPart)
{
    // A part that is out of range or null counts as unassigned.
    const auto* synthPart = CQ7PartIndex::isValid (part) ? processor.getPart (part) : nullptr;
    const bool assigned = synthPart != nullptr && synthPart->assigned.load();

    // Being edited outranks being assigned for the number only: an empty part under edit has an
    // accent number beside a dim "(empty)".
    if (part == editedPart)
    {
        numberButton.setColour (juce::TextButton::buttonColourId, juce::Colour (kEditedFill));
        numberButton.setColour (juce::TextButton::textColourOffId, juce::Colour (kEditedText));
    }
    else
    {
        numberButton.setColour (juce::TextButton::buttonColourId, juce::Colour (assigned ? kAssignedFill : kEmptyFill));
        numberButton.setColour (juce::TextButton::textColourOffId,
                                juce::Colour (assigned ? kAssignedNumber : kEmptyNumber));
    }

    const auto name = processor.getPartName (part); // empty outside 0..15
    // An assigned part without a name also shows "(empty)", but in the assigned colour.
    nameLabel.setText (assigned && name.isNotEmpty() ? name : juce::String ("(empty)"), juce::dontSendNotification);
    nameLabel.setColour (juce::Label::textColourId, juce::Colour (assigned ? kAssignedName : kEmptyName));
}

void ChannelRack::Row::resized()
{
    const auto cells = PartRowMenu::layout (getWidth(), getHeight());
    numberButton.setBounds (cells.number);
    nameLabel.setBounds (cells.name);
    levelKnob.setBounds (cells.level);
    muteButton.setBounds (cells.mute);
    soloButton.setBounds (cells.solo);
}

void ChannelRack::Row::addRowMenuItems (juce::PopupMenu& menu)
{
    PartRowMenu::addItems (menu, processor, part, this,
                           [safe = juce::Component::SafePointer<Row> (this)] (int partIndex)
                           {
                               // The menu choice may arrive after the row has gone, and the
                               // handler may not be set; both are checked at the time of the call.
                               if (safe != nullptr && safe->onLoadPreset)
                                   safe->onLoadPreset (partIndex);
                           });
}

// A popup click opens the menu and returns early, so it does not change which part is edited.
void ChannelRack::Row::mouseDown (const juce::MouseEvent& e)
{
    // Also heard from the number button.
    if (CQ7PopupClick::is (e))
    {
        juce::PopupMenu menu;
        addRowMenuItems (menu);
        if (menuReceiver)
            menuReceiver (menu);
        else
            CQ7Popups::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (this));
        return;
    }
    // Presses on the number button arrive here too; the eventComponent test leaves those to the
    // button's onClick, so only presses on the row itself select at once.
    if (e.eventComponent == this && processor.getEditedPart() != part)
        processor.setEditedPart (part);
}

//==============================================================================
ChannelRack::ChannelRack (CaldrixAudioProcessor& processor)
{
    for (int i = 0; i < CQ7Limits::kNumParts; ++i)
    {
        auto* row = rows.add (new Row (processor, i));
        // The rack's handler is looked up when the request comes, so it can be set after
        // construction. The argument is ignored because i is already this row's part.
        row->onLoadPreset = [this, i] (int)
        {
            if (onLoadPresetForPart)
                onLoadPresetForPart (i);
        };
        addAndMakeVisible (row);
    }
}

ChannelRack::~ChannelRack()
{
    // Deletes the rows, last first, while the rack's handler that their callbacks use still
    // exists; the handler is cleared only afterwards.
    for (int i = rows.size(); --i >= 0;)
        rows.remove (i);
    onLoadPresetForPart = nullptr;
}

void ChannelRack::resized()
{
    const int n = rows.size();
    const int h = getHeight();
    if (n == 0 || h <= 0)
        return;

    // Each value rounded on its own, ties to even: neighbours may overlap or leave a 1-px seam.
    const float count = static_cast<float> (n);
    // With 16 rows in 408 px each is 25.5 high, rounded to 26. Row 2 starts at 51 and row 3 at 76
    // (from 76.5), so they overlap by 1 px.
    const int rowHeight = CQ7Round::nearestEven (static_cast<float> (h) / count);
    for (int i = 0; i < n; ++i)
    {
        // Each position comes from the full height, not from adding up rowHeight, so rounding
        // errors do not build up: at 408 px the last row starts at 382 and ends at 408, where
        // sixteen steps of 26 would reach 416.
        const int y = CQ7Round::nearestEven (static_cast<float> (i * h) / count);
        rows[i]->setBounds (0, y, getWidth(), rowHeight);
    }
}

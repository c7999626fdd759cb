/*
 * Builds the menu's controls, stacks them in four headed groups and passes on what the user picks.
 * The voice limit and multicore switch are read from the processor at construction and written
 * straight back to it on a change, while the keyboard and size controls get their state from
 * setViewState() and report through callbacks. Callbacks are looked up at the moment of use, so
 * the owner can set them after construction, and an empty one is skipped. The panel also listens
 * to Save and Load, whose right-click menus lead to export and import.
 */
#include "ui/editor/GlobalSettingsPanel.h"

#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/controls/CQ7Popups.h"
#include "ui/controls/ParamControl.h"
#include "ui/editor/CQ7UserSettings.h"

const std::vector<std::pair<juce::ParameterID, juce::String>>& GlobalSettingsPanel::items()
{
    // Built on the first call and kept. The order here is the order of the rows, and the count
    // feeds the panel's height.
    static const std::vector<std::pair<juce::ParameterID, juce::String>> rows {
        { CQ7IDs::masterTranspose, "Transpose" },
        { CQ7IDs::mpeEnabled, "MPE" },
        { CQ7IDs::oversampling, "Quality" },
    };
    return rows;
}

namespace
{
void styleCaption (juce::Label& label, const juce::String& text, const juce::String& tip)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (CQ7Fonts::body (10.0f));
    label.setColour (juce::Label::textColourId, juce::Colour (0xffaeb6c1));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setTooltip (tip);
}
} // namespace

GlobalSettingsPanel::GlobalSettingsPanel (CaldrixAudioProcessor& owner) : processor (owner)
{
    save.setButtonText ("Save");
    save.setTooltip ("Click: Save preset  |  Right-click: Export to file");
    load.setButtonText ("Load");
    load.setTooltip ("Click: Load preset  |  Right-click: Import from file");
    save.onClick = [this]
    {
        if (onSave)
            onSave();
        dismissCallOut();
    };
    load.onClick = [this]
    {
        if (onLoad)
            onLoad();
        dismissCallOut();
    };
    for (auto* b : { &save, &load })
    {
        // The panel hears the buttons' presses in its own mouseDown(), with eventComponent naming
        // the button. False leaves out events from components nested inside them.
        b->addMouseListener (this, false);
        addAndMakeVisible (*b);
    }

    CQ7LookAndFeel::makeLedToggle (keyboard, "Keyboard");
    keyboard.setTooltip ("Show the on-screen keyboard (the window shrinks when off)");
    keyboard.onClick = [this]
    {
        if (onKeyboardToggled)
            onKeyboardToggled (keyboard.getToggleState());
    };
    addAndMakeVisible (keyboard);

    styleCaption (sizeCaption, "Size",
                  "Window size (100% = default). You can also drag the bottom-right corner of the window.");
    // Item ids are the index plus one, since a combo box uses 0 for no selection: 100% is id 1 and
    // 200% is id 4.
    for (int i = 0; i < (int) kUiScaleChoices.size(); ++i)
        size.addItem (juce::String (kUiScaleChoices[(size_t) i]) + "%", i + 1);
    size.onChange = [this]
    {
        const int id = size.getSelectedId();
        // Id 0 is what setViewState() leaves for a scale outside the list, and it is not reported
        // as a choice.
        if (id >= 1 && id <= (int) kUiScaleChoices.size() && onUiScaleChosen)
            onUiScaleChosen (kUiScaleChoices[(size_t) (id - 1)]);
    };
    addAndMakeVisible (sizeCaption);
    addAndMakeVisible (size);

    for (auto& [id, caption] : items())
        addAndMakeVisible (controls.add (new ParamControl (processor, id.getParamID(), caption)));

    styleCaption (voicesCaption, "Max Voices",
                  "Total voices across all 16 parts (saved with the project, not with a preset)");
    for (int i = 0; i < (int) kMaxVoiceChoices.size(); ++i)
        voices.addItem (juce::String (kMaxVoiceChoices[(size_t) i]), i + 1);
    // Selecting without a notification keeps opening the menu from writing to the processor. A
    // limit outside the list, say 40, leaves the box blank and the processor's value as it is.
    for (int i = 0; i < (int) kMaxVoiceChoices.size(); ++i)
        if (kMaxVoiceChoices[(size_t) i] == processor.getMaxVoices())
            voices.setSelectedId (i + 1, juce::dontSendNotification);
    voices.onChange = [this]
    {
        const int index = voices.getSelectedId() - 1;
        if (index < 0 || index >= (int) kMaxVoiceChoices.size())
            return;
        // Every listed choice already lies within 8 to 256, so the limit matters only if the list
        // grows past it.
        processor.setMaxVoices (juce::jlimit (8, 256, kMaxVoiceChoices[(size_t) index]));
    };
    addAndMakeVisible (voicesCaption);
    addAndMakeVisible (voices);

    CQ7LookAndFeel::makeLedToggle (multicore, "Multicore");
    multicore.setTooltip ("Spread the parts over several CPU cores when many play at once (this computer only, "
                          "not saved with the project)");
    multicore.setToggleState (processor.getMulticore(), juce::dontSendNotification);
    multicore.onClick = [this]
    {
        const bool on = multicore.getToggleState();
        // The switch goes to the running processor and to the user settings; with either call gone
        // the two would disagree.
        processor.setMulticore (on);
        CQ7UserSettings::setMulticore (on);
    };
    addAndMakeVisible (multicore);

    // Each parameter row takes 30 plus a gap of 4. Headings, other rows, gaps and margins in
    // resized() add up to 266, so 270 leaves 4 spare; three controls make the panel 372 high. A
    // row added there needs its height added here.
    setSize (kWidth, 34 * controls.size() + 270);
}

GlobalSettingsPanel::~GlobalSettingsPanel()
{
    save.removeMouseListener (this);
    load.removeMouseListener (this);
}

juce::Component& GlobalSettingsPanel::paramControl (int i) noexcept
{
    // The index must be from 0 to numParamControls() - 1, because the array gives null outside
    // that range.
    return *controls[i];
}

void GlobalSettingsPanel::setViewState (bool keyboardShown, int fitPercent, int chosenPercent)
{
    keyboard.setToggleState (keyboardShown, juce::dontSendNotification);
    // Scales too large for the display stay listed but cannot be picked: a fit of 150 leaves 100,
    // 125 and 150 enabled.
    for (int i = 0; i < (int) kUiScaleChoices.size(); ++i)
        size.setItemEnabled (i + 1, fitPercent >= kUiScaleChoices[(size_t) i]);
    // Shows the scale in effect, not the wish: chosen 200 on a display that fits 125 reads 125%.
    const int shown = juce::jmin (fitPercent, chosenPercent);
    for (int i = 0; i < (int) kUiScaleChoices.size(); ++i)
        if (kUiScaleChoices[(size_t) i] == shown)
        {
            size.setSelectedId (i + 1, juce::dontSendNotification);
            return;
        }
    // A scale outside the list, such as 110, is shown as plain text. Clearing the selection also
    // clears the text, so this has to come first.
    size.setSelectedId (0, juce::dontSendNotification);
    size.setText (juce::String (shown) + "%", juce::dontSendNotification);
}

void GlobalSettingsPanel::dismissCallOut()
{
    // Does nothing when the panel is not inside a call-out box.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void GlobalSettingsPanel::mouseDown (const juce::MouseEvent& e)
{
    if (! CQ7PopupClick::is (e))
        return;

    juce::PopupMenu menu;
    juce::Component* target = nullptr;
    // A menu item can be picked after the panel is gone, so the items hold a weak reference and
    // check it first.
    juce::WeakReference<GlobalSettingsPanel> self (this);
    if (e.eventComponent == &save && onExport)
    {
        target = &save;
        menu.addItem ("Export preset to file...",
                      [self]
                      {
                          if (auto* panel = self.get())
                          {
                              if (panel->onExport)
                                  panel->onExport();
                              panel->dismissCallOut();
                          }
                      });
    }
    else if (e.eventComponent == &load && onImport)
    {
        target = &load;
        menu.addItem ("Import preset from file...",
                      [self]
                      {
                          if (auto* panel = self.get())
                          {
                              if (panel->onImport)
                                  panel->onImport();
                              panel->dismissCallOut();
                          }
                      });
    }
    // Reached by pop-up clicks on the panel itself, which arrive here too, and by clicks on a
    // button whose callback is not set.
    if (target == nullptr)
        return;

    if (menuReceiver)
        menuReceiver (menu);
    else
        CQ7Popups::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (target));
}

void GlobalSettingsPanel::paint (juce::Graphics& g)
{
    // Matched to headings by index, so the order must follow the groups laid out in resized().
    static const char* const names[] = { "File", "View", "Global", "System" };
    g.setFont (CQ7Fonts::bold (11.5f).withExtraKerningFactor (0.04f));
    for (size_t i = 0; i < headings.size(); ++i)
    {
        const auto& r = headings[i];
        // A heading is empty before the first layout, or when the panel is too low to reach it.
        if (r.isEmpty())
            continue;
        g.setColour (juce::Colour (0xfff3f6f9));
        g.drawText (juce::String (names[i]).toUpperCase(), r, juce::Justification::centredLeft, false);
        // A dark line above a light one makes a groove along the heading's bottom edge; a heading
        // from y 10 to 26 gets them at 24 and 25.
        g.setColour (juce::Colour (0xa6000000));
        g.fillRect (r.getX(), r.getBottom() - 2, r.getWidth(), 1);
        g.setColour (juce::Colour (0x14ffffff));
        g.fillRect (r.getX(), r.getBottom() - 1, r.getWidth(), 1);
    }
}

void GlobalSettingsPanel::resized()
{
    const int w = juce::jmax (getWidth() - 20, 0);
    juce::Rectangle<int> area (10, 10, w, juce::jmax (getHeight() - 20, 0));
    // Each call cuts the next strip off the top of the shared area, so the order of the calls
    // below is the order on screen. Once the height runs out, strips come back empty rather than
    // overlapping.
    const auto row = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };
    const auto gap = [&row] { row (4); };

    // At a width of 220, w is 200 and each half 100. With 2 pixels off each side, the left column
    // starts at 12 and the right one at 112, both 96 wide.
    const int leftW = w / 2;
    const auto left = [leftW] (juce::Rectangle<int> r)
    { return juce::Rectangle<int> (r.getX() + 2, r.getY(), juce::jmax (leftW - 4, 0), r.getHeight()); };
    const auto right = [leftW, w] (juce::Rectangle<int> r)
    { return juce::Rectangle<int> (r.getX() + leftW + 2, r.getY(), juce::jmax (w - leftW - 4, 0), r.getHeight()); };
    const auto comboIn = [&right] (juce::Rectangle<int> r)
    {
        auto c = right (r);
        // Leaves 4 pixels above and below, so a combo box is 22 high in a row of 30.
        return juce::Rectangle<int> (c.getX(), c.getY() + 4, c.getWidth(), juce::jmax (c.getHeight() - 8, 0));
    };
    const auto led = [w] (juce::ToggleButton& b, juce::Rectangle<int> r)
    {
        const int h = juce::jmin (20, r.getHeight());
        const int natural = CQ7LookAndFeel::ledNaturalWidth (b.getButtonText());
        // The toggle sits on the row's bottom edge, 20 high in a row of 30, and is no wider than
        // it needs, so the blank rest of the row does not take clicks.
        b.setBounds (r.getX(), r.getBottom() - h, juce::jmin (natural, w), h);
    };

    headings[0] = row (16);
    gap();
    const auto fileRow = row (30);
    save.setBounds (left (fileRow));
    load.setBounds (right (fileRow));
    gap();
    headings[1] = row (16);
    gap();
    led (keyboard, row (30));
    gap();
    const auto sizeRow = row (30);
    sizeCaption.setBounds (left (sizeRow));
    size.setBounds (comboIn (sizeRow));
    gap();
    headings[2] = row (16);
    gap();
    for (auto* control : controls)
    {
        control->setBounds (row (30));
        gap();
    }
    const auto voicesRow = row (30);
    voicesCaption.setBounds (left (voicesRow));
    voices.setBounds (comboIn (voicesRow));
    gap();
    headings[3] = row (16);
    gap();
    led (multicore, row (30));
}

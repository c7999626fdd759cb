/*
 * Lays out and paints the feedback form and turns its presses into requests to the owner. Edits
 * switch Send on or off, and send() hands the category word and trimmed text to onSubmit without
 * closing anything. Cancel and outside presses both end in requestCloseAsync(); outsideClose tells
 * them apart and is set before the call is posted, so it is settled when onClose runs. The dialog
 * is also a global mouse listener, so its mouse handlers hear other components' events and sort
 * them by eventComponent.
 */
#include "ui/editor/FeedbackDialog.h"

#include "CQ7ServiceSettings.h"
#include "CQ7Version.h"
#include "online/CQ7Net.h"
#include "platform/CQ7WebPage.h"
#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"
#include "ui/editor/ElevationShadow.h"

#include <algorithm>

namespace
{
constexpr juce::uint32 kGrey = 0xffaeb6c1;
constexpr juce::uint32 kWhite = 0xfff3f6f9;
} // namespace

FeedbackDialog::FeedbackDialog()
{
    setLookAndFeel (&lookAndFeel);
    setOpaque (false);

    categoryLabel.setText ("Category", juce::dontSendNotification);
    categoryLabel.setFont (CQ7Fonts::body (11.0f));
    categoryLabel.setColour (juce::Label::textColourId, juce::Colour (kGrey));
    addAndMakeVisible (categoryLabel);

    categoryBox.addItem ("Feature request", 1);
    categoryBox.addItem ("Bug report", 2);
    categoryBox.addItem ("Other", 3);
    // Starts on a real item: with nothing selected the id would be 0, which categoryWord() turns
    // into "other".
    categoryBox.setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (categoryBox);

    messageEditor.setMultiLine (true, true);
    messageEditor.setReturnKeyStartsNewLine (true);
    messageEditor.setFont (CQ7Fonts::body (13.0f));
    messageEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff13161a));
    messageEditor.setTextToShowWhenEmpty ("Tell us your feedback or describe a bug (max 4000 chars)",
                                          juce::Colour (kGrey));
    messageEditor.setInputRestrictions (kMaxChars);
    // The same trimmed test as in send(), so blanks and line breaks alone leave Send off. After a
    // send, the next edit that leaves some text switches it on again.
    messageEditor.onTextChange = [this] { sendButton.setEnabled (messageEditor.getText().trim().isNotEmpty()); };
    addAndMakeVisible (messageEditor);

    sendButton.setButtonText ("Send");
    sendButton.setEnabled (false);
    sendButton.onClick = [this] { send(); };
    addAndMakeVisible (sendButton);

    cancelButton.setButtonText ("Cancel");
    cancelButton.onClick = [this]
    {
        // Clears the mark of an earlier outside press, in case that request left the dialog open.
        outsideClose = false;
        requestCloseAsync();
    };
    addAndMakeVisible (cancelButton);

    supportButton.setButtonText ("Support");
    supportButton.onClick = [] { CQ7WebPage::open (contactUrl()); };
    addAndMakeVisible (supportButton);

    // One loop turn later, so the press that opened the dialog is not an outside press.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<FeedbackDialog> (this)]
        {
            if (safe != nullptr)
                juce::Desktop::getInstance().addGlobalMouseListener (safe.getComponent());
        });
}

FeedbackDialog::~FeedbackDialog()
{
    // lookAndFeel is a member and is destroyed after this body, so the component must let go of it
    // first.
    setLookAndFeel (nullptr);
    // Has no effect if the dialog goes before the constructor's posted call has added the
    // listener.
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

juce::String FeedbackDialog::categoryWord (int id)
{
    // The ids are those given to categoryBox in the constructor and must stay in step with them.
    if (id == 1)
        return "feature";
    return id == 2 ? "bug" : "other";
}

juce::String FeedbackDialog::payloadJson (const juce::String& category, const juce::String& message,
                                          const juce::String& pluginVersion, const juce::String& osName,
                                          const juce::String& dawName)
{
    auto* object = new juce::DynamicObject();
    // The var holds a counted reference, so it owns the object and frees it on return; the raw
    // pointer is good only while the var lives.
    const juce::var document (object);
    object->setProperty ("category", category);
    object->setProperty ("message", message);
    object->setProperty ("plugin_version", pluginVersion);
    object->setProperty ("os_name", osName);
    if (dawName.isNotEmpty())
        object->setProperty ("daw_name", dawName);
    return CQ7Net::jsonBody (document);
}

juce::String FeedbackDialog::contactUrl()
{
    return "https://" + juce::String (CQ7ServiceSettings::websiteHost) + "/contact";
}

void FeedbackDialog::send()
{
    if (onSubmit == nullptr)
        return;
    const auto text = messageEditor.getText().trim();
    if (text.isEmpty())
        return;
    // Both buttons change before the owner is called, so a second click cannot send the same text
    // again, and whatever the owner does to the buttons in onSubmit is not overwritten here.
    sendButton.setEnabled (false);
    cancelButton.setButtonText ("Close");
    onSubmit (categoryWord (categoryBox.getSelectedId()), text);
}

void FeedbackDialog::requestCloseAsync()
{
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<FeedbackDialog> (this)]
        {
            // Several requests can be queued, for example by two quick outside presses. Once the
            // first has destroyed the dialog, the pointer is null and the rest do nothing.
            if (safe != nullptr && safe->onClose != nullptr)
            {
                // The call destroys the dialog and with it onClose.
                auto close = safe->onClose;
                close();
            }
        });
}

//==============================================================================
bool FeedbackDialog::isInside (const juce::Component* c) const
{
    // isParentOf() looks through all levels, so components nested inside the editor or the combo
    // box count as inside too. It is false for the dialog itself, hence the first test.
    return c == this || isParentOf (c);
}

void FeedbackDialog::mouseMove (const juce::MouseEvent& e)
{
    // For another component's event, e.x and e.y are relative to that component, so comparing them
    // with this strip would mean nothing.
    if (e.eventComponent != this)
        return;
    const bool onStrip = e.y >= 0 && e.y < kTopStrip && e.x >= 0 && e.x < getWidth();
    setMouseCursor (onStrip ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

void FeedbackDialog::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this && e.y >= 0 && e.y < kTopStrip && e.x >= 0 && e.x < getWidth())
    {
        dragging = true;
        // Keeps the pointer's distance from the window's corner. Pressed at (500, 300) with the
        // window at (450, 290) it is (50, 10), and a drag to (520, 310) then puts the window at
        // (470, 300).
        dragOffset = e.getScreenPosition() - getTopLevelComponent()->getScreenPosition();
        return;
    }
    // An open pop-up (the category list) takes its own presses. A press outside the list dismisses
    // it before this listener hears the press, but the box learns of that only later.
    if (juce::Component::getCurrentlyModalComponent() != nullptr || categoryBox.isPopupActive())
        return;
    if (e.eventComponent == nullptr || isInside (e.eventComponent))
        return;
    outsideClose = true;
    requestCloseAsync();
}

void FeedbackDialog::mouseDrag (const juce::MouseEvent& e)
{
    // Only a press on the strip sets dragging, so a drag that began on the form below it moves
    // nothing.
    if (e.eventComponent == this && dragging)
        getTopLevelComponent()->setTopLeftPosition (e.getScreenPosition() - dragOffset);
}

void FeedbackDialog::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

//==============================================================================
void FeedbackDialog::resized()
{
    // The fixed rows are cut from the top and bottom first and the editor takes the rest. At 440 x
    // 360 the area is 412 x 300 below the title; buttons, version line, note and their gaps take
    // 96 and the category row with its gap 36, leaving the editor 412 x 168.
    auto area = getLocalBounds().reduced (14);
    area.removeFromTop (32);

    auto buttons = area.removeFromBottom (30);
    sendButton.setBounds (buttons.removeFromRight (80));
    buttons.removeFromRight (8);
    cancelButton.setBounds (buttons.removeFromRight (80));
    supportButton.setBounds (buttons.removeFromLeft (90));

    area.removeFromBottom (6);
    versionArea = area.removeFromBottom (16);
    area.removeFromBottom (8);
    noteArea = area.removeFromBottom (28);
    area.removeFromBottom (8);

    auto row = area.removeFromTop (28);
    categoryLabel.setBounds (row.removeFromLeft (70));
    categoryBox.setBounds (row);
    area.removeFromTop (8);
    messageEditor.setBounds (area);
}

void FeedbackDialog::paint (juce::Graphics& g)
{
    CQ7Neu::fillGround (g, getLocalBounds().toFloat());

    const int w = getWidth();
    const int h = getHeight();
    const auto card = getLocalBounds().reduced (4).toFloat();
    // The card is inset by 4 on each side, so a dialog under 12 pixels either way gets only the
    // ground. The shadow goes first because the surface is painted over it.
    if (card.getWidth() >= 4.0f && card.getHeight() >= 4.0f)
    {
        CQ7Elevation::draw (g, card, 8.0f, CQ7Elevation::depthFactor (CQ7Neu::physicalScale (g), 4.0f));
        CQ7Neu::fillSurface (g, card, 8.0f, 1.0f);
    }

    g.setColour (juce::Colour (kWhite));
    g.setFont (CQ7Fonts::heading (16.0f));
    g.drawText ("Help and feedback", 14, 0, std::max (w - 28, 0), std::min (h, 32), juce::Justification::centredLeft,
                true);

    g.setColour (juce::Colour (kGrey));
    g.setFont (CQ7Fonts::body (10.5f));
    g.drawFittedText ("Plugin version, OS name, and DAW name are sent together with your message.", noteArea,
                      juce::Justification::centredLeft, 2);
    g.setFont (CQ7Fonts::mono (10.0f));
    g.drawFittedText (juce::String ("CQ-7 v") + CQ7Version::kText, versionArea, juce::Justification::centredLeft, 1);
}

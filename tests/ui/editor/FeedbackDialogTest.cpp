// The feedback dialog on its own: its rectangles, when Send is enabled, the length limit, the
// category words and the document it sends.

#include "ui/editor/FeedbackDialog.h"

#include "CQ7ServiceSettings.h"
#include "CQ7Version.h"
#include "online/CQ7ReportEnvironment.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;

// Keys in the order the document holds them.
juce::StringArray keysOf (const juce::String& json)
{
    juce::StringArray keys;
    const auto parsed = juce::JSON::parse (json);
    // Text that does not parse to an object gives a null pointer here and so an empty list, which
    // fails the comparison in the caller without a crash.
    if (auto* object = parsed.getDynamicObject())
        for (const auto& property : object->getProperties())
            keys.add (property.name.toString());
    return keys;
}
} // namespace

TEST (FeedbackDialog, RectanglesAt440x360)
{
    // Declared before the dialog so that it is destroyed after it: JUCE components need the
    // message manager for their whole life.
    juce::ScopedJuceInitialiser_GUI gui;
    FeedbackDialog d;
    d.setBounds (0, 0, 440, 360);
    // Send ends at 346 + 80 = 426, which is 14 px from the right edge, and Cancel ends at 338, 8
    // px before Send.
    EXPECT_EQ (d.sendButton.getBounds(), R (346, 316, 80, 30));
    EXPECT_EQ (d.cancelButton.getBounds(), R (258, 316, 80, 30));
    EXPECT_EQ (d.supportButton.getBounds(), R (14, 316, 90, 30));
    EXPECT_EQ (d.getVersionArea(), R (14, 294, 412, 16));
    EXPECT_EQ (d.getNoteArea(), R (14, 258, 412, 28));
    EXPECT_EQ (d.categoryLabel.getBounds(), R (14, 46, 70, 28));
    EXPECT_EQ (d.categoryBox.getBounds(), R (84, 46, 342, 28));
    // Spans y 82 to 250, which leaves 8 px below the category row ending at 74 and 8 px above the
    // note starting at 258.
    EXPECT_EQ (d.messageEditor.getBounds(), R (14, 82, 412, 168));
}

TEST (FeedbackDialog, SendOnlyForNonBlankTextAndAtMost4000Characters)
{
    juce::ScopedJuceInitialiser_GUI gui;
    FeedbackDialog d;
    d.setBounds (0, 0, 440, 360);
    EXPECT_FALSE (d.sendButton.isEnabled());
    EXPECT_EQ (d.categoryBox.getSelectedId(), 1);

    d.messageEditor.insertTextAtCaret ("   \n\t ");
    CQ7Test::pumpMessages(); // the editor tells of changes from a posted call
    EXPECT_FALSE (d.sendButton.isEnabled());
    d.messageEditor.insertTextAtCaret ("x");
    CQ7Test::pumpMessages();
    EXPECT_TRUE (d.sendButton.isEnabled());
    // Going back to blank text must turn Send off again, so the check has to run on every change.
    d.messageEditor.setText ("  ", true);
    CQ7Test::pumpMessages();
    EXPECT_FALSE (d.sendButton.isEnabled());

    d.messageEditor.setText ({}, true);
    d.messageEditor.insertTextAtCaret (juce::String::repeatedString ("a", 4000));
    // No messages are pumped here: the limit acts while text is inserted, not in the posted change
    // call.
    EXPECT_EQ (d.messageEditor.getText().length(), 4000);
    d.messageEditor.insertTextAtCaret ("b");
    EXPECT_EQ (d.messageEditor.getText().length(), 4000);
    // The length alone would not show whether the new character was refused or had pushed out an
    // old one.
    EXPECT_FALSE (d.messageEditor.getText().containsChar ('b'));

    // Send hands the category word and the trimmed text over once, then waits.
    juce::StringArray sent;
    // Both strings go into one list, so a second submission would show as four entries.
    d.onSubmit = [&sent] (juce::String category, juce::String message)
    {
        sent.add (category);
        sent.add (message);
    };
    d.messageEditor.setText ("  it hums \n", true);
    CQ7Test::pumpMessages();
    // Chosen without a notification, so the word has to come from the box itself when Send is
    // clicked.
    d.categoryBox.setSelectedId (2, juce::dontSendNotification);
    // triggerClick posts the click, so nothing has been submitted until the messages are pumped.
    d.sendButton.triggerClick();
    CQ7Test::pumpMessages();
    EXPECT_EQ (sent, juce::StringArray ("bug", "it hums"));
    // The text is still not blank, yet Send stays off, so the same report cannot be submitted
    // twice.
    EXPECT_FALSE (d.sendButton.isEnabled());
    EXPECT_EQ (d.cancelButton.getButtonText(), "Close");
}

TEST (FeedbackDialog, CategoryWords)
{
    // A JUCE combo box reports id 0 when nothing is selected. That and ids outside the list fall
    // back to "other".
    const std::pair<int, const char*> cases[] = {
        { 1, "feature" }, { 2, "bug" }, { 3, "other" }, { 0, "other" }, { 7, "other" }
    };
    for (const auto& [id, word] : cases)
        EXPECT_EQ (FeedbackDialog::categoryWord (id), word) << id;
}

TEST (FeedbackDialog, PayloadTable)
{
    struct Case
    {
        juce::String message;
        juce::String daw;
        juce::StringArray keys;
        juce::String sentMessage;
    };
    const juce::StringArray all ("category", "message", "plugin_version", "os_name", "daw_name");
    // An empty host name leaves its key out of the document, while "Unknown" is sent like any
    // other name.
    const juce::StringArray noDaw ("category", "message", "plugin_version", "os_name");
    // The third row keeps tab, line feed and carriage return but loses characters 7 and 0x1b, so
    // "d", "e" and "f" close up. Those two are joined on separately because a hex escape in a
    // literal would swallow the "e" or "f" after it as further digits. The last row checks that
    // quotes, a backslash and an accented letter survive escaping and parsing.
    const Case cases[] = {
        { "Hello", "Unknown", all, "Hello" },
        { "Hello", "", noDaw, "Hello" },
        { juce::String ("a\tb\nc\rd") + juce::String::charToString (7) + "e" + juce::String::charToString (0x1b) + "f",
          "Bitwig Studio", all, "a\tb\nc\rdef" },
        { juce::String::fromUTF8 ("caf\xc3\xa9 \"quoted\" \\"), "Unknown", all,
          juce::String::fromUTF8 ("caf\xc3\xa9 \"quoted\" \\") },
    };
    for (const auto& c : cases)
    {
        const auto json = FeedbackDialog::payloadJson ("feature", c.message, CQ7Version::kText, "Linux", c.daw);
        EXPECT_EQ (keysOf (json), c.keys) << json;
        const auto parsed = juce::JSON::parse (json);
        EXPECT_EQ (parsed["category"].toString(), "feature");
        EXPECT_EQ (parsed["message"].toString(), c.sentMessage);
        // Written out here, not taken from kText, so a change of version has to be made in this
        // line too.
        EXPECT_EQ (parsed["plugin_version"].toString(), "1.0.2");
        EXPECT_EQ (parsed["os_name"].toString(), "Linux");
        EXPECT_TRUE (parsed["message"].isString());
    }
    // Expects a Linux run in a process that is not recognised as a host.
    EXPECT_EQ (CQ7ReportEnvironment::osName(), "Linux");
    EXPECT_EQ (CQ7ReportEnvironment::dawName(), "Unknown");
    EXPECT_EQ (FeedbackDialog::contactUrl(), "https://" + juce::String (CQ7ServiceSettings::websiteHost) + "/contact");
}

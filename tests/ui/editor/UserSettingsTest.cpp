// The per-user settings file: how its texts read, what a change writes and keeps, and what happens
// while another instance holds the file's lock.

#include "ui/editor/CQ7UserSettings.h"

#include "processor/PluginProcessor.h"

#include "support/FreshUserSettings.h"
#include "support/LockHolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
const juce::String kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";

struct UserSettings : ::testing::Test
{
    CQ7Test::FreshUserSettings settings;

    void writeFile (const juce::String& text) const
    {
        ASSERT_TRUE (settings.file().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (settings.file().replaceWithText (text, false, false, nullptr));
    }

    // A root "CQ7USER" with one attribute, written as the framework writes it (quotes escaped).
    void writeAttribute (const char* key, const juce::String& text) const
    {
        juce::XmlElement root ("CQ7USER");
        root.setAttribute (key, text);
        ASSERT_TRUE (settings.file().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (root.writeTo (settings.file()));
    }

    juce::String fileText() const { return settings.file().loadFileAsString(); }
};

struct Reading
{
    const char* key;
    const char* text;
    int expected; // the getter's value; bools as 0 and 1
};

int readBack (const char* key)
{
    const juce::String k (key);
    if (k == "UiScale")
        return CQ7UserSettings::uiScale();
    if (k == "ShowKeyboard")
        return CQ7UserSettings::showKeyboard() ? 1 : 0;
    if (k == "Multicore")
        return CQ7UserSettings::multicore() ? 1 : 0;
    const juce::ScopedLock guard (CQ7UserSettings::detail::mutex());
    CQ7UserSettings::detail::loadIfNeeded();
    return CQ7UserSettings::detail::state().aiConsent ? 1 : 0;
}
} // namespace

TEST_F (UserSettings, TextsReadByTheirRules)
{
    const Reading table[] = {
        { "UiScale", " 150 ", 150 }, { "UiScale", "0150", 150 },   { "UiScale", "75", 75 },
        { "UiScale", "200", 200 },   { "UiScale", "74", 100 },     { "UiScale", "201", 100 },
        { "UiScale", "1500", 100 },  { "UiScale", "12345", 100 },  { "UiScale", "-80", 100 },
        { "UiScale", "100.0", 100 }, { "UiScale", "", 100 },       { "UiScale", "1e2", 100 },
        { "ShowKeyboard", "0", 0 },  { "ShowKeyboard", " 0 ", 0 }, { "ShowKeyboard", "false", 1 },
        { "ShowKeyboard", "no", 1 }, { "ShowKeyboard", "", 1 },    { "ShowKeyboard", "00", 1 },
        { "Multicore", "0", 0 },     { "Multicore", "1", 1 },      { "Multicore", "off", 1 },
        { "AiConsent", "1", 1 },     { "AiConsent", " 1 ", 1 },    { "AiConsent", "yes", 0 },
        { "AiConsent", "true", 0 },  { "AiConsent", "", 0 },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (juce::String (row.key) + "=\"" + row.text + "\"");
        settings.reload();
        writeAttribute (row.key, row.text);
        EXPECT_EQ (readBack (row.key), row.expected);
    }

    // A missing attribute reads as empty text.
    settings.reload();
    writeFile ("<CQ7USER Other=\"0\"/>");
    EXPECT_TRUE (CQ7UserSettings::showKeyboard());
    EXPECT_TRUE (CQ7UserSettings::multicore());
    EXPECT_EQ (CQ7UserSettings::uiScale(), 100);
}

TEST_F (UserSettings, NoFileGivesDefaultsAndTheFirstChangeWritesOnlyItsAttribute)
{
    EXPECT_TRUE (CQ7UserSettings::showKeyboard());
    EXPECT_TRUE (CQ7UserSettings::multicore());
    EXPECT_EQ (CQ7UserSettings::uiScale(), 100);
    EXPECT_FALSE (readBack ("AiConsent"));

    // Values equal to the defaults change nothing, so nothing is created.
    CQ7UserSettings::setUiScale (100);
    CQ7UserSettings::setShowKeyboard (true);
    EXPECT_FALSE (settings.file().getParentDirectory().exists());

    CQ7UserSettings::setUiScale (125);
    EXPECT_EQ (fileText(), kHeader + "<CQ7USER UiScale=\"125\"/>\r\n");
    EXPECT_EQ (CQ7UserSettings::uiScale(), 125);

    // The next attribute goes after the first; a changed one keeps its place.
    CQ7UserSettings::setShowKeyboard (false);
    CQ7UserSettings::setUiScale (150);
    EXPECT_EQ (fileText(), kHeader + "<CQ7USER UiScale=\"150\" ShowKeyboard=\"0\"/>\r\n");

    settings.reload();
    EXPECT_FALSE (CQ7UserSettings::showKeyboard());
    EXPECT_EQ (CQ7UserSettings::uiScale(), 150);
    EXPECT_TRUE (CQ7UserSettings::multicore());
}

TEST_F (UserSettings, AWriteKeepsTheRootTagAndEverythingItDoesNotOwn)
{
    writeFile ("<?xml version=\"1.0\"?>\n<cq7user Theme=\"dark\" UiScale=\"150\"><Window x=\"3\"/></cq7user>\n");
    EXPECT_EQ (CQ7UserSettings::uiScale(), 150);

    CQ7UserSettings::setMulticore (false);
    const auto root = juce::parseXML (settings.file());
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "cq7user");
    EXPECT_EQ (root->getStringAttribute ("Theme"), "dark");
    EXPECT_EQ (root->getStringAttribute ("UiScale"), "150");
    EXPECT_EQ (root->getStringAttribute ("Multicore"), "0");
    ASSERT_NE (root->getChildByName ("Window"), nullptr);
    EXPECT_EQ (root->getChildByName ("Window")->getIntAttribute ("x"), 3);
}

TEST_F (UserSettings, AFileThatIsNotOursGivesDefaultsAndIsReplacedByTheNextChange)
{
    const char* contents[] = {
        "<CQ7USER UiScale=\"150 ShowKeyboard=\"0/>",     // unmatched quotes
        "<CQ7USER ShowKeyboard=\"0\" UiScale \"150\"/>", // no "="
        "<OTHER UiScale=\"150\" ShowKeyboard=\"0\"/>",   "not xml at all", "",
    };
    for (const char* text : contents)
    {
        SCOPED_TRACE (text);
        settings.reload();
        writeFile (text);
        EXPECT_EQ (CQ7UserSettings::uiScale(), 100);
        EXPECT_TRUE (CQ7UserSettings::showKeyboard());

        CQ7UserSettings::setMulticore (false);
        EXPECT_EQ (fileText(), kHeader + "<CQ7USER Multicore=\"0\"/>\r\n");
    }
}

TEST_F (UserSettings, ASetterEqualToTheCacheLeavesTheFileAlone)
{
    writeAttribute ("UiScale", "150");
    EXPECT_EQ (CQ7UserSettings::uiScale(), 150);

    // Another process changes the file; this one still holds 150 and never reloads.
    writeFile ("<CQ7USER UiScale=\"175\"/>");
    const auto before = fileText();
    CQ7UserSettings::setUiScale (150);
    EXPECT_EQ (fileText(), before);
    EXPECT_EQ (CQ7UserSettings::uiScale(), 150);

    // A change writes its own attribute over what the file holds now.
    CQ7UserSettings::setShowKeyboard (false);
    EXPECT_EQ (fileText(), kHeader + "<CQ7USER UiScale=\"175\" ShowKeyboard=\"0\"/>\r\n");
}

TEST_F (UserSettings, AFailedWriteKeepsTheValueAndTheSameChoiceWritesItLater)
{
    // A folder with something in it where the file should be: nothing can be written.
    ASSERT_TRUE (settings.file().getChildFile ("keep").create().wasOk());
    CQ7UserSettings::setMulticore (false);
    EXPECT_FALSE (CQ7UserSettings::multicore());
    EXPECT_TRUE (settings.file().isDirectory());

    ASSERT_TRUE (settings.file().deleteRecursively());
    CQ7UserSettings::setMulticore (false);
    EXPECT_EQ (fileText(), kHeader + "<CQ7USER Multicore=\"0\"/>\r\n");

    // Written once: the same choice again is a no-op.
    ASSERT_TRUE (settings.file().replaceWithText ("<CQ7USER Multicore=\"1\"/>"));
    CQ7UserSettings::setMulticore (false);
    EXPECT_EQ (fileText(), "<CQ7USER Multicore=\"1\"/>");
}

TEST_F (UserSettings, ALockHeldElsewhereMeansDefaultsAndAChangeWrittenOnceItIsFree)
{
    writeFile ("<CQ7USER ShowKeyboard=\"0\" UiScale=\"150\"/>");
    const auto before = fileText();

    CQ7Test::LockHolder holder;
    ASSERT_TRUE (holder.start ("CQ7UserSettingsLock"));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (CQ7UserSettings::showKeyboard());
    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_GE (waited, 1990.0);
    EXPECT_LT (waited, 4000.0);
    EXPECT_EQ (CQ7UserSettings::uiScale(), 100);

    // In force in this process at once, but not written.
    CQ7UserSettings::setUiScale (125);
    EXPECT_EQ (CQ7UserSettings::uiScale(), 125);
    EXPECT_EQ (fileText(), before);

    ASSERT_TRUE (holder.kill());
    ASSERT_TRUE (holder.waitForExit (5000));

    // The same call once the lock is free writes it, next to what the file already held.
    CQ7UserSettings::setUiScale (125);
    EXPECT_EQ (fileText(), kHeader + "<CQ7USER ShowKeyboard=\"0\" UiScale=\"125\"/>\r\n");
    // The cache is not reloaded: the keyboard stays on for the life of this process.
    EXPECT_TRUE (CQ7UserSettings::showKeyboard());
}

TEST_F (UserSettings, TheProcessorTakesMulticoreFromTheSettings)
{
    juce::ScopedJuceInitialiser_GUI gui;
    {
        CaldrixAudioProcessor processor;
        EXPECT_TRUE (processor.getMulticore()) << "no file";
    }

    settings.reload();
    writeAttribute ("Multicore", "0");
    {
        CaldrixAudioProcessor processor;
        EXPECT_FALSE (processor.getMulticore()) << "\"Multicore\" \"0\"";
    }

    // A change made earlier in this process wins over the file.
    CQ7UserSettings::setMulticore (true);
    writeAttribute ("Multicore", "0");
    {
        CaldrixAudioProcessor processor;
        EXPECT_TRUE (processor.getMulticore()) << "set in this process";
    }
}

TEST_F (UserSettings, GettersAndSettersOnTwoThreads)
{
    constexpr int kRounds = 40;
    std::atomic<bool> go { false };
    std::thread scaler (
        [&go]
        {
            while (! go.load())
                std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i)
            {
                CQ7UserSettings::setUiScale (75 + (i % 5) * 25);
                EXPECT_GE (CQ7UserSettings::uiScale(), 75);
                (void) CQ7UserSettings::showKeyboard();
            }
            CQ7UserSettings::setUiScale (175);
        });
    std::thread switcher (
        [&go]
        {
            while (! go.load())
                std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i)
            {
                CQ7UserSettings::setShowKeyboard (i % 2 == 0);
                CQ7UserSettings::setMulticore (i % 3 == 0);
                (void) CQ7UserSettings::uiScale();
            }
            CQ7UserSettings::setShowKeyboard (false);
            CQ7UserSettings::setMulticore (false);
        });
    go.store (true);
    scaler.join();
    switcher.join();

    // Every write kept the other thread's attributes: the file holds each last choice.
    settings.reload();
    EXPECT_EQ (CQ7UserSettings::uiScale(), 175);
    EXPECT_FALSE (CQ7UserSettings::showKeyboard());
    EXPECT_FALSE (CQ7UserSettings::multicore());
}

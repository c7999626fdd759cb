// The per-user settings file against the shared hostile corpus: every item refused with a reason
// naming the file, quickly, in little memory, leaving every stored file as it was; a later change
// replaces the refused file; the editor's banner names it.

#include "ui/editor/CQ7UserSettings.h"

#include "CQ7Limits.h"
#include "support/EditorRig.h"
#include "support/FreshUserSettings.h"
#include "support/HostileCorpus.h"
#include "support/StandardErrorCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
namespace Hostile = CQ7Test::Hostile;

// Another stored file beside the settings, which no read may touch.
void storeNeighbour (const juce::File& folder)
{
    // create() also makes missing parent folders, so the settings folder exists from here on.
    ASSERT_TRUE (folder.getChildFile ("Presets/User/Kept.json").create().wasOk());
    ASSERT_TRUE (folder.getChildFile ("Presets/User/Kept.json").replaceWithText ("{\"formatVersion\": 2}"));
}
} // namespace

TEST (HostileFiles, SettingsRefusesEveryItem)
{
    for (const auto& item : Hostile::corpusUnder (Hostile::Format::xml, (std::size_t) CQ7Limits::kMaxSettingsFileBytes))
    {
        SCOPED_TRACE (item.name);
        // Made anew for each item, so a value or refusal remembered from one cannot answer for the
        // next.
        CQ7Test::FreshUserSettings settings;
        const auto folder = settings.file().getParentDirectory();
        storeNeighbour (folder);
        ASSERT_TRUE (Hostile::plant (item, settings.file()));
        // Taken after planting, so the later comparison covers the refused file itself as well as
        // its neighbour: reading may not repair, rename or delete it.
        const auto before = Hostile::snapshot (folder);

        CQ7Test::StandardErrorCapture errors;
        // These start as the opposite of the expected defaults (true, true and 100), so each read
        // has to really deliver its value.
        bool multicore = false, keyboard = false;
        int scale = 0;
        // The three reads are timed together, so refusing the file must stay cheap across all of
        // them.
        const auto cost = Hostile::measure (
            [&]
            {
                multicore = CQ7UserSettings::multicore();
                keyboard = CQ7UserSettings::showKeyboard();
                scale = CQ7UserSettings::uiScale();
            });
        // Capture ends before the checks, so their own failure output cannot get into the text
        // being searched.
        const auto diagnostics = errors.finish();

        EXPECT_TRUE (multicore);
        EXPECT_TRUE (keyboard);
        EXPECT_EQ (scale, 100);
        EXPECT_TRUE (CQ7UserSettings::refusal().startsWith ("UserSettings.xml ")) << CQ7UserSettings::refusal();
        EXPECT_NE (diagnostics.find ("CQ7 settings: UserSettings.xml "), std::string::npos) << diagnostics;
        // The time limit depends on the item, while the memory limit below is the same for all of
        // them.
        EXPECT_LT (cost.seconds, Hostile::secondsAllowed (item));
        EXPECT_LT (cost.residentGrowthMB, 64.0);
        EXPECT_TRUE (Hostile::snapshot (folder) == before);
    }
}

// A refused file must not block later changes: the setter writes a new file in its place, and the
// old refusal is dropped.
TEST (HostileFiles, SettingsChangeReplacesARefusedFile)
{
    for (const auto* name : { "nested-1e5", "named-pipe", "dev-zero-link", "300-MB", "external-dtd" })
    {
        SCOPED_TRACE (name);
        CQ7Test::FreshUserSettings settings;
        for (const auto& item : Hostile::corpus (Hostile::Format::xml))
            if (item.name == name)
            {
                ASSERT_TRUE (Hostile::plant (item, settings.file()));
            }

        const CQ7Test::StandardErrorCapture errors;
        // No getter runs first, so the setter itself is the first to meet the bad file.
        const auto cost = Hostile::measure ([] { CQ7UserSettings::setUiScale (150); });
        EXPECT_LT (cost.seconds, 2.0);
        EXPECT_TRUE (CQ7UserSettings::refusal().isEmpty());
        // Reading the path back works only if an ordinary file is there now, even where a pipe or
        // a link was planted.
        const auto written = juce::XmlDocument::parse (settings.file().loadFileAsString());
        ASSERT_NE (written, nullptr);
        EXPECT_EQ (written->getTagName(), "CQ7USER");
        EXPECT_EQ (written->getStringAttribute ("UiScale"), "150");
        // A single attribute shows that nothing of the refused file was carried over.
        EXPECT_EQ (written->getNumAttributes(), 1);
    }
}

// Within the caps a file reads and keeps what it holds as before: other attributes, children and
// their attributes, quotes and references in values.
TEST (HostileFiles, SettingsWithinTheCapsKeepWhatTheyHold)
{
    CQ7Test::FreshUserSettings settings;
    ASSERT_TRUE (settings.file().getParentDirectory().createDirectory().wasOk());
    // Valid but untidy on purpose: a lower-case root, blank lines, single quotes, a character
    // reference and spaces around the number, which must still read as 125.
    ASSERT_TRUE (settings.file().replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<cq7user Other='a &amp; &#x263A; &quot;b&quot;' "
        "UiScale=\" 125 \">\r\n  <Child Name=\"x\"><Deeper/></Child>\r\n  <Second/>\r\n</cq7user>\r\n"));
    EXPECT_EQ (CQ7UserSettings::uiScale(), 125);
    EXPECT_TRUE (CQ7UserSettings::refusal().isEmpty());

    // Changing one setting rewrites the file, and the checks below look for everything else that
    // it held.
    CQ7UserSettings::setShowKeyboard (false);
    const auto written = juce::XmlDocument::parse (settings.file().loadFileAsString());
    ASSERT_NE (written, nullptr);
    // References come back as the characters they stand for: &#x263A; is the three UTF-8 bytes
    // here.
    EXPECT_EQ (written->getStringAttribute ("Other"), juce::String::fromUTF8 ("a & \xe2\x98\xba \"b\""));
    EXPECT_EQ (written->getStringAttribute ("ShowKeyboard"), "0");
    ASSERT_EQ (written->getNumChildElements(), 2);
    EXPECT_EQ (written->getChildElement (0)->getStringAttribute ("Name"), "x");
    EXPECT_NE (written->getChildElement (0)->getChildByName ("Deeper"), nullptr);
    EXPECT_EQ (written->getChildElement (1)->getTagName(), "Second");

    // A file of the cap's size in attributes reads in time.
    std::string many = "<CQ7USER";
    // Stopping 32 bytes early leaves room for the 16 byte ending and for the last attribute
    // running a few bytes over. UiScale comes last, so all the others have to be read before it.
    for (int i = 0; many.size() < (size_t) CQ7Limits::kMaxSettingsFileBytes - 32; ++i)
        many += " a" + std::to_string (i) + "=\"\"";
    many += " UiScale=\"175\"/>";
    // Drops the remembered values; otherwise the getter would still return 125. The file is read
    // again at the next getter, so it can be replaced after this call.
    settings.reload();
    ASSERT_TRUE (settings.file().replaceWithText (many));
    int scale = 0;
    EXPECT_LT (Hostile::measure ([&] { scale = CQ7UserSettings::uiScale(); }).seconds, 1.0);
    EXPECT_EQ (scale, 175);
}

TEST (HostileFiles, SettingsRefusalShowsInTheEditorsBanner)
{
    CQ7Test::EditorRig rig;
    const auto file = CQ7UserSettings::detail::settingsFile();
    ASSERT_TRUE (
        Hostile::plant ({ "nested", Hostile::Kind::bytes, Hostile::nested (Hostile::Format::xml, 25000), 0 }, file));
    // Anything read while the rig was being set up is forgotten, so opening the editor meets the
    // planted file. This has to come before open().
    CQ7UserSettings::detail::resetForTests();

    const CQ7Test::StandardErrorCapture errors;
    auto editor = rig.open();
    // A warning and not an error: the editor still opens, using default settings.
    EXPECT_EQ (editor->getBanner().getLevel(), StatusBanner::Warning);
    EXPECT_TRUE (editor->getBanner().getMessage().contains ("UserSettings.xml")) << editor->getBanner().getMessage();
    rig.close (editor);
}

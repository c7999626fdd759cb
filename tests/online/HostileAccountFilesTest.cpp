// The account file and its key file against the shared hostile corpus: every item refused with a
// line naming the file, quickly, in little memory, leaving every stored file as it was; a key file
// open to other users is made private when it is ours and refused when it is not.

#include "CQ7Limits.h"
#include "online/CQ7AccountSession.h"
#include "online/CQ7FileKey.h"
#include "platform/CQ7FileOps.h"
#include "processor/PluginProcessor.h"

#include "support/HostileCorpus.h"
#include "support/StandardErrorCapture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace Hostile = CQ7Test::Hostile;

juce::File accountFile()
{
    juce::File file;
    juce::String lockName;
    CQ7AccountSession::resolveSettingsFile (file, lockName);
    return file;
}

juce::File keyFile()
{
    juce::File file;
    CQ7AccountSession::resolveKeyFile (file);
    return file;
}

CQ7FileKey::Key storedKey()
{
    CQ7FileKey::Key key {};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = (std::uint8_t) (i * 7 + 3);
    return key;
}

// A private key file and another stored file, as a signed-in user's folder holds them.
void storeNeighbours (const juce::File& folder)
{
    const auto key = storedKey();
    bool created = false;
    ASSERT_TRUE (folder.getChildFile ("CQ-7").createDirectory().wasOk());
    ASSERT_TRUE (CQ7FileOps::writeNew (keyFile(), key.data(), key.size(), created));
    ASSERT_TRUE (folder.getChildFile ("CQ-7/UserSettings.xml").replaceWithText ("<CQ7USER UiScale=\"125\"/>"));
}

int modeOf (const juce::File& file)
{
    struct stat info
    {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}

// The stored files below the folder, without the lock files that entering a lock leaves.
std::map<std::string, juce::MemoryBlock> storedFiles (const juce::File& folder)
{
    auto files = Hostile::snapshot (folder);
    for (auto it = files.begin(); it != files.end();)
        it = it->first.rfind (".locks/", 0) == 0 ? files.erase (it) : std::next (it);
    return files;
}
} // namespace

TEST (HostileFiles, AccountRefusesEveryItem)
{
    for (const auto& item : Hostile::corpusUnder (Hostile::Format::xml, (std::size_t) CQ7Limits::kMaxAccountFileBytes))
    {
        SCOPED_TRACE (item.name);
        const CQ7Test::TempHome home;
        const auto folder = accountFile().getParentDirectory();
        storeNeighbours (folder);
        ASSERT_TRUE (Hostile::plant (item, accountFile()));
        const auto before = storedFiles (folder);

        CQ7AccountSession session;
        session.token = "in memory";
        CQ7Test::StandardErrorCapture errors;
        const auto cost = Hostile::measure ([&] { CaldrixAudioProcessor::restoreAccount (session, nullptr); });
        const auto diagnostics = errors.finish();

        EXPECT_TRUE (session.token.isEmpty());
        EXPECT_NE (diagnostics.find ("CQ7 account: CQ-7.account "), std::string::npos) << diagnostics;
        EXPECT_LT (cost.seconds, Hostile::secondsAllowed (item));
        EXPECT_LT (cost.residentGrowthMB, 64.0);
        EXPECT_TRUE (storedFiles (folder) == before);

        juce::String refusal;
        EXPECT_EQ (CQ7AccountSession::readFile (accountFile(), refusal), nullptr);
        EXPECT_TRUE (refusal.startsWith ("CQ-7.account ")) << refusal;
    }
}

// The items a key file can be: a pipe, a link to /dev/zero, a huge file, and text of any size.
TEST (HostileFiles, KeyFileRefusesEveryItem)
{
    for (const auto& item : Hostile::corpus (Hostile::Format::xml))
    {
        SCOPED_TRACE (item.name);
        const CQ7Test::TempHome home;
        const auto folder = accountFile().getParentDirectory();
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_TRUE (accountFile().replaceWithText ("<?xml version=\"1.0\"?><CQ7ACCOUNT3 Sealed=\"00\"/>"));
        ASSERT_TRUE (Hostile::plant (item, keyFile()));
        if (item.kind == Hostile::Kind::bytes)
        {
            ASSERT_EQ (::chmod (keyFile().getFullPathName().toRawUTF8(), 0600), 0);
        }
        const auto before = storedFiles (folder);

        CQ7FileKey::Key key;
        key.fill (0xee);
        int code = -1;
        CQ7Test::StandardErrorCapture errors;
        const auto cost = Hostile::measure ([&] { code = CQ7FileKey::read (keyFile(), key); });
        const auto diagnostics = errors.finish();

        EXPECT_EQ (code, item.kind == Hostile::Kind::pipe || item.kind == Hostile::Kind::zeroLink
                             ? CQ7FileKey::error
                             : CQ7FileKey::wrongSize);
        EXPECT_EQ (key[0], 0xee);
        EXPECT_NE (diagnostics.find ("CQ7 account: CQ-7.key not read: "), std::string::npos) << diagnostics;
        EXPECT_LT (cost.seconds, Hostile::secondsAllowed (item));
        EXPECT_LT (cost.residentGrowthMB, 64.0);
        EXPECT_TRUE (storedFiles (folder) == before);
    }
}

TEST (HostileFiles, KeyFileOpenToOthersIsRepairedWhenOursElseRefused)
{
    const CQ7Test::TempHome home;
    const auto key = storedKey();
    ASSERT_TRUE (keyFile().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (keyFile().replaceWithData (key.data(), key.size()));

    for (const int mode : { 0644, 0640, 0604, 0660, 0606 })
    {
        SCOPED_TRACE (mode);
        ASSERT_EQ (::chmod (keyFile().getFullPathName().toRawUTF8(), (mode_t) mode), 0);
        CQ7FileKey::Key read {};
        CQ7Test::StandardErrorCapture errors;
        EXPECT_EQ (CQ7FileKey::read (keyFile(), read), CQ7FileKey::ok);
        const auto diagnostics = errors.finish();
        EXPECT_EQ (read, key);
        EXPECT_EQ (modeOf (keyFile()), 0600);
        EXPECT_NE (diagnostics.find ("CQ7 account: CQ-7.key was open to other users; its mode is now 0600"),
                   std::string::npos)
            << diagnostics;
    }

    // A private key reads without a word.
    {
        CQ7FileKey::Key read {};
        CQ7Test::StandardErrorCapture errors;
        EXPECT_EQ (CQ7FileKey::read (keyFile(), read), CQ7FileKey::ok);
        EXPECT_EQ (errors.finish(), "");
    }

    // Another user's file is not ours to change (only root can make one here).
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the key file another owner";
    ASSERT_EQ (::chown (keyFile().getFullPathName().toRawUTF8(), 1, 1), 0);
    ASSERT_EQ (::chmod (keyFile().getFullPathName().toRawUTF8(), 0644), 0);
    CQ7FileKey::Key read;
    read.fill (0xee);
    CQ7Test::StandardErrorCapture errors;
    EXPECT_EQ (CQ7FileKey::read (keyFile(), read), CQ7FileKey::error);
    const auto diagnostics = errors.finish();
    EXPECT_EQ (read[0], 0xee);
    EXPECT_EQ (modeOf (keyFile()), 0644);
    EXPECT_NE (diagnostics.find ("CQ7 account: CQ-7.key not read: it is open to other users"), std::string::npos)
        << diagnostics;
}

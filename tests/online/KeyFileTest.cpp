// The account key file: reading by size, private exclusive creation, the stale-temporary sweep,
// failures that leave nothing behind, and processes racing to create it.

#include "online/CQ7AccountSession.h"
#include "online/CQ7Crypto.h"
#include "online/CQ7FileKey.h"
#include "platform/CQ7FileOps.h"
#include "support/AccountProbe.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using Key = CQ7FileKey::Key;

// Bytes rise by 7 from the seed and wrap at 256, so keyOf (1) begins 1, 8, 15. Two different seeds
// differ in every byte, which lets a test tell whose key ended up in the file.
Key keyOf (std::uint8_t seed)
{
    Key key {};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = (std::uint8_t) (seed + i * 7);
    return key;
}

// A file that cannot be read leaves the block empty, so a comparison with 32 expected bytes fails
// instead of passing by accident.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Tests work on the key path inside a temporary home. The home is declared first and so exists
// before the constructor body resolves the path.
struct KeyFile : ::testing::Test
{
    CQ7Test::TempHome home;
    juce::File keyFile;

    KeyFile()
    {
        CQ7AccountSession::resolveKeyFile (keyFile);
        // The tests put files straight into this folder, also before the first call to
        // CQ7FileKey::create.
        keyFile.getParentDirectory().createDirectory();
    }

    ~KeyFile() override
    {
        // Faults and the pinned name are set through static calls and outlive the test object.
        // Clearing them here also covers a test that a failed ASSERT ended early.
        CQ7FileOps::clearFaultsForTests();
        CQ7FileOps::pinTemporaryNameForTests ({});
    }

    // Directories count too, but only names that begin with the key file's own temporary prefix.
    // Temporaries of the account file are not listed.
    juce::Array<juce::File> temporaries() const
    {
        return keyFile.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false,
                                                            "CQ-7.key.tmp-*");
    }

    // Only the permission bits are kept, so the result compares directly with 0600. A failed stat
    // gives -1, which equals no mode.
    static int modeOf (const juce::File& file)
    {
        struct stat info
        {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    }
};
} // namespace

TEST_F (KeyFile, ReadTable)
{
    const struct
    {
        // Just 32 bytes make a key. One byte less or more is refused, as are an empty file and one
        // of double length.
        size_t bytes;
        int code;
    } rows[] = { { 0, 2 }, { 31, 2 }, { 32, 0 }, { 33, 2 }, { 64, 2 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.bytes);
        std::vector<std::uint8_t> content (row.bytes);
        // Values run from 1 to at most 64, so none equals the 0xee filler below and a copied byte
        // can't pass for an untouched one.
        for (size_t i = 0; i < content.size(); ++i)
            content[i] = (std::uint8_t) (i + 1);
        // The bytes are appended below, so the previous row's file has to go first.
        keyFile.deleteFile();
        ASSERT_TRUE (keyFile.create()); // replaceWithData deletes the file for 0 bytes
        ASSERT_TRUE (keyFile.appendData (content.data(), content.size()));

        Key key;
        // The filler shows that a refused read leaves the caller's key as it was.
        key.fill (0xee);
        EXPECT_EQ (CQ7FileKey::read (keyFile, key), row.code);
        // The content is indexed only for code 0, where it holds 32 bytes. The 0 and 31 byte rows
        // would otherwise be read past their end.
        for (size_t i = 0; i < key.size(); ++i)
            EXPECT_EQ (key[i], row.code == 0 ? content[i] : 0xee) << i;
    }

    ASSERT_TRUE (keyFile.deleteFile());
    Key key {};
    EXPECT_EQ (CQ7FileKey::read (keyFile, key), CQ7FileKey::missing);
    // Something that exists but cannot be read as a file is an error, not a missing key.
    ASSERT_TRUE (keyFile.createDirectory());
    EXPECT_EQ (CQ7FileKey::read (keyFile, key), CQ7FileKey::error);
}

TEST_F (KeyFile, CreationIsPrivateCompleteAndNeverReplaces)
{
    // With an empty mask the system takes no permission bits away, so 0600 must come from create
    // itself. The mask is put back before the first ASSERT can leave the test.
    const auto oldMask = ::umask (0);
    Key out {};
    const bool created = CQ7FileKey::create (keyFile, keyOf (1), out);
    ::umask (oldMask);

    ASSERT_TRUE (created);
    EXPECT_EQ (out, keyOf (1));
    EXPECT_EQ (bytesOf (keyFile), juce::MemoryBlock (keyOf (1).data(), 32));
    EXPECT_EQ (modeOf (keyFile), 0600);
    EXPECT_TRUE (temporaries().isEmpty());

    // A second creation adopts the stored key.
    Key second {};
    // True means that out holds the key in use, not that the offered one was stored: keyOf (2)
    // goes in and keyOf (1) comes back.
    ASSERT_TRUE (CQ7FileKey::create (keyFile, keyOf (2), second));
    EXPECT_EQ (second, keyOf (1));
    EXPECT_EQ (bytesOf (keyFile), juce::MemoryBlock (keyOf (1).data(), 32));
    EXPECT_TRUE (temporaries().isEmpty());
}

TEST_F (KeyFile, SweepsTemporariesOlderThanTenMinutes)
{
    const auto folder = keyFile.getParentDirectory();
    // One reading of the clock serves all three ages: 11 and 9 minutes lie on either side of the
    // limit, and the 60 minute file is spared by its name alone.
    const auto now = juce::Time::getCurrentTime();
    const auto stale = folder.getChildFile ("CQ-7.key.tmp-1a2b");
    const auto young = folder.getChildFile ("CQ-7.key.tmp-3c4d");
    const auto foreign = folder.getChildFile ("CQ-7.account.tmp-5e6f");
    for (const auto& file : { stale, young, foreign })
        ASSERT_TRUE (file.replaceWithText ("x"));
    // The times are set after the writing, which would itself renew them.
    ASSERT_TRUE (stale.setLastModificationTime (now - juce::RelativeTime::minutes (11)));
    ASSERT_TRUE (young.setLastModificationTime (now - juce::RelativeTime::minutes (9)));
    ASSERT_TRUE (foreign.setLastModificationTime (now - juce::RelativeTime::minutes (60)));

    Key out {};
    ASSERT_TRUE (CQ7FileKey::create (keyFile, keyOf (3), out));
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (young.exists());
    EXPECT_TRUE (foreign.exists());
}

TEST_F (KeyFile, InjectedFailuresLeaveNoTemporaryAndNoKey)
{
    using Fault = CQ7FileOps::Fault;
    // Each row breaks a different stage of the creation, and each must clean up the temporary made
    // before it.
    const struct
    {
        const char* what;
        Fault fault;
        int error;
    } rows[] = { { "write", Fault::write, EIO }, { "fsync", Fault::sync, EIO }, { "rename", Fault::rename, EIO } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        CQ7FileOps::failForTests (row.fault, row.error);
        Key out {};
        EXPECT_FALSE (CQ7FileKey::create (keyFile, keyOf (4), out));
        EXPECT_FALSE (keyFile.exists());
        EXPECT_TRUE (temporaries().isEmpty());
        CQ7FileOps::clearFaultsForTests();
    }

    // A file system that cannot rename without replacing: a hard link names the key instead.
    CQ7FileOps::failForTests (Fault::rename, EINVAL);
    // The error code picks the path: EIO from the rename ended the creation above, while EINVAL
    // leads to the hard link and still succeeds.
    Key out {};
    ASSERT_TRUE (CQ7FileKey::create (keyFile, keyOf (5), out));
    EXPECT_EQ (out, keyOf (5));
    EXPECT_EQ (bytesOf (keyFile), juce::MemoryBlock (keyOf (5).data(), 32));
    EXPECT_TRUE (temporaries().isEmpty());

    // ... and the link refuses an existing key too, which is then adopted.
    CQ7FileOps::failForTests (Fault::rename, EINVAL);
    ASSERT_TRUE (CQ7FileKey::create (keyFile, keyOf (6), out));
    EXPECT_EQ (out, keyOf (5));
    EXPECT_TRUE (temporaries().isEmpty());
}

TEST_F (KeyFile, CreatesItsTemporaryExclusively)
{
    const auto folder = keyFile.getParentDirectory();
    const auto pinned = folder.getChildFile ("CQ-7.key.tmp-pinned");
    const auto target = home.home().getChildFile ("elsewhere.bin");
    // A fixed name makes the collision certain. The creation has to fail on it, not open, empty or
    // follow what is there.
    CQ7FileOps::pinTemporaryNameForTests (pinned.getFileName());

    for (const bool symlink : { false, true })
    {
        SCOPED_TRACE (symlink ? "symbolic link" : "file");
        pinned.deleteFile();
        ASSERT_TRUE (target.replaceWithText ("keep these bytes"));
        if (symlink)
            ASSERT_TRUE (target.createSymbolicLink (pinned, true));
        else
            ASSERT_TRUE (pinned.replaceWithText ("someone else's"));

        Key out {};
        EXPECT_FALSE (CQ7FileKey::create (keyFile, keyOf (7), out));
        EXPECT_FALSE (keyFile.exists());
        // Opening the temporary through the link would have overwritten this file.
        EXPECT_EQ (target.loadFileAsString(), "keep these bytes");
        if (! symlink)
        {
            EXPECT_EQ (pinned.loadFileAsString(), "someone else's");
        }
        // A failed creation removes only a temporary it made itself, so the occupant stays.
        EXPECT_TRUE (pinned.existsAsFile());
    }
}

TEST_F (KeyFile, ProcessesRacingAllUseTheOneStoredKey)
{
    for (const int processes : { 2, 8 })
    {
        SCOPED_TRACE (processes);
        // A key left from the round before would be adopted by everyone, and nothing would race.
        keyFile.deleteFile();
        // The name carries the process count, so the first round's file cannot release the second
        // round early.
        const auto go = home.home().getChildFile ("go-" + juce::String (processes));

        std::vector<std::unique_ptr<CQ7Test::AccountProbe>> probes;
        for (int n = 0; n < processes; ++n)
        {
            // Seeds are distinct within a round: 2 and 18 for two processes, 8, 24 and so on up to
            // 120 for eight.
            const auto key = keyOf ((std::uint8_t) (16 * n + processes));
            probes.push_back (std::make_unique<CQ7Test::AccountProbe>());
            ASSERT_TRUE (
                probes.back()->start ({ "key", CQ7Crypto::toHex (key.data(), key.size()), go.getFullPathName() }));
        }
        // Every probe must be waiting before the go file appears, or their start-up times would
        // spread the calls out.
        for (auto& probe : probes)
            ASSERT_EQ (probe->readLine(), "ready");
        ASSERT_TRUE (go.create());

        juce::StringArray answers;
        for (auto& probe : probes)
        {
            answers.add (probe->readLine());
            EXPECT_TRUE (probe->waitForExit (10000));
        }

        // Any process may win. What counts is that each one reports the key that is on disk,
        // including those whose own key lost.
        const auto stored = bytesOf (keyFile);
        ASSERT_EQ (stored.getSize(), 32u);
        const auto storedHex = CQ7Crypto::toHex (stored.getData(), stored.getSize());
        for (const auto& answer : answers)
            EXPECT_EQ (answer, "ok " + storedHex);
        EXPECT_TRUE (temporaries().isEmpty());
    }
}

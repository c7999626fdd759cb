/*
 * Checks that readRegular accepts regular files up to a byte cap and reports a distinct outcome
 * for other paths. One table covers plain files, links, a pipe, a device and a folder, each read
 * with a cap of 64 bytes and a time limit.
 */
#include "platform/CQ7FileOps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

namespace
{
using CQ7FileOps::ReadOutcome;

// createTempFile only picks an unused name, so the constructor makes the folder. The destructor
// removes it even when an ASSERT leaves the test early.
struct Folder
{
    juce::File dir = juce::File::createTempFile ("cq7read");
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
};

TEST (FileRead, ReadsRegularFilesWithinTheCapAndRefusesTheRest)
{
    Folder f;
    const auto small = f.dir.getChildFile ("small.json");
    ASSERT_TRUE (small.replaceWithText ("{\"a\": 1}"));
    // 64 bytes meets the cap exactly and is accepted; one byte more is too large.
    const auto exact = f.dir.getChildFile ("exact.bin");
    ASSERT_TRUE (exact.replaceWithText (juce::String::repeatedString ("x", 64)));
    const auto big = f.dir.getChildFile ("big.bin");
    ASSERT_TRUE (big.replaceWithText (juce::String::repeatedString ("x", 65)));
    // Opening a pipe normally waits for a writer, and /dev/zero has no end, hence the one-second
    // limit below.
    const auto pipe = f.dir.getChildFile ("pipe");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zeroLink = f.dir.getChildFile ("zero");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zeroLink, true));
    const auto regularLink = f.dir.getChildFile ("link.json");
    ASSERT_TRUE (small.createSymbolicLink (regularLink, true));

    struct Case
    {
        juce::File file;
        ReadOutcome expected;
        std::size_t bytes;
    } cases[] = {
        { small, ReadOutcome::ok, 8 },
        { exact, ReadOutcome::ok, 64 },
        { big, ReadOutcome::tooLarge, 0 },
        { pipe, ReadOutcome::notRegular, 0 },
        { zeroLink, ReadOutcome::notRegular, 0 },
        { regularLink, ReadOutcome::ok, 8 },
        { f.dir, ReadOutcome::notRegular, 0 },
        { f.dir.getChildFile ("absent"), ReadOutcome::missing, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName().toStdString());
        const auto start = std::chrono::steady_clock::now();
        // A new block for each row, so the size check shows that a refused file leaves no bytes
        // behind.
        juce::MemoryBlock out;
        EXPECT_EQ (CQ7FileOps::readRegular (c.file, 64, out), c.expected);
        EXPECT_EQ (out.getSize(), c.bytes);
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (1));
    }

    juce::String text;
    EXPECT_EQ (CQ7FileOps::readRegularText (small, 64, text), ReadOutcome::ok);
    EXPECT_EQ (text, "{\"a\": 1}");
    EXPECT_EQ (CQ7FileOps::describe (ReadOutcome::notRegular, 64), "is not a regular file");
}
} // namespace

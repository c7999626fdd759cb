// The device id: the digest of a raw id, the order of its sources and their text rules, and one
// value per process whatever thread asks first.

#include "online/CQ7DeviceId.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Builds the three lookups from fixed values. They capture copies, because they run after the
// arguments of this function are gone.
CQ7Net::MachineIdSources sources (juce::String uuid, bool statWorks, std::uint64_t inode, juce::String name)
{
    CQ7Net::MachineIdSources s;
    s.hardwareUuid = [uuid] { return uuid; };
    s.homeInode = [statWorks, inode] (std::uint64_t& out)
    {
        // The number is written even when the lookup reports failure, so a reader must go by the
        // return value: 6699 with false has to lead on to the computer name.
        out = inode;
        return statWorks;
    };
    s.computerName = [name] { return name; };
    return s;
}
} // namespace

TEST (DeviceId, DigestOfAKnownRawId)
{
    // sizeof counts the terminating zero, hence the minus 1. A prefix of another length would
    // change the digest of every raw id.
    static_assert (sizeof (CQ7Net::kDeviceIdPrefix) - 1 == 19);
    // sha256 ("MirqAudio-CQ7-hwid|8C2F1A3E9B7D4C6E8F0A1B2C3D4E5F60"), computed with Python's hashlib.
    EXPECT_EQ (CQ7Net::hwidFromRaw ("8C2F1A3E9B7D4C6E8F0A1B2C3D4E5F60"),
               "18b66991b02071548a7b4a5fda92148f68b66bae604b3733b3c3589dbf8eaa56");
    // The raw id 1a2b is inode 6699 in hexadecimal, the form used when there is no UUID.
    EXPECT_EQ (CQ7Net::hwidFromRaw ("1a2b"), "7b8012644b57d11efa02fe8c6fb60aa4e94531926a8e36c79d76c453359db0fa");
}

TEST (DeviceId, SourcesInOrderWithTheirTextRules)
{
    CQ7Test::TempHome home;
    const auto machineIdFile = home.home().getChildFile ("machine-id");
    ASSERT_TRUE (machineIdFile.replaceWithText ("0123456789abcdef0123456789abcdef\n"));

    auto fromFile = sources ({}, true, 6699, "host");
    // The text is handed over with its trailing newline, which the expected raw id no longer has.
    fromFile.hardwareUuid = [machineIdFile] { return machineIdFile.loadFileAsString(); };

    // The UUID is tried first, then the home inode, then the computer name. Dashes and surrounding
    // white space are removed and capitals are kept. A blank UUID or an inode of 0 counts as
    // absent, and with no source left the raw id is empty.
    const struct
    {
        const char* what;
        CQ7Net::MachineIdSources sources;
        juce::String raw;
    } rows[] = {
        { "uuid with capitals", sources ("8C2F1A3E-9B7D-4C6E-8F0A-1B2C3D4E5F60", true, 6699, "host"),
          "8C2F1A3E9B7D4C6E8F0A1B2C3D4E5F60" },
        { "machine-id file", fromFile, "0123456789abcdef0123456789abcdef" },
        { "no uuid: home inode", sources ({}, true, 6699, "host"), "1a2b" },
        { "blank uuid: home inode", sources (" \n", true, 6699, "host"), "1a2b" },
        { "inode 0: computer name", sources ({}, true, 0, "studio-mac"), "studio-mac" },
        { "stat fails: computer name", sources ({}, false, 6699, "studio-mac"), "studio-mac" },
        { "nothing at all", sources ({}, false, 0, {}), "" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (CQ7Net::rawMachineIdFrom (row.sources), row.raw) << row.what;

    // Case matters: the same UUID in small letters is another device.
    const auto upper = CQ7Net::hwidFromRaw (CQ7Net::rawMachineIdFrom (rows[0].sources));
    const auto lower = CQ7Net::hwidFromRaw (
        CQ7Net::rawMachineIdFrom (sources ("8c2f1a3e-9b7d-4c6e-8f0a-1b2c3d4e5f60", true, 6699, "host")));
    EXPECT_NE (upper, lower);
    EXPECT_EQ (upper, "18b66991b02071548a7b4a5fda92148f68b66bae604b3733b3c3589dbf8eaa56");
}

TEST (DeviceId, OneValuePerProcessWhenEightThreadsAskFirst)
{
    std::atomic<int> waiting { 0 };
    // Sized before the threads start, so each writes only to its own element and no lock is
    // needed.
    std::vector<juce::String> ids (8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < ids.size(); ++t)
        threads.emplace_back (
            [&, t]
            {
                // Each thread counts itself in and waits for the other seven, so that the first
                // calls overlap as closely as possible.
                waiting.fetch_add (1);
                while (waiting.load() < (int) ids.size())
                    std::this_thread::yield();
                ids[t] = CQ7Net::machineId();
            });
    for (auto& thread : threads)
        thread.join();

    // One computation for eight callers shows that the others waited for the first result instead
    // of working it out again.
    EXPECT_EQ (CQ7Net::machineIdComputationsForTests.load(), 1);
    EXPECT_EQ (ids[0].length(), 64);
    EXPECT_TRUE (ids[0].containsOnly ("0123456789abcdef"));
    for (const auto& id : ids)
        EXPECT_EQ (id, ids[0]);
    EXPECT_EQ (CQ7Net::machineId(), ids[0]);
    // Reads the machine's real sources once more, so the cached value must equal a fresh digest of
    // them.
    EXPECT_EQ (ids[0], CQ7Net::hwidFromRaw (CQ7Net::rawMachineId()));
}

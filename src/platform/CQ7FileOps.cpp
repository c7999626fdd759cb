// POSIX (Linux and macOS alike); only the rename that refuses to replace differs per system.

#include "platform/CQ7FileOps.h"

#include "platform/CQ7Platform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace CQ7FileOps
{
namespace
{
// One slot per Fault value, which is also its index in faults: count is how many coming calls
// still fail, error the errno they report.
struct Injected
{
    std::atomic<int> count { 0 };
    std::atomic<int> error { 0 };
};

std::array<Injected, 5> faults;
// Guards pinnedName, since a juce::String cannot be copied by one thread while another assigns it.
std::mutex pinLock;
juce::String pinnedName;

// True, with errno set, when a test made this call fail.
bool injected (Fault fault)
{
    auto& f = faults[(size_t) fault];
    int left = f.count.load();
    // Each failure is used up exactly once even with several threads: a lost exchange reloads left
    // and tries again. With count 2, two calls fail and the third goes through.
    while (left > 0)
        if (f.count.compare_exchange_weak (left, left - 1))
        {
            errno = f.error.load();
            return true;
        }
    return false;
}

// The pointer belongs to the string inside file, so it is valid only while that File lives
// unchanged.
const char* pathOf (const juce::File& file)
{
    return file.getFullPathName().toRawUTF8();
}

// Opens a file for reading without blocking (a named pipe cannot hold the caller) and tells whether
// it is a regular file. fd stays -1 unless the file was opened; the caller closes it.
ReadOutcome openRegular (const juce::File& file, int& fd, struct stat& info)
{
    fd = ::open (pathOf (file), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadOutcome::missing : ReadOutcome::failed;
    // Asks the descriptor, not the path, so the answer is about the very file that will be read
    // even if the path is replaced meanwhile. From here on fd is open whatever the outcome.
    if (::fstat (fd, &info) != 0)
        return ReadOutcome::failed;
    return S_ISREG (info.st_mode) ? ReadOutcome::ok : ReadOutcome::notRegular;
}

// A write may take only part of the data: if 6 of 10 bytes go out, the next round starts at offset
// 6 with 4 left. An interrupted write is repeated. With size 0 nothing is written and the result
// is true.
bool writeAll (int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    for (std::size_t done = 0; done < size;)
    {
        if (injected (Fault::write))
            return false;
        const auto n = ::write (fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A write that returns 0 sets no errno, so one is supplied for callers that report it.
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += (std::size_t) n;
    }
    return true;
}

// Closes the descriptor whatever fsync says, so the caller must not use or close fd again. A
// failed close counts as a failure too.
bool syncAndClose (int fd)
{
    const bool synced = ! injected (Fault::sync) && ::fsync (fd) == 0;
    const int syncError = errno;
    const bool closed = ::close (fd) == 0;
    // The close may have changed errno; the sync error came first and is the one to report.
    if (! synced)
        errno = syncError;
    return synced && closed;
}
} // namespace

namespace
{
// Exclusive creation, every byte written, synced and closed; removed again on any failure.
// privateMode: 0600 on the descriptor whatever the umask, else 0644 as the umask leaves it.
bool createAndWrite (const juce::File& file, const void* data, std::size_t size, bool& created, bool privateMode)
{
    created = false;
    const auto path = file.getFullPathName();
    // O_EXCL makes an existing file fail the open untouched, so the unlink further down can only
    // follow a creation made here.
    const int fd =
        ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, privateMode ? 0600 : 0644);
    if (fd < 0)
        return false;
    created = true;

    // The mode is set before the first byte is written, so private content is never in the file
    // under other permissions.
    bool ok = (! privateMode || ::fchmod (fd, 0600) == 0) && writeAll (fd, data, size);
    if (ok)
        ok = syncAndClose (fd);
    else
        ::close (fd);

    if (! ok)
    {
        // Saved because unlink can overwrite errno, and the caller should see why the write
        // failed, not how the clean-up went.
        const int error = errno;
        ::unlink (path.toRawUTF8());
        created = false;
        errno = error;
    }
    return ok;
}
} // namespace

bool writeNew (const juce::File& file, const void* data, std::size_t size, bool& created)
{
    return createAndWrite (file, data, size, created, true);
}

bool writeNewDocument (const juce::File& file, const void* data, std::size_t size, bool& created)
{
    return createAndWrite (file, data, size, created, false);
}

// Without O_CREAT a missing file is an error. The file is emptied by the open itself, so after a
// later failure its former content is gone; in return it keeps its inode, owner and mode.
bool overwrite (const juce::File& file, const void* data, std::size_t size)
{
    const int fd = ::open (pathOf (file), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    if (! writeAll (fd, data, size))
    {
        ::close (fd);
        return false;
    }
    return syncAndClose (fd);
}

ReadOutcome readRegular (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& out)
{
    out.reset();
    int fd = -1;
    struct stat info
    {};
    auto outcome = openRegular (file, fd, info);
    // No descriptor means nothing to close; every other outcome, notRegular included, has to reach
    // the close at the end.
    if (fd < 0)
        return outcome;
    if (outcome == ReadOutcome::ok && (info.st_size < 0 || (std::uint64_t) info.st_size > (std::uint64_t) maxBytes))
        outcome = ReadOutcome::tooLarge;

    if (outcome == ReadOutcome::ok)
    {
        // One byte past the cap tells a file that grew since fstat from one that fits.
        const auto capacity = std::min (maxBytes, (std::size_t) info.st_size) + 1;
        // Left uninitialised, as only the bytes read are kept: the block is cut to got afterwards.
        // An empty file gets a capacity of 1, reads 0 bytes and ends as ok with an empty block.
        out.setSize (capacity, false);
        auto* buffer = static_cast<std::uint8_t*> (out.getData());
        std::size_t got = 0;
        while (got < capacity)
        {
            const auto n = ::read (fd, buffer + got, capacity - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                outcome = ReadOutcome::failed;
                break;
            }
            if (n == 0)
                break;
            got += (std::size_t) n;
        }
        // With maxBytes 100 and 100 bytes at fstat, capacity is 101; a 101st byte means the file
        // grew past the cap, and nothing of it is returned.
        if (outcome == ReadOutcome::ok && got > maxBytes)
            outcome = ReadOutcome::tooLarge;
        if (outcome == ReadOutcome::ok)
            out.setSize (got, false);
        else
            out.reset();
    }
    ::close (fd);
    return outcome;
}

// Reads straight into the caller's buffer, so no copy is left in a block of its own. After a
// failure partway, got and buffer can still hold what was read, so callers must go by the outcome.
ReadOutcome readPrivate (const juce::File& file, std::uint8_t* buffer, std::size_t capacity, std::size_t& got,
                         Privacy& privacy)
{
    got = 0;
    privacy = Privacy::privateAlready;
    int fd = -1;
    struct stat info
    {};
    auto outcome = openRegular (file, fd, info);
    if (fd < 0)
        return outcome;
    // Any permission bit for group or others counts: 0640 & 077 is 040 and gets repaired, while
    // 0600 and 0400 give 0 and stay as they are. Only a regular file is checked; otherwise privacy
    // keeps its starting value.
    if (outcome == ReadOutcome::ok && (info.st_mode & 077) != 0)
    {
        // Changed on the open descriptor: the file checked is the file repaired.
        const bool repaired = info.st_uid == ::geteuid() && ::fchmod (fd, 0600) == 0;
        privacy = repaired ? Privacy::repaired : Privacy::exposed;
        // A file that stays exposed is not read at all: the failed outcome skips the loop below.
        if (! repaired)
            outcome = ReadOutcome::failed;
    }
    if (outcome == ReadOutcome::ok && (info.st_size < 0 || (std::uint64_t) info.st_size > (std::uint64_t) capacity))
        outcome = ReadOutcome::tooLarge;

    // Once the buffer is full, one more read goes to extra: 0 bytes means the file fitted exactly,
    // 1 byte makes it tooLarge. This also holds for a capacity of 0.
    while (outcome == ReadOutcome::ok)
    {
        std::uint8_t extra = 0;
        auto* into = got < capacity ? buffer + got : &extra; // one byte past capacity: the file grew
        const auto n = ::read (fd, into, got < capacity ? capacity - got : 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            outcome = ReadOutcome::failed;
        else if (n == 0)
            break;
        else if (into == &extra)
            outcome = ReadOutcome::tooLarge;
        else
            got += (std::size_t) n;
    }
    ::close (fd);
    return outcome;
}

// An empty file and a failed read both leave text empty; only the outcome tells them apart.
ReadOutcome readRegularText (const juce::File& file, std::size_t maxBytes, juce::String& text)
{
    text.clear();
    juce::MemoryBlock bytes;
    const auto outcome = readRegular (file, maxBytes, bytes);
    if (outcome == ReadOutcome::ok)
        text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    return outcome;
}

// Gives a phrase to put after a file name. The switch has no default, so compilers can warn when a
// new outcome is not handled; maxBytes matters only for tooLarge.
juce::String describe (ReadOutcome outcome, std::size_t maxBytes)
{
    switch (outcome)
    {
        case ReadOutcome::ok:
            return {};
        case ReadOutcome::missing:
            return "does not exist";
        case ReadOutcome::notRegular:
            return "is not a regular file";
        case ReadOutcome::tooLarge:
            return "is larger than " + juce::File::descriptionOfSizeInBytes ((juce::int64) maxBytes);
        case ReadOutcome::failed:
            break;
    }
    return "could not be read";
}

int renameNoReplace (const juce::File& from, const juce::File& to)
{
    if (injected (Fault::rename))
        return errno;
    const auto source = from.getFullPathName(), target = to.getFullPathName();
    return CQ7Platform::renameNoReplace (source.toRawUTF8(), target.toRawUTF8());
}

// Returns 0 or the errno. The target is replaced in one step, so others see either the old file or
// the new one; both paths must be on the same file system.
int renameReplacing (const juce::File& from, const juce::File& to)
{
    if (injected (Fault::rename))
        return errno;
    const auto source = from.getFullPathName(), target = to.getFullPathName();
    return ::rename (source.toRawUTF8(), target.toRawUTF8()) == 0 ? 0 : errno;
}

// Adds a second name for the same inode and fails with EEXIST if that name is taken, so it never
// replaces a file.
int link (const juce::File& existing, const juce::File& name)
{
    const auto source = existing.getFullPathName(), target = name.getFullPathName();
    return ::link (source.toRawUTF8(), target.toRawUTF8()) == 0 ? 0 : errno;
}

// A file that is already gone counts as removed, so calling this twice succeeds.
bool remove (const juce::File& file)
{
    if (injected (Fault::remove))
        return false;
    return ::unlink (pathOf (file)) == 0 || errno == ENOENT;
}

bool makeFolder (const juce::File& folder)
{
    if (injected (Fault::folder))
        return false;
    // Another process creating the same folders at once makes the framework give up on a parent
    // that now exists: try again while the folder is still missing.
    for (int attempt = 0; attempt < 3 && ! folder.isDirectory(); ++attempt)
        folder.createDirectory();
    // Judged by what exists now, not by the results of createDirectory, so a folder made by
    // another process is a success as well.
    return folder.isDirectory();
}

// A new or renamed entry lives in the folder's own data, which syncing the file does not cover.
// Best effort: failures are not reported.
void syncFolder (const juce::File& folder)
{
    const int fd = ::open (pathOf (folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync (fd);
    ::close (fd);
}

// Follows symbolic links and leaves inode unchanged on failure. Numbers are comparable only within
// one file system.
bool inodeOf (const juce::File& file, std::uint64_t& inode)
{
    struct stat info
    {};
    if (::stat (pathOf (file), &info) != 0)
        return false;
    inode = (std::uint64_t) info.st_ino;
    return true;
}

// Picks a name but creates nothing, so a clash shows up only when the file is created exclusively.
// Staying in the target's folder keeps a later rename on one file system. For a.json and the
// number 31 the name is a.json.tmp-1f.
juce::File temporaryFor (const juce::File& target)
{
    {
        const std::lock_guard<std::mutex> hold (pinLock);
        if (pinnedName.isNotEmpty())
            return target.getSiblingFile (pinnedName);
    }
    const auto number = (juce::uint64) juce::Random::getSystemRandom().nextInt64();
    return target.getSiblingFile (target.getFileName() + ".tmp-" + juce::String::toHexString (number));
}

void failForTests (Fault fault, int errorCode, int count)
{
    auto& f = faults[(size_t) fault];
    // Stored before count, because injected reads error as soon as it has taken a count.
    f.error.store (errorCode);
    f.count.store (count);
}

void clearFaultsForTests()
{
    // The error codes can stay, as they are read only while a count is left.
    for (auto& f : faults)
        f.count.store (0);
}

void pinTemporaryNameForTests (const juce::String& name)
{
    const std::lock_guard<std::mutex> hold (pinLock);
    pinnedName = name;
}
} // namespace CQ7FileOps

#include "online/CQ7FileKey.h"

#include "online/CQ7Crypto.h"
#include "platform/CQ7FileOps.h"

#include <cerrno>
#include <cstdio>

namespace CQ7FileKey
{
std::atomic<int> readsForTests { 0 };

namespace
{
// Temporaries of creations that died; younger ones belong to a creation still running.
void sweepStaleTemporaries (const juce::File& file)
{
    const auto now = juce::Time::getCurrentTime();
    const auto stale = juce::RelativeTime::milliseconds ((juce::int64) CQ7Limits::kStaleKeyTemporaryMs);
    for (const auto& temporary :
         file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + ".tmp-*"))
    {
        const auto modified = temporary.getLastModificationTime();
        if (modified.toMilliseconds() == 0 || now - modified > stale)
            CQ7FileOps::remove (temporary);
    }
}
void report (const juce::String& what)
{
    const auto line = "CQ7 account: " + what + "\n";
    std::fputs (line.toRawUTF8(), stderr);
    std::fflush (stderr);
}
} // namespace

int read (const juce::File& file, Key& key)
{
    readsForTests.fetch_add (1);
    if (file.isDirectory())
        return error;

    std::array<std::uint8_t, (std::size_t) CQ7Limits::kAccountKeyBytes> buffer {};
    std::size_t got = 0;
    auto privacy = CQ7FileOps::Privacy::privateAlready;
    auto outcome = CQ7FileOps::ReadOutcome::failed;
    for (int attempt = 1;; ++attempt)
    {
        outcome = CQ7FileOps::readPrivate (file, buffer.data(), buffer.size(), got, privacy);
        // Another process may be renaming the key into place just now.
        if (outcome != CQ7FileOps::ReadOutcome::failed || privacy == CQ7FileOps::Privacy::exposed ||
            attempt == CQ7Limits::kKeyFileOpenAttempts)
            break;
        juce::Thread::sleep (CQ7Limits::kKeyFileOpenRetryMs);
    }

    int result = error;
    switch (outcome)
    {
        case CQ7FileOps::ReadOutcome::ok:
            result = got == key.size() ? ok : wrongSize;
            break;
        case CQ7FileOps::ReadOutcome::tooLarge:
            result = wrongSize;
            break;
        case CQ7FileOps::ReadOutcome::missing:
            result = missing;
            break;
        case CQ7FileOps::ReadOutcome::notRegular:
        case CQ7FileOps::ReadOutcome::failed:
            result = file.exists() || file.isSymbolicLink() ? error : missing;
            break;
    }
    if (result == ok)
        std::copy (buffer.begin(), buffer.end(), key.begin());
    CQ7Crypto::wipe (buffer.data(), buffer.size());

    if (privacy == CQ7FileOps::Privacy::repaired)
        report (file.getFileName() + " was open to other users; its mode is now 0600");
    if (privacy == CQ7FileOps::Privacy::exposed)
        report (file.getFileName() + " not read: it is open to other users and belongs to another");
    else if (result == wrongSize)
        report (file.getFileName() + " not read: it does not hold exactly " + juce::String (key.size()) + " bytes");
    else if (result == error)
        report (file.getFileName() + " not read: " + CQ7FileOps::describe (outcome, key.size()));
    return result;
}

bool create (const juce::File& file, const Key& key, Key& out)
{
    const auto folder = file.getParentDirectory();
    if (! CQ7FileOps::makeFolder (folder))
        return false;
    sweepStaleTemporaries (file);

    const auto temporary = CQ7FileOps::temporaryFor (file);
    bool created = false;
    if (! CQ7FileOps::writeNew (temporary, key.data(), key.size(), created))
        return false;

    int status = CQ7FileOps::renameNoReplace (temporary, file);
    if (status == EINVAL || status == ENOSYS || status == ENOTSUP || status == EOPNOTSUPP)
    {
        // The file system cannot rename without replacing: a second name never replaces either.
        status = CQ7FileOps::link (temporary, file);
        if (status == 0)
            CQ7FileOps::remove (temporary);
    }
    if (status == 0)
    {
        CQ7FileOps::syncFolder (folder);
        out = key;
        return true;
    }

    // Lost the race (or the rename failed otherwise): take what is stored, if anything.
    CQ7FileOps::remove (temporary);
    Key stored {};
    const bool adopted = read (file, stored) == ok;
    if (adopted)
        out = stored;
    CQ7Crypto::wipe (stored.data(), stored.size());
    return adopted;
}
} // namespace CQ7FileKey

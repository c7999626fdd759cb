#include "online/CQ7FileKey.h"

#include "online/CQ7Crypto.h"
#include "platform/CQ7FileOps.h"

#include <cerrno>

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
} // namespace

int read (const juce::File& file, Key& key)
{
    readsForTests.fetch_add (1);
    if (file.isDirectory())
        return error;

    std::array<std::uint8_t, (std::size_t) CQ7Limits::kAccountKeyBytes + 1> buffer {};
    std::size_t got = 0;
    bool readOk = false;
    for (int attempt = 1;; ++attempt)
    {
        bool opened = false;
        readOk = CQ7FileOps::readUpTo (file, buffer.data(), buffer.size(), got, opened);
        if (opened)
            break;
        // Another process may be renaming the key into place just now.
        if (! file.exists())
            return missing;
        if (attempt == CQ7Limits::kKeyFileOpenAttempts)
            return file.exists() ? error : missing;
        juce::Thread::sleep (CQ7Limits::kKeyFileOpenRetryMs);
    }

    int result = wrongSize;
    if (! readOk)
        result = error;
    else if (got == key.size())
    {
        std::copy (buffer.begin(), buffer.begin() + (std::ptrdiff_t) key.size(), key.begin());
        result = ok;
    }
    CQ7Crypto::wipe (buffer.data(), buffer.size());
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

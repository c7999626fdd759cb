/*
 * Keeps the sign-in state in memory and in a sealed file. A save turns the stored fields into one
 * plaintext, seals it under a random nonce and writes it as hexadecimal in a single XML attribute;
 * a restore runs those steps backwards and assigns members after the last check has passed. Saving
 * and signing out try for a named lock around their file work, restoring does not. During a save
 * the key sits in a thread-local cache, so the new file can be opened as a test before it replaces
 * the old one.
 */
#include "online/CQ7AccountSession.h"

#include "CQ7Limits.h"
#include "online/AccountLockGuard.h"
#include "online/CQ7AccountEndpoints.h"
#include "online/CQ7Crypto.h"
#include "online/CQ7FileKey.h"
#include "platform/CQ7FileOps.h"
#include "processor/CQ7XmlFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Key = CQ7FileKey::Key;

constexpr std::size_t kHeaderBytes = 12; // "CQ7ACCOUNT3" LF
// Nonce, tag and at least one sealed byte: 24 + 16 + 1 = 41, so fewer than 82 hex digits are
// refused before a key is fetched.
constexpr std::size_t kMinBlobBytes = CQ7Crypto::kSealNonceBytes + CQ7Crypto::kSealTagBytes + 1;
// Nine digits cap a length at 999999999, which fits the int that parsePlain casts it to.
constexpr int kMaxLengthDigits = 9;

// The key of the save running on this thread, so that its read-back does not open the key file
// again. Enabled only inside save, and wiped before save returns.
struct KeyCache
{
    bool enabled = false;
    bool valid = false;
    Key key {};
};
thread_local KeyCache keyCache;

std::atomic<bool> failVerify { false };

void wipeKeyCache() noexcept
{
    CQ7Crypto::wipe (keyCache.key.data(), keyCache.key.size());
    keyCache.valid = false;
    keyCache.enabled = false;
}

// Enables the cache for one save and wipes it on every way out.
struct KeyCacheScope
{
    KeyCacheScope()
    {
        // Starts from nothing, so keyForSave, which looks only at valid, cannot pick up an older
        // key. Scopes must not nest: the inner one would wipe the outer one's key.
        wipeKeyCache();
        keyCache.enabled = true;
    }
    ~KeyCacheScope() { wipeKeyCache(); }
};

// Plaintext bytes, wiped when they go.
struct SecretBytes
{
    std::vector<std::uint8_t> bytes;

    explicit SecretBytes (std::size_t size) : bytes (size, 0) {}
    ~SecretBytes() { CQ7Crypto::wipe (bytes.data(), bytes.size()); }
    SecretBytes (const SecretBytes&) = delete;
    SecretBytes& operator= (const SecretBytes&) = delete;
};

struct KeyCopy
{
    Key key {};
    ~KeyCopy() { CQ7Crypto::wipe (key.data(), key.size()); }
};

// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF, every continuation checked.
bool isWellFormedUtf8 (const std::uint8_t* p, std::size_t size) noexcept
{
    for (std::size_t i = 0; i < size;)
    {
        const std::uint8_t c = p[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        // The first continuation byte carries the special cases: e0 80 would be overlong, ed a0
        // would start the surrogate U+D800 and f4 90 would pass U+10FFFF, so each of these lead
        // bytes narrows one end of the range.
        std::uint8_t low = 0x80, high = 0xbf; // range of the first continuation byte
        if (c >= 0xc2 && c <= 0xdf)
            extra = 1;
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            if (c == 0xe0)
                low = 0xa0;
            else if (c == 0xed)
                high = 0x9f;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            if (c == 0xf0)
                low = 0x90;
            else if (c == 0xf4)
                high = 0x8f;
        }
        else
            return false;

        // The sequence needs extra + 1 bytes: e2 82 at the very end has 2 left and extra = 2, so
        // it is refused before a third byte is read.
        if (size - i <= extra)
            return false;
        if (p[i + 1] < low || p[i + 1] > high)
            return false;
        for (std::size_t k = 2; k <= extra; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xbf)
                return false;
        i += extra + 1;
    }
    return true;
}

// The text is exactly the decimal rendering of an int: optional "-", no "+", no leading zero,
// no "-0", no blanks.
bool parseCanonicalInt (const juce::String& text, int& value) noexcept
{
    auto p = text.getCharPointer();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    // Refuses an empty text, a lone "-", "-0" and "007"; a plain "0" passes because nothing
    // follows it.
    if (p.isEmpty() || (*p == '0' && (negative || ! (p + 1).isEmpty())))
        return false;

    std::int64_t magnitude = 0;
    for (int digits = 0; ! p.isEmpty(); ++digits)
    {
        const auto c = p.getAndAdvance();
        // At most ten digits are taken, so the 64-bit magnitude cannot overflow. The int range is
        // tested afterwards, where "2147483648" fails and "-2147483648" passes.
        if (c < '0' || c > '9' || digits >= 10)
            return false;
        magnitude = magnitude * 10 + (c - '0');
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue < INT_MIN || signedValue > INT_MAX)
        return false;
    value = (int) signedValue;
    return true;
}

void appendBytes (std::vector<std::uint8_t>& out, const char* text, std::size_t size)
{
    out.insert (out.end(), text, text + size);
}

// The stored fields as their texts, in file order.
CQ7AccountSession::StoredFields storedTexts (const CQ7AccountSession& s)
{
    // Position is the link: buildPlain pairs these with kFieldNames by index and restoreFrom reads
    // the fields by number, so the order must change in all three places or in none.
    return { s.token,
             s.email,
             s.periodEnd,
             s.topUpUrl,
             juce::String (s.creditBalance.load()),
             s.subActive.load() ? "1" : "0",
             juce::String (s.generateCost.load()),
             juce::String (s.refineCost.load()) };
}

// Header and entries, in a buffer sized once so no copy of the secret is left behind.
void buildPlain (const CQ7AccountSession::StoredFields& values, std::vector<std::uint8_t>& out)
{
    std::size_t total = kHeaderBytes;
    for (std::size_t i = 0; i < values.size(); ++i)
        total += std::strlen (CQ7AccountSession::kFieldNames[i]) + 1 + 10 + 1 + values[i].getNumBytesAsUTF8() + 1;
    out.clear();
    out.reserve (total);

    appendBytes (out, "CQ7ACCOUNT3\n", kHeaderBytes);
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        const char* name = CQ7AccountSession::kFieldNames[i];
        const auto bytes = values[i].getNumBytesAsUTF8();
        const auto length = std::to_string (bytes);
        appendBytes (out, name, std::strlen (name));
        out.push_back ('=');
        appendBytes (out, length.data(), length.size());
        out.push_back (':');
        appendBytes (out, values[i].toRawUTF8(), bytes);
        out.push_back ('\n');
    }
}

// Reads a key but never creates one, so a missing key file makes the restore fail. The cache is
// used and filled only inside a save.
bool keyForRestore (Key& key)
{
    if (keyCache.enabled && keyCache.valid)
    {
        key = keyCache.key;
        return true;
    }
    juce::File keyFile;
    CQ7AccountSession::resolveKeyFile (keyFile);
    if (CQ7FileKey::read (keyFile, key) != CQ7FileKey::ok)
        return false;
    if (keyCache.enabled)
    {
        keyCache.key = key;
        keyCache.valid = true;
    }
    return true;
}

// The key for a save: the cached one, the stored one, or a new one stored now (another process's
// when it stores one first). A key file of the wrong size is replaced.
bool keyForSave (Key& key)
{
    if (keyCache.valid)
    {
        key = keyCache.key;
        return true;
    }

    juce::File keyFile;
    CQ7AccountSession::resolveKeyFile (keyFile);
    int status = CQ7FileKey::read (keyFile, key);
    if (status == CQ7FileKey::wrongSize)
    {
        CQ7FileOps::remove (keyFile);
        status = CQ7FileKey::missing;
    }
    if (status == CQ7FileKey::missing)
    {
        KeyCopy fresh;
        if (! CQ7Crypto::randomBytes (fresh.key.data(), fresh.key.size()) ||
            ! CQ7FileKey::create (keyFile, fresh.key, key))
            return false;
        status = CQ7FileKey::ok;
    }
    // Any other failure to read ends the save and leaves the key file alone: under a new key the
    // existing account file could no longer be opened.
    if (status != CQ7FileKey::ok)
        return false;

    // Stored without looking at enabled, so the caller must hold a KeyCacheScope, which wipes the
    // key again.
    keyCache.key = key;
    keyCache.valid = true;
    return true;
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file)
{
    juce::String refusal;
    return CQ7AccountSession::readFile (file, refusal);
}
} // namespace

CQ7AccountSession::CQ7AccountSession() : topUpUrl (CQ7AccountEndpoints::plansUrl())
{}

CQ7AccountSession::~CQ7AccountSession()
{
    masterReference.clear();
}

void CQ7AccountSession::forgetInMemory()
{
    token = {};
    email = {};
    periodEnd = {};
    topUpUrl = CQ7AccountEndpoints::plansUrl();
    creditBalance.store (kDefaultCreditBalance);
    subActive.store (false);
    generateCost.store (kDefaultGenerateCost);
    refineCost.store (kDefaultRefineCost);
    // lastCheckMs keeps its old value, so this flag is what marks it as no longer counting.
    checkStamped.store (false);
    weeklyUsedPct.store (-1.0);
    weeklyResetsAtMs.store (-1);
    plan.store (0);
}

bool CQ7AccountSession::restoreFrom (const juce::XmlElement& root)
{
    if (! root.getTagName().equalsIgnoreCase (kRootTag))
        return false;
    // A tombstone stops here, since its one attribute is "Invalidated".
    if (root.getNumAttributes() != 1 || root.getAttributeName (0) != "Sealed")
        return false;

    std::vector<std::uint8_t> blob;
    const auto hex = root.getAttributeValue (0);
    if (hex.isEmpty() || ! CQ7Crypto::fromHex (hex, blob) || blob.size() < kMinBlobBytes)
        return false;

    KeyCopy key;
    if (! keyForRestore (key.key))
        return false;

    // The blob is nonce, tag and cipher text at offsets 0, 24 and 40, the layout saveUnderLock
    // writes. The minimum size checked above keeps the subtraction below from wrapping.
    const std::uint8_t* nonce = blob.data();
    const std::uint8_t* tag = nonce + CQ7Crypto::kSealNonceBytes;
    const std::uint8_t* cipher = tag + CQ7Crypto::kSealTagBytes;
    SecretBytes plain (blob.size() - CQ7Crypto::kSealNonceBytes - CQ7Crypto::kSealTagBytes);
    const bool opened = CQ7Crypto::openDetached (plain.bytes.data(), cipher, plain.bytes.size(), tag,
                                                 reinterpret_cast<const std::uint8_t*> (kProductContext),
                                                 kProductContextBytes, nonce, key.key.data());
    CQ7Crypto::wipe (key.key.data(), key.key.size());
    if (! opened)
        return false;

    StoredFields fields;
    if (! parsePlain (plain.bytes.data(), plain.bytes.size(), fields))
        return false;

    // Parsed into locals, so that a bad number returns before the first member is assigned.
    int balance = 0, generate = 0, refine = 0;
    if (! parseCanonicalInt (fields[4], balance) || ! parseCanonicalInt (fields[6], generate) ||
        ! parseCanonicalInt (fields[7], refine))
        return false;
    if (fields[5] != "0" && fields[5] != "1")
        return false;

    token = fields[0];
    email = fields[1];
    periodEnd = fields[2];
    topUpUrl = CQ7AccountEndpoints::isTrustedUrl (fields[3]) ? fields[3] : CQ7AccountEndpoints::plansUrl();
    creditBalance.store (balance);
    subActive.store (fields[5] == "1");
    // A stored cost of 0 or less is skipped without failing the restore: in a fresh session
    // generateCost then stays 5.
    if (generate > 0)
        generateCost.store (generate);
    if (refine > 0)
        refineCost.store (refine);
    return true;
}

// Moves one cursor, at, past name, length and value in turn. For "CreditBalance=2:-1" and LF it
// steps 14 bytes over the name and "=", 2 over the length and ":", then 3 over the value and LF.
bool CQ7AccountSession::parsePlain (const std::uint8_t* plain, std::size_t size, StoredFields& fields)
{
    if (size < kHeaderBytes || std::memcmp (plain, "CQ7ACCOUNT3\n", kHeaderBytes) != 0)
        return false;

    StoredFields parsed;
    std::size_t at = kHeaderBytes;
    for (std::size_t i = 0; i < parsed.size(); ++i)
    {
        const char* name = kFieldNames[i];
        const auto nameBytes = std::strlen (name);
        if (size - at < nameBytes + 1 || std::memcmp (plain + at, name, nameBytes) != 0 || plain[at + nameBytes] != '=')
            return false;
        at += nameBytes + 1;

        std::size_t length = 0;
        int digits = 0;
        for (; at < size && plain[at] != ':'; ++at, ++digits)
        {
            if (plain[at] < '0' || plain[at] > '9' || digits >= kMaxLengthDigits)
                return false;
            length = length * 10 + (std::size_t) (plain[at] - '0');
        }
        if (digits == 0 || at >= size)
            return false;
        ++at; // ":"

        // The closing LF must sit exactly where the length says. The room is tested first, so
        // neither the LF test nor the UTF-8 scan reads past the end.
        if (size - at < length + 1 || plain[at + length] != '\n' || ! isWellFormedUtf8 (plain + at, length))
            return false;
        parsed[i] = juce::String::fromUTF8 (reinterpret_cast<const char*> (plain + at), (int) length);
        at += length + 1;
    }
    if (at != size)
        return false;

    // Copied out only now, so a refusal leaves the caller's fields as they were.
    fields = parsed;
    return true;
}

std::atomic<int> CQ7AccountSession::savesForTests { 0 };

bool CQ7AccountSession::save() const
{
    // Counted before the lock is tried, so a save that fails counts too.
    savesForTests.fetch_add (1);
    juce::File file;
    juce::String lockName;
    resolveSettingsFile (file, lockName);
    // The guard lives until saveUnderLock has returned, so the rename happens under the lock.
    // Without the lock nothing is written, unlike in clear.
    const AccountLockGuard guard (lockName, CQ7Limits::kAccountLockTimeoutMs);
    if (! guard.isEntered())
        return false;
    return saveUnderLock (file);
}

bool CQ7AccountSession::saveUnderLock (const juce::File& file) const
{
    const auto folder = file.getParentDirectory();
    if (! CQ7FileOps::makeFolder (folder))
        return false;
    const auto temporary = CQ7FileOps::temporaryFor (file);
    // Must outlive the read-back below, which takes the key from the cache.
    const KeyCacheScope cacheScope;

    SecretBytes plain (0);
    buildPlain (storedTexts (*this), plain.bytes);

    KeyCopy key;
    if (! keyForSave (key.key))
        return false;

    std::vector<std::uint8_t> blob (CQ7Crypto::kSealNonceBytes + CQ7Crypto::kSealTagBytes + plain.bytes.size());
    auto* nonce = blob.data();
    auto* tag = nonce + CQ7Crypto::kSealNonceBytes;
    auto* cipher = tag + CQ7Crypto::kSealTagBytes;
    // Each save draws a new random nonce, because the key is reused and XChaCha20-Poly1305 must
    // not see the same nonce twice under one key.
    const bool sealed = CQ7Crypto::randomBytes (nonce, CQ7Crypto::kSealNonceBytes) &&
                        CQ7Crypto::sealDetached (cipher, tag, plain.bytes.data(), plain.bytes.size(),
                                                 reinterpret_cast<const std::uint8_t*> (kProductContext),
                                                 kProductContextBytes, nonce, key.key.data());
    CQ7Crypto::wipe (key.key.data(), key.key.size());
    if (! sealed)
        return false;

    juce::XmlElement root (kRootTag);
    root.setAttribute ("Sealed", CQ7Crypto::toHex (blob.data(), blob.size()));
    const auto document = root.toString();

    bool created = false, renamed = false;
    bool ok = CQ7FileOps::writeNew (temporary, document.toRawUTF8(), document.getNumBytesAsUTF8(), created);
    if (ok)
    {
        // Read back and opened on this thread, so the key comes from the cache.
        CQ7AccountSession scratch;
        const auto written = parseFile (temporary);
        // The exchange runs first, so an armed test failure is used up here. Only token and email
        // are compared: restoreFrom may replace a link or skip a cost of 0, so those can differ in
        // a good file.
        ok = ! failVerify.exchange (false) && written != nullptr && scratch.restoreFrom (*written) &&
             scratch.token == token && scratch.email == email;
    }
    if (ok)
    {
        // The account file is untouched until this step, so an earlier failure leaves it as it
        // was.
        renamed = CQ7FileOps::renameReplacing (temporary, file) == 0;
        ok = renamed;
        if (renamed)
            CQ7FileOps::syncFolder (folder);
    }
    // Removes only a temporary that this call made; after a successful rename it has become the
    // account file.
    if (created && ! renamed)
        CQ7FileOps::remove (temporary);
    return ok;
}

bool CQ7AccountSession::clear()
{
    // Memory goes first, so the instance is signed out even when the file work below fails.
    forgetInMemory();

    juce::File file;
    juce::String lockName;
    resolveSettingsFile (file, lockName);
    // Signed out either way; the file is handled even when another holder keeps the lock.
    const AccountLockGuard guard (lockName, CQ7Limits::kAccountLockTimeoutMs);

    if (! file.existsAsFile())
        return true;
    if (CQ7FileOps::remove (file) && ! file.exists())
        return true;

    // The tombstone keeps the root tag but has no "Sealed" attribute, so restoreFrom turns it down
    // before any key is read.
    juce::XmlElement tombstone (kRootTag);
    tombstone.setAttribute ("Invalidated", "1");
    const auto document = tombstone.toString();
    if (! CQ7FileOps::overwrite (file, document.toRawUTF8(), document.getNumBytesAsUTF8()))
        return false;

    // The file must parse and a scratch session must refuse it. A null document counts as failure,
    // since it does not show that the tombstone was written.
    const auto written = parseFile (file);
    CQ7AccountSession scratch;
    return written != nullptr && ! scratch.restoreFrom (*written);
}

std::unique_ptr<juce::XmlElement> CQ7AccountSession::readFile (const juce::File& file, juce::String& refusal)
{
    auto read = CQ7XmlFile::read (file, (std::size_t) CQ7Limits::kMaxAccountFileBytes, CQ7Limits::kMaxAccountFileDepth);
    refusal = read.refusal.isEmpty() ? juce::String() : file.getFileName() + " " + read.refusal;
    // A member of a local is not moved implicitly on return, and a unique_ptr cannot be copied.
    return std::move (read.root);
}

void CQ7AccountSession::resolveSettingsFile (juce::File& file, juce::String& lockName)
{
    file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile ("MIRQ AUDIO")
               .getChildFile ("CQ-7.account");
    lockName = kLockName;
}

void CQ7AccountSession::resolveKeyFile (juce::File& file)
{
    juce::File account;
    juce::String lockName;
    resolveSettingsFile (account, lockName);
    // Derived from the account file's path, so both files share the folder that saveUnderLock
    // creates.
    file = account.getSiblingFile ("CQ-7.key");
}

CQ7AccountSession::KeyCacheState CQ7AccountSession::keyCacheStateForTests()
{
    KeyCacheState state;
    state.enabled = keyCache.enabled;
    state.valid = keyCache.valid;
    // A single byte other than 0 turns allZero false for good.
    for (auto byte : keyCache.key)
        state.allZero = state.allZero && byte == 0;
    return state;
}

void CQ7AccountSession::failNextVerifyForTests()
{
    failVerify.store (true);
}

// The sealed account session: its file round trip, refusal of anything damaged or foreign, the
// plaintext and value rules, the key cache, clear and its tombstone, the lock, private files,
// processes saving at once, and no secret on standard output or error.

#include "online/AccountLockGuard.h"
#include "online/CQ7AccountEndpoints.h"
#include "online/CQ7AccountSession.h"
#include "online/CQ7Crypto.h"
#include "online/CQ7FileKey.h"
#include "online/account_probe/ProbeFields.h"
#include "platform/CQ7FileOps.h"
#include "support/AccountProbe.h"
#include "support/LockHolder.h"
#include "support/StandardErrorCapture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using Key = CQ7FileKey::Key;
using Fault = CQ7FileOps::Fault;

// The bytes wrap modulo 256 and depend only on the seed, so a test can rebuild the same key later.
// Seed 1 starts 14, 19, 24 and seed 2 starts 27, 32, 37, so the small seeds used here give
// different keys.
Key keyOf (std::uint8_t seed)
{
    Key key {};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = (std::uint8_t) (seed * 13 + i * 5 + 1);
    return key;
}

// A plaintext written the way the format says, from eight value texts (bytes as given).
std::string plainOf (const std::vector<std::string>& values)
{
    std::string plain = "CQ7ACCOUNT3\n";
    for (size_t i = 0; i < values.size(); ++i)
        plain += std::string (CQ7AccountSession::kFieldNames[i]) + "=" + std::to_string (values[i].size()) + ":" +
                 values[i] + "\n";
    return plain;
}

// The position is the field index the tests use: 0 token, 1 email, 2 period end, 3 top-up link, 4
// credit balance, 5 subscription flag, 6 generate cost, 7 refine cost. Tests copy the list and
// change single entries, so a new order here would silently aim them at other fields.
std::vector<std::string> goodValues()
{
    return {
        "tok-123", "someone@example.test", "2027-02-01", "https://cq7-service.test/plans?x=1", "-5", "1", "7", "3"
    };
}

// The document the session writes, sealed here with any key and associated data.
std::unique_ptr<juce::XmlElement> sealedDocument (const std::string& plain, const Key& key,
                                                  const std::string& associated = CQ7AccountSession::kProductContext)
{
    // The blob holds a 24-byte nonce, a 16-byte tag and then the ciphertext, which is as long as
    // the plaintext. That is why the ciphertext is written at offset 40 and the tag at 24.
    std::vector<std::uint8_t> blob (24 + 16 + plain.size());
    // The nonce is drawn before sealing because the seal reads it from the start of the blob. Two
    // documents made from the same text therefore differ.
    CQ7Crypto::randomBytes (blob.data(), 24);
    EXPECT_TRUE (CQ7Crypto::sealDetached (
        blob.data() + 40, blob.data() + 24, reinterpret_cast<const std::uint8_t*> (plain.data()), plain.size(),
        reinterpret_cast<const std::uint8_t*> (associated.data()), associated.size(), blob.data(), key.data()));
    auto root = std::make_unique<juce::XmlElement> ("CQ7ACCOUNT3");
    root->setAttribute ("Sealed", CQ7Crypto::toHex (blob.data(), blob.size()));
    return root;
}

// Builds roots that sealedDocument cannot, such as ones with a wrong tag, an extra attribute or no
// seal at all.
std::unique_ptr<juce::XmlElement> rootWith (const juce::String& tag, const juce::StringPairArray& attributes)
{
    auto root = std::make_unique<juce::XmlElement> (tag);
    for (int i = 0; i < attributes.size(); ++i)
        root->setAttribute (attributes.getAllKeys()[i], attributes.getAllValues()[i]);
    return root;
}

// The result of the load is not checked, so a missing file gives an empty block. Callers that
// compare two blocks first make sure that a save succeeded.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Keeps only the nine permission bits, so a plain file with owner read and write gives 0600. A
// failed stat gives -1, which matches no mode. Symbolic links are followed.
int modeOf (const juce::File& file)
{
    struct stat info
    {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}

// Every field, so a test sees that a refused restore changed nothing.
struct Snapshot
{
    juce::String token, email, periodEnd, topUpUrl;
    int creditBalance, generateCost, refineCost, plan;
    bool subActive, checkStamped;
    std::int64_t lastCheckMs, weeklyResetsAtMs;
    double weeklyUsedPct;

    // The atomics are loaded one after another, so the copy is consistent only while no other
    // thread changes the session.
    explicit Snapshot (const CQ7AccountSession& s)
        : token (s.token), email (s.email), periodEnd (s.periodEnd), topUpUrl (s.topUpUrl),
          creditBalance (s.creditBalance.load()), generateCost (s.generateCost.load()),
          refineCost (s.refineCost.load()), plan (s.plan.load()), subActive (s.subActive.load()),
          checkStamped (s.checkStamped.load()), lastCheckMs (s.lastCheckMs.load()),
          weeklyResetsAtMs (s.weeklyResetsAtMs.load()), weeklyUsedPct (s.weeklyUsedPct.load())
    {}

    // The percentage is compared exactly, which is right here because the tests look for an
    // untouched value and not for a computed one.
    bool operator== (const Snapshot& o) const
    {
        return token == o.token && email == o.email && periodEnd == o.periodEnd && topUpUrl == o.topUpUrl &&
               creditBalance == o.creditBalance && generateCost == o.generateCost && refineCost == o.refineCost &&
               plan == o.plan && subActive == o.subActive && checkStamped == o.checkStamped &&
               lastCheckMs == o.lastCheckMs && weeklyResetsAtMs == o.weeklyResetsAtMs &&
               weeklyUsedPct == o.weeklyUsedPct;
    }
};

// A session in a state no restore or default gives.
void fillMarked (CQ7AccountSession& s)
{
    s.token = "before";
    s.email = "before@example.test";
    s.periodEnd = "then";
    s.topUpUrl = "https://cq7-service.test/before";
    s.creditBalance.store (99);
    s.subActive.store (true);
    s.generateCost.store (11);
    s.refineCost.store (12);
    s.lastCheckMs.store (1234);
    s.checkStamped.store (true);
    s.weeklyUsedPct.store (42.5);
    s.weeklyResetsAtMs.store (5678);
    s.plan.store (3);
}

// Gives each test its own home folder and the resolved paths of the account and key files. The
// home member is built before the constructor body runs, so the paths are resolved with it in
// place.
struct AccountSession : ::testing::Test
{
    CQ7Test::TempHome home;
    juce::File accountFile, keyFile;
    juce::String lockName;

    AccountSession()
    {
        CQ7AccountSession::resolveSettingsFile (accountFile, lockName);
        CQ7AccountSession::resolveKeyFile (keyFile);
    }

    // Armed faults and the pinned temporary name are set through static calls and outlive a
    // session object. Resetting them here also covers a test that a failed ASSERT ends early, so
    // nothing leaks into the next one.
    ~AccountSession() override
    {
        CQ7FileOps::clearFaultsForTests();
        CQ7FileOps::pinTemporaryNameForTests ({});
    }

    // Puts a known key in place so that documents from sealedDocument can be opened by a session.
    // A failed ASSERT leaves only this helper, and the calling test runs on.
    void writeKey (const Key& key)
    {
        keyFile.getParentDirectory().createDirectory();
        ASSERT_TRUE (keyFile.replaceWithData (key.data(), key.size()));
    }

    std::unique_ptr<juce::XmlElement> parsedAccountFile() const { return juce::XmlDocument::parse (accountFile); }

    // False means either that the file is missing or not XML, or that the session refused it.
    // Tests that need to tell these apart parse the file themselves first.
    bool restoreAccountFile (CQ7AccountSession& session) const
    {
        const auto root = parsedAccountFile();
        return root != nullptr && session.restoreFrom (*root);
    }

    // Checks the bytes as well as the flags, since a cache merely marked invalid could still hold
    // the key in memory.
    static void expectCacheWiped()
    {
        const auto cache = CQ7AccountSession::keyCacheStateForTests();
        EXPECT_FALSE (cache.enabled);
        EXPECT_FALSE (cache.valid);
        EXPECT_TRUE (cache.allZero);
    }

    // Looks for leftovers beside the account file, without descending into subfolders. Folders
    // count too.
    juce::Array<juce::File> temporaries() const
    {
        return accountFile.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, "*.tmp-*");
    }
};
} // namespace

TEST_F (AccountSession, ConstructedWithItsDefaults)
{
    CQ7AccountSession s;
    EXPECT_TRUE (s.token.isEmpty());
    EXPECT_TRUE (s.email.isEmpty());
    EXPECT_TRUE (s.periodEnd.isEmpty());
    EXPECT_EQ (s.topUpUrl, CQ7AccountEndpoints::plansUrl());
    EXPECT_EQ (s.creditBalance.load(), -1);
    EXPECT_FALSE (s.subActive.load());
    EXPECT_EQ (s.generateCost.load(), 5);
    EXPECT_EQ (s.refineCost.load(), 2);
    EXPECT_EQ (s.lastCheckMs.load(), 0);
    EXPECT_FALSE (s.checkStamped.load());
    EXPECT_EQ (s.weeklyUsedPct.load(), -1.0);
    EXPECT_EQ (s.weeklyResetsAtMs.load(), -1);
    EXPECT_EQ (s.plan.load(), 0);

    // Every field is moved off its default first, otherwise forgetInMemory could skip one and
    // still pass. The fresh session then gets the same 1234 as its last check time, the one value
    // that has to survive.
    fillMarked (s);
    s.forgetInMemory();
    CQ7AccountSession fresh;
    fresh.lastCheckMs.store (1234);
    EXPECT_TRUE (Snapshot (s) == Snapshot (fresh)) << "everything but the last check time is forgotten";
}

TEST_F (AccountSession, RoundTripThroughTheFile)
{
    CQ7AccountSession saved;
    // The accented letter takes two UTF-8 bytes and the check mark three, so a length counted in
    // characters would break the round trip.
    saved.token = juce::String::fromUTF8 ("tok\xc3\xa9n-\xe2\x9c\x93-0123456789");
    // The c after the second umlaut is written as \x63 because a plain c would be read as a
    // further digit of the hex escape before it.
    saved.email = juce::String::fromUTF8 ("j\xc3\xbcrgen@b\xc3\xbc\x63her.test");
    saved.periodEnd = {};
    saved.topUpUrl = "https://cq7-service.test/top-up?ref=app";
    saved.creditBalance.store (-37);
    saved.subActive.store (true);
    saved.generateCost.store (9);
    saved.refineCost.store (4);
    ASSERT_TRUE (saved.save());

    CQ7AccountSession restored;
    // These five values are not among the eight stored fields. They are set to something other
    // than the defaults to show that a restore leaves them alone.
    restored.lastCheckMs.store (777);
    restored.checkStamped.store (true);
    restored.weeklyUsedPct.store (12.5);
    restored.weeklyResetsAtMs.store (888);
    restored.plan.store (2);
    ASSERT_TRUE (restoreAccountFile (restored));
    EXPECT_EQ (restored.token, saved.token);
    EXPECT_EQ (restored.email, saved.email);
    EXPECT_EQ (restored.periodEnd, "");
    EXPECT_EQ (restored.topUpUrl, saved.topUpUrl);
    EXPECT_EQ (restored.creditBalance.load(), -37);
    EXPECT_TRUE (restored.subActive.load());
    EXPECT_EQ (restored.generateCost.load(), 9);
    EXPECT_EQ (restored.refineCost.load(), 4);
    EXPECT_EQ (restored.lastCheckMs.load(), 777);
    EXPECT_TRUE (restored.checkStamped.load());
    EXPECT_EQ (restored.weeklyUsedPct.load(), 12.5);
    EXPECT_EQ (restored.weeklyResetsAtMs.load(), 888);
    EXPECT_EQ (restored.plan.load(), 2);

    // Empty texts and the other sign of the numbers.
    saved.token = {};
    saved.email = {};
    saved.creditBalance.store (0);
    saved.subActive.store (false);
    ASSERT_TRUE (saved.save());
    // The same session is used again, so the empty texts, the zero and the false have to overwrite
    // the values of the first restore. A restore that skipped empty or zero values would fail
    // here.
    ASSERT_TRUE (restoreAccountFile (restored));
    EXPECT_EQ (restored.token, "");
    EXPECT_EQ (restored.email, "");
    EXPECT_EQ (restored.creditBalance.load(), 0);
    EXPECT_FALSE (restored.subActive.load());

    // The file: declaration, CR LF, one attribute; neither secret in it, plain or as hex.
    saved.token = "secret-token-value-1234";
    saved.email = "secret.person@example.test";
    ASSERT_TRUE (saved.save());
    const auto bytes = bytesOf (accountFile).toString();
    EXPECT_TRUE (bytes.startsWith ("<?xml"));
    EXPECT_TRUE (bytes.contains ("\r\n"));
    const auto root = parsedAccountFile();
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getNumAttributes(), 1);
    for (const auto& secret : { saved.token, saved.email })
    {
        // The sealed attribute is itself hex, so text stored without encryption would show up as
        // hex digits and not as letters. Both forms are searched for, ignoring case.
        const auto hex = CQ7Crypto::toHex (secret.toRawUTF8(), secret.getNumBytesAsUTF8());
        EXPECT_FALSE (bytes.containsIgnoreCase (secret)) << secret;
        EXPECT_FALSE (bytes.containsIgnoreCase (hex)) << secret;
    }
    EXPECT_TRUE (temporaries().isEmpty());
}

// Every byte of the blob is damaged in turn, which covers the nonce, the tag and the ciphertext.
// After that, the associated data and the stored key are wrong in turn.
TEST_F (AccountSession, AnyChangedBitOrForeignSealIsRefusedWhole)
{
    writeKey (keyOf (1));
    const auto good = sealedDocument (plainOf (goodValues()), keyOf (1));
    std::vector<std::uint8_t> blob;
    ASSERT_TRUE (CQ7Crypto::fromHex (good->getStringAttribute ("Sealed"), blob));
    {
        // Shows that the undamaged document restores. Without this, the refusals below could have
        // some other cause, such as a wrong key file.
        CQ7AccountSession control;
        ASSERT_TRUE (control.restoreFrom (*good));
    }

    CQ7AccountSession s;
    fillMarked (s);
    const Snapshot before (s);
    // One session takes all the attempts and is compared once at the end, so a change left behind
    // by any of them is still found.
    for (size_t position = 0; position < blob.size(); ++position)
    {
        auto changed = blob;
        // The flipped bit moves with the position: byte 0 changes by 0x01, byte 9 by 0x02 and byte
        // 15 by 0x80. Each attempt starts from a new copy, so exactly one bit is wrong.
        changed[position] ^= (std::uint8_t) (1u << (position % 8));
        juce::XmlElement root ("CQ7ACCOUNT3");
        root.setAttribute ("Sealed", CQ7Crypto::toHex (changed.data(), changed.size()));
        EXPECT_FALSE (s.restoreFrom (root)) << "byte " << position;
    }
    EXPECT_TRUE (Snapshot (s) == before);

    // Sealed with other associated data, or opened with another stored key.
    EXPECT_FALSE (s.restoreFrom (*sealedDocument (plainOf (goodValues()), keyOf (1), "another product's context")));
    // The document that restored a moment ago must now fail, so the key has to come from the file
    // again and not from an earlier restore.
    writeKey (keyOf (2));
    EXPECT_FALSE (s.restoreFrom (*good));
    EXPECT_TRUE (Snapshot (s) == before);
}

TEST_F (AccountSession, RestoreTable)
{
    writeKey (keyOf (3));
    const auto good = sealedDocument (plainOf (goodValues()), keyOf (3));
    const auto hex = good->getStringAttribute ("Sealed");

    juce::StringPairArray sealedOnly, upperHex, secondAttribute, smallName, oddDigits, nonHex, eightyDigits, tombstone,
        empty;
    sealedOnly.set ("Sealed", hex);
    upperHex.set ("Sealed", hex.toUpperCase());
    secondAttribute.set ("Sealed", hex);
    secondAttribute.set ("Extra", "1");
    // The root tag may differ in case but the attribute name may not, and the rows below hold both
    // rules.
    smallName.set ("sealed", hex);
    oddDigits.set ("Sealed", hex.dropLastCharacters (1));
    // One digit is exchanged rather than added, so the count stays even and only the letter g can
    // cause the refusal.
    nonHex.set ("Sealed", hex.replaceSection (10, 1, "g"));
    // Eighty digits are 40 bytes, exactly a nonce and a tag with no ciphertext after them.
    eightyDigits.set ("Sealed", hex.substring (0, 80));
    tombstone.set ("Invalidated", "1");
    empty.set ("Sealed", "");

    const struct
    {
        const char* what;
        juce::String tag;
        juce::StringPairArray attributes;
        bool restores;
    } rows[] = {
        { "as written", "CQ7ACCOUNT3", sealedOnly, true },
        { "small root tag", "cq7account3", sealedOnly, true },
        { "capital hex digits", "CQ7ACCOUNT3", upperHex, true },
        { "another root tag", "CQ7ACCOUNT2", sealedOnly, false },
        { "second attribute", "CQ7ACCOUNT3", secondAttribute, false },
        { "attribute in small letters", "CQ7ACCOUNT3", smallName, false },
        { "odd digit count", "CQ7ACCOUNT3", oddDigits, false },
        { "non-hex digit", "CQ7ACCOUNT3", nonHex, false },
        { "80 digits", "CQ7ACCOUNT3", eightyDigits, false },
        { "tombstone", "CQ7ACCOUNT3", tombstone, false },
        { "empty value", "CQ7ACCOUNT3", empty, false },
    };
    // Each row gets a newly marked session, so neither a restored nor a refused row can affect the
    // next.
    for (const auto& row : rows)
    {
        CQ7AccountSession s;
        fillMarked (s);
        const Snapshot before (s);
        EXPECT_EQ (s.restoreFrom (*rootWith (row.tag, row.attributes)), row.restores) << row.what;
        if (row.restores)
        {
            EXPECT_EQ (s.token, "tok-123") << row.what;
        }
        else
        {
            EXPECT_TRUE (Snapshot (s) == before) << row.what;
        }
    }
}

// Separates two stages. parsePlain judges only header, names, lengths and UTF-8, while restoreFrom
// also judges the numbers. A row that parses but does not restore is well framed and has a value
// that is refused.
TEST_F (AccountSession, PlaintextAndValueTable)
{
    writeKey (keyOf (4));
    // Changes one field and lets plainOf count its length again, so the fault lies in the value
    // and not in the framing.
    const auto with = [] (size_t field, std::string value)
    {
        auto values = goodValues();
        values[field] = std::move (value);
        return plainOf (values);
    };
    const std::string good = plainOf (goodValues());
    auto tenDigitLength = good;
    // The text replaced is 11 characters long, and the new length still reads as 7. Only the way
    // the number is written can cause the refusal.
    tenDigitLength.replace (tenDigitLength.find ("TokenEnc=7:"), 11, "TokenEnc=0000000007:");
    auto swapped = goodValues();
    // With the values swapped and the entries written in the order 1, 0, the token text still
    // comes first but under the second name. A parser that went by position and ignored the names
    // would accept this text.
    std::swap (swapped[0], swapped[1]);
    std::string outOfOrder = "CQ7ACCOUNT3\n";
    for (const int i : { 1, 0, 2, 3, 4, 5, 6, 7 })
        outOfOrder += std::string (CQ7AccountSession::kFieldNames[i]) + "=" +
                      std::to_string (swapped[(size_t) i].size()) + ":" + swapped[(size_t) i] + "\n";

    // The integer rows sit on both sides of the 32-bit limits, 2147483647 and -2147483648. In the
    // header row, substr (11) drops the 11 characters of the header and keeps its LF, so only the
    // header's last digit differs.
    const struct
    {
        const char* what;
        std::string plain;
        bool parses, restores;
    } rows[] = {
        { "valid", good, true, true },
        { "largest int", with (4, "2147483647"), true, true },
        { "smallest int", with (4, "-2147483648"), true, true },
        { "zero", with (4, "0"), true, true },
        { "leading zero", with (4, "05"), true, false },
        { "plus sign", with (4, "+5"), true, false },
        { "minus zero", with (4, "-0"), true, false },
        { "above int", with (4, "2147483648"), true, false },
        { "below int", with (4, "-2147483649"), true, false },
        { "blank", with (4, " 5"), true, false },
        { "generate cost not a number", with (6, "x"), true, false },
        { "refine cost empty", with (7, ""), true, false },
        { "SubActive 2", with (5, "2"), true, false },
        { "SubActive empty", with (5, ""), true, false },
        { "10-digit length", tenDigitLength, false, false },
        { "byte after the last entry", good + "x", false, false },
        { "missing last LF", good.substr (0, good.size() - 1), false, false },
        { "invalid UTF-8", with (1, "a\xc3("), false, false },
        { "overlong UTF-8", with (1, "\xc0\xaf"), false, false },
        { "UTF-16 surrogate", with (1, "\xed\xa0\x80"), false, false },
        { "names out of order", outOfOrder, false, false },
        { "another header", "CQ7ACCOUNT2" + good.substr (11), false, false },
    };
    for (const auto& row : rows)
    {
        // Each text is judged twice, once directly and once sealed with the stored key. The seal
        // therefore opens, and a refused restore comes from the text inside.
        CQ7AccountSession::StoredFields fields;
        EXPECT_EQ (CQ7AccountSession::parsePlain (reinterpret_cast<const std::uint8_t*> (row.plain.data()),
                                                  row.plain.size(), fields),
                   row.parses)
            << row.what;
        CQ7AccountSession s;
        EXPECT_EQ (s.restoreFrom (*sealedDocument (row.plain, keyOf (4))), row.restores) << row.what;
    }

    // The table checks only yes or no. This shows that the parsed fields also hold the right texts
    // in the order of kFieldNames.
    CQ7AccountSession::StoredFields fields;
    ASSERT_TRUE (
        CQ7AccountSession::parsePlain (reinterpret_cast<const std::uint8_t*> (good.data()), good.size(), fields));
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ (fields[i], juce::String (goodValues()[i])) << i;
}

// These values are replaced rather than refused: a cost of zero or below keeps the session's own,
// and a link to a foreign host becomes the plans page. The rest of the document still applies, as
// the balance of -5 shows.
TEST_F (AccountSession, ZeroCostKeepsTheCurrentOneAndAForeignLinkGivesThePlansPage)
{
    writeKey (keyOf (5));
    auto values = goodValues();
    values[3] = "https://evil.test/plans";
    values[6] = "0";
    values[7] = "-2";
    CQ7AccountSession s;
    // 11 and 12 differ from the defaults of 5 and 2, so a kept cost can be told from one that was
    // reset.
    s.generateCost.store (11);
    s.refineCost.store (12);
    ASSERT_TRUE (s.restoreFrom (*sealedDocument (plainOf (values), keyOf (5))));
    EXPECT_EQ (s.generateCost.load(), 11);
    EXPECT_EQ (s.refineCost.load(), 12);
    EXPECT_EQ (s.topUpUrl, CQ7AccountEndpoints::plansUrl());
    EXPECT_EQ (s.creditBalance.load(), -5);
}

TEST_F (AccountSession, AKeyFileOfTheWrongSizeIsReplaced)
{
    keyFile.getParentDirectory().createDirectory();
    // One byte short of the 32 that a key needs.
    const std::vector<std::uint8_t> shortKey (31, 0x5a);
    ASSERT_TRUE (keyFile.replaceWithData (shortKey.data(), shortKey.size()));

    CQ7AccountSession s;
    s.token = "after-new-key";
    ASSERT_TRUE (s.save());
    const auto key = bytesOf (keyFile);
    ASSERT_EQ (key.getSize(), 32u);

    CQ7AccountSession restored;
    ASSERT_TRUE (restoreAccountFile (restored));
    EXPECT_EQ (restored.token, "after-new-key");
    // Sealed with exactly that key.
    Key stored {};
    // The copy of 32 bytes relies on the size check above. The key is kept so that it can be put
    // back after another has taken its place.
    std::memcpy (stored.data(), key.getData(), 32);
    writeKey (keyOf (6));
    EXPECT_FALSE (restoreAccountFile (restored));
    writeKey (stored);
    EXPECT_TRUE (restoreAccountFile (restored));
}

// A save needs the key both to seal and to read back what it wrote. The cache lets one file read
// serve both, and it has to be empty again however the save ends.
TEST_F (AccountSession, OneKeyReadPerSaveAndTheCacheWipedOnEveryPath)
{
    CQ7AccountSession s;
    s.token = "cache-test";

    // No key yet: one read finds none, and the new key serves the read-back.
    int reads = CQ7FileKey::readsForTests.load();
    ASSERT_TRUE (s.save());
    EXPECT_LE (CQ7FileKey::readsForTests.load() - reads, 1);
    expectCacheWiped();

    reads = CQ7FileKey::readsForTests.load();
    ASSERT_TRUE (s.save());
    EXPECT_EQ (CQ7FileKey::readsForTests.load() - reads, 1);
    expectCacheWiped();

    const auto before = bytesOf (accountFile);
    // The first five cases arm a fault inside the program and need no disarm step, because the
    // loop clears faults itself. The key case changes the disk: a folder takes the key file's
    // name, so no key can be read or written there. Its disarm has to bring back the original key,
    // or the restore at the end could not open the account file.
    const struct
    {
        const char* what;
        std::function<void()> arm, disarm;
    } failures[] = {
        { "folder", [] { CQ7FileOps::failForTests (Fault::folder, EACCES); }, [] {} },
        { "write", [] { CQ7FileOps::failForTests (Fault::write, EIO); }, [] {} },
        { "fsync", [] { CQ7FileOps::failForTests (Fault::sync, EIO); }, [] {} },
        { "rename", [] { CQ7FileOps::failForTests (Fault::rename, EIO); }, [] {} },
        { "verify", [] { CQ7AccountSession::failNextVerifyForTests(); }, [] {} },
        { "key",
          [this]
          {
              keyFile.moveFileTo (keyFile.getSiblingFile ("moved.key"));
              keyFile.createDirectory();
          },
          [this]
          {
              keyFile.deleteRecursively();
              keyFile.getSiblingFile ("moved.key").moveFileTo (keyFile);
          } },
    };
    for (const auto& failure : failures)
    {
        SCOPED_TRACE (failure.what);
        // A different token for each case means that a save which got through would show in the
        // file and in the final restore.
        s.token = juce::String ("changed-") + failure.what;
        failure.arm();
        EXPECT_FALSE (s.save());
        failure.disarm();
        CQ7FileOps::clearFaultsForTests();
        expectCacheWiped();
        EXPECT_EQ (bytesOf (accountFile), before) << "the account file is untouched";
        EXPECT_TRUE (temporaries().isEmpty());
    }

    // After all the failures the file still holds the last good session, and the key that was put
    // back opens it.
    CQ7AccountSession restored;
    ASSERT_TRUE (restoreAccountFile (restored));
    EXPECT_EQ (restored.token, "cache-test");
}

TEST_F (AccountSession, ClearRemovesTheFileOrLeavesATombstone)
{
    CQ7AccountSession s;
    // Having nothing to remove counts as success.
    EXPECT_TRUE (s.clear()) << "no file";

    s.token = "to-clear";
    s.email = "clear@example.test";
    ASSERT_TRUE (s.save());
    s.lastCheckMs.store (55);
    ASSERT_TRUE (s.clear());
    EXPECT_TRUE (s.token.isEmpty());
    EXPECT_EQ (s.lastCheckMs.load(), 55);
    EXPECT_FALSE (accountFile.exists());

    // The file cannot be removed: a tombstone takes its place, and it restores nothing.
    s.token = "to-clear";
    ASSERT_TRUE (s.save());
    // Only the removal fails here. Writing still works, so clear can overwrite the account file
    // instead.
    CQ7FileOps::failForTests (Fault::remove, EACCES);
    EXPECT_TRUE (s.clear());
    EXPECT_TRUE (s.token.isEmpty());
    const auto tombstone = parsedAccountFile();
    ASSERT_NE (tombstone, nullptr);
    EXPECT_EQ (tombstone->getStringAttribute ("Invalidated"), "1");
    CQ7AccountSession next;
    EXPECT_FALSE (restoreAccountFile (next));

    // Neither removed nor overwritten: false, and still signed out in memory.
    s.token = "to-clear";
    ASSERT_TRUE (s.save());
    CQ7FileOps::failForTests (Fault::remove, EACCES);
    CQ7FileOps::failForTests (Fault::write, EIO);
    // The result speaks for the disk alone. The token in memory is gone either way, so a caller
    // must not take false to mean that the user is still signed in.
    EXPECT_FALSE (s.clear());
    EXPECT_TRUE (s.token.isEmpty());
}

TEST_F (AccountSession, ABusyLockFailsTheSaveWithoutTouchingAFile)
{
    CQ7AccountSession s;
    s.token = "first";
    ASSERT_TRUE (s.save());
    // The key file is compared as well, since a save can also create or replace the key and must
    // not do so without the lock.
    const auto account = bytesOf (accountFile), key = bytesOf (keyFile);

    CQ7Test::LockHolder holder;
    ASSERT_TRUE (holder.start (CQ7AccountSession::kLockName));
    s.token = "second";
    const double start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (s.save());
    const double elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    RecordProperty ("saveMs", juce::String (elapsed, 1).toStdString());
    // The lower bound shows that save waits for the lock instead of failing at once, and the upper
    // bound that it gives up. Both leave some room for a slow machine.
    EXPECT_GE (elapsed, 1400.0);
    EXPECT_LE (elapsed, 2500.0);
    EXPECT_EQ (bytesOf (accountFile), account);
    EXPECT_EQ (bytesOf (keyFile), key);
    expectCacheWiped();
}

TEST_F (AccountSession, PrivateFilesWrittenOnlyThroughItsOwnTemporary)
{
    // With a mask of 0 the system removes no permission bits, so 0600 can come only from the mode
    // the code asks for. The mask belongs to the whole process, so the result of save is kept and
    // the mask put back before any assertion can leave the test.
    const auto oldMask = ::umask (0);
    CQ7AccountSession s;
    s.token = "private";
    const bool saved = s.save();
    ::umask (oldMask);
    ASSERT_TRUE (saved);
    EXPECT_EQ (modeOf (accountFile), 0600);
    EXPECT_EQ (modeOf (keyFile), 0600);

    // Something already at the temporary's name: the save fails and writes nothing through it.
    const auto before = bytesOf (accountFile);
    const auto pinned = accountFile.getSiblingFile ("CQ-7.account.tmp-pinned");
    const auto target = home.home().getChildFile ("elsewhere.txt");
    // Temporary names are fixed here so that the test can occupy the name before save uses it. The
    // fixture's destructor lifts the pin.
    CQ7FileOps::pinTemporaryNameForTests (pinned.getFileName());
    // The plain file shows that save does not take over an existing name. The link shows that it
    // does not follow one, because a write through it would end up in elsewhere.txt.
    for (const bool symlink : { false, true })
    {
        SCOPED_TRACE (symlink ? "symbolic link" : "file");
        // Frees the name for the second pass, where the plain file of the first is still in place.
        // The target is also written anew, so each pass checks known bytes.
        pinned.deleteFile();
        ASSERT_TRUE (target.replaceWithText ("keep these bytes"));
        if (symlink)
            ASSERT_TRUE (target.createSymbolicLink (pinned, true));
        else
            ASSERT_TRUE (pinned.replaceWithText ("someone else's"));
        s.token = "through-the-temporary";
        EXPECT_FALSE (s.save());
        EXPECT_EQ (target.loadFileAsString(), "keep these bytes");
        EXPECT_TRUE (pinned.existsAsFile()) << "not ours to remove";
        EXPECT_EQ (bytesOf (accountFile), before);
    }
}

TEST_F (AccountSession, TwoProcessesSavingLeaveOneWholeFieldSet)
{
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        // Each round has its own start file. Both processes report ready and wait for it, so their
        // 15 saves overlap instead of running one after the other.
        const auto go = home.home().getChildFile ("go-" + juce::String (round));
        CQ7Test::AccountProbe first, second;
        ASSERT_TRUE (first.start ({ "save", "A", "15", go.getFullPathName() }));
        ASSERT_TRUE (second.start ({ "save", "B", "15", go.getFullPathName() }));
        ASSERT_EQ (first.readLine(), "ready");
        ASSERT_EQ (second.readLine(), "ready");
        ASSERT_TRUE (go.create());

        // Readers under the lock meanwhile see one whole set (or no file yet).
        int seen = 0;
        for (int i = 0; i < 20; ++i)
        {
            // The guard lives for one pass of the loop, so the lock is free again between reads
            // and the two savers can go on. While it is held no save can replace the file, which
            // is why a restore that fails here is an error and not bad timing.
            const AccountLockGuard guard (CQ7AccountSession::kLockName, 1500);
            ASSERT_TRUE (guard.isEntered());
            if (! accountFile.existsAsFile())
                continue;
            CQ7AccountSession reader;
            ASSERT_TRUE (restoreAccountFile (reader));
            // Zero means that the fields match neither set A nor set B in full, as a mixture of
            // both would.
            EXPECT_NE (CQ7Probe::whichSet (reader, "AB"), 0);
            ++seen;
        }

        // All 15 saves of each process have to succeed, so waiting for the other one must not make
        // a save fail.
        EXPECT_EQ (first.readLine(), "ok 15");
        EXPECT_EQ (second.readLine(), "ok 15");
        EXPECT_TRUE (first.waitForExit (10000));
        EXPECT_TRUE (second.waitForExit (10000));
        CQ7AccountSession after;
        ASSERT_TRUE (restoreAccountFile (after));
        EXPECT_NE (CQ7Probe::whichSet (after, "AB"), 0);
        EXPECT_TRUE (temporaries().isEmpty());
        // The count is recorded and not checked, because it depends on timing how many reads find
        // a file in the first round.
        RecordProperty ("readsDuringRound" + std::to_string (round), seen);
    }
}

TEST_F (AccountSession, NoSecretReachesStandardOutputOrError)
{
    const juce::String token ("MARKER-TOKEN-9f27c1d0"), email ("marker.person@example.test");
    Key markerKey {};
    // Exactly 32 printable characters, so the key fills its array and can be searched for as text
    // as well as in hex.
    const char* keyText = "MARKERKEY-0123456789-abcdefghijk";
    std::memcpy (markerKey.data(), keyText, 32);
    writeKey (markerKey);

    // The capture covers descriptors 1 and 2 and starts before the first session exists. It ends
    // after the block below, so output from the sessions' destructors is included.
    CQ7Test::StandardErrorCapture out (1), err (2);
    {
        CQ7AccountSession s;
        s.token = token;
        s.email = email;
        EXPECT_TRUE (s.save());
        CQ7AccountSession r;
        EXPECT_TRUE (restoreAccountFile (r));
        auto root = parsedAccountFile();
        auto sealed = root->getStringAttribute ("Sealed");
        // Digit 100 belongs to byte 50 of the blob, which lies in the ciphertext after the 40
        // bytes of nonce and tag. The choice between 0 and 1 makes sure that the digit really
        // changes.
        root->setAttribute ("Sealed", sealed.replaceSection (100, 1, sealed[100] == '0' ? "1" : "0"));
        EXPECT_FALSE (r.restoreFrom (*root));
        EXPECT_FALSE (r.restoreFrom (*sealedDocument (plainOf (goodValues()), markerKey, "other")));

        // Failing paths are run on purpose, since error messages are where a token or key would
        // most easily slip out.
        for (auto fault : { Fault::write, Fault::sync, Fault::rename, Fault::folder })
        {
            CQ7FileOps::failForTests (fault, EIO);
            EXPECT_FALSE (s.save());
            CQ7FileOps::clearFaultsForTests();
        }
        CQ7AccountSession::failNextVerifyForTests();
        EXPECT_FALSE (s.save());
        CQ7FileOps::failForTests (Fault::remove, EACCES);
        EXPECT_TRUE (s.clear());
        // The clear above emptied the token, so it is set again. The failing clear that follows
        // then has the secret in memory and on disk.
        s.token = token;
        EXPECT_TRUE (s.save());
        CQ7FileOps::failForTests (Fault::remove, EACCES);
        CQ7FileOps::failForTests (Fault::write, EIO);
        EXPECT_FALSE (s.clear());
        // No fault is cleared before this call, so the test relies on each armed fault being used
        // up by the failure it causes.
        EXPECT_TRUE (s.clear());
    }
    const auto said = out.finish() + err.finish();

    // The key is searched for in both cases of hex because the search in the captured text is
    // case-sensitive.
    const auto keyHex = CQ7Crypto::toHex (markerKey.data(), markerKey.size());
    for (const auto& secret : { token, email, juce::String (keyText), keyHex, keyHex.toUpperCase() })
        EXPECT_EQ (said.find (secret.toStdString()), std::string::npos) << secret;
}

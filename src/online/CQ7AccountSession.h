#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// The sign-in state of one instance: the bearer token and what the service last said about the
// account. The first eight fields survive restarts in the per-user account file, sealed with
// XChaCha20-Poly1305 under the key in the key file beside it; a damaged, foreign or tombstoned file
// restores nothing. Strings and file calls belong to the message thread; the numbers are atomics
// that any thread may read.
class CQ7AccountSession
{
public:
    static constexpr int kStoredFields = 8;
    using StoredFields = std::array<juce::String, (std::size_t) kStoredFields>;

    // The stored fields' names, in file order.
    static constexpr std::array<const char*, (std::size_t) kStoredFields> kFieldNames {
        "TokenEnc", "EmailEnc", "PeriodEnd", "TopUpUrl", "CreditBalance", "SubActive", "GenerateCost", "RefineCost"
    };

    // Associated data of every seal: files sealed by a build open only in builds with this text.
    static constexpr char kProductContext[] = "MIRQ AUDIO CQ-7 account session, sealed record v3.";
    static constexpr std::size_t kProductContextBytes = sizeof (kProductContext) - 1;
    static_assert (kProductContextBytes == 50);

    static constexpr const char* kRootTag = "CQ7ACCOUNT3";
    static constexpr const char* kLockName = "MirqAudio_CQ7_AccountSettings";

    static constexpr int kDefaultCreditBalance = -1;
    static constexpr int kDefaultGenerateCost = 5;
    static constexpr int kDefaultRefineCost = 2;

    CQ7AccountSession();
    ~CQ7AccountSession();

    juce::String token; // signed in when not empty
    juce::String email;
    juce::String periodEnd;                                   // end of the plan period, as the service wrote it
    juce::String topUpUrl;                                    // a trusted page for buying credits
    std::atomic<int> creditBalance { kDefaultCreditBalance }; // -1 unknown
    std::atomic<bool> subActive { false };
    std::atomic<int> generateCost { kDefaultGenerateCost };
    std::atomic<int> refineCost { kDefaultRefineCost };
    std::atomic<std::int64_t> lastCheckMs { 0 }; // epoch ms of the last status check
    std::atomic<bool> checkStamped { false };    // lastCheckMs holds a real check
    std::atomic<double> weeklyUsedPct { -1.0 };  // 0..100, -1 unknown
    std::atomic<std::int64_t> weeklyResetsAtMs { -1 };
    std::atomic<int> plan { 0 }; // 0 unknown, 1 free, 2 first paid, 3 top paid

    // Every field to its default but lastCheckMs; no file is touched.
    void forgetInMemory();

    // Takes the eight stored fields from a parsed account file's root. False, with nothing
    // changed, on the first defect: tag, attribute, hex, key, authentication, layout or values.
    bool restoreFrom (const juce::XmlElement& root);

    // Writes the stored fields under the account lock through a private temporary that is read
    // back and opened before it replaces the file. True when the file now holds them.
    bool save() const;

    // Signs out in memory, then removes the file, or overwrites it with a tombstone when it cannot
    // be removed. True when no restorable file remains.
    bool clear();

    // The document of an account file: a regular file within the size cap, plain XML of elements
    // and attributes, read from its text alone. Null when missing or refused; refusal names the file
    // and says why (empty when it is missing).
    static std::unique_ptr<juce::XmlElement> readFile (const juce::File& file, juce::String& refusal);

    // The account file and the name of the lock that guards it; the key file beside it.
    static void resolveSettingsFile (juce::File& file, juce::String& lockName);
    static void resolveKeyFile (juce::File& file);

    // Reads the sealed plaintext: the header line, then each stored field as name "=" length ":"
    // UTF-8 bytes LF, in order, and nothing after. False on any deviation.
    static bool parsePlain (const std::uint8_t* plain, std::size_t size, StoredFields& fields);

    // Test seams: the calling thread's key cache (never its bytes), and a verification that fails.
    struct KeyCacheState
    {
        bool enabled = false;
        bool valid = false;
        bool allZero = true;
    };
    static KeyCacheState keyCacheStateForTests();
    static void failNextVerifyForTests();
    // Calls of save() since the process started.
    static std::atomic<int> savesForTests;

private:
    bool saveUnderLock (const juce::File& file) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CQ7AccountSession)
    JUCE_DECLARE_NON_COPYABLE (CQ7AccountSession)
};

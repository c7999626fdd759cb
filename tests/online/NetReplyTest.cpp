// The reply check on its own: replies signed here with the stand-in's test keys.

#include "CQ7TestKeys.h"
#include "online/CQ7Net.h"
#include "online/support/CQ7TestEndpoint.h"
#include "online/support/TestSigner.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

namespace
{
using CQ7TestSigner::Key;

const juce::String kPath = "/v1/cq7/credits/status";

// A reply together with the request facts its signature covers. The defaults make a reply that is
// accepted, and a test changes the field it is about. The token is not part of the signature; it
// goes to the check as the one the request carried. The signing key isn't passed on either, since
// the check uses the configured public key.
struct Signed
{
    juce::String method = "GET";
    juce::String path = kPath;
    // Drawn anew for each default-made object, but kept by copies. A signature taken from one
    // object therefore fits its copy, not another Signed.
    juce::String nonce = CQ7TestSigner::nonce();
    int status = 200;
    std::string body = R"({"status":"ok"})";
    Key key = Key::primary;
    juce::String token;

    juce::String signature() const { return CQ7TestSigner::sign (key, method, path, nonce, status, body); }

    // Takes the headers from outside, so a signature made earlier or elsewhere can be tried on
    // these fields. The body goes in as pointer and length, raw bytes included.
    CQ7Net::Reply check (const juce::StringPairArray& headers) const
    {
        return CQ7Net::interpretResponse (method, path, nonce, status, headers, body.data(), body.size(), token);
    }

    // Signs the fields as they are now. A change made before this call is validly signed, and a
    // refusal then comes from a later check or from the key.
    CQ7Net::Reply check() const { return check (CQ7TestSigner::headers (signature())); }
};

// A refused reply keeps its HTTP status but hands out no JSON and never counts as a revocation. It
// is no transport failure either, because a response did arrive.
void expectFailed (const CQ7Net::Reply& reply, const char* error, int status)
{
    EXPECT_EQ (reply.outcome, 1);
    EXPECT_EQ (reply.error, error);
    EXPECT_EQ (reply.httpStatus, status);
    EXPECT_TRUE (reply.json.isVoid());
    EXPECT_FALSE (reply.revoked);
    EXPECT_FALSE (reply.transport);
}

// The revoked flag is left to the caller, as a proven revocation is an accepted reply too.
void expectAccepted (const CQ7Net::Reply& reply, int status)
{
    EXPECT_EQ (reply.outcome, 0) << reply.error;
    EXPECT_EQ (reply.error, "");
    EXPECT_EQ (reply.httpStatus, status);
    EXPECT_NE (reply.json.getDynamicObject(), nullptr);
    EXPECT_FALSE (reply.transport);
}

class NetReply : public ::testing::Test
{
protected:
    // The public key is shared by the whole process and one test below replaces it, so it is set
    // before and after each test.
    void SetUp() override { CQ7TestEndpoint::useTestKey(); }
    void TearDown() override { CQ7TestEndpoint::useTestKey(); }
};
} // namespace

TEST_F (NetReply, SignedReplyIsAccepted)
{
    Signed reply;
    const auto result = reply.check();
    expectAccepted (result, 200);
    EXPECT_EQ (result.json.getProperty ("status", {}).toString(), "ok");
    EXPECT_FALSE (result.revoked);
}

TEST_F (NetReply, AnyChangeToWhatWasSignedIsRefused)
{
    const Signed original;
    // Taken once, before any change. Each case below presents this same signature with one field
    // altered.
    const auto signature = original.signature();

    struct Case
    {
        const char* what;
        Signed changed;
    };
    std::vector<Case> cases;
    auto add = [&] (const char* what, auto change)
    {
        // Copying keeps the nonce and the key, so the altered field is the only difference.
        Signed copy = original;
        change (copy);
        cases.push_back ({ what, copy });
    };
    add ("method", [] (Signed& s) { s.method = "POST"; });
    add ("path", [] (Signed& s) { s.path = "/v1/cq7/logout"; });
    add ("nonce", [] (Signed& s) { s.nonce = CQ7TestSigner::nonce(); });
    add ("status", [] (Signed& s) { s.status = 201; });
    // One case for each of the 15 body bytes. Flipping the lowest bit turns "ok" into "nk", still
    // good JSON, but the opening brace into "z". Both must report bad_sig, so the signature is
    // judged before the body is parsed.
    for (std::size_t i = 0; i < original.body.size(); ++i)
        add ("body byte", [i] (Signed& s) { s.body[i] = (char) (s.body[i] ^ 0x01); });

    // The expected status comes from the changed copy, since one case alters it to 201.
    for (const auto& c : cases)
        expectFailed (c.changed.check (CQ7TestSigner::headers (signature)), "bad_sig", c.changed.status);
}

TEST_F (NetReply, MalformedOrForeignSignaturesAreRefused)
{
    Signed reply;
    const auto good = reply.signature();
    // Well formed and correct for these very fields, but the configured public key belongs to the
    // primary key.
    Signed bySecondKey = reply;
    bySecondKey.key = Key::second;

    // A signature is exactly 128 lower-case hex digits. Capitals would decode to the same bytes
    // and are refused all the same.
    const juce::String cases[] = {
        good.toUpperCase(),                                       // capitals
        good.dropLastCharacters (1),                              // 127 digits
        good + "0",                                               // 129 digits
        good.replaceSection (10, 1, good[10] == 'g' ? "a" : "g"), // not hex
        bySecondKey.signature(),                                  // valid, by the wrong key
    };
    for (const auto& signature : cases)
        expectFailed (reply.check (CQ7TestSigner::headers (signature)), "bad_sig", 200);
}

TEST_F (NetReply, HeaderNameAndValueBlanksAndCaseAreAccepted)
{
    Signed reply;
    const auto signature = reply.signature();
    // Blanks around the name or the value are trimmed and the case of the name is ignored, unlike
    // the case of the signature's own digits.
    const std::pair<juce::String, juce::String> cases[] = {
        { "X-MIRQ-Sig2", signature },
        { "x-mirq-sig2", signature },
        { "X-MIRQ-SIG2", signature },
        { "  X-Mirq-Sig2 \t", signature },
        { "X-MIRQ-Sig2", "  " + signature + " \t" },
    };
    for (const auto& [name, value] : cases)
        expectAccepted (reply.check (CQ7TestSigner::headers (value, name)), 200);
}

TEST_F (NetReply, MissingOrEmptySignatureIsNoSig)
{
    Signed reply;
    juce::StringPairArray none;
    // An unrelated header shows that a filled header list without the signature is treated like an
    // empty one.
    none.set ("Server", "x");
    expectFailed (reply.check (none), "no_sig", 200);
    expectFailed (reply.check (CQ7TestSigner::headers ("")), "no_sig", 200);
    expectFailed (reply.check (CQ7TestSigner::headers ("   ")), "no_sig", 200);
    // The value is a valid signature, but a header name without the final 2 is not looked at.
    expectFailed (reply.check (CQ7TestSigner::headers (reply.signature(), "X-MIRQ-Sig")), "no_sig", 200);
}

TEST_F (NetReply, NonceMustBe32LowerCaseHexDigits)
{
    const juce::String good = CQ7TestSigner::nonce();
    // In turn: 31 digits, 33 digits, capitals, a letter outside hex, and nothing at all.
    const juce::String cases[] = { good.dropLastCharacters (1), good + "a", good.toUpperCase(),
                                   good.replaceSection (0, 1, "g"), "" };
    for (const auto& nonce : cases)
    {
        Signed reply;
        reply.nonce = nonce; // signed over that very nonce: the nonce itself is at fault
        expectFailed (reply.check(), "bad_nonce", 200);
    }
}

TEST_F (NetReply, FailsClosedWithoutAUsableKey)
{
    const juce::String key = CQ7TestKeys::primaryPublicHex;
    // An empty or malformed public key must refuse every reply, never switch the check off.
    const juce::String cases[] = { "", key.dropLastCharacters (1), key + "0", key.toUpperCase(),
                                   key.replaceSection (0, 1, "z") };
    const Signed reply;
    for (const auto& configured : cases)
    {
        CQ7TestEndpoint::setPublicKeyHex (configured);
        expectFailed (reply.check(), "bad_sig", 200);
    }
    CQ7TestEndpoint::useTestKey();
    // The same reply passes once the key is back, so the refusals above came from the key. It also
    // shows that a changed key takes effect at the next call.
    expectAccepted (reply.check(), 200);
}

TEST_F (NetReply, BodyMustBeASignedJsonObject)
{
    Signed empty;
    empty.body = "";
    // An empty body can be signed correctly, so it passes the signature and fails only as JSON.
    expectFailed (empty.check(), "bad_json", 200);

    Signed emptyUnsigned = empty;
    // This signature belongs to another nonce and body. With both faults present, the signature's
    // is the one reported.
    expectFailed (emptyUnsigned.check (CQ7TestSigner::headers (Signed().signature())), "bad_sig", 200);

    // Several of these are valid JSON, but only an object at the top is taken.
    for (const char* body : { "[1,2]", "[]", "\"text\"", "42", "true", "null", "{", "not json" })
    {
        Signed reply;
        reply.body = body;
        expectFailed (reply.check(), "bad_json", 200);
    }

    // Accepted means genuine and readable, not successful: a signed 500 passes, and the caller has
    // to look at the status.
    Signed serverError;
    serverError.status = 500;
    serverError.body = R"({"detail":"broken"})";
    const auto result = serverError.check();
    expectAccepted (result, 500);
    EXPECT_EQ (result.json.getProperty ("detail", {}).toString(), "broken");
}

TEST_F (NetReply, BodyMustBeStrictUtf8)
{
    // The bad bytes follow a complete object, where the JSON parser would never look: only the
    // check of the raw bytes can refuse them.
    struct Case
    {
        const char* what;
        std::string bytes;
        bool accepted;
    };
    // The cases sit close to the limits: F4 8F BF BF is the last code point and F4 90 80 80 the
    // first beyond it, while E2 82 is the euro sign E2 82 AC without its last byte.
    const Case cases[] = {
        { "overlong two bytes", "\xC0\x80", false }, { "overlong three bytes", "\xE0\x80\xAF", false },
        { "surrogate", "\xED\xA0\x80", false },      { "above U+10FFFF", "\xF4\x90\x80\x80", false },
        { "stray continuation", "\x80", false },     { "truncated tail", "\xE2\x82", false },
        { "F5 lead", "\xF5\x80\x80\x80", false },    { "U+1F600", "\xF0\x9F\x98\x80", true },
        { "U+10FFFF", "\xF4\x8F\xBF\xBF", true },    { "U+20AC", "\xE2\x82\xAC", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Signed trailing;
        // The bytes are tried after the object and within a string. Valid characters after the
        // object do no harm, so the refusals there are due to the encoding.
        trailing.body = R"({"a":1} )" + c.bytes;
        Signed inside;
        inside.body = R"({"a":")" + c.bytes + R"("})";
        if (c.accepted)
        {
            expectAccepted (trailing.check(), 200);
            const auto result = inside.check();
            expectAccepted (result, 200);
            EXPECT_EQ (result.json.getProperty ("a", {}).toString(), juce::String::fromUTF8 (c.bytes.data()));
        }
        else
        {
            expectFailed (trailing.check(), "bad_json", 200);
            expectFailed (inside.check(), "bad_json", 200);
        }
    }
}

TEST_F (NetReply, NestingDeeperThan64IsRefused)
{
    // The object counts as one level: nested (64) holds 63 arrays and is the deepest accepted,
    // nested (65) holds 64. The depth must be at least 2, as 1 would leave "a" without a value.
    auto nested = [] (int depth)
    {
        // One object around depth - 1 arrays.
        return R"({"a":)" + std::string ((std::size_t) depth - 1, '[') + std::string ((std::size_t) depth - 1, ']') +
               "}";
    };
    struct Case
    {
        std::string body;
        bool accepted;
    };
    // Brackets count only outside strings, in either kind of quote. In the last case a scan that
    // knew only double quotes would take the quoted one as an opening, lose step, and hide the 70
    // arrays inside a supposed string.
    const Case cases[] = {
        { nested (64), true },
        { nested (65), false },
        { R"({"a":")" + std::string (200, '[') + R"("})", true }, // brackets inside a string
        { R"({"a":')" + std::string (200, '{') + R"('})", true }, // the parser's single quotes too
        { R"({"a":"\"[[[","b":1})", true },                       // an escaped quote ends nothing
        { R"({"a":'"',"b":)" + std::string (70, '[') + std::string (70, ']') + "}", false },
    };
    for (const auto& c : cases)
    {
        Signed reply;
        reply.body = c.body;
        if (c.accepted)
            expectAccepted (reply.check(), 200);
        else
            expectFailed (reply.check(), "bad_json", 200);
    }
}

TEST_F (NetReply, RevocationCountsOnlyWithProof)
{
    const juce::String token = "token-of-the-user";
    // The proof is the fingerprint of the token the request carried, repeated in the signed body.
    const auto fp = CQ7Net::tokenFingerprint (token).toStdString();
    struct Case
    {
        const char* what;
        juce::String token;
        int status;
        std::string body;
        const char* error; // empty: accepted
        bool revoked;
    };
    // Status 401, or invalid_token in detail, status or error_code in any case, claims a
    // revocation. The claim needs the matching fingerprint, or the whole reply is refused. Without
    // a token there is nothing to revoke, so a missing or empty fingerprint is accepted and any
    // other is a mismatch. The 403 makes no such claim and needs no proof.
    const Case cases[] = {
        { "401, matching fp", token, 401, R"({"detail":"invalid_token","token_fp":")" + fp + "\"}", "", true },
        { "401, wrong fp", token, 401, R"({"token_fp":"00112233445566778899aabbccddeeff"})", "token_fp_mismatch",
          false },
        { "401, no fp", token, 401, R"({"detail":"invalid_token"})", "token_fp_mismatch", false },
        { "200, detail in capitals", token, 200, R"({"detail":"INVALID_TOKEN","token_fp":")" + fp + "\"}", "", true },
        { "200, status", token, 200, R"({"status":"Invalid_Token","token_fp":")" + fp + "\"}", "", true },
        { "200, error_code", token, 200, R"({"error_code":"invalid_token","token_fp":")" + fp + "\"}", "", true },
        { "200, detail without fp", token, 200, R"({"detail":"INVALID_TOKEN"})", "token_fp_mismatch", false },
        { "no token, no fp", "", 401, R"({"detail":"invalid_token"})", "", false },
        { "no token, empty fp", "", 401, R"({"token_fp":""})", "", false },
        { "no token, some fp", "", 401, R"({"token_fp":")" + fp + "\"}", "token_fp_mismatch", false },
        { "not a revocation", token, 403, R"({"detail":"forbidden"})", "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Signed reply;
        reply.token = c.token;
        reply.status = c.status;
        reply.body = c.body;
        const auto result = reply.check();
        if (*c.error == 0)
        {
            expectAccepted (result, c.status);
            EXPECT_EQ (result.revoked, c.revoked);
        }
        else
            expectFailed (result, c.error, c.status);
    }
}

TEST_F (NetReply, TokenFingerprintIsTheFirstHalfOfSha256)
{
    for (const char* token : { "a", "token-of-the-user", "\xC3\xA9t\xC3\xA9", "0123456789012345678901234567890123" })
    {
        std::uint8_t digest[crypto_hash_sha256_BYTES];
        // The expected value is computed here with libsodium. The hash runs over UTF-8 bytes: the
        // accented token has three characters but five bytes, which is what strlen counts.
        crypto_hash_sha256 (digest, reinterpret_cast<const std::uint8_t*> (token), strlen (token));
        char hex[crypto_hash_sha256_BYTES * 2 + 1];
        sodium_bin2hex (hex, sizeof hex, digest, sizeof digest);
        // The digest has 32 bytes, so 64 hex digits, of which the first 32 are kept.
        EXPECT_EQ (CQ7Net::tokenFingerprint (juce::String::fromUTF8 (token)), juce::String (hex).substring (0, 32));
    }
    // No token gives no fingerprint, not the hash of empty input.
    EXPECT_EQ (CQ7Net::tokenFingerprint (""), "");
}

TEST_F (NetReply, ConstantTimeEqualsComparesWholeBytes)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool equal;
    };
    // "abc" against "abcd" catches a comparison that stops at the end of the shorter text.
    const Case cases[] = {
        { "abc", "abcd", false }, { "", "", true },   { "abc", "abc", true },           { "abc", "abd", false },
        { "abc", "", false },     { "", "a", false }, { "\xC3\xA9", "\xC3\xA9", true },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (CQ7Net::constantTimeEquals (juce::String::fromUTF8 (c.a), juce::String::fromUTF8 (c.b)), c.equal)
            << c.a << " / " << c.b;
        // Swapping the sides must not change the answer, above all when the lengths differ.
        EXPECT_EQ (CQ7Net::constantTimeEquals (juce::String::fromUTF8 (c.b), juce::String::fromUTF8 (c.a)), c.equal);
    }
}

TEST_F (NetReply, UndecidableCarriesCodeAndStatus)
{
    // A reply built directly from a code and a status has the same shape as one the check refused.
    const auto reply = CQ7Net::undecidable ("token_fp_mismatch", 401);
    expectFailed (reply, "token_fp_mismatch", 401);
}

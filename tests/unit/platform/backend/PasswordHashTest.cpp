// Password hashes, base32 secrets and one-time passwords of the file
// infobase's users.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "FileInfoBaseUsers.h"
#include "components/Backend.h"
#include "core/Base64.h"
#include "core/Guid.h"
#include "host/Login.h"

namespace {

using namespace backend;

// Base64 of Python's hashlib.pbkdf2_hmac('sha256', b'admin', b'0123456789abcdef', 100000).
constexpr std::string_view kKnownAdminHash = "9rsKjEIq120KdFzhYB8Oj/4uroRK4pJ1ZFsWmzdLhV8=";

TEST(PasswordHash, HasTheDocumentedFormAndAFreshSaltEachTime) {
    const std::string first = hashPassword("s3cret", kMinPasswordIterations);
    const std::string second = hashPassword("s3cret", kMinPasswordIterations);
    // 16 bytes of salt and 32 of hash in Base64 with padding.
    const std::regex form(R"(pbkdf2-sha256\$100000\$[A-Za-z0-9+/]{22}==\$[A-Za-z0-9+/]{43}=)");
    // The lengths in the pattern follow from Base64: 16 bytes are five groups of three, 20
    // characters, and one byte left, two characters and "==", so 22 and the padding. 32 bytes are
    // ten groups and two bytes left, so 43 and one "=".
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_NE(first, second) << "each hash has a salt of its own";
    EXPECT_EQ(first.find("s3cret"), std::string::npos);
    EXPECT_TRUE(isPasswordHash(first));
    EXPECT_TRUE(std::regex_match(hashPassword(""), std::regex(R"(pbkdf2-sha256\$200000\$.*)")))
        << "the default iteration count";
}

TEST(PasswordHash, OnlyTheSamePasswordMatches) {
    const std::string hash = hashPassword("s3cret", kMinPasswordIterations);
    // The empty password is a password like the others: it has a hash of its own, matches that
    // one, and does not match the hash of "s3cret".
    const std::string empty = hashPassword("", kMinPasswordIterations);
    struct Case {
        const char* password;
        // A reference to one of the two strings above, which have to outlive the cases.
        const std::string& hash;
        bool matches;
    };
    const Case cases[] = {
        {"s3cret", hash, true},   {"s3cret ", hash, false}, {"S3cret", hash, false},
        {"", hash, false},        {"", empty, true},        {"s3cret", empty, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("password \"") + c.password + "\"");
        EXPECT_EQ(verifyPassword(c.password, c.hash), c.matches);
    }
}

// A hash made the way scripts/hash-password makes it reads the same here.
TEST(PasswordHash, ReadsAHashMadeElsewhere) {
    // kKnownAdminHash comes from another implementation, so this checks the derivation itself. A
    // hash made by hashPassword could not, since a mistake shared with verifyPassword would cancel
    // out.
    const std::string hash = "pbkdf2-sha256$100000$MDEyMzQ1Njc4OWFiY2RlZg==$" + std::string(kKnownAdminHash);
    EXPECT_TRUE(verifyPassword("admin", hash));
    EXPECT_FALSE(verifyPassword("admin2", hash));
}

// A stored hash or a kept check digest that differs from the right one in
// a single byte, wherever it is, does not match: every byte is compared.
TEST(PasswordHash, OneByteOfDifferenceAnywhereDoesNotMatch) {
    const std::string salt = "MDEyMzQ1Njc4OWFiY2RlZg==";
    const std::string stored = *core::decode_base64(kKnownAdminHash);
    const std::string hashText = "pbkdf2-sha256$100000$" + salt + "$" + std::string(kKnownAdminHash);
    // The digest is made from the password and the stored hash text together, so a change of
    // either one makes it stop matching, as the last two checks show.
    const PasswordCheckDigest digest = passwordCheckDigest("admin", hashText);
    ASSERT_EQ(stored.size(), 32u);
    struct Case {
        const char* name;
        std::optional<std::size_t> changedByte;  // none: the right bytes
    };
    // The positions are both ends of both 16-byte halves, so a comparison that stops early or
    // skips a half is caught.
    const Case cases[] = {
        {"unchanged", std::nullopt},
        {"first byte", 0},
        {"last byte of the first half", 15},
        {"first byte of the second half", 16},
        {"last byte", 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string changedHash = stored;
        PasswordCheckDigest changedDigest = digest;
        if (c.changedByte) {
            // Flipping the lowest bit changes the byte whatever its value was. The same index is
            // used for the digest, which therefore needs at least 32 bytes.
            changedHash[*c.changedByte] ^= 0x01;
            changedDigest[*c.changedByte] ^= 0x01;
        }
        // The change is made on the decoded bytes and encoded again, so the text stays well formed
        // and it is the comparison that refuses it, not the parser.
        const std::string changedText = "pbkdf2-sha256$100000$" + salt + "$" + core::encode_base64(changedHash);
        // The optional is tested, not the index in it: position 0 counts as changed, and a match
        // is expected for "unchanged" alone.
        EXPECT_EQ(verifyPassword("admin", changedText), !c.changedByte) << "the stored hash";
        EXPECT_EQ(matchesPasswordCheck(changedDigest, "admin", hashText), !c.changedByte) << "the check digest";
    }
    EXPECT_FALSE(matchesPasswordCheck(digest, "admin2", hashText)) << "another password";
    EXPECT_FALSE(matchesPasswordCheck(digest, "admin", hashText + "x")) << "another stored hash";
}

TEST(PasswordHash, MalformedHashesAreRefusedAndNeverMatch) {
    const std::string salt = "MDEyMzQ1Njc4OWFiY2RlZg==";  // 16 bytes
    const std::string hash = std::string(kKnownAdminHash);  // 32 bytes
    // A good text has four fields between dollar signs; an extra "$" makes five, and a missing
    // hash leaves three. The count 010000 has six digits but is worth 10000, below the minimum,
    // and 99999999999 does not fit in 32 bits.
    const std::string cases[] = {
        "",
        "admin",
        "pbkdf2-sha1$100000$" + salt + "$" + hash,
        "pbkdf2-sha256$99999$" + salt + "$" + hash,  // too few iterations
        "pbkdf2-sha256$010000$" + salt + "$" + hash,
        "pbkdf2-sha256$100000x$" + salt + "$" + hash,
        "pbkdf2-sha256$99999999999$" + salt + "$" + hash,
        "pbkdf2-sha256$100000$MDEyMzQ1Njc4OWFiY2Rl$" + hash,  // 15-byte salt
        "pbkdf2-sha256$100000$" + salt + "$" + hash.substr(0, 40) + "==",  // short hash
        "pbkdf2-sha256$100000$" + salt + "$" + hash + "$",
        "pbkdf2-sha256$100000$" + salt,
        "pbkdf2-sha256$100000$not base64!$" + hash,
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(isPasswordHash(text));
        // A malformed text gives false and not an exception, even with "admin", the password that
        // the well-formed text accepts.
        EXPECT_FALSE(verifyPassword("admin", text));
    }
}

TEST(Base32, DecodesRfc4648AndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    // Each character carries 5 bits. MZXW6 has 25, three bytes and one bit over; MZXW6YQ has 35,
    // four bytes and three over. MZXW6Y has 30, three bytes and six over, more than one whole
    // character, so no number of bytes ends there. Lower case is accepted, and padding may be left
    // out. Empty text is refused and does not give an empty key.
    const Case cases[] = {
        {"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", "12345678901234567890"},
        {"gezdgnbvgy3tqojq", "1234567890"},
        {"MZXW6===", "foo"},
        {"MZXW6", "foo"},
        {"MZXW6YQ=", "foob"},
        {"MZXW6YTBOI======", "foobar"},
        {"", std::nullopt},
        {"MZXW6Y", std::nullopt},  // no whole number of bytes
        {"MZXW1YQ=", std::nullopt},  // '1' is not in the alphabet
        {"MZ XW6YQ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decodeBase32(c.text), c.bytes);
    }
}

// RFC 6238 appendix B, the SHA-1 rows (the key "12345678901234567890").
TEST(OneTimePassword, MatchesTheRfcTestVectors) {
    // The key is passed as raw bytes; it is what the first Base32 case above decodes to.
    const std::string key = "12345678901234567890";
    struct Case {
        std::uint64_t time;
        const char* code;
    };
    const Case cases[] = {
        {59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
        {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // With the RFC's step of 30 seconds, time 59 is step 1. The times 1111111109 and
        // 1111111111 are two seconds apart but fall into steps 37037036 and 37037037, so their
        // codes differ.
        const std::uint64_t step = c.time / kOneTimePasswordStepSeconds;
        EXPECT_EQ(oneTimePassword(key, step, 8), c.code);
        // Codes are compared as text because leading zeros count: 07081804 has to give "081804" in
        // six digits, not "81804".
        EXPECT_EQ(oneTimePassword(key, step), std::string(c.code).substr(2)) << "6 digits: the same value mod 10^6";
    }
}

TEST(SecondFactorRequired, IsTheSecondFactorKindWithTheSeance) {
    const Guid seance = core::create_UUID();
    try {
        raiseSecondFactorRequired(seance, u"Auditor");
        // Reached when the call returns normally, which would otherwise let the test pass without
        // a single check.
        FAIL() << "nothing raised";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.kind(), host::kSecondFactorExceptionKind);
        EXPECT_EQ(e.errorCode(), 1);
        // The exception itself carries the seance, so whoever catches it knows which one still
        // waits for the second factor.
        EXPECT_EQ(e.id(), seance);
        EXPECT_FALSE(e.description().empty());
    }
}

}  // namespace

// Users of a file infobase: what a configuration description gives each user
// (full name, salted password hash, rights, second factor), their storage in
// the database, password hashes (PBKDF2-HMAC-SHA256) and the one-time
// passwords of a second factor (TOTP, RFC 6238).
#pragma once
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "SqliteDatabase.h"
#include "components/FileInfoBaseServices.h"
#include "core/Component.h"
#include "core/Logger.h"
#include "core/Strings.h"

namespace backend {

using core::Guid;
using core::WString;

// Password hashes: "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>".
inline constexpr std::uint32_t kPasswordIterations = 200000;  // of the hashes made here
inline constexpr std::uint32_t kMinPasswordIterations = 100000;
inline constexpr std::uint32_t kMaxPasswordIterations = 10000000;
inline constexpr std::size_t kPasswordSaltSize = 16;

// One-time passwords: 30-second steps from the Unix epoch, 6 digits.
inline constexpr std::int64_t kOneTimePasswordStepSeconds = 30;
inline constexpr unsigned kOneTimePasswordDigits = 6;
// The shortest second-factor secret accepted (RFC 4226: at least 128 bits).
inline constexpr std::size_t kMinSecondFactorSecretSize = 16;

// A right a user can hold: its name in configuration descriptions and its id.
struct UserRight {
    std::string_view name;
    Guid id;
};
// Every right, in the order rights are stored.
std::span<const UserRight> userRights();

// A user as the configuration description gives it.
struct ConfigurationUser {
    std::string name;
    bool shownInList = true;
    std::string fullName;
    std::string passwordHash;  // empty: the user has the empty password
    std::vector<std::string> rights;  // known right names, each once
    std::string secondFactorSecret;  // base32; empty: no second factor
    std::vector<std::string> roles;  // roles of the command interface, each once
};

// What a configuration description gives the users of a new database.
struct AuthenticationSeed {
    std::vector<ConfigurationUser> users;  // in the description's order
    std::uint32_t compatibility = kDefaultCompatibility;
};

// Reads "users" and "compatibility" of a description's root object; a
// malformed member raises raiseUnusableConfiguration naming the fault (a
// user's role must be one of "commandInterface"."roles").
AuthenticationSeed parseAuthenticationSeed(const nlohmann::json& root, const std::string& path);

// Adds the columns that the seances and users tables of a database made
// before them lack, and gives each user without one its stable id (a UUID);
// true when the users table lacked its sign-in columns or its roles (its
// users then have none until they are stored again).
bool upgradeAuthenticationSchema(SqliteDatabase& database);
// Stores the users (a new name is appended and gets its stable id, an
// existing one gets the description's data and keeps its id) and the
// compatibility value. A user without a password gets a hash of the empty one.
void storeAuthenticationSeed(SqliteDatabase& database, const AuthenticationSeed& seed);
// The roles stored for the user, sorted; none for an unknown user.
std::vector<std::string> storedUserRoles(SqliteDatabase& database, const std::string& user);
// The stored compatibility value; kDefaultCompatibility when none is stored.
std::uint32_t storedCompatibility(SqliteDatabase& database);

// A new hash of the password (UTF-8) with a random salt.
std::string hashPassword(std::string_view password, std::uint32_t iterations = kPasswordIterations);
// Whether the text is a password hash of the form above with a usable
// iteration count, a salt of at least kPasswordSaltSize bytes and a 32-byte hash.
bool isPasswordHash(std::string_view text);
// Whether the password matches the hash (compared in constant time); false
// for a malformed hash.
bool verifyPassword(std::string_view password, std::string_view hashText);
// Spends the time of one verification, for a name that has no user.
void spendPasswordVerification(std::string_view password);
// A keyed digest (HMAC-SHA256 under a random key of the process) of a
// password and the stored hash it was verified against: what a connection
// keeps, for a moment, of a password it has just verified, so that the same
// check again within one login needs no second derivation.
using PasswordCheckDigest = std::array<unsigned char, 32>;
PasswordCheckDigest passwordCheckDigest(std::string_view password, std::string_view hashText);
// Whether a kept digest is that of the password and stored hash, compared
// in constant time over all its bytes.
bool matchesPasswordCheck(const PasswordCheckDigest& digest, std::string_view password, std::string_view hashText);
// How many password derivations (verifications and spent ones) the process made.
std::uint64_t passwordDerivationCount();

// RFC 4648 base32 (either letter case, padding optional); nullopt when malformed.
std::optional<std::string> decodeBase32(std::string_view text);
// The one-time password of the key for a time step (HMAC-SHA1, RFC 4226
// dynamic truncation), `digits` decimal digits with leading zeros.
std::string oneTimePassword(std::string_view key, std::uint64_t step, unsigned digits = kOneTimePasswordDigits);

// Raises the failure of a correct password whose user still has to give the
// second factor.
[[noreturn]] void raiseSecondFactorRequired(const Guid& seanceId, const WString& userName);

// Who a seance is for: nobody, a user whose second factor is pending, or an
// authenticated user (FileInfoBaseAuthentication.cpp). A new binding drops
// the seance's privileged mode and the confirmation of its authentication.
enum class SeanceUser { None, SecondFactorPending, Authenticated };
void setSeanceUser(SqliteDatabase& database, const Guid& seance, SeanceUser state, const std::string& user);
// Whether the open seance is authenticated for the user (for a user with a
// second factor: after the factor was given on it).
bool isSeanceUser(SqliteDatabase& database, const Guid& seance, const std::string& user);

// Logs an authentication attempt: the function, the user name and the
// outcome, never a password, secret or code.
void logAuthenticationAttempt(const char16_t* function, const WString& user, const char16_t* outcome,
                              core::LogLevel level);

}  // namespace backend

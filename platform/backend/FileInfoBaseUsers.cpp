// Users of a file infobase: reading them from a configuration description,
// storing them, password hashes and one-time passwords.
#include "FileInfoBaseUsers.h"

#include "host/Login.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "ApplicationConfigurationReader.h"
#include "components/Backend.h"
#include "core/Base64.h"
#include "coreqx/PlatformTexts.h"
#include "host/Documents.h"
#include "host/InfoBase.h"

namespace backend {

namespace {

// The first part of a stored hash text; parseHash refuses texts that begin with another scheme.
constexpr std::string_view kPasswordScheme = "pbkdf2-sha256";
// Both the length derive produces and the only length parseHash accepts, so verifyPassword
// compares buffers of equal size.
constexpr std::size_t kPasswordHashSize = 32;
constexpr std::size_t kMaxPasswordSaltSize = 64;
// Names the row of the meta table that storeAuthenticationSeed writes and storedCompatibility
// reads.
constexpr const char* kCompatibilityName = "configuration_compatibility";

// The order matters: joinRights writes a user's rights in the order of this table. Names are
// stored separated by commas, so a name added here must not contain one.
constexpr UserRight kUserRights[] = {
    {"OvraQel", core::guid("29DA0973-3B85-40E5-89DA-BCE02DBAB08E")},
    {"OvraQelC", core::guid("3C00C6EE-844E-4620-85E4-671E72F114D9")},
    // The web client's right admits the web application as well.
    {"WebClient", core::guid("BD33C881-192C-4EF7-A51D-B146E38C5078")},
    {"MobileClient", core::guid("1E50809B-73ED-4935-BB77-2616C4CABDF5")},
    {"AnalyticsSystemClient", core::guid("F7C6A0BB-BCA6-4CD3-9146-832971CD7073")},
    {"Administration", host::kAdministrationRightId},
    {"UseExternalDataProcessors", host::kUseExternalDataProcessorsRightId},
    {"UseExternalReports", host::kUseExternalReportsRightId},
};

// --- reading a configuration description ------------------------------------

class UserReader {
public:
    UserReader(const std::string& path, std::vector<std::string> knownRoles)
        : path_(path), knownRoles_(std::move(knownRoles)) {}

    // Does not return, so the code after a failed check can rely on what was checked. The place is
    // a ready prefix such as "user 2: ", or empty for faults of the whole description.
    [[noreturn]] void fail(const std::string& where, const std::string& fault) const {
        raiseUnusableConfiguration(path_, where + fault);
    }

    // An absent member and a null one count as the same: a fault if required, else the empty
    // string. A required member may still be an empty string, so callers that need content check
    // for it themselves.
    std::string text(const nlohmann::json& object, const char* name, bool required, const std::string& where) const {
        const auto it = object.find(name);
        if (it == object.end() || it->is_null()) {
            if (required) fail(where, std::string("the member \"") + name + "\" is missing");
            return {};
        }
        if (!it->is_string()) fail(where, std::string("the member \"") + name + "\" must be a string");
        return it->get<std::string>();
    }

    ConfigurationUser user(const nlohmann::json& object, const std::string& where) const {
        if (!object.is_object()) fail(where, "a user must be a JSON object");
        // Unknown members are refused, so a misspelt "fullname" is reported instead of being
        // silently dropped.
        for (const auto& [member, value] : object.items())
            if (member != "name" && member != "showInList" && member != "fullName" && member != "password" &&
                member != "rights" && member != "secondFactor" && member != "roles")
                fail(where, "the member \"" + member + "\" is not known");
        ConfigurationUser user;
        user.name = text(object, "name", true, where);
        if (user.name.empty()) fail(where, "the name is empty");
        // Unlike the text members, a null here is a fault, because null is not a boolean; only
        // leaving the member out keeps the default.
        if (const auto flag = object.find("showInList"); flag != object.end()) {
            if (!flag->is_boolean()) fail(where, "\"showInList\" must be true or false");
            user.shownInList = flag->get<bool>();
        }
        user.fullName = text(object, "fullName", false, where);
        // Neither the password's hash nor the secret is repeated in a fault.
        user.passwordHash = text(object, "password", false, where);
        // Asks whether the member is present, not whether the text is empty. An explicit null or
        // "" is thus refused as no hash, while an absent member leaves the hash empty for
        // storeAuthenticationSeed to fill in.
        if (object.contains("password") && !isPasswordHash(user.passwordHash))
            fail(where, "\"password\" must be a password hash \"pbkdf2-sha256$<iterations>$<salt>$<hash>\" with at least " +
                            std::to_string(kMinPasswordIterations) + " iterations (scripts/hash-password makes one)");
        user.rights = rights(object, where);
        user.secondFactorSecret = secondFactor(object, where);
        user.roles = roles(object, where);
        return user;
    }

    // The roles the description's command interface names (unchecked: its reader checks them).
    static std::vector<std::string> declaredRoles(const nlohmann::json& root) {
        // Runs before a reader exists, since its result is a constructor argument. An unexpected
        // shape raises no fault here: it only yields fewer names, and a user who gives a role that
        // was not collected then fails in roles().
        std::vector<std::string> names;
        const auto interface = root.find("commandInterface");
        if (interface == root.end() || !interface->is_object()) return names;
        const auto roles = interface->find("roles");
        if (roles == interface->end() || !roles->is_array()) return names;
        for (const auto& item : *roles)
            if (item.is_string()) names.push_back(item.get<std::string>());
        return names;
    }

private:
    // Gives the names in the order of the description; joinRights puts them in table order when
    // they are stored. An absent or null member means no rights.
    std::vector<std::string> rights(const nlohmann::json& object, const std::string& where) const {
        const auto it = object.find("rights");
        if (it == object.end() || it->is_null()) return {};
        if (!it->is_array()) fail(where, "\"rights\" must be an array of right names");
        std::vector<std::string> names;
        for (const auto& item : *it) {
            if (!item.is_string()) fail(where, "\"rights\" must be an array of right names");
            const std::string name = item.get<std::string>();
            bool known = false;
            for (const UserRight& right : kUserRights) known = known || right.name == name;
            if (!known) fail(where, "the right \"" + name + "\" is not known");
            for (const std::string& given : names)
                if (given == name) fail(where, "the right \"" + name + "\" is given twice");
            names.push_back(name);
        }
        return names;
    }

    // Accepts only names found by declaredRoles, each once, and returns them sorted, so the order
    // in the description has no effect on what is stored.
    std::vector<std::string> roles(const nlohmann::json& object, const std::string& where) const {
        const auto it = object.find("roles");
        if (it == object.end() || it->is_null()) return {};
        if (!it->is_array()) fail(where, "\"roles\" must be an array of role names");
        std::vector<std::string> names;
        for (const auto& item : *it) {
            if (!item.is_string()) fail(where, "\"roles\" must be an array of role names");
            const std::string name = item.get<std::string>();
            if (std::find(knownRoles_.begin(), knownRoles_.end(), name) == knownRoles_.end())
                fail(where, "the role \"" + name + "\" is no role of the command interface");
            if (std::find(names.begin(), names.end(), name) != names.end())
                fail(where, "the role \"" + name + "\" is given twice");
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Returns the secret as its base32 text, which is the form the database keeps. Decoding here
    // serves only to check it, so that a faulty secret is reported while the description is read.
    std::string secondFactor(const nlohmann::json& object, const std::string& where) const {
        const auto it = object.find("secondFactor");
        if (it == object.end() || it->is_null()) return {};
        if (!it->is_object()) fail(where, "\"secondFactor\" must be an object {\"secret\": \"<base32>\"}");
        for (const auto& [member, value] : it->items())
            if (member != "secret") fail(where, "the member \"secondFactor." + member + "\" is not known");
        // The longer prefix gives faults such as "user 2: secondFactor: the member "secret" is
        // missing".
        const std::string secret = text(*it, "secret", true, where + "secondFactor: ");
        const std::optional<std::string> key = decodeBase32(secret);
        // The minimum applies to the decoded bytes, not to the characters: 16 characters carry 80
        // bits and so count as 10 bytes. An empty secret fails already in decodeBase32.
        if (!key || key->size() < kMinSecondFactorSecretSize)
            fail(where, "the second factor's secret must be base32 of at least " +
                            std::to_string(kMinSecondFactorSecretSize) + " bytes");
        return secret;
    }

    // Held by reference, so the path passed to the constructor must outlive the reader.
    const std::string& path_;
    std::vector<std::string> knownRoles_;
};

// --- the database -------------------------------------------------------------

struct Column {
    // Compared with the column names the table already has. The definition must begin with this
    // same name; otherwise the column would look missing again on the next run, and adding it
    // twice fails.
    const char* name;
    const char* definition;
};

// SQLite adds a NOT NULL column to an existing table only with a default that is not null, so each
// NOT NULL column has one. The columns without a default read as null in older rows.
constexpr Column kSeanceColumns[] = {
    {"client_address", "client_address TEXT NOT NULL DEFAULT ''"},
    {"client_number", "client_number INTEGER NOT NULL DEFAULT 0"},
    {"language", "language TEXT NOT NULL DEFAULT ''"},
    {"locale", "locale TEXT NOT NULL DEFAULT ''"},
    {"user_name", "user_name TEXT"},                    // the authenticated user; null: none
    {"second_factor_user", "second_factor_user TEXT"},  // the user whose second factor is pending
    // wrong codes given for the seance's second factor
    {"second_factor_failures", "second_factor_failures INTEGER NOT NULL DEFAULT 0"},
    {"started", "started INTEGER NOT NULL DEFAULT 0"},
    {"privileged", "privileged INTEGER NOT NULL DEFAULT 0"},  // privileged mode granted
    {"authentication_confirmed", "authentication_confirmed INTEGER NOT NULL DEFAULT 0"},
};

// If any of these is missing, upgradeAuthenticationSchema returns true. The default step of -1
// lies below step 0, so it stands for no accepted step.
constexpr Column kUserColumns[] = {
    {"full_name", "full_name TEXT NOT NULL DEFAULT ''"},
    {"password", "password TEXT"},  // the hash; null: the user cannot sign in
    {"rights", "rights TEXT NOT NULL DEFAULT ''"},  // right names separated by ","
    {"second_factor_secret", "second_factor_secret TEXT"},  // base32; null: no second factor
    {"second_factor_step", "second_factor_step INTEGER NOT NULL DEFAULT -1"},  // the last step accepted
};
// The user's stable id (a UUID), given when the user is first stored; not a
// sign-in column: a database without it keeps its users' data.
constexpr Column kUserIdColumns[] = {{"id", "id TEXT"}};
// The user's roles of the command interface, names separated by ",".
constexpr Column kUserRoleColumns[] = {{"roles", "roles TEXT NOT NULL DEFAULT ''"}};

// Adds the missing columns; true when any was missing.
bool addMissingColumns(SqliteDatabase& database, const char* table, std::span<const Column> columns) {
    // The statement that lists the columns ends with its block, before the table is altered. In
    // the rows of table_info, column 1 is the column's name.
    std::set<std::string> present;
    {
        auto info = database.prepare(std::string("PRAGMA table_info(") + table + ")");
        while (info.step()) present.insert(info.columnText(1));
    }
    bool added = false;
    for (const Column& column : columns) {
        if (present.count(column.name)) continue;
        // Table names and definitions cannot be bound as parameters, so they are joined into the
        // SQL text. Pass only constants of the program here, never input.
        database.execute((std::string("ALTER TABLE ") + table + " ADD COLUMN " + column.definition).c_str());
        added = true;
    }
    return added;
}

// Gives every user without a stable id a new one.
void assignUserIds(SqliteDatabase& database) {
    // The row ids are collected first and updated afterwards, so the query does not walk the table
    // while its own condition is being changed. Ids already given are not touched, which makes
    // repeated calls harmless.
    std::vector<std::int64_t> rows;
    {
        auto select = database.prepare("SELECT rowid FROM users WHERE id IS NULL");
        while (select.step()) rows.push_back(select.columnInt64(0));
    }
    for (const std::int64_t row : rows)
        database.prepare("UPDATE users SET id = ? WHERE rowid = ?")
            .bindText(1, core::to_string(core::create_UUID()).toUtf8())
            .bindInt64(2, row)
            .run();
}

// The outer loop runs over the table of rights, so the result follows its order: "WebClient" and
// "OvraQel" become "OvraQel,WebClient". A name that is not in the table would be left out.
std::string joinRights(const std::vector<std::string>& names) {
    std::string joined;
    for (const UserRight& right : kUserRights)
        for (const std::string& name : names)
            if (name == right.name) {
                if (!joined.empty()) joined += ',';
                joined += name;
            }
    return joined;
}

// --- hashes -----------------------------------------------------------------------

std::atomic<std::uint64_t> g_derivations{0};

// The one place where PBKDF2 runs, for hashPassword, verifyPassword and spendPasswordVerification
// alike, so passwordDerivationCount covers them all. An attempt is counted before it is computed,
// even if it then fails.
std::array<unsigned char, kPasswordHashSize> derive(std::string_view password, std::string_view salt,
                                                    std::uint32_t iterations) {
    g_derivations.fetch_add(1, std::memory_order_relaxed);
    std::array<unsigned char, kPasswordHashSize> out{};
    // OpenSSL returns 1 on success. Anything else must throw, or the zero-filled array would pass
    // for a hash.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1)
        throw core::Exception(u"The password hash cannot be computed");
    return out;
}

// Salt and hash are held as decoded bytes, not as base64 text.
struct ParsedHash {
    std::uint32_t iterations = 0;
    std::string salt;
    std::string hash;
};

// Splits "scheme$iterations$salt$hash" and checks each part; any deviation gives no value instead
// of an exception, so callers decide what a bad text means.
std::optional<ParsedHash> parseHash(std::string_view text) {
    std::string_view parts[4];
    for (std::size_t i = 0; i < 4; ++i) {
        // The first three parts end at a "$" and the fourth takes all that remains. With too few
        // separators the search fails; with too many, the surplus stays in the fourth part, where
        // the next check finds its "$".
        const std::size_t end = i < 3 ? text.find('$') : text.size();
        if (end == std::string_view::npos) return std::nullopt;
        parts[i] = text.substr(0, end);
        text.remove_prefix(i < 3 ? end + 1 : end);
    }
    if (parts[0] != kPasswordScheme || parts[3].find('$') != std::string_view::npos) return std::nullopt;
    ParsedHash parsed;
    const std::string_view digits = parts[1];
    // Refusing a leading zero leaves each iteration count only one spelling, and refuses a count
    // of 0 as well.
    if (digits.empty() || digits.front() == '0') return std::nullopt;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed.iterations);
    // from_chars stops at the first character that is no digit, so the end must be compared too:
    // "600000x" would otherwise pass as 600000. A number too large for 32 bits is reported as an
    // error.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // The upper limit bounds how long checking a password against one stored text can take.
    if (parsed.iterations < kMinPasswordIterations || parsed.iterations > kMaxPasswordIterations) return std::nullopt;
    std::optional<std::string> salt = core::decode_base64(parts[2]);
    std::optional<std::string> hash = core::decode_base64(parts[3]);
    // The size limits apply to the decoded bytes. Text that is not valid base64 is refused
    // together with sizes out of range.
    if (!salt || salt->size() < kPasswordSaltSize || salt->size() > kMaxPasswordSaltSize) return std::nullopt;
    if (!hash || hash->size() != kPasswordHashSize) return std::nullopt;
    parsed.salt = std::move(*salt);
    parsed.hash = std::move(*hash);
    return parsed;
}

}  // namespace

// The span refers to a constant that lives as long as the process, so callers may keep it.
std::span<const UserRight> userRights() { return kUserRights; }

// Collects the declared roles first, since the reader needs them to check each user. The first
// fault ends the reading with an exception, so a returned seed has passed all the checks.
AuthenticationSeed parseAuthenticationSeed(const nlohmann::json& root, const std::string& path) {
    const UserReader reader(path, UserReader::declaredRoles(root));
    AuthenticationSeed seed;
    if (const auto it = root.find("compatibility"); it != root.end() && !it->is_null()) {
        // The JSON library marks only non-negative whole numbers as unsigned, so -1 and 1.5 fail
        // here. The range is checked in 64 bits before the value is narrowed; 4294967296 would
        // otherwise become 0.
        if (!it->is_number_unsigned() || it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
            reader.fail({}, "the member \"compatibility\" must be a whole number from 0 to 4294967295");
        seed.compatibility = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    }
    const auto users = root.find("users");
    // A description without users is valid, and the compatibility read above is still returned.
    if (users == root.end() || users->is_null()) return seed;
    if (!users->is_array()) reader.fail({}, "the member \"users\" must be an array of users");
    std::set<std::string> seen;
    for (const auto& item : *users) {
        // Counts from 1. The number of users read so far gives the position, because a faulty user
        // ends the reading and none is skipped.
        const std::string where = "user " + std::to_string(seed.users.size() + 1) + ": ";
        ConfigurationUser user = reader.user(item, where);
        // The set keeps its own copy of the name, so the user can be moved into the seed
        // afterwards.
        if (!seen.insert(user.name).second) reader.fail(where, "the name \"" + user.name + "\" is given twice");
        seed.users.push_back(std::move(user));
    }
    return seed;
}

// The result tells only whether sign-in or role columns of the users were missing. Columns added
// to the seances and the id column do not count, as the users' data stays valid without them.
bool upgradeAuthenticationSchema(SqliteDatabase& database) {
    addMissingColumns(database, "seances", kSeanceColumns);
    bool added = addMissingColumns(database, "users", kUserColumns);
    // The call must stand to the left of ||. On the right it would be skipped whenever a sign-in
    // column had just been added, and the roles column would stay missing.
    added = addMissingColumns(database, "users", kUserRoleColumns) || added;
    addMissingColumns(database, "users", kUserIdColumns);
    // Must follow the adding of the id column, which is null in rows that existed before.
    assignUserIds(database);
    return added;
}

// All users and the compatibility are stored in one transaction, so an exception leaves the
// earlier state. Stored users whom the seed does not name are kept unchanged.
void storeAuthenticationSeed(SqliteDatabase& database, const AuthenticationSeed& seed) {
    SqliteDatabase::Transaction transaction(database);
    for (const ConfigurationUser& user : seed.users) {
        // A user described without a password gets the hash of the empty password, with a salt of
        // its own. A null in the column would instead mean that the user cannot sign in.
        const std::string hash = user.passwordHash.empty() ? hashPassword({}) : user.passwordHash;
        // Updates an existing user in place. INSERT OR REPLACE would delete the row and make a new
        // one, losing the columns not listed here: the stable id and the last accepted
        // second-factor step.
        auto insert = database.prepare(
            "INSERT INTO users(name, shown, full_name, password, rights, second_factor_secret, roles)"
            " VALUES(?, ?, ?, ?, ?, ?, ?)"
            " ON CONFLICT(name) DO UPDATE SET shown = excluded.shown, full_name = excluded.full_name,"
            " password = excluded.password, rights = excluded.rights,"
            " second_factor_secret = excluded.second_factor_secret, roles = excluded.roles");
        insert.bindText(1, user.name)
            .bindInt64(2, user.shownInList ? 1 : 0)
            .bindText(3, user.fullName)
            .bindText(4, hash)
            .bindText(5, joinRights(user.rights));
        // SQLite treats an unbound parameter as null. For an existing user this also clears the
        // secret when the description no longer gives one.
        if (!user.secondFactorSecret.empty()) insert.bindText(6, user.secondFactorSecret);  // else null
        std::string roles;
        for (const std::string& role : user.roles) roles += (roles.empty() ? "" : ",") + role;
        insert.bindText(7, roles);
        insert.run();
    }
    database.prepare("INSERT OR REPLACE INTO meta(name, value) VALUES(?, ?)")
        .bindText(1, kCompatibilityName)
        .bindInt64(2, seed.compatibility)
        .run();
    // Inside the transaction, so new users are not committed without an id.
    assignUserIds(database);
    transaction.commit();
}

// An unknown user and a user without roles both give an empty list.
std::vector<std::string> storedUserRoles(SqliteDatabase& database, const std::string& user) {
    std::vector<std::string> roles;
    auto select = database.prepare("SELECT roles FROM users WHERE name = ?");
    select.bindText(1, user);
    if (!select.step()) return roles;
    const std::string names = select.columnText(0);
    std::string_view rest = names;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        // For "a,b" the first round takes "a" and leaves "b"; in the second no comma is found, so
        // substr takes the whole rest and the loop ends.
        roles.emplace_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    std::sort(roles.begin(), roles.end());
    return roles;
}

std::uint32_t storedCompatibility(SqliteDatabase& database) {
    auto select = database.prepare("SELECT value FROM meta WHERE name = ?");
    select.bindText(1, kCompatibilityName);
    // A database in which no seed has been stored has no such row and gets the default.
    return select.step() ? static_cast<std::uint32_t>(select.columnInt64(0)) : kDefaultCompatibility;
}

// Draws a new salt on each call, so hashing one password twice gives two different texts. They can
// be compared only through verifyPassword, not as strings.
std::string hashPassword(std::string_view password, std::uint32_t iterations) {
    std::string salt(kPasswordSaltSize, '\0');
    // A failure must throw: the salt would otherwise stay all zeros and be the same for every
    // user.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1)
        throw core::Exception(u"No random bytes for a password salt");
    const auto hash = derive(password, salt, iterations);
    return std::string(kPasswordScheme) + "$" + std::to_string(iterations) + "$" + core::encode_base64(salt) + "$" +
           core::encode_base64(std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()));
}

bool isPasswordHash(std::string_view text) { return parseHash(text).has_value(); }

// Takes salt and iterations from the stored text, so hashes made with another iteration count
// still verify. A malformed text gives false without any derivation.
bool verifyPassword(std::string_view password, std::string_view hashText) {
    const std::optional<ParsedHash> parsed = parseHash(hashText);
    if (!parsed) return false;
    const auto derived = derive(password, parsed->salt, parsed->iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so the time does not tell how
    // much of the hash matched.
    return CRYPTO_memcmp(derived.data(), parsed->hash.data(), derived.size()) == 0;
}

// A keyed digest of the stored hash and the password together. It costs one HMAC instead of the
// many rounds of PBKDF2, and a changed stored hash makes earlier digests stop matching. Digests
// made in another process do not match either, as the key differs.
PasswordCheckDigest passwordCheckDigest(std::string_view password, std::string_view hashText) {
    // The key lives as long as the process and is never written anywhere.
    static const std::array<unsigned char, 32> kKey = [] {
        // A static's initialiser runs once even when threads arrive together. If it throws, the
        // key stays uninitialised and the next call tries again.
        std::array<unsigned char, 32> key{};
        if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
            throw core::Exception(u"No random key for password checks");
        return key;
    }();
    std::string message(hashText);
    // Separates the two parts. Joined directly, "ab" with "c" and "a" with "bc" would give the
    // same message; a valid hash text holds no zero byte, so the first one marks the boundary.
    message.push_back('\0');
    message.append(password);
    PasswordCheckDigest digest{};
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), kKey.data(), static_cast<int>(kKey.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(), &size) ||
        size != digest.size())
        throw core::Exception(u"The password check cannot be computed");
    // The message contains the plain password. OPENSSL_cleanse wipes it in a way the compiler does
    // not optimise away, which a plain memset does not guarantee.
    OPENSSL_cleanse(message.data(), message.size());
    return digest;
}

// The password and hash text must be the same as those the digest was made from; a change in
// either gives false. No derivation is run or counted.
bool matchesPasswordCheck(const PasswordCheckDigest& digest, std::string_view password, std::string_view hashText) {
    const PasswordCheckDigest computed = passwordCheckDigest(password, hashText);
    return CRYPTO_memcmp(computed.data(), digest.data(), computed.size()) == 0;
}

// Relaxed ordering is enough, because the counter is only a number and no other data is published
// through it.
std::uint64_t passwordDerivationCount() { return g_derivations.load(std::memory_order_relaxed); }

void spendPasswordVerification(std::string_view password) {
    // The result is thrown away, so a constant salt does no harm; only the time counts, which
    // matches verifying a hash of the default iteration count and salt size.
    static const std::string kSalt(kPasswordSaltSize, '\x5A');
    (void)derive(password, kSalt, kPasswordIterations);
}

// Accepts upper and lower case and ignores padding at the end. Empty text, an impossible length or
// a foreign character, including spaces, gives no value.
std::optional<std::string> decodeBase32(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    // Lengths that no whole number of bytes gives.
    const std::size_t rest = text.size() % 8;
    // Two characters carry 10 bits, one byte and 2 spare bits. Three carry 15, still one byte but
    // 7 spare bits, so the last character would add nothing; the same holds for 1 and 6.
    if (rest == 1 || rest == 3 || rest == 6) return std::nullopt;
    std::string bytes;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a';
        else if (c >= '2' && c <= '7') value = c - '2' + 26;
        else return std::nullopt;
        // Each character adds 5 bits, and at most 12 are pending at once; older bits remaining
        // above them are cut off by the mask. For "MY", 12 and 24 give 408 in 10 bits; shifted
        // right by 2 that is 102, the letter "f". Spare bits at the end are dropped unchecked, so
        // "MZ" decodes to the same byte.
        buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return bytes;
}

// The HOTP algorithm with HMAC-SHA-1: the step is the counter, and the key is raw bytes as
// decodeBase32 returns them, not the base32 text.
std::string oneTimePassword(std::string_view key, std::uint64_t step, unsigned digits) {
    unsigned char message[8];
    // Writes the step with its highest byte first, filling from the end: step 258 gives six zero
    // bytes, then 1 and 2.
    for (int i = 7; i >= 0; --i, step >>= 8) message[i] = static_cast<unsigned char>(step & 0xFF);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), message, sizeof message, mac, &size) || size < 20)
        throw core::Exception(u"The one-time password cannot be computed");
    // The low four bits of the last byte choose where the four code bytes start. The offset is at
    // most 15, so the last byte read is number 18, within the 20 that the size check above
    // ensures.
    const unsigned offset = mac[size - 1] & 0x0F;
    // Clearing the top bit leaves a 31-bit number, so the result does not depend on whether it is
    // read as signed or unsigned.
    const std::uint32_t binary = (std::uint32_t(mac[offset] & 0x7F) << 24) | (std::uint32_t(mac[offset + 1]) << 16) |
                                 (std::uint32_t(mac[offset + 2]) << 8) | std::uint32_t(mac[offset + 3]);
    std::uint32_t modulus = 1;
    // Stops at nine factors because 10 to the power of 10 does not fit in 32 bits. If more digits
    // are asked for, the padding below supplies them as leading zeros.
    for (unsigned i = 0; i < digits && i < 9; ++i) modulus *= 10;
    std::string code = std::to_string(binary % modulus);
    // Restores leading zeros lost in the conversion: 5000042 with six digits leaves 42 and gives
    // "000042". The comparison keeps the unsigned subtraction from wrapping round.
    return std::string(digits > code.size() ? digits - code.size() : 0, '0') + code;
}

// Ends in an exception on every path, so control does not come back to the caller. The exception
// carries the seance id along with the text.
void raiseSecondFactorRequired(const Guid& seanceId, const WString& userName) {
    (void)userName;
    // Status 1: no code was given for the seance's pending second factor.
    throw host::makeSecondFactorException(1, seanceId,
                                          core::platformText("IDS_BACKEND_SECOND_FACTOR_REQUIRED",
                                                             u"A second authentication factor is required"));
}

}  // namespace backend

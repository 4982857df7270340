// The user settings of a file infobase: each user's desktop description
// (table desktop_settings) and the window settings of forms by object key
// (table window_settings), values kept as their kind and serialised form;
// and the count of refreshes of a seance's reusable values, a value of the
// seance's settings storage.
#include <optional>
#include <string>
#include <string_view>

#include "FileInfoBaseConnection.h"
#include "components/Backend.h"
#include "core/Value.h"
#include "coreqx/EvpDigest.h"
#include "coreqx/PlatformTexts.h"

namespace backend {

namespace {

constexpr const char* kModule = "BackendComponent";
constexpr std::int32_t kNoSeance = 2;
// The count lives in the seance's settings storage under this key, so refreshReusableValues and
// reusableValuesRefreshes must keep using the same one.
constexpr const char* kReusableValuesRefreshesName = "reusable_values_refreshes";
// The window settings' object keys of command-interface settings begin so;
// their kind is kCommandInterfaceKind and their data the text in UTF-8.
constexpr std::string_view kCommandInterfacePrefix = "cmi:";
// Command-interface texts share window_settings with the form settings; the kind is what lets
// loadCommandInterfaceSetting and commandInterfaceSettingsRevision pick out only their own rows.
constexpr const char* kCommandInterfaceKind = "cmi-text";

// A null seance id, an id without a row and a missing settings storage all end here, so callers
// meet one exception for each of them.
[[noreturn]] void raiseNoSeance() {
    throw SeanceContextException(
        kNoSeance, core::platformText("IDS_BACKEND_SEANCE_UNKNOWN", u"The session is not known to the infobase or has ended"));
}

// The user of the attached seance: its authenticated user, else the empty name.
std::string seanceUser(FileInfoBaseConnection& connection) {
    // A missing seance throws, while a seance without an authenticated user gives the empty name.
    // Seances without a user therefore share the rows stored under the empty user name.
    const Guid seance = connection.currentSeanceId();
    if (seance.isNull()) raiseNoSeance();
    auto select = connection.database().prepare("SELECT user_name FROM seances WHERE id = ?");
    select.bindText(1, core::to_string(seance).toUtf8());
    if (!select.step()) raiseNoSeance();
    return select.columnIsNull(0) ? std::string() : select.columnText(0);
}

}  // namespace

// Can run on a database that already has the tables. The primary keys carry the saving methods:
// INSERT OR REPLACE finds the row to replace through them, which keeps one desktop per user and
// one setting per user and object key.
void createUserSettingsSchema(SqliteDatabase& database) {
    database.execute(
        "CREATE TABLE IF NOT EXISTS desktop_settings (user_name TEXT PRIMARY KEY, data BLOB NOT NULL);"
        "CREATE TABLE IF NOT EXISTS window_settings ("
        " user_name TEXT, object_key TEXT, kind TEXT NOT NULL, data BLOB NOT NULL,"
        " PRIMARY KEY(user_name, object_key));");
}

// Returns false and leaves the argument untouched when the user has stored no desktop; an unknown
// seance throws instead.
bool FileInfoBaseConnection::loadDesktopData(std::string& data) {
    auto select = database_.prepare("SELECT data FROM desktop_settings WHERE user_name = ?");
    select.bindText(1, seanceUser(*this));
    if (!select.step()) return false;
    data = select.columnBlob(0);
    return true;
}

void FileInfoBaseConnection::saveDesktopData(std::string_view data) {
    database_.prepare("INSERT OR REPLACE INTO desktop_settings(user_name, data) VALUES(?, ?)")
        .bindText(1, seanceUser(*this))
        .bindBlob(2, data)
        .run();
}

// Null means that nothing is stored under the key for this user.
ComPtr<core::IUnknown> FileInfoBaseConnection::loadWindowSetting(const WString& objectKey) {
    std::string kind, data;
    {
        // The block ends the statement before the value is rebuilt, so no read of the table is
        // still open while read_stored_value runs.
        auto select = database_.prepare("SELECT kind, data FROM window_settings WHERE user_name = ? AND object_key = ?");
        select.bindText(1, seanceUser(*this)).bindText(2, objectKey.toUtf8());
        if (!select.step()) return nullptr;
        kind = select.columnText(0);
        data = select.columnBlob(1);
    }
    return core::read_stored_value(kind, data);
}

// A null value deletes the setting. The user is resolved first, so an unknown seance throws before
// the table is touched.
void FileInfoBaseConnection::saveWindowSetting(const WString& objectKey, core::IUnknown* value) {
    const std::string user = seanceUser(*this);
    if (!value) {
        database_.prepare("DELETE FROM window_settings WHERE user_name = ? AND object_key = ?")
            .bindText(1, user)
            .bindText(2, objectKey.toUtf8())
            .run();
        return;
    }
    // A value that cannot be serialised is refused before any write, which leaves the earlier
    // setting in place.
    const auto storable = core::query<core::IStorableValue>(value);
    if (!storable) throw core::IllegalArgumentException(kModule, __LINE__, __FILE__, "value answers IStorableValue");
    // Kind and data belong together: loadWindowSetting hands both to read_stored_value to rebuild
    // the value.
    const std::string kind = storable->storageKind();
    const NString data = storable->serialize();
    database_.prepare("INSERT OR REPLACE INTO window_settings(user_name, object_key, kind, data) VALUES(?, ?, ?, ?)")
        .bindText(1, user)
        .bindText(2, objectKey.toUtf8())
        .bindText(3, kind)
        .bindBlob(4, data)
        .run();
}

// A digest over every stored window setting of the user, in key order.
std::string FileInfoBaseConnection::windowSettingsRevision() {
    core::EvpDigest digest(EVP_sha256());
    // The fixed key order makes the digest depend on the contents alone and not on the order in
    // which rows were written.
    auto select =
        database_.prepare("SELECT object_key, kind, data FROM window_settings WHERE user_name = ? ORDER BY object_key");
    select.bindText(1, seanceUser(*this));
    while (select.step()) {
        for (int column = 0; column < 3; ++column) {
            const std::string part = select.columnBlob(column);
            // The length prefix marks where each part ends. The parts "ab" and "c" go in as
            // "2:ab1:c", but "a" and "bc" as "1:a2:bc"; without it both would be digested as
            // "abc".
            const std::string size = std::to_string(part.size()) + ":";
            digest.add(size.data(), size.size());
            digest.add(part.data(), part.size());
        }
    }
    const std::array<std::uint8_t, 32> value = digest.value<32>();
    // The result is 32 raw bytes, not hex text. It may hold zero bytes, hence the explicit size.
    return std::string(reinterpret_cast<const char*>(value.data()), value.size());
}

// No value means that nothing is stored, which differs from a stored empty text.
std::optional<WString> FileInfoBaseConnection::loadCommandInterfaceSetting(const WString& key) {
    auto select = database_.prepare("SELECT data FROM window_settings WHERE user_name = ? AND object_key = ? AND kind = ?");
    select.bindText(1, seanceUser(*this))
        .bindText(2, std::string(kCommandInterfacePrefix) + key.toUtf8())
        .bindText(3, kCommandInterfaceKind);
    if (!select.step()) return std::nullopt;
    return WString::fromUtf8(select.columnBlob(0));
}

// The prefix keeps these rows apart from form settings in the same table: the key "x" is stored as
// "cmi:x". An empty text is stored as such and does not delete the row.
void FileInfoBaseConnection::saveCommandInterfaceSetting(const WString& key, const WString& text) {
    database_.prepare("INSERT OR REPLACE INTO window_settings(user_name, object_key, kind, data) VALUES(?, ?, ?, ?)")
        .bindText(1, seanceUser(*this))
        .bindText(2, std::string(kCommandInterfacePrefix) + key.toUtf8())
        .bindText(3, kCommandInterfaceKind)
        .bindBlob(4, text.toUtf8())
        .run();
}

// Works as windowSettingsRevision does, but over the command-interface rows only; the kind is left
// out because it is equal in all of them. getInterfaceState mixes the result into its label, so
// saving a changed text gives the interface state another id.
std::string FileInfoBaseConnection::commandInterfaceSettingsRevision() {
    core::EvpDigest digest(EVP_sha256());
    auto select = database_.prepare(
        "SELECT object_key, data FROM window_settings WHERE user_name = ? AND kind = ? ORDER BY object_key");
    select.bindText(1, seanceUser(*this)).bindText(2, kCommandInterfaceKind);
    while (select.step()) {
        for (int column = 0; column < 2; ++column) {
            const std::string field = select.columnBlob(column);
            const std::string size = std::to_string(field.size()) + ":";
            digest.add(size.data(), size.size());
            digest.add(field.data(), field.size());
        }
    }
    const std::array<std::uint8_t, 32> value = digest.value<32>();
    return std::string(reinterpret_cast<const char*>(value.data()), value.size());
}

void FileInfoBaseConnection::refreshReusableValues(std::uint32_t) {
    const ComPtr<host::ISettingsStorage> storage = getSettingsStorage();
    if (!storage) raiseNoSeance();
    // Stores the current count plus one, so the first refresh of a seance stores 1.
    storage->put(NString(kReusableValuesRefreshesName), core::create_number_value(reusableValuesRefreshes() + 1).get());
}

std::uint32_t FileInfoBaseConnection::reusableValuesRefreshes() {
    const ComPtr<host::ISettingsStorage> storage = getSettingsStorage();
    if (!storage) raiseNoSeance();
    // A seance that has had no refresh holds no number here and counts as 0.
    const auto count = core::query<core::IValue>(storage->get(NString(kReusableValuesRefreshesName)).get());
    return count ? static_cast<std::uint32_t>(count->getNumber().toInt64()) : 0;
}

}  // namespace backend

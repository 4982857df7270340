// The files a file infobase hands out for download: the infobase files of
// its database (the table infobase_files, seeded from the configuration
// description and kept across openings), and the configuration's help pages
// and its forms' pictures as the description was read. Every segment a
// request names is compared as a name; none becomes a path.
#include <string_view>

#include "FileInfoBaseConnection.h"
#include "coreqx/EvpDigest.h"

namespace backend {

namespace {

// The most digits a file's number is given with (below 2^63).
constexpr std::size_t kMaxNumberDigits = 18;

// A file as it is answered: text files in UTF-8, a strong entity tag made
// from the bytes (the hexadecimal SHA-256 of them).
host::InfoBaseFile answerFile(WString name, WString mimeType, const char* disposition, std::string bytes) {
    host::InfoBaseFile file;
    file.name = std::move(name);
    if (mimeType.toLower().startsWith(u"text/")) file.charset = u"utf-8";
    file.mimeType = std::move(mimeType);
    file.disposition = disposition;
    core::EvpDigest digest(EVP_sha256());
    digest.add(bytes.data(), bytes.size());
    const std::array<std::uint8_t, 32> value = digest.value<32>();
    file.entityTag = core::to_hex(value.data(), value.size());
    file.bytes = std::move(bytes);
    return file;
}

// The last part of a path written with "/".
WString lastPart(const WString& path) {
    const std::size_t slash = path.rfind(u'/');
    return slash == WString::npos ? path : WString(path.substr(slash + 1));
}

// The number of a text of digits alone; none for any other text.
std::optional<std::int64_t> numberOf(const WString& text) {
    if (text.empty() || text.size() > kMaxNumberDigits) return std::nullopt;
    std::int64_t number = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        number = number * 10 + (c - u'0');
    }
    return number;
}

// The element of the name (letter case aside) anywhere in the tree; null when none.
const host::FormElementDescription* findElement(const std::vector<host::FormElementDescription>& elements,
                                                const WString& name) {
    for (const host::FormElementDescription& element : elements) {
        if (element.name.equalsNoCase(name)) return &element;
        if (const host::FormElementDescription* found = findElement(element.children, name)) return found;
    }
    return nullptr;
}

// A stored file by owner, kind and name, or by owner, kind, "number" and its digits.
bool openStoredFile(SqliteDatabase& database, const std::vector<WString>& segments, host::InfoBaseFile& file) {
    const bool byName = segments.size() == 3;
    std::optional<std::int64_t> number;
    if (!byName) {
        if (segments.size() != 4 || segments[2] != u"number") return false;
        number = numberOf(segments[3]);
        if (!number) return false;
    }
    auto select = database.prepare(byName ? "SELECT name, mime_type, data FROM infobase_files"
                                            " WHERE owner = ? AND kind = ? AND name = ?"
                                          : "SELECT name, mime_type, data FROM infobase_files"
                                            " WHERE owner = ? AND kind = ? AND number = ?");
    select.bindText(1, segments[0].toUtf8()).bindText(2, segments[1].toUtf8());
    if (byName) select.bindText(3, segments[2].toUtf8());
    else select.bindInt64(3, *number);
    if (!select.step()) return false;
    file = answerFile(WString::fromUtf8(select.columnText(0)), WString::fromUtf8(select.columnText(1)), "attachment",
                      select.columnBlob(2));
    return true;
}

}  // namespace

void createInfoBaseFilesSchema(SqliteDatabase& database, const ApplicationConfiguration& configuration) {
    database.execute(
        "CREATE TABLE IF NOT EXISTS infobase_files ("
        " owner TEXT NOT NULL, kind TEXT NOT NULL, name TEXT NOT NULL, number INTEGER NOT NULL,"
        " mime_type TEXT NOT NULL, data BLOB NOT NULL,"
        " PRIMARY KEY(owner, kind, name), UNIQUE(owner, kind, number)) WITHOUT ROWID;");
    for (const host::InfoBaseFileDescription& described : configuration.infoBaseFiles)
        database
            .prepare("INSERT OR IGNORE INTO infobase_files(owner, kind, name, number, mime_type, data)"
                     " VALUES(?, ?, ?, ?, ?, ?)")
            .bindText(1, described.owner.toUtf8())
            .bindText(2, described.kind.toUtf8())
            .bindText(3, described.name.toUtf8())
            .bindInt64(4, described.number)
            .bindText(5, described.mimeType.toUtf8())
            .bindBlob(6, described.file.bytes)
            .run();
}

bool FileInfoBaseConnection::openInfoBaseFile(std::u16string_view resource, const std::vector<WString>& segments,
                                              host::InfoBaseFile& file) {
    const ApplicationConfiguration& configuration = *infoBase_->applicationConfiguration();
    if (resource == u"data") return openStoredFile(database_, segments, file);
    if (resource == u"help" || resource == u"metadata") {
        if (segments.size() != 1) return false;
        for (const host::HelpPageDescription& page : configuration.helpPages)
            if (page.name == segments[0]) {
                file = answerFile(lastPart(page.file.path), u"text/html", "inline", page.file.bytes);
                return true;
            }
        return false;
    }
    if (resource == u"formpict") {
        if (segments.size() != 2) return false;
        const host::FormDescription* form = configuration.findFormByName(segments[0]);
        Guid formId;
        if (!form && core::from_string(std::u16string_view(segments[0]), formId)) form = configuration.findForm(formId);
        const host::FormElementDescription* element = form ? findElement(form->elements, segments[1]) : nullptr;
        if (!element || !element->picture) return false;
        file = answerFile(lastPart(element->picture->path), pictureMimeType(element->picture->path), "inline",
                          element->picture->bytes);
        return true;
    }
    return false;
}

}  // namespace backend

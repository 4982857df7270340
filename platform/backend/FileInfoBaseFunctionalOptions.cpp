// The functional options of a file infobase: their values in the table
// functional_options (name, value as text), seeded from the configuration
// description and kept across openings.
#include <nlohmann/json.hpp>

#include "FileInfoBaseConnection.h"
#include "core/Value.h"

namespace backend {

namespace {

// The first option in description order whose name matches wins. The pointer leads into the
// configuration's own list, so it must not be used after that configuration is gone.
const host::FunctionalOptionDescription* findOption(const ApplicationConfiguration& configuration, const WString& name) {
    for (const host::FunctionalOptionDescription& option : configuration.commandInterface.functionalOptions)
        if (option.name.equalsNoCase(name)) return &option;
    return nullptr;
}

// Whether the text is a value of the option's type.
bool isValueOfType(const host::FunctionalOptionDescription& option, const WString& value) {
    if (option.type == u"Boolean") return value == u"true" || value == u"false";
    if (option.type == u"Number") {
        const std::string text = value.toUtf8();
        // With exceptions switched off, malformed text gives a discarded value instead of a throw.
        // JSON's number rules apply: "12.5" passes, while "12a", "007" and an empty text do not.
        const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
        return !parsed.is_discarded() && parsed.is_number();
    }
    return true;
}

// No value means there is no row, which differs from a row holding an empty text. SQLite compares
// the name exactly, so callers pass the description's spelling.
std::optional<WString> storedValue(SqliteDatabase& database, const WString& name) {
    auto select = database.prepare("SELECT value FROM functional_options WHERE name = ?");
    select.bindText(1, name.toUtf8());
    if (!select.step()) return std::nullopt;
    return WString::fromUtf8(select.columnText(0));
}

}  // namespace

// An existing row wins over the description: a value set earlier stays, and only options new to
// the configuration get their described value.
void createFunctionalOptionsSchema(SqliteDatabase& database, const ApplicationConfiguration& configuration) {
    database.execute("CREATE TABLE IF NOT EXISTS functional_options (name TEXT PRIMARY KEY, value TEXT NOT NULL);");
    for (const host::FunctionalOptionDescription& option : configuration.commandInterface.functionalOptions)
        database.prepare("INSERT OR IGNORE INTO functional_options(name, value) VALUES(?, ?)")
            .bindText(1, option.name.toUtf8())
            .bindText(2, option.value.toUtf8())
            .run();
}

host::NamedValueMap FileInfoBaseConnection::getFunctionalOptionValues() {
    host::NamedValueMap values;
    for (const host::FunctionalOptionDescription& option :
         infoBase_->applicationConfiguration()->commandInterface.functionalOptions) {
        WString text = storedValue(database_, option.name).value_or(option.value);
        // The stored text may date from a time when the option had another type: "abc" under an
        // option that is now a Number gives way to the described value.
        if (!isValueOfType(option, text)) text = option.value;
        ComPtr<core::IUnknown> value;
        if (option.type == u"Boolean") value = core::create_number_value(core::Numeric(text == u"true" ? 1 : 0));
        else if (option.type == u"Number") value = core::create_number_value(core::Numeric::fromString(text));
        else value = core::create_text_value(text);
        values.emplace_back(option.name, host::Value(value));
    }
    return values;
}

bool FileInfoBaseConnection::isFunctionalOptionOn(const WString& name) {
    const host::FunctionalOptionDescription* option = findOption(*infoBase_->applicationConfiguration(), name);
    if (!option || option->type != u"Boolean") return false;
    // Without a row the described value decides. Any text other than exactly "true" counts as off.
    return storedValue(database_, option->name).value_or(option->value) == u"true";
}

bool FileInfoBaseConnection::setFunctionalOptionValue(const WString& name, const WString& value) {
    const host::FunctionalOptionDescription* option = findOption(*infoBase_->applicationConfiguration(), name);
    if (!option || !isValueOfType(*option, value)) return false;
    // The row is written under the description's spelling, so a caller's "USEX" replaces the row
    // "UseX" instead of adding a second one.
    database_.prepare("INSERT OR REPLACE INTO functional_options(name, value) VALUES(?, ?)")
        .bindText(1, option->name.toUtf8())
        .bindText(2, value.toUtf8())
        .run();
    return true;
}

}  // namespace backend

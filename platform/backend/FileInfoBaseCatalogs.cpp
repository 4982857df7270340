// The rows of a file infobase's catalogs: one table per catalog
// ("catalog_" and its name), seeded from the configuration description's
// rows and kept across openings; a column per attribute, numbers stored as
// numbers so that they sort as such. Queries name attributes that are
// checked against the catalog's own before they reach the SQL text; every
// value is bound.
#include <charconv>
#include <cmath>

#include "FileInfoBaseConnection.h"

namespace backend {

namespace {

// A name as an SQL identifier.
std::string sqlName(std::string_view name) {
    // A quote inside the name is doubled, so it cannot end the identifier early: a"b becomes
    // "a""b". Names cannot be bound as parameters, so every table and attribute name put into SQL
    // text here passes through this.
    std::string text = "\"";
    for (const char c : name) {
        if (c == '"') text += '"';
        text += c;
    }
    return text + "\"";
}

std::string tableOf(const host::ConfigurationType& catalog) { return sqlName("catalog_" + catalog.name.toUtf8()); }

// Compares without regard to case and answers null for an unknown name. The pointer leads into the
// configuration passed in, so it is valid only as long as that is.
const host::ConfigurationType* findCatalog(const ApplicationConfiguration& configuration, const WString& name) {
    for (const host::ConfigurationType& type : configuration.types)
        if (type.kind == host::ConfigurationTypeKind::Catalog && type.name.equalsNoCase(name)) return &type;
    return nullptr;
}

// The catalog's spelling of an attribute; IllegalArgumentException for a name it lacks.
const WString& attributeOf(const host::ConfigurationType& catalog, const WString& name) {
    for (const WString& attribute : catalog.attributes)
        if (attribute.equalsNoCase(name)) return attribute;
    throw core::IllegalArgumentException("backend", __LINE__, __FILE__, "the catalog has the attribute");
}

// Binds a number of the description as an integer or a real; a text that is
// neither stays a text.
void bindValue(SqliteDatabase::Statement& statement, int index, const WString& value, bool number) {
    const std::string text = value.toUtf8();
    if (number) {
        std::int64_t integer = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), integer);
        // The whole text must be consumed: "12" is bound as an integer, while "12.5" stops at the
        // point and goes on to be tried as a real.
        if (error == std::errc() && end == text.data() + text.size()) {
            statement.bindInt64(index, integer);
            return;
        }
        double real = 0;
        const auto [realEnd, realError] = std::from_chars(text.data(), text.data() + text.size(), real);
        // from_chars also accepts "inf" and "nan"; these fail the finite check and are kept as
        // text.
        if (realError == std::errc() && realEnd == text.data() + text.size() && std::isfinite(real)) {
            statement.bindDouble(index, real);
            return;
        }
    }
    statement.bindText(index, text);
}

// The condition of a filter, its text bound at `index`.
std::string conditionOf(const host::ConfigurationType& catalog, const host::CatalogFilter& filter) {
    // A case-insensitive substring test with one placeholder. For a NULL attribute the result is
    // NULL, so that attribute alone does not let the row match.
    auto contains = [](const WString& attribute) {
        return "instr(lower(" + sqlName(attribute.toUtf8()) + "), lower(?)) > 0";
    };
    if (!filter.attribute.empty()) return contains(attributeOf(catalog, filter.attribute));
    std::string any;
    for (const WString& attribute : catalog.attributes) any += (any.empty() ? "" : " OR ") + contains(attribute);
    // The parentheses hold the OR chain together when the caller joins it with AND. A catalog
    // without attributes gives "0", which matches no row and has no placeholder.
    return any.empty() ? "0" : "(" + any + ")";
}

// How often a filter binds its text.
int bindingsOf(const host::ConfigurationType& catalog, const host::CatalogFilter& filter) {
    // Must equal the number of placeholders conditionOf writes for the same filter, or all later
    // parameter indexes shift.
    return filter.attribute.empty() ? static_cast<int>(catalog.attributes.size()) : 1;
}

std::uint32_t countOf(SqliteDatabase& database, const std::string& sql,
                      const std::vector<std::pair<int, std::string>>& texts) {
    auto select = database.prepare(sql);
    for (const auto& [index, text] : texts) select.bindText(index, text);
    return select.step() ? static_cast<std::uint32_t>(select.columnInt64(0)) : 0;
}

}  // namespace

void createCatalogsSchema(SqliteDatabase& database, const ApplicationConfiguration& configuration) {
    for (const host::ConfigurationType& catalog : configuration.types) {
        if (catalog.kind != host::ConfigurationTypeKind::Catalog) continue;
        const std::string table = tableOf(catalog);
        // _position is SQLite's rowid, assigned on insertion, so it keeps the order in which rows
        // were seeded. The UNIQUE _ref is what lets the seeding below run again without
        // duplicates.
        database.execute(("CREATE TABLE IF NOT EXISTS " + table +
                          " (_position INTEGER PRIMARY KEY, _ref TEXT NOT NULL UNIQUE);")
                             .c_str());
        // Attributes the description added since the table was made become columns.
        std::set<std::string> columns;
        {
            auto info = database.prepare("SELECT name FROM pragma_table_info(?)");
            info.bindText(1, "catalog_" + catalog.name.toUtf8());
            while (info.step()) columns.insert(WString::fromUtf8(info.columnText(0)).toLower().toUtf8());
        }
        // Columns are added without a type, so SQLite keeps each value as it was bound: 9 sorts
        // before 10 as integers, and numbers sort before texts. Rows already stored have NULL in a
        // new column.
        for (const WString& attribute : catalog.attributes)
            if (!columns.count(attribute.toLower().toUtf8()))
                database.execute(("ALTER TABLE " + table + " ADD COLUMN " + sqlName(attribute.toUtf8()) + ";").c_str());
        if (catalog.rows.empty()) continue;

        std::string names = "_ref", places = "?";
        for (const WString& attribute : catalog.attributes) {
            names += ", " + sqlName(attribute.toUtf8());
            places += ", ?";
        }
        for (const host::CatalogRow& row : catalog.rows) {
            // A row whose _ref is already stored is skipped whole, so its stored values stay even
            // if the description's differ.
            auto insert = database.prepare("INSERT OR IGNORE INTO " + table + "(" + names + ") VALUES(" + places + ")");
            insert.bindGuid(1, row.ref);
            int index = 2;
            for (const WString& attribute : catalog.attributes) {
                const auto value = row.values.find(attribute);
                if (value != row.values.end()) bindValue(insert, index, value->second, row.numbers.count(attribute) != 0);
                // Advances for a missing value too, so later values keep their columns; the
                // unbound parameter is stored as NULL.
                ++index;
            }
            insert.run();
        }
    }
}

// Answers false with an empty page for an unknown catalog; an unknown attribute in the order, a
// filter or the search throws from attributeOf.
bool FileInfoBaseConnection::queryCatalog(const host::CatalogQuery& query, host::CatalogPage& page) {
    page = host::CatalogPage();
    const ApplicationConfiguration& configuration = *infoBase_->applicationConfiguration();
    const host::ConfigurationType* catalog = findCatalog(configuration, query.catalog);
    if (!catalog) return false;
    const std::string table = tableOf(*catalog);

    std::string order;
    for (const host::CatalogOrder& item : query.order)
        order += sqlName(attributeOf(*catalog, item.attribute).toUtf8()) + (item.descending ? " DESC, " : " ASC, ");
    // The unique _position settles ties, so equal rows keep the same order from one page to the
    // next.
    order += "_position";

    std::string where = "1";
    std::vector<std::pair<int, std::string>> filterTexts;
    // One numbering runs through filters, search, limit and offset, in the order their
    // placeholders stand in the final SELECT. With three attributes, one filter on a named
    // attribute and a search over all, the filter takes 1, the search 2 to 4, the limit 5 and the
    // offset 6.
    int index = 1;
    for (const host::CatalogFilter& filter : query.filters) {
        where += " AND " + conditionOf(*catalog, filter);
        for (int i = 0; i < bindingsOf(*catalog, filter); ++i) filterTexts.emplace_back(index++, filter.text.toUtf8());
    }
    std::string searched = "1";
    std::vector<std::pair<int, std::string>> searchTexts;
    if (query.search) {
        searched = conditionOf(*catalog, *query.search);
        for (int i = 0; i < bindingsOf(*catalog, *query.search); ++i)
            searchTexts.emplace_back(index++, query.search->text.toUtf8());
    }
    std::vector<std::pair<int, std::string>> allTexts = filterTexts;
    allTexts.insert(allTexts.end(), searchTexts.begin(), searchTexts.end());

    // Counts the rows the filters leave, before the search; matched below counts those the search
    // also finds.
    page.listSize = countOf(database_, "SELECT count(*) FROM " + table + " WHERE " + where, filterTexts);
    page.matched = query.search ? countOf(database_,
                                          "SELECT count(*) FROM " + table + " WHERE (" + where + ") AND " + searched,
                                          allTexts)
                                : page.listSize;

    std::string columns = "_ref";
    for (const WString& attribute : catalog->attributes) columns += ", " + sqlName(attribute.toUtf8());
    // Rows are numbered from 0 inside the subquery, after the filters but before the search. If
    // the filters leave A, B and C and the search finds only C, C still has number 2, with
    // listSize 3 and matched 1.
    auto select = database_.prepare("SELECT n, " + columns + " FROM (SELECT ROW_NUMBER() OVER (ORDER BY " + order +
                                    ") - 1 AS n, * FROM " + table + " WHERE " + where + ") WHERE " + searched +
                                    " ORDER BY n LIMIT ? OFFSET ?");
    for (const auto& [at, text] : allTexts) select.bindText(at, text);
    // A limit of 0 means no limit, which SQLite writes as a negative LIMIT.
    select.bindInt64(index, query.limit == 0 ? -1 : static_cast<std::int64_t>(query.limit));
    // The offset skips rows that passed the search, not row numbers in the filtered list.
    select.bindInt64(index + 1, query.offset);
    while (select.step()) {
        host::CatalogPageRow row;
        row.number = static_cast<std::uint32_t>(select.columnInt64(0));
        core::from_string(std::u16string_view(WString::fromUtf8(select.columnText(1))), row.row.ref);
        // Columns 0 and 1 are the row number and _ref; attributes follow in the order the column
        // list was built.
        int column = 2;
        for (const WString& attribute : catalog->attributes) {
            if (!select.columnIsNull(column)) row.row.values[attribute] = WString::fromUtf8(select.columnText(column));
            // The number mark comes from how the value is stored, so a value that bindValue left
            // as text is not marked.
            if (select.columnIsNumber(column)) row.row.numbers.insert(attribute);
            ++column;
        }
        page.rows.push_back(std::move(row));
    }
    return true;
}

}  // namespace backend

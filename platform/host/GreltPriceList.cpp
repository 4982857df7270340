/*
 * Builds a spreadsheet of a catalog's rows, grouped by VAT rate, and wraps it as a document.
 * createPriceList only hands over a builder function, and the catalog is queried when that
 * function is called with a context. The sheet holds a merged title, a heading row, then a level 1
 * row per rate with its items at level 2, and two drawings below.
 */
#include <map>

#include "ChartServices.h"
#include "GreltDocuments.h"
#include "core/Exception.h"

namespace host {

namespace {

constexpr std::u16string_view kColumns[] = {u"Code", u"Description", u"Price", u"VATRate"};
constexpr std::uint32_t kColumnCount = std::size(kColumns);

// Appends one row and one level together, so rowLevels stays in step with rows. An empty text
// makes no cell.
void putRow(GreltSheet& sheet, std::vector<WString> texts, std::uint32_t level, bool bold) {
    const std::uint32_t row = sheet.rows++;
    for (std::uint32_t column = 0; column < texts.size(); ++column)
        if (!texts[column].empty()) sheet.cells[{row, column}] = {row, column, texts[column], false, 0, bold};
    sheet.rowLevels.push_back(level);
}

GreltSheet buildPriceList(IInfoBaseContext* context, const WString& catalog, const WString& title) {
    CatalogQuery query;
    query.catalog = catalog;
    query.order = {{u"VATRate", false}, {u"Code", false}};
    CatalogPage page;
    if (!context->queryCatalog(query, page))
        throw core::Exception(WString(u"The catalog of the price list cannot be read"));
    GreltSheet sheet;
    sheet.title = title;
    sheet.columns = kColumnCount;
    putRow(sheet, {title}, 0, true);
    sheet.merges.push_back({0, 0, 0, kColumnCount - 1});
    putRow(sheet, {kColumns[0], kColumns[1], kColumns[2], kColumns[3]}, 0, true);
    // Rows without a rate gather under the empty text. The pointers lead into page.rows, which
    // must not change while they are in use.
    std::map<WString, std::vector<const CatalogRow*>> byRate;
    for (const CatalogPageRow& row : page.rows) {
        const auto rate = row.row.values.find(u"VATRate");
        byRate[rate == row.row.values.end() ? WString() : rate->second].push_back(&row.row);
    }
    for (const auto& [rate, rows] : byRate) {
        putRow(sheet, {rate}, 1, true);
        for (const CatalogRow* row : rows) {
            std::vector<WString> texts;
            for (const std::u16string_view column : kColumns) {
                const auto value = row->values.find(WString(column));
                texts.push_back(value == row->values.end() ? WString() : value->second);
            }
            putRow(sheet, std::move(texts), 2, false);
            // putRow has already counted the row, so its index is rows - 1; column 2 is the price.
            const auto price = sheet.cells.find({sheet.rows - 1, 2});
            if (price != sheet.cells.end() && row->numbers.contains(u"Price")) {
                price->second.isNumber = true;
                price->second.number = std::stod(price->second.text.toUtf8());
            }
        }
    }
    // Drawing areas count from 1: with 7 rows the drawings start at row 9 and row 8 stays blank.
    const std::int32_t below = static_cast<std::int32_t>(sheet.rows) + 2;
    sheet.drawings.push_back({1, {below, 1, below + 2, 2}, {}});
    sheet.drawings.push_back({2, {below, 3, below + 2, 4}, drawPngPicture(16, 16, [](cairo_t*) {})});
    return sheet;
}

}  // namespace

ComPtr<core::IUnknown> createPriceList(const ConfigurationType& catalog, const FormAttributeDescription& attribute) {
    const WString name = catalog.name;
    const WString title = attribute.titles.empty() ? attribute.name : attribute.titles.begin()->second;
    // Name and title are captured by value, so the builder does not depend on the arguments'
    // lifetime.
    auto document = createGreltDocument(
        [name, title](IInfoBaseContext* context) { return buildPriceList(context, name, title); });
    return ComPtr<core::IUnknown>(static_cast<core::IUnknown*>(document.get()));
}

}  // namespace host

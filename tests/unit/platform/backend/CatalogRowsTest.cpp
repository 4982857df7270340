// The rows of an infobase's catalogs: seeded from the description into a
// table per catalog, kept when the infobase opens again, and answered page
// by page in an order, through filters and a search whose rows keep their
// numbers in the list.
#include <fstream>

#include "ApplicationConfigurationReader.h"
#include "BackendFixture.h"
#include "DemoInfoBase.h"
#include "host/ApplicationConfiguration.h"

namespace backend_test {
namespace {

using core::WString;

// The number fills the last twelve digits of the ref, so row(1, ...) has the ref
// 11111111-2222-4333-8444-000000000001. The texts go into the JSON as they are, so a quote in them
// must arrive already escaped. The price is put in without quotes and so is read as a JSON number.
std::string row(int number, const std::string& code, const std::string& description, const std::string& price) {
    // A UUID text has 36 characters; the last place is for the terminating null.
    char ref[37];
    std::snprintf(ref, sizeof ref, "11111111-2222-4333-8444-%012d", number);
    return std::string(R"({"ref": ")") + ref + R"(", "Code": ")" + code + R"(", "Description": ")" + description +
           R"(", "Price": )" + price + "}";
}

// Both parameters are JSON fragments: the attributes come as a whole array with its brackets, the
// rows as the bare items between brackets that are added here.
std::string description(const std::string& attributes, const std::string& rows) {
    return R"({"name": "Shop", "versionCode": 1, "types": [
  {"id": "11111111-2222-4333-8444-555555555801", "kind": "catalog", "name": "Items", "presentation": {"en": "Items"},
   "attributes": )" + attributes + R"(, "rows": [)" + rows + "]}]}";
}

const std::string kAttributes = R"(["Code", "Description", "Price"])";
// The codes are out of order and the prices differ in length, so stored order, order by code and
// order by price all give different lists. In row 4 the C++ escapes leave \" in the JSON, which is
// read as a plain quote.
const std::string kRows = row(1, "A-3", "Oak desk", "120.5") + ", " + row(2, "A-1", "Steel shelf", "35") + ", " +
                          row(3, "A-2", "oak chair", "4.99") + ", " + row(4, "A-4", "Lamp \\\"Quote\\\"", "1000");

class CatalogRowsTest : public ::testing::Test {
protected:
    ComPtr<FileInfoBaseConnection> open(const std::string& text) {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the infobase opens. A second call in the same test replaces the description
        // but keeps the directory and the rows stored in it.
        std::ofstream((directory.path() / FileInfoBase::kConfigurationFileName).string(), std::ios::trunc) << text;
        return FileInfoBaseConnection::create(FileInfoBase::open(directory.string()));
    }
    // Pairs a row's place in the list with its code, so one comparison checks both order and
    // numbering. The rows passed in must hold a Code.
    static std::vector<std::pair<std::uint32_t, WString>> codes(const host::CatalogPage& page) {
        std::vector<std::pair<std::uint32_t, WString>> result;
        for (const host::CatalogPageRow& item : page.rows) result.emplace_back(item.number, item.row.values.at(u"Code"));
        return result;
    }
    TemporaryDirectory directory;
};

TEST_F(CatalogRowsTest, RowsComeInTheirStoredOrderOrSortedWithNumbersAsNumbers) {
    const auto connection = open(description(kAttributes, kRows));
    host::CatalogPage page;
    host::CatalogQuery query;
    // The description says "Items"; a catalog is found whatever the letter case.
    query.catalog = u"items";
    ASSERT_TRUE(connection->queryCatalog(query, page));
    EXPECT_EQ(page.listSize, 4u);
    using Codes = std::vector<std::pair<std::uint32_t, WString>>;
    EXPECT_EQ(codes(page), (Codes{{0, u"A-3"}, {1, u"A-1"}, {2, u"A-2"}, {3, u"A-4"}}));
    EXPECT_EQ(page.rows[0].row.ref, core::guid("11111111-2222-4333-8444-000000000001"));
    EXPECT_EQ(page.rows[0].row.values.at(u"Price"), u"120.5");
    // A value is handed out as text even when it was a JSON number; the set of numbers tells which
    // attributes were numeric.
    EXPECT_TRUE(page.rows[0].row.numbers.count(u"Price"));
    EXPECT_FALSE(page.rows[0].row.numbers.count(u"Code"));
    EXPECT_EQ(page.rows[3].row.values.at(u"Description"), u"Lamp \"Quote\"");

    // The flag asks for descending order. Compared as texts, 4.99 would come first and 1000 last;
    // as numbers the order is 1000, 120.5, 35, 4.99.
    query.order = {{u"PRICE", true}};
    ASSERT_TRUE(connection->queryCatalog(query, page));
    EXPECT_EQ(codes(page), (Codes{{0, u"A-4"}, {1, u"A-3"}, {2, u"A-1"}, {3, u"A-2"}})) << "1000 before 120.5";

    // Skipping one row and taking two leaves the places 1 and 2 of the sorted list: the numbers
    // count from the list's start, not the page's, and the list size still covers the four rows.
    query.offset = 1;
    query.limit = 2;
    ASSERT_TRUE(connection->queryCatalog(query, page));
    EXPECT_EQ(codes(page), (Codes{{1, u"A-3"}, {2, u"A-1"}}));
    EXPECT_EQ(page.listSize, 4u);
}

TEST_F(CatalogRowsTest, FiltersMakeTheListAndASearchFindsRowsAtTheirPlacesInIt) {
    const auto connection = open(description(kAttributes, kRows));
    host::CatalogQuery query;
    query.catalog = u"Items";
    query.order = {{u"Code", false}};
    query.filters = {{u"", u"OAK"}};  // any attribute, letter case aside
    host::CatalogPage page;
    ASSERT_TRUE(connection->queryCatalog(query, page));
    using Codes = std::vector<std::pair<std::uint32_t, WString>>;
    // A filter cuts the list before it is numbered. By code the full list is A-1, A-2, A-3, A-4;
    // with the two oak rows left, A-2 moves from place 1 to place 0.
    EXPECT_EQ(codes(page), (Codes{{0, u"A-2"}, {1, u"A-3"}}));

    query.filters.clear();
    // A search, unlike a filter, leaves the list whole: its size stays 4, three rows match, and
    // they keep the places 1, 2 and 3 they have among the four.
    query.search = host::CatalogFilter{u"Description", u"a"};
    ASSERT_TRUE(connection->queryCatalog(query, page));
    EXPECT_EQ(page.listSize, 4u);
    EXPECT_EQ(page.matched, 3u);
    EXPECT_EQ(codes(page), (Codes{{1, u"A-2"}, {2, u"A-3"}, {3, u"A-4"}})) << "Steel shelf has no a";

    // As an SQL LIKE wildcard the sign would match the four rows; taken literally it occurs in
    // none of them.
    query.search = host::CatalogFilter{u"", u"%"};
    ASSERT_TRUE(connection->queryCatalog(query, page));
    EXPECT_TRUE(page.rows.empty()) << "a text is a text, not a pattern";
}

TEST_F(CatalogRowsTest, UnknownCatalogsAndAttributesAreRefused) {
    const auto connection = open(description(kAttributes, kRows));
    host::CatalogPage page;
    host::CatalogQuery query;
    query.catalog = u"Nothing";
    // An unknown catalog is answered with false, while an unknown attribute below raises an
    // exception.
    EXPECT_FALSE(connection->queryCatalog(query, page));

    query.catalog = u"Items";
    for (const WString& attribute : {WString(u"Price; DROP TABLE x"), WString(u"_ref"), WString(u"\"Code\"")}) {
        query.order = {{attribute, false}};
        EXPECT_THROW(connection->queryCatalog(query, page), core::IllegalArgumentException) << attribute.toUtf8();
        // The order is emptied so that the next exception can come from the filter alone; the
        // filters are emptied likewise before the next name is tried.
        query.order.clear();
        query.filters = {{attribute, u"x"}};
        EXPECT_THROW(connection->queryCatalog(query, page), core::IllegalArgumentException) << attribute.toUtf8();
        query.filters.clear();
    }
}

TEST_F(CatalogRowsTest, StoredRowsStayAndNewAttributesAndRowsJoinThem) {
    // The returned connection is dropped at the end of the statement, before the description is
    // written anew and the infobase opened a second time.
    open(description(kAttributes, row(1, "A-3", "Oak desk", "120.5")));
    // The first row repeats a stored ref with other values, the second has a new ref and leaves
    // out Description and Price. Seeding goes by ref: the known row stays, the new one is added.
    const auto connection =
        open(description(R"(["Code", "Description", "Price", "Colour"])",
                         row(1, "B-9", "Changed", "1") + ", " + R"({"ref": "11111111-2222-4333-8444-000000000009",)"
                                                                R"( "Code": "A-9", "Colour": "red"})"));
    host::CatalogQuery query;
    query.catalog = u"Items";
    host::CatalogPage page;
    ASSERT_TRUE(connection->queryCatalog(query, page));
    ASSERT_EQ(page.rows.size(), 2u);
    EXPECT_EQ(page.rows[0].row.values.at(u"Code"), u"A-3") << "a stored row is kept as it was";
    // The stored row has no value for the added attribute, and its name is absent from the row's
    // values rather than present with an empty text.
    EXPECT_FALSE(page.rows[0].row.values.count(u"Colour"));
    EXPECT_EQ(page.rows[1].row.values.at(u"Colour"), u"red");
}

TEST_F(CatalogRowsTest, TheDemoProductsHoldWellOverAHundredRows) {
    const auto connection = FileInfoBaseConnection::create(FileInfoBase::open(demoinfobase::copyTo(directory.path())));
    host::CatalogQuery query;
    query.catalog = u"Products";
    // The page is cut to 20 rows while the list size still counts the whole catalog. The limit
    // also holds for the two small catalogs below, whose four rows fit into it.
    query.limit = 20;
    host::CatalogPage page;
    ASSERT_TRUE(connection->queryCatalog(query, page));
    EXPECT_GT(page.listSize, 100u);
    ASSERT_EQ(page.rows.size(), 20u);
    EXPECT_EQ(page.rows[0].row.values.at(u"Description"), u"Office chair");
    for (const char16_t* catalog : {u"Counterparties", u"Warehouses"}) {
        query.catalog = catalog;
        ASSERT_TRUE(connection->queryCatalog(query, page)) << WString(catalog).toUtf8();
        EXPECT_EQ(page.listSize, 4u);
    }
}

}  // namespace
}  // namespace backend_test

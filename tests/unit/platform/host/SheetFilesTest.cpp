// The files of a spreadsheet's contents: one small sheet (a merged title,
// a bold header, numbers, two group levels, a picture) written in every
// format; the delimited formats byte for byte; the workbook read back with
// libzip; snapshots past the limits or inconsistent refused, and no
// temporary file left behind either way.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "SheetFiles.h"
#include "core/Base64.h"
#include "core/Exception.h"

namespace {

using core::WString;
using host::SheetCell;
using host::SheetFileFormat;
using host::SheetSnapshot;

// A 1x1 PNG image.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00"
    "\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92"
    "\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);

// Rows and columns count from zero here, while the error messages and the workbook's references
// count from one.
SheetCell text(std::uint32_t row, std::uint32_t column, std::u16string_view value, bool bold = false) {
    SheetCell cell{row, column, WString(value)};
    cell.bold = bold;
    return cell;
}

// With no shown text the writers format the number themselves, as 2.5 does. With one, HTML prints
// that text and the workbook still stores the number.
SheetCell number(std::uint32_t row, std::uint32_t column, double value, std::u16string_view shown = {}) {
    SheetCell cell{row, column, WString(shown)};
    cell.isNumber = true;
    cell.number = value;
    return cell;
}

// Forty characters, among them every one a worksheet name may not hold.
const std::u16string_view kTitle = u"Sales & <costs> [Q1]: a*b?c/d\\e for 2026";

SheetSnapshot priceList() {
    SheetSnapshot sheet;
    sheet.title = WString(kTitle);
    sheet.rows = 7;
    sheet.columns = 3;
    // The cells are not in strict order: the one at row 3, column 1 comes before column 0 of the
    // same row, so a writer may not rely on sorted input. That early cell lies under a merge and
    // must not appear in the output.
    sheet.cells = {text(0, 0, u"Prices <script>alert('x')</script> & \"more\"", true),
                   text(1, 0, u"Name", true), text(1, 1, u"Count", true), text(1, 2, u"Price", true),
                   text(2, 0, u"Fruit"), text(2, 1, u"Sweet"), text(3, 1, u"hidden under the merge"),
                   text(3, 0, u"Apples"), number(3, 2, 2.5),
                   text(4, 0, u"Pears"), number(4, 1, 12), number(4, 2, 3.25, u"3.25 €"),
                   text(5, 0, u"Total"), number(5, 2, 5.75),
                   text(6, 0, u"Logo")};
    // A merge is first row, first column, last row, last column, both ends included. So the first
    // is A1:C1 and the second B3:B4, while the third covers the single cell C7 and is no real
    // merge.
    sheet.merges = {{0, 0, 0, 2}, {2, 1, 3, 1}, {6, 2, 6, 2}};
    // Six levels for seven rows: the list may be shorter than the sheet.
    sheet.rowLevels = {0, 0, 1, 2, 2, 1};
    sheet.columnWidths = {20, 0, 12};
    sheet.pictures = {{6, 1, kPng}};
    return sheet;
}

SheetSnapshot sized(std::uint32_t rows, std::uint32_t columns, std::vector<SheetCell> cells = {}) {
    SheetSnapshot sheet;
    sheet.rows = rows;
    sheet.columns = columns;
    sheet.cells = std::move(cells);
    return sheet;
}

std::string write(const SheetSnapshot& sheet, SheetFileFormat format) { return host::writeSheetFile(sheet, format); }

// Commas, quotes, a line end inside a field, an empty cell, a number
// without a shown text and a merged area over a cell that has a text.
SheetSnapshot caseTable() {
    SheetSnapshot sheet = sized(3, 3, {text(0, 0, u"a,b"), text(0, 1, u"say \"hi\""), text(0, 2, u"line\r\nnext"),
                                       number(1, 1, 2.5), text(1, 2, u"plain"),
                                       text(2, 0, u"merged"), text(2, 1, u"hidden"), text(2, 2, u"x")});
    // Covers columns 0 and 1 of the last row, so the text "hidden" is dropped and the x in column
    // 2 stays.
    sheet.merges = {{2, 0, 2, 1}};
    return sheet;
}

TEST(SheetFilesTest, HtmlEscapesEveryTextAndSpansMergedAreas) {
    const std::string html = write(priceList(), SheetFileFormat::Html);

    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find("<title>Sales &amp; &lt;costs&gt; [Q1]"), std::string::npos);
    EXPECT_NE(html.find("@media print"), std::string::npos);
    // Looks for the raw tag anywhere in the page, so one text that escapes the escaping, in a cell
    // or in the title, is enough to fail.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<costs"), std::string::npos);
    // The merge over three columns becomes one cell with a colspan. Both kinds of quotes are
    // escaped as well as the angle brackets and the ampersand.
    EXPECT_NE(html.find("<td colspan=\"3\" class=\"bold\">Prices &lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; "
                        "&amp; &quot;more&quot;</td>"),
              std::string::npos);
    EXPECT_NE(html.find("<td rowspan=\"2\">Sweet</td>"), std::string::npos);
    EXPECT_EQ(html.find("hidden under the merge"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"bold\">Count</td>"), std::string::npos);
    // The shown text wins over the bare number; the next check is the fallback for a number
    // without one.
    EXPECT_NE(html.find("<td class=\"number\">3.25 €</td>"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"number\">2.5</td>"), std::string::npos);
    EXPECT_NE(html.find("data-level=\"2\""), std::string::npos);
    // Rows outside any group get no level attribute at all, not a zero.
    EXPECT_EQ(html.find("data-level=\"0\""), std::string::npos);
    // The image is embedded as base64 in the cell, so the page needs no second file.
    EXPECT_NE(html.find("<img alt=\"\" src=\"data:image/png;base64," + core::encode_base64(kPng) + "\"></td>"),
              std::string::npos);
    // Apples' row lost its middle position to the merge above: two cells.
    EXPECT_NE(html.find("<td>Apples</td><td class=\"number\">2.5</td></tr>"), std::string::npos);
}

TEST(SheetFilesTest, CsvQuotesFieldsAndKeepsMergedTextAtTheTopLeft) {
    // The file starts with a UTF-8 byte order mark. A field is quoted only when it holds a comma,
    // a quote or a line end, and inner quotes are doubled. Covered and empty cells leave an empty
    // field, so each row keeps its three columns.
    EXPECT_EQ(write(caseTable(), SheetFileFormat::Csv),
              "\xEF\xBB\xBF\"a,b\",\"say \"\"hi\"\"\",\"line\r\nnext\"\r\n"
              ",2.5,plain\r\n"
              "merged,,x\r\n");
}

TEST(SheetFilesTest, TextSeparatesByTabsAndKeepsEachRowOnOneLine) {
    // This format has no byte order mark and no quoting. A line end inside a cell would split the
    // row, so the carriage return and the line feed each become a space, which gives the two
    // spaces between line and next.
    EXPECT_EQ(write(caseTable(), SheetFileFormat::Text),
              "a,b\tsay \"hi\"\tline  next\r\n"
              "\t2.5\tplain\r\n"
              "merged\t\tx\r\n");
}

// The named entries of an archive as libzip reads them (with its consistency checks).
std::map<std::string, std::string> readEntries(const std::string& archive, const std::vector<std::string>& names) {
    std::map<std::string, std::string> entries;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip reads straight from the archive string,
    // which must stay alive and unchanged until the archive is discarded.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip) {
        // Opening takes over the source only when it succeeds, so after a failure it still has to
        // be freed here.
        if (source) zip_source_free(source);
        ADD_FAILURE() << "not an archive";
        return entries;
    }
    for (const std::string& name : names) {
        zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
        if (!file) {
            // A missing entry is recorded and skipped, so one run reports each absent name; the
            // others are still read and the archive is still released.
            ADD_FAILURE() << name << " missing";
            continue;
        }
        char buffer[4096];
        // zip_fread gives 0 at the end and a negative number on an error, and both end the loop.
        // An entry of no bytes therefore never gets a key in the map.
        for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;)
            entries[name].append(buffer, static_cast<std::size_t>(n));
        zip_fclose(file);
    }
    // Discarding closes the archive without writing anything and frees its source, which suits one
    // opened for reading only.
    zip_discard(zip);
    return entries;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Points the system's temporary folder at an empty folder of the test's own.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // The system's folder is looked up before TMPDIR is changed. mkdtemp replaces the six X
        // characters in place, so it needs a writable string and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "sheetfiles-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        const char* old = getenv("TMPDIR");
        if (old) old_ = old;
        setenv("TMPDIR", path_.c_str(), 1);
    }
    ~TemporaryFolder() {
        // An empty old value stands for a variable that was not set, so it is removed again
        // instead of being set to nothing.
        old_.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", old_.c_str(), 1);
        std::filesystem::remove_all(path_);
    }
    bool empty() const { return std::filesystem::is_empty(path_); }

private:
    std::string path_, old_;
};

TEST(SheetFilesTest, XlsxHoldsValuesMergesLevelsAndPicturesAndLeavesNoTemporaryFile) {
    // Has to exist before the write, since only files created after TMPDIR is changed land in it.
    const TemporaryFolder folder;
    const std::string book = write(priceList(), SheetFileFormat::Xlsx);
    EXPECT_TRUE(folder.empty());
    // Zip archives begin with these two letters; without them the entries are not worth opening.
    ASSERT_TRUE(book.starts_with("PK"));
    auto entries = readEntries(book, {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml",
                                      "xl/workbook.xml", "xl/media/image1.png"});

    const std::string& sheet = entries["xl/worksheets/sheet1.xml"];
    // The workbook stores the numbers themselves: the price shown as 3.25 € in HTML is the plain
    // 3.25 here, so that it can be calculated with.
    for (const char* value : {"<v>2.5</v>", "<v>12</v>", "<v>3.25</v>", "<v>5.75</v>"})
        EXPECT_TRUE(contains(sheet, value)) << value;
    EXPECT_TRUE(contains(sheet, "<mergeCell ref=\"A1:C1\"/>"));
    EXPECT_TRUE(contains(sheet, "<mergeCell ref=\"B3:B4\"/>"));
    // A merge of one cell is left out of the workbook, as a merged area there needs at least two.
    EXPECT_EQ(sheet.find("C7:C7"), std::string::npos);
    EXPECT_TRUE(contains(sheet, "outlineLevel=\"2\""));
    // Only the start of the width is compared, because further decimals may follow the 20.
    EXPECT_TRUE(contains(sheet, "<col min=\"1\" max=\"1\" width=\"20."));
    const std::string& strings = entries["xl/sharedStrings.xml"];
    // Texts stand in the shared strings and not in the sheet. Angle brackets are escaped there,
    // but the apostrophes stay as they are, unlike in HTML.
    for (const char* value : {">Name<", ">Pears<", ">Sweet<", "&lt;script&gt;alert('x')"})
        EXPECT_TRUE(contains(strings, value)) << value;
    EXPECT_FALSE(contains(strings, "hidden under the merge"));
    EXPECT_TRUE(contains(entries["xl/styles.xml"], "<b/>"));
    // A worksheet name may have 31 characters and none of [ ] : * ? / \. Each of these in kTitle
    // becomes an underscore and the forty characters are cut after the e, which is the 31st; the
    // ampersand and angle brackets are allowed and only escaped.
    EXPECT_TRUE(contains(entries["xl/workbook.xml"], "<sheet name=\"Sales &amp; &lt;costs&gt; _Q1__ a_b_c_d_e\""));
    EXPECT_EQ(entries["xl/media/image1.png"], kPng);
}

TEST(SheetFilesTest, RefusesSnapshotsPastTheLimitsOrInconsistent) {
    struct Case {
        const char* name;
        SheetFileFormat format;
        SheetSnapshot sheet;
        std::u16string_view error;
    };
    // The dimensions are exactly the largest allowed, so only the number of cells is too high. The
    // added cells all have the same default position, and the count is still what gets reported,
    // so it is checked before duplicates.
    SheetSnapshot tooManyCells = sized(1'048'576, 16'384);
    tooManyCells.cells.resize(1'000'001);
    SheetSnapshot overlapping = sized(4, 4);
    // The two areas share one cell, at row 2 and column 2 from zero, which the message names as
    // row 3, column 3.
    overlapping.merges = {{0, 0, 2, 2}, {2, 2, 3, 3}};
    SheetSnapshot notPng = sized(2, 2);
    notPng.pictures = {{0, 0, "GIF89a"}};
    // The grid case has no cells at all and is refused for its 2,000,000 positions, because a
    // delimited file writes every one. The last case passes the snapshot checks: a text of 40,000
    // characters exceeds the 32,767 a workbook cell can hold, and that refusal comes from the
    // library.
    const std::vector<Case> cases = {
        {"rows", SheetFileFormat::Xlsx, sized(1'048'577, 1), u"more than 1048576 rows"},
        {"columns", SheetFileFormat::Xlsx, sized(1, 16'385), u"more than 16384 columns"},
        {"cells", SheetFileFormat::Xlsx, tooManyCells, u"more than 1000000 cells"},
        {"grid", SheetFileFormat::Csv, sized(1'000'000, 2), u"too large for this format"},
        {"duplicate", SheetFileFormat::Html, sized(2, 2, {text(1, 1, u"a"), text(1, 1, u"b")}), u"two cells at row 2, column 2"},
        {"outside", SheetFileFormat::Text, sized(1, 1, {text(0, 1, u"a")}), u"outside the spreadsheet"},
        {"overlap", SheetFileFormat::Xlsx, overlapping, u"overlap at row 3, column 3"},
        {"picture", SheetFileFormat::Xlsx, notPng, u"not a PNG image"},
        {"library", SheetFileFormat::Xlsx, sized(1, 1, {text(0, 0, std::u16string(40'000, u'x'))}), u"The workbook cannot be written: "},
    };
    // One folder serves all the cases, and the check after the loop sees a file left behind by
    // whichever of them failed halfway.
    const TemporaryFolder folder;
    for (const Case& c : cases) {
        try {
            write(c.sheet, c.format);
            ADD_FAILURE() << c.name << ": written";
        } catch (const core::Exception& e) {
            // Only a part of the message is compared, so the wording around it may change. An
            // exception of another type is not caught and fails the test.
            EXPECT_NE(e.description().find(c.error), std::u16string::npos) << c.name << ": " << e.description().toUtf8();
        }
    }
    EXPECT_TRUE(folder.empty());
}

}  // namespace

// Spreadsheet documents from and as files: the platform's own file format
// written and read back whole, files of other kinds and files past the
// bounds refused without touching the document, Excel 97-2003 workbooks
// imported, documents kept in the temporary storage, the written files'
// names, and the save-document service's filter formats.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>

#include "GreltDocuments.h"
#include "StoreFixture.h"
#include "core/Base64.h"
#include "core/Exception.h"
#include "core/Value.h"
#include "host/Application.h"

namespace backend_test {
namespace {

using core::WString;
using host::GreltSheet;

// A 1x1 PNG image (the xlsx writer reads its size).
const std::string kPng =
    *core::decode_base64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC");

// Builds a sheet that gives the writer something hard in each part: quotes and a line break in a
// text, letters beyond ASCII in the title, a numeric cell with no text, a row without cells under
// a merge, a width of 0, drawing numbers with a gap, and one drawing with a picture and a group
// beside one with neither.
GreltSheet fullSheet() {
    GreltSheet sheet;
    sheet.title = u"Prices «2024»";
    sheet.rows = 4;
    sheet.columns = 3;
    sheet.cells[{0, 0}] = {0, 0, u"Code", false, 0, true};
    sheet.cells[{0, 1}] = {0, 1, u"Price \"net\"\n", false, 0, true};
    sheet.cells[{1, 0}] = {1, 0, u"P-001"};
    sheet.cells[{1, 1}] = {1, 1, u"10.5", true, 10.5};
    // The text is empty while the number and the bold mark are set, so a writer that skipped cells
    // without text would lose it.
    sheet.cells[{3, 2}] = {3, 2, u"", true, -0.25, true};
    sheet.merges = {{2, 0, 2, 2}};
    sheet.rowLevels = {0, 1, 2, 1};
    sheet.columnWidths = {12, 0, 7};
    sheet.drawings = {{1, {2, 2, 3, 3}, kPng, 4}, {3, {4, 1, 4, 1}, {}, 0}};
    return sheet;
}

// The stream is returned as the writing left it and is not rewound.
ComPtr<core::IRandomAccessStream> streamOf(std::string_view bytes) {
    auto stream = core::create_memory_stream();
    core::write_all(stream.get(), bytes);
    return stream;
}

class GreltFilesTest : public StoreTest {
protected:
    // The seance is created and attached before a test body runs, on the same connection that the
    // storage calls use.
    GreltFilesTest() {
        seance = connection->createSeance(u"ThinClient");
        connection->attachSeance(seance, true, 0);
    }

    // A new document of the class, as the system makes one.
    ComPtr<host::IGreltDocument> newDocument() {
        auto document = process.createObject<host::IGreltDocument>(host::kGreltDocumentClsid);
        EXPECT_TRUE(document) << "the spreadsheet document class is registered";
        return document;
    }
    // The reference points into the document, so the caller has to hold the document for as long
    // as the sheet is used. A temporary document would leave it dangling.
    static const GreltSheet& sheetOf(core::IUnknown* document) {
        return core::query<host::IGreltDocumentModel>(document)->sheet();
    }
    // The value the temporary storage keeps under the address.
    ComPtr<core::IUnknown> stored(const WString& address) {
        // An address the storage does not know fails the test and gives a null pointer, which
        // callers check or query further.
        ComPtr<core::IUnknown> value;
        EXPECT_TRUE(storage()->getValue(connection.get(), address, value, nullptr)) << address.toUtf8();
        return value;
    }
    host::ITempStorageService* storage() { return process.queryService<host::ITempStorageService>(); }

    Guid seance;
};

// Two sheets are the same when the platform's own file of each is.
void expectSameSheet(const GreltSheet& actual, const GreltSheet& expected) {
    EXPECT_EQ(host::writeGreltFile(actual), host::writeGreltFile(expected));
}

TEST_F(GreltFilesTest, AWrittenFileIsReadBackAsTheSameSheet) {
    const GreltSheet sheet = fullSheet();
    const std::string file = host::writeGreltFile(sheet);
    const auto document = newDocument();
    const auto stream = streamOf(file);  // read from its start whatever its position
    document->read(stream.get(), true);
    const GreltSheet& read = sheetOf(document.get());
    expectSameSheet(read, sheet);
    // What a file could lose unnoticed if writing and reading both dropped it.
    EXPECT_EQ(read.title, sheet.title);
    // Five cells are expected, the one with the empty text among them. The count is asserted first
    // because at() would throw on a missing cell.
    ASSERT_EQ(read.cells.size(), 5u);
    EXPECT_TRUE(read.cells.at({0, 1}).bold);
    EXPECT_EQ(read.cells.at({0, 1}).text, sheet.cells.at({0, 1}).text);
    EXPECT_TRUE(read.cells.at({1, 1}).isNumber);
    // The number -0.25 has an exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(read.cells.at({3, 2}).number, -0.25);
    EXPECT_FALSE(read.cells.at({1, 0}).isNumber);
    ASSERT_EQ(read.drawings.size(), 2u);
    EXPECT_EQ(read.drawings[0].png, kPng);
    EXPECT_EQ(read.drawings[0].group, 4);
    EXPECT_EQ(read.drawings[1].area, (host::GreltArea{4, 1, 4, 1}));
    EXPECT_EQ(read.columnWidths, sheet.columnWidths);
    EXPECT_EQ(read.rowLevels, sheet.rowLevels);

    // The JSON form is the file's.
    const auto loaded = newDocument();
    // The same bytes go in through the other interface, as a string instead of a stream, and must
    // give the same sheet.
    core::query<host::IJsonDocument>(loaded.get())->loadJson(file);
    expectSameSheet(sheetOf(loaded.get()), sheet);
}

TEST_F(GreltFilesTest, FilesOfOtherKindsOrPastTheBoundsAreRefusedAndTheDocumentStaysAsItWas) {
    // The valid marker and version with the object left open, so that a case can add its own
    // fields after them.
    const std::string head = R"({"format":"grelt-spreadsheet","version":1,)";
    // Counting from 0 to 500,000 inclusive makes 500,001 cells. Each has its own place inside the
    // 1000 by 1000 sheet, the last at row 500, column 0, so neither a duplicate nor a cell outside
    // can be what gets the file refused.
    const auto manyCells = [&] {
        std::string file = head + R"("rows":1000,"columns":1000,"cells":[)";
        for (int n = 0; n <= 500'000; ++n) file += (n ? ",[" : "[") + std::to_string(n / 1000) + "," + std::to_string(n % 1000) + ",\"\"]";
        return file + "]}";
    };
    // Gives n zeros with commas between them, 2n - 1 characters, so 3 gives 0,0,0. The string
    // starts as commas and each second character is overwritten, which avoids two million appends.
    // n must be at least 1, or the unsigned length wraps round.
    const auto zeros = [](std::size_t n) {
        std::string list(2 * n - 1, ',');
        for (std::size_t i = 0; i < list.size(); i += 2) list[i] = '0';
        return list;
    };
    // The bounds cover the whole file and not just the fields a sheet uses: the two million and
    // one zeros sit under a key that no other case has, and the title alone is 33 MiB long.
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"empty", ""},
        {"not JSON", "<html></html>"},
        {"JSON of another kind", R"({"rows":1,"columns":1})"},
        {"another marker", R"({"format":"spreadsheet","version":1,"rows":1,"columns":1})"},
        {"a later version", R"({"format":"grelt-spreadsheet","version":2,"rows":1,"columns":1})"},
        {"no size", head + R"("cells":[])"},
        {"negative rows", head + R"("rows":-1,"columns":1})"},
        {"a fractional size", head + R"("rows":1.5,"columns":1})"},
        {"rows past a worksheet's", head + R"("rows":99999999,"columns":1})"},
        {"a negative cell row", head + R"("rows":2,"columns":2,"cells":[[-1,0,"x"]]})"},
        {"a cell outside", head + R"("rows":2,"columns":2,"cells":[[2,0,"x"]]})"},
        {"two cells at one place", head + R"("rows":2,"columns":2,"cells":[[0,0,"x"],[0,0,"y"]]})"},
        {"a cell that is no list", head + R"("rows":2,"columns":2,"cells":[{"row":0}]})"},
        {"merges over each other", head + R"("rows":3,"columns":3,"merges":[[0,0,1,1],[1,1,2,2]]})"},
        {"a merge outside", head + R"("rows":3,"columns":3,"merges":[[0,0,3,0]]})"},
        {"widths of missing columns", head + R"("rows":1,"columns":1,"columnWidths":[1,2]})"},
        {"levels of missing rows", head + R"("rows":1,"columns":1,"rowLevels":[1,2]})"},
        {"a drawing at row 0", head + R"("rows":1,"columns":1,"drawings":[{"id":1,"area":[0,1,1,1]}]})"},
        {"two drawings of one number",
         head + R"("rows":1,"columns":1,"drawings":[{"id":1,"area":[1,1,1,1]},{"id":1,"area":[1,1,1,1]}]})"},
        {"a picture not in base64", head + R"("rows":1,"columns":1,"drawings":[{"id":1,"area":[1,1,1,1],"picture":"%%"}]})"},
        {"a picture that is no PNG",
         head + R"("rows":1,"columns":1,"drawings":[{"id":1,"area":[1,1,1,1],"picture":"aGVsbG8="}]})"},
        {"deep nesting", head + R"("rows":1,"columns":1,"title":[[[[[[[[1]]]]]]]]})"},
        {"too many cells", manyCells()},
        {"too many values", head + R"("rows":1,"columns":1,"extra":[)" + zeros(2'000'001) + "]}"},
        {"too many bytes", head + R"("rows":1,"columns":1,"title":")" + std::string(33u << 20, 'x') + "\"}"},
    };
    const GreltSheet sheet = fullSheet();
    const auto document = newDocument();
    // One filled document goes through all the cases, so a refused file that had replaced even a
    // part of it would show in the comparison at the end.
    core::query<host::IJsonDocument>(document.get())->loadJson(host::writeGreltFile(sheet));
    for (const auto& c : cases) {
        const auto stream = streamOf(c.file);
        // The same bytes are refused on both ways in, but with different exceptions: a file error
        // for the stream and an illegal argument for the JSON string. Callers can tell them apart,
        // so the two must not be swapped.
        EXPECT_THROW(document->read(stream.get(), true), core::FileException) << c.what;
        EXPECT_THROW(core::query<host::IJsonDocument>(document.get())->loadJson(c.file),
                     core::IllegalArgumentException)
            << c.what;
    }
    expectSameSheet(sheetOf(document.get()), sheet);
}

// A workbook the build wrote.
std::string workbook(const char* path) {
    // Binary mode keeps the bytes as they are. A missing file fails the expectation and gives an
    // empty string.
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "the workbook fixtures are written at build time";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(GreltFilesTest, TheFirstWorksheetOfAnExcelWorkbookIsImported) {
    const auto document = newDocument();
    document->importXls(streamOf(workbook(ZORV_WORKBOOK_FIXTURE)).get(), 0);

    const GreltSheet& sheet = sheetOf(document.get());
    EXPECT_EQ(sheet.title, u"Prices");
    EXPECT_EQ(sheet.rows, 4u);
    EXPECT_EQ(sheet.columns, 4u);
    const auto text = [&](std::uint32_t row, std::uint32_t column) {
        const auto found = sheet.cells.find({row, column});
        return found == sheet.cells.end() ? std::string("<none>") : found->second.text.toUtf8();
    };
    EXPECT_EQ(text(0, 2), "Since");
    EXPECT_EQ(text(1, 0), "P-001");
    EXPECT_EQ(text(1, 2), "2024-03-05");
    EXPECT_EQ(text(2, 0), "Größe ü");
    EXPECT_EQ(text(3, 3), "last");
    EXPECT_EQ(text(0, 3), "<none>");
    // Asserted before at() is used, which would throw on a missing cell. The number is compared
    // itself, not only the text shown for it.
    ASSERT_TRUE(sheet.cells.contains({2, 1}));
    EXPECT_TRUE(sheet.cells.at({2, 1}).isNumber);
    EXPECT_EQ(sheet.cells.at({2, 1}).number, 2.5);
    EXPECT_EQ(text(1, 1), "10");
    // The marker text must not turn up in any cell that was imported.
    for (const auto& [position, cell] : sheet.cells) EXPECT_NE(cell.text.toUtf8(), "not imported");
}

TEST_F(GreltFilesTest, FilesThatAreNoWorkbookOrClaimTooMuchAreRefusedAndLeaveNoTemporaryFile) {
    // The names are taken before the first import and compared after the last one, so a file left
    // behind by any refused workbook shows up.
    const auto before = storedFileNames();
    // Both strings begin with a real signature, that of a ZIP archive and that of a compound file,
    // and go on with filler. They get past a check of the first bytes and must fail on the
    // content. The lengths are passed explicitly to fix how many bytes are taken.
    const std::string zip = std::string("PK\x03\x04", 4) + std::string(600, '\0');
    const std::string compound = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(1024, '\xFF');
    for (const std::string& bytes : {std::string(), std::string("Code,Price\r\n"), zip, compound}) {
        const auto document = newDocument();
        EXPECT_THROW(document->importXls(streamOf(bytes).get(), 0), core::FileException) << bytes.size();
        // A refused import leaves the new document without cells.
        EXPECT_EQ(sheetOf(document.get()).cells.size(), 0u);
    }
    // A few kilobytes claiming gigabytes for their cells: read apart, never
    // in this process. (The address sanitizer's allocator reserves its memory
    // its own way: whether the reading process's bound stops the reading
    // there depends on the machine, so either outcome is taken.)
    const std::string claiming = workbook(ZORV_CLAIMING_WORKBOOK_FIXTURE);
    // Keeps the test honest: the workbook has to stay under 64 KiB for its claim to be out of
    // proportion to its size.
    ASSERT_LT(claiming.size(), 64u << 10);
#if defined(__SANITIZE_ADDRESS__)
    try {
        newDocument()->importXls(streamOf(claiming).get(), 0);
    } catch (const core::FileException&) {
    }
#else
    EXPECT_THROW(newDocument()->importXls(streamOf(claiming).get(), 0), core::FileException);
#endif
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // The limit is 1,048,576 kilobytes, or 1 GiB. The figure is the peak over the life of the
    // process, so memory used by tests that ran earlier in it counts as well.
    EXPECT_LT(usage.ru_maxrss, 1024L << 10) << "kilobytes this process held at most";
    EXPECT_EQ(storedFileNames(), before);
}

TEST_F(GreltFilesTest, WorkbooksOfOfficeOpenXmlOrOpenDocumentAreNotAvailable) {
    const auto document = newDocument();
    // Two letters are no workbook of either kind, so the answer has to come from the format being
    // unavailable and not from reading the content.
    const auto file = streamOf("PK");
    // Both members have the same signature, so one loop can call them through a member pointer.
    for (const auto& import : {&host::IGreltDocument::importXlsx, &host::IGreltDocument::importOds}) {
        try {
            (document.get()->*import)(file.get(), 0);
            // Reached only if the import returns without throwing, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << "the import answered";
        } catch (const core::Exception& e) {
            // The kind is compared because a general read error would be a core::Exception too.
            EXPECT_EQ(e.kind(), host::IGreltDocument::kFormatNotAvailableKind);
        }
    }
}

TEST_F(GreltFilesTest, TheTemporaryStorageKeepsADocumentAndGivesItBackAsADocument) {
    const auto document = host::createGreltDocument(fullSheet());
    WString address;
    // The address goes in empty and is filled by the call; the value is then fetched under it.
    storage()->putValue(connection.get(), address, core::create_UUID(), document.get(), {});
    const ComPtr<core::IUnknown> value = stored(address);
    ASSERT_TRUE(core::query<host::IGreltDocument>(value.get()));
    EXPECT_NE(value.get(), static_cast<core::IUnknown*>(document.get())) << "a copy, not the object put";
    expectSameSheet(sheetOf(value.get()), fullSheet());
}

TEST_F(GreltFilesTest, WrittenFilesAreNamedAsGivenWithTheFormatsExtension) {
    const auto document = host::createGreltDocument(fullSheet());
    // An extension already present stays, even one of another kind, as in prices.2024. A dot at
    // the end is completed and not doubled. Dots in a directory name do not count, nor does a dot
    // that begins the name, so .profile still gets .html. An empty name becomes Spreadsheet.
    const struct {
        const char16_t* given;
        host::SheetFileFormat format;
        const char16_t* name;
    } cases[] = {
        {u"prices", host::SheetFileFormat::Xlsx, u"prices.xlsx"},
        {u"prices.xlsx", host::SheetFileFormat::Xlsx, u"prices.xlsx"},
        {u"prices.2024", host::SheetFileFormat::Csv, u"prices.2024"},
        {u"prices.", host::SheetFileFormat::Text, u"prices.txt"},
        {u"C:\\my.files\\prices", host::SheetFileFormat::Native, u"C:\\my.files\\prices.grl"},
        {u".profile", host::SheetFileFormat::Html, u".profile.html"},
        {u"", host::SheetFileFormat::Csv, u"Spreadsheet.csv"},
    };
    // The connection is passed because the written files are put into its temporary storage, where
    // the loop looks them up by address.
    host::GreltOperations operations(connection.get());
    for (const auto& c : cases) {
        std::vector<ComPtr<core::IUnknown>> written;
        operations.write(core::query<host::IGreltDocument>(document.get()).get(), core::create_UUID(), c.given,
                         static_cast<std::int32_t>(c.format), written);
        // One call writes one file; the vector is new for each case, so earlier files cannot add
        // to the count.
        ASSERT_EQ(written.size(), 1u);
        const auto file = core::query<host::IWrittenFile>(written[0].get());
        ASSERT_TRUE(file);
        WString name, address;
        file->getNameAndAddress(name, address);
        EXPECT_EQ(name, WString(c.name));
        EXPECT_TRUE(stored(address)) << name.toUtf8();
        // Only the platform's own format can be parsed back here, so its content is compared
        // whole. For the others the test checks the name and that something is stored.
        if (c.format == host::SheetFileFormat::Native) {
            const auto bytes = core::query<core::IBinaryDataValue>(stored(address).get());
            ASSERT_TRUE(bytes);
            expectSameSheet(host::parseGreltFile(core::read_all(bytes->getStream().get())), fullSheet());
        }
    }
    std::vector<ComPtr<core::IUnknown>> none;
    // A format number outside the known ones must throw and not fall back to some default.
    EXPECT_THROW(operations.write(core::query<host::IGreltDocument>(document.get()).get(), {}, u"x", 5, none),
                 core::Exception);
}

TEST_F(GreltFilesTest, TheSaveDocumentServiceTakesTheFormatOfAFilter) {
    const auto service = process.createObject<host::ISaveDocumentService>(host::ISaveDocumentService::clsid);
    ASSERT_TRUE(service);
    // A filter may be a bare extension or word, in either letter case, or a description whose
    // patterns in parentheses decide. In a list the first known pattern counts, so *.php;*.htm
    // gives HTML through its second entry. Anything not recognised falls back to HTML, including
    // the empty filter and xlsxx, which shows that the whole extension has to match and not just
    // its beginning.
    const struct {
        const char16_t* filter;
        host::SheetFileFormat format;
    } cases[] = {
        {u"xlsx", host::SheetFileFormat::Xlsx},
        {u"XLSX", host::SheetFileFormat::Xlsx},
        {u"csv", host::SheetFileFormat::Csv},
        {u"txt", host::SheetFileFormat::Text},
        {u"Text", host::SheetFileFormat::Text},
        {u"html", host::SheetFileFormat::Html},
        {u"HTM", host::SheetFileFormat::Html},
        {u"grl", host::SheetFileFormat::Native},
        {u"Excel workbook (*.xlsx)", host::SheetFileFormat::Xlsx},
        {u"Spreadsheet (*.GRL)", host::SheetFileFormat::Native},
        {u"Web page (*.php;*.htm)", host::SheetFileFormat::Html},
        {u"All files (*.*)", host::SheetFileFormat::Html},
        {u"pdf", host::SheetFileFormat::Html},
        {u"xlsxx", host::SheetFileFormat::Html},
        {u"", host::SheetFileFormat::Html},
    };
    for (const auto& c : cases)
        EXPECT_EQ(service->filterFormat(c.filter), static_cast<std::int32_t>(c.format)) << WString(c.filter).toUtf8();
}

}  // namespace
}  // namespace backend_test

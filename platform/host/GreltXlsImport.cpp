// Excel 97-2003 workbooks read through libfreexl: the first worksheet's
// numbers and texts, dates and times as the texts the library gives. The
// library reads from a path, so the stream is copied into a temporary file
// that has no name in its folder (nothing of it is left on any path).
#include <freexl.h>

#include <charconv>
#include <cmath>
#include <memory>

#include "GreltDocuments.h"
#include "core/Exception.h"
#include "core/Streams.h"
#include "host/Application.h"

namespace host {

namespace {

// A workbook past these is refused before (bytes) or while (cells) it is read.
constexpr std::uint64_t kMaxWorkbookBytes = 64u << 20;
constexpr std::size_t kMaxImportedCells = 1'000'000;

[[noreturn]] void refuse(const char* what) {
    throw core::FileException(u"The file " + WString::fromUtf8(what));
}

struct WorkbookClose {
    void operator()(const void* handle) const { freexl_close(handle); }
};
using Workbook = std::unique_ptr<const void, WorkbookClose>;

WString numberText(double number) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    return WString::fromAscii(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

// A copy of the stream from its start in a temporary file.
ComPtr<core::IRandomAccessStream> copyToFile(core::IRandomAccessStream* file) {
    if (file->size() > kMaxWorkbookBytes) refuse("is larger than the platform reads as a workbook");
    const ComPtr<core::IRandomAccessStream> copy = core::create_unnamed_temp_file();
    file->seek(0);
    std::string chunk(64 * 1024, '\0');
    while (const std::size_t n = file->read(chunk.data(), chunk.size())) copy->write(chunk.data(), n);
    copy->flush();
    return copy;
}

}  // namespace

GreltSheet importXlsWorkbook(core::IRandomAccessStream* file) {
    if (!file) throw core::FileException(WString(u"No workbook file was given"));
    const ComPtr<core::IRandomAccessStream> copy = copyToFile(file);
    const std::string path = core::file_stream_path(copy.get());

    const void* opened = nullptr;
    const int status = freexl_open(path.c_str(), &opened);
    const Workbook book(opened);  // closed on every path, a failed open too
    if (status != FREEXL_OK) refuse("is no Excel 97-2003 workbook");

    unsigned int protection = 0, sheets = 0;
    if (freexl_get_info(book.get(), FREEXL_BIFF_PASSWORD, &protection) == FREEXL_OK &&
        protection == FREEXL_BIFF_OBFUSCATED)
        refuse("is a workbook protected by a password");
    if (freexl_get_info(book.get(), FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0 ||
        freexl_select_active_worksheet(book.get(), 0) != FREEXL_OK)
        refuse("is a workbook without worksheets");

    GreltSheet sheet;
    const char* name = nullptr;
    if (freexl_get_worksheet_name(book.get(), 0, &name) == FREEXL_OK && name) sheet.title = WString::fromUtf8(name);
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(book.get(), &rows, &columns) != FREEXL_OK)
        refuse("is a workbook whose first worksheet cannot be read");

    for (unsigned int row = 0; row < rows; ++row) {
        for (unsigned short column = 0; column < columns; ++column) {
            FreeXL_CellValue value{};
            if (freexl_get_cell_value(book.get(), row, column, &value) != FREEXL_OK)
                refuse("is a workbook whose first worksheet cannot be read");
            SheetCell cell;
            switch (value.type) {
                case FREEXL_CELL_INT:
                    cell.isNumber = true;
                    cell.number = value.value.int_value;
                    break;
                case FREEXL_CELL_DOUBLE:
                    if (!std::isfinite(value.value.double_value)) continue;
                    cell.isNumber = true;
                    cell.number = value.value.double_value;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    if (!value.value.text_value) continue;
                    cell.text = WString::fromUtf8(value.value.text_value);
                    break;
                default: continue;
            }
            if (cell.isNumber) cell.text = numberText(cell.number);
            if (sheet.cells.size() == kMaxImportedCells) refuse("is a workbook with more cells than the platform reads");
            cell.row = row;
            cell.column = column;
            sheet.cells.emplace(std::pair(cell.row, cell.column), std::move(cell));
        }
    }
    // The worksheet's range, empty rows and columns at its end included
    // (a workbook's limits lie within a sheet's).
    sheet.rows = rows;
    sheet.columns = columns;
    return sheet;
}

}  // namespace host

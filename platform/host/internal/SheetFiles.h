// Files of a spreadsheet's contents: a neutral snapshot of the cells a
// spreadsheet document holds, written as HTML, CSV, plain text or an Office
// Open XML workbook (xlsx, through libxlsxwriter). The document model makes
// the snapshot; the writers know nothing of it. The platform's own format
// (Native, "grl") holds the whole document: the model writes it itself.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Strings.h"

namespace host {

struct SheetCell {
    std::uint32_t row = 0;     // from 0
    std::uint32_t column = 0;  // from 0
    core::WString text;        // as shown
    bool isNumber = false;     // `number` holds the value
    double number = 0;
    bool bold = false;
};

// A rectangle of cells shown as one (the cell at its top left holds the text).
struct SheetMerge {
    std::uint32_t top = 0, left = 0, bottom = 0, right = 0;  // inclusive
};

// A picture anchored at a cell (PNG bytes).
struct SheetPicture {
    std::uint32_t row = 0, column = 0;
    std::string png;
};

struct SheetSnapshot {
    core::WString title;  // the sheet's name
    std::uint32_t rows = 0, columns = 0;
    std::vector<SheetCell> cells;               // any order; at most one a position
    std::vector<SheetMerge> merges;
    std::vector<std::uint32_t> rowLevels;       // the group level of each row (empty: none grouped)
    std::vector<std::uint32_t> columnWidths;    // in characters (empty: the writer's default)
    std::vector<SheetPicture> pictures;
};

enum class SheetFileFormat { Html, Csv, Text, Xlsx, Native };

// The bytes of the file; core::Exception with a clear text when it cannot be written.
std::string writeSheetFile(const SheetSnapshot& sheet, SheetFileFormat format);
// Refuses with core::Exception a snapshot that no format writes: past the
// limits of a worksheet, or inconsistent in itself.
void checkSheetSnapshot(const SheetSnapshot& sheet);
// The MIME type and the file extension of a format ("text/html", "html").
const char* sheetFileMimeType(SheetFileFormat format);
const char* sheetFileExtension(SheetFileFormat format);

}  // namespace host

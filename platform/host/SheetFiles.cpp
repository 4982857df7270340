/*
 * Turns a snapshot of a spreadsheet into the bytes of an xlsx, HTML, CSV or tab-separated text
 * file. A snapshot is first checked against the limits and for contradictions, which also yields
 * its cells in row and column order; the writers rely on that check and do not repeat it. The xlsx
 * path goes through libxlsxwriter and a temporary file, while the other formats lay the cells out
 * on a full grid of positions and build a string. Both paths use the same sweep over merged areas.
 * Failures are thrown as exceptions, and no state is kept between calls.
 */
#include "internal/SheetFiles.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <queue>
#include <string_view>

#include "core/Base64.h"
#include "core/Exception.h"

namespace host {
namespace {

using core::WString;

// The limits of a worksheet in an xlsx workbook, kept by every format.
constexpr std::uint32_t kMaxRows = LXW_ROW_MAX;
// Also what makes the casts to lxw_col_t further down lossless: a column below 16384 fits its 16
// bits.
constexpr std::uint32_t kMaxColumns = LXW_COL_MAX;
// Cells written in all; the grid formats write every position, so the
// rows times the columns are held to it there too.
constexpr std::size_t kMaxCells = 1'000'000;
constexpr std::size_t kMaxMerges = 100'000;
// 64 MB for all pictures of a sheet together; the message shifts it back by 20 bits to show 64.
constexpr std::size_t kMaxPictureBytes = 64u << 20;
constexpr std::uint32_t kMaxOutlineLevel = 7;
// Wider columns are narrowed to this, not refused, and so are deeper groups to the outline level
// above in xlsx.
constexpr std::uint32_t kMaxColumnWidth = 255;

// Does not return, so it can end a function that has a result, as in writeSheetFile.
[[noreturn]] void refuse(const WString& text) { throw core::Exception(text); }

WString count(std::size_t value) { return core::toWString(static_cast<std::uint64_t>(value)); }

// Snapshot positions count from 0 and messages from 1: the first cell is "at row 1, column 1".
WString at(std::uint32_t row, std::uint32_t column) {
    return u" at row " + count(row + 1u) + u", column " + count(column + 1u);
}

// Looks at the eight bytes of the PNG signature; the rest of the image is not decoded.
bool isPng(const std::string& bytes) { return bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8)); }

// The formats that go through Grid and write every position, empty ones included.
bool gridFormat(SheetFileFormat format) { return format != SheetFileFormat::Xlsx && format != SheetFileFormat::Native; }

// Walks the rows downwards keeping the merged areas that cross the current
// row by their left column: areas crossing one row never share a column,
// else they overlap, so one look-up finds the area over a column range.
class MergeSweep {
public:
    // Keeps a reference, so the merges have to outlive the sweep. What it sorts are indices, which
    // lets areas() lead back to the snapshot; areas with the same top stay in their given order.
    explicit MergeSweep(const std::vector<SheetMerge>& merges) : merges_(merges) {
        for (std::size_t i = 0; i < merges.size(); ++i)
            if (merges[i].bottom > merges[i].top || merges[i].right > merges[i].left) pending_.push_back(i);
        std::stable_sort(pending_.begin(), pending_.end(),
                         [&](std::size_t a, std::size_t b) { return merges[a].top < merges[b].top; });
    }

    // Moves to `row` (never back up); overlapping areas are refused on the way.
    void advance(std::uint32_t row) {
        // Each area is tested against those still open at its own top row, before it joins them.
        // Say one area covers rows 0-2 and columns 0-1. A second over rows 2-3 and columns 1-4
        // meets it in row 2 and is refused; were it to start in row 3, the first would have
        // expired by then and both would stand.
        while (next_ < pending_.size() && merges_[pending_[next_]].top <= row) {
            const SheetMerge& merge = merges_[pending_[next_++]];
            expire(merge.top);
            if (find(merge.left, merge.right))
                refuse(u"Merged areas of the spreadsheet overlap" + at(merge.top, merge.left));
            active_.emplace(merge.left, &merge);
            ends_.emplace(merge.bottom, merge.left);
        }
        expire(row);
    }

    // The area crossing the current row that meets the columns [left, right].
    const SheetMerge* find(std::uint32_t left, std::uint32_t right) const {
        // Steps back to the last area that starts at or left of `right`. As the active areas share
        // no column, it also reaches furthest right of all that start there, so if it ends before
        // `left`, none of them meets the range.
        auto it = active_.upper_bound(right);
        if (it == active_.begin()) return nullptr;
        --it;
        return it->second->right >= left ? it->second : nullptr;
    }

    // Single cells named as merged areas are left out: they merge nothing.
    const std::vector<std::size_t>& areas() const { return pending_; }

private:
    // An area whose bottom is `row` still crosses it and stays. The left column is enough to erase
    // by, since two active areas cannot share one.
    void expire(std::uint32_t row) {
        while (!ends_.empty() && ends_.top().first < row) {
            active_.erase(ends_.top().second);
            ends_.pop();
        }
    }

    const std::vector<SheetMerge>& merges_;
    std::vector<std::size_t> pending_;
    std::size_t next_ = 0;
    std::map<std::uint32_t, const SheetMerge*> active_;
    using End = std::pair<std::uint32_t, std::uint32_t>;  // bottom, left
    // Ordered with the smallest bottom on top, so expire stops at the first area that is still
    // open.
    std::priority_queue<End, std::vector<End>, std::greater<End>> ends_;
};

// Refuses a snapshot past the limits or inconsistent in itself; answers its
// cells ordered by row, then column.
std::vector<const SheetCell*> checkedCells(const SheetSnapshot& sheet, SheetFileFormat format) {
    // The sizes are checked before anything is allocated or sorted. The pointers answered lead
    // into sheet.cells, so the snapshot has to stay alive and unchanged while they are used.
    if (sheet.rows > kMaxRows) refuse(u"The spreadsheet has more than " + count(kMaxRows) + u" rows");
    if (sheet.columns > kMaxColumns) refuse(u"The spreadsheet has more than " + count(kMaxColumns) + u" columns");
    if (sheet.cells.size() > kMaxCells) refuse(u"The spreadsheet has more than " + count(kMaxCells) + u" cells");
    // Multiplied in 64 bits: the largest sheet allowed so far has 1048576 x 16384 = 2^34
    // positions, which does not fit 32 bits. Grid allocates by this product, so the limit also
    // bounds its memory.
    if (gridFormat(format) && std::uint64_t(sheet.rows) * sheet.columns > kMaxCells)
        refuse(u"The spreadsheet is too large for this format: more than " + count(kMaxCells) + u" cells");
    if (sheet.merges.size() > kMaxMerges)
        refuse(u"The spreadsheet has more than " + count(kMaxMerges) + u" merged areas");
    // Both lists may be shorter than the sheet: rows without a level are not grouped and columns
    // without a width keep the default. Longer lists are refused, as the writers index by them.
    if (sheet.rowLevels.size() > sheet.rows) refuse(u"The spreadsheet has group levels for rows it does not have");
    if (sheet.columnWidths.size() > sheet.columns) refuse(u"The spreadsheet has widths for columns it does not have");

    const auto inside = [&](std::uint32_t row, std::uint32_t column) { return row < sheet.rows && column < sheet.columns; };
    std::vector<const SheetCell*> cells;
    cells.reserve(sheet.cells.size());
    for (const SheetCell& cell : sheet.cells) {
        if (!inside(cell.row, cell.column)) refuse(u"A cell lies outside the spreadsheet" + at(cell.row, cell.column));
        cells.push_back(&cell);
    }
    // The order puts two cells of one position side by side for the search below, and writeXlsx
    // needs rising rows for its sweep.
    std::sort(cells.begin(), cells.end(), [](const SheetCell* a, const SheetCell* b) {
        return a->row != b->row ? a->row < b->row : a->column < b->column;
    });
    const auto twice = std::adjacent_find(cells.begin(), cells.end(), [](const SheetCell* a, const SheetCell* b) {
        return a->row == b->row && a->column == b->column;
    });
    if (twice != cells.end()) refuse(u"The spreadsheet has two cells" + at((*twice)->row, (*twice)->column));

    // With the edges in order and the bottom right corner inside, the whole area is inside. This
    // comes before the sweep, which expects areas that are not inverted.
    for (const SheetMerge& merge : sheet.merges)
        if (merge.top > merge.bottom || merge.left > merge.right || !inside(merge.bottom, merge.right))
            refuse(u"A merged area lies outside the spreadsheet" + at(merge.top, merge.left));
    // Run for its refusals alone. Tops lie below sheet.rows and so below kMaxRows, which means
    // that this one step takes in all areas and finds any overlap.
    MergeSweep(sheet.merges).advance(kMaxRows);

    std::size_t pictureBytes = 0;
    // Several pictures may share a position; their sizes are added up and judged together at the
    // end.
    for (const SheetPicture& picture : sheet.pictures) {
        if (!inside(picture.row, picture.column))
            refuse(u"A picture lies outside the spreadsheet" + at(picture.row, picture.column));
        if (!isPng(picture.png)) refuse(u"A picture of the spreadsheet is not a PNG image" + at(picture.row, picture.column));
        pictureBytes += picture.png.size();
    }
    if (pictureBytes > kMaxPictureBytes)
        refuse(u"The pictures of the spreadsheet take more than " + count(kMaxPictureBytes >> 20) + u" MB");
    return cells;
}

// Infinities and NaN do not count as numbers, so the writers treat such a cell as text.
bool finite(const SheetCell& cell) { return cell.isNumber && std::isfinite(cell.number); }

// The text a cell shows; a number without one in its shortest exact form.
std::string shownText(const SheetCell& cell) {
    // The cell's own text wins over its number. Without one, to_chars gives the shortest digits
    // that read back as the same value, so 0.1 is "0.1"; 32 characters hold any double in that
    // form. A cell with neither a text nor a finite number shows nothing.
    if (!cell.text.empty() || !finite(cell)) return cell.text.toUtf8();
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, cell.number).ptr;
    return std::string(buffer, end);
}

// Every position of a sheet small enough for the grid formats: the cell at
// it, and whether a merged area starts there or hides it.
class Grid {
public:
    // Negative, so that a value of 0 or more can be an index into sheet.merges.
    static constexpr std::int32_t kNone = -1, kHidden = -2;

    Grid(const SheetSnapshot& sheet, const std::vector<const SheetCell*>& cells)
        : columns_(sheet.columns),
          cells_(std::size_t(sheet.rows) * sheet.columns, nullptr),
          merges_(cells_.size(), kNone) {
        // Positions without a cell stay null, and cell() answers that null to its callers.
        for (const SheetCell* cell : cells) cells_[index(cell->row, cell->column)] = cell;
        const MergeSweep sweep(sheet.merges);
        // Hides the whole area first and then marks its top left, so the order matters. Areas do
        // not overlap, so no position is visited twice. An area of a single cell is not among them
        // and stays kNone.
        for (std::size_t i : sweep.areas()) {
            const SheetMerge& merge = sheet.merges[i];
            for (std::uint32_t row = merge.top; row <= merge.bottom; ++row)
                for (std::uint32_t column = merge.left; column <= merge.right; ++column)
                    merges_[index(row, column)] = kHidden;
            merges_[index(merge.top, merge.left)] = static_cast<std::int32_t>(i);
        }
    }

    const SheetCell* cell(std::uint32_t row, std::uint32_t column) const { return cells_[index(row, column)]; }
    // The merged area starting here, kHidden under one, kNone elsewhere.
    std::int32_t merge(std::uint32_t row, std::uint32_t column) const { return merges_[index(row, column)]; }
    // The text written at a position: a merged area's at its top left only.
    std::string text(std::uint32_t row, std::uint32_t column) const {
        const SheetCell* at = cell(row, column);
        return at && merge(row, column) != kHidden ? shownText(*at) : std::string();
    }

private:
    // Widened before the multiplication, so the product is not cut to 32 bits.
    std::size_t index(std::uint32_t row, std::uint32_t column) const { return std::size_t(row) * columns_ + column; }

    std::uint32_t columns_;
    std::vector<const SheetCell*> cells_;
    std::vector<std::int32_t> merges_;
};

// Writes the positions row by row; `field` appends one position's text.
template <typename Field>
std::string writeDelimited(const SheetSnapshot& sheet, const Grid& grid, std::string out, char separator, Field field) {
    for (std::uint32_t row = 0; row < sheet.rows; ++row) {
        for (std::uint32_t column = 0; column < sheet.columns; ++column) {
            if (column > 0) out += separator;
            field(out, grid.text(row, column));
        }
        out += "\r\n";
    }
    return out;
}

std::string writeCsv(const SheetSnapshot& sheet, const Grid& grid) {
    // Starts with the UTF-8 byte order mark, by which spreadsheet programs recognise the encoding.
    // A text with a comma, a quote or a line end is quoted and its quotes are doubled: 5" pipe
    // becomes "5"" pipe".
    return writeDelimited(sheet, grid, "\xEF\xBB\xBF", ',', [](std::string& out, const std::string& text) {
        if (text.find_first_of(",\"\r\n") == std::string::npos) {
            out += text;
            return;
        }
        out += '"';
        for (char c : text) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    });
}

// Tabs and line ends inside a text would break its row apart: they become spaces.
std::string writeText(const SheetSnapshot& sheet, const Grid& grid) {
    return writeDelimited(sheet, grid, std::string(), '\t', [](std::string& out, const std::string& text) {
        // Replaced one for one, so a CR LF pair inside a text becomes two spaces.
        for (char c : text) out += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
    });
}

// Goes through the text once, so the '&' of an entity it has written is not escaped again. Bytes
// of multi-byte UTF-8 characters match none of the cases and pass unchanged.
void appendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
}

// The indent of grouped rows comes from --indent, which writeHtml sets on each row with a level;
// pre-wrap keeps the line ends and runs of blanks of a cell's text.
constexpr std::string_view kHtmlStyle =
    "body{font-family:sans-serif;margin:1em;color:#000;background:#fff}\n"
    "table{border-collapse:collapse}\n"
    "td{border:1px solid #c8c8c8;padding:2px 6px;vertical-align:top;white-space:pre-wrap}\n"
    "td.number{text-align:right}\n"
    "td.bold{font-weight:bold}\n"
    "td img{display:block;max-width:100%}\n"
    "tr[data-level]>td:first-child{padding-left:calc(6px + var(--indent,0em))}\n"
    "@page{margin:1cm}\n"
    "@media print{body{margin:0}td{border-color:#808080}tr{break-inside:avoid}}\n";

std::string writeHtml(const SheetSnapshot& sheet, const Grid& grid) {
    // Looked up by position while the cells are written; a multimap, as one cell may hold several
    // pictures, which come out in snapshot order.
    std::multimap<std::pair<std::uint32_t, std::uint32_t>, const SheetPicture*> pictures;
    for (const SheetPicture& picture : sheet.pictures) pictures.emplace(std::pair(picture.row, picture.column), &picture);

    std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
    appendEscaped(out, sheet.title.toUtf8());
    out += "</title>\n<style>\n";
    out += kHtmlStyle;
    out += "</style>\n</head>\n<body>\n<table>\n";
    if (!sheet.columnWidths.empty()) {
        out += "<colgroup>";
        // A width of 0 still writes a plain <col>, otherwise the widths after it would move one
        // column to the left.
        for (std::uint32_t width : sheet.columnWidths)
            out += width > 0 ? "<col style=\"width:" + std::to_string(std::min(width, kMaxColumnWidth)) + "ch\">"
                             : std::string("<col>");
        out += "</colgroup>\n";
    }
    for (std::uint32_t row = 0; row < sheet.rows; ++row) {
        const std::uint32_t level = row < sheet.rowLevels.size() ? sheet.rowLevels[row] : 0;
        if (level > 0) {
            // The level is not capped here, unlike in xlsx: a row at level 9 is indented by 9em.
            const std::string n = std::to_string(level);
            out += "<tr class=\"level-" + n + "\" data-level=\"" + n + "\" style=\"--indent:" + n + "em\">";
        } else {
            out += "<tr>";
        }
        for (std::uint32_t column = 0; column < sheet.columns; ++column) {
            const std::int32_t merge = grid.merge(row, column);
            // A position under a merged area gets no <td>, because the spans of the top-left cell
            // already take its place; an extra one would push the rest of the row to the right.
            if (merge == Grid::kHidden) continue;
            const SheetCell* cell = grid.cell(row, column);
            out += "<td";
            if (merge >= 0) {
                const SheetMerge& area = sheet.merges[static_cast<std::size_t>(merge)];
                // The edges are inclusive, so rows 2 to 4 make a rowspan of 3. A span of one is
                // the default and is left out.
                if (area.bottom > area.top) out += " rowspan=\"" + std::to_string(area.bottom - area.top + 1) + '"';
                if (area.right > area.left) out += " colspan=\"" + std::to_string(area.right - area.left + 1) + '"';
            }
            // Numbers are told by the value, not by the text shown, so a formatted number is
            // right-aligned too.
            if (cell && (cell->bold || finite(*cell)))
                out += cell->bold && finite(*cell) ? " class=\"bold number\"" : cell->bold ? " class=\"bold\"" : " class=\"number\"";
            out += '>';
            if (cell) appendEscaped(out, shownText(*cell));
            const auto [first, last] = pictures.equal_range({row, column});
            // Pictures are embedded as data URLs, so the HTML is one file that needs nothing
            // beside it.
            for (auto it = first; it != last; ++it)
                out += "<img alt=\"\" src=\"data:image/png;base64," + core::encode_base64(it->second->png) + "\">";
            out += "</td>";
        }
        out += "</tr>\n";
    }
    out += "</table>\n</body>\n</html>\n";
    return out;
}

// A worksheet name the format accepts: at most 31 characters, none of
// []:*?/\ (they become "_"), no apostrophe at either end, never empty.
std::string worksheetName(const WString& title) {
    // Cut first, cleaned after: the cut can split a surrogate pair or leave an apostrophe at the
    // end, and both are removed below. "Q1/Q2" becomes "Q1_Q2"; a title with nothing but blanks
    // left becomes "Sheet1".
    WString name;
    for (char16_t c : title.substr(0, 31))
        name += (c < 0x20 || std::u16string_view(u"[]:*?/\\").find(c) != std::u16string_view::npos) ? u'_' : c;
    if (!name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF) name.pop_back();  // half a pair
    while (!name.empty() && name.front() == u'\'') name.erase(0, 1);
    while (!name.empty() && name.back() == u'\'') name.pop_back();
    return name.isBlank() ? std::string("Sheet1") : name.toUtf8();
}

// Turns the library's error codes into exceptions, so a failed call ends the writing and does not
// yield a partial workbook.
void check(lxw_error error) {
    if (error != LXW_NO_ERROR)
        refuse(u"The workbook cannot be written: " + WString::fromUtf8(lxw_strerror(error)));
}

// A file of its own in the system's temporary folder, removed with this object.
class TemporaryFile {
public:
    TemporaryFile() {
        std::error_code error;
        std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        if (error) folder = "/tmp";
        std::string pattern = (folder / "sheet-XXXXXX").string();
        // mkstemp puts a unique name in place of the X's and creates the file at once, so two
        // writers do not get the same one. The descriptor is closed because the library opens the
        // file by its path.
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) refuse(u"The workbook cannot be written: no temporary file can be made");
        ::close(fd);
        path_ = pattern;
    }
    // A copy would remove the same file a second time, possibly while the other object still uses
    // it.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { ::unlink(path_.c_str()); }

    const std::string& path() const { return path_; }

    std::string read() const {
        std::ifstream in(path_, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A file that could not be opened has failed without reaching its end, which is how it is
        // told from one read through.
        if (!in.good() && !in.eof()) refuse(u"The workbook cannot be written: its temporary file cannot be read");
        return bytes;
    }

private:
    std::string path_;
};

// A finite number is stored as a number even if the cell has a text of its own, so the workbook
// can calculate with it. Other cells go in as strings; one longer than the library accepts comes
// back as an error and ends the writing.
void writeCell(lxw_worksheet* sheet, const SheetCell& cell, lxw_format* format) {
    if (finite(cell))
        check(worksheet_write_number(sheet, cell.row, static_cast<lxw_col_t>(cell.column), cell.number, format));
    else
        check(worksheet_write_string(sheet, cell.row, static_cast<lxw_col_t>(cell.column), cell.text.toUtf8().c_str(), format));
}

std::string writeXlsx(const SheetSnapshot& snapshot, const std::vector<const SheetCell*>& cells) {
    // Declared before the book, so on leaving the book is freed first and the file removed after
    // it.
    TemporaryFile file;
    // Freed without writing on a failure; workbook_close writes and frees it.
    std::unique_ptr<lxw_workbook, void (*)(lxw_workbook*)> book(workbook_new(file.path().c_str()), lxw_workbook_free);
    if (!book) refuse(u"The workbook cannot be written: out of memory");
    const std::string name = worksheetName(snapshot.title);
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), name.c_str());
    lxw_format* bold = workbook_add_format(book.get());
    if (!sheet || !bold) refuse(u"The workbook cannot be written: the worksheet cannot be made");
    format_set_bold(bold);
    // A null format means the default one, which is why plain cells need no format object.
    const auto formatOf = [&](const SheetCell* cell) { return cell && cell->bold ? bold : nullptr; };

    for (std::size_t column = 0; column < snapshot.columnWidths.size(); ++column)
        if (const std::uint32_t width = snapshot.columnWidths[column]; width > 0) {
            const auto c = static_cast<lxw_col_t>(column);
            check(worksheet_set_column(sheet, c, c, std::min(width, kMaxColumnWidth), nullptr));
        }
    for (std::size_t row = 0; row < snapshot.rowLevels.size(); ++row)
        if (const std::uint32_t level = snapshot.rowLevels[row]; level > 0) {
            // The format knows seven levels; deeper groups stay at the seventh.
            lxw_row_col_options options{};
            // Level 9 is written as 7.
            options.level = static_cast<std::uint8_t>(std::min(level, kMaxOutlineLevel));
            check(worksheet_set_row_opt(sheet, static_cast<lxw_row_t>(row), LXW_DEF_ROW_HEIGHT, nullptr, &options));
        }

    // A merged area gets its top-left cell's value after the merge's blanks.
    std::map<std::pair<std::uint32_t, std::uint32_t>, const SheetCell*> byPosition;
    // The cells come sorted by row, as the sweep cannot go back up. byPosition collects the cells
    // lying in merged areas, at the top left or not; overlaps were already refused in
    // checkedCells.
    MergeSweep sweep(snapshot.merges);
    for (const SheetCell* cell : cells) {
        sweep.advance(cell->row);
        if (sweep.find(cell->column, cell->column)) byPosition.emplace(std::pair(cell->row, cell->column), cell);
    }
    for (std::size_t i : sweep.areas()) {
        const SheetMerge& area = snapshot.merges[i];
        const auto found = byPosition.find({area.top, area.left});
        const SheetCell* cell = found == byPosition.end() ? nullptr : found->second;
        // Writes the empty text and blanks over the whole area, so the real value has to follow
        // it. The library refuses to merge a single cell, another reason why areas() leaves those
        // out.
        check(worksheet_merge_range(sheet, area.top, static_cast<lxw_col_t>(area.left), area.bottom,
                                    static_cast<lxw_col_t>(area.right), "", formatOf(cell)));
        if (cell) writeCell(sheet, *cell, formatOf(cell));
    }
    // Cells in merged areas are left alone here: the top-left ones are written already, and one
    // elsewhere in an area would put a value under the merge. The grid formats leave out the text
    // of such cells as well.
    for (const SheetCell* cell : cells)
        if (!byPosition.contains({cell->row, cell->column})) writeCell(sheet, *cell, formatOf(cell));

    // The picture is anchored at its cell and handed over from memory, with its length because PNG
    // data contains zero bytes.
    for (const SheetPicture& picture : snapshot.pictures)
        check(worksheet_insert_image_buffer(sheet, picture.row, static_cast<lxw_col_t>(picture.column),
                                            reinterpret_cast<const unsigned char*>(picture.png.data()),
                                            picture.png.size()));
    // release gives the book up before the call, since workbook_close frees it even when it fails
    // and the pointer must not free it again. The file is complete only after this, so it is read
    // afterwards, before `file` goes out of scope and removes it.
    check(workbook_close(book.release()));
    return file.read();
}

}  // namespace

// The snapshot is checked before the format is looked at, so an invalid one is refused for Native
// too. Grid keeps pointers taken from `cells` and so into the snapshot, which both live until the
// text is built.
std::string writeSheetFile(const SheetSnapshot& sheet, SheetFileFormat format) {
    const std::vector<const SheetCell*> cells = checkedCells(sheet, format);
    if (format == SheetFileFormat::Xlsx) return writeXlsx(sheet, cells);
    if (format == SheetFileFormat::Native) refuse(u"The platform's own spreadsheet file is written from the document");
    const Grid grid(sheet, cells);
    switch (format) {
        case SheetFileFormat::Html: return writeHtml(sheet, grid);
        case SheetFileFormat::Csv: return writeCsv(sheet, grid);
        case SheetFileFormat::Text: return writeText(sheet, grid);
        // Both were dealt with above and are listed so that the switch names each format. A value
        // outside the enumeration ends at the refusal below.
        case SheetFileFormat::Xlsx:
        case SheetFileFormat::Native: break;
    }
    refuse(u"Unknown spreadsheet file format");
}

// Throws if the snapshot is refused and drops the ordered cells. Native is not a grid format, so
// the limit on rows times columns does not apply: a sheet of 2000 rows and 1000 columns passes
// here, yet is refused as CSV for its 2,000,000 positions.
void checkSheetSnapshot(const SheetSnapshot& sheet) { checkedCells(sheet, SheetFileFormat::Native); }

// Answers a string literal, so the caller has nothing to free. A value outside the enumeration
// gets the general binary type, not an exception.
const char* sheetFileMimeType(SheetFileFormat format) {
    switch (format) {
        case SheetFileFormat::Html: return "text/html";
        case SheetFileFormat::Csv: return "text/csv";
        case SheetFileFormat::Text: return "text/plain";
        case SheetFileFormat::Xlsx: return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
        case SheetFileFormat::Native: return "application/json";
    }
    return "application/octet-stream";
}

// Given without the dot. It has to be kept in step with sheetFileMimeType when a format is added;
// a value outside the enumeration gets "bin".
const char* sheetFileExtension(SheetFileFormat format) {
    switch (format) {
        case SheetFileFormat::Html: return "html";
        case SheetFileFormat::Csv: return "csv";
        case SheetFileFormat::Text: return "txt";
        case SheetFileFormat::Xlsx: return "xlsx";
        case SheetFileFormat::Native: return "grl";
    }
    return "bin";
}

}  // namespace host

/*
 * Holds a spreadsheet document with its history and carries out the editing operations on its
 * sheet. The operations are free functions that change a GreltSheet given to them; the document's
 * edit runs such a change on a copy and keeps the previous sheet for undo. Areas count rows and
 * columns from 1 with both ends included, whereas cells, merges, row levels and column widths
 * count from 0, so most operations convert between the two. Reading, importing or loading replaces
 * the sheet and clears the history. Drawings are a list beside the cells, found by id and placed
 * by areas of their own.
 */
#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>

#include "GreltDocuments.h"
#include "core/Exception.h"
#include "coreqx/Counted.h"
#include "coreqx/PlatformTexts.h"

namespace host {

namespace {

// Guards the operations that take an area. The lower limits are tested first, so top and left are
// at least 1 and bottom and right no smaller, and the casts to unsigned can't turn a negative
// number into a huge one.
void requireWithin(const GreltSheet& sheet, const GreltArea& area) {
    if (area.top < 1 || area.left < 1 || area.bottom < area.top || area.right < area.left ||
        static_cast<std::uint32_t>(area.bottom) > sheet.rows || static_cast<std::uint32_t>(area.right) > sheet.columns)
        throw core::Exception(WString(u"The area lies outside the spreadsheet"));
}

// Both ranges include their ends, and the merge's lines are raised by 1 to match the area's. A
// merge of rows 0 to 1 meets an area starting at row 2 (2 <= 1 + 1) but not one starting at row 3.
bool overlaps(const SheetMerge& merge, const GreltArea& area) {
    return merge.top + 1 <= static_cast<std::uint32_t>(area.bottom) &&
           static_cast<std::uint32_t>(area.top) <= merge.bottom + 1 &&
           merge.left + 1 <= static_cast<std::uint32_t>(area.right) &&
           static_cast<std::uint32_t>(area.left) <= merge.right + 1;
}

constexpr std::uint32_t kEveryLine = std::numeric_limits<std::uint32_t>::max();

// Moves the cells and merges from line `from` on (rows, or columns when
// `columns`; from 0) by `delta` lines. Only what lies across lines `low` to
// `high` moves; a merge that reaches beyond them is removed.
void shiftCells(GreltSheet& sheet, bool columns, std::uint32_t from, std::int32_t delta, std::uint32_t low = 0,
                std::uint32_t high = kEveryLine) {
    // Adding in 64 bits lets a negative delta work on an unsigned line number.
    const auto moved = [delta](std::uint32_t at) {
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(at) + delta);
    };
    // The map is keyed by position, so moved cells have to be put into a new one. Because emplace
    // keeps the first cell at a position and drops a later one, a shift towards the start needs
    // its target cleared beforehand, as deleteLines and deleteCells do.
    std::map<std::pair<std::uint32_t, std::uint32_t>, SheetCell> cells;
    for (auto& [position, cell] : sheet.cells) {
        // The cell repeats its key in its own fields, and both must agree: snapshotOf passes on
        // the cell without the key.
        cell.row = position.first;
        cell.column = position.second;
        std::uint32_t& along = columns ? cell.column : cell.row;
        const std::uint32_t across = columns ? cell.row : cell.column;
        if (along >= from && across >= low && across <= high) along = moved(along);
        cells.emplace(std::make_pair(cell.row, cell.column), std::move(cell));
    }
    sheet.cells = std::move(cells);
    std::vector<SheetMerge> merges;
    for (SheetMerge merge : sheet.merges) {
        std::uint32_t& start = columns ? merge.left : merge.top;
        std::uint32_t& end = columns ? merge.right : merge.bottom;
        const std::uint32_t first = columns ? merge.top : merge.left, last = columns ? merge.bottom : merge.right;
        if (start >= from && last >= low && first <= high) {
            // Only part of this merge's width would move, which would tear it apart, so it is
            // dropped; its cells are kept.
            if (first < low || last > high) continue;
            start = moved(start);
            end = moved(end);
        }
        merges.push_back(merge);
    }
    sheet.merges = std::move(merges);
}

// The lines of the area along rows or columns: the first (from 0) and how many.
std::pair<std::uint32_t, std::uint32_t> linesOf(const GreltArea& area, bool columns) {
    // Turns the area's 1-based lines into a 0-based start and a count: rows 3 to 5 become {2, 3}.
    const std::int32_t first = columns ? area.left : area.top, last = columns ? area.right : area.bottom;
    return {static_cast<std::uint32_t>(first - 1), static_cast<std::uint32_t>(last - first + 1)};
}

// Row levels or column widths, one a line; missing ones are zero.
std::vector<std::uint32_t>& perLine(GreltSheet& sheet, bool columns) {
    return columns ? sheet.columnWidths : sheet.rowLevels;
}

// Moves everything from the area's first line on by the area's length and gives the new lines a
// level or width of zero. Inserting at rows 3 to 4 of a 10-row sheet moves old row 3 to row 5 and
// leaves 12 rows.
void insertLines(GreltSheet& sheet, const GreltArea& area, bool columns) {
    requireWithin(sheet, area);
    const auto [from, count] = linesOf(area, columns);
    shiftCells(sheet, columns, from, static_cast<std::int32_t>(count));
    std::vector<std::uint32_t>& values = perLine(sheet, columns);
    std::uint32_t& lines = columns ? sheet.columns : sheet.rows;
    // The list may be shorter than the sheet. It is filled up first, since begin() + from would
    // otherwise point past its end.
    values.resize(std::max<std::size_t>(values.size(), lines), 0);
    values.insert(values.begin() + from, count, 0);
    lines += count;
}

// Empties the lines, removes the merges that touch them and only then closes the gap. The order
// matters: a cell left in the deleted lines would compete for a position with one moved into it.
// Deleting rows 3 to 4 brings old row 5 to row 3.
void deleteLines(GreltSheet& sheet, const GreltArea& area, bool columns) {
    requireWithin(sheet, area);
    const auto lines = linesOf(area, columns);
    const auto from = lines.first;
    const auto count = lines.second;
    clearCells(sheet, columns ? GreltArea{1, area.left, static_cast<std::int32_t>(sheet.rows), area.right}
                              : GreltArea{area.top, 1, area.bottom, static_cast<std::int32_t>(sheet.columns)});
    // A merge goes as a whole even if just one of its lines is deleted. Those that remain lie
    // entirely before or behind the gap, so the shift can move them unaltered.
    std::erase_if(sheet.merges, [&](const SheetMerge& merge) {
        return (columns ? merge.right : merge.bottom) >= from && (columns ? merge.left : merge.top) < from + count;
    });
    shiftCells(sheet, columns, from + count, -static_cast<std::int32_t>(count));
    std::vector<std::uint32_t>& values = perLine(sheet, columns);
    if (from < values.size())
        values.erase(values.begin() + from, values.begin() + std::min<std::size_t>(from + count, values.size()));
    (columns ? sheet.columns : sheet.rows) -= count;
}

// An area over the full width is treated as whole rows, so that row levels move with the cells and
// the row count follows.
bool spansRows(const GreltSheet& sheet, const GreltArea& area) {
    return area.left == 1 && static_cast<std::uint32_t>(area.right) == sheet.columns;
}

// One mutex guards the sheet, its history and the picture keys in the methods that lock it. It
// isn't recursive, so a function run under it, such as a change given to edit, must not call a
// locking method of the same document.
class GreltDocumentObject final
    : public core::Counted<IGreltDocumentModel, IGreltDocument, IGreltDocumentState, IContextObject, IFormList,
                           IJsonDocument, core::IStorableValue> {
public:
    GreltDocumentObject() = default;  // an empty sheet
    // original_ is copied from sheet_, not from the parameter, which has been moved from by then.
    // This relies on sheet_ being declared before original_, as members are initialized in that
    // order.
    explicit GreltDocumentObject(GreltSheet sheet) : sheet_(std::move(sheet)), original_(sheet_) {}
    explicit GreltDocumentObject(std::function<GreltSheet(IInfoBaseContext*)> build) : build_(std::move(build)) {}

    // Builds a document whose sheet needs a context, once. A null context leaves the builder
    // waiting for a later call, and so does a builder that throws, because it is dropped only
    // after the sheet is in place.
    void attach(IInfoBaseContext* context) override {
        std::lock_guard lock(mutex_);
        if (!build_ || !context) return;
        sheet_ = build_(context);
        original_ = sheet_;
        build_ = nullptr;
    }

    // The change works on a copy, so one that throws halfway leaves the sheet and the history as
    // they were. Each successful edit stores the whole previous sheet and empties redo_, whose
    // sheets no longer follow from the new state.
    void edit(const std::function<void(GreltSheet&)>& change) override {
        std::lock_guard lock(mutex_);
        GreltSheet changed = sheet_;
        change(changed);
        undo_.push_back(std::move(sheet_));
        sheet_ = std::move(changed);
        redo_.clear();
    }
    const GreltSheet& sheet() override { return sheet_; }
    bool undo() override { return step(undo_, redo_); }
    bool redo() override { return step(redo_, undo_); }
    void openToLevel(std::uint32_t level) override { level_ = level; }
    std::uint32_t openLevel() override { return level_; }
    std::vector<std::uint32_t> visibleRows() override {
        std::vector<std::uint32_t> rows;
        // Level 0 shows every row; otherwise rows nested deeper than the level are left out. At
        // level 1, rows of levels 0 and 1 show and those of level 2 don't. The result counts rows
        // from 0.
        for (std::uint32_t row = 0; row < sheet_.rows; ++row) {
            const std::uint32_t depth = row < sheet_.rowLevels.size() ? sheet_.rowLevels[row] : 0;
            if (level_ == 0 || depth <= level_) rows.push_back(row);
        }
        return rows;
    }
    void setClipboard(GreltClipboard clipboard) override { clipboard_ = std::move(clipboard); }
    GreltClipboard clipboard() override { return clipboard_; }

    // A document holds no other objects of the form context.
    ComPtr<core::IUnknown> getChild(std::uint32_t) override { return nullptr; }
    void sync() override {}
    void refresh() override {}

    // Reading a file, importing a workbook or loading JSON replaces the
    // document whole: its history, view and picture keys start anew.
    void read(core::IRandomAccessStream* file, bool flag) override { replace(readGreltFile(file, flag)); }
    void importXls(core::IRandomAccessStream* file, std::int32_t) override { replace(importXlsWorkbook(file)); }
    void loadJson(const core::NString& json) override {
        GreltSheet sheet;
        // The parser reports a fault by throwing, which is passed on here as an illegal argument
        // with the same description. The document isn't touched before the text has been parsed.
        try {
            sheet = parseGreltFile(json);
        } catch (const core::Exception& failure) {
            throw core::IllegalArgumentException(core::kPlatformModuleName, __LINE__, __FILE__,
                                                 failure.description().toUtf8().c_str());
        }
        replace(std::move(sheet));
    }

    std::string storageKind() override { return kGreltDocumentKind; }
    // Stores the current sheet alone; undo steps, open level, clipboard and picture keys aren't
    // kept.
    core::NString serialize() override {
        std::lock_guard lock(mutex_);
        return core::NString(writeGreltFile(sheet_));
    }

    // Returns the sheet as built or last loaded, before any edits.
    GreltSheet originalSheet() override {
        std::lock_guard lock(mutex_);
        return original_;
    }
    // Gives equal pictures the same key and a new picture the next one, counting from 1. Keys stay
    // valid as long as the document isn't replaced, because pictures are only appended until then.
    std::int32_t pictureKey(const std::string& png) override {
        std::lock_guard lock(mutex_);
        keepPictures();
        return keyOf(png);
    }
    std::optional<std::string> pictureOfKey(std::int32_t key) override {
        std::lock_guard lock(mutex_);
        keepPictures();
        if (key < 1 || static_cast<std::size_t>(key) > pictures_.size()) return std::nullopt;
        return pictures_[static_cast<std::size_t>(key - 1)];
    }

private:
    // Callers read and parse their input before coming here, so a failed load changes nothing.
    // Dropping the builder keeps a later attach from overwriting the loaded sheet.
    void replace(GreltSheet sheet) {
        std::lock_guard lock(mutex_);
        build_ = nullptr;
        sheet_ = std::move(sheet);
        original_ = sheet_;
        undo_.clear();
        redo_.clear();
        level_ = 0;
        clipboard_ = {};
        pictures_.clear();
    }

    // Serves undo and redo alike, with the two stacks exchanged: the current sheet goes onto one
    // and the top of the other takes its place. With nothing to step to, it returns false and
    // changes nothing.
    bool step(std::vector<GreltSheet>& from, std::vector<GreltSheet>& to) {
        std::lock_guard lock(mutex_);
        if (from.empty()) return false;
        to.push_back(std::move(sheet_));
        sheet_ = std::move(from.back());
        from.pop_back();
        return true;
    }

    std::mutex mutex_;
    std::function<GreltSheet(IInfoBaseContext*)> build_;  // until first attached
    GreltSheet sheet_;
    std::vector<GreltSheet> undo_, redo_;
    std::uint32_t level_ = 0;
    GreltClipboard clipboard_;

    // The pictures of the drawings get their keys before any other.
    void keepPictures() {
        for (const GreltDrawing& drawing : sheet_.drawings)
            if (!drawing.png.empty()) keyOf(drawing.png);
    }
    std::int32_t keyOf(const std::string& png) {
        const auto found = std::find(pictures_.begin(), pictures_.end(), png);
        if (found != pictures_.end()) return static_cast<std::int32_t>(found - pictures_.begin() + 1);
        pictures_.push_back(png);
        return static_cast<std::int32_t>(pictures_.size());
    }
    GreltSheet original_;
    std::vector<std::string> pictures_;  // by key from 1
};

// "R<n>C<n>" at `at`; advances past it.
std::optional<std::pair<std::int32_t, std::int32_t>> parseCell(std::u16string_view text, std::size_t& at) {
    // Reads one letter, in either case, and the digits behind it. The loop stops once the value
    // reaches 1,000,000, which keeps it far from overflow, and such a value is refused along with
    // zero and missing digits. "R12C3" gives (12, 3), while "R0C1" gives nothing.
    const auto number = [&](char16_t letter) -> std::optional<std::int32_t> {
        if (at >= text.size() || (text[at] != letter && text[at] != letter + 32)) return std::nullopt;
        ++at;
        std::int64_t value = 0;
        const std::size_t start = at;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9' && value < 1'000'000)
            value = value * 10 + (text[at++] - u'0');
        if (at == start || value < 1 || value >= 1'000'000) return std::nullopt;
        return static_cast<std::int32_t>(value);
    };
    const auto row = number(u'R');
    const auto column = row ? number(u'C') : std::nullopt;
    if (!column) return std::nullopt;
    return std::make_pair(*row, *column);
}

}  // namespace

ComPtr<IGreltDocumentModel> createGreltDocument(GreltSheet sheet) {
    return core::makeObject<GreltDocumentObject, IGreltDocumentModel>(std::move(sheet));
}

ComPtr<IGreltDocumentModel> createGreltDocument(std::function<GreltSheet(IInfoBaseContext*)> build) {
    return core::makeObject<GreltDocumentObject, IGreltDocumentModel>(std::move(build));
}

core::Result createGreltDocumentInstance(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<GreltDocumentObject>(outer, iid, out);
}

// Unlike loadJson, this lets a parser's exception through to the caller as it is.
ComPtr<core::IUnknown> readStoredGreltDocument(std::string_view data) {
    return ComPtr<core::IUnknown>(createGreltDocument(parseGreltFile(data)).get());
}

// Accepts one cell or two joined by a colon, with nothing behind them. The corners may come in any
// order: "R5C4:R2C1" becomes top 2, left 1, bottom 5, right 4. Whether the area fits a sheet isn't
// checked here.
std::optional<GreltArea> parseGreltArea(const WString& text) {
    std::size_t at = 0;
    const auto first = parseCell(text, at);
    if (!first) return std::nullopt;
    auto last = first;
    if (at < text.size()) {
        if (text[at++] != u':') return std::nullopt;
        last = parseCell(text, at);
        if (!last || at != text.size()) return std::nullopt;
    }
    GreltArea area{std::min(first->first, last->first), std::min(first->second, last->second),
                   std::max(first->first, last->first), std::max(first->second, last->second)};
    return area;
}

// Existing merges that touch the area are removed whole first, so the new one overlaps none. The
// cells under it keep their contents.
void mergeCells(GreltSheet& sheet, const GreltArea& area) {
    requireWithin(sheet, area);
    std::erase_if(sheet.merges, [&](const SheetMerge& merge) { return overlaps(merge, area); });
    sheet.merges.push_back({static_cast<std::uint32_t>(area.top - 1), static_cast<std::uint32_t>(area.left - 1),
                            static_cast<std::uint32_t>(area.bottom - 1), static_cast<std::uint32_t>(area.right - 1)});
}

// Removes the cells' entries altogether and leaves merges alone; callers that need those gone
// remove them separately.
void clearCells(GreltSheet& sheet, const GreltArea& area) {
    requireWithin(sheet, area);
    std::erase_if(sheet.cells, [&](const auto& entry) {
        const auto& [row, column] = entry.first;
        return row + 1 >= static_cast<std::uint32_t>(area.top) && row + 1 <= static_cast<std::uint32_t>(area.bottom) &&
               column + 1 >= static_cast<std::uint32_t>(area.left) &&
               column + 1 <= static_cast<std::uint32_t>(area.right);
    });
}

void insertRows(GreltSheet& sheet, const GreltArea& area) { insertLines(sheet, area, false); }
void deleteRows(GreltSheet& sheet, const GreltArea& area) { deleteLines(sheet, area, false); }
void insertColumns(GreltSheet& sheet, const GreltArea& area) { insertLines(sheet, area, true); }
void deleteColumns(GreltSheet& sheet, const GreltArea& area) { deleteLines(sheet, area, true); }

// Pushes the cells in the area's columns down by its height while the other columns stay. For rows
// 2 to 3 and columns 1 to 2 of a 5-row, 4-column sheet, cells there from row 2 on move down 2 rows
// and the sheet grows to 7. Row levels stay put, as the rows themselves don't move.
void insertCells(GreltSheet& sheet, const GreltArea& area) {
    if (spansRows(sheet, area)) return insertRows(sheet, area);
    requireWithin(sheet, area);
    const auto [from, count] = linesOf(area, false);
    shiftCells(sheet, false, from, static_cast<std::int32_t>(count), static_cast<std::uint32_t>(area.left - 1),
               static_cast<std::uint32_t>(area.right - 1));
    sheet.rows += count;  // nothing moved falls off the sheet
}

// Moves the cells below the area up within its columns, after clearing their target. The row count
// stays the same, since the other columns still use those rows.
void deleteCells(GreltSheet& sheet, const GreltArea& area) {
    if (spansRows(sheet, area)) return deleteRows(sheet, area);
    clearCells(sheet, area);
    std::erase_if(sheet.merges, [&](const SheetMerge& merge) { return overlaps(merge, area); });
    const auto [from, count] = linesOf(area, false);
    shiftCells(sheet, false, from + count, -static_cast<std::int32_t>(count), static_cast<std::uint32_t>(area.left - 1),
               static_cast<std::uint32_t>(area.right - 1));
}

void splitCells(GreltSheet& sheet, const GreltArea& area) {
    requireWithin(sheet, area);
    std::erase_if(sheet.merges, [&](const SheetMerge& merge) { return overlaps(merge, area); });
}

// Sets widths to the longest text in each column, counted in characters; column 0 stands for all
// columns and others count from 1. Columns without text keep their width. Texts of 3 and 6
// characters give a width of 6, and the result is the number of widths that really changed.
std::uint32_t fitColumnWidths(GreltSheet& sheet, std::uint32_t column) {
    if (column > sheet.columns) throw core::Exception(WString(u"The column lies outside the spreadsheet"));
    std::vector<std::uint32_t> longest(sheet.columns, 0);
    for (const auto& entry : sheet.cells) {
        const auto& position = entry.first;
        const auto& cell = entry.second;
        if (position.second >= sheet.columns || (column != 0 && position.second + 1 != column)) continue;
        // Text at the head of a merge across several columns has more room than its own column, so
        // it doesn't count.
        const bool wide = std::any_of(sheet.merges.begin(), sheet.merges.end(), [&](const SheetMerge& merge) {
            return merge.top == position.first && merge.left == position.second && merge.right > merge.left;
        });
        if (!wide) longest[position.second] = std::max(longest[position.second], static_cast<std::uint32_t>(cell.text.size()));
    }
    sheet.columnWidths.resize(std::max<std::size_t>(sheet.columnWidths.size(), sheet.columns), 0);
    std::uint32_t changed = 0;
    for (std::uint32_t at = 0; at < sheet.columns; ++at)
        if (longest[at] > 0 && sheet.columnWidths[at] != longest[at]) {
            sheet.columnWidths[at] = longest[at];
            ++changed;
        }
    return changed;
}

// Splits the text into lines at line feeds and into cells at tabs, and returns the area written.
// Only the starting cell must lie within the sheet, which grows to hold the rest. Lines "a, b" and
// "c", tab-separated and pasted at row 2, column 3, cover rows 2 to 3 and columns 3 to 4.
GreltArea pasteText(GreltSheet& sheet, std::int32_t top, std::int32_t left, const WString& text) {
    requireWithin(sheet, {top, left, top, left});
    std::vector<std::vector<WString>> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(u'\n', at);
        if (end == WString::npos) end = text.size();
        std::u16string_view line(text.data() + at, end - at);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        std::vector<WString>& cells = lines.emplace_back();
        for (std::size_t from = 0;;) {
            const std::size_t tab = line.find(u'\t', from);
            cells.emplace_back(line.substr(from, tab == std::u16string_view::npos ? std::u16string_view::npos : tab - from));
            if (tab == std::u16string_view::npos) break;
            from = tab + 1;
        }
        // Steps over the line feed; one at the very end of the text therefore adds no empty line.
        at = end + 1;
    }
    if (lines.empty()) throw core::Exception(WString(u"There is nothing to paste"));
    std::size_t width = 0;
    for (const auto& cells : lines) width = std::max(width, cells.size());
    const GreltArea written{top, left, top + static_cast<std::int32_t>(lines.size()) - 1,
                            left + static_cast<std::int32_t>(width) - 1};
    sheet.rows = std::max(sheet.rows, static_cast<std::uint32_t>(written.bottom));
    sheet.columns = std::max(sheet.columns, static_cast<std::uint32_t>(written.right));
    for (std::size_t line = 0; line < lines.size(); ++line)
        for (std::size_t at = 0; at < width; ++at) {
            const auto row = static_cast<std::uint32_t>(top - 1) + static_cast<std::uint32_t>(line);
            const auto column = static_cast<std::uint32_t>(left - 1) + static_cast<std::uint32_t>(at);
            // The block is written as a full rectangle: an empty piece, or one missing from a
            // shorter line, clears the cell that was there.
            if (at < lines[line].size() && !lines[line][at].empty())
                sheet.cells[{row, column}] = {row, column, lines[line][at]};
            else
                sheet.cells.erase({row, column});
        }
    return written;
}

void groupRows(GreltSheet& sheet, const GreltArea& area, bool group) {
    requireWithin(sheet, area);
    // Levels may be listed for fewer rows than the sheet has, so the list is filled up before it
    // is indexed.
    sheet.rowLevels.resize(std::max<std::size_t>(sheet.rowLevels.size(), sheet.rows), 0);
    for (std::int32_t row = area.top - 1; row < area.bottom; ++row) {
        std::uint32_t& level = sheet.rowLevels[static_cast<std::size_t>(row)];
        if (group) ++level;
        else if (level > 0) --level;
    }
}

// Searches by rows, then columns, following the map's order, and returns the first match as a
// position from 0. Letter case is ignored and part of a cell's text is enough; an empty text finds
// nothing.
std::optional<std::pair<std::uint32_t, std::uint32_t>> findText(const GreltSheet& sheet, const WString& text) {
    if (text.empty()) return std::nullopt;
    const WString wanted = text.toLower();
    for (const auto& [position, cell] : sheet.cells)
        if (cell.text.toLower().find(wanted) != WString::npos) return position;
    return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> findValue(const GreltSheet& sheet, const Value& value) {
    WString text;
    core::Numeric number;
    const bool isText = value.getText(text);
    if (!isText && !value.getNumeric(number)) return std::nullopt;
    // Unlike findText, this compares whole texts with their letter case. A number matches only
    // cells marked as numbers, so a text cell showing the same digits is passed over.
    for (const auto& [position, cell] : sheet.cells)
        if (isText ? cell.text == text : cell.isNumber && cell.number == number.toDouble())
            return position;
    return std::nullopt;
}

std::uint32_t replaceText(GreltSheet& sheet, const WString& find, const WString& replacement) {
    if (find.empty()) return 0;
    // Letter case aside, as the search that finds the cells.
    const WString needle = find.toLower();
    std::uint32_t changed = 0;
    for (auto& [position, cell] : sheet.cells) {
        bool any = false;
        WString lowered = cell.text.toLower();
        // The search goes on behind the inserted text, so replacing "a" with "aa" doesn't match
        // its own result again and again.
        for (std::size_t at = lowered.find(needle); at != WString::npos;
             at = lowered.find(needle, at + replacement.size())) {
            cell.text.replace(at, find.size(), replacement);
            lowered = cell.text.toLower();
            any = true;
        }
        if (any) {
            // The changed cell is plain text from here on, so findValue no longer finds it by
            // number.
            cell.isNumber = false;
            ++changed;
        }
    }
    return changed;
}

SheetSnapshot snapshotOf(const GreltSheet& sheet) {
    SheetSnapshot snapshot;
    snapshot.title = sheet.title;
    snapshot.rows = sheet.rows;
    snapshot.columns = sheet.columns;
    for (const auto& [position, cell] : sheet.cells) snapshot.cells.push_back(cell);
    snapshot.merges = sheet.merges;
    snapshot.rowLevels = sheet.rowLevels;
    // Widths beyond the last column are cut off; a shorter list is passed on as it is.
    snapshot.columnWidths.assign(sheet.columnWidths.begin(),
                                 sheet.columnWidths.begin() + std::min<std::size_t>(sheet.columnWidths.size(), sheet.columns));
    for (const GreltDrawing& drawing : sheet.drawings) {
        if (drawing.png.empty()) continue;
        const auto row = static_cast<std::uint32_t>(std::max(drawing.area.top - 1, 0));
        const auto column = static_cast<std::uint32_t>(std::max(drawing.area.left - 1, 0));
        // A picture below or beside the cells widens the sheet the files show.
        snapshot.rows = std::max(snapshot.rows, row + 1);
        snapshot.columns = std::max(snapshot.columns, column + 1);
        snapshot.pictures.push_back({row, column, drawing.png});
    }
    return snapshot;
}

// --- Drawings ------------------------------------------------------------------

namespace {

void requireDrawingArea(const GreltArea& area) {
    if (area.top < 1 || area.left < 1 || area.bottom < area.top || area.right < area.left)
        throw core::Exception(WString(u"The drawing's area is no rectangle of the spreadsheet"));
}

// The listed drawings, each once, in the order listed; at least `least` of them.
std::vector<GreltDrawing*> drawingsOf(GreltSheet& sheet, const std::vector<std::int32_t>& ids, std::size_t least) {
    // The pointers lead into sheet.drawings and hold only while that list isn't resized. Repeated
    // ids are dropped before counting, so naming one drawing twice doesn't satisfy a minimum of
    // two.
    std::vector<GreltDrawing*> drawings;
    for (const std::int32_t id : ids)
        if (GreltDrawing* drawing = &drawingOf(sheet, id); std::find(drawings.begin(), drawings.end(), drawing) == drawings.end())
            drawings.push_back(drawing);
    if (drawings.size() < least)
        throw core::Exception(WString(u"The operation needs at least " + WString::fromAscii(std::to_string(least)) +
                                      u" drawings"));
    return drawings;
}

[[noreturn]] void unknownMode() { throw core::Exception(WString(u"The mode of the drawing operation is unknown")); }

// Places the drawing with its top left corner at (top, left), keeping its size.
void placeDrawing(GreltDrawing& drawing, std::int64_t top, std::int64_t left) {
    // Computed in 64 bits, so a target near the upper limit is refused instead of overflowing. The
    // area is assigned last, and a refused drawing keeps its place.
    const GreltArea& a = drawing.area;
    const std::int64_t bottom = top + a.bottom - a.top, right = left + a.right - a.left;
    if (top < 1 || left < 1 || bottom > INT32_MAX || right > INT32_MAX)
        throw core::Exception(WString(u"The drawing would leave the spreadsheet"));
    drawing.area = {static_cast<std::int32_t>(top), static_cast<std::int32_t>(left), static_cast<std::int32_t>(bottom),
                    static_cast<std::int32_t>(right)};
}

std::int32_t nextDrawingId(const GreltSheet& sheet) {
    // One above the highest id in use, so the first drawing gets 1.
    std::int32_t last = 0;
    for (const GreltDrawing& drawing : sheet.drawings) last = std::max(last, drawing.id);
    if (last == INT32_MAX) throw core::Exception(WString(u"The spreadsheet holds too many drawings"));
    return last + 1;
}

}  // namespace

GreltDrawing& drawingOf(GreltSheet& sheet, std::int32_t id) {
    for (GreltDrawing& drawing : sheet.drawings)
        if (drawing.id == id) return drawing;
    throw core::Exception(WString(u"The spreadsheet has no drawing " + WString::fromAscii(std::to_string(id))));
}

std::int32_t createDrawing(GreltSheet& sheet, const GreltArea& area, std::string png) {
    requireDrawingArea(area);
    const std::int32_t id = nextDrawingId(sheet);
    sheet.drawings.push_back({id, area, std::move(png)});
    return id;
}

void setDrawingArea(GreltSheet& sheet, std::int32_t id, const GreltArea& area) {
    requireDrawingArea(area);
    drawingOf(sheet, id).area = area;
}

// Resizing takes over the item's whole area; moving and copying use just its top left corner and
// keep the drawing's size. Returns the ids in the order of the items, for copies the new ones. An
// item that fails leaves earlier ones changed in this sheet, which edit avoids by working on a
// copy.
std::vector<std::int32_t> moveDrawings(GreltSheet& sheet, const std::vector<GreltDrawingMove>& items, std::int32_t mode) {
    if (mode != kMoveDrawings && mode != kCopyDrawings && mode != kResizeDrawings) unknownMode();
    if (items.empty()) throw core::Exception(WString(u"The request names no drawing"));
    std::vector<std::int32_t> changed;
    for (const GreltDrawingMove& item : items) {
        requireDrawingArea(item.area);
        GreltDrawing& drawing = drawingOf(sheet, item.drawing);
        if (mode == kResizeDrawings) {
            drawing.area = item.area;
            changed.push_back(drawing.id);
            continue;
        }
        // The copy is made before push_back, which may reallocate the list and leave the reference
        // to the original dangling.
        GreltDrawing moved = drawing;
        placeDrawing(moved, item.area.top, item.area.left);
        if (mode == kCopyDrawings) {
            moved.id = nextDrawingId(sheet);
            // A copy doesn't join the original's group.
            moved.group = 0;
            changed.push_back(moved.id);
            sheet.drawings.push_back(std::move(moved));
        } else {
            changed.push_back(moved.id);
            drawing = std::move(moved);
        }
    }
    return changed;
}

// Grouping needs two distinct drawings and gives them a number above the highest in use, taking
// them out of earlier groups. Ungrouping dissolves the whole group of each listed drawing, so the
// result can hold ids that weren't listed.
std::vector<std::int32_t> groupDrawings(GreltSheet& sheet, const std::vector<std::int32_t>& ids, bool group) {
    const std::vector<GreltDrawing*> drawings = drawingsOf(sheet, ids, group ? 2 : 1);
    std::vector<std::int32_t> changed;
    if (group) {
        std::int32_t last = 0;
        for (const GreltDrawing& drawing : sheet.drawings) last = std::max(last, drawing.group);
        for (GreltDrawing* drawing : drawings) drawing->group = last + 1, changed.push_back(drawing->id);
        return changed;
    }
    std::vector<std::int32_t> groups;
    for (const GreltDrawing* drawing : drawings)
        if (drawing->group != 0) groups.push_back(drawing->group);
    for (GreltDrawing& drawing : sheet.drawings)
        if (std::find(groups.begin(), groups.end(), drawing.group) != groups.end())
            drawing.group = 0, changed.push_back(drawing.id);
    return changed;
}

void alignDrawings(GreltSheet& sheet, const std::vector<std::int32_t>& ids, std::int32_t mode) {
    if (mode < kAlignLeft || mode > kAlignBottom) unknownMode();
    const std::vector<GreltDrawing*> drawings = drawingsOf(sheet, ids, 1);
    // The first listed drawing is the one the others follow, and it keeps its own place.
    const GreltArea first = drawings.front()->area;
    for (GreltDrawing* drawing : drawings) {
        const GreltArea& a = drawing->area;
        const std::int64_t width = a.right - a.left, height = a.bottom - a.top;
        std::int64_t top = a.top, left = a.left;
        switch (mode) {
            case kAlignLeft: left = first.left; break;
            // Width is right minus left. If the first drawing spans columns 2 to 8 and another 4
            // columns apart, it starts at (2 + 8 - 4) / 2 = 3 and ends at 7, with the same centre.
            case kAlignCenter: left = (std::int64_t{first.left} + first.right - width) / 2; break;
            case kAlignRight: left = first.right - width; break;
            case kAlignTop: top = first.top; break;
            case kAlignMiddle: top = (std::int64_t{first.top} + first.bottom - height) / 2; break;
            default: top = first.bottom - height; break;
        }
        placeDrawing(*drawing, top, left);
    }
}

// Spaces the starting edges evenly, not the gaps between drawings. The outermost two stay, which
// is why at least three are needed; drawings with equal starts keep their listed order.
void distributeDrawings(GreltSheet& sheet, const std::vector<std::int32_t>& ids, std::int32_t mode) {
    if (mode != kArrangeWidth && mode != kArrangeHeight) unknownMode();
    std::vector<GreltDrawing*> drawings = drawingsOf(sheet, ids, 3);
    const bool across = mode == kArrangeWidth;
    const auto start = [across](const GreltDrawing* d) { return across ? d->area.left : d->area.top; };
    std::stable_sort(drawings.begin(), drawings.end(),
                     [&](const GreltDrawing* a, const GreltDrawing* b) { return start(a) < start(b); });
    const std::int64_t from = start(drawings.front()), span = start(drawings.back()) - from;
    const auto steps = static_cast<std::int64_t>(drawings.size() - 1);
    for (std::int64_t n = 1; n < steps; ++n) {
        GreltDrawing& drawing = *drawings[static_cast<std::size_t>(n)];
        // Multiplying before dividing keeps rounding from adding up. For four drawings starting
        // from 1 to 11, the inner ones go to 1 + 10 / 3 = 4 and 1 + 20 / 3 = 7.
        const std::int64_t at = from + span * n / steps;
        placeDrawing(drawing, across ? drawing.area.top : at, across ? at : drawing.area.left);
    }
}

// The first listed drawing gives the size, and the top left corners stay fixed. Each condition
// leaves out the one mode that doesn't concern its side, so kArrangeBoth passes both.
void sameSizeDrawings(GreltSheet& sheet, const std::vector<std::int32_t>& ids, std::int32_t mode) {
    if (mode < kArrangeWidth || mode > kArrangeBoth) unknownMode();
    const std::vector<GreltDrawing*> drawings = drawingsOf(sheet, ids, 1);
    const GreltArea first = drawings.front()->area;
    for (GreltDrawing* drawing : drawings) {
        if (mode != kArrangeHeight) drawing->area.right = drawing->area.left + (first.right - first.left);
        if (mode != kArrangeWidth) drawing->area.bottom = drawing->area.top + (first.bottom - first.top);
        requireDrawingArea(drawing->area);
    }
}

}  // namespace host

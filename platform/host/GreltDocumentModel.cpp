#include <algorithm>
#include <functional>
#include <mutex>

#include "GreltDocuments.h"
#include "core/Exception.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

void requireWithin(const GreltSheet& sheet, const GreltArea& area) {
    if (area.top < 1 || area.left < 1 || area.bottom < area.top || area.right < area.left ||
        static_cast<std::uint32_t>(area.bottom) > sheet.rows || static_cast<std::uint32_t>(area.right) > sheet.columns)
        throw core::Exception(WString(u"The area lies outside the spreadsheet"));
}

bool overlaps(const SheetMerge& merge, const GreltArea& area) {
    return merge.top + 1 <= static_cast<std::uint32_t>(area.bottom) &&
           static_cast<std::uint32_t>(area.top) <= merge.bottom + 1 &&
           merge.left + 1 <= static_cast<std::uint32_t>(area.right) &&
           static_cast<std::uint32_t>(area.left) <= merge.right + 1;
}

// Moves the cells, merges and drawings below `from` (from 0) by `delta` rows.
void shiftRows(GreltSheet& sheet, std::uint32_t from, std::int32_t delta) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, SheetCell> moved;
    for (auto& [position, cell] : sheet.cells) {
        if (position.first < from) {
            moved.emplace(position, cell);
            continue;
        }
        cell.row = static_cast<std::uint32_t>(static_cast<std::int64_t>(position.first) + delta);
        moved.emplace(std::make_pair(cell.row, position.second), cell);
    }
    sheet.cells = std::move(moved);
    for (SheetMerge& merge : sheet.merges)
        if (merge.top >= from) merge.top += delta, merge.bottom += delta;
}

class GreltDocumentObject final
    : public core::Counted<IGreltDocumentModel, IGreltDocument, IGreltDocumentState, IContextObject, IFormList> {
public:
    explicit GreltDocumentObject(GreltSheet sheet) : sheet_(std::move(sheet)) {}
    explicit GreltDocumentObject(std::function<GreltSheet(IInfoBaseContext*)> build) : build_(std::move(build)) {}

    void attach(IInfoBaseContext* context) override {
        std::lock_guard lock(mutex_);
        if (!build_ || !context) return;
        sheet_ = build_(context);
        build_ = nullptr;
    }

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

private:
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
};

// "R<n>C<n>" at `at`; advances past it.
std::optional<std::pair<std::int32_t, std::int32_t>> parseCell(std::u16string_view text, std::size_t& at) {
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

void mergeCells(GreltSheet& sheet, const GreltArea& area) {
    requireWithin(sheet, area);
    std::erase_if(sheet.merges, [&](const SheetMerge& merge) { return overlaps(merge, area); });
    sheet.merges.push_back({static_cast<std::uint32_t>(area.top - 1), static_cast<std::uint32_t>(area.left - 1),
                            static_cast<std::uint32_t>(area.bottom - 1), static_cast<std::uint32_t>(area.right - 1)});
}

void clearCells(GreltSheet& sheet, const GreltArea& area) {
    requireWithin(sheet, area);
    std::erase_if(sheet.cells, [&](const auto& entry) {
        const auto& [row, column] = entry.first;
        return row + 1 >= static_cast<std::uint32_t>(area.top) && row + 1 <= static_cast<std::uint32_t>(area.bottom) &&
               column + 1 >= static_cast<std::uint32_t>(area.left) &&
               column + 1 <= static_cast<std::uint32_t>(area.right);
    });
}

void insertRows(GreltSheet& sheet, const GreltArea& area) {
    requireWithin(sheet, area);
    const std::uint32_t count = static_cast<std::uint32_t>(area.bottom - area.top + 1);
    const std::uint32_t from = static_cast<std::uint32_t>(area.top - 1);
    shiftRows(sheet, from, static_cast<std::int32_t>(count));
    sheet.rowLevels.resize(std::max<std::size_t>(sheet.rowLevels.size(), sheet.rows), 0);
    sheet.rowLevels.insert(sheet.rowLevels.begin() + from, count, 0);
    sheet.rows += count;
}

void deleteRows(GreltSheet& sheet, const GreltArea& area) {
    clearCells(sheet, {area.top, 1, area.bottom, static_cast<std::int32_t>(sheet.columns)});
    const std::uint32_t count = static_cast<std::uint32_t>(area.bottom - area.top + 1);
    const std::uint32_t from = static_cast<std::uint32_t>(area.top - 1);
    std::erase_if(sheet.merges, [&](const SheetMerge& merge) {
        return merge.bottom >= from && merge.top < from + count;
    });
    shiftRows(sheet, from + count, -static_cast<std::int32_t>(count));
    if (from < sheet.rowLevels.size())
        sheet.rowLevels.erase(sheet.rowLevels.begin() + from,
                              sheet.rowLevels.begin() + std::min<std::size_t>(from + count, sheet.rowLevels.size()));
    sheet.rows -= count;
}

void groupRows(GreltSheet& sheet, const GreltArea& area, bool group) {
    requireWithin(sheet, area);
    sheet.rowLevels.resize(std::max<std::size_t>(sheet.rowLevels.size(), sheet.rows), 0);
    for (std::int32_t row = area.top - 1; row < area.bottom; ++row) {
        std::uint32_t& level = sheet.rowLevels[static_cast<std::size_t>(row)];
        if (group) ++level;
        else if (level > 0) --level;
    }
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> findText(const GreltSheet& sheet, const WString& text) {
    if (text.empty()) return std::nullopt;
    const WString wanted = text.toLower();
    for (const auto& [position, cell] : sheet.cells)
        if (cell.text.toLower().find(wanted) != WString::npos) return position;
    return std::nullopt;
}

std::uint32_t replaceText(GreltSheet& sheet, const WString& find, const WString& replacement) {
    if (find.empty()) return 0;
    std::uint32_t changed = 0;
    for (auto& [position, cell] : sheet.cells) {
        bool any = false;
        for (std::size_t at = cell.text.find(find); at != WString::npos;
             at = cell.text.find(find, at + replacement.size())) {
            cell.text.replace(at, find.size(), replacement);
            any = true;
        }
        if (any) {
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

}  // namespace host

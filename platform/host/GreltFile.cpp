// The platform's own spreadsheet file: the whole sheet as JSON under a
// format marker and a version, so that a file of any other kind is told
// apart before anything of it is used.
//
// {"format":"grelt-spreadsheet","version":1,"title":"...","rows":R,"columns":C,
//  "cells":[[row,column,"text"(,number|null(,bold))]...],   rows and columns from 0
//  "merges":[[top,left,bottom,right]...],                     from 0, inclusive
//  "rowLevels":[...],"columnWidths":[...],
//  "drawings":[{"id":N,"area":[top,left,bottom,right],"group":G,"picture":"<PNG in base64>"}...]}
//  (a drawing's area is from 1, as the document's operations give it)
#include <nlohmann/json.hpp>

#include <cmath>
#include <set>
#include <string_view>

#include "GreltDocuments.h"
#include "core/Base64.h"
#include "core/Exception.h"
#include "host/Application.h"

namespace host {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kFormatMarker = "grelt-spreadsheet";
// The reader takes exactly this number and the writer puts it into each file, so raising it makes
// sheetOf refuse files written before.
constexpr std::int64_t kFormatVersion = 1;

// The bounds of a file, checked before the sheet is built: the bytes read,
// the JSON values parsed (every value costs memory before the cells are
// checked) and the nesting, then the cells and drawings.
constexpr std::size_t kMaxFileBytes = 32u << 20;
constexpr std::size_t kMaxJsonValues = 2'000'000;
// Depth counts from 0 at the root object. The deepest values of the format are the numbers of a
// drawing's area: root 0, list of drawings 1, drawing 2, area 3, its numbers 4.
constexpr int kMaxJsonDepth = 4;
constexpr std::size_t kMaxFileCells = 500'000;
constexpr std::size_t kMaxDrawings = 10'000;

// The text completes a sentence that begins with "The spreadsheet file". Because the function
// never returns, callers can use a pointer or value right after the check that guards it.
[[noreturn]] void refuse(const char* what) { throw core::Exception(u"The spreadsheet file " + WString::fromUtf8(what)); }

// Thrown out of the parser's callback. It is no Json::exception, so parseBounded can tell a file
// over the bounds from one that is not valid JSON.
struct TooLarge {};

// The bounds are enforced while the text is being parsed, so an oversized document is given up
// midway and not after its whole tree stands in memory.
Json parseBounded(std::string_view bytes) {
    std::size_t values = 0;
    const Json::parser_callback_t bound = [&values](int depth, Json::parse_event_t event, Json&) {
        // Throwing is what stops the parse: returning false would only drop the one value and read
        // on.
        if (depth > kMaxJsonDepth) throw TooLarge{};
        // Keys and closing brackets do not count, but an opening object or array does: the cell
        // [0,1,"x"] adds four, one for the list and three for its members.
        if (event != Json::parse_event_t::key && event != Json::parse_event_t::object_end &&
            event != Json::parse_event_t::array_end && ++values > kMaxJsonValues)
            throw TooLarge{};
        return true;
    };
    try {
        return Json::parse(bytes.begin(), bytes.end(), bound);
    } catch (const TooLarge&) {
        refuse("holds more than the platform reads");
    } catch (const Json::exception&) {
        refuse("is no spreadsheet of the platform's format");
    }
}

// Null means that the member is absent. A member written as JSON null still gives a pointer, and
// the caller's type check then refuses it. The pointer goes into the object and lives only as long
// as that does.
const Json* member(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// The parser stores an integer without a minus sign as unsigned, so 7 passes, while -1, 7.0 and
// 4294967296 are refused.
std::uint32_t count(const Json& value, const char* what) {
    if (value.is_number_integer() && value.get<std::int64_t>() < 0) refuse(what);
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        refuse(what);
    return value.get<std::uint32_t>();
}

std::int32_t signedNumber(const Json& value, const char* what) {
    if (!value.is_number_integer()) refuse(what);
    const auto number = value.get<std::int64_t>();
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
        refuse(what);
    return static_cast<std::int32_t>(number);
}

// An absent list reads as an empty one, which lets callers loop without a check. The empty list is
// static because a reference to it is returned.
const Json& array(const Json* value, const char* what) {
    static const Json empty = Json::array();
    if (!value) return empty;
    if (!value->is_array()) refuse(what);
    return *value;
}

// Four numbers of an area; each a count of lines, or signed when `fromOne`.
std::array<std::int64_t, 4> fourNumbers(const Json& value, const char* what, bool fromOne) {
    if (!value.is_array() || value.size() != 4) refuse(what);
    std::array<std::int64_t, 4> numbers{};
    for (std::size_t i = 0; i < 4; ++i) numbers[i] = fromOne ? signedNumber(value[i], what) : count(value[i], what);
    return numbers;
}

// The text is always required; number and bold may be left off from the end. [0,1,"5",5] is a
// number, and [0,1,"x",null,true] is bold text, where null keeps the number's place so that bold
// stays fifth.
SheetCell cellOf(const Json& item) {
    constexpr const char* kBadCell = "has a cell that is not [row, column, text, number, bold]";
    if (!item.is_array() || item.size() < 3 || item.size() > 5 || !item[2].is_string()) refuse(kBadCell);
    SheetCell cell;
    cell.row = count(item[0], kBadCell);
    cell.column = count(item[1], kBadCell);
    cell.text = WString::fromUtf8(item[2].get_ref<const std::string&>());
    if (item.size() > 3 && !item[3].is_null()) {
        if (!item[3].is_number()) refuse(kBadCell);
        cell.isNumber = true;
        cell.number = item[3].get<double>();
    }
    if (item.size() > 4) {
        if (!item[4].is_boolean()) refuse(kBadCell);
        cell.bold = item[4].get<bool>();
    }
    return cell;
}

GreltDrawing drawingOf(const Json& item) {
    constexpr const char* kBadDrawing = "has a drawing that is not {id, area, group, picture}";
    if (!item.is_object()) refuse(kBadDrawing);
    const Json* id = member(item, "id");
    const Json* area = member(item, "area");
    if (!id || !area) refuse(kBadDrawing);
    GreltDrawing drawing;
    drawing.id = signedNumber(*id, kBadDrawing);
    const auto [top, left, bottom, right] = fourNumbers(*area, kBadDrawing, true);
    drawing.area = {static_cast<std::int32_t>(top), static_cast<std::int32_t>(left), static_cast<std::int32_t>(bottom),
                    static_cast<std::int32_t>(right)};
    // Both ends belong to the area, so equal ends are allowed: [3,2,3,2] is a single cell, while a
    // 0 in the first two places is refused.
    if (drawing.id < 1 || top < 1 || left < 1 || bottom < top || right < left)
        refuse("has a drawing outside the spreadsheet");
    if (const Json* group = member(item, "group")) drawing.group = signedNumber(*group, kBadDrawing);
    if (drawing.group < 0) refuse(kBadDrawing);
    // A drawing without a picture is valid and its png stays untouched; writeGreltFile likewise
    // leaves the member out when png is empty.
    if (const Json* picture = member(item, "picture")) {
        if (!picture->is_string()) refuse(kBadDrawing);
        std::optional<std::string> png = core::decode_base64(picture->get_ref<const std::string&>());
        if (!png) refuse("has a picture that is not in base64");
        drawing.png = std::move(*png);
    }
    return drawing;
}

std::vector<std::uint32_t> counts(const Json* value, const char* what) {
    std::vector<std::uint32_t> numbers;
    for (const Json& item : array(value, what)) numbers.push_back(count(item, what));
    return numbers;
}

// Marker and version are checked before all else, so a foreign file is reported as such and not as
// a damaged sheet. The size comes next because the cells are measured against it.
GreltSheet sheetOf(const Json& root) {
    if (!root.is_object()) refuse("is no spreadsheet of the platform's format");
    const Json* marker = member(root, "format");
    if (!marker || !marker->is_string() || marker->get_ref<const std::string&>() != kFormatMarker)
        refuse("is no spreadsheet of the platform's format");
    const Json* version = member(root, "version");
    if (!version || !version->is_number_integer()) refuse("has no version");
    if (version->get<std::int64_t>() != kFormatVersion) refuse("is of a version the platform does not read");

    GreltSheet sheet;
    if (const Json* title = member(root, "title")) {
        if (!title->is_string()) refuse("has a title that is no text");
        sheet.title = WString::fromUtf8(title->get_ref<const std::string&>());
    }
    const Json* rows = member(root, "rows");
    const Json* columns = member(root, "columns");
    if (!rows || !columns) refuse("has no size");
    sheet.rows = count(*rows, "has a size that is no count of rows");
    sheet.columns = count(*columns, "has a size that is no count of columns");

    const Json& cells = array(member(root, "cells"), "has cells that are no list");
    if (cells.size() > kMaxFileCells) refuse("has more cells than the platform reads");
    for (const Json& item : cells) {
        SheetCell cell = cellOf(item);
        // Positions count from 0, so a sheet of 10 rows takes rows 0 to 9.
        if (cell.row >= sheet.rows || cell.column >= sheet.columns) refuse("has a cell outside the spreadsheet");
        // The map is keyed by row and column; a failed insertion means the place is taken, and the
        // file is refused instead of one cell silently winning.
        if (!sheet.cells.emplace(std::pair(cell.row, cell.column), cell).second) refuse("has two cells at one place");
    }
    for (const Json& item : array(member(root, "merges"), "has merged areas that are no list")) {
        const auto [top, left, bottom, right] = fourNumbers(item, "has a merged area that is not four numbers", false);
        sheet.merges.push_back({static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(left),
                                static_cast<std::uint32_t>(bottom), static_cast<std::uint32_t>(right)});
    }
    sheet.rowLevels = counts(member(root, "rowLevels"), "has row levels that are no list of counts");
    sheet.columnWidths = counts(member(root, "columnWidths"), "has column widths that are no list of counts");
    // Fewer widths than columns are accepted, more are not; the writer cuts its list to fit this
    // rule.
    if (sheet.columnWidths.size() > sheet.columns) refuse("has widths of columns it does not have");

    const Json& drawings = array(member(root, "drawings"), "has drawings that are no list");
    if (drawings.size() > kMaxDrawings) refuse("has more drawings than the platform reads");
    std::set<std::int32_t> ids;
    for (const Json& item : drawings) {
        sheet.drawings.push_back(drawingOf(item));
        if (!ids.insert(sheet.drawings.back().id).second) refuse("has two drawings of one number");
    }
    // What the files of the sheet would refuse (sizes, merges outside or
    // over each other, pictures that are no PNG) is refused here already.
    checkSheetSnapshot(snapshotOf(sheet));
    return sheet;
}

}  // namespace

std::string writeGreltFile(const GreltSheet& sheet) {
    if (sheet.cells.size() > kMaxFileCells)
        throw core::Exception(u"The spreadsheet has more than " + core::toWString(std::uint64_t(kMaxFileCells)) +
                              u" cells: the platform's own format does not hold it");
    // Json keeps the members of an object sorted by name, so "cells" comes out first and the
    // marker does not open the file. Readers must look members up by name.
    Json root = {{"format", kFormatMarker}, {"version", kFormatVersion}, {"title", sheet.title.toUtf8()},
                 {"rows", sheet.rows}, {"columns", sheet.columns}};
    Json& cells = root["cells"] = Json::array();
    for (const auto& [position, cell] : sheet.cells) {
        Json item = {position.first, position.second, cell.text.toUtf8()};
        // A number that is no finite number has no JSON form: its text stays.
        if (cell.isNumber && std::isfinite(cell.number)) item.push_back(cell.number);
        else if (cell.bold) item.push_back(nullptr);
        // The number or null pushed above makes this the fifth member, where cellOf expects bold.
        // A cell that is not bold ends earlier: plain text has three members, a plain number four.
        if (cell.bold) item.push_back(true);
        cells.push_back(std::move(item));
    }
    Json& merges = root["merges"] = Json::array();
    for (const SheetMerge& merge : sheet.merges) merges.push_back({merge.top, merge.left, merge.bottom, merge.right});
    // Levels and widths past the last line belong to no line: they are left out.
    root["rowLevels"] = std::vector<std::uint32_t>(
        sheet.rowLevels.begin(), sheet.rowLevels.begin() + std::min<std::size_t>(sheet.rowLevels.size(), sheet.rows));
    // With 5 widths and 3 columns the first 3 are written; sheetOf would refuse the file with all
    // 5.
    root["columnWidths"] = std::vector<std::uint32_t>(
        sheet.columnWidths.begin(),
        sheet.columnWidths.begin() + std::min<std::size_t>(sheet.columnWidths.size(), sheet.columns));
    Json& drawings = root["drawings"] = Json::array();
    for (const GreltDrawing& drawing : sheet.drawings) {
        Json item = {{"id", drawing.id},
                     {"area", {drawing.area.top, drawing.area.left, drawing.area.bottom, drawing.area.right}},
                     {"group", drawing.group}};
        if (!drawing.png.empty()) item["picture"] = core::encode_base64(drawing.png);
        drawings.push_back(std::move(item));
    }
    // Compact output with no indentation. Bytes that are not valid UTF-8 become the replacement
    // character; the default handler would throw and the save would fail.
    std::string bytes = root.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The size is known only once the text is built, pictures in base64 included. The limit is the
    // one parseGreltFile applies.
    if (bytes.size() > kMaxFileBytes)
        throw core::Exception(WString(u"The spreadsheet is too large for the platform's own format"));
    return bytes;
}

// The length is checked before the parser sees a byte. Every refusal from here on is a
// core::Exception.
GreltSheet parseGreltFile(std::string_view bytes) {
    if (bytes.size() > kMaxFileBytes) refuse("is larger than the platform reads");
    return sheetOf(parseBounded(bytes));
}

// Reads from the stream's present position unless fromStart is set. Refusals of the content leave
// as core::FileException with the same description, so callers handle bad content and failed
// reading alike.
GreltSheet readGreltFile(core::IRandomAccessStream* file, bool fromStart) {
    if (!file) throw core::FileException(WString(u"No spreadsheet file was given"));
    if (fromStart) file->seek(0);
    const std::uint64_t size = file->size(), at = file->position();
    try {
        // Only the bytes still ahead count, and they are measured before being loaded: size 100 at
        // position 40 leaves 60. The min keeps a position past the end from wrapping the unsigned
        // difference into a huge number; it gives 0.
        if (size - std::min(at, size) > kMaxFileBytes) refuse("is larger than the platform reads");
        return parseGreltFile(core::read_all(file));
    } catch (const core::FileException&) {
        // Caught ahead of the general handler so that a failure of the stream itself passes on
        // unchanged and is not wrapped anew.
        throw;
    } catch (const core::Exception& failure) {
        throw core::FileException(failure.description());
    }
}

}  // namespace host

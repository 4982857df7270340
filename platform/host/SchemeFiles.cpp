// The files of graphical and geographical schemes: JSON texts with a
// format marker and a version.
//
//   {"format": "graphical-scheme", "version": 1,
//    "items": [{"name": "Order", "rectangle": [left, top, right, bottom]}, ...],
//    "connections": [{"from": "Order", "to": "Invoice"}, ...]}         (optional)
//
//   {"format": "geo-scheme", "version": 1, "name": "Regions",          (name optional)
//    "regions": [{"name": "North", "polygon": [[x, y], [x, y], [x, y], ...]}, ...]}
//
// Names are unique without regard to case; rectangles lie within
// 0..kMaxSchemeFileCoordinate with left < right and top < bottom; a polygon
// has three points at least. Unknown members are refused, so that a file of
// a later version is not read as if it were this one.
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "PlatformServices.h"
#include "SchemeDocuments.h"
#include "host/Application.h"

namespace host {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Turns scheme files into descriptions and descriptions into files, for two JSON formats. Reading
// goes from a size-bounded read through the parse of the tree and its marker, version and member
// names to the entries one by one; the first fault ends it, and its text travels back through
// Fault into the exception. Writing builds a tree that keeps the order of its members and dumps
// it. Connections are item indexes in memory but names in the file, so items have to be known
// before connections are read or written.
constexpr const char* kGraphicalSchemeFormat = "graphical-scheme";
constexpr const char* kGeoSchemeFormat = "geo-scheme";
// Both the version written and the only one read. The refusal text in header() spells out "version
// 1" itself and has to change along with it.
constexpr std::int64_t kFileVersion = 1;
// The deepest nesting of either format is a point of a polygon (5 levels).
constexpr int kMaxJsonDepth = 6;

// Reports the first fault and stops the parse.
class Fault {
public:
    // Keeps a reference, so the caller's string must outlive this object.
    explicit Fault(std::string& text) : text_(text) {}
    // Always returns false, so a check can report and fail in one statement; functions that return
    // an optional or a pointer add the empty result after a comma. `where` is a prefix such as
    // "item 3: ", or empty for the root.
    bool operator()(const std::string& where, const std::string& what) {
        text_ = where + what;
        return false;
    }

private:
    std::string& text_;
};

// The JSON text as a tree, refused when it is no JSON or nests deeper than
// the formats do (the bound keeps the tree small whatever the text).
std::optional<Json> parseJson(std::string_view text, Fault& fault) {
    // A callback that returns false only drops values and gives no reason, so the flag records
    // why. The root starts at depth 0 and a point of a polygon at depth 4; an array or object that
    // starts at depth 6 sets the flag, and from then on nothing more is kept.
    bool tooDeep = false;
    const Json::parser_callback_t limit = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxJsonDepth)
            tooDeep = true;
        return !tooDeep;
    };
    // With exceptions turned off by the last argument, broken JSON gives a discarded value instead
    // of a throw.
    Json root = Json::parse(text, limit, false);
    // Tested before the discarded state, because dropping values for depth can discard the root
    // too and would then be reported as broken JSON.
    if (tooDeep) return fault("", "the text nests deeper than the format does"), std::nullopt;
    if (root.is_discarded()) return fault("", "the text is no JSON"), std::nullopt;
    return root;
}

bool onlyMembers(const Json& object, std::initializer_list<std::string_view> names, const std::string& where,
                 Fault& fault) {
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        for (const std::string_view name : names) known = known || key == name;
        if (!known) return fault(where, "the member \"" + key + "\" is not known");
    }
    return true;
}

// The marker and the version of the root object.
bool header(const Json& root, const char* format, Fault& fault) {
    if (!root.is_object()) return fault("", "the text is no JSON object");
    const auto marker = root.find("format");
    if (marker == root.end() || !marker->is_string() || marker->get<std::string>() != format)
        return fault("", std::string("the member \"format\" must be \"") + format + "\"");
    const auto version = root.find("version");
    // Passes only numbers written as integers: 1.0 is a floating-point value to the parser and is
    // refused.
    if (version == root.end() || !version->is_number_integer())
        return fault("", "the member \"version\" must be a whole number");
    if (version->get<std::int64_t>() != kFileVersion)
        return fault("", "version " + version->dump() + " is not read; this platform reads version 1");
    return true;
}

// The root object of a file of the format with only the members named.
std::optional<Json> parseRoot(std::string_view text, const char* format,
                              std::initializer_list<std::string_view> members, Fault& fault) {
    std::optional<Json> root = parseJson(text, fault);
    // The version is checked before the member names, so a file of a later version is refused for
    // its version and not for a member that it added.
    if (!root || !header(*root, format, fault) || !onlyMembers(*root, members, "", fault)) return std::nullopt;
    return root;
}

// A name unique among `names` (without regard to case).
std::optional<WString> uniqueName(const Json& object, std::set<WString, core::NoCaseLess>& names,
                                  const std::string& where, Fault& fault) {
    const auto it = object.find("name");
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return fault(where, "the member \"name\" must be a text that is not empty"), std::nullopt;
    WString name = WString::fromUtf8(it->get_ref<const std::string&>());
    // Measured on the converted text, not on its UTF-8 bytes.
    if (name.size() > kMaxSchemeNameLength)
        return fault(where, "a name is longer than " + std::to_string(kMaxSchemeNameLength) + " characters"),
               std::nullopt;
    // The insert both tests and records the name. The caller keeps one set for all entries of a
    // file, so "Order" followed by "ORDER" is refused.
    if (!names.insert(name).second)
        return fault(where, "the name \"" + it->get<std::string>() + "\" is given twice"), std::nullopt;
    return name;
}

// An array member of at most `limit` entries; absent gives an empty array when not required.
const Json* arrayMember(const Json& object, const char* name, std::size_t limit, bool required,
                        const std::string& where, Fault& fault) {
    // Static because its address is returned and has to stay valid after the call. Otherwise the
    // pointer leads into the caller's tree and lives as long as that does; null means that a fault
    // was reported.
    static const Json empty = Json::array();
    const auto it = object.find(name);
    if (it == object.end()) {
        if (required) return fault(where, std::string("the member \"") + name + "\" is missing"), nullptr;
        return &empty;
    }
    if (!it->is_array() || it->size() > limit)
        return fault(where, std::string("the member \"") + name + "\" must be an array of at most " +
                                std::to_string(limit) + " entries"),
               nullptr;
    return &*it;
}

std::optional<SchemeItemDescription> schemeItem(const Json& entry, std::set<WString, core::NoCaseLess>& names,
                                                const std::string& where, Fault& fault) {
    if (!entry.is_object()) return fault(where, "an item must be a JSON object"), std::nullopt;
    if (!onlyMembers(entry, {"name", "rectangle"}, where, fault)) return std::nullopt;
    SchemeItemDescription item;
    const std::optional<WString> name = uniqueName(entry, names, where, fault);
    if (!name) return std::nullopt;
    item.name = *name;
    const auto corners = entry.find("rectangle");
    if (corners == entry.end() || !corners->is_array() || corners->size() != 4)
        return fault(where, "the member \"rectangle\" must be [left, top, right, bottom]"), std::nullopt;
    std::int32_t values[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const Json& value = (*corners)[i];
        // The type is tested first, since get() throws on a value that is no number. An unsigned
        // value too large for 64 signed bits turns negative in the conversion and fails the lower
        // bound.
        if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
            value.get<std::int64_t>() > kMaxSchemeFileCoordinate)
            return fault(where, "a corner must be a whole number from 0 to " +
                                    std::to_string(kMaxSchemeFileCoordinate)),
                   std::nullopt;
        // The narrowing relies on the range check above, so the coordinate limit has to fit 32
        // bits.
        values[i] = static_cast<std::int32_t>(value.get<std::int64_t>());
    }
    // Strict on both axes, so an empty rectangle is refused: [10, 10, 10, 50] fails because left
    // equals right.
    if (values[0] >= values[2] || values[1] >= values[3])
        return fault(where, "a rectangle needs left < right and top < bottom"), std::nullopt;
    item.left = values[0], item.top = values[1], item.right = values[2], item.bottom = values[3];
    return item;
}

// The index of the item a connection's end names.
std::optional<std::uint32_t> connectionEnd(const Json& entry, const char* end,
                                           const std::vector<SchemeItemDescription>& items,
                                           const std::string& where, Fault& fault) {
    // Searches the items already read and returns a position in that list, so the list must not be
    // reordered afterwards. Names are unique without regard to case, which leaves one possible
    // match.
    const auto it = entry.find(end);
    if (it == entry.end() || !it->is_string())
        return fault(where, std::string("the member \"") + end + "\" must name an item"), std::nullopt;
    const WString name = WString::fromUtf8(it->get_ref<const std::string&>());
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].name.equalsNoCase(name)) return static_cast<std::uint32_t>(i);
    return fault(where, "no item is named \"" + it->get<std::string>() + "\""), std::nullopt;
}

// Reads one region. `points` is the caller's running total over all regions, so a file is bounded
// as a whole as well as per polygon.
std::optional<GeoSchemeAreaDescription> geoRegion(const Json& entry, std::set<WString, core::NoCaseLess>& names,
                                                  std::size_t& points, const std::string& where, Fault& fault) {
    if (!entry.is_object()) return fault(where, "a region must be a JSON object"), std::nullopt;
    if (!onlyMembers(entry, {"name", "polygon"}, where, fault)) return std::nullopt;
    GeoSchemeAreaDescription area;
    const std::optional<WString> name = uniqueName(entry, names, where, fault);
    if (!name) return std::nullopt;
    area.name = *name;
    const Json* polygon = arrayMember(entry, "polygon", kMaxSchemeFileRegionPoints, true, where, fault);
    if (!polygon) return std::nullopt;
    if (polygon->size() < 3) return fault(where, "a polygon needs three points at least"), std::nullopt;
    // Added and tested before the coordinates are read, so a region that breaks the total is
    // refused without its points being copied.
    points += polygon->size();
    if (points > kMaxSchemeFilePoints)
        return fault(where, "the regions have more than " + std::to_string(kMaxSchemeFilePoints) + " points"),
               std::nullopt;
    for (const Json& point : *polygon) {
        // Whole and fractional numbers both pass here, unlike the corners of a rectangle.
        if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number())
            return fault(where, "a point of a polygon must be [x, y]"), std::nullopt;
        const double x = point[0].get<double>(), y = point[1].get<double>();
        // The finite test is needed beside the range test: a comparison with NaN is false, so NaN
        // would pass the range test alone. The message states the limit as literal text and has to
        // follow kMaxGeoCoordinate.
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kMaxGeoCoordinate ||
            std::fabs(y) > kMaxGeoCoordinate)
            return fault(where, "a coordinate must be a number from -1e9 to 1e9"), std::nullopt;
        area.points.push_back({x, y});
    }
    return area;
}

// The UTF-8 text of a JSON tree (a name that is no valid UTF-16 is written with replacements).
std::string dumpFile(const OrderedJson& root) {
    // Indents by one tab per level and leaves non-ASCII characters unescaped. The default error
    // handler would throw on invalid UTF-8 instead of replacing it.
    return root.dump(1, '\t', false, OrderedJson::error_handler_t::replace) + "\n";
}

// Reads from the stream's current position, without a seek, until a read gives 0 bytes. A missing
// stream and an oversized file both end in core::FileException.
std::string readBoundedFile(core::IRandomAccessStream* file) {
    if (!file) throw core::FileException(platformText("IDS_SCHEME_FILE_MISSING", u"There is no file to read"));
    std::string bytes;
    char buffer[16384];
    while (const std::size_t n = file->read(buffer, sizeof buffer)) {
        // Tested before the append, so the text in memory never grows past the limit; a file of
        // exactly the limit is accepted.
        if (bytes.size() + n > kMaxSchemeFileBytes)
            throw core::FileException(substitute(
                platformText("IDS_SCHEME_FILE_TOO_LARGE", u"The scheme file is larger than %s bytes"),
                {core::toWString(static_cast<std::uint64_t>(kMaxSchemeFileBytes))}));
        bytes.append(buffer, n);
    }
    return bytes;
}

// The scheme that `parse` makes of the file; core::FileException with the
// text of `key` and what is wrong when it makes none.
template <class Scheme>
Scheme readSchemeFile(core::IRandomAccessStream* file,
                      std::optional<Scheme> (*parse)(std::string_view, std::string&), std::string_view key,
                      std::u16string_view fallback) {
    // Filled by `parse` when it refuses the text, then put in place of "%s" in the message.
    std::string fault;
    std::optional<Scheme> scheme = parse(readBoundedFile(file), fault);
    if (!scheme) throw core::FileException(substitute(platformText(key, fallback), {WString::fromUtf8(fault)}));
    return std::move(*scheme);
}

}  // namespace

// Gives the scheme or nothing; on failure `faultText` holds the first fault, and the partly filled
// content is dropped.
std::optional<GraphicalSchemeContent> parseGraphicalScheme(std::string_view json, std::string& faultText) {
    Fault fault(faultText);
    const std::optional<Json> root = parseRoot(json, kGraphicalSchemeFormat, {"format", "version", "items", "connections"}, fault);
    if (!root) return std::nullopt;
    GraphicalSchemeContent content;
    const Json* items = arrayMember(*root, "items", kMaxSchemeFileItems, true, "", fault);
    if (!items) return std::nullopt;
    std::set<WString, core::NoCaseLess> names;
    for (const Json& entry : *items) {
        // The entry's number counts from 1 and comes from the items accepted so far: with two
        // accepted, the next one is "item 3: ".
        const std::string where = "item " + std::to_string(content.items.size() + 1) + ": ";
        std::optional<SchemeItemDescription> item = schemeItem(entry, names, where, fault);
        if (!item) return std::nullopt;
        content.items.push_back(std::move(*item));
    }
    // Not required: an absent member gives an empty array, so the loop below does nothing.
    const Json* connections = arrayMember(*root, "connections", kMaxSchemeFileConnections, false, "", fault);
    if (!connections) return std::nullopt;
    for (const Json& entry : *connections) {
        const std::string where = "connection " + std::to_string(content.connections.size() + 1) + ": ";
        if (!entry.is_object()) return fault(where, "a connection must be a JSON object"), std::nullopt;
        if (!onlyMembers(entry, {"from", "to"}, where, fault)) return std::nullopt;
        // Resolved against the complete item list, so it doesn't matter whether "connections"
        // stands before "items" in the text.
        const std::optional<std::uint32_t> from = connectionEnd(entry, "from", content.items, where, fault);
        if (!from) return std::nullopt;
        const std::optional<std::uint32_t> to = connectionEnd(entry, "to", content.items, where, fault);
        if (!to) return std::nullopt;
        // Compares indexes, not texts, so "Order" to "ORDER" counts as the same item.
        if (*from == *to) return fault(where, "a connection joins two different items"), std::nullopt;
        content.connections.push_back({*from, *to});
    }
    return content;
}

std::optional<GeoSchemeDescription> parseGeoScheme(std::string_view json, std::string& faultText) {
    Fault fault(faultText);
    const std::optional<Json> root = parseRoot(json, kGeoSchemeFormat, {"format", "version", "name", "regions"}, fault);
    if (!root) return std::nullopt;
    GeoSchemeDescription scheme;
    // The scheme's own name may be empty, unlike a region's, and does not enter the set of names,
    // so a region may bear the same one.
    if (const auto name = root->find("name"); name != root->end()) {
        if (!name->is_string()) return fault("", "the member \"name\" must be a text"), std::nullopt;
        scheme.name = WString::fromUtf8(name->get_ref<const std::string&>());
        if (scheme.name.size() > kMaxSchemeNameLength)
            return fault("", "a name is longer than " + std::to_string(kMaxSchemeNameLength) + " characters"),
                   std::nullopt;
    }
    const Json* regions = arrayMember(*root, "regions", kMaxSchemeFileRegions, true, "", fault);
    if (!regions) return std::nullopt;
    std::set<WString, core::NoCaseLess> names;
    // Shared by all calls of geoRegion below; resetting it per region would undo the limit on the
    // whole file.
    std::size_t points = 0;
    for (const Json& entry : *regions) {
        const std::string where = "region " + std::to_string(scheme.areas.size() + 1) + ": ";
        std::optional<GeoSchemeAreaDescription> area = geoRegion(entry, names, points, where, fault);
        if (!area) return std::nullopt;
        scheme.areas.push_back(std::move(*area));
    }
    return scheme;
}

std::vector<GeoPoint> geoAreaCorners(const GeoSchemeAreaDescription& area) {
    const std::vector<GeoPoint>& points = area.points;
    // A box is stored as two opposite corners and expanded to four in order around it: (0, 0) and
    // (4, 3) give (0, 0), (4, 0), (4, 3), (0, 3). Other areas keep their points as stored.
    if (area.box && points.size() == 2)
        return {points[0], {points[1].x, points[0].y}, points[1], {points[0].x, points[1].y}};
    return points;
}

// Checks none of the parser's limits, so the content must already keep them if the file is to be
// read again.
std::string writeGraphicalScheme(const GraphicalSchemeContent& content) {
    // Made an array explicitly: a default JSON value is null, and a scheme without items would
    // then be written as null, which the parser refuses.
    OrderedJson items = OrderedJson::array();
    for (const SchemeItemDescription& item : content.items)
        items.push_back({{"name", item.name.toUtf8()}, {"rectangle", {item.left, item.top, item.right, item.bottom}}});
    OrderedJson root = {{"format", kGraphicalSchemeFormat}, {"version", kFileVersion}, {"items", std::move(items)}};
    // Left out when there are none, which the parser reads as an empty list.
    if (!content.connections.empty()) {
        OrderedJson connections = OrderedJson::array();
        // Turns the indexes back into names; at() throws std::out_of_range for an index that has
        // no item.
        for (const SchemeConnection& connection : content.connections)
            connections.push_back({{"from", content.items.at(connection.from).name.toUtf8()},
                                   {"to", content.items.at(connection.to).name.toUtf8()}});
        root["connections"] = std::move(connections);
    }
    return dumpFile(root);
}

std::string writeGeoScheme(const GeoSchemeDescription& scheme) {
    OrderedJson regions = OrderedJson::array();
    for (const GeoSchemeAreaDescription& area : scheme.areas) {
        OrderedJson polygon = OrderedJson::array();
        // The format knows only polygons, so a box is written as its four corners. The two numbers
        // in braces become a nested array [x, y].
        for (const GeoPoint& point : geoAreaCorners(area)) polygon.push_back({point.x, point.y});
        regions.push_back({{"name", area.name.toUtf8()}, {"polygon", std::move(polygon)}});
    }
    OrderedJson root = {{"format", kGeoSchemeFormat}, {"version", kFileVersion}};
    // Members are written in the order they are added, so the name has to be set before the
    // regions to stand ahead of them.
    if (!scheme.name.empty()) root["name"] = scheme.name.toUtf8();
    root["regions"] = std::move(regions);
    return dumpFile(root);
}

GraphicalSchemeContent readGraphicalSchemeFile(core::IRandomAccessStream* file) {
    return readSchemeFile(file, parseGraphicalScheme, "IDS_GRAPHICAL_SCHEME_FILE_REFUSED",
                          u"The file is no graphical scheme: %s");
}

GeoSchemeDescription readGeoSchemeFile(core::IRandomAccessStream* file) {
    return readSchemeFile(file, parseGeoScheme, "IDS_GEO_SCHEME_FILE_REFUSED", u"The file is no geographical scheme: %s");
}

}  // namespace host

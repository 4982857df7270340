// Documents a user opens from files and keeps in the temporary storage:
// graphical schemes (".grs"), geographical schemes (".geo") and picture
// objects. Both scheme files are JSON texts of their own: a format marker,
// a version, and the scheme's items or regions (SchemeFiles.cpp).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Component.h"
#include "core/Streams.h"
#include "core/Strings.h"
#include "host/ApplicationConfiguration.h"
#include "host/Charts.h"

namespace host {

// A line from one item of a graphical scheme to another (their indexes).
struct SchemeConnection {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    bool operator==(const SchemeConnection&) const = default;
};

// What a graphical scheme shows: named rectangles, and connections between them.
struct GraphicalSchemeContent {
    std::vector<SchemeItemDescription> items;
    std::vector<SchemeConnection> connections;
};

// The bounds of the scheme files.
inline constexpr std::size_t kMaxSchemeFileBytes = 4u * 1024 * 1024;
inline constexpr std::size_t kMaxSchemeFileItems = 1000;        // items of a graphical scheme
inline constexpr std::size_t kMaxSchemeFileConnections = 4000;  // connections of a graphical scheme
inline constexpr std::int32_t kMaxSchemeFileCoordinate = 100000;
inline constexpr std::size_t kMaxSchemeFileRegions = 1000;      // regions of a geographical scheme
inline constexpr std::size_t kMaxSchemeFileRegionPoints = 4096;
inline constexpr std::size_t kMaxSchemeFilePoints = 200000;     // points of all regions together
inline constexpr double kMaxGeoCoordinate = 1e9;                // in absolute value
inline constexpr std::size_t kMaxSchemeNameLength = 256;        // UTF-16 units of an item's or a region's name

// The scheme that a file's JSON text describes; nullopt with `fault` telling
// what is wrong when it describes none.
std::optional<GraphicalSchemeContent> parseGraphicalScheme(std::string_view json, std::string& fault);
std::optional<GeoSchemeDescription> parseGeoScheme(std::string_view json, std::string& fault);
// The JSON text of a scheme's file; its parse gives the scheme again (the
// areas of a geographical scheme given as boxes become four-point polygons).
std::string writeGraphicalScheme(const GraphicalSchemeContent& content);
std::string writeGeoScheme(const GeoSchemeDescription& scheme);

// The polygon of an area: its points, or the four corners of its box.
std::vector<GeoPoint> geoAreaCorners(const GeoSchemeAreaDescription& area);

// The scheme of a file read from its position to its end; a file larger
// than kMaxSchemeFileBytes, or one that holds no scheme, raises core::FileException.
GraphicalSchemeContent readGraphicalSchemeFile(core::IRandomAccessStream* file);
GeoSchemeDescription readGeoSchemeFile(core::IRandomAccessStream* file);

// The content a graphical-scheme reader read (IGraphicalScheme::takeContent
// takes it from there).
struct IGraphicalSchemeContentSource : core::IUnknown {
    static constexpr Guid iid = core::guid("1E846CC5-3C7B-4A18-981E-46D63D50DA29");
    // Null when the reader has read no scheme.
    virtual std::shared_ptr<const GraphicalSchemeContent> getContent() = 0;
};

// The documents as objects; each answers core::IStorableValue with a kind of its own.
ComPtr<IGraphicalScheme> createGraphicalScheme(GraphicalSchemeContent content);
ComPtr<IGeoScheme> createGeoScheme(GeoSchemeDescription scheme);

// Instance creators of the class records (kGraphicalSchemeClsid,
// kGraphicalSchemeReaderClsid, kGeoSchemeClsid, kPictureObjectClsid).
core::Result createGraphicalSchemeInstance(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createGraphicalSchemeReaderInstance(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createGeoSchemeInstance(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createPictureObjectInstance(core::IUnknown* outer, const Guid& iid, void** out);

// The storable kinds of the documents and their readers (null for data
// that is no document of the kind).
inline constexpr const char* kGraphicalSchemeKind = "graphicalScheme";
inline constexpr const char* kGeoSchemeKind = "geoScheme";
inline constexpr const char* kPictureObjectKind = "pictureObject";
ComPtr<core::IUnknown> readStoredGraphicalScheme(std::string_view data);
ComPtr<core::IUnknown> readStoredGeoScheme(std::string_view data);
ComPtr<core::IUnknown> readStoredPictureObject(std::string_view data);
// Registers the three kinds with core::register_value_kind.
void registerDocumentValueKinds();

}  // namespace host

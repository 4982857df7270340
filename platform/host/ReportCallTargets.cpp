// The call target's operations of the report resources on the demo
// platform: PDF documents, print batches and external data processors are
// not available (no such component or runtime here); a geographical-scheme
// query answers the areas of a scheme of the configuration; the
// external-data-source manager records the seance's connections.
#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "PlatformServices.h"
#include "ReportServices.h"
#include "core/EDBException.h"
#include "core/Value.h"
#include "coreqx/Counted.h"
#include "host/Desktop.h"

namespace host {

namespace {

Value textValue(const WString& text) { return Value(ComPtr<core::IUnknown>(core::create_text_value(text).get())); }

// The shortest text that reads back as the same double.
Value numberValue(double number) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    const WString text = error == std::errc() ? WString::fromAscii(std::string_view(buffer, end - buffer)) : WString(u"0");
    return Value(ComPtr<core::IUnknown>(core::create_number_value(core::Numeric::fromString(text)).get()));
}

ComPtr<IValueStructure> newStructure() { return core::createObject<IValueStructure>(IValueStructure::clsid); }
ComPtr<IValueArray> newArray() { return core::createObject<IValueArray>(IValueArray::clsid); }

// The smallest rectangle around the area (left, bottom, right, top).
GeoRectangle boundsOf(const GeoSchemeAreaDescription& area) {
    GeoRectangle bounds{area.points.front().x, area.points.front().y, area.points.front().x, area.points.front().y};
    for (const GeoPoint& point : area.points) {
        bounds.left = std::min(bounds.left, point.x);
        bounds.right = std::max(bounds.right, point.x);
        bounds.bottom = std::min(bounds.bottom, point.y);
        bounds.top = std::max(bounds.top, point.y);
    }
    return bounds;
}

// Whether the area's bounds meet the viewport (whose top and bottom may come in either order).
bool meets(const GeoSchemeAreaDescription& area, const GeoRectangle& viewport) {
    const GeoRectangle bounds = boundsOf(area);
    const double low = std::min(viewport.top, viewport.bottom), high = std::max(viewport.top, viewport.bottom);
    const double left = std::min(viewport.left, viewport.right), right = std::max(viewport.left, viewport.right);
    return bounds.left <= right && left <= bounds.right && bounds.bottom <= high && low <= bounds.top;
}

// {Name, Kind ("Polygon" or "Box"), Points: [{X, Y}]}
Value areaValue(const GeoSchemeAreaDescription& area) {
    const auto points = newArray();
    for (const GeoPoint& point : area.points) {
        const auto pair = newStructure();
        pair->insert(u"X", numberValue(point.x));
        pair->insert(u"Y", numberValue(point.y));
        points->add(Value(ComPtr<core::IUnknown>(pair.get())));
    }
    const auto value = newStructure();
    value->insert(u"Name", textValue(area.name));
    value->insert(u"Kind", textValue(area.box ? WString(u"Box") : WString(u"Polygon")));
    value->insert(u"Points", Value(ComPtr<core::IUnknown>(points.get())));
    return Value(ComPtr<core::IUnknown>(value.get()));
}

// The answer of a query: a structure value whose areas stay in memory, so
// that its data has nothing to hold open while it is written.
class GeoSchemeResult final : public core::Counted<IValueStructure, IGeoSchemeData> {
public:
    explicit GeoSchemeResult(ComPtr<IValueStructure> value) : value_(std::move(value)) {}
    void insert(const WString& name, const Value& value) override { value_->insert(name, value); }
    bool property(const WString& name, Value& value) override { return value_->property(name, value); }
    std::uint32_t count() override { return value_->count(); }
    bool at(std::uint32_t index, WString& name, Value& value) override { return value_->at(index, name, value); }
    void open() override {}
    void close() override {}

private:
    ComPtr<IValueStructure> value_;
};

NString connectionName(const WString& sourceName) {
    return NString("externalDataSource/") + sourceName.toLower().toUtf8();
}

const ExternalDataSourceDescription& knownSource(const ApplicationConfiguration& configuration, const WString& name) {
    if (const ExternalDataSourceDescription* source = configuration.findExternalDataSource(name)) return *source;
    throw core::EDBException::notFound(
        substitute(platformText("IDS_EDB_EXTDATASOURCE_UNKNOWN", u"External data source not found: %s"), {name}), name);
}

ComPtr<ISettingsStorage> seanceStorage(IInfoBaseContext* context) {
    ComPtr<ISettingsStorage> storage = context ? context->getSettingsStorage() : nullptr;
    if (!storage)
        throw core::Exception(platformText("IDS_EDB_NO_SEANCE", u"External data sources are connected in a session only"));
    return storage;
}

}  // namespace

void raisePdfNotAvailable() {
    throw core::Exception(platformText("IDS_PDF_NOT_AVAILABLE", u"PDF documents are not available on this server"));
}

void raisePrintBatchesNotAvailable() {
    throw core::Exception(platformText("IDS_PRINT_BATCH_NOT_AVAILABLE", u"Print batches are not available on this server"));
}

void raiseExternalDataProcessorsNotAvailable() {
    throw core::Exception(platformText("IDS_EXTERNAL_DATA_PROCESSOR_NOT_AVAILABLE",
                                       u"External data processors are not available on this server"));
}

ComPtr<core::IUnknown> queryGeoScheme(std::shared_ptr<const ApplicationConfiguration> configuration,
                                      const GeoSchemeQuery& query, const WString& schemeName) {
    const GeoSchemeDescription* scheme = nullptr;
    if (!schemeName.empty()) scheme = configuration->findGeoScheme(schemeName);
    else if (!configuration->geoSchemes.empty()) scheme = &configuration->geoSchemes.front();
    if (!scheme)
        throw core::Exception(substitute(
            platformText("IDS_GEOSCHEME_NOT_FOUND", u"The configuration has no geographical scheme %s"), {schemeName}));
    const auto areas = newArray();
    for (const GeoSchemeAreaDescription& area : scheme->areas)
        if (query.viewport.isEmpty() || meets(area, query.viewport)) areas->add(areaValue(area));
    const auto value = newStructure();
    value->insert(u"Scheme", textValue(scheme->name));
    value->insert(u"Areas", Value(ComPtr<core::IUnknown>(areas.get())));
    return ComPtr<core::IUnknown>(core::makeObject<GeoSchemeResult, IValueStructure>(value).get());
}

void connectExternalDataSource(IInfoBaseContext* context, const ApplicationConfiguration& configuration,
                               const WString& name) {
    const ExternalDataSourceDescription& source = knownSource(configuration, name);
    seanceStorage(context)->put(connectionName(source.name), core::create_text_value(source.name).get());
}

void disconnectExternalDataSource(IInfoBaseContext* context, const ApplicationConfiguration& configuration,
                                  const WString& name) {
    const ExternalDataSourceDescription& source = knownSource(configuration, name);
    seanceStorage(context)->put(connectionName(source.name), nullptr);
}

bool isExternalDataSourceConnected(IInfoBaseContext* context, const WString& name) {
    const ComPtr<ISettingsStorage> storage = context ? context->getSettingsStorage() : nullptr;
    return storage && storage->get(connectionName(name));
}

}  // namespace host

#include "servers/geoscheme/GeoSchemeQueryCommand.h"

#include <vector>

#include "host/ReportDocuments.h"
#include "servers/shared/CallTargetCommand.h"

namespace zorvcore {
namespace {

// What the serializer reads of the body: the query, the scheme's name, the
// marked points and the query's options.
struct GeoSchemeRequest {
    host::GeoSchemeQuery query;
    WString schemeName;
    std::vector<host::GeoSchemeQueryEntry> points;
    std::uint32_t options = 0;
};

struct Query : CallTargetCommand<Query, host::IGeoSchemeSerializer, GeoSchemeRequest, core::ComPtr<core::IUnknown>> {
    static constexpr auto serializer = &host::ICallSerializers::getGeoSchemeSerializer;
    static constexpr auto read = [](host::IGeoSchemeSerializer* serializer, host::IDataObjectFactory* factory,
                                    xml2::IXmlReader* reader, kebo::IKeboSerializationContext* context,
                                    GeoSchemeRequest& request) {
        serializer->readQuery(factory, reader, context, request.query, request.schemeName, request.points,
                              request.options);
    };
    static constexpr auto call = [](host::ICallTarget* target, GeoSchemeRequest& request,
                                    core::ComPtr<core::IUnknown>& result) {
        target->queryGeoScheme(result, request.query, request.schemeName, request.points, request.options);
    };
    // A result with data keeps it open while it is written; it is closed
    // also when the writing fails.
    static constexpr auto aroundWrite = [](const core::ComPtr<core::IUnknown>& result, const auto& write) {
        const auto data = core::query<host::IGeoSchemeData>(result.get());
        if (!data) return write();
        data->open();
        try {
            write();
        } catch (...) {
            data->close();
            throw;
        }
        data->close();
    };
    static constexpr Options options{.callTarget = CallTargetTaken::BeforeSerializers, .simpleResult = true};
};

}  // namespace

void GeoSchemeQueryCommand::query(zorv::IRequestContext* context) { Query::run(context); }

}  // namespace zorvcore

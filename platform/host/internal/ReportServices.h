// The application runtime's stand-ins of the report resources: the
// serializers of their records (ReportSerializers.cpp)
// and the call target's operations (ReportCallTargets.cpp). The demo platform
// has no PDF component and no print or external-processor runtime: those
// operations raise core::Exception saying so, after the serializers have
// read the records.
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "core/Component.h"
#include "host/ApplicationConfiguration.h"
#include "host/InfoBase.h"
#include "host/ReportDocuments.h"

namespace host {

ComPtr<IPdfSerializer> createPdfSerializer();
ComPtr<IPrintBatchSerializer> createPrintBatchSerializer();
ComPtr<IQueryWizardSerializer> createQueryWizardSerializer();
ComPtr<IGeoSchemeSerializer> createGeoSchemeSerializer();

[[noreturn]] void raisePdfNotAvailable();
[[noreturn]] void raisePrintBatchesNotAvailable();
[[noreturn]] void raiseExternalDataProcessorsNotAvailable();

// The areas of the named scheme of the configuration (its first scheme for
// an empty name) that meet the query's viewport (all of them without one):
// a structure value {Scheme, Areas: [{Name, Kind, Points: [{X, Y}]}]}
// that also offers IGeoSchemeData. An unknown scheme raises core::Exception.
ComPtr<core::IUnknown> queryGeoScheme(std::shared_ptr<const ApplicationConfiguration> configuration,
                                      const GeoSchemeQuery& query, const WString& schemeName);

// The external-data-source manager: the seance of the context records the
// connection of a source of the configuration under "externalDataSource/<name>"
// in its storage; an unknown name raises core::EDBException naming it.
void connectExternalDataSource(IInfoBaseContext* context, const ApplicationConfiguration& configuration,
                               const WString& name);
void disconnectExternalDataSource(IInfoBaseContext* context, const ApplicationConfiguration& configuration,
                                  const WString& name);
// Whether the context's seance holds a connection to the source.
bool isExternalDataSourceConnected(IInfoBaseContext* context, const WString& name);

}  // namespace host

/*
 * Holds the fixed table that pairs resource paths with server class ids and turns a row into the
 * path to bind. ResourceRegistrar::registerAll walks urlMap() from first to last, asks urlMapPath
 * for each row's path and creates a server from the row's class id. Unbinding does not read the
 * table: the registrar keeps the path strings it bound.
 */
#include "module/UrlMap.h"

#include "core/Constants.h"
#include "module/ServerClassIds.h"

namespace zorvcore {
namespace {

// Ids of the module's own servers come from ServerClassIds.h, while the seven host classes are
// given here as literal GUIDs. Each row yields its own server object.
const std::vector<UrlMapRow> g_urlMap = {
    {u"/qorsys", core::guid("76CC0D06-12D0-4C49-B20A-865B52281704")},  // a class of the host
    {u"/qorib", CLSID_PontrelInfoBaseServerImpl},  // the root resource
    {u"/qorib/modules", CLSID_PontrelInfoBaseModulesServer},
    {u"/qorib/dlist", CLSID_PontrelDynamicListServerImpl},
    {u"/qorib/geoscheme", CLSID_PontrelGeoSchemeServerImpl},
    {u"/qorib/dcs", CLSID_PontrelDataCompositionServerImpl},
    {u"/qorib/grelt", CLSID_PontrelGreltServerImpl},
    {u"/qorib/uobjects", CLSID_PontrelUObjectsServerImpl},
    {u"/qorib/misc", CLSID_PontrelMiscServerImpl},
    {u"/qorib/usrcss", core::guid("640D892D-6EB8-4469-AF23-F6D98F1ADBD7")},  // a class of the host
    {u"/qorib/files", CLSID_PontrelInfoBaseFilesServer},
    {u"/qorib/cmi", CLSID_PontrelCmiServerImpl},
    {u"/qorib/pictureCollection", CLSID_PontrelPictureCollectionServerImpl},
    {u"/qorib/userSettings", CLSID_PontrelUserSettingsServerImpl},
    {u"/qorib/logForm", CLSID_PontrelLogFormServerImpl},
    {u"/qorib/favorites", CLSID_PontrelFavoritesServerImpl},
    {u"/qorib/history", CLSID_PontrelHistoryServerImpl},
    {u"/qorib/funcoption", CLSID_PontrelFuncOptionServerImpl},
    {u"/qorib/data", CLSID_PontrelDataServer},
    {u"/qorib/metadata", CLSID_PontrelHelpServerMetadata},
    {u"/qorib/tempstorage", CLSID_PontrelTempStorageServer},
    {u"/qorib/help", CLSID_PontrelHelpServer},
    {u"/qorib/formpict", CLSID_PontrelFormPictureServer},
    {u"/qorib/convertPicture", CLSID_PontrelConvertPictureServerImpl},
    {u"/qorib/getPictureFrameCount", CLSID_PontrelPictureFrameCountServerImpl},
    {u"/qorib/eds", CLSID_PontrelExternalDataSourceServerImpl},
    {u"/qorib/representablebatch", CLSID_PontrelRepresentableBatchServerImpl},
    {u"/qorib/querywizard", CLSID_PontrelQueryWizardServerImpl},
    {u"/qorib/mobile", CLSID_PontrelMobileServerImpl},
    {u"/qorib/tamb", CLSID_PontrelCollaborationServerImpl},
    {nullptr, CLSID_PontrelAnsServer},  // the analytics-system proxy
    {u"/qorib/chart", CLSID_PontrelChartServerImpl},
    {u"/qorib/pdf", CLSID_PontrelPdfServerImpl},
    {u"/", core::guid("296629DF-E1E9-49BE-9562-BB7CA2286E80")},  // a class of the host
    {u"/scripts", core::guid("DB696E09-8124-4FC5-ACB2-3DC1E39A32D2")},  // a class of the host
    {u"/html", core::guid("93832228-6CD2-4A90-824B-B6446C1F2831")},  // a class of the host
    {u"/css", core::guid("4915BFE7-A304-4653-8431-2B29A944295E")},  // a class of the host
    {u"/branding", core::guid("BCE249A4-2D97-44E5-B2FF-EFDD8735577D")},  // a class of the host
    {u"/qorib/debug", CLSID_DebuggerPontrelServerImpl},  // the debugger relay
    {u"/qorib/test", CLSID_PontrelTestServerImpl},
    {u"/qorib/helpservice", CLSID_PontrelHelpServiceServerImpl},
    {u"/ws", CLSID_PontrelWebServiceServerImpl},  // web services
    {u"/odata", CLSID_PontrelODataServer},
    {u"/hs", CLSID_PontrelHttpServiceServer},  // HTTP services
};

}  // namespace

// The vector is const and lives until the library's static destructors run, so callers may keep
// references to its rows.
const std::vector<UrlMapRow>& urlMap() { return g_urlMap; }

// Returns a string by value, since the path of a null row is composed on each call.
core::WString urlMapPath(const UrlMapRow& row) {
    // Rows with a literal path end here unchanged; the null row goes on to the composed path.
    if (row.path) return row.path;
    std::u16string_view base(core::kANSBasePath);
    // Drops one leading slash so that the slash added below is not doubled: a base of "/abc" and a
    // base of "abc" both give "/abc".
    if (base.starts_with(u'/')) base.remove_prefix(1);
    return core::WString(u"/") + core::WString(base);
}

}  // namespace zorvcore

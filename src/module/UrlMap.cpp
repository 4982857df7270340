#include "module/UrlMap.h"

#include "core/Constants.h"

namespace zorvcore {
namespace {

const std::vector<UrlMapRow> g_urlMap = {
    {u"/qorsys", core::guid("76CC0D06-12D0-4C49-B20A-865B52281704")},  // a class of the host
    {u"/qorib", core::guid("1EA7822A-7478-44E2-A3B5-F3A33134D141")},  // PontrelInfoBaseServerImpl, the root resource
    {u"/qorib/modules", core::guid("280EE3A0-F0D8-43AB-974D-53BB770548AB")},  // PontrelInfoBaseModulesServer
    {u"/qorib/dlist", core::guid("17C9140D-C5A8-488C-9D72-8653852242FB")},  // PontrelDynamicListServerImpl
    {u"/qorib/geoscheme", core::guid("1C4578B1-240C-4BA3-A7AB-46B572283A16")},  // PontrelGeoSchemeServerImpl
    {u"/qorib/dcs", core::guid("909E6459-45AF-4F40-8FFB-EEBA60716114")},  // PontrelDataCompositionServerImpl
    {u"/qorib/grelt", core::guid("B6A58335-92B5-43FE-86DE-E9931E679D4E")},  // PontrelGreltServerImpl
    {u"/qorib/uobjects", core::guid("1317456A-2F53-45CD-8B2F-01A1B7305269")},  // PontrelUObjectsServerImpl
    {u"/qorib/misc", core::guid("95343D81-DE88-4241-A531-16F0EF37BA4A")},  // PontrelMiscServerImpl
    {u"/qorib/usrcss", core::guid("640D892D-6EB8-4469-AF23-F6D98F1ADBD7")},  // a class of the host
    {u"/qorib/files", core::guid("B21A116E-E65E-4A89-8B8F-2C2BFE941575")},  // PontrelInfoBaseFilesServer
    {u"/qorib/cmi", core::guid("DB3B4737-3CEB-4D12-8F63-C55CA0D3585D")},  // PontrelCmiServerImpl
    {u"/qorib/pictureCollection", core::guid("CAB839B6-C2A9-43B2-B434-F3A2E4212A2B")},  // PontrelPictureCollectionServerImpl
    {u"/qorib/userSettings", core::guid("EC9477AA-E8D9-4206-B365-D933BD3F14BA")},  // PontrelUserSettingsServerImpl
    {u"/qorib/logForm", core::guid("1E97DAC9-FA1A-4E40-8B3D-842FDC215B72")},  // PontrelLogFormServerImpl
    {u"/qorib/favorites", core::guid("EFF7D6B3-C84E-47A0-BB05-0D3778ABF171")},  // PontrelFavoritesServerImpl
    {u"/qorib/history", core::guid("45C7FD27-006A-46C9-B737-F34945868D4F")},  // PontrelHistoryServerImpl
    {u"/qorib/funcoption", core::guid("52F722B1-2AF3-4E25-843A-B0DA7BCBB782")},  // PontrelFuncOptionServerImpl
    {u"/qorib/data", core::guid("5E9726A8-ED76-4BB2-BEE9-C37051CFE1B6")},  // PontrelDataServer
    {u"/qorib/metadata", core::guid("05F3ADBF-0EC8-497A-8159-25A0655CCAEC")},  // PontrelHelpServer under a second class id
    {u"/qorib/tempstorage", core::guid("60EDE362-B034-40F0-9D50-B440F89424CB")},  // PontrelTempStorageServer
    {u"/qorib/help", core::guid("0E441AA6-E0AF-437B-91D6-521257B0A477")},  // PontrelHelpServer
    {u"/qorib/formpict", core::guid("7FE056C3-0733-45E6-A57F-7B5EC9670B1D")},  // PontrelFormPictureServer
    {u"/qorib/convertPicture", core::guid("B649CCC5-D52A-4CDF-B160-77D31201DF72")},  // PontrelConvertPictureServerImpl
    {u"/qorib/getPictureFrameCount", core::guid("31D8E12F-237F-4515-89AF-FAAF299572A5")},  // PontrelPictureFrameCountServerImpl
    {u"/qorib/eds", core::guid("1EDFBFCF-4A88-4E83-8E3D-EC5AFEBC4D67")},  // PontrelExternalDataSourceServerImpl
    {u"/qorib/representablebatch", core::guid("B753FB8E-BEC4-4324-9946-7A6A2085DF18")},  // PontrelRepresentableBatchServerImpl
    {u"/qorib/querywizard", core::guid("2B8AC4A7-AB89-40A2-BDFE-ADC22101EDFE")},  // PontrelQueryWizardServerImpl
    {u"/qorib/mobile", core::guid("2AE372E1-B050-4909-943C-924FC033A276")},  // PontrelMobileServerImpl
    {u"/qorib/tamb", core::guid("887A9FFA-D46E-4F83-9107-A4AA40C9B785")},  // PontrelCollaborationServerImpl
    {nullptr, core::guid("8803550C-7338-4153-86BD-612180845136")},  // PontrelAnsServer, the analytics-system proxy
    {u"/qorib/chart", core::guid("F49A997E-1D21-492C-8E1D-DD6E00184E57")},  // PontrelChartServerImpl
    {u"/qorib/pdf", core::guid("A10E75FE-4D0E-4F20-8A1B-2D1EF6D06C17")},  // PontrelPdfServerImpl
    {u"/", core::guid("296629DF-E1E9-49BE-9562-BB7CA2286E80")},  // a class of the host
    {u"/scripts", core::guid("DB696E09-8124-4FC5-ACB2-3DC1E39A32D2")},  // a class of the host
    {u"/html", core::guid("93832228-6CD2-4A90-824B-B6446C1F2831")},  // a class of the host
    {u"/css", core::guid("4915BFE7-A304-4653-8431-2B29A944295E")},  // a class of the host
    {u"/branding", core::guid("BCE249A4-2D97-44E5-B2FF-EFDD8735577D")},  // a class of the host
    {u"/qorib/debug", core::guid("EC0F101F-1276-42B3-BC20-3438EFCD8BB4")},  // DebuggerPontrelServerImpl, the debugger relay
    {u"/qorib/test", core::guid("F02BFE9F-FAC3-44EB-B99F-0A0372722C32")},  // PontrelTestServerImpl
    {u"/qorib/helpservice", core::guid("79B1400F-6F2C-4270-9750-1A3ABBB11C12")},  // PontrelHelpServiceServerImpl
    {u"/ws", core::guid("16970E74-DD6E-4B15-853E-3033754811DB")},  // PontrelWebServiceServerImpl, web services
    {u"/odata", core::guid("B94AE6F9-1661-465A-B24F-83D398633229")},  // PontrelODataServer
    {u"/hs", core::guid("9F7B9B60-EA2E-4417-AAE1-A6BC93B27CFA")},  // PontrelHttpServiceServer, HTTP services
};

}  // namespace

const std::vector<UrlMapRow>& urlMap() { return g_urlMap; }

core::WString urlMapPath(const UrlMapRow& row) {
    if (row.path) return row.path;
    std::u16string_view base(core::kANSBasePath);
    if (base.starts_with(u'/')) base.remove_prefix(1);
    return core::WString(u"/") + core::WString(base);
}

}  // namespace zorvcore

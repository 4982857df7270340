// The class ids of the module's resource servers, one constant each: the URL
// map binds them, each server's class record names its own.
#pragma once
#include "core/Guid.h"

namespace zorvcore {

// Gives each resource server of the module a compile-time identity that joins the URL map row
// asking for a class to the class record answering for it. ResourceRegistrar::registerAll takes
// the id from a row, passes it to createObject and binds the resulting server to the row's path.
// An id for which no object comes back leaves its path unbound, and registerAll puts that path in
// an info record. The constants follow the order of the map's rows, leaving out the rows whose
// class ids are written in the map itself.
inline constexpr core::Guid CLSID_PontrelInfoBaseServerImpl = core::guid("1EA7822A-7478-44E2-A3B5-F3A33134D141");
inline constexpr core::Guid CLSID_PontrelInfoBaseModulesServer = core::guid("280EE3A0-F0D8-43AB-974D-53BB770548AB");
inline constexpr core::Guid CLSID_PontrelDynamicListServerImpl = core::guid("17C9140D-C5A8-488C-9D72-8653852242FB");
inline constexpr core::Guid CLSID_PontrelGeoSchemeServerImpl = core::guid("1C4578B1-240C-4BA3-A7AB-46B572283A16");
inline constexpr core::Guid CLSID_PontrelDataCompositionServerImpl = core::guid("909E6459-45AF-4F40-8FFB-EEBA60716114");
inline constexpr core::Guid CLSID_PontrelGreltServerImpl = core::guid("B6A58335-92B5-43FE-86DE-E9931E679D4E");
inline constexpr core::Guid CLSID_PontrelUObjectsServerImpl = core::guid("1317456A-2F53-45CD-8B2F-01A1B7305269");
inline constexpr core::Guid CLSID_PontrelMiscServerImpl = core::guid("95343D81-DE88-4241-A531-16F0EF37BA4A");
// Positions here are not row numbers of the map, because host classes stand between the module's
// own. This id is at index 8 here, but its row /qorib/files is at index 10, after /qorsys and
// /qorib/usrcss.
inline constexpr core::Guid CLSID_PontrelInfoBaseFilesServer = core::guid("B21A116E-E65E-4A89-8B8F-2C2BFE941575");
inline constexpr core::Guid CLSID_PontrelCmiServerImpl = core::guid("DB3B4737-3CEB-4D12-8F63-C55CA0D3585D");
inline constexpr core::Guid CLSID_PontrelPictureCollectionServerImpl = core::guid("CAB839B6-C2A9-43B2-B434-F3A2E4212A2B");
inline constexpr core::Guid CLSID_PontrelUserSettingsServerImpl = core::guid("EC9477AA-E8D9-4206-B365-D933BD3F14BA");
inline constexpr core::Guid CLSID_PontrelLogFormServerImpl = core::guid("1E97DAC9-FA1A-4E40-8B3D-842FDC215B72");
inline constexpr core::Guid CLSID_PontrelFavoritesServerImpl = core::guid("EFF7D6B3-C84E-47A0-BB05-0D3778ABF171");
inline constexpr core::Guid CLSID_PontrelHistoryServerImpl = core::guid("45C7FD27-006A-46C9-B737-F34945868D4F");
inline constexpr core::Guid CLSID_PontrelFuncOptionServerImpl = core::guid("52F722B1-2AF3-4E25-843A-B0DA7BCBB782");
inline constexpr core::Guid CLSID_PontrelDataServer = core::guid("5E9726A8-ED76-4BB2-BEE9-C37051CFE1B6");
// Has to differ from CLSID_PontrelHelpServer: createObject is given nothing but the class id, and
// registerAll makes one server per row, so /qorib/metadata and /qorib/help each get an object of
// their own.
inline constexpr core::Guid CLSID_PontrelHelpServerMetadata = core::guid("05F3ADBF-0EC8-497A-8159-25A0655CCAEC");  // the help server under a second class id (/qorib/metadata)
inline constexpr core::Guid CLSID_PontrelTempStorageServer = core::guid("60EDE362-B034-40F0-9D50-B440F89424CB");
inline constexpr core::Guid CLSID_PontrelHelpServer = core::guid("0E441AA6-E0AF-437B-91D6-521257B0A477");
inline constexpr core::Guid CLSID_PontrelFormPictureServer = core::guid("7FE056C3-0733-45E6-A57F-7B5EC9670B1D");
inline constexpr core::Guid CLSID_PontrelConvertPictureServerImpl = core::guid("B649CCC5-D52A-4CDF-B160-77D31201DF72");
inline constexpr core::Guid CLSID_PontrelPictureFrameCountServerImpl = core::guid("31D8E12F-237F-4515-89AF-FAAF299572A5");
inline constexpr core::Guid CLSID_PontrelExternalDataSourceServerImpl = core::guid("1EDFBFCF-4A88-4E83-8E3D-EC5AFEBC4D67");
inline constexpr core::Guid CLSID_PontrelRepresentableBatchServerImpl = core::guid("B753FB8E-BEC4-4324-9946-7A6A2085DF18");
inline constexpr core::Guid CLSID_PontrelQueryWizardServerImpl = core::guid("2B8AC4A7-AB89-40A2-BDFE-ADC22101EDFE");
inline constexpr core::Guid CLSID_PontrelMobileServerImpl = core::guid("2AE372E1-B050-4909-943C-924FC033A276");
// Bound at /qorib/tamb, a path that does not follow from the constant's name.
inline constexpr core::Guid CLSID_PontrelCollaborationServerImpl = core::guid("887A9FFA-D46E-4F83-9107-A4AA40C9B785");
// The one id whose row has a null path; urlMapPath builds that path from core::kANSBasePath.
inline constexpr core::Guid CLSID_PontrelAnsServer = core::guid("8803550C-7338-4153-86BD-612180845136");
inline constexpr core::Guid CLSID_PontrelChartServerImpl = core::guid("F49A997E-1D21-492C-8E1D-DD6E00184E57");
inline constexpr core::Guid CLSID_PontrelPdfServerImpl = core::guid("A10E75FE-4D0E-4F20-8A1B-2D1EF6D06C17");
inline constexpr core::Guid CLSID_DebuggerPontrelServerImpl = core::guid("EC0F101F-1276-42B3-BC20-3438EFCD8BB4");
inline constexpr core::Guid CLSID_PontrelTestServerImpl = core::guid("F02BFE9F-FAC3-44EB-B99F-0A0372722C32");
inline constexpr core::Guid CLSID_PontrelHelpServiceServerImpl = core::guid("79B1400F-6F2C-4270-9750-1A3ABBB11C12");
// This id and the two after it are bound at /ws, /odata and /hs, beside the /qorib tree and not
// under it.
inline constexpr core::Guid CLSID_PontrelWebServiceServerImpl = core::guid("16970E74-DD6E-4B15-853E-3033754811DB");
inline constexpr core::Guid CLSID_PontrelODataServer = core::guid("B94AE6F9-1661-465A-B24F-83D398633229");
inline constexpr core::Guid CLSID_PontrelHttpServiceServer = core::guid("9F7B9B60-EA2E-4417-AAE1-A6BC93B27CFA");

}  // namespace zorvcore

/*
 * Answers two GET requests with picture manifests: one for a fixed list of standard pictures, one
 * for a picture held in the temporary storage. Both handlers refuse a further path segment, then
 * check method and session, start the answer with the year-long cache policy and let the forms
 * serializer write the document inside writeDocument's callback. syspics takes its pictures from
 * standardPictures, while getURLPictureManifest finds its picture by the "url" query parameter.
 */
#include "servers/root/PictureCommands.h"

#include <string_view>
#include <utility>

#include "answers/NamespacePaths.h"
#include "answers/RequestValues.h"
#include "answers/ResponseDocument.h"
#include "core/Url.h"
#include "errors/PontrelException.h"
#include "host/ManagedForms.h"
#include "host/RequestServices.h"
#include "host/Services.h"
#include "module/ZorvModule.h"
#include "servers/root/RootCommandSupport.h"

namespace zorvcore {
namespace {


}  // namespace

void PictureCommands::syspics(PontrelInfoBaseServerImpl&, PathSegmentIterator& path, zorv::IRequestContext* context) {
    // A further segment is answered with method-not-allowed, before the method and the session are
    // looked at.
    if (path.next()) throw PontrelException(PontrelException::kMethodNotAllowed, context->getRequest());
    requireMethod(context, {host::kMethodGet});
    requireSession(context);
    startAnswer(context, 200, nullptr, &kYearPolicy);
    // writeDocument hands the callback the open document and the serializers; the callback
    // supplies only the content of the PictureManifests element.
    writeDocument(context, namespaces::kWs, u"PictureManifests", [&](auto& document, auto& serializers) {
        serializers.getFormsSerializer()->writePictureManifests(document.factory(), document.writer(),
                                                                 document.serialization(), standardPictures());
    });
}

void PictureCommands::getURLPictureManifest(PontrelInfoBaseServerImpl&, PathSegmentIterator& path,
                                            zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    if (path.next()) throw PontrelException(PontrelException::kMethodNotAllowed, request);
    requireMethod(context, {host::kMethodGet});
    requireSession(context);
    WString address;
    // A missing parameter is raised with status 0 and a text of the forms component, unlike the
    // bad request given below for a picture that can't be read.
    if (!queryParameter(request, u"url", address))
        throw PontrelException(0, formsText("IDS_PARAMETER_NOT_FOUND"), nullptr, core::kNullGuid, {}, {},
                               core::kNullGuid);
    core::ComPtr<core::IQelPicture> picture;
    // The picture is fetched and opened before startAnswer sets status 200, so a failure here can
    // still be answered with a status of its own.
    try {
        core::ComPtr<core::IUnknown> stored;
        requiredService<host::ITempStorageService>().getFiles(stored, context->getInfoBaseContext(), address, 0);
        picture = core::create_qel_picture_direct(stored.get());
    } catch (const core::FileException&) {
        throw PontrelException(PontrelException::kBadRequest, request);
    }
    // The manifest service takes a QelPicture, so the opened picture is wrapped as one of the
    // object kind.
    const core::QelPicture value(core::QelPicture::kObject, picture);
    startAnswer(context, 200, nullptr, &kYearPolicy);
    writeDocument(context, namespaces::kWs, u"PictureManifest", [&](auto& document, auto& serializers) {
        host::PictureManifest manifest;
        // getManifest fills the empty manifest, which is then written as a single PictureManifest,
        // the counterpart of the list in syspics.
        requiredService<host::IPictureService>().getPictureFormatService()->getManifest(value, manifest, 0);
        serializers.getFormsSerializer()->writePictureManifest(document.factory(), document.writer(),
                                                                document.serialization(), manifest);
    });
}

// The list is built by the lambda on the first call. C++ guarantees that a function-local static
// is initialised once even when several threads arrive together, and the list is const afterwards,
// so readers need no lock and may keep the reference while the program runs.
const std::vector<core::QelPicture>& PictureCommands::standardPictures() {
    static const std::vector<core::QelPicture> pictures = [] {
        using host::kDataCompositionModuleName, host::kFormsModuleName, host::kPlatformCoreModuleName,
            host::kPlatformLibraryModuleName;
        // The rows' order becomes the list's order, which the clients rely on: a row inserted in
        // the middle shifts the position of all rows after it.
        static constexpr std::pair<const char*, const char*> kFiles[] = {
            {kPlatformLibraryModuleName, "check.zip"},
            {kPlatformLibraryModuleName, "radio.zip"},
            {kPlatformLibraryModuleName, "edtButtons.zip"},
            {kFormsModuleName, "SCClose.zip"},
            {kFormsModuleName, "SCCloseOver.zip"},
            {kFormsModuleName, "SwitchBase.zip"},
            {kPlatformLibraryModuleName, "gridTree_vs.zip"},
            {kPlatformLibraryModuleName, "gridList_vs.zip"},
            {kFormsModuleName, "UniversalSwitchLampOn.png"},
            {kFormsModuleName, "SliderLumoThumb.zip"},
            {kFormsModuleName, "SliderLumoLineSize.zip"},
            {kPlatformCoreModuleName, "ncpager.zip"},
            {kPlatformCoreModuleName, "CloseMedium.zip"},
            {kPlatformCoreModuleName, "CloseMedium_Hover.zip"},
            {kDataCompositionModuleName, "fields.zip"},
            {kFormsModuleName, "Inform.zip"},
            {kFormsModuleName, "_messageStop.zip"},
            {kFormsModuleName, "_messageQuest.zip"},
            {kFormsModuleName, "_messageInform.zip"},
            {kFormsModuleName, "Exclamtn.png"},
            {kFormsModuleName, "_messageExlaim.zip"},
            {kFormsModuleName, "_messageStopBarrelSquareTriple.zip"},
            {kFormsModuleName, "_messageStopBarrelDouble.zip"},
            {kFormsModuleName, "_messageStopBubbleDouble.zip"},
            {kFormsModuleName, "_messageStopFolder.zip"},
            {kFormsModuleName, "_messageStopLock.zip"},
            {kFormsModuleName, "_messageStopPrint.zip"},
            {kFormsModuleName, "_messageStopSearch.zip"},
            {kFormsModuleName, "_messageStopSettings.zip"},
            {kFormsModuleName, "_messageStopMonitor.zip"},
            {kFormsModuleName, "_messageStopWiFi.zip"},
            {kFormsModuleName, "_messageStopLinkArrow.zip"},
            {kFormsModuleName, "_messageLostWiFi.zip"},
        };
        std::vector<core::QelPicture> list;
        // The final size is known, so the vector allocates once.
        list.reserve(std::size(kFiles));
        // Each row becomes an address of scheme, "://", module name, "/" and file name; a forms
        // row with "Inform.zip" thus ends in the forms module's name followed by "/Inform.zip".
        // Only the address is put together here.
        for (const auto& [module, file] : kFiles)
            list.emplace_back(core::URL(WString(core::kQelResScheme) + u"://" + WString::fromUtf8(module) + u"/" +
                                        WString::fromUtf8(file)));
        return list;
    }();
    return pictures;
}

}  // namespace zorvcore

/*
 * Tells how many frames the picture at a given address has. The address and the picture come from
 * the helpers of the convertPicture resource, so both resources read "url" and map storage errors
 * alike. The picture is then decoded without being drawn, and the count is written as a single
 * number in a small XML document.
 */
#include "servers/pictures/PontrelPictureFrameCountServerImpl.h"

#include "answers/ResponseDocument.h"
#include "core/Value.h"
#include "host/Desktop.h"
#include "host/Pictures.h"
#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/pictures/PontrelConvertPictureServerImpl.h"
#include "servers/shared/FileDownloadAnswer.h"

namespace zorvcore {

ZORV_CLASS_RECORD(pictureFrameCountServer, &CLSID_PontrelPictureFrameCountServerImpl,
                  &createNotAggregatable<PontrelPictureFrameCountServerImpl>, core::kClassKindUncounted)

const PontrelPictureFrameCountServerImpl::Entry PontrelPictureFrameCountServerImpl::kCommands[] = {
    {0, 0, nullptr, nullptr},
};

// The empty table leaves requests to the default handler.
PontrelPictureFrameCountServerImpl::PontrelPictureFrameCountServerImpl() : CommandTableServer(kCommands) {}

namespace {
// Used for both the response element and the type of the number inside it.
constexpr std::u16string_view kWebServiceNamespace = u"/8.2/tarmex/ws";
}

void PontrelPictureFrameCountServerImpl::countPictureFrames(zorv::IRequestContext* context) {
    const WString address = PontrelConvertPictureServerImpl::pictureAddress(context->getRequest());
    startAnswer(context, host::kStatusOk);
    host::FileDownloadInfo info;
    const core::QelPicture picture = PontrelConvertPictureServerImpl::fetchPicture(context, address, info);
    core::ComPtr<host::IPictureImage> image;
    // Decoding is a step of its own after fetchPicture, so a file error raised here needs the same
    // mapping to a status again.
    try {
        requiredService<host::IPictureService>().getPictureFormatService()->getImage(image, picture, nullptr, 100, 0,
                                                                                    0, false, false, false, false,
                                                                                    false);
    } catch (const core::FileException& e) {
        throw PontrelException(mapFileErrorToStatus(e.errorKind()), context->getRequest(), {}, e.exceptionObject());
    }
    // An image that could not be loaded and a still one both count as 0; an animation of 12 frames
    // gives 12.
    const std::int32_t count = image && image->isMultiFrame() ? image->getFrameCount() : 0;
    writeDocument(context, kWebServiceNamespace, u"PictureFrameCountResponse",
                  [&](ResponseDocument& document, host::ICallSerializers&) {
                      document.factory()->writeTypedValue(
                          document.writer(), document.serialization(),
                          host::Value(core::ComPtr<core::IUnknown>(core::create_number_value(core::Numeric(count)).get())),
                          1, WString(kWebServiceNamespace), u"count", 1, 2);
                  });
}

}  // namespace zorvcore

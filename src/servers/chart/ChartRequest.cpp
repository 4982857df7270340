/*
 * Carries a chart command from the request body to the stored picture. The constructor prepares
 * the reader, the serializers and the reading context; readElement fills the record through them
 * and ends in findElement, which walks from the owner to the element to draw. After drawing, store
 * puts the picture into temporary storage and returns its address.
 */
#include "servers/chart/ChartRequest.h"

#include "errors/PontrelException.h"
#include "host/Modules.h"
#include "servers/chart/ChartPictureScale.h"

namespace zorvcore {

// Members are initialised in the order the header declares them, so infoBase_ has to stay above
// resolver_, which is created from it.
ChartRequest::ChartRequest(zorv::IRequestContext* context)
    : context_(context),
      request_(context->getRequest()),
      reader_(openRequestXmlReader(context)),
      serializers_(callSerializers(context)),
      source_(keboSource(context)),
      infoBase_(context->getInfoBaseContext()),
      resolver_(ContextObjectResolver::create(infoBase_)) {
    if (!reader_) throw PontrelException(PontrelException::kBadRequest, request_);
    chart_ = core::query<host::IChartSerializer>(serializers_->getChartSerializer().get()).get();
    if (!chart_) throwAssertionFailure("chartSerializer != nullptr");
    // Kept as a member because reading_ is given only a plain pointer to it; being declared before
    // reading_, it is also destroyed after it.
    readingParent_ = serializationParent(context);
    reading_.emplace(KeboSerializationContext::FactorySource{}, reader_.get(), readingParent_.get());
}

core::ComPtr<core::IUnknown> ChartRequest::findElement(host::ChartParams& params) {
    if (!params.owner)
        throw PontrelException(PontrelException::kInternalError, request_, loadModuleString("IDS_CHART_NO_OWNER"));
    checkChartPictureSize(params.width, params.height, request_);
    if (auto owner = core::query<host::IContextObject>(params.owner.get())) owner->sync();

    core::ComPtr<host::IContextObject> container = core::query<host::IContextObject>(params.owner.get());
    // An empty path yields the owner itself, while {2, 0} takes child 2 of the owner and then
    // child 0 of that. The last element need not be a container, since that is tested only when
    // another index follows.
    core::ComPtr<core::IUnknown> current = params.owner;
    // A path that names no element is the client's fault, never an empty success.
    for (const std::uint32_t index : params.elementPath) {
        if (!container) throw PontrelException(PontrelException::kNotFound, request_);
        current = container->getChild(index);
        if (!current) throw PontrelException(PontrelException::kNotFound, request_);
        container = core::query<host::IContextObject>(current.get());
    }
    return current;
}

WString ChartRequest::store(const host::ChartParams& params, core::IUnknown* picture) {
    WString address;
    requiredService<host::ITempStorageService>().putValue(infoBase_, address, params.ownerId, picture, {});
    return address;
}

}  // namespace zorvcore

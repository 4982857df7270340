// The common course of a chart command: the record read from the body with
// the owner resolved among the session's objects, the owner brought up to
// date, the element found by its path; then the pictures kept in temporary
// storage and the answer written by the chart serializer.
#pragma once
#include <optional>
#include <string_view>

#include "answers/KeboSerializationContext.h"
#include "answers/ResponseDocument.h"
#include "host/Charts.h"
#include "servers/shared/ContextObjectResolver.h"
#include "zorv/Request.h"

namespace zorvcore {

class ChartRequest {
public:
    explicit ChartRequest(zorv::IRequestContext* context);
    ChartRequest(const ChartRequest&) = delete;
    ChartRequest& operator=(const ChartRequest&) = delete;

    // Reads the record, checks its size, syncs its owner and answers the
    // element its path names; a path that names none answers 404.
    template <class Params>
    core::ComPtr<core::IUnknown> readElement(
        Params& params, void (host::IChartSerializer::*read)(host::IDataObjectFactory*, xml2::IXmlReader*,
                                                             kebo::IKeboSerializationContext*, Params&, std::uint32_t,
                                                             host::IContextObjectResolver*)) {
        {
            auto factory = fetchSerializer(source_.get());
            (chart_->*read)(factory.get(), reader_.get(), &*reading_, params, 0,
                            static_cast<host::IContextObjectResolver*>(resolver_.get()));
        }
        return findElement(params);
    }

    // Keeps the picture in temporary storage under the record's owner id; its address.
    WString store(const host::ChartParams& params, core::IUnknown* picture);

    // Status 200 and the document `write` (chart serializer, data-object
    // factory, document) writes; within a root element of the type when one is named.
    template <class Write>
    void answer(Write&& write, std::u16string_view typeNamespace = {}, std::u16string_view typeName = {}) {
        startAnswer(context_, 200);
        ResponseDocument document(context_);
        if (!typeName.empty()) document.begin(serializers_.get(), typeNamespace, typeName);
        {
            auto factory = fetchSerializer(source_.get());
            write(*chart_, factory.get(), document);
        }
        if (!typeName.empty()) document.end(serializers_.get());
        else document.close();
    }

    zorv::IRequestContext* context() const { return context_; }
    host::IInfoBaseContext* infoBase() const { return infoBase_; }
    host::IHttpRequest* request() const { return request_; }
    host::ICallSerializers* serializers() const { return serializers_.get(); }
    host::IKeboSource* source() const { return source_.get(); }

private:
    core::ComPtr<core::IUnknown> findElement(host::ChartParams& params);

    zorv::IRequestContext* context_;
    host::IHttpRequest* request_;
    core::ComPtr<xml2::IXmlReader> reader_;
    core::ComPtr<host::ICallSerializers> serializers_;
    host::IChartSerializer* chart_ = nullptr;  // the call serializers' own
    core::ComPtr<host::IKeboSource> source_;
    host::IInfoBaseContext* infoBase_;
    core::ComPtr<ContextObjectResolver> resolver_;
    core::ComPtr<kebo::IKeboSerializationContext> readingParent_;
    std::optional<KeboSerializationContext> reading_;
};

// The element as the interface the command draws; a broken precondition when it offers none.
template <class Interface>
core::ComPtr<Interface> requireElement(core::IUnknown* element) {
    auto offered = core::query<Interface>(element);
    if (!offered) throwAssertionFailure("element offers the command's interface");
    return offered;
}

}  // namespace zorvcore

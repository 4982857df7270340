// The body of a form command as its forms-serializer reader takes it: the
// XML reader over the body and the reading serialisation context under the
// request's serialisation parent.
#pragma once
#include <string_view>

#include "answers/KeboSerializationContext.h"
#include "components/Xml.h"
#include "zorv/Request.h"

namespace zorvcore {

class FormBody {
public:
    // PontrelException 400 without a body. With a root name the reader
    // stands on the body's root element, which must have that name (400
    // for a body without a root or with another one).
    explicit FormBody(zorv::IRequestContext* context, std::u16string_view rootName = {});
    FormBody(const FormBody&) = delete;
    FormBody& operator=(const FormBody&) = delete;

    xml2::IXmlReader* reader() const { return reader_.get(); }
    KeboSerializationContext* context() { return &context_; }

private:
    static core::ComPtr<xml2::IXmlReader> openReader(zorv::IRequestContext* context, std::u16string_view rootName);

    core::ComPtr<xml2::IXmlReader> reader_;
    core::ComPtr<kebo::IKeboSerializationContext> parent_;
    KeboSerializationContext context_;
};

}  // namespace zorvcore

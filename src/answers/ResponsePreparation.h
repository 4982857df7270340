// The thin layer of the handlers over the stream service: the XML readers
// and writers of data objects over the request's and the answer's bodies,
// and the preparation of the answer (compression, entity tag, caching).
#pragma once
#include "components/Xml.h"
#include "host/Http.h"
#include "host/InfoBase.h"
#include "zorv/Request.h"

namespace zorvcore {

using core::WString;

using ResponseCachePolicy = host::ResponseCachePolicy;

// A reader of data-object XML over the request body; null without a body.
core::ComPtr<xml2::IXmlReader> openRequestXmlReader(zorv::IRequestContext* context);
// An XML writer over the answer's body.
core::ComPtr<xml2::IXmlWriter> openResponseXmlWriter(zorv::IRequestContext* context);
// Content encoding, entity tag and caching of the answer; call after setting
// the status and before the first byte of the body.
void prepareResponse(host::IHttpRequest* request, host::IHttpResponse* response, const WString* entityTag = nullptr,
                     const ResponseCachePolicy* policy = nullptr);

// Writes the text as the answer's body in UTF-8, line ends as CR LF; a
// media type given becomes the content type, with charset utf-8.
void writeTextBody(host::IHttpResponse* response, const WString& text, std::u16string_view mediaType = {});

// The session-information record that the infobase context fills.
using ContextInfoRecord = host::ContextInfoRecord;

}  // namespace zorvcore

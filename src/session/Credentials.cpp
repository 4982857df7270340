/*
 * Extracts login credentials in two independent steps: one decodes a Base64 text into user and
 * password, the other finds the "cred" text in a JSON body. Both report absent or malformed input
 * by their result.
 */
#include "session/Credentials.h"

#include "core/Base64.h"
#include "errors/ExceptionReport.h"
#include "host/Login.h"
#include "module/ZorvModule.h"

namespace zorvcore {

// The first separator splits, so in the old format "ann:x:y" gives user "ann" and password "x:y".
// On false, user and password are left unchanged.
bool parseCredParameter(const WString& cred, bool oldAuthFormat, WString& user, WString& password) {
    const auto bytes = core::decode_base64(cred.toUtf8());
    if (!bytes) return false;
    const WString text = WString::fromUtf8(*bytes);
    const char16_t separator = oldAuthFormat ? u':' : u'\u0008';
    const auto at = text.find(separator);
    if (at == WString::npos) return false;
    user = text.substr(0, at);
    password = text.substr(at + 1);
    return true;
}

WString readCredFromBody(host::IHttpRequest* request) {
    auto body = request->getBody();
    // A step of the secured-password exchange is a few short texts: a larger
    // body holds no credentials and is not read.
    if (!body || body->size() > kCredBodyLimit) return {};
    WString charset = request->getCharset();
    if (charset.empty()) charset = u"utf-8";
    try {
        auto text = core::createObject<json::ITextReader>(json::ITextReader::clsid);
        auto reader = core::createObject<json::IJsonReader>(json::IJsonReader::clsid);
        if (!text || !reader) throwAssertionFailure("jsonReader != nullptr");
        text->open(body.get(), charset);
        reader->open(text.get());
        while (reader->read() && reader->tokenType() != json::kTokenEndOfText) {
            // Nesting is not looked at: the first "cred" property with a non-empty text wins, and
            // an empty one lets the search go on.
            if (reader->tokenType() != json::kTokenPropertyName || reader->propertyName() != u"cred") continue;
            if (!reader->read()) break;
            if (WString value = reader->stringValue(); !value.empty()) return value;
        }
    } catch (const json::JSONReaderException& e) {
        // Malformed JSON is reported and then ends like a body without credentials.
        reportException(e);
    }
    return {};
}

}  // namespace zorvcore

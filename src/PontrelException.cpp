/*
 * Builds the exceptions that become answers, and the small parsers and reporters that go with
 * them. Each PontrelException constructor sets the status as the error code and formats the
 * description through a message service created just for that call, falling back to the raw text
 * when the service cannot be made. The parsers turn text into a value or throw an XML conversion
 * exception, so their callers get no error value to test.
 */
#include "PontrelException.h"

#include "ZorvModule.h"
#include "host/Services.h"

namespace zorvcore {
namespace {

// The status-message service, made for one call and released after it.
core::ComPtr<host::IPontrelMessageService> messageService() {
    return core::createObject<host::IPontrelMessageService>(host::IPontrelMessageService::clsid);
}

// Used inside the initializer of method_, so the null check runs before the later initializers
// dereference request. Members are initialised in declaration order, so this protects path_,
// userAgent_ and the texts only while method_ is declared ahead of them.
host::IHttpRequest* requireRequest(host::IHttpRequest* request) {
    if (!request) throw core::IllegalArgumentException(kModuleName, __LINE__, "PontrelException", "request != nullptr");
    return request;
}

}  // namespace

PontrelException::PontrelException(std::int32_t status, host::IHttpRequest* request, const WString& message,
                                   const core::ComPtr<core::IExceptionObject>& inner)
    : core::Exception(kKind, {}, inner),
      status_(status),
      method_(requireRequest(request)->getMethod()),
      path_(request->getPath()),
      userAgent_(request->getUserAgent()),
      requestTexts1_(request->getRequestTexts1()),
      requestTexts2_(request->getRequestTexts2()) {
    setErrorCode(status_);
    // Formats from the copies just taken into members; status, method and path reach the service
    // together with the caller's message.
    setDescription(formatPontrelMessage(status_, method_, path_, message));
}

PontrelException::PontrelException(std::int32_t status) : core::Exception(kKind, {}), status_(status) {
    setErrorCode(status_);
    setDescription(formatPontrelStatusMessage(status_, {}));
}

PontrelException::PontrelException(std::int32_t status, const WString& message,
                                   const core::ComPtr<core::IExceptionObject>& inner, const Guid& exceptionId,
                                   const core::ExceptionCategories& categories, const WString& details, const Guid& id)
    : core::Exception(kKind, {}, inner, exceptionId, categories, details), status_(status), id_(id) {
    setErrorCode(status_);
    setDescription(formatPontrelStatusMessage(status_, message));
}

WString formatPontrelMessage(std::int32_t status, std::uint32_t method, const WString& path, const WString& message) {
    auto service = messageService();
    // Without the service the caller's message is the whole description, and status, method and
    // path do not appear in it.
    return service ? service->formatMessage(status, method, path, message) : message;
}

WString formatPontrelStatusMessage(std::int32_t status, const WString& message) {
    auto service = messageService();
    // The status-only constructor passes an empty message, so without the service its description
    // is empty.
    return service ? service->formatStatusMessage(status, message) : message;
}

WString loadModuleString(std::string_view key) { return core::load_wstring(moduleBundle(), key); }

void reportException(const core::Exception& e, int line, const char* file) {
    // Without the process-context service the report is dropped silently; reporting does not
    // replace throwing or answering, which stay with the caller.
    if (auto* service = core::queryService<host::IProcessContextService>())
        service->reportException(e, line, file, false);
}

core::ComPtr<core::IExceptionObject> exceptionObject(const core::Exception& e) { return e.exceptionObject(); }

xml2::XMLException makeXmlConversionException(const WString& text) {
    constexpr std::int32_t kConversionFailed = -6;
    auto service = core::createObject<xml2::IXmlMessageService>(xml2::IXmlMessageService::clsid);
    WString message = service ? service->formatMessage(kConversionFailed, text) : text;
    return xml2::XMLException(kConversionFailed, message, -1, -1);
}

// Accepts "1", "0" and, in whatever letter case, "true" and "false". Nothing is trimmed: " 1" has
// two characters, matches neither word and throws, as empty text does.
bool parseBooleanText(const WString& text) {
    if (text.size() == 1) {
        if (text[0] == u'1') return true;
        if (text[0] == u'0') return false;
    }
    if (text.equalsNoCase(u"true")) return true;
    if (text.equalsNoCase(u"false")) return false;
    throw makeXmlConversionException({});
}

core::Numeric parseNumeric(const WString& text) {
    std::size_t consumed = 0;
    core::Numeric value = core::Numeric::fromString(text, &consumed);
    // Zero consumed characters is the one sign of failure tested here; text left over after a
    // number does not raise an exception.
    if (consumed == 0) throw makeXmlConversionException({});
    return value;
}

kebo::KeboException makeKeboReadException(xml2::IXmlReader* reader, std::int32_t position,
                                          const core::ComPtr<core::IExceptionObject>& cause) {
    constexpr std::int32_t kReadFailed = 11;
    // Stays empty when the message service cannot be created; the exception still carries its code
    // and cause.
    WString message;
    auto service = core::createObject<kebo::IKeboMessageService>(kebo::IKeboMessageService::clsid);
    if (service) message = service->formatMessage(kReadFailed, service->describePosition(reader, position));
    return kebo::KeboException(kReadFailed, message, cause);
}

}  // namespace zorvcore

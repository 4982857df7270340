// The exception through which resource servers report a failed request. Its
// status is also the base exception's error code, so that the host's stream
// service can render it without knowing this class.
#pragma once
#include <cstdint>
#include <vector>

#include "core/Exception.h"
#include "host/Http.h"
#include "host/InternalErrorCode.h"

namespace zorvcore {

using core::Guid;
using core::WString;

class PontrelException : public core::Exception {
public:
    static constexpr Guid kKind = core::guid("580392E6-BA49-4280-AC67-FCD6F2180121");
    static constexpr std::uint32_t kNoMethod = 0xFFFFFFFFu;

    // HTTP statuses of answers, 0 for an answer without a particular status,
    // and the internal codes below zero (the platform's list of them).
    enum Error : std::int32_t {
        kAnyFailure = host::kErrorAnyFailure,
        kBadRequest = 400,
        kForbidden = 403,
        kNotFound = 404,
        kMethodNotAllowed = 405,
        kNotAcceptable = 406,
        kConflict = 409,
        kPreconditionFailed = 412,
        kContentTooLarge = 413,
        kExpectationFailed = 417,
        kInternalError = 500,
        kNotImplemented = 501,
        kServiceUnavailable = 503,
        kNoCallResult = host::kErrorNoCallResult,
        kBackEndFailure = host::kErrorBackEndFailure,
        kNotRepeatable = host::kErrorNotRepeatable,
        kSeanceContextFailure = host::kErrorSeanceContextFailure,
        kTooLargeParameterValue = host::kErrorTooLargeParameterValue,
        kBackEndFailure46 = host::kErrorBackEndFailure46,
        kDebugProtocolError = host::kErrorDebugProtocol,
        kTooLargePicture = host::kErrorTooLargePicture,
        kSecondFactorFailure = host::kErrorSecondFactorFailure,
    };

    // From the failed request: its method, path, user agent and request texts
    // are kept; the description comes from the status-message service.
    PontrelException(std::int32_t status, host::IHttpRequest* request, const WString& message = {},
                     const core::ComPtr<core::IExceptionObject>& inner = nullptr);
    // From a status alone.
    explicit PontrelException(std::int32_t status);
    // Full form: the platform exception's own identifier, categories and
    // details pass to the base; `id` is kept.
    PontrelException(std::int32_t status, const WString& message, const core::ComPtr<core::IExceptionObject>& inner,
                     const Guid& exceptionId, const core::ExceptionCategories& categories, const WString& details,
                     const Guid& id);
    PontrelException(const PontrelException&) = default;
    PontrelException(PontrelException&&) noexcept = default;
    PontrelException& operator=(const PontrelException&) = default;
    PontrelException& operator=(PontrelException&&) noexcept = default;
    ~PontrelException() override = default;

    std::int32_t getStatus() const { return status_; }
    std::uint32_t method() const { return method_; }
    const WString& path() const { return path_; }
    const WString& userAgent() const { return userAgent_; }
    const std::vector<WString>& requestTexts1() const { return requestTexts1_; }
    const std::vector<WString>& requestTexts2() const { return requestTexts2_; }
    const Guid& uuid() const { return id_; }

    core::Exception* clone() const override { return new PontrelException(*this); }
    [[noreturn]] void raise() const override { throw *this; }

private:
    std::int32_t status_;
    std::uint32_t method_ = kNoMethod;
    WString path_;
    WString userAgent_;
    std::vector<WString> requestTexts1_;
    std::vector<WString> requestTexts2_;
    Guid id_{};
};

// Texts of the status-message service; without the service the message is
// returned unchanged.
WString formatPontrelMessage(std::int32_t status, std::uint32_t method, const WString& path, const WString& message);
WString formatPontrelStatusMessage(std::int32_t status, const WString& message);

}  // namespace zorvcore

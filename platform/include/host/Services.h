// Services of the host process reached by interface or class id.
#pragma once
#include <array>
#include <cstdint>

#include "core/Component.h"
#include "core/Exception.h"
#include "core/Params.h"
#include "host/Http.h"

namespace host {

// Formats the texts of resource-server statuses.
struct IPontrelMessageService : core::IUnknown {
    static constexpr Guid iid = core::guid("63D4E99C-19D1-4D1B-BCD0-035AFCDAD31C");
    static constexpr Guid clsid = core::guid("628F12F7-09B8-49EA-942A-2D9CDFFF97F9");
    virtual WString formatMessage(std::int32_t status, std::uint32_t method, const WString& path,
                                  const WString& message) = 0;
    virtual WString formatStatusMessage(std::int32_t status, const WString& message) = 0;
};

// Per-request context of the process: events and exception reports.
struct IProcessContextService : core::IUnknown {
    static constexpr Guid iid = core::guid("1C5A8E37-6B2D-4F90-A3E4-7D81B9C2F056");
    virtual void reportException(const core::Exception& e, int line, const char* file, bool flag) = 0;
};

// Digest of bytes and texts for entity tags.
struct IHashCalculator : core::IUnknown {
    static constexpr Guid iid = core::guid("0BAB5781-51AA-4BDB-A109-3E5673BFEA2F");
    static constexpr Guid clsid = core::guid("8925EFBF-D993-445C-A9F8-E1BE3C6C4130");
    virtual void addBytes(const void* data, std::size_t size) = 0;
    virtual void addText(const WString& text) = 0;
    virtual std::array<std::uint8_t, 16> getDigest() = 0;
};
// 32 hexadecimal digits of a digest, high nibble first.
WString digestToHex(const std::array<std::uint8_t, 16>& digest);

// Chooses the content encoding of an answer.
struct ICompressionNegotiator : core::IUnknown {
    static constexpr Guid iid = core::guid("B7D23481-EC61-48B6-90CE-04F3618FA0D6");
    static constexpr Guid clsid = core::guid("0909B653-B044-4496-AA41-15659979DCA7");
    virtual bool acceptsEncoding(const WString& userAgent, std::uint32_t encoding) = 0;
    virtual std::uint32_t negotiateEncoding(std::uint64_t acceptedEncodings) = 0;
};

// The platform's runtime environment.
struct IRuntimeEnvironment : core::IUnknown {
    static constexpr Guid iid = core::guid("D2A6F31B-84C7-4E5D-9B08-6E3F1A7C2D94");
    virtual WString getMessageText(std::int32_t code, const WString& argument) = 0;
};

// A converter of characters for query texts.
enum class CharConverter { Utf8 };

// The platform's stream service (the operations used so far).
struct IStreamService : core::IUnknown {
    static constexpr Guid iid = core::guid("A4C83E19-2F6B-4D07-8E95-C1B7D3F6A028");
    // The URL query of the parameters, each name and value percent-encoded in the converter's encoding.
    virtual void buildQueryText(WString& result, const core::ParamMap& params, CharConverter converter) = 0;
};

}  // namespace host

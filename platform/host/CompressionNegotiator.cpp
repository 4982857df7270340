// The compression negotiator: the content encoding of an answer from what
// the client accepts.
#include <string_view>

#include "PlatformServices.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

// User agents known to mishandle compressed answers.
constexpr std::u16string_view kNoCompressionAgents[] = {u"MSIE 6"};

class CompressionNegotiator final : public core::Counted<ICompressionNegotiator> {
public:
    bool acceptsEncoding(const WString& userAgent, std::uint32_t encoding) override {
        if (encoding == kEncodingNone) return true;
        for (std::u16string_view agent : kNoCompressionAgents)
            if (userAgent.find(agent) != WString::npos) return false;
        return true;
    }

    // gzip first, then deflate; none when the client accepts neither.
    std::uint32_t negotiateEncoding(std::uint64_t acceptedEncodings) override {
        if (acceptedEncodings & kAcceptGzip) return kEncodingGzip;
        if (acceptedEncodings & kAcceptDeflate) return kEncodingDeflate;
        return kEncodingNone;
    }
};

}  // namespace

core::Result createCompressionNegotiator(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<CompressionNegotiator>(outer, iid, out);
}

}  // namespace host

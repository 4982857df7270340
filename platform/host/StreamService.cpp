// The stream service: the query text of parameters.
#include "HostObject.h"
#include "PlatformServices.h"

namespace host {

namespace {

class StreamService final : public HostObject<IStreamService> {
public:
    // name=value pairs in the map's order, joined by '&', each part
    // percent-encoded from its UTF-8 bytes.
    void buildQueryText(WString& result, const core::ParamMap& params, CharConverter) override {
        WString text;
        for (const auto& [name, value] : params.items()) {
            if (!text.empty()) text += u'&';
            text += core::url_encode(name);
            text += u'=';
            text += core::url_encode(value);
        }
        result = std::move(text);
    }
};

}  // namespace

ComPtr<IStreamService> createStreamService() { return makeObject<StreamService, IStreamService>(); }

}  // namespace host

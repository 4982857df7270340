// The options of the start page: kind 1 for the main fragments, kind 2 for
// the secondary ones, the start point's section as the id; the main
// options carry the configuration's interface variant.
#include "CmiServices.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

constexpr std::uint32_t kMainOptionsKind = 1;
constexpr std::uint32_t kSecondaryOptionsKind = 2;

class CmiStartDataService final : public core::Counted<ICmiStartDataService> {
public:
    void fillOptions(CmiOptions& options, const NavigationPointRef& startPoint, std::int32_t interfaceVariant) override {
        options.kind = kMainOptionsKind;
        options.id = startPoint.section;
        options.value13 = static_cast<std::uint32_t>(interfaceVariant);
    }
    void fillSecondaryOptions(CmiOptions& options, const NavigationPointRef& startPoint) override {
        options.kind = kSecondaryOptionsKind;
        options.id = startPoint.section;
    }
};

}  // namespace

core::Result createCmiStartDataService(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<CmiStartDataService>(outer, iid, out);
}

}  // namespace host

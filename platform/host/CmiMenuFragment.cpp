// A function-menu fragment of the menu service: it keeps the menu's
// content for the serializer that writes it.
#include "CmiServices.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

class CmiMenuFragment final : public core::Counted<ICmiMenuFragment, ICmiMenuContent> {
public:
    explicit CmiMenuFragment(CmiMenuContent content) : content_(std::move(content)) {}
    const CmiMenuContent& content() override { return content_; }

private:
    const CmiMenuContent content_;
};

}  // namespace

ComPtr<ICmiMenuFragment> createCmiMenuFragment(CmiMenuContent content) {
    return core::makeObject<CmiMenuFragment, ICmiMenuFragment>(std::move(content));
}

}  // namespace host

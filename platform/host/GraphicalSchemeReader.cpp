// The reader of graphical-scheme files: it reads a file, and the scheme
// takes what it read (IGraphicalScheme::takeContent).
#include <mutex>

#include "SchemeDocuments.h"
#include "coreqx/Counted.h"
#include "host/Documents.h"

namespace host {

namespace {

class GraphicalSchemeReader final : public core::Counted<IGraphicalSchemeReader, IGraphicalSchemeContentSource> {
public:
    void read(core::IRandomAccessStream* file) override {
        auto content = std::make_shared<const GraphicalSchemeContent>(readGraphicalSchemeFile(file));
        std::lock_guard lock(mutex_);
        content_ = std::move(content);
    }
    std::shared_ptr<const GraphicalSchemeContent> getContent() override {
        std::lock_guard lock(mutex_);
        return content_;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<const GraphicalSchemeContent> content_;
};

}  // namespace

core::Result createGraphicalSchemeReaderInstance(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<GraphicalSchemeReader>(outer, iid, out);
}

}  // namespace host

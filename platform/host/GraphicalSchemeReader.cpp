// The reader of graphical-scheme files: it reads a file, and the scheme
// takes what it read (IGraphicalScheme::takeContent).
#include <atomic>

#include "SchemeDocuments.h"
#include "coreqx/Counted.h"
#include "host/Documents.h"

namespace host {

namespace {

class GraphicalSchemeReader final : public core::Counted<IGraphicalSchemeReader, IGraphicalSchemeContentSource> {
public:
    void read(core::IRandomAccessStream* file) override {
        content_.store(std::make_shared<const GraphicalSchemeContent>(readGraphicalSchemeFile(file)));
    }
    std::shared_ptr<const GraphicalSchemeContent> getContent() override { return content_.load(); }

private:
    std::atomic<std::shared_ptr<const GraphicalSchemeContent>> content_;
};

}  // namespace

core::Result createGraphicalSchemeReaderInstance(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<GraphicalSchemeReader>(outer, iid, out);
}

}  // namespace host

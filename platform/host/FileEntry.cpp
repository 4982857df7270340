// A file entry of an archive: its name inside the archive and the
// temporary-storage address of its value.
#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/Files.h"

namespace host {

namespace {

class FileEntry final : public core::Counted<IFileEntry> {
public:
    void setFields(const WString& name, const WString& location) override {
        name_ = name;
        location_ = location;
    }

    void getFields(WString& name, WString& location) override {
        name = name_;
        location = location_;
    }

private:
    WString name_;
    WString location_;
};

}  // namespace

core::Result createFileEntry(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<FileEntry>(outer, iid, out);
}

}  // namespace host

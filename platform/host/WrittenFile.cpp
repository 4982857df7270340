/*
 * Keeps a file's name and address together, both set when the object is made and handed out as a
 * pair.
 */
#include "GreltDocuments.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

class WrittenFile final : public core::Counted<IWrittenFile> {
public:
    // Parameters are taken by value and moved into the members.
    WrittenFile(WString name, WString address) : name_(std::move(name)), address_(std::move(address)) {}

    void getNameAndAddress(WString& name, WString& address) override {
        name = name_;
        address = address_;
    }

private:
    WString name_, address_;
};

}  // namespace

ComPtr<IWrittenFile> createWrittenFile(const WString& name, const WString& address) {
    return core::makeObject<WrittenFile, IWrittenFile>(name, address);
}

}  // namespace host

// The metadata of a command and its rights subject.
#include "CommandMetadata.h"

namespace backend {

namespace {

class CommandRightsSubject final : public core::Counted<ICommandRightsSubject> {
public:
    explicit CommandRightsSubject(const core::Guid& commandId) : commandId_(commandId) {}
    core::Guid commandId() override { return commandId_; }

private:
    core::Guid commandId_;
};

}  // namespace

core::ComPtr<core::IUnknown> CommandMetadata::getKey() {
    return core::makeObject<CommandRightsSubject, core::IUnknown>(commandId_);
}

}  // namespace backend

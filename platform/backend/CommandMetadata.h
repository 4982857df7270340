// A command of the configuration's command interface as its metadata
// (host::ICommandMetadata): its key is the subject the command's use right
// names (CommandRightsSubject), which the infobase's rights know.
#pragma once
#include "coreqx/Counted.h"
#include "host/CommandInterface.h"

namespace backend {

// The rights subject of one command.
struct ICommandRightsSubject : core::IUnknown {
    static constexpr core::Guid iid = core::guid("C41F7A03-58E2-4B96-8D1C-2A6E0F9B3D74");
    virtual core::Guid commandId() = 0;
};

class CommandMetadata final : public core::Counted<host::ICommandMetadata> {
public:
    explicit CommandMetadata(const core::Guid& commandId) : commandId_(commandId) {}
    core::ComPtr<core::IUnknown> getKey() override;

private:
    core::Guid commandId_;
};

}  // namespace backend

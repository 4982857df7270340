// The session id that an answer's serialisation context carries for the
// forms serializer: a plain object that lives for the writing of one answer.
#pragma once
#include "host/ManagedForms.h"
#include "module/InterfaceMap.h"

namespace zorvcore {

class GuidHolder final : public InterfaceMap<host::IGuidHolder> {
public:
    explicit GuidHolder(const core::Guid& guid = {}) : guid_(guid) {}
    GuidHolder(const GuidHolder&) = delete;
    GuidHolder& operator=(const GuidHolder&) = delete;

    // IUnknown and IGuidHolder, without a reference added: the holder is
    // owned by the handler, not by its users.
    Result queryInterface(const Guid& iid, void** out) override;
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }

    void getGuid(core::Guid& out) override { out = guid_; }
    void setGuid(const core::Guid& in) override { guid_ = in; }

private:
    core::Guid guid_;
};

}  // namespace zorvcore

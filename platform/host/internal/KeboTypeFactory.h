// The data-object type factory that the stream service's readers and writers
// carry, and the factory-source part those objects share.
#pragma once
#include "components/Kebo.h"
#include "coreqx/Counted.h"

namespace host {

using core::ComPtr;
using core::Guid;
using core::WString;

// A holder (answering kebo::ITypeFactoryHolder) of the stand-in type factory:
// findType knows every type with a name and gives it a stable id made from
// namespace and name (the first 16 bytes of the SHA-1 of "{namespace}name").
ComPtr<kebo::ITypeFactoryHolder> createTypeFactoryHolder();

// A counted object answering the listed interfaces and kebo::IFactorySource,
// and kebo::kFactorySourceExtraIid with an empty object whose references are
// its owner's (so it lives exactly as long as the owner).
template <class... Interfaces>
class FactorySourceObject : public core::Counted<Interfaces..., kebo::IFactorySource> {
public:
    ComPtr<kebo::ITypeFactoryHolder> getTypeFactoryHolder() override { return holder_; }

protected:
    FactorySourceObject() : holder_(createTypeFactoryHolder()), extra_(this) {}
    void* findExtra(const core::Guid& iid) override {
        return iid == kebo::kFactorySourceExtraIid ? static_cast<core::IUnknown*>(&extra_) : nullptr;
    }

private:
    class Extra final : public core::IUnknown {
    public:
        explicit Extra(FactorySourceObject* owner) : owner_(owner) {}
        core::Result queryInterface(const core::Guid& iid, void** out) override {
            return owner_->queryInterface(iid, out);
        }
        std::uint32_t addRef() override { return owner_->addRef(); }
        std::uint32_t release() override { return owner_->release(); }

    private:
        FactorySourceObject* owner_;
    };

    ComPtr<kebo::ITypeFactoryHolder> holder_;
    Extra extra_;
};

}  // namespace host

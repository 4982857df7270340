// The stand-in data-object type factory of the stream service's readers and
// writers: every named type is known, with an id made from its name.
#include "KeboTypeFactory.h"

#include <cstring>
#include <string>

#include "coreqx/EvpDigest.h"

namespace host {

namespace {

class KeboTypeFactory final : public core::Counted<kebo::ITypeFactoryHolder, kebo::IKeboTypeFactory> {
public:
    ComPtr<kebo::IKeboTypeFactory> getTypeFactory() override { return ComPtr<kebo::IKeboTypeFactory>(this); }

    // "{namespace}name" names a type apart from every other (a namespace
    // holds no braces), so the digest gives each its own id.
    bool findType(const WString& namespacePath, const WString& name, Guid& typeId) override {
        if (name.empty()) return false;
        const std::string text = "{" + namespacePath.toUtf8() + "}" + name.toUtf8();
        core::EvpDigest digest(EVP_sha1());
        digest.add(text.data(), text.size());
        const std::array<std::uint8_t, 20> value = digest.value<20>();
        std::memcpy(typeId.bytes.data(), value.data(), typeId.bytes.size());
        return true;
    }
};

}  // namespace

ComPtr<kebo::ITypeFactoryHolder> createTypeFactoryHolder() {
    return core::makeObject<KeboTypeFactory, kebo::ITypeFactoryHolder>();
}

}  // namespace host

// Where the data-object serializers of one handler find their factories:
// the type factory of the reader or writer, the interfaces registered for
// the handler, and the request's serialisation parent behind them.
#pragma once
#include <atomic>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "components/Kebo.h"
#include "core/Version.h"
#include "module/ComponentGlue.h"

namespace zorvcore {

// Where the data-object serializers of one handler find their factories.
class KeboSerializationContext final : public InterfaceMap<kebo::IKeboSerializationContext> {
public:
    struct FactorySource {};
    struct ValueSource {};
    // Over a reader or writer of the stream service.
    KeboSerializationContext(FactorySource, core::IUnknown* source, kebo::IKeboSerializationContext* parent);
    // Over a data-object factory of values.
    KeboSerializationContext(ValueSource, core::IUnknown* source, kebo::IKeboSerializationContext* parent);
    explicit KeboSerializationContext(kebo::IKeboSerializationContext* parent = nullptr) : parent_(parent) {}
    ~KeboSerializationContext();
    KeboSerializationContext(const KeboSerializationContext&) = delete;
    KeboSerializationContext& operator=(const KeboSerializationContext&) = delete;

    Result queryInterface(const Guid& iid, void** out) override;
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    std::int32_t kind() override { return 1; }
    core::IUnknown* getHelperObject() override;
    core::IUnknown* findInterface(const Guid& iid) override;
    void getVersion(core::Version& version, bool fallBackToCurrent) override;

    // Keeps a reference to the interface under the id, replacing one kept before.
    void registerInterface(const Guid& iid, core::IUnknown* object);
    void setVersion(const core::Version& version) { version_ = version; }

private:
    struct GuidHash {
        std::size_t operator()(const Guid& g) const {
            return std::size_t(g.bytes[0]) << 24 | std::size_t(g.bytes[1]) << 16 | std::size_t(g.bytes[2]) << 8 |
                   g.bytes[3];
        }
    };
    std::atomic<core::IUnknown*> helper_{nullptr};
    kebo::IKeboSerializationContext* parent_;
    std::unordered_map<Guid, core::ComPtr<core::IUnknown>, GuidHash> interfaces_;
    core::Version version_{-1, -1, 0, 0};
};

}  // namespace zorvcore

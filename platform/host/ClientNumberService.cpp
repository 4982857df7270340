// Client numbers of web clients: 1, 2, 3, ... for the life of the process.
#include <atomic>

#include "PlatformServices.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

class ClientNumberService final : public core::Counted<IClientNumberService> {
public:
    std::uint64_t webClientNumber() override { return next_.fetch_add(1); }

private:
    std::atomic<std::uint64_t> next_{1};
};

}  // namespace

ComPtr<IClientNumberService> createClientNumberService() {
    return core::makeObject<ClientNumberService, IClientNumberService>();
}

}  // namespace host

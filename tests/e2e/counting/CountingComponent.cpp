// zorvcounting: a component library of the end-to-end tests whose resource
// server counts its own executions, so that a test can tell exactly how many
// times an ordered request ran across crashes of the host.
//
// Its RODE_Main registers the server's class with the host and binds a fresh
// server of that class under /qorib/count in the host's path registry, as the
// library binds its own servers; the detach unbinds it and revokes the class.
// Under /qorib the request road attaches the request's seance and orders its
// POSTs by synchronisation id before the server is called.
//
// Each run of a POST of a seance adds one row to the seance's settings
// storage, "zorvcounting/<sync id>/<execution id>" with a fresh execution id,
// inside a transaction of the infobase connection. The request road records
// the request's synchronisation id as the seance's transaction id in the
// same transaction (its before-commit listener), so the row and that record
// are durable together or not at all: a run killed before the commit leaves
// neither (and may run again), a run that committed leaves both, and a
// repetition of it is refused instead of run. The rows of a sync id are thus
// exactly the runs that took effect. The answer names the seance, the sync id
// and the execution id, so that a replayed answer can be told from a new run.
//
// Query parameters: hold=<ms> waits before the transaction and linger=<ms>
// after it (each at most 1000), to widen the moments a kill may land in.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "FileInfoBaseConnection.h"
#include "core/Component.h"
#include "core/Guid.h"
#include "core/Params.h"
#include "core/Value.h"
#include "coreqx/Counted.h"
#include "host/Registry.h"
#include "host/Services.h"
#include "zorv/Request.h"

namespace zorvcounting {
namespace {

constexpr core::Guid kCountingServerClsid = core::guid("DD87363A-CB0F-45CF-B9DC-E3DB9B5E1E41");
constexpr char16_t kPath[] = u"/qorib/count";
constexpr const char* kRowPrefix = "zorvcounting";
constexpr long kLongestWaitMs = 1000;

void answerText(host::IHttpResponse* response, std::uint32_t status, const std::string& text) {
    response->setStatus(status);
    response->setContentType(u"text/plain", u"utf-8");
    if (auto writer = response->getBodyWriter()) {
        writer->write(text.data(), text.size());
        writer->flush();
    }
}

void waitFor(host::IHttpRequest* request, std::u16string_view name) {
    const core::WString text = request->getQueryParameters().value(name);
    if (text.empty()) return;
    const long ms = std::clamp(core::string_tol(text), 0L, kLongestWaitMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class CountingServer final : public core::Counted<zorv::IPontrelServer> {
public:
    void handleRequest(zorv::IRequestContext* context) override {
        host::IHttpRequest* request = context->getRequest();
        host::IHttpResponse* response = context->getResponse();
        if (request->getMethod() != host::kMethodPost) return answerText(response, 405, "POST only\n");
        host::IInfoBaseContext* infoBase = context->findInfoBaseContext();
        const core::Guid seance = infoBase ? infoBase->currentSeanceId() : core::kNullGuid;
        if (seance.isNull()) return answerText(response, 403, "no seance\n");
        // The stand-in infobase runs transactions on its connection object.
        auto* connection = dynamic_cast<backend::FileInfoBaseConnection*>(infoBase);
        auto storage = infoBase->getSettingsStorage();
        auto* streams = core::queryService<host::IStreamService>();
        if (!connection || !storage || !streams) return answerText(response, 501, "no file infobase\n");

        const std::int32_t syncId = streams->getRequestSyncId(request);
        const std::string execution = core::to_string(core::create_UUID()).toUtf8();
        waitFor(request, u"hold");
        connection->runInTransaction([&] {
            const std::string name = std::string(kRowPrefix) + "/" + std::to_string(syncId) + "/" + execution;
            storage->putInTransaction(core::NString(name), core::create_number_value(syncId).get());
        });
        waitFor(request, u"linger");
        answerText(response, 200,
                   "seance=" + core::to_string(seance).toUtf8() + " sync=" + std::to_string(syncId) +
                       " execution=" + execution + "\n");
    }
};

core::RODE_ClassRecord g_serverRecord{.clsid = &kCountingServerClsid,
                                      .updateRegistry = nullptr,
                                      .getClassObject = &core::createClassFactory,
                                      .createInstance = &core::createInstanceOf<CountingServer>,
                                      .cachedFactory = nullptr,
                                      .registrationCookie = 0,
                                      .getObjectDescription = nullptr,
                                      .getCategoryMap = nullptr,
                                      .objectMain = nullptr,
                                      .kind = core::kClassKindCounted,
                                      .reserved = nullptr,
                                      .serviceIid = nullptr,
                                      .moduleName = "zorvcounting",
                                      .next = nullptr};

void attach(core::RODE_Process* process, core::RODE_ClassRegistrar* registrar) {
    registrar->registerClass(process, g_serverRecord);
    auto* registry = process->queryService<host::IResourceRegistry>();
    if (!registry) return;
    auto server = process->createObject<zorv::IPontrelServer>(kCountingServerClsid);
    if (server) registry->bind(kPath, server.get());
}

void detach(core::RODE_Process* process, core::RODE_ClassRegistrar* registrar) {
    if (auto* registry = process->queryService<host::IResourceRegistry>()) {
        core::ComPtr<zorv::IPontrelServer> server;
        registry->unbind(server, kPath);
    }
    registrar->revokeClass(process, g_serverRecord);
}

}  // namespace
}  // namespace zorvcounting

extern "C" __attribute__((visibility("default"))) void RODE_Main(core::RODE_Process* process,
                                                                 core::RODE_ClassRegistrar* registrar, int operation) {
    if (!process || !registrar) return;
    if (operation == 0)
        zorvcounting::attach(process, registrar);
    else if (operation == 1)
        zorvcounting::detach(process, registrar);
}

#include "entry/LocalInfoBaseContextImpl.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "components/DebugBase.h"
#include "core/Process.h"
#include "debug/SeanceDebugging.h"
#include "entry/LocalInfoBaseProcess.h"
#include "entry/LocalLocaleFormatProvider.h"
#include "host/Application.h"
#include "host/Desktop.h"
#include "host/LocalInfoBase.h"
#include "host/Registry.h"
#include "host/RequestServices.h"
#include "host/Services.h"
#include "module/HostServices.h"
#include "module/SharedConstants.h"
#include "module/ZorvModule.h"

namespace zorvcore {
namespace {

// The flag the per-connection object is made with.
constexpr std::uint32_t kPerConnectionObjectFlag = 1;
// The call id of the calls the context runs in its process for itself.
constexpr std::uint32_t kOwnCallId = 0xFFFFFFFF;

// Binds the process to the calling thread for the scope, unless the thread
// works in the process's data already.
class ProcessBinding {
public:
    ProcessBinding(core::Process& process, core::IProcessData* data)
        : process_(process), bound_(core::current_process_data() != data) {
        if (bound_) process_.init(data);
    }
    ~ProcessBinding() {
        try {
            end();
        } catch (const core::Exception&) {
            // A binding made after this one and left open: the thread's
            // bindings are no longer nested, nothing is left to unbind here.
        }
    }
    ProcessBinding(const ProcessBinding&) = delete;
    ProcessBinding& operator=(const ProcessBinding&) = delete;

    bool bound() const { return bound_; }
    void end() {
        if (!bound_) return;
        bound_ = false;
        process_.term();
    }

private:
    core::Process& process_;
    bool bound_;
};

// The call that prepares the context's connection for a seance inside the
// context's process; lives on the caller's stack.
class SessionPreparation final : public UncountedObject<zorv::IInfoBasePontrelCallable> {
public:
    explicit SessionPreparation(std::function<void()> prepare) : prepare_(std::move(prepare)) {}
    void call(core::ComPtr<core::IUnknown>&) override { prepare_(); }
    WString getCallIdText() override { return {}; }
    bool abandon() override { return false; }
    core::ComPtr<host::ICallResponse> getResult() override { return nullptr; }

private:
    std::function<void()> prepare_;
};

bool sameStamp(const host::VersionStamp& a, const host::VersionStamp& b) {
    return std::equal(a.begin(), a.begin() + 20, b.begin());
}

// The thread's state that the platform keeps for a connection: the
// per-thread entries, the connection state and the runtime environment's
// current connection.
void resetThreadState() {
    if (auto* types = core::queryService<host::ITypeInformationService>())
        for (std::uint32_t entry = 0; entry < host::ITypeInformationService::kThreadEntryCount; ++entry)
            types->setThreadEntry(entry, nullptr);
    if (auto* state = core::queryService<host::IConnectionStateService>()) state->clearThreadState(nullptr);
    if (auto* environment = core::queryService<host::IRuntimeEnvironment>()) environment->setCurrentConnection(nullptr);
}

void setConnectionEntries(core::IUnknown* first, core::IUnknown* second) {
    if (auto* sdc = core::queryService<host::ISdcDataService>()) {
        sdc->setEntry(host::ISdcDataService::kFirstEntry, first);
        sdc->setEntry(host::ISdcDataService::kSecondEntry, second);
    }
}

// The debug services of the process end with it.
void shutDownDebugServices() {
    if (auto* relay = core::queryService<host::IDebugCommandsRelay>()) relay->shutdown();
    if (auto* debug = core::queryService<debugbase::IDebugService>()) debug->shutdown();
    if (auto* registration = core::queryService<debugbase::IDebugTargetRegistration>()) registration->shutdown();
}

class LocalInfoBaseContextImpl : public CountedObject<ILocalInfoBaseContext> {
public:
    LocalInfoBaseContextImpl(core::ComPtr<LocalInfoBaseContextFactory> factory, std::uint32_t id, WString connectString,
                             core::ComPtr<core::IProcessData> processData,
                             core::ComPtr<core::ITempFileHost> tempFileHost)
        : factory_(std::move(factory)),
          id_(id),
          connectString_(std::move(connectString)),
          processData_(std::move(processData)),
          process_(std::make_shared<LocalInfoBaseProcess>()),
          tempFileHost_(std::move(tempFileHost)) {}
    ~LocalInfoBaseContextImpl() override {
        try {
            close();
        } catch (const core::Exception&) {
            // Closed as far as it goes: a context that goes away ends no caller.
        }
    }

    std::uint32_t getContextId() override { return id_; }
    bool hasConnection() override {
        std::lock_guard lock(mutex_);
        return connection_ != nullptr;
    }

    // Inline jobs of several threads may ask at once: opening and replacing
    // the connection is serialised; the connection itself serves them all.
    // A connection is opened in the context's process, also for a caller
    // that does not run in it.
    core::ComPtr<host::IInfoBaseContext> getConnection() override {
        std::lock_guard lock(mutex_);
        requireValid();
        if (!connection_) {
            if (!processData_ || !process_) throwAssertionFailure("m_processData != nullptr");
            ProcessBinding binding(*process_, processData_.get());
            prepareConnection(core::kNullGuid);
        }
        if (!connection_) throwAssertionFailure("connection != nullptr");
        return connection_;
    }

    // The process is bound for the length of the call only; the call itself
    // runs outside the lock, so that inline calls of several threads run at once.
    void runInContext(core::ComPtr<core::IUnknown>& out, zorv::IInfoBasePontrelCallable* callable,
                      std::uint32_t) override {
        core::ComPtr<core::IProcessData> data;
        std::shared_ptr<LocalInfoBaseProcess> process;
        {
            std::lock_guard lock(mutex_);
            requireValid();
            if (!processData_) throwAssertionFailure("m_processData != nullptr");
            if (!process_) throwAssertionFailure("m_process != nullptr");
            data = processData_;
            process = process_;
        }
        if (!callable) throwIllegalArgument("callable != nullptr");
        ProcessBinding binding(*process, data.get());
        callable->call(out);
    }

    bool isValid() override { return valid_; }

    void invalidateIfSessionAttached() override {
        std::lock_guard lock(mutex_);
        if (connection_ && !connection_->currentSeanceId().isNull()) valid_ = false;
    }

    void close() override {
        std::lock_guard lock(mutex_);
        valid_ = false;
        core::ComPtr<core::IProcessData> data = std::move(processData_);
        std::shared_ptr<LocalInfoBaseProcess> process = std::move(process_);
        if (data && process) {
            ProcessBinding binding(*process, data.get());
            data.reset();
            if (auto* registry = getResourceRegistry()) registry->reset();
            shutDownDebugServices();
            if (auto* context = getProcessContextService())
                context->setCurrentContext(host::kCallScopeContextSlot, nullptr);
            perConnection_.reset();
            if (connection_) resetThreadState();
            debugObject_.reset();
            connection_.reset();
            tempFileHost_.reset();
            if (binding.bound()) {
                process->shutdown();
                binding.end();
            }
        }
        // The process object goes here, unless a call of another thread still runs in it.
        process.reset();
    }

    void prepareForSession(const Guid& sessionId) override {
        requireValid();
        SessionPreparation preparation([this, &sessionId] { prepareConnection(sessionId); });
        core::ComPtr<core::IUnknown> out;
        runInContext(out, &preparation, kOwnCallId);
    }

private:
    void requireValid(SourceLocation where = SourceLocation::current()) {
        if (!valid_) throwAssertionFailure("m_isValid", where);
    }

    // Opening and replacing the connection is serialised; the seance's stamp
    // is read outside the lock, since the connection keeps each thread's
    // seance apart and requests of several threads check their seances at once.
    void prepareConnection(const Guid& sessionId) {
        core::ComPtr<host::IInfoBaseContext> connection;
        {
            std::lock_guard lock(mutex_);
            if (!connection_) open(connectString_, core::kNullGuid);
            if (!connection_) throwAssertionFailure("connection != nullptr");
            connection = connection_;
        }
        if (sessionId.isNull()) return;
        // A seance made against another version of the infobase needs a
        // connection of that version.
        host::VersionStamp stored;
        if (!readSessionStamp(*connection, sessionId, stored)) return;
        auto source = core::query<host::IVersionStampSource>(connection->getConfigurationManager().get());
        if (!source || sameStamp(stored, source->getVersionStamp(emptyAddress().toString()))) return;
        std::lock_guard lock(mutex_);
        // Another thread may have replaced it meanwhile; that one is of the current version.
        if (connection_ == connection) dropConnection();
        if (!connection_) open(WString(connectString_), sessionId);
        if (!connection_) throwAssertionFailure("connection != nullptr");
    }

    // The stamp the seance stored; false when there is none. Failures keep the connection.
    static bool readSessionStamp(host::IInfoBaseContext& connection, const Guid& sessionId,
                                 host::VersionStamp& stamp) {
        bool attached = false;
        bool found = false;
        try {
            if (connection.currentSeanceId() != sessionId) {
                connection.attachSeance(sessionId, true, 0);
                attached = true;
            }
            if (auto storage = connection.getSettingsStorage()) {
                if (auto value = core::query<host::IVersionStamp>(storage->get(settingskeys::infoBaseVersionStamp()).get())) {
                    stamp = value->getStamp();
                    found = true;
                }
            }
        } catch (...) {
            found = false;
        }
        if (attached) {
            try {
                connection.attachSeance(core::kNullGuid, true, 0);
            } catch (...) {
            }
        }
        return found;
    }

    void dropConnection() {
        setConnectionEntries(nullptr, nullptr);
        debugObject_.reset();
        perConnection_.reset();
        connection_.reset();
        resetThreadState();
    }

    // Opens the connection through the module's opener and sets it, with
    // the debug object of the connection's debug mode.
    void open(const WString& connectString, const Guid& sessionId) {
        const LocalInfoBaseSettings& settings = *factory_->settings();
        core::ComPtr<host::IInfoBaseContext> connection;
        try {
            LocalLocaleFormatProvider locale;
            auto* opener = core::queryService<zorv::IInfoBaseConnectionOpener>();
            auto* environment = core::queryService<host::IRuntimeEnvironment>();
            if (!opener || !environment) throwAssertionFailure("opener && environment");
            auto evaluator = core::createObject<host::IClientParamsEvaluator>(host::IClientParamsEvaluator::clsid);
            const std::int32_t code = evaluator ? static_cast<std::int32_t>(evaluator->evaluate({})) : 0;
            std::array<std::uint8_t, 24> record{};
            environment->fillRuntimeRecord(record);
            const host::SeanceDebugSettings debug{settings.debugMode, settings.debuggerAddress, settings.attach != 0};
            const zorv::IInfoBaseConnectionOpener::ConnectionCallback callback = [&locale](host::IInfoBaseContext* c) {
                locale.applyConnectionLocale(c);
            };
            opener->open(connection, connectString, settings.applicationName, code, record, debug,
                         sessionId.isNull() ? nullptr : &sessionId, settings.openFlag != 0, settings.runInline != 0,
                         &callback);
        } catch (const core::Exception&) {
            valid_ = false;
            resetThreadState();
            throw;
        }
        if (!connection) return;

        core::ComPtr<core::IUnknown> debugObject;
        if (settings.debugMode == kDebugModeTCP) debugObject = createTcpDebugObject(connection.get());
        const auto callbackTarget = core::query<debugbase::IDebugCallableSource>(connection.get());
        if (!callbackTarget) throwAssertionFailure("connection offers the connection callback interface");
        callbackTarget->setConnectionCallback(settings.callbacks.connectionCallback);
        if (settings.debugMode == kDebugModeTCP && !settings.debuggerAddress.empty())
            registerLocalInfoBaseWithDebugger(connection->currentSeanceId(), settings.debuggerAddress);
        else if (settings.debugMode == kDebugModeHTTP)
            setLocalInfoBaseHttpDebugger(settings.debuggerAddress);
        setConnection(connection, debugObject);
        core::trimWorkingSet();
    }

    // The debug object of TCP debugging; when it cannot be made, debugging
    // is switched off and the connection is used without it.
    core::ComPtr<core::IUnknown> createTcpDebugObject(host::IInfoBaseContext* connection) {
        try {
            return createLocalInfoBaseDebugServer(factory_->settings()->callbacks.debugObjectSource,
                                                  connection->currentSeanceId());
        } catch (const core::Exception&) {
            storeDefaultSeanceDebugSettings(core::queryService<core::IApplicationProperties>());
            return nullptr;
        }
    }

    void setConnection(const core::ComPtr<host::IInfoBaseContext>& connection,
                       const core::ComPtr<core::IUnknown>& debugObject) {
        if (!connection) throwIllegalArgument("connection != nullptr");
        requireValid();
        if (connection_) throwAssertionFailure("connection == nullptr");
        connection_ = connection;
        debugObject_ = debugObject;

        if (auto entries = core::createObject<host::IConnectionObject>(host::kConnectionEntriesClsid)) {
            entries->setConnection(connection.get());
            setConnectionEntries(entries.as<host::IConnectionEntryFirst>().get(),
                                 entries.as<host::IConnectionEntrySecond>().get());
        }
        if (auto* service = core::queryService<host::IPerConnectionService>()) {
            const core::ComPtr<host::IConfigurationObject> configuration = connection->getConfigurationObject();
            const core::ComPtr<host::IMetadataService> metadata = connection->getMetadataService();
            perConnection_ = service->createConnectionObject(configuration.get(), metadata.get(), kPerConnectionObjectFlag);
        }
    }

    core::ComPtr<LocalInfoBaseContextFactory> factory_;
    const std::uint32_t id_;
    const WString connectString_;
    // Guards what follows; recursive, since the calls run in the process may
    // ask for the connection while it is being prepared.
    std::recursive_mutex mutex_;
    core::ComPtr<core::IProcessData> processData_;
    std::shared_ptr<LocalInfoBaseProcess> process_;
    core::ComPtr<core::ITempFileHost> tempFileHost_;
    core::ComPtr<host::IInfoBaseContext> connection_;
    core::ComPtr<core::IUnknown> perConnection_;
    core::ComPtr<core::IUnknown> debugObject_;
    std::atomic<bool> valid_{true};
};

}  // namespace

core::ComPtr<ILocalInfoBaseContext> createLocalInfoBaseContext(core::ComPtr<LocalInfoBaseContextFactory> factory,
                                                               std::uint32_t id, const WString& connectString,
                                                               core::ComPtr<core::IProcessData> processData,
                                                               core::ComPtr<core::ITempFileHost> tempFileHost) {
    return core::ComPtr<ILocalInfoBaseContext>(new LocalInfoBaseContextImpl(
        std::move(factory), id, connectString, std::move(processData), std::move(tempFileHost)));
}

}  // namespace zorvcore

#include "entry/LocalInfoBaseContextImpl.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "debug/SeanceDebugging.h"
#include "entry/LocalLocaleFormatProvider.h"
#include "host/RequestServices.h"
#include "host/Services.h"
#include "module/SharedConstants.h"
#include "module/ZorvModule.h"

namespace zorvcore {
namespace {

constexpr Guid kTcpDebugServerService = core::guid("36350BA0-E53B-471B-B475-55D1A8E90140");

class LocalInfoBaseContextImpl : public CountedObject<ILocalInfoBaseContext> {
public:
    LocalInfoBaseContextImpl(core::ComPtr<LocalInfoBaseContextFactory> factory, std::uint32_t id, WString connectString)
        : factory_(std::move(factory)), id_(id), connectString_(std::move(connectString)) {}
    ~LocalInfoBaseContextImpl() override { close(); }

    std::uint32_t getContextId() override { return id_; }
    bool hasConnection() override {
        std::lock_guard lock(connectionMutex_);
        return connection_ != nullptr;
    }

    // Inline jobs of several threads may ask at once: opening and replacing
    // the connection is serialised; the connection itself serves them all.
    core::ComPtr<host::IInfoBaseContext> getConnection() override {
        std::lock_guard lock(connectionMutex_);
        requireValid();
        if (!connection_) prepareConnection(core::kNullGuid);
        if (!connection_) throwAssertionFailure("connection != nullptr");
        return connection_;
    }

    void runInContext(core::ComPtr<core::IUnknown>& out, zorv::IInfoBasePontrelCallable* callable,
                      std::uint32_t) override {
        requireValid();
        if (!callable) throwIllegalArgument("callable != nullptr");
        callable->call(out);
    }

    bool isValid() override { return valid_; }

    void invalidateIfSessionAttached() override {
        std::lock_guard lock(connectionMutex_);
        if (connection_ && !connection_->currentSeanceId().isNull()) valid_ = false;
    }

    void close() override {
        std::lock_guard lock(connectionMutex_);
        connection_.reset();
        valid_ = false;
    }

    void prepareForSession(const Guid& sessionId) override {
        std::lock_guard lock(connectionMutex_);
        requireValid();
        prepareConnection(sessionId);
    }

private:
    void requireValid(SourceLocation where = SourceLocation::current()) {
        if (!valid_) throwAssertionFailure("m_isValid", where);
    }

    void prepareConnection(const Guid& sessionId) {
        if (!connection_) connection_ = open(core::kNullGuid);
        if (!connection_) throwAssertionFailure("connection != nullptr");
        if (!sessionId.isNull()) {
            // A seance made against another version of the infobase needs a
            // connection of that version.
            host::VersionStamp stored;
            if (readSessionStamp(sessionId, stored)) {
                auto source = core::query<host::IVersionStampSource>(connection_->getConfigurationManager().get());
                if (source && !sameStamp(stored, source->getVersionStamp(emptyAddress().toString())))
                    connection_.reset();
            }
        }
        if (!connection_) connection_ = open(sessionId);
        if (!connection_) throwAssertionFailure("connection != nullptr");
    }

    static bool sameStamp(const host::VersionStamp& a, const host::VersionStamp& b) {
        return std::equal(a.begin(), a.begin() + 20, b.begin());
    }

    // The stamp the seance stored; false when there is none. Failures keep the connection.
    bool readSessionStamp(const Guid& sessionId, host::VersionStamp& stamp) {
        bool attached = false;
        bool found = false;
        try {
            if (connection_->currentSeanceId() != sessionId) {
                connection_->attachSeance(sessionId, true, 0);
                attached = true;
            }
            if (auto storage = connection_->getSettingsStorage()) {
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
                connection_->attachSeance(core::kNullGuid, true, 0);
            } catch (...) {
            }
        }
        return found;
    }

    core::ComPtr<host::IInfoBaseContext> open(const Guid& sessionId) {
        const LocalInfoBaseSettings& settings = *factory_->settings();
        try {
            auto* opener = core::queryService<zorv::IInfoBaseConnectionOpener>();
            auto* environment = core::queryService<host::IRuntimeEnvironment>();
            if (!opener || !environment) throwAssertionFailure("opener && environment");
            std::array<std::uint8_t, 24> record{};
            environment->fillRuntimeRecord(record);
            const host::SeanceDebugSettings debug{settings.debugMode, settings.debuggerAddress, settings.attach != 0};
            LocalLocaleFormatProvider locale;
            zorv::IInfoBaseConnectionOpener::ConnectionCallback callback = [&locale](host::IInfoBaseContext* c) {
                locale.applyConnectionLocale(c);
            };
            core::ComPtr<host::IInfoBaseContext> connection;
            opener->open(connection, connectString_, settings.applicationName, 0, record, debug,
                         sessionId.isNull() ? nullptr : &sessionId, settings.openFlag != 0, settings.runInline != 0,
                         &callback);
            if (connection && settings.debugMode == 1) setUpTcpDebugging();
            if (connection && settings.callbacks.connectionCallback) settings.callbacks.connectionCallback(connection.get());
            return connection;
        } catch (const core::Exception&) {
            valid_ = false;
            throw;
        }
    }

    // The TCP debug server of the platform serves a local infobase in debug
    // mode 1; when it cannot be set up, debugging is switched off and the
    // connection is used without it.
    void setUpTcpDebugging() {
        try {
            const LocalInfoBaseSettings& settings = *factory_->settings();
            if (!settings.callbacks.debugObjectSource) throw core::Exception(u"no debug object source");
            auto* process = core::current_process();
            if (!process || !process->queryService(kTcpDebugServerService))
                throw core::Exception(u"the TCP debug server is not available");
        } catch (const core::Exception&) {
            storeDefaultSeanceDebugSettings(core::queryService<core::IApplicationProperties>());
        }
    }

    core::ComPtr<LocalInfoBaseContextFactory> factory_;
    std::uint32_t id_;
    WString connectString_;
    std::recursive_mutex connectionMutex_;
    core::ComPtr<host::IInfoBaseContext> connection_;
    std::atomic<bool> valid_{true};
};

}  // namespace

core::ComPtr<ILocalInfoBaseContext> createLocalInfoBaseContext(core::ComPtr<LocalInfoBaseContextFactory> factory,
                                                               std::uint32_t id, const WString& connectString) {
    return core::ComPtr<ILocalInfoBaseContext>(new LocalInfoBaseContextImpl(std::move(factory), id, connectString));
}

}  // namespace zorvcore

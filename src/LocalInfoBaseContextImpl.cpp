/*
 * Opens the connection to a local infobase when a request first needs it and runs calls against
 * it. The factory prepares the process (temporary directory, components, debugging, resource
 * servers) and makes a numbered context; the context opens through the connection opener with the
 * factory's current settings. prepareForSession and getConnection share prepareConnection, under
 * one mutex, and it may replace the connection when a seance was made against another version. A
 * failed open or a close leaves the context invalid for good, and its owner has to make a new one.
 */
#include "LocalInfoBaseContextImpl.h"

#include <algorithm>
#include <mutex>

#include "ModuleSettings.h"
#include "PontrelException.h"
#include "RequestUtilities.h"
#include "ResourceRegistrar.h"
#include "SeanceDebugging.h"
#include "SharedConstants.h"
#include "core/Logger.h"
#include "core/Params.h"
#include "host/Registry.h"
#include "host/RequestServices.h"
#include "host/Services.h"

namespace zorvcore {
namespace {

constexpr const char* kUnit = "LocalInfoBaseContextImpl";
constexpr Guid kTcpDebugServerService = core::guid("36350BA0-E53B-471B-B475-55D1A8E90140");
constexpr Guid kLocalLocaleFormatProviderClsid = core::guid("18A68B8D-204E-4A9F-9A72-4BA668C5B234");

// Applies the infobase's regional settings to the process when the opener
// has opened a connection; the platform's stand-in keeps no regional
// settings of its own, so the connection is only made the current one.
struct ILocalLocaleFormatProvider : core::IUnknown {
    static constexpr Guid iid = core::guid("3A6C1E94-7B25-4D08-9F31-C4E7A2B5D806");
    virtual void applyConnectionLocale(host::IInfoBaseContext* connection) = 0;
};

class LocalLocaleFormatProvider : public UncountedObject<ILocalLocaleFormatProvider> {
public:
    void applyConnectionLocale(host::IInfoBaseContext*) override {}
};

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
        // Checked under the lock that close also takes, so a closed context fails here and does
        // not open a fresh connection.
        requireValid(__LINE__);
        if (!connection_) prepareConnection(core::kNullGuid);
        if (!connection_) throwAssertionFailure(__LINE__, kUnit, "connection != nullptr");
        // The caller gets its own reference, so a connection that another thread replaces or
        // closes stays alive until the caller lets go.
        return connection_;
    }

    void runInContext(core::ComPtr<core::IUnknown>& out, zorv::IInfoBasePontrelCallable* callable,
                      std::uint32_t) override {
        // The mutex is not held while the call runs, so inline calls on several threads can
        // overlap and the call may ask for the connection itself.
        requireValid(__LINE__);
        if (!callable) throw core::IllegalArgumentException(kModuleName, __LINE__, kUnit, "callable != nullptr");
        callable->call(out);
    }

    bool isValid() override { return valid_; }

    void invalidateIfSessionAttached() override {
        std::lock_guard lock(connectionMutex_);
        // This marks without closing: the connection stays in place until close, while later calls
        // of getConnection are refused.
        if (connection_ && !connection_->currentSeanceId().isNull()) valid_ = false;
    }

    void close() override {
        std::lock_guard lock(connectionMutex_);
        connection_.reset();
        valid_ = false;
    }

    void prepareForSession(const Guid& sessionId) override {
        std::lock_guard lock(connectionMutex_);
        requireValid(__LINE__);
        prepareConnection(sessionId);
    }

private:
    void requireValid(int line) {
        if (!valid_) throwAssertionFailure(line, kUnit, "m_isValid");
    }

    void prepareConnection(const Guid& sessionId) {
        // The stored stamp is read through a connection, so the first open is without a seance.
        // Example: seance S was stored with stamp 1 and the infobase now gives stamp 2; the
        // connection is dropped below and opened again with S. With equal stamps, no stored stamp
        // or no stamp source, the first connection is kept and S is not passed to an open.
        if (!connection_) connection_ = open(core::kNullGuid);
        if (!connection_) throwAssertionFailure(__LINE__, kUnit, "connection != nullptr");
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
        if (!connection_) throwAssertionFailure(__LINE__, kUnit, "connection != nullptr");
    }

    static bool sameStamp(const host::VersionStamp& a, const host::VersionStamp& b) {
        // The first 20 elements decide; anything after them is ignored and does not cause a new
        // connection.
        return std::equal(a.begin(), a.begin() + 20, b.begin());
    }

    // The stamp the seance stored; false when there is none. Failures keep the connection.
    bool readSessionStamp(const Guid& sessionId, host::VersionStamp& stamp) {
        bool attached = false;
        bool found = false;
        try {
            // The seance is borrowed just for the read. If it is already attached it is left so;
            // otherwise it is attached here and detached below, also when the read fails, and a
            // failed detach does not change the result.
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
        // The settings object is shared with the host's connection object, so a changed debug mode
        // takes effect at the next open, not on a connection already open.
        const LocalInfoBaseSettings& settings = *factory_->settings();
        try {
            auto* opener = core::queryService<zorv::IInfoBaseConnectionOpener>();
            auto* environment = core::queryService<host::IRuntimeEnvironment>();
            if (!opener || !environment) throwAssertionFailure(__LINE__, kUnit, "opener && environment");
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
            // The request that hit the failure gets the exception; afterwards the owner finds
            // isValid false and drops this context.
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
            // Both throws are caught just below and serve to reach the fallback; a failed check
            // does not reach the handler in open, which would invalidate the context.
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
    // Recursive, because open runs the host's connection callback while the mutex is held, and
    // that callback may call back into this context on the same thread.
    std::recursive_mutex connectionMutex_;
    core::ComPtr<host::IInfoBaseContext> connection_;
    // Atomic, because isValid and runInContext read it without the mutex; it goes from true to
    // false and never back.
    std::atomic<bool> valid_{true};
};

}  // namespace

ZORV_CLASS_RECORD(localLocaleFormatProvider, &kLocalLocaleFormatProviderClsid,
                  &createNotAggregatable<LocalLocaleFormatProvider>, core::kClassKindUncounted)

WString maskConnectStringPassword(const WString& connectString) {
    core::ParamsWString parameters(connectString);
    // The mask has a fixed length, so it does not show how long the password is; a string without
    // Pwd gets none added.
    if (parameters.has(u"Pwd")) parameters.set(u"Pwd", u"***");
    return parameters.toString();
}

core::ComPtr<ILocalInfoBaseContext> LocalInfoBaseContextFactory::createContext(const WString& connectString,
                                                                               const SeanceDebugSettings& debug) {
    const std::uint32_t id = ++contextCounter_;
    auto& logger = core::RODE_LoggerBase::get("LocalInfoBaseContextFactory");
    if (logger.isTraceEnabled())
        logTwoKeyValues(logger, core::LogLevel::Trace, __LINE__, kUnit, u"createContext", u"contextId",
                        core::toWString(id).c_str(), u"connectString", maskConnectStringPassword(connectString));

    auto* process = core::current_process();
    if (!process) throwAssertionFailure(__LINE__, kUnit, "process != nullptr");
    // Applies to the whole process, not just to this context; an empty path leaves the present
    // setting alone.
    if (!settings_->tempFilesPath.empty()) core::set_temp_directory(settings_->tempFilesPath.toUtf8());
    try {
        for (const std::string& component : moduleSettings().fileInfoBaseComponents)
            if (!process->loadComponent(component.c_str()))
                throw core::Exception(WString(u"component not available: ") + WString::fromUtf8(component));
        // Mode 0 stores the default debug settings, 1 and 2 load the debug components, and another
        // value does neither. A core exception from here is reported like a missing component,
        // since the same handler wraps both.
        if (debug.debugMode == 0)
            storeDefaultSeanceDebugSettings(core::queryService<core::IApplicationProperties>());
        else if (debug.debugMode == 1 || debug.debugMode == 2)
            loadDebugComponents(debug.debugMode, debug.attach);
    } catch (const core::Exception& e) {
        throw PontrelException(PontrelException::kInternalError, loadModuleString("IDS_ERR_FILEINFOBASE_COMPONENT_MISSING"),
                               exceptionObject(e), core::kNullGuid, {}, {}, core::kNullGuid);
    }

    if (auto* registry = core::queryService<host::IResourceRegistry>()) {
        ResourceRegistrar registrar;
        registrar.registerAll(registry);
    }
    return core::ComPtr<ILocalInfoBaseContext>(
        new LocalInfoBaseContextImpl(core::ComPtr<LocalInfoBaseContextFactory>(this), id, connectString));
}

}  // namespace zorvcore

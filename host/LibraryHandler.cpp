// The handoff of requests to the system's component library.
#include "LibraryHandler.h"
#include "LogText.h"

#include <cstdio>
#include <filesystem>

#include "HostProcess.h"
#include "backend/BackendModule.h"
#include "components/LoginThrottle.h"
#include "core/Exception.h"
#include "core/Logger.h"
#include "json/JsonModule.h"

namespace zorvhost {

namespace {

// Starts the component library once, at construction, and then answers each request through the
// one connection made there. The constructor builds the process, loads the modules, creates the
// connection and hands it the publication's settings; a failure it catches on the way becomes a
// stored reason instead of an exception. From then on the connection pointer is the switch: while
// it is null, requests get 503 with that reason, otherwise they go to the library, and a failure
// there becomes a logged error and a 500. Teardown runs the other way round, connection before
// process.
constexpr const char* kModuleName = "zorvbase";

// The caller passes its own __LINE__, since one written here would name this helper in each
// record.
void logMessage(core::LogLevel level, const std::string& text, int line) {
    logText("LibraryHandler", level, text, line, __FILE__);
}

std::string hex(core::Result r) {
    // Room enough: "0x", eight digits and the terminating zero take 11 characters.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(r));
    return text;
}

// A finished plain-text answer of the host itself (the answer object keeps error answers out of caches).
core::ComPtr<core::IUnknown> textAnswer(host::IResponseFactory* factory, std::uint32_t status,
                                        const std::string& text) {
    // Without a factory no answer object can be made, so the result is null and the caller has to
    // cope with it.
    if (!factory) return nullptr;
    auto answer = factory->newAnswer();
    auto response = answer.as<host::IHttpResponse>();
    if (!response) return nullptr;
    response->setStatus(status);
    response->setContentType(u"text/plain", u"utf-8");
    // The status and content type are set before the body is written, and the flush comes before
    // finish() completes the answer. Without a writer the answer still goes out, with an empty
    // body.
    if (auto writer = response->getBodyWriter()) {
        writer->write(text.data(), text.size());
        writer->flush();
    }
    answer->finish();
    return answer;
}

}  // namespace

struct LibraryHandler::Impl {
    std::unique_ptr<host::HostProcess> process;
    core::ComPtr<zorv::ILocalInfoBasePontrelConnection> connection;
    std::string reason;

    // The connection's code lives in a library that the process unloads, so it must be released
    // while the process still exists. The global pointer to the process is cleared only after the
    // process is gone, so it is still set while the process shuts down. If the process was never
    // constructed, the global pointer was not set here and stays untouched.
    ~Impl() {
        connection = nullptr;
        if (process) {
            process.reset();
            core::set_current_process(nullptr);
        }
    }
};

LibraryHandler::LibraryHandler(const Publication& publication, const std::string& libraryDirectory)
    : impl_(std::make_unique<Impl>()) {
    auto& d = *impl_;
    try {
        // The platform's file infobase and JSON component are linked into zorvhost.
        backend::addBuiltInModule();
        json::addBuiltInModule();
        d.process = std::make_unique<host::HostProcess>(libraryDirectory);
        d.process->registerPlatformServices();
        // The global pointer does not own the process; ~Impl clears it. It is set before the first
        // module is loaded, so it is already in place while the library and components come up.
        core::set_current_process(d.process.get());
        // Returns whether the module was loaded; on failure it leaves the text for
        // unavailableReason(), with the loader's own explanation when there is one.
        auto load = [&](const std::string& name, const char* what) {
            if (d.process->loadComponent(name.c_str())) return true;
            d.reason = "The " + std::string(what) + " " + name + " cannot be loaded";
            const auto why = d.process->lastLoadError();
            if (!why.empty()) d.reason += ": " + why;
            return false;
        };
        bool loaded = load(kModuleName, "library");
        // The && skips the remaining components after the first failure, so the reason keeps
        // naming the module that failed first.
        for (const std::string& component : publication.components) loaded = loaded && load(component, "component");
        if (loaded) {
            const core::Result r =
                d.process->createObject(zorv::CLSID_LocalInfoBasePontrelConnection, nullptr,
                                        zorv::ILocalInfoBasePontrelConnection::iid, d.connection.putVoid());
            // A success code with a null pointer counts as a failure too, because handle() relies
            // on the connection alone.
            if (core::failed(r) || !d.connection) {
                d.connection = nullptr;
                d.reason = "The file-mode entry of the library is not available (" +
                           (r == core::kClassNotRegistered ? std::string("class not registered")
                                                           : "error " + hex(r)) +
                           ")";
            } else {
                applyPublicationSettings(*d.connection, publication);
            }
        }
    } catch (const core::Exception& e) {
        // The exception may come from applyPublicationSettings, when the connection already
        // exists. Dropping it keeps a half-configured connection from serving requests and makes
        // available() return false.
        d.connection = nullptr;
        d.reason = "The library " + std::string(kModuleName) + " cannot be started: " + e.description().toUtf8();
    } catch (const std::exception& e) {
        d.connection = nullptr;
        d.reason = "The library " + std::string(kModuleName) + " cannot be started: " + e.what();
    }
    if (!d.reason.empty()) logMessage(core::LogLevel::Error, d.reason, __LINE__);
}

LibraryHandler::~LibraryHandler() = default;

bool LibraryHandler::available() const { return static_cast<bool>(impl_->connection); }

const std::string& LibraryHandler::unavailableReason() const { return impl_->reason; }

core::ComPtr<core::IUnknown> LibraryHandler::handle(host::IHttpRequest* request, host::IResponseFactory* factory) {
    auto& d = *impl_;
    if (!d.connection) return textAnswer(factory, 503, d.reason + "\n");
    try {
        // A null result is not passed on: it is logged and falls through to the 500 below, as the
        // exceptions do. Their details go to the log only, while the client gets a fixed text.
        core::ComPtr<host::IAnswerObject> result;
        d.connection->handleRequest(result, request, factory);
        if (result) return result;
        logMessage(core::LogLevel::Error, "the library returned no answer", __LINE__);
    } catch (const core::Exception& e) {
        logMessage(core::LogLevel::Error, "the library failed a request: " + core::describe(e).toUtf8(), __LINE__);
    } catch (const std::exception& e) {
        logMessage(core::LogLevel::Error, std::string("the library failed a request: ") + e.what(), __LINE__);
    } catch (...) {
        logMessage(core::LogLevel::Error, "the library failed a request with an unknown exception", __LINE__);
    }
    return textAnswer(factory, 500, "Internal server error.\n");
}

RequestHandler LibraryHandler::handler() {
    // Captures the bare pointer, so copies of the function do not keep this object alive.
    return [this](host::IHttpRequest* request, host::IResponseFactory* factory) { return handle(request, factory); };
}

void applyPublicationSettings(zorv::ILocalInfoBasePontrelConnection& connection, const Publication& publication) {
    connection.setApplicationName(core::WString::fromUtf8(publication.applicationName));
    connection.setTempFilesPath(core::WString::fromUtf8(publication.tempFilesPath));
    zorv::DebugSettingsRecord debug;
    debug.mode = publication.debug.mode;
    debug.address = core::WString::fromUtf8(publication.debug.address);
    connection.setDebugSettings(debug, publication.debug.attach ? 1 : 0);
    connection.setRunInline(publication.runInline ? 1 : 0);
    connection.setUploadLimit(publication.uploadLimit);
    // The throttle's settings go to a service rather than to the connection; when no such service
    // is found, they are skipped without an error.
    if (auto* throttle = core::queryService<backend::ILoginThrottleSettings>())
        throttle->setSettings(publication.loginThrottle);
}

std::string libraryDirectoryBeside(const std::string& executablePath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Symbolic links are resolved first, so a link to the executable leads to the lib directory of
    // the real installation: /opt/z/bin/host gives /opt/z/lib.
    const fs::path exe = fs::weakly_canonical(executablePath, ec);
    if (ec) return {};
    const fs::path lib = exe.parent_path().parent_path() / "lib";
    // An error while looking counts as "not there", and the result is empty.
    if (fs::exists(lib / ("lib" + std::string(kModuleName) + ".so"), ec)) return lib.string();
    return {};
}

}  // namespace zorvhost

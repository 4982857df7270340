#include "entry/LocalInfoBaseContextFactory.h"

#include "core/Logger.h"
#include "core/Params.h"
#include "core/Process.h"
#include "debug/SeanceDebugging.h"
#include "entry/LocalInfoBaseContextImpl.h"
#include "entry/LocalInfoBaseProcess.h"
#include "errors/ExceptionReport.h"
#include "errors/PontrelException.h"
#include "host/Files.h"
#include "host/LocalInfoBase.h"
#include "host/Registry.h"
#include "host/Services.h"
#include "module/ModuleLog.h"
#include "module/ModuleSettings.h"
#include "module/ResourceRegistrar.h"
#include "module/ZorvModule.h"

namespace zorvcore {
namespace {

// What the new process is told right after its initialisation.
constexpr std::uint32_t kLocalProcessInitializationValue = 1;

// The components of a file infobase, and the debug components of the debug
// mode; a missing one answers 500.
void loadComponents(core::RODE_Process& process, const SeanceDebugSettings& debug) {
    try {
        for (const std::string& component : moduleSettings().fileInfoBaseComponents)
            if (!process.loadComponent(component.c_str()))
                throw core::Exception(WString(u"component not available: ") + WString::fromUtf8(component));
        if (debug.debugMode == kDebugModeOff)
            storeDefaultSeanceDebugSettings(core::queryService<core::IApplicationProperties>());
        else if (debug.debugMode == kDebugModeTCP || debug.debugMode == kDebugModeHTTP)
            loadDebugComponents(debug.debugMode, debug.attach);
    } catch (const core::Exception& e) {
        throw PontrelException(PontrelException::kInternalError, loadModuleString("IDS_ERR_FILEINFOBASE_COMPONENT_MISSING"),
                               exceptionObject(e), core::kNullGuid, {}, {}, core::kNullGuid);
    }
}

}  // namespace

WString maskConnectStringPassword(const WString& connectString) {
    core::ParamsWString parameters(connectString);
    if (parameters.has(u"Pwd")) parameters.set(u"Pwd", u"***");
    return parameters.toString();
}

core::ComPtr<ILocalInfoBaseContext> LocalInfoBaseContextFactory::createContext(const WString& connectString,
                                                                               const SeanceDebugSettings& debug) {
    const std::uint32_t id = ++contextCounter_;
    auto& logger = core::RODE_LoggerBase::get("LocalInfoBaseContextFactory");
    if (logger.isTraceEnabled())
        logTwoKeyValues(logger, core::LogLevel::Trace, u"createContext", u"contextId",
                        core::toWString(id).c_str(), u"connectString", maskConnectStringPassword(connectString));

    if (!core::current_process()) throwAssertionFailure("process != nullptr");
    // The calling thread works in the new process until it is made: what is
    // loaded and bound now is the new process's.
    core::Process creation(kLocalInfoBaseThreadPool, &module());
    creation.initialize();
    core::IProcessData* data = core::current_process_data();
    if (!data) throwAssertionFailure("processData != nullptr");
    data->settings().setInitializationValue(kLocalProcessInitializationValue);
    core::RODE_Process& process = *data->process();

    core::ComPtr<core::ITempFileHost> tempFileHost;
    if (!settings_->tempFilesPath.empty()) {
        tempFileHost = core::create_temp_file_host(settings_->tempFilesPath);
        if (auto* service = process.queryService<host::ITempFileHostService>()) service->setTempFileHost(tempFileHost.get());
    }
    if (auto* limit = process.queryService<host::IUploadLimitService>()) limit->setUploadLimit(settings_->uploadLimit);
    loadComponents(process, debug);
    if (settings_->applicationName.equalsNoCase(u"VuzOzevivAzuzuzivo"))
        if (auto* environment = process.queryService<host::IRuntimeEnvironment>())
            environment->setVuzOzevivAzuzuzivoApplication();
    // The process's registry is shared by every connection of the host
    // process: the URL map is bound once, for as long as one of them holds it.
    if (auto* registry = process.queryService<host::IResourceRegistry>())
        ResourceRegistrar::holdBindings(registry, settings_.get());
    if (auto* start = process.queryService<host::IProcessStartService>()) start->processStarted();

    return createLocalInfoBaseContext(core::ComPtr<LocalInfoBaseContextFactory>(this), id, connectString,
                                      creation.data(), std::move(tempFileHost));
}

}  // namespace zorvcore

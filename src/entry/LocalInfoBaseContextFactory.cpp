#include "entry/LocalInfoBaseContextFactory.h"

#include "core/Logger.h"
#include "core/Params.h"
#include "debug/SeanceDebugging.h"
#include "entry/LocalInfoBaseContextImpl.h"
#include "errors/ExceptionReport.h"
#include "errors/PontrelException.h"
#include "host/Registry.h"
#include "module/ModuleLog.h"
#include "module/ModuleSettings.h"
#include "module/ResourceRegistrar.h"
#include "module/ZorvModule.h"

namespace zorvcore {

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

    auto* process = core::current_process();
    if (!process) throwAssertionFailure("process != nullptr");
    if (!settings_->tempFilesPath.empty()) core::set_temp_directory(settings_->tempFilesPath.toUtf8());
    try {
        for (const std::string& component : moduleSettings().fileInfoBaseComponents)
            if (!process->loadComponent(component.c_str()))
                throw core::Exception(WString(u"component not available: ") + WString::fromUtf8(component));
        if (debug.debugMode == 0)
            storeDefaultSeanceDebugSettings(core::queryService<core::IApplicationProperties>());
        else if (debug.debugMode == 1 || debug.debugMode == 2)
            loadDebugComponents(debug.debugMode, debug.attach);
    } catch (const core::Exception& e) {
        throw PontrelException(PontrelException::kInternalError, loadModuleString("IDS_ERR_FILEINFOBASE_COMPONENT_MISSING"),
                               exceptionObject(e), core::kNullGuid, {}, {}, core::kNullGuid);
    }

    // The process's registry is shared by every connection of the process:
    // the URL map is bound once, for as long as one of them holds it.
    if (auto* registry = core::queryService<host::IResourceRegistry>())
        ResourceRegistrar::holdBindings(registry, settings_.get());
    return createLocalInfoBaseContext(core::ComPtr<LocalInfoBaseContextFactory>(this), id, connectString);
}

}  // namespace zorvcore

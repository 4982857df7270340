// The process context service: exception reports of the handlers, logged at
// debug level with the source line and file.
#include <atomic>
#include <mutex>

#include "HostObject.h"
#include "PlatformServices.h"
#include "core/Logger.h"

namespace host {

namespace {

class ProcessContextService final : public HostObject<IProcessContextService, IProcessContextReports> {
public:
    void reportException(const core::Exception& e, int line, const char* file, bool) override {
        const WString description = core::describe(e);
        {
            std::lock_guard lock(mutex_);
            lastDescription_ = description;
        }
        ++count_;
        core::RODE_LoggerBase& logger = core::RODE_LoggerBase::get("ProcessContextService");
        if (!logger.isDebugEnabled()) return;
        const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, u"reportException"}};
        const ComPtr<core::IExceptionObject> object = e.exceptionObject();
        logger.log(core::LogLevel::Debug, properties, 1, object.get(), line, file ? file : "");
    }

    std::size_t reportCount() override { return count_.load(); }
    WString lastReportedDescription() override {
        std::lock_guard lock(mutex_);
        return lastDescription_;
    }

private:
    std::atomic<std::size_t> count_{0};
    std::mutex mutex_;
    WString lastDescription_;
};

}  // namespace

ComPtr<IProcessContextService> createProcessContextService() {
    return makeObject<ProcessContextService, IProcessContextService>();
}

}  // namespace host

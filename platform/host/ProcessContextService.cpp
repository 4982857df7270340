// The process context service: exception reports of the handlers, logged at
// debug level with the source line and file; events of the technological log,
// written through the logger "TechLog" at info level; the context objects of
// each thread, by slot.
#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include "PerThread.h"
#include "PlatformServices.h"
#include "core/Logger.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

constexpr const char* kTechLogName = "TechLog";
constexpr const char16_t* kEventProperty = u"event";

// Private id under which an event made by openEvent answers itself.
constexpr Guid kTechLogEventIid = core::guid("0F6E2B94-3C8A-4D51-A7E2-95B1C4D08F63");

// An event being filled; written by the service's writeEvent. One request
// fills its own events, so the lock only guards against misuse.
class TechLogEvent final : public core::Counted<ITechLogEvent> {
public:
    explicit TechLogEvent(const WString& name) { record_.name = name; }

    void addProperty(const WString& name, const WString& value) override {
        std::lock_guard lock(mutex_);
        record_.properties.emplace_back(name, value);
    }

    TechLogRecord record() {
        std::lock_guard lock(mutex_);
        return record_;
    }

protected:
    void* findExtra(const Guid& iid) override { return iid == kTechLogEventIid ? this : nullptr; }

private:
    std::mutex mutex_;
    TechLogRecord record_;
};

class ProcessContextService final : public core::Counted<IProcessContextService, IProcessContextReports> {
public:
    ComPtr<ITechLogEvent> openEvent(const WString& name, std::uint32_t, std::uint32_t) override {
        return core::makeObject<TechLogEvent, ITechLogEvent>(name);
    }

    // One record: "event=<name>", then the properties in their order. An
    // event that openEvent did not make carries nothing to write and is
    // passed over, as writing the log never fails its caller.
    void writeEvent(ITechLogEvent* event, std::uint32_t, std::uint32_t) override {
        void* self = nullptr;
        if (!event || core::failed(event->queryInterface(kTechLogEventIid, &self)) || !self) return;
        const ComPtr<TechLogEvent> own = ComPtr<TechLogEvent>::adopt(static_cast<TechLogEvent*>(self));
        const TechLogRecord record = own->record();
        {
            std::lock_guard lock(mutex_);
            events_.push_back(record);
            if (events_.size() > kKeptTechLogEvents) events_.pop_front();
        }
        core::RODE_LoggerBase& logger = core::RODE_LoggerBase::get(kTechLogName);
        if (!logger.isInfoEnabled()) return;
        std::vector<core::LogProperty> properties;
        properties.reserve(record.properties.size() + 1);
        properties.push_back({kEventProperty, record.name});
        for (const auto& [key, value] : record.properties) properties.push_back({key.c_str(), value});
        logger.log(core::LogLevel::Info, properties.data(), properties.size(), nullptr, __LINE__, __FILE__);
    }

    // Records reach the log's sink when they are written; nothing waits here.
    void flushEvents() override {}

    void setCurrentContext(std::uint32_t slot, core::IUnknown* object) override {
        ComPtr<core::IUnknown> previous(object);
        if (object) {
            contexts_.get()[slot].swap(previous);
            return;
        }
        auto* slots = contexts_.find();
        if (!slots) return;
        const auto it = slots->find(slot);
        if (it == slots->end()) return;
        previous = std::move(it->second);
        slots->erase(it);
        if (slots->empty()) contexts_.clear();
    }

    ComPtr<core::IUnknown> getCurrentContext(std::uint32_t slot) override {
        auto* slots = contexts_.find();
        if (!slots) return nullptr;
        const auto it = slots->find(slot);
        return it == slots->end() ? nullptr : it->second;
    }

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
    std::vector<TechLogRecord> writtenEvents() override {
        std::lock_guard lock(mutex_);
        return {events_.begin(), events_.end()};
    }

private:
    std::atomic<std::size_t> count_{0};
    std::mutex mutex_;
    WString lastDescription_;
    std::deque<TechLogRecord> events_;
    PerThread<std::map<std::uint32_t, ComPtr<core::IUnknown>>> contexts_;
};

}  // namespace

ComPtr<IProcessContextService> createProcessContextService() {
    return core::makeObject<ProcessContextService, IProcessContextService>();
}

}  // namespace host

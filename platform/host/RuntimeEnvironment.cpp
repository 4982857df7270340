// The runtime environment: connections to file infobases, the current
// connection of each process and message texts by code from the platform
// bundle.
#include <mutex>
#include <string>

#include "PlatformServices.h"
#include "components/Backend.h"
#include "components/FileInfoBaseServices.h"
#include "core/Params.h"
#include "core/Process.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

constexpr std::int32_t kInfoBaseNotAvailable = 7;
// The current connection of a process that threads are bound to, as its data keeps it.
constexpr Guid kCurrentConnectionKey = core::guid("D44E36D9-6E55-4084-99E3-4A787308C98A");

class RuntimeEnvironment final : public core::Counted<IRuntimeEnvironment> {
public:
    explicit RuntimeEnvironment(core::RODE_Process& process) : process_(process) {}

    // `File` of the connect string names the infobase directory (absolute or
    // relative to the current directory); its database is created when
    // missing. The errors name the problem, never the connect string itself,
    // which may carry a password.
    void openConnection(ComPtr<IInfoBaseContext>& connection, const WString& connectString, std::uint32_t,
                        const WString&, bool, std::int32_t, const RuntimeConnectionRecord&, bool, core::IUnknown*,
                        std::uint32_t, const SeanceDebugSettings&, bool, std::uint32_t, const Guid* seanceId,
                        std::uint32_t, std::uint32_t) override {
        connection = nullptr;
        const WString directory = core::ParamsWString(connectString).value(u"File");
        if (directory.isBlank()) {
            throw backend::InfoBaseException(
                kInfoBaseNotAvailable,
                platformText("IDS_BACKEND_NO_INFOBASE_DIRECTORY",
                             u"The connect string names no infobase directory (File=\"<directory>\")"));
        }
        auto* infoBases = process_.queryService<backend::IFileInfoBaseService>();
        if (!infoBases) {
            throw backend::InfoBaseException(
                kInfoBaseNotAvailable, platformText("IDS_BACKEND_NO_FILE_INFOBASES",
                                                    u"The platform has no file infobase component"));
        }
        ComPtr<IInfoBaseContext> opened = infoBases->openConnection(directory.toUtf8(), connectString);
        if (seanceId && !seanceId->isNull()) opened->attachSeance(*seanceId, true, 0);
        connection = opened;
    }

    void fillRuntimeRecord(std::array<std::uint8_t, 24>& record) override { record.fill(0); }

    // The current connection belongs to the calling thread's process: to the
    // data of a process the thread is bound to, which lets it go when it
    // ends, else to the environment.
    ComPtr<IInfoBaseContext> getCurrentInfoBaseContext() override {
        if (core::IProcessData* data = core::current_process_data())
            return core::query<IInfoBaseContext>(data->getValue(kCurrentConnectionKey).get());
        std::lock_guard lock(mutex_);
        return current_;
    }
    void setCurrentConnection(IInfoBaseContext* connection) override {
        if (core::IProcessData* data = core::current_process_data()) return data->setValue(kCurrentConnectionKey, connection);
        ComPtr<IInfoBaseContext> previous(connection);  // the one replaced, released outside the lock
        std::lock_guard lock(mutex_);
        current_.swap(previous);
    }

    void setVuzOzevivAzuzuzivoApplication() override {
        recordPlatformCall(&process_, "runtimeEnvironment vuzOzevivAzuzuzivoApplication");
    }

    // The text of IDS_RUNTIME_MESSAGE_<code> with its first "%s" replaced by
    // the argument; "Message <code>" and the argument for an unknown code.
    WString getMessageText(std::int32_t code, const WString& argument) override {
        const WString number = core::toWString(static_cast<std::int64_t>(code));
        const WString text = platformText("IDS_RUNTIME_MESSAGE_" + number.toUtf8());
        if (!text.empty()) return substitute(text, {argument});
        WString fallback = u"Message " + number;
        if (!argument.empty()) fallback += u": " + argument;
        return fallback;
    }

private:
    core::RODE_Process& process_;
    std::mutex mutex_;
    ComPtr<IInfoBaseContext> current_;  // guarded by mutex_
};

}  // namespace

ComPtr<IRuntimeEnvironment> createRuntimeEnvironment(core::RODE_Process& process) {
    return core::makeObject<RuntimeEnvironment, IRuntimeEnvironment>(process);
}

}  // namespace host

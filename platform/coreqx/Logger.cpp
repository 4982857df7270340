// The platform logger: a registry of named loggers, process-wide level and
// trace switch, and one sink (stderr by default).
#include "core/Logger.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

namespace core {

namespace {

using Sink = std::function<void(const LogRecord&)>;

// Each lock has its own job: one for the registry, one for swapping the sink, one for writing.
// Level and trace are atomics so that isEnabled takes no lock.
struct LoggerState {
    std::mutex registryMutex;
    // Each logger is held by pointer, so the references that get() hands out stay valid as the map
    // grows. std::less<> allows lookup by string_view without building a string.
    std::map<std::string, std::unique_ptr<RODE_LoggerBase>, std::less<>> loggers;
    std::atomic<int> level{static_cast<int>(LogLevel::Info)};
    std::atomic<bool> trace{false};
    std::mutex sinkMutex;
    // Null means stderr. Shared ownership keeps a sink alive while log() still runs it after
    // setSink has replaced it.
    std::shared_ptr<const Sink> sink;
    // Serialises the writing of records; recursive so that a sink may log.
    std::recursive_mutex writeMutex;
};

// Never destroyed: loggers stay usable while other libraries' statics go away.
LoggerState& state() {
    static auto* s = new LoggerState;
    return *s;
}

// Keeps a record on one line: line breaks become visible escapes and other control characters
// below 0x20 become spaces. The unsigned cast keeps UTF-8 bytes of 0x80 and above from counting as
// negative and being blanked.
void appendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (static_cast<unsigned char>(c) < 0x20) out.push_back(' ');
        else out.push_back(c);
    }
}

std::string_view baseName(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Equal names yield the same object, and a null name shares the logger of the empty name. The lock
// covers lookup and insertion together, so two threads cannot create the same logger twice.
RODE_LoggerBase& RODE_LoggerBase::get(const char* name) {
    const std::string_view key = name ? name : "";
    auto& s = state();
    std::lock_guard lock(s.registryMutex);
    auto it = s.loggers.find(key);
    if (it == s.loggers.end())
        it = s.loggers.emplace(std::string(key), std::make_unique<RODE_LoggerBase>(std::string(key))).first;
    return *it->second;
}

bool RODE_LoggerBase::isEnabled(LogLevel level) const {
    // Trace obeys only its own switch: it passes at level Error when switched on, and stays silent
    // at any level when off.
    if (level == LogLevel::Trace) return state().trace.load(std::memory_order_relaxed);
    // Off is a threshold, not a level a record can have.
    if (level >= LogLevel::Off) return false;
    return static_cast<int>(level) >= state().level.load(std::memory_order_relaxed);
}

bool RODE_LoggerBase::isTraceEnabled() const { return isEnabled(LogLevel::Trace); }
bool RODE_LoggerBase::isDebugEnabled() const { return isEnabled(LogLevel::Debug); }
bool RODE_LoggerBase::isInfoEnabled() const { return isEnabled(LogLevel::Info); }

namespace {

// A record never carries more than this of one value: values may come from
// clients, and a log line must stay a line.
constexpr std::size_t kMaxLogValueLength = 1024;

// A value of 1030 characters keeps its first 1024, followed by "... (6 more characters)".
WString bounded(const WString& value) {
    if (value.size() <= kMaxLogValueLength) return value;
    return WString(std::u16string_view(value).substr(0, kMaxLogValueLength)) + u"... (" +
           toWString(static_cast<std::uint64_t>(value.size() - kMaxLogValueLength)) + u" more characters)";
}

}  // namespace

void RODE_LoggerBase::log(LogLevel level, const LogProperty* properties, std::size_t count,
                          const IExceptionObject* exception, int line, const char* file) {
    // Tested first so that a disabled level costs no record, text conversion or lock.
    if (!isEnabled(level)) return;
    try {
        LogRecord record{name_, level, {}, {}, line, file ? file : "", std::chrono::system_clock::now()};
        if (properties) {
            record.properties.reserve(count);
            for (std::size_t i = 0; i < count; ++i)
                record.properties.emplace_back(properties[i].key ? WString(properties[i].key) : WString(),
                                               bounded(properties[i].value));
        }
        if (exception) record.exception = bounded(describe(exception->exception()));

        auto& s = state();
        std::shared_ptr<const Sink> sink;
        {
            // Held only to copy the pointer. Released before the sink runs, it lets a sink call
            // setSink without deadlock.
            std::lock_guard lock(s.sinkMutex);
            sink = s.sink;
        }
        // Held during the sink call, so sinks run on one thread at a time; a slow sink delays
        // other threads that log.
        std::lock_guard lock(s.writeMutex);
        if (sink) {
            (*sink)(record);
        } else {
            std::string text = format_log_line(record);
            text.push_back('\n');
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fflush(stderr);
        }
    } catch (...) {
        // Logging never breaks its caller.
    }
}

// With Off, nothing but trace passes isEnabled.
void RODE_LoggerBase::setLevel(LogLevel level) { state().level.store(static_cast<int>(level)); }

LogLevel RODE_LoggerBase::level() { return static_cast<LogLevel>(state().level.load()); }

void RODE_LoggerBase::setTraceEnabled(bool enabled) { state().trace.store(enabled); }

void RODE_LoggerBase::setSink(std::function<void(const LogRecord&)> sink) {
    // An empty function yields a null pointer, which brings back stderr.
    auto shared = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    auto& s = state();
    std::lock_guard lock(s.sinkMutex);
    // A log() call that copied the old pointer earlier may still deliver to the old sink after
    // this returns.
    s.sink = std::move(shared);
}

// These names are also what parse_log_level accepts, and format_log_line upper-cases them by
// arithmetic, so they must stay within a to z.
const char* log_level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Trace: return "trace";
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
        case LogLevel::Off: return "off";
    }
    return "unknown";
}

std::string format_log_line(const LogRecord& record) {
    std::string out;
    const auto time = record.time;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    std::tm tm{};
    // UTC, to match the 'Z' of the stamp; the _r form uses the caller's buffer and so suits
    // concurrent threads.
    gmtime_r(&seconds, &tm);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis < 0 ? 0 : millis));
    out += stamp;
    out.push_back(' ');
    for (const char* p = log_level_name(record.level); *p; ++p) out.push_back(static_cast<char>(*p - 'a' + 'A'));
    out.push_back(' ');
    appendEscaped(out, record.logger);
    for (const auto& [key, value] : record.properties) {
        out.push_back(' ');
        appendEscaped(out, key.toUtf8());
        out.push_back('=');
        appendEscaped(out, value.toUtf8());
    }
    if (!record.exception.empty()) {
        out += " exception: ";
        appendEscaped(out, record.exception.toUtf8());
    }
    // Without a file name the line number is left out as well.
    if (!record.file.empty()) {
        out += " (";
        appendEscaped(out, baseName(record.file));
        out += ":" + std::to_string(record.line) + ")";
    }
    return out;
}

// Ignores case, so "WARNING" works; `out` is untouched when no name matches.
bool parse_log_level(std::string_view text, LogLevel& out) {
    static constexpr LogLevel levels[] = {LogLevel::Trace, LogLevel::Debug, LogLevel::Info,
                                          LogLevel::Warning, LogLevel::Error, LogLevel::Off};
    for (LogLevel level : levels) {
        if (compareNoCase(text, log_level_name(level)) == 0) {
            out = level;
            return true;
        }
    }
    return false;
}

}  // namespace core

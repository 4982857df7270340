// The platform logger: one logger per class name, levels, trace on demand.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "core/Strings.h"

namespace core {

// Key of the property that names the function writing a record.
inline constexpr const char16_t* kRODE_LoggerFuncProp = u"func";

enum class LogLevel : int { Trace = 0, Debug = 1, Info = 2, Warning = 3, Error = 4, Off = 5 };

struct LogProperty {
    const char16_t* key;
    WString value;
};

struct LogRecord {
    std::string logger;
    LogLevel level;
    std::vector<std::pair<WString, WString>> properties;
    WString exception;  // description of the exception argument, empty when none
    int line;
    std::string file;
    std::chrono::system_clock::time_point time{};  // when the record was made
};

// The one-line text of a record (what the default sink writes, without the
// line end): UTC time, level, logger, `key=value` properties in order, the
// exception, `(file:line)`. Line breaks inside values are escaped.
std::string format_log_line(const LogRecord& record);
// Name of a level in lower case ("trace" ... "off").
const char* log_level_name(LogLevel level);

class RODE_LoggerBase {
public:
    // The logger of a class name; the same object for the same name.
    static RODE_LoggerBase& get(const char* name);

    const std::string& name() const { return name_; }
    bool isTraceEnabled() const;
    bool isDebugEnabled() const;
    bool isInfoEnabled() const;
    bool isEnabled(LogLevel level) const;

    void log(LogLevel level, const LogProperty* properties, std::size_t count, const IExceptionObject* exception,
             int line, const char* file);

    // Process-wide settings: the lowest level written (Info by default) and
    // trace records, which are written only when tracing is on.
    static void setLevel(LogLevel level);
    static LogLevel level();
    static void setTraceEnabled(bool enabled);
    // Where records go (stderr by default); an empty sink restores stderr.
    static void setSink(std::function<void(const LogRecord&)> sink);

    explicit RODE_LoggerBase(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};

// Parses "trace", "debug", "info", "warning", "error", "off"; false when unknown.
bool parse_log_level(std::string_view text, LogLevel& out);

}  // namespace core

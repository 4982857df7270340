// A text message of one of zorvhost's units to the platform logger.
#pragma once
#include <string_view>

#include "core/Logger.h"

namespace zorvhost {

// Logs `text` as the property "message" under the logger `loggerName`, when
// the logger's level lets the message through.
inline void logText(const char* loggerName, core::LogLevel level, std::string_view text, int line, const char* file) {
    core::RODE_LoggerBase& logger = core::RODE_LoggerBase::get(loggerName);
    if (!logger.isEnabled(level)) return;
    const core::LogProperty property{u"message", core::WString::fromUtf8(text)};
    logger.log(level, &property, 1, nullptr, line, file);
}

}  // namespace zorvhost

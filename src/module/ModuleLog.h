// Log records of the module: the function name first, then the named
// values; each carries the line and unit of its call.
#pragma once

#include "core/Logger.h"
#include "core/Strings.h"
#include "module/SourceUnit.h"

namespace zorvcore {

void logKeyValue(core::RODE_LoggerBase& logger, core::LogLevel level, const char16_t* function, const char16_t* key,
                 const char16_t* value, SourceLocation where = SourceLocation::current());
void logKeyValueString(core::RODE_LoggerBase& logger, core::LogLevel level, const char16_t* function,
                       const char16_t* key, core::WString value,
                       SourceLocation where = SourceLocation::current());
void logTwoKeyValues(core::RODE_LoggerBase& logger, core::LogLevel level, const char16_t* function,
                     const char16_t* key1, const char16_t* value1, const char16_t* key2, core::WString value2,
                     SourceLocation where = SourceLocation::current());
// A record of the given properties (the first is the function name) with an
// optional exception as its value.
void logProperties(core::RODE_LoggerBase& logger, core::LogLevel level, const core::LogProperty* properties,
                   std::size_t count, const core::IExceptionObject* exception = nullptr,
                   SourceLocation where = SourceLocation::current());

}  // namespace zorvcore

/*
 * Builds log records with the function name as first property and passes them to the logger. The
 * key-value helpers differ in how many values they take and whether these are owned strings; all
 * of them end in logProperties.
 */
#include "module/ModuleLog.h"

#include <string>

#include "core/Logger.h"
#include "module/SourceUnit.h"

namespace zorvcore {

void logProperties(core::RODE_LoggerBase& logger, core::LogLevel level, const core::LogProperty* properties,
                   std::size_t count, const core::IExceptionObject* exception, SourceLocation where) {
    // A named string keeps the unit's text alive and null-terminated for the logger call below.
    const std::string unit(sourceUnit(where));
    logger.log(level, properties, count, exception, static_cast<int>(where.line()), unit.c_str());
}

void logKeyValue(core::RODE_LoggerBase& logger, core::LogLevel level, const char16_t* function, const char16_t* key,
                 const char16_t* value, SourceLocation where) {
    const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, function}, {key, value ? value : u""}};
    // The location is handed on explicitly; left to its default, it would name this line instead
    // of the helper's caller.
    logProperties(logger, level, properties, 2, nullptr, where);
}

void logKeyValueString(core::RODE_LoggerBase& logger, core::LogLevel level, const char16_t* function,
                       const char16_t* key, core::WString value, SourceLocation where) {
    const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, function}, {key, std::move(value)}};
    logProperties(logger, level, properties, 2, nullptr, where);
}

void logTwoKeyValues(core::RODE_LoggerBase& logger, core::LogLevel level, const char16_t* function,
                     const char16_t* key1, const char16_t* value1, const char16_t* key2, core::WString value2,
                     SourceLocation where) {
    const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, function},
                                            {key1, value1 ? value1 : u""},
                                            {key2, std::move(value2)}};
    // The count must match the array above: the function name and two pairs.
    logProperties(logger, level, properties, 3, nullptr, where);
}

}  // namespace zorvcore

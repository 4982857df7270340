// How the form server reports its failures: a failure of the platform
// becomes a LogFormException of the forms component's code, reported with
// the server's line and file; a broken assumption goes to the forms
// component's error service. The catch rules of the server's operations say
// which failures of the back end take which code.
#pragma once
#include <cstdint>
#include <utility>

#include "core/Exception.h"
#include "module/SourceUnit.h"
#include "servers/forms/LogFormException.h"

namespace zorvcore {

// The file that every report of the form server names.
inline constexpr const char* kLogFormServerFile = "src/servers/forms/PontrelLogFormServerImpl.cpp";

// A place of the form server for its reports.
constexpr SourceLocation logFormLocation(int line) { return SourceLocation::current(kLogFormServerFile, line); }

// Codes of the forms component that the catch rules give.
inline constexpr std::int32_t kLogFormAssertionCode = -34;
inline constexpr std::int32_t kLogFormOpenDataFailure = -51;
inline constexpr std::int32_t kLogFormDataFailure = -52;
inline constexpr std::int32_t kLogFormFormObjectFailure = -59;
inline constexpr std::int32_t kLogFormPredefinedDataFailure = -62;

// Raises a LogFormException of the code with an empty description and
// empty texts, the caught failure as its cause, after reporting it to the
// process context service with the place's line and file.
[[noreturn]] void raiseLogFormException(const SourceLocation& where, std::int32_t code, const core::Exception& caught);

// Calls the forms error service's raise with kLogFormAssertionCode, the
// texts and flag 0. A platform exception raised there is reported with the
// place's line and file and passed on; when the service returns (or there
// is none), so does this function and the caller goes on.
void reportLogFormAssertion(const SourceLocation& where, const LogFormException::Texts& texts);

// The catch rules of the server's operations.
enum class CatchRule {
    // Opening a form: DBDataException 1, 7, 12, 14 -> -51 (first line); any
    // PredefinedDataException -> -62 (second line); any FOException -> -59
    // (third line).
    Open,
    // Opening a list form: DBDataException 1, 12, 14 -> -51.
    OpenList,
    // An operation of an open form: DBDataException 1, 12, 14 -> -52.
    Form,
    // A choice in a form: DBDataException 1, 12, 14 -> -52 (first line);
    // DBDataException 11 (second line) and DataBaseException 5 (third line)
    // are reported and asserted, and the operation counts as done; the
    // general failures of the database (isGeneralDataBaseFailure) -> -34
    // (fourth line).
    Choice,
};

// The source lines of a rule's reports, in the order the rule lists them.
struct CatchLines {
    int first = 0;
    int second = 0;
    int third = 0;
    int fourth = 0;
};

// What a rule does with a failure.
struct CatchDecision {
    enum class Action {
        PassOn,    // rethrown unchanged
        Raise,     // raiseLogFormException with the code
        Continue,  // reported, asserted, swallowed
    };
    Action action = Action::PassOn;
    std::int32_t code = 0;
    int line = 0;
};

CatchDecision decideCatch(CatchRule rule, const CatchLines& lines, const core::Exception& e);

// Called inside a catch handler of a platform exception: does what the rule
// decides for the failure being handled.
void handleCaughtFailure(CatchRule rule, const CatchLines& lines);

// Runs the operation under the rule. Exceptions outside the platform's
// family pass on untouched.
template <class Op>
void runWithCatch(CatchRule rule, const CatchLines& lines, Op&& op) {
    try {
        std::forward<Op>(op)();
    } catch (const core::Exception&) {
        handleCaughtFailure(rule, lines);
    }
}

}  // namespace zorvcore

/*
 * Turns platform failures caught in form operations into the form server's own reports and
 * exceptions. handleCaughtFailure recovers the exception in flight, decideCatch maps its kind and
 * code to a decision without side effects, and the decision is then carried out by rethrowing,
 * raising or reporting.
 */
#include "servers/forms/LogFormFailures.h"

#include "components/Backend.h"
#include "errors/DataBaseFailures.h"
#include "errors/ExceptionReport.h"
#include "host/Forms.h"

namespace zorvcore {
namespace {

using Action = CatchDecision::Action;

void reportAt(const core::Exception& e, const SourceLocation& where) {
    reportException(e, where.line(), where.file_name());
}

bool isDataFailure(std::int32_t code) { return code == 1 || code == 12 || code == 14; }

CatchDecision raising(std::int32_t code, int line) { return {Action::Raise, code, line}; }

}  // namespace

void raiseLogFormException(const SourceLocation& where, std::int32_t code, const core::Exception& caught) {
    // The caught failure is wrapped as the inner exception, so its details survive the change of
    // code.
    const LogFormException e(code, {}, exceptionObject(caught), {});
    reportAt(e, where);
    throw e;
}

void reportLogFormAssertion(const SourceLocation& where, const LogFormException::Texts& texts) {
    auto* service = core::queryService<host::IFormsErrorService>();
    if (!service) return;
    try {
        service->raise(kLogFormAssertionCode, texts[0], texts[1], texts[2], texts[3], 0);
    } catch (const core::Exception& e) {
        reportAt(e, where);
        throw;
    }
}

// Kind and code must both match: DBDataException 7 becomes -51 under Open but passes on under
// OpenList.
CatchDecision decideCatch(CatchRule rule, const CatchLines& lines, const core::Exception& e) {
    const std::int32_t code = e.errorCode();
    const bool dbData = e.kind() == backend::kDBDataExceptionKind;
    const bool dataBase = e.kind() == backend::kDataBaseExceptionKind;
    switch (rule) {
    case CatchRule::Open:
        if (dbData && (isDataFailure(code) || code == 7)) return raising(kLogFormOpenDataFailure, lines.first);
        if (e.kind() == backend::kPredefinedDataExceptionKind)
            return raising(kLogFormPredefinedDataFailure, lines.second);
        if (e.kind() == backend::kFOExceptionKind) return raising(kLogFormFormObjectFailure, lines.third);
        break;
    case CatchRule::OpenList:
        if (dbData && isDataFailure(code)) return raising(kLogFormOpenDataFailure, lines.first);
        break;
    case CatchRule::Form:
        if (dbData && isDataFailure(code)) return raising(kLogFormDataFailure, lines.first);
        break;
    case CatchRule::Choice:
        if (dbData && isDataFailure(code)) return raising(kLogFormDataFailure, lines.first);
        if (dbData && code == 11) return {Action::Continue, 0, lines.second};
        // Tested ahead of the general check, so code 5 continues whatever isGeneralDataBaseFailure
        // says of it.
        if (dataBase && code == 5) return {Action::Continue, 0, lines.third};
        if (dataBase && isGeneralDataBaseFailure(code)) return raising(kLogFormAssertionCode, lines.fourth);
        break;
    }
    // The default decision is PassOn, so a failure that no rule names keeps its own type and code.
    return {};
}

void handleCaughtFailure(CatchRule rule, const CatchLines& lines) {
    try {
        // Rethrows the exception being handled to get it back by type; with none in flight, this
        // would terminate the process.
        throw;
    } catch (const core::Exception& e) {
        const CatchDecision decision = decideCatch(rule, lines, e);
        const SourceLocation where = logFormLocation(decision.line);
        switch (decision.action) {
        // A bare throw keeps the original object and its dynamic type; throwing e would slice it
        // to the base.
        case Action::PassOn: throw;
        // Needs no break, because raiseLogFormException does not return.
        case Action::Raise: raiseLogFormException(where, decision.code, e);
        case Action::Continue:
            // The swallowed failure is reported first, so that it is never
            // lost, even when the assertion raises.
            reportAt(e, where);
            reportLogFormAssertion(where, {});
            return;
        }
    }
}

}  // namespace zorvcore

#include "servers/forms/FormChoiceCommands.h"

#include <optional>

#include "answers/CallDescriptionScope.h"
#include "answers/KeboSerializationContext.h"
#include "answers/ResponseDocument.h"
#include "answers/ServerCallDescriptionFactory.h"
#include "answers/TermPair.h"
#include "servers/forms/FormBody.h"
#include "servers/forms/FormRequest.h"
#include "servers/forms/LogFormFailures.h"

namespace zorvcore {
namespace {

// When the command makes its description current: the list commands after
// reading their record, the search commands before, reading inside it.
enum class Description { AfterReading, BeforeReading };

// Whether the command answers with the choice data or with the status alone.
enum class Answered { WithData, StatusOnly };

struct ChoiceCommand {
    Description description;
    Answered answered;
    CatchLines lines;
};

core::ComPtr<zorv::IServerCallDescription> choiceDescription() {
    return serverCallDescriptions().createTermPair(terms::System, terms::GetChoiceData);
}

// Reads the choice query, runs the operation under the choice rule and
// answers. A failure the rule swallows leaves the answer as the forms
// component left it, and that is what is written.
template <class Operation>
void runChoiceCommand(zorv::IRequestContext* context, const ChoiceCommand& command, Operation&& operation) {
    auto serializers = callSerializers(context);
    auto forms = FormRequest::formsSerializer(*serializers);
    auto source = keboSource(context);

    std::optional<CallDescriptionScope> description;
    if (command.description == Description::BeforeReading) description.emplace(choiceDescription());
    host::FormChoiceQuery query;
    {
        FormBody body(context);
        forms->readChoiceQuery(fetchSerializer(source.get()).get(), body.reader(), body.context(), query);
    }
    if (!description) description.emplace(choiceDescription());

    host::FormChoiceAnswer answer;
    auto application = FormRequest::managedApplication(context);
    runWithCatch(CatchRule::Choice, command.lines, [&] { operation(*application, query, answer); });

    startAnswer(context, 200);
    if (command.answered == Answered::StatusOnly) return;
    ResponseDocument document(context);
    forms->writeChoiceAnswer(fetchSerializer(source.get()).get(), document.writer(), document.serialization(), answer);
    // Finished here so that a failure of the last bytes reaches the gateway.
    document.close();
}

constexpr ChoiceCommand kValuesList{Description::AfterReading, Answered::WithData, {753, 757, 769, 776}};
constexpr ChoiceCommand kEnumValuesList{Description::AfterReading, Answered::WithData, {856, 860, 872, 879}};
constexpr ChoiceCommand kSearchResult{Description::BeforeReading, Answered::WithData, {1239, 1243, 1255, 1262}};
constexpr ChoiceCommand kEnumSearchResult{Description::BeforeReading, Answered::WithData, {1340, 1344, 1356, 1363}};
constexpr ChoiceCommand kCancelSearch{Description::BeforeReading, Answered::StatusOnly, {1441, 1445, 1457, 1464}};

}  // namespace

void FormChoiceCommands::queryValuesList(zorv::IRequestContext* context) {
    runChoiceCommand(context, kValuesList,
                     [](host::IManagedApplication& application, host::FormChoiceQuery& query,
                        host::FormChoiceAnswer& answer) { application.getChoiceValues(query, answer); });
}

void FormChoiceCommands::queryEnumValuesList(zorv::IRequestContext* context) {
    runChoiceCommand(context, kEnumValuesList,
                     [](host::IManagedApplication& application, host::FormChoiceQuery& query,
                        host::FormChoiceAnswer& answer) { application.getEnumChoiceValues(query, answer); });
}

void FormChoiceCommands::querySearchResult(zorv::IRequestContext* context) {
    runChoiceCommand(context, kSearchResult,
                     [](host::IManagedApplication& application, host::FormChoiceQuery& query,
                        host::FormChoiceAnswer& answer) { application.getSearchResult(query, answer); });
}

void FormChoiceCommands::cancelQuerySearchResult(zorv::IRequestContext* context) {
    runChoiceCommand(context, kCancelSearch,
                     [](host::IManagedApplication& application, host::FormChoiceQuery& query,
                        host::FormChoiceAnswer&) { application.cancelSearch(query); });
}

void FormChoiceCommands::queryEnumSearchResult(zorv::IRequestContext* context) {
    runChoiceCommand(context, kEnumSearchResult,
                     [](host::IManagedApplication& application, host::FormChoiceQuery& query,
                        host::FormChoiceAnswer& answer) { application.getEnumSearchResult(query, answer); });
}

}  // namespace zorvcore

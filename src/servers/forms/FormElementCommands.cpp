#include "servers/forms/FormElementCommands.h"

#include <map>
#include <optional>
#include <set>

#include "answers/KeboSerializationContext.h"
#include "answers/ResponseDocument.h"
#include "host/Modules.h"
#include "servers/forms/FormCallForwarder.h"
#include "servers/forms/FormBody.h"
#include "servers/forms/FormRequest.h"
#include "servers/forms/LogFormFailures.h"
#include "servers/shared/ContextObjectResolver.h"

namespace zorvcore {
namespace {

// What a command hands the reader of its record beside the body.
struct ReaderExtras {
    bool resolver = false;   // a resolver of the seance's named objects
    bool forwarder = false;  // a finder of forms over the managed application
    bool formValues = false; // the session locale and the configuration flag
};

// One element command: the record read from the body, and the request's
// objects the steps after reading use.
class ElementCommand {
public:
    ElementCommand(zorv::IRequestContext* context, const ReaderExtras& extras)
        : context_(context),
          infoBase_(context->getInfoBaseContext()),
          serializers_(callSerializers(context)),
          forms_(FormRequest::formsSerializer(*serializers_)),
          source_(keboSource(context)) {
        FormBody body(context);
        core::ComPtr<ContextObjectResolver> resolver;
        if (extras.resolver) resolver = ContextObjectResolver::create(infoBase_);
        std::optional<FormCallForwarder> forwarder;
        if (extras.forwarder) forwarder.emplace(FormRequest::managedApplication(context));
        WString locale;
        bool flag = false;
        if (extras.formValues) {
            locale = FormRequest::sessionLocale(infoBase_);
            flag = FormRequest::configurationFlag(infoBase_);
        }
        forms_->readElementQuery(fetchSerializer(source_.get()).get(), body.reader(), body.context(), query,
                                 static_cast<host::IContextObjectResolver*>(resolver.get()),
                                 forwarder ? &*forwarder : nullptr, locale, flag);
    }

    // Brings the form the record resolved to up to date; nothing when it resolved to none.
    void sync() {
        if (auto object = core::query<host::IContextObject>(query.contextObject.get())) object->sync();
    }

    // Runs the forms component's operation under the form rule at the line.
    template <class Operation>
    void run(int line, Operation&& operation) {
        auto application = FormRequest::managedApplication(context_);
        runWithCatch(CatchRule::Form, CatchLines{line}, [&] { operation(*application); });
    }

    // Status 200, prepared, without a body.
    void answerStatus() { startAnswer(context_, 200); }

    // Status 200 and the document `write` writes with the forms serializer;
    // `formValues` hands the writer the session locale and the configuration flag.
    template <class Write>
    void answer(bool formValues, Write&& write) {
        startAnswer(context_, 200);
        ResponseDocument document(context_);
        const WString locale = formValues ? FormRequest::sessionLocale(infoBase_) : WString();
        const bool flag = formValues && FormRequest::configurationFlag(infoBase_);
        write(*forms_, fetchSerializer(source_.get()).get(), document, locale, flag);
        // Finished here so that a failure of the last bytes reaches the gateway.
        document.close();
    }

    host::FormElementQuery query;

private:
    zorv::IRequestContext* context_;
    host::IInfoBaseContext* infoBase_;
    core::ComPtr<host::ICallSerializers> serializers_;
    core::ComPtr<host::IFormsSerializer> forms_;
    core::ComPtr<host::IKeboSource> source_;
};

// The record as the forms component left it.
void writeRecord(ElementCommand& command, bool formValues) {
    command.answer(formValues, [&](host::IFormsSerializer& forms, host::IDataObjectFactory* factory,
                                   ResponseDocument& document, const WString& locale, bool flag) {
        forms.writeElementQuery(factory, document.writer(), document.serialization(), false, command.query, locale,
                                flag);
    });
}

void writeAnswer(ElementCommand& command, bool formValues, const host::FormElementAnswer& answer,
                 const std::map<WString, WString>& presentations, const std::set<WString>& names) {
    command.answer(formValues, [&](host::IFormsSerializer& forms, host::IDataObjectFactory* factory,
                                   ResponseDocument& document, const WString& locale, bool flag) {
        forms.writeElementAnswer(factory, document.writer(), document.serialization(), answer, presentations, names,
                                 locale, flag);
    });
}

}  // namespace

void FormElementCommands::queryLayouter(zorv::IRequestContext* context) {
    ElementCommand command(context, {.resolver = true, .forwarder = true, .formValues = true});
    command.sync();
    command.run(1603, [&](host::IManagedApplication& application) { application.getLayouter(command.query); });
    writeRecord(command, true);
    command.sync();
}

void FormElementCommands::queryTypeRestriction(zorv::IRequestContext* context) {
    ElementCommand command(context, {});
    command.run(1692, [&](host::IManagedApplication& application) { application.getTypeRestriction(command.query); });
    writeRecord(command, false);
}

void FormElementCommands::clearUserSettings(zorv::IRequestContext* context) {
    ElementCommand command(context, {.resolver = true, .formValues = true});
    command.sync();
    command.run(1759, [&](host::IManagedApplication& application) { application.clearUserSettings(command.query); });
    writeRecord(command, true);
    command.sync();
}

void FormElementCommands::queryTRProperties(zorv::IRequestContext* context) {
    ElementCommand command(context, {.resolver = true, .formValues = true});
    host::FormElementAnswer answer;
    command.run(1827, [&](host::IManagedApplication& application) {
        application.getTypeRestrictionProperties(command.query, answer);
    });
    writeAnswer(command, false, answer, {}, {});
}

void FormElementCommands::queryElementsPresentation(zorv::IRequestContext* context) {
    ElementCommand command(context, {.resolver = true, .forwarder = true, .formValues = true});
    host::FormElementAnswer answer;
    std::map<WString, WString> presentations;
    std::set<WString> names;
    command.run(1894, [&](host::IManagedApplication& application) {
        application.getElementsPresentation(answer, command.query, presentations, names);
    });
    writeAnswer(command, true, answer, presentations, names);
}

void FormElementCommands::saveElementSettings(zorv::IRequestContext* context) {
    ElementCommand command(context, {});
    command.run(1947, [&](host::IManagedApplication& application) { application.saveElementSettings(command.query); });
    command.answerStatus();
}

void FormElementCommands::synchronize(zorv::IRequestContext* context) {
    ElementCommand command(context, {.resolver = true});
    command.sync();
    FormRequest::managedApplication(context)->synchronize(command.query);
    command.sync();
    command.answerStatus();
}

}  // namespace zorvcore

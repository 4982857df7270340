/*
 * Turns a request body into a record, has the managed application open forms or run a form's
 * server method with it, and writes the outcome as the response document. Each command reads
 * first, then holds a call description until it returns, because the description's names come from
 * the record. The component runs under a catch rule, and the answer is begun only after it has
 * returned. The two opening commands register their forms in the seance's storage last, once the
 * document is finished. The call flag is set for a single opening and for method calls, but not
 * for a list of forms.
 */
#include "servers/forms/FormOpeningCommands.h"

#include <optional>
#include <string_view>
#include <vector>

#include "answers/CallDescriptionScope.h"
#include "answers/CallFlagGuard.h"
#include "answers/KeboSerializationContext.h"
#include "answers/NamespacePaths.h"
#include "answers/ResponseDocument.h"
#include "answers/ServerCallDescriptionFactory.h"
#include "components/Backend.h"
#include "errors/PontrelException.h"
#include "host/CallFlagService.h"
#include "servers/forms/FormBody.h"
#include "servers/forms/FormCallForwarder.h"
#include "servers/forms/FormRequest.h"
#include "servers/forms/GuidHolder.h"
#include "servers/forms/LogFormFailures.h"
#include "servers/shared/ContextInterfaceList.h"
#include "servers/shared/ContextObjectResolver.h"

namespace zorvcore {
namespace {

// These go to runWithCatch beside the catch rule; kCallReadLine goes to logFormLocation instead,
// for the one failure that call() catches itself. They are fixed values, so moving code in this
// file does not change them.
constexpr CatchLines kQueryLines{394, 403, 407};
constexpr CatchLines kQueryFormsLines{499};
constexpr CatchLines kCallWOContextLines{556};
constexpr int kCallReadLine = 626;
constexpr CatchLines kCallLines{653};

// The form identifier whose answers name no context of their own: the
// client's next call does not need the form's context interfaces.
constexpr std::int32_t kFormIdWithoutContext = 1;

// What every command of a body takes of the request before it reads: the
// body (400 without one), the call serializers with the forms serializer and
// the data-object source.
class BodyReading {
public:
    explicit BodyReading(zorv::IRequestContext* context, std::u16string_view rootName = {})
        : body_(context, rootName),
          serializers_(callSerializers(context)),
          forms_(FormRequest::formsSerializer(*serializers_)),
          source_(keboSource(context)) {}

    // The accessors lend raw pointers without handing over ownership, so whatever they return may
    // be used only while this object lives. The commands keep it as a local until they return.
    xml2::IXmlReader* reader() const { return body_.reader(); }
    host::ICallSerializers* serializers() const { return serializers_.get(); }
    host::IFormsSerializer* forms() const { return forms_.get(); }
    host::IKeboSource* source() const { return source_.get(); }
    KeboSerializationContext* context() { return body_.context(); }

private:
    // Members are initialised in this order, not in that of the initialiser list. The body comes
    // first so that a request without one is refused before any serializer is looked up, and
    // serializers_ must precede forms_, which is taken from it.
    FormBody body_;
    core::ComPtr<host::ICallSerializers> serializers_;
    core::ComPtr<host::IFormsSerializer> forms_;
    core::ComPtr<host::IKeboSource> source_;
};

// Does nothing when the process has no flag service. Each caller declares a CallFlagGuard just
// before, in the same scope.
void setCallFlag() {
    if (auto* service = host::getCallFlagService()) service->setFlag(true);
}

// An object that does not offer the context object interface is passed over without an error.
void syncContextObject(core::IUnknown* object) {
    if (auto contextObject = core::query<host::IContextObject>(object)) contextObject->sync();
}

// Keeps an opened form in the seance's storage under its reference, where
// the seance's later requests find it.
void registerForm(host::IInfoBaseContext* infoBase, core::IUnknown* form) {
    // An object that is no managed form has no reference to be stored under, so it is skipped
    // before the storage is asked for. For a managed form a missing storage is an internal
    // failure, not a silent skip.
    auto managed = core::query<host::IManagedForm>(form);
    if (!managed) return;
    auto storage = infoBase->getSettingsStorage();
    if (!storage) throwAssertionFailure("settingsStorage != nullptr");
    storage->put(managed->getReference(), form);
}

// What the client closed and the settings it saved go to the call target
// before forms are opened.
void prepareOpening(host::ICallTarget& target, const host::LogFormCreateParam& param) {
    // Closed forms are processed before settings are applied, and an empty list causes no call at
    // all.
    if (!param.closedForms.empty()) target.processFormsClose(param.closedForms);
    if (!param.savingSettings.empty()) target.applySavingSettings(param.savingSettings);
}

// The name a description gives an opened form: the record's text, else the
// texts of its identifier.
MultiLangString openedFormName(const host::CompositeID& id, const WString& name) {
    // A name in the record wins and has no language, so it is stored under the empty language key:
    // "Order" gives the single entry "" to "Order". Without a name the result has one entry for
    // each language of the identifier.
    if (name.empty()) return FormRequest::formName(id);
    MultiLangString text;
    text.set(WString(), name);
    return text;
}

// Makes the same choice as openedFormName, but through two factory methods: a name from the record
// goes on as plain text, while the identifier's texts go on as a multi-language string.
core::ComPtr<zorv::IServerCallDescription> queryDescription(host::IInfoBaseContext* infoBase,
                                                            const host::LogFormCreateParam& param) {
    if (param.formName.empty())
        return serverCallDescriptions().createTermListC(infoBase, terms::System, terms::GetForm,
                                                        FormRequest::formName(param.formId));
    return serverCallDescriptions().createTermListA(infoBase, terms::System, terms::GetForm, param.formName);
}

core::ComPtr<zorv::IServerCallDescription> queryFormsDescription(host::IInfoBaseContext* infoBase,
                                                                 const host::LogFormCreateParam& param) {
    std::vector<MultiLangString> names;
    names.reserve(param.forms.size());
    // One name is added for each requested form, in the record's order. Three forms of which one
    // has its own name still give three entries, two of them built from identifiers.
    for (const auto& [id, name] : param.forms) names.push_back(openedFormName(id, name));
    return serverCallDescriptions().createTermListB(infoBase, terms::System, terms::GetForm, names);
}

}  // namespace

void FormOpeningCommands::query(zorv::IRequestContext* context) {
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    BodyReading body(context);
    host::LogFormCreateParam param;
    body.forms()->readQuery(fetchSerializer(body.source()).get(), body.reader(), body.context(), param);

    CallDescriptionScope description(queryDescription(infoBase, param));
    host::FormResult result;
    // The guard stands in the function's own scope, so it lives through the writing of the answer
    // and the registration too. In callWOContext and call it ends with the component's call.
    CallFlagGuard flag;
    setCallFlag();

    // One call target serves the closing, the opening and the interface list. The managed
    // application is taken from this target rather than looked up again through the request.
    auto target = callTarget(context);
    auto application = FormRequest::managedApplication(*target);
    core::ComPtr<core::IUnknown> form;
    runWithCatch(CatchRule::Open, kQueryLines, [&] {
        // Runs inside the catch rule, so a failure while closing forms or applying settings is
        // handled like a failure of the opening itself.
        prepareOpening(*target, param);
        application->createForm(form, param, result);
        // The type is known only after createForm has filled the result, so this test cannot move
        // up. A result of type 1 skips the list, while type 0 or 2 sets it.
        if (result.formId.type != kFormIdWithoutContext) setContextInterfaceList(*target);
    });

    startAnswer(context, 200);
    // Declared before the document, whose writing context is given this local's address. Locals
    // are destroyed in reverse order, so the holder outlives the document that refers to it.
    GuidHolder session(infoBase->getInfoBaseSessionId());
    ResponseDocument document(context);
    document.begin(body.serializers(), namespaces::kWs, u"LogFormCreateParam");
    document.declarePrefix(body.serializers(), u"talmir", namespaces::kTalmir);
    document.writingContext().registerInterface(host::IGuidHolder::iid, &session);
    body.forms()->writeQuery(fetchSerializer(body.source()).get(), document.writer(), document.serialization(),
                             result, FormRequest::sessionLocale(infoBase), FormRequest::configurationFlag(infoBase));
    // Finished here: a failure of the last bytes reaches the gateway, and
    // no form is registered for an answer the client never got.
    document.end(body.serializers());

    // Comes after the document, which was therefore written from the result as createForm left it.
    syncContextObject(result.contextObject.get());
    registerForm(infoBase, form.get());
}

void FormOpeningCommands::queryForms(zorv::IRequestContext* context) {
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    BodyReading body(context);
    host::LogFormCreateParam param;
    body.forms()->readQueryForms(fetchSerializer(body.source()).get(), body.reader(), body.context(), param);

    CallDescriptionScope description(queryFormsDescription(infoBase, param));
    std::vector<host::FormResult> results;
    std::vector<core::ComPtr<core::IUnknown>> opened;
    auto target = callTarget(context);
    auto application = FormRequest::managedApplication(*target);
    runWithCatch(CatchRule::OpenList, kQueryFormsLines, [&] {
        prepareOpening(*target, param);
        application->createForms(opened, param, results);
        // Set for each successful list, whatever the types of the opened forms; the exception that
        // query makes for one type has no counterpart here.
        setContextInterfaceList(*target);
    });

    startAnswer(context, 200);
    ResponseDocument document(context);
    document.begin(body.serializers(), namespaces::kWs, u"LogFormCreateParam");
    document.declarePrefix(body.serializers(), u"talmir", namespaces::kTalmir);
    body.forms()->writeQueryForms(fetchSerializer(body.source()).get(), document.writer(), document.serialization(),
                                  results, FormRequest::sessionLocale(infoBase),
                                  FormRequest::configurationFlag(infoBase));
    document.end(body.serializers());

    // Every context object is synced before the first form is registered. The two lists are walked
    // separately, so nothing here relies on their having the same length or order.
    for (const auto& result : results) syncContextObject(result.contextObject.get());
    for (const auto& form : opened) registerForm(infoBase, form.get());
}

void FormOpeningCommands::callWOContext(zorv::IRequestContext* context) {
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    BodyReading body(context, u"LogFormCallParam");
    host::LogFormCallParam param;
    // Fills the form identifier, the call data and the call one by one, not the record as a whole.
    body.forms()->readCallWOContext(fetchSerializer(body.source()).get(), body.reader(), body.context(), param.formId,
                                    param.callData, param.call);

    CallDescriptionScope description(
        serverCallDescriptions().createFormCall(infoBase, FormRequest::formName(param.formId), param.call.method));
    auto target = callTarget(context);
    if (!param.closedForms.empty()) target->processFormsClose(param.closedForms);
    auto application = FormRequest::managedApplication(*target);
    host::MethodCallAnswer answer;
    {
        // The block ends the guard before the answer is begun, so only the method call runs within
        // its lifetime.
        CallFlagGuard flag;
        setCallFlag();
        runWithCatch(CatchRule::Form, kCallWOContextLines,
                     [&] { application->callWithoutContext(param.formId, param.callData, param.call, answer); });
    }

    startAnswer(context, 200);
    // Looked up before the document is constructed, so a missing modules serializer fails before
    // any of the document is written.
    auto modules = core::query<host::IModulesSerializer>(body.serializers()->getModulesSerializer().get());
    if (!modules) throwAssertionFailure("modulesSerializer != nullptr");
    ResponseDocument document(context);
    document.begin(body.serializers(), namespaces::kModules, u"MethodCall");
    // The modules document of a call answers the method's result and its
    // parameters, as a module call does.
    host::MethodDef definition;
    // Only the method's name is filled in and the other fields keep their defaults; the values
    // themselves reach the writer through param.call.
    definition.name = param.call.method;
    modules->writeMethodCallAnswer(fetchSerializer(body.source()).get(), document.writer(), document.serialization(),
                                   definition, param.call);
    document.end(body.serializers());

    setContextInterfaceList(*target);
}

void FormOpeningCommands::call(zorv::IRequestContext* context) {
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    // Built before the body is read, unlike in the other commands, because readCall takes both the
    // resolver and the forwarder, and the forwarder needs the managed application.
    auto resolver = ContextObjectResolver::create(infoBase);
    auto target = callTarget(context);
    auto application = FormRequest::managedApplication(*target);
    FormCallForwarder forwarder(application);
    host::FormCallRecord record;

    BodyReading body(context);
    try {
        // The serializer may hand out two references; they are not used.
        core::ComPtr<core::IUnknown> first, second;
        // Only a predefined data failure during reading is turned into a form exception; any other
        // exception leaves the command unchanged.
        body.forms()->readCall(fetchSerializer(body.source()).get(), body.reader(), body.context(), 0, 0,
                               resolver.get(), nullptr, record, first, second, FormRequest::sessionLocale(infoBase),
                               FormRequest::configurationFlag(infoBase), &forwarder, 0, 0, 0, true);
    } catch (const backend::PredefinedDataException& e) {
        raiseLogFormException(logFormLocation(kCallReadLine), kLogFormPredefinedDataFailure, e);
    }
    // The first of two syncs: this one precedes the server call, and the second follows the
    // finished document.
    syncContextObject(record.contextObject.get());

    CallDescriptionScope description(
        serverCallDescriptions().createFormCall(infoBase, FormRequest::formName(record.formId), record.call.method));
    if (!record.closedForms.empty()) target->processFormsClose(record.closedForms);
    host::MethodCallAnswer answer;
    {
        CallFlagGuard flag;
        setCallFlag();
        runWithCatch(CatchRule::Form, kCallLines, [&] { application->callServer(record, answer); });
    }

    startAnswer(context, 200);
    // Must outlive the document for the same reason as in query: the writing context gets its
    // address.
    GuidHolder session(context->getSessionId());
    ResponseDocument document(context);
    document.writingContext().registerInterface(host::IGuidHolder::iid, &session);
    // The call writer writes the whole document, its root included.
    body.forms()->writeCall(fetchSerializer(body.source()).get(), document.writer(), document.serialization(), false,
                            answer, record, FormRequest::sessionLocale(infoBase),
                            FormRequest::configurationFlag(infoBase));
    // There was no begin(), so the document is finished with close() and not with end().
    document.close();

    syncContextObject(record.contextObject.get());
    setContextInterfaceList(*target);
}

}  // namespace zorvcore

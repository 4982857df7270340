/*
 * Answers the commands that describe a form: its module, elements, layout, data and methods, and
 * also a list of point values. A command reads its query parameters, asks the managed application
 * for the data, and only then starts the answer and writes the document. The form commands share
 * answerDescription for that last part and report a missing form through throwFormNotFound. This
 * order matters, because a missing form must be reported before status 200 is prepared.
 */
#include "servers/forms/FormDescriptionCommands.h"

#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "answers/NamespacePaths.h"
#include "answers/PlatformObjects.h"
#include "answers/RequestValues.h"
#include "answers/ResponseDocument.h"
#include "core/Params.h"
#include "host/ApplicationConfiguration.h"
#include "host/ApplicationInfo.h"
#include "servers/forms/FormRequest.h"
#include "servers/forms/LogFormException.h"

namespace zorvcore {
namespace {

constexpr std::int32_t kFormNotFound = -12;
// The compatibility version above which layouts take the client's key.
constexpr std::int32_t kLayoutKeyCompatibilityVersion = 80304;

// The form or data the command describes is not there.
[[noreturn]] void throwFormNotFound() { throw LogFormException(kFormNotFound, {}, nullptr, {}); }

// Answers the description: status 200 prepared with the one-year policy,
// then the document of the type with the prefixes declared on its root.
template <class Write>
void answerDescription(zorv::IRequestContext* context, std::u16string_view namespacePath, std::u16string_view name,
                       std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> prefixes,
                       Write&& write) {
    // The answer is begun here, before write runs, so callers finish their lookups and not-found
    // checks first.
    startAnswer(context, 200, nullptr, &FormRequest::configurationPolicy());
    writeDocument(context, namespacePath, name, [&](ResponseDocument& document, host::ICallSerializers& serializers) {
        // The prefixes come before any content, because XML namespace declarations belong to the
        // root's start tag and cannot be added once content has followed it.
        for (const auto& [prefix, path] : prefixes) document.declarePrefix(&serializers, WString(prefix), path);
        auto forms = FormRequest::formsSerializer(serializers);
        write(document, *forms);
    });
}

// A UUID of a query parameter; the null UUID when absent or no UUID.
core::Guid queryUuid(host::IHttpRequest* request, std::u16string_view name) {
    WString text;
    core::Guid parsed{};
    // A text that fails to parse returns a fresh null UUID, not parsed, which the failed attempt
    // may have partly filled. Callers that choose a lookup by UUID therefore treat a malformed
    // parameter like an absent one.
    if (!queryParameter(request, name, text) || !core::from_string(std::u16string_view(text), parsed)) return {};
    return parsed;
}

// An absent parameter gives 0, the same as an explicit "0", so the forms component cannot tell the
// two apart.
std::int32_t queryNumber(host::IHttpRequest* request, std::u16string_view name) {
    WString text;
    if (!queryParameter(request, name, text)) return 0;
    return static_cast<std::int32_t>(core::string_tol(text));
}

// The compatibility version of the request's configuration; the platform's
// properties of the current infobase when the context reads none itself.
std::int32_t compatibilityVersion(host::IInfoBaseContext* infoBase) {
    // The context's own configuration wins. If it offers no source, or the source has no
    // configuration, the properties service is asked; without that too the version is 0, which is
    // below the layout key threshold, so puKey is then ignored.
    if (const auto source = core::query<host::IApplicationConfigurationSource>(infoBase))
        if (const auto configuration = source->getApplicationConfiguration()) return configuration->compatibilityVersion;
    auto* properties = core::queryService<host::IConfigurationProperties>();
    return properties ? properties->getCompatibilityVersion() : 0;
}

// The fop.<name> parameters in the order of the query: (name, value), as
// they stand in the URL (the forms component reads them).
std::vector<std::pair<WString, WString>> functionalOptions(const core::ParamMap& parameters) {
    std::vector<std::pair<WString, WString>> options;
    // For "fop.Size=5" the point is at 3, the part before it matches "fop" in any case, and the
    // pair ("Size", "5") is added. Only the first point splits the name, so "FOP.a.b" gives the
    // option "a.b". Names without a point, or with another prefix, are skipped.
    for (const auto& [name, value] : parameters.items()) {
        const auto point = name.find(u'.');
        if (point == WString::npos) continue;
        if (core::compareNoCase(std::u16string_view(name).substr(0, point), u"fop") != 0) continue;
        options.emplace_back(WString(std::u16string_view(name).substr(point + 1)), value);
    }
    return options;
}

// Gathers the client's layout parameters for both layouter and descriptions, so a parameter added
// here reaches the two commands alike.
host::FormLayoutInputs layoutInputs(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    host::FormLayoutInputs inputs;
    WString text;
    // The comparison is strict: version 80304 does not take the key, 80305 does. The version is
    // tested first, so for older configurations puKey is not even looked up.
    if (compatibilityVersion(context->getInfoBaseContext()) > kLayoutKeyCompatibilityVersion && queryParameter(request, u"puKey", text))
        inputs.puKey = text;
    inputs.usver = queryUuid(request, u"usver");
    inputs.fover = queryUuid(request, u"fover");
    inputs.cw = queryNumber(request, u"cw");
    inputs.ch = queryNumber(request, u"ch");
    inputs.mw = queryNumber(request, u"mw");
    inputs.mh = queryNumber(request, u"mh");
    // Presence alone counts here; the value is not read, so "directwrite=0" sets the flag as well.
    inputs.directWrite = request->getQueryParameters().has(u"directwrite");
    if (queryParameter(request, u"confver", text)) {
        // The version is decoded into a local first, so a text that from_hex rejects leaves
        // inputs.confver as it was.
        host::ObjectVersion version{};
        if (core::from_hex(text, version.data(), version.size())) inputs.confver = version;
    }
    inputs.functionalOptions = functionalOptions(request->getQueryParameters());
    return inputs;
}

// The two ids by which a form is looked up, read together so that the commands treat them alike.
struct FormIds {
    host::CompositeID formId, altFormId;
};

FormIds queryFormIds(host::IHttpRequest* request) {
    FormIds ids;
    // formId has to be read first, because it is handed to the reading of altFormId.
    ids.formId = FormRequest::queryFormId(request, u"formId");
    ids.altFormId = FormRequest::queryFormId(request, u"altFormId", ids.formId);
    return ids;
}

// The module entries as the client reads them: each reference's text form
// and the call target's text for it.
std::vector<host::StringQuad> moduleTexts(zorv::IRequestContext* context,
                                          const std::vector<host::DescriptionModuleEntry>& modules) {
    std::vector<host::StringQuad> texts;
    // A form without module entries returns here, so it needs neither the resolver nor the call
    // target.
    if (modules.empty()) return texts;
    auto resolver = getModuleIdResolver();
    if (!resolver) throwAssertionFailure("moduleIdResolver != nullptr");
    auto target = callTarget(context);
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    texts.reserve(modules.size());
    // An entry becomes four texts in a fixed order: the first reference formatted, the first
    // described, then the same two for the second reference. The quad is filled by position, so
    // the order must not change.
    for (const auto& entry : modules)
        texts.push_back({resolver->formatModuleRef(entry.first), target->describeModuleRef(infoBase, entry.first, 0),
                         resolver->formatModuleRef(entry.second),
                         target->describeModuleRef(infoBase, entry.second, 0)});
    return texts;
}

}  // namespace

// Looks the module up by formId alone; altFormId is not read for this command.
void FormDescriptionCommands::getModule(zorv::IRequestContext* context) {
    const host::CompositeID formId = FormRequest::queryFormId(context->getRequest(), u"formId");
    auto application = FormRequest::managedApplication(context);
    std::vector<std::pair<host::MethodRef, host::MethodRef>> modules;
    if (!application->getModule(formId, modules)) throwFormNotFound();
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    answerDescription(context, namespaces::kWs, u"LogFormCreateParam", {}, [&](ResponseDocument& document, auto& forms) {
        forms.writeGetModule(infoBaseSerializer(context).get(), document.writer(), document.serialization(), modules,
                             FormRequest::sessionLocale(infoBase));
    });
}

void FormDescriptionCommands::elements(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    const FormIds ids = queryFormIds(request);
    const core::Guid formUuid = queryUuid(request, u"formUUID");
    auto application = FormRequest::managedApplication(context);
    core::ComPtr<core::IUnknown> form;
    // A null UUID means that formUUID was absent or malformed, and the form is then sought by its
    // ids. Otherwise the UUID decides alone and the ids are not used.
    if (formUuid == core::Guid{}) application->findForm(form, ids.formId, ids.altFormId);
    else application->findFormByUuid(form, formUuid);
    // A miss shows only as a pointer still null after the lookup, whichever of the two was made.
    if (!form) throwFormNotFound();
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    answerDescription(context, namespaces::kLogForm, u"MainElement", {{u"lf", namespaces::kLogForm}},
                      [&](ResponseDocument& document, auto& forms) {
                          forms.writeElements(infoBaseSerializer(context).get(), document.writer(), document.serialization(),
                                              form.get(), FormRequest::sessionLocale(infoBase),
                                              FormRequest::configurationFlag(infoBase));
                      });
}

// Describes the layout for the form ids and the client's layout inputs. The element state filled
// beside the description goes to the serializer with it.
void FormDescriptionCommands::layouter(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    const FormIds ids = queryFormIds(request);
    const host::FormLayoutInputs inputs = layoutInputs(context);
    auto application = FormRequest::managedApplication(context);
    host::LayouterDescription description;
    std::map<WString, WString> elementState;
    application->getLayouterDescription(description, ids.formId, ids.altFormId, inputs, elementState);
    // Either a layouter or a text is enough for an answer; the form counts as missing only when
    // both are absent.
    if (!description.layouter && description.text.empty()) throwFormNotFound();
    answerDescription(context, namespaces::kWs, u"LogFormGetLayouter",
                      {{u"lfl", namespaces::kLogFormLayouter}, {u"hlfl", namespaces::kLogFormHippo}},
                      [&](ResponseDocument& document, auto& forms) {
                          forms.writeLayouter(infoBaseSerializer(context).get(), document.writer(), document.serialization(),
                                              description, elementState);
                      });
}

void FormDescriptionCommands::dataDescrWMethods(zorv::IRequestContext* context) {
    const FormIds ids = queryFormIds(context->getRequest());
    auto application = FormRequest::managedApplication(context);
    std::vector<core::ComPtr<core::IUnknown>> descriptions;
    std::vector<std::pair<host::MethodDef, host::MethodDef>> methods;
    // Both lookups must succeed. The methods are sought by formId only, and not at all when the
    // data descriptions are missing.
    if (!application->getDataDescriptions(ids.formId, ids.altFormId, descriptions) ||
        !application->getMethodDescriptions(ids.formId, methods))
        throwFormNotFound();
    answerDescription(context, namespaces::kUObjects, u"FormDataDescriptions", {{u"m", namespaces::kModules}},
                      [&](ResponseDocument& document, auto& forms) {
                          forms.writeDataDescrWMethods(infoBaseSerializer(context).get(), document.writer(),
                                                       document.serialization(), descriptions, methods);
                      });
}

void FormDescriptionCommands::descriptions(zorv::IRequestContext* context) {
    host::IHttpRequest* request = context->getRequest();
    const FormIds ids = queryFormIds(request);
    const host::FormLayoutInputs inputs = layoutInputs(context);
    const core::Guid formUuid = queryUuid(request, u"formUUID");
    auto application = FormRequest::managedApplication(context);
    host::FormDescriptions descriptions;
    std::map<WString, WString> elementState;
    if (!application->getDescriptions(ids.formId, ids.altFormId, inputs, descriptions, elementState))
        throwFormNotFound();
    // What the module lookups answer is not examined: the list says it all.
    std::vector<host::DescriptionModuleEntry> modules;
    // Unlike in elements, formUUID selects only the module entries here; the descriptions above
    // are always taken by the form ids.
    if (formUuid == core::Guid{}) application->getDescriptionModules(ids.formId, modules);
    else application->getDescriptionModulesByUuid(formUuid, modules);
    // The texts are made before the answer starts, so a missing resolver fails while no status has
    // been prepared.
    const std::vector<host::StringQuad> moduleList = moduleTexts(context, modules);
    host::IInfoBaseContext* infoBase = context->getInfoBaseContext();
    answerDescription(
        context, namespaces::kUObjects, u"FormDataDescriptions",
        {{u"lf", namespaces::kLogForm}, {u"lfl", namespaces::kLogFormLayouter}, {u"m", namespaces::kModules}},
        [&](ResponseDocument& document, auto& forms) {
            forms.writeDescriptions(infoBaseSerializer(context).get(), document.writer(), document.serialization(), descriptions,
                                    elementState, moduleList, FormRequest::sessionLocale(infoBase),
                                    FormRequest::configurationFlag(infoBase));
        });
}

// Writes the point values of one type. The list object is created here and filled by the
// application, and it is written as it then stands: this command has no not-found case.
void FormDescriptionCommands::bpPointValuesList(zorv::IRequestContext* context) {
    const core::Guid typeId = queryUuid(context->getRequest(), u"typeId");
    auto list = core::createObject<host::IBpPointValueList>(host::IBpPointValueList::clsid);
    if (!list) throwAssertionFailure("bpPointValueList != nullptr");
    FormRequest::managedApplication(context)->getBpPointValues(typeId, list.get());
    // The answer is started directly, with the same policy as answerDescription, because the value
    // goes out through the infobase serializer and needs no forms serializer.
    startAnswer(context, 200, nullptr, &FormRequest::configurationPolicy());
    writeDocument(context, namespaces::kLogForm, u"MainElement", [&](ResponseDocument& document, auto&) {
        // The list is wrapped in a counted pointer for the value, so list and value refer to one
        // object.
        const host::Value value(core::ComPtr<core::IUnknown>(list.get()));
        infoBaseSerializer(context).get()->writeTypedValue(document.writer(), document.serialization(), value, true,
                                            WString(namespaces::kWs), u"bpPointValues", true, 0);
    });
}

}  // namespace zorvcore

/*
 * Carries out the report commands of the settings editor. Most are declared as types that pair a
 * reader, a target call and, for structured results, a writer, and are run by the shared template;
 * lambdas adapt target methods whose arguments are ordered or split differently. getParametersWC
 * stands apart: it has no call target, checks the request by hand and lets the serializer write
 * the answer from a name alone. It also sets its own call description and cache policy, which the
 * others leave to the template.
 */
#include "servers/dcs/DcsReportCommands.h"

#include "servers/dcs/DcsCommand.h"

namespace zorvcore {

namespace {

using host::DcsQuery;

struct Parameters : DcsCommand<Parameters, host::DcsParameterList> {
    static constexpr auto read = &Serializer::readGetParameters;
    static constexpr auto call = &Target::getParameters;
    static constexpr auto write = &Serializer::writeGetParameters;
    static constexpr Options options = dcsOptions<Options>(u"getParameters");
};

// Reads the same query as Parameters, so the two commands take the same request and differ in what
// they ask of the target.
struct SetupObjects : DcsCommand<SetupObjects, host::DcsSetupObjects> {
    static constexpr auto read = &Serializer::readGetParameters;
    static constexpr auto call = &Target::getSetupObjects;
    static constexpr auto write = &Serializer::writeGetSetupObjects;
    static constexpr Options options = dcsOptions<Options>(u"getSetupObjects");
};

// Marked as a simple result by the true in its options, and therefore declares no writer of its
// own.
struct SetupObjectSettings : DcsCommand<SetupObjectSettings, core::ComPtr<core::IUnknown>> {
    static constexpr auto read = &Serializer::readGetParameters;
    // The target takes the result first and the query second, while call receives them the other
    // way round; the lambda swaps them.
    static constexpr auto call = [](Target* target, DcsQuery& record, Result& settings) {
        target->getSetupObjectSettings(settings, record);
    };
    static constexpr Options options = dcsOptions<Options>(u"getSetupObjectSettings", true);
};

struct DefaultSettings : DcsCommand<DefaultSettings, core::ComPtr<core::IUnknown>> {
    static constexpr auto read = &Serializer::readGetParameters;
    static constexpr auto call = [](Target* target, DcsQuery& record, Result& settings) {
        target->getDefaultSettings(settings, record);
    };
    static constexpr Options options = dcsOptions<Options>(u"getDefaultSettings", true);
};

// The result is plain text, so it too is marked simple and has no writer.
struct ReportLanguage : DcsCommand<ReportLanguage, WString> {
    static constexpr auto read = &Serializer::readReportLanguage;
    static constexpr auto call = [](Target* target, DcsQuery& record, Result& language) {
        target->reportLanguage(language, record);
    };
    static constexpr Options options = dcsOptions<Options>(u"reportLanguage", true);
};

// Uses the report-language reader, because the query it needs has the same form; a change to that
// reader reaches this command and the restriction command below.
struct AppearanceTemplates : DcsCommand<AppearanceTemplates, host::DcsAppearanceTemplates> {
    static constexpr auto read = &Serializer::readReportLanguage;
    static constexpr auto call = &Target::getAppearanceTemplates;
    static constexpr auto write = &Serializer::writeGetAppearanceTemplates;
    static constexpr Options options = dcsOptions<Options>(u"getAppearanceTemplates");
};

struct AppearanceRestriction : DcsCommand<AppearanceRestriction, host::DcsAppearanceRestriction> {
    static constexpr auto read = &Serializer::readReportLanguage;
    static constexpr auto call = &Target::getAppearanceRestriction;
    static constexpr auto write = &Serializer::writeGetAppearanceRestriction;
    static constexpr Options options = dcsOptions<Options>(u"getAppearanceRestriction");
};

struct InitialInfo : DcsCommand<InitialInfo, host::DcsInitialInfo> {
    static constexpr auto read = &Serializer::readGetInitialInfo;
    // The target fills four separate outputs. The lambda spreads the single result record over
    // them, so the template still handles one result.
    static constexpr auto call = [](Target* target, DcsQuery& record, Result& info) {
        target->getInitialInfo(record, info.fields, info.parameters, info.hasSettings, info.setupObjects);
    };
    // The counterpart of the call: it takes the record apart again in the same order of fields,
    // parameters, settings flag and setup objects. A member added to the record has to be added in
    // both lambdas.
    static constexpr auto write = [](Serializer* serializer, host::IDataObjectFactory* factory,
                                     xml2::IXmlWriter* writer, kebo::IKeboSerializationContext* writing,
                                     const Result& info) {
        serializer->writeGetInitialInfo(factory, writer, writing, info.fields, info.parameters, info.hasSettings,
                                        info.setupObjects);
    };
    static constexpr Options options = dcsOptions<Options>(u"getInitialInfo");
};

struct DetailsProcessing : DcsCommand<DetailsProcessing, host::DcsDetailsProcessingResult> {
    static constexpr auto read = &Serializer::readStartDetailsProcessingExecute;
    // Has a fourth parameter, the infobase context, which the template does not supply by itself;
    // the public method passes it to run.
    static constexpr auto call = [](Target* target, DcsQuery& record, Result& result,
                                    host::IInfoBaseContext* infoBase) {
        target->startDetailsProcessingExecute(infoBase, record, result);
    };
    static constexpr auto write = &Serializer::writeStartDetailsProcessingExecute;
    static constexpr Options options = dcsOptions<Options>(u"startDetailsProcessingExecute");
};

// Lives at namespace scope because its address is handed to startAnswer.
const ResponseCachePolicy kParametersPolicy(host::kCachePolicyImmutableForVersion, host::kImmutableMaxAge);

}  // namespace

void DcsReportCommands::getParameters(zorv::IRequestContext* context) { Parameters::run(context); }
void DcsReportCommands::getSetupObjects(zorv::IRequestContext* context) { SetupObjects::run(context); }
void DcsReportCommands::getSetupObjectSettings(zorv::IRequestContext* context) { SetupObjectSettings::run(context); }
void DcsReportCommands::getDefaultSettings(zorv::IRequestContext* context) { DefaultSettings::run(context); }
void DcsReportCommands::reportLanguage(zorv::IRequestContext* context) { ReportLanguage::run(context); }
void DcsReportCommands::getAppearanceTemplates(zorv::IRequestContext* context) { AppearanceTemplates::run(context); }
void DcsReportCommands::getAppearanceRestriction(zorv::IRequestContext* context) {
    AppearanceRestriction::run(context);
}
void DcsReportCommands::getInitialInfo(zorv::IRequestContext* context) { InitialInfo::run(context); }
void DcsReportCommands::startDetailsProcessingExecute(zorv::IRequestContext* context) {
    // The extra argument of run is what arrives as infoBase in the call lambda.
    DetailsProcessing::run(context, context->getInfoBaseContext());
}

void DcsReportCommands::getParametersWC(zorv::IRequestContext* context) {
    // Created first, so the description is already current while the checks below run and throw.
    DcsCallDescription description(u"getParametersWC");
    host::IHttpRequest* request = context->getRequest();
    if (request->getMethod() != host::kMethodGet) throw PontrelException(PontrelException::kMethodNotAllowed, request);
    // Keeps the serializers alive until the document is written, since the pointer taken from them
    // below is a raw one.
    auto serializers = callSerializers(context);
    host::IDataCompositionSerializer* serializer = dataCompositionSerializer(serializers.get());
    WString name;
    // A missing name is refused here, before startAnswer, so the bad request does not follow a
    // started 200 with a long-lived cache policy.
    if (!request->getQueryParameters().get(u"name", name))
        throw PontrelException(PontrelException::kBadRequest, request);
    startAnswer(context, 200, nullptr, &kParametersPolicy);
    try {
        ResponseDocument document(context);
        serializer->writeGetParametersWC(infoBaseSerializer(context).get(), document.writer(),
                                         document.serialization(), name);
        // Closed inside the try block, so a failure while finishing the document is handled like
        // one while writing it.
        document.close();
    } catch (const PontrelException& e) {
        // Rebuilds the exception with this request attached and keeps its status, description and
        // inner error. The document is already destroyed by then, as it belongs to the try block;
        // exceptions of other types pass through unchanged.
        throw PontrelException(e.getStatus(), request, e.description(), e.inner());
    }
}

}  // namespace zorvcore

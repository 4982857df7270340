// Class records of the platform's own classes. The stateless services are
// kind 2 (one shared instance found by interface id, and creatable by class
// id as well); the classes whose objects keep state per use (hash
// calculator, digest, message list, request guard, call scope, system
// enumerations writer, module-id resolver) are kind 0.
// The stream service is kind 0 as well: the host publishes its own instance
// under the interface id, and each creation by class id makes a new one.
#include "CmiServices.h"
#include "DebugSupportServices.h"
#include "DynamicListData.h"
#include "ExternalObjectServices.h"
#include "GreltDocuments.h"
#include "HostProcess.h"
#include "PlatformServices.h"
#include "SchemeDocuments.h"
#include "TextDocuments.h"
#include "components/Kebo.h"
#include "components/Xml.h"
#include "coreqx/ClassRecords.h"
#include "core/Streams.h"
#include "host/Documents.h"
#include "host/Files.h"
#include "host/SeancePool.h"

namespace host {

namespace {

// Builds the one table that says how each platform class is created, and creates objects from it.
// The counted and service helpers write the rows of classes known by their interface; classes with
// a class id named in the row call core::classRecord directly. The same table is handed out whole
// by platformClassRecords and searched by class id in createPlatformObject, so a class added as a
// row is reached both ways.
template <class I>
core::RODE_ClassRecord counted(core::InstanceCreator creator) {
    return core::countedClassRecord<I>(creator, kPlatformModuleName);
}
// Meant for creators whose object can be shared by all its users. A class that gathers data for
// one use belongs in counted, or its users would see each other's state.
template <class I>
core::RODE_ClassRecord service(core::InstanceCreator creator) {
    return core::serviceClassRecord<I>(creator, kPlatformModuleName);
}

// A new memory stream of the platform.
core::Result createMemoryStream(core::IUnknown* outer, const Guid& iid, void** out) {
    // The test comes before out is cleared, since clearing writes through it. From then on a
    // refusal leaves the caller with null instead of an old pointer.
    if (!out) return core::kPointer;
    *out = nullptr;
    // The stream cannot become part of an outer object, so a request for that is refused before
    // anything is created.
    if (outer) return core::kNoAggregation;
    // queryInterface both picks the requested interface and takes the caller's reference; an iid
    // the stream lacks comes back as its error code.
    return core::create_memory_stream()->queryInterface(iid, out);
}

// In the rows written out with core::classRecord the fourth argument is the interface id for
// lookup as a service. Only the kHttpUtilityClsid row is of the service kind and gives one; the
// counted rows pass null there. A class id should stand in one row only, because
// createPlatformObject stops at the first match.
core::RODE_ClassRecord records[] = {
    core::classRecord(core::kMemoryStreamClsid, createMemoryStream, core::kClassKindCounted, nullptr,
                      kPlatformModuleName),
    service<IPontrelMessageService>(createPontrelMessageService),
    service<xml2::IXmlMessageService>(createXmlMessageService),
    service<kebo::IKeboMessageService>(createKeboMessageService),
    service<ICompressionNegotiator>(createCompressionNegotiator),
    counted<IHashCalculator>(createHashCalculator),
    counted<IDigest>(createDigest),
    counted<IMessageList>(createMessageList),
    counted<IRequestGuard>(createRequestGuard),
    counted<ICallScope>(createCallScope),
    counted<IRequestBuilder>(createRequestBuilder),
    counted<IConfigurationMessages>(createConfigurationMessages),
    counted<ILogoutService>(createLogoutService),
    counted<IConnectionContext>(createConnectionContext),
    counted<IClientParamsEvaluator>(createClientParamsEvaluator),
    counted<ISysEnumsWriter>(createSysEnumsWriter),
    counted<IStreamService>(createStreamService),
    counted<core::IXmlStreamReader>(createPlatformXmlReader),
    counted<ISeanceReuseSettings>(createSeanceReuseSettings),
    counted<IValueArray>(createValueArray),
    counted<IValueStructure>(createValueStructure),
    counted<ICookie>(createCookie),
    counted<IClientParamsService>(createClientParamsService),
    counted<ILanguageSelector>(createLanguageSelector),
    service<IApplicationInfoServiceC>(createApplicationInfoServiceC),
    service<ILocaleFormatService>(createLocaleFormatService),
    service<ICookieParser>(createCookieParser),
    counted<IDataObjectFactory>(createKeboSourceInstance),
    counted<IModuleIdResolver>(createModuleIdResolver),
    counted<IFormIdConverter>(createFormIdConverter),
    counted<IFormattedDocumentPictureStore>(createFormattedDocumentPictureStore),
    counted<IBpPointValueList>(createBpPointValueList),
    counted<ICmiStartDataService>(createCmiStartDataService),
    counted<ICmiCommandService>(createCmiCommandService),
    counted<ICmiEvalService>(createCmiEvalService),
    counted<ICmiFuncMenuService>(createCmiFuncMenuService),
    core::classRecord(kHttpUtilityClsid, createHttpUtility, core::kClassKindService, &IHttpUtility::iid,
                      kPlatformModuleName),
    counted<ITextStreamFactory>(createTextStream),
    counted<IFileEntry>(createFileEntry),
    counted<IZipWriter>(createZipWriter),
    counted<IDynamicListService>(createDynamicListService),
    core::classRecord(IDataCompositionPart::schemaClsid, createDataCompositionSchema, core::kClassKindCounted, nullptr,
                      kPlatformModuleName),
    core::classRecord(IDataCompositionPart::settingsClsid, createDataCompositionSettings, core::kClassKindCounted,
                      nullptr, kPlatformModuleName),
    core::classRecord(IDataCompositionPart::composerClsid, createDataCompositionComposer, core::kClassKindCounted,
                      nullptr, kPlatformModuleName),
    counted<ISettingsSource>(createSettingsSource),
    counted<IUserSettingsItems>(createUserSettingsItems),
    counted<ISettingsSourceParamFactory>(createSettingsSourceParamFactory),
    // The documents opened from files.
    core::classRecord(kGraphicalSchemeClsid, createGraphicalSchemeInstance, core::kClassKindCounted, nullptr,
                      kPlatformModuleName),
    core::classRecord(kGraphicalSchemeReaderClsid, createGraphicalSchemeReaderInstance, core::kClassKindCounted,
                      nullptr, kPlatformModuleName),
    core::classRecord(kGeoSchemeClsid, createGeoSchemeInstance, core::kClassKindCounted, nullptr,
                      kPlatformModuleName),
    core::classRecord(kPictureObjectClsid, createPictureObjectInstance, core::kClassKindCounted, nullptr,
                      kPlatformModuleName),
    // Spreadsheet documents and the save-document service.
    core::classRecord(kGreltDocumentClsid, createGreltDocumentInstance, core::kClassKindCounted, nullptr,
                      kPlatformModuleName),
    counted<ISaveDocumentService>(createSaveDocumentService),
    core::classRecord(kTextDocumentClsid, createTextDocument, core::kClassKindCounted, nullptr, kPlatformModuleName),
    core::classRecord(kFormattedDocumentClsid, createFormattedDocument, core::kClassKindCounted, nullptr,
                      kPlatformModuleName),
    // The texts of the external-object failures.
    service<IExternalObjectTextService>(createExternalObjectTextService),
};

}  // namespace

// The span views the table itself and not a copy. It stays valid as long as the program runs, and
// a change made through it is also seen by createPlatformObject.
std::span<core::RODE_ClassRecord> platformClassRecords() { return records; }

// Creates by class id straight from the table, without a process or a registry. A row of the
// service kind is treated like the others: its creator is called, and no shared instance is looked
// up here.
core::Result createPlatformObject(const Guid& clsid, const Guid& iid, void** out) {
    if (!out) return core::kPointer;
    *out = nullptr;
    // The first row with the class id decides: whatever its creator returns, a failure included,
    // goes back to the caller and the search ends. The null outer means that objects made here are
    // not aggregated.
    for (const core::RODE_ClassRecord& record : records)
        if (*record.clsid == clsid) return record.createInstance(nullptr, iid, out);
    // Reached only when no row has the class id; out has been set to null by then.
    return core::kClassNotRegistered;
}

}  // namespace host

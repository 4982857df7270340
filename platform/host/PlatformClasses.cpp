// Class records of the platform's own classes. The stateless services are
// kind 2 (one shared instance found by interface id, and creatable by class
// id as well); the classes whose objects keep state per use (hash
// calculator, digest, message list, request guard, call scope, system
// enumerations writer) are kind 0.
// The stream service is kind 0 as well: the host publishes its own instance
// under the interface id, and each creation by class id makes a new one.
#include "DebugSupportServices.h"
#include "HostProcess.h"
#include "PlatformServices.h"
#include "components/Kebo.h"
#include "components/Xml.h"
#include "coreqx/ClassRecords.h"
#include "host/SeancePool.h"

namespace host {

namespace {

core::RODE_ClassRecord makeRecord(const Guid& clsid, core::InstanceCreator creator, std::uint32_t kind,
                                  const Guid* serviceIid) {
    return core::classRecord(clsid, creator, kind, serviceIid, kPlatformModuleName);
}

core::RODE_ClassRecord records[] = {
    makeRecord(IPontrelMessageService::clsid, createPontrelMessageService, core::kClassKindService,
               &IPontrelMessageService::iid),
    makeRecord(xml2::IXmlMessageService::clsid, createXmlMessageService, core::kClassKindService,
               &xml2::IXmlMessageService::iid),
    makeRecord(kebo::IKeboMessageService::clsid, createKeboMessageService, core::kClassKindService,
               &kebo::IKeboMessageService::iid),
    makeRecord(ICompressionNegotiator::clsid, createCompressionNegotiator, core::kClassKindService,
               &ICompressionNegotiator::iid),
    makeRecord(IHashCalculator::clsid, createHashCalculator, core::kClassKindCounted, nullptr),
    makeRecord(IDigest::clsid, createDigest, core::kClassKindCounted, nullptr),
    makeRecord(IMessageList::clsid, createMessageList, core::kClassKindCounted, nullptr),
    makeRecord(IRequestGuard::clsid, createRequestGuard, core::kClassKindCounted, nullptr),
    makeRecord(ICallScope::clsid, createCallScope, core::kClassKindCounted, nullptr),
    makeRecord(IRequestBuilder::clsid, createRequestBuilder, core::kClassKindCounted, nullptr),
    makeRecord(IConfigurationMessages::clsid, createConfigurationMessages, core::kClassKindCounted, nullptr),
    makeRecord(ILogoutService::clsid, createLogoutService, core::kClassKindCounted, nullptr),
    makeRecord(IConnectionContext::clsid, createConnectionContext, core::kClassKindCounted, nullptr),
    makeRecord(IClientParamsEvaluator::clsid, createClientParamsEvaluator, core::kClassKindCounted, nullptr),
    makeRecord(ISysEnumsWriter::clsid, createSysEnumsWriter, core::kClassKindCounted, nullptr),
    makeRecord(IStreamService::clsid, createStreamService, core::kClassKindCounted, nullptr),
    makeRecord(core::IXmlStreamReader::clsid, createPlatformXmlReader, core::kClassKindCounted, nullptr),
    makeRecord(ISeanceReuseSettings::clsid, createSeanceReuseSettings, core::kClassKindCounted, nullptr),
    makeRecord(IValueArray::clsid, createValueArray, core::kClassKindCounted, nullptr),
    makeRecord(IValueStructure::clsid, createValueStructure, core::kClassKindCounted, nullptr),
    makeRecord(ICookie::clsid, createCookie, core::kClassKindCounted, nullptr),
    makeRecord(IClientParamsService::clsid, createClientParamsService, core::kClassKindCounted, nullptr),
    makeRecord(ILanguageSelector::clsid, createLanguageSelector, core::kClassKindCounted, nullptr),
    makeRecord(IApplicationInfoServiceC::clsid, createApplicationInfoServiceC, core::kClassKindService,
               &IApplicationInfoServiceC::iid),
    makeRecord(ILocaleFormatService::clsid, createLocaleFormatService, core::kClassKindService,
               &ILocaleFormatService::iid),
    makeRecord(ICookieParser::clsid, createCookieParser, core::kClassKindService, &ICookieParser::iid),
    makeRecord(IDataObjectFactory::clsid, createKeboSourceInstance, core::kClassKindCounted, nullptr),
};

}  // namespace

std::span<core::RODE_ClassRecord> platformClassRecords() { return records; }

core::Result createPlatformObject(const Guid& clsid, const Guid& iid, void** out) {
    if (!out) return core::kPointer;
    *out = nullptr;
    for (const core::RODE_ClassRecord& record : records)
        if (*record.clsid == clsid) return record.createInstance(nullptr, iid, out);
    return core::kClassNotRegistered;
}

}  // namespace host

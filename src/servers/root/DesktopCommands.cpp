#include "servers/root/DesktopCommands.h"

#include <algorithm>
#include <map>
#include <vector>

#include "answers/CallDescriptionScope.h"
#include "answers/KeboSerializationContext.h"
#include "answers/NamespacePaths.h"
#include "answers/ResponseDocument.h"
#include "answers/ResponsePreparation.h"
#include "answers/ServerCallDescriptionFactory.h"
#include "answers/TextUtilities.h"
#include "errors/PontrelException.h"
#include "host/Application.h"
#include "host/ApplicationInfo.h"
#include "host/Desktop.h"
#include "host/RequestServices.h"
#include "module/ZorvModule.h"
#include "servers/root/RootCommandSupport.h"

namespace zorvcore {
namespace {

constexpr std::u16string_view kSettingsListCommand = u"loadDesktopFormsWindowSettingsArray";
// The seance's user messages in its settings storage (the infobase service
// keeps them there under the same key).
constexpr Guid kUserMessagesKey = core::guid("9860F361-4060-4B54-89F4-905F4A9DB8C0");
// The refresh of reusable values that the client's command asks for.
constexpr std::uint32_t kRefreshAllReusableValues = 3;

// Desktop answers are not kept; settings lists and the SDC block do not
// change for a version and carry their own revalidation.
const ResponseCachePolicy kDesktopPolicy(0x30, 0);
const ResponseCachePolicy kSettingsListPolicy(host::kCachePolicyKeepForVersion, host::kImmutableMaxAge);
const ResponseCachePolicy kSdcPolicy(host::kCachePolicyImmutableForVersion, host::kImmutableMaxAge);

constexpr TermPair kLumo{u"Lumo", u"Лумо"};
constexpr TermPair kWebClientWindowSettings{u"WebClientWindowSettings", u"НастройкиОкнаВебКлиента"};
constexpr TermPair kThinClientWindowSettings{u"ThinClientWindowSettings", u"НастройкиОкнаТонкогоКлиента"};
constexpr TermPair kWindowSettings{u"WindowSettings", u"НастройкиОкна"};
// Thin clients of configurations above this compatibility keep window settings of their own.
constexpr std::int32_t kThinClientWindowSettingsAbove = 80317;

using DesktopInfoRecord = host::DesktopInfoRecord;
using DesktopEntry = host::DesktopEntry;

core::ComPtr<host::IRootSerializer> rootSerializer(zorv::IRequestContext* context) {
    auto root = callSerializers(context)->getRootSerializer();
    if (!root) throwAssertionFailure("rootSerializer != nullptr");
    return root;
}

core::ComPtr<host::IDataObjectFactory> dataObjectFactory(zorv::IRequestContext* context) {
    auto factory = core::query<host::IDataObjectFactory>(context->getKeboSource().get());
    if (!factory) throwAssertionFailure("dataObjectFactory != nullptr");
    return factory;
}

// The forms side of the request's call target.
core::ComPtr<host::IManagedApplication> managedApplication(zorv::IRequestContext* context) {
    core::ComPtr<core::IUnknown> target;
    context->getCallTarget(target);
    auto callTarget = core::query<host::ICallTarget>(target.get());
    auto application =
        core::query<host::IManagedApplication>(callTarget ? callTarget->getManagedApplication().get() : nullptr);
    if (!application) throwAssertionFailure("managedApplication != nullptr");
    return application;
}

// The desktop settings storage, attached to the request's infobase context.
core::ComPtr<host::IDesktopSettingsStorage> attachedSettingsStorage(zorv::IRequestContext* context) {
    auto storage = requiredService<host::IDesktopService>().getSettingsStorageService();
    if (!storage) throwAssertionFailure("settingsStorage != nullptr");
    storage->attach(context->getInfoBaseContext());
    return storage;
}

core::ComPtr<host::IUserSettingsValueService> userSettingsValueService(zorv::IRequestContext* context) {
    auto service = requiredService<host::IDesktopService>()
                       .getUserSettingsValueService(context->getInfoBaseContext());
    if (!service) throwAssertionFailure("userSettingsValueService != nullptr");
    return service;
}

template <class I>
core::ComPtr<I> newValueObject(const char* expression) {
    auto object = core::createObject<I>(I::clsid);
    if (!object) throwAssertionFailure(expression);
    return object;
}

// Moves the reader to the document's root element; false when the body
// holds no element or its root is not `name`.
bool positionOnRoot(xml2::IXmlReader* reader, std::u16string_view name) {
    while (reader->read())
        if (reader->nodeType() == xml2::XmlNodeType::Element) return reader->localName() == name;
    return false;
}

bool isLumoInterfaceVariant(std::int32_t code) { return code == 8 || code == 16 || code == 32; }

// What the object keys of window settings depend on in the configuration.
struct WindowSettingsConfiguration {
    std::int32_t interfaceVariant = 0;
    std::int32_t compatibilityVersion = 0;
};

// A platform that knows no configuration properties has no Lumo variant
// and no compatibility version.
WindowSettingsConfiguration windowSettingsConfiguration() {
    auto* properties = core::queryService<host::IConfigurationProperties>();
    if (!properties) return {};
    return {properties->getInterfaceVariant(), properties->getCompatibilityVersion()};
}

// The settings object key of a form window: the window key with "_" for
// "-", the Lumo part of Lumo interfaces, and the settings kind of the client.
WString makeWindowSettingsObjectKey(const WString& windowKey, bool forWebClient,
                                    const WindowSettingsConfiguration& configuration) {
    const std::uint32_t language = processLanguageIndex();
    WString key = windowKey;
    std::replace(key.begin(), key.end(), u'-', u'_');
    if (isLumoInterfaceVariant(configuration.interfaceVariant)) key += u"/" + termString(kLumo, language);
    key += u"/";
    const TermPair& kind = forWebClient ? kWebClientWindowSettings
                           : configuration.compatibilityVersion > kThinClientWindowSettingsAbove
                               ? kThinClientWindowSettings
                               : kWindowSettings;
    key += termString(kind, language);
    return key;
}

// Appends the names, in the current interface language, of the entries
// whose window settings belong to the settings list.
void collectWindowSettingsKeys(host::IManagedApplication* application, const std::vector<DesktopEntry>& entries,
                               std::vector<WString>& keys) {
    const std::uint32_t language = processLanguageIndex();
    for (const DesktopEntry& entry : entries) {
        if (!entry.hasWindowSettings) continue;
        std::vector<WString> texts;
        application->getLanguageTexts(entry.name, texts);
        if (language < texts.size()) keys.push_back(texts[language]);
    }
}

void fillEntryTitles(host::IManagedApplication* application, std::vector<DesktopEntry>& entries) {
    for (DesktopEntry& entry : entries) entry.title = application->getEntryTitle(entry);
}

// One item of the settings list before the user's values fill it.
host::Value makeSettingsListItem(const WString& objectKey) {
    auto item = newValueObject<host::IValueStructure>("structure != nullptr");
    item->insert(u"settingsStorageKind", host::Value(core::create_number_value(0)));
    item->insert(u"ObjectKey", host::Value(core::create_text_value(objectKey)));
    item->insert(u"SettingValue", host::Value());
    return host::Value(item);
}

// The window settings of the desktop's forms as the settings list of the
// user-settings namespace, revalidated by the desktop's tag.
void buildSettingsList(zorv::IRequestContext* context, bool forWebClient) {
    auto storage = attachedSettingsStorage(context);
    DesktopInfoRecord record;
    storage->loadDesktop(record, true, true, false);
    const WString tag = storage->computeDesktopTag(record, forWebClient);
    if (unquoteString(context->getRequest()->getIfNoneMatch()) == tag)
        return startAnswer(context, 304, &tag, &kSettingsListPolicy);

    auto application = managedApplication(context);
    std::vector<WString> windowKeys;
    collectWindowSettingsKeys(application.get(), record.entries1, windowKeys);
    collectWindowSettingsKeys(application.get(), record.entries2, windowKeys);

    const WindowSettingsConfiguration configuration = windowSettingsConfiguration();
    auto items = newValueObject<host::IValueArray>("array != nullptr");
    std::map<WString, WString> windowKeyOf;  // object key -> the client's window key (the later one wins)
    for (const WString& windowKey : windowKeys) {
        const WString objectKey = makeWindowSettingsObjectKey(windowKey, forWebClient, configuration);
        items->add(makeSettingsListItem(objectKey));
        windowKeyOf[objectKey] = windowKey;
    }
    host::Value list(items);
    userSettingsValueService(context)->loadSettingValues(list);

    // The client gets its own window keys back.
    if (auto filled = list.as<host::IValueArray>()) {
        const std::uint32_t count = filled->count();
        for (std::uint32_t index = 0; index < count; ++index) {
            auto item = filled->get(index).as<host::IValueStructure>();
            host::Value objectKey;
            WString text;
            if (!item || !item->property(u"ObjectKey", objectKey) || !objectKey.getText(text)) continue;
            if (auto known = windowKeyOf.find(text); known != windowKeyOf.end())
                item->insert(u"ObjectKey", host::Value(core::create_text_value(known->second)));
        }
    }
    if (list.typeCode() == host::Value::kEmpty) return startAnswer(context, 204, &tag, &kSettingsListPolicy);

    startAnswer(context, 200, &tag, &kSettingsListPolicy);
    // A document without a root type: the value is its root element.
    ResponseDocument document(context, false);
    document.factory()->writeTypedValue(document.writer(), document.serialization(), list, 1,
                                   WString(namespaces::kUserSettings), u"settingsList", 1, 2);
    document.close();
}

// Takes the messages just delivered out of the storage: the entry goes, or
// keeps the messages that arrived after the first `delivered` ones.
void removeDeliveredMessages(host::ISettingsStorage* storage, const core::NString& key, std::uint32_t delivered) {
    auto stored = core::query<host::IMessageList>(storage->get(key).get());
    if (!stored) return;
    const std::uint32_t count = stored->count();
    if (count <= delivered) return storage->removeRange(key, key, 0);
    auto rest = newValueObject<host::IMessageList>("messageList != nullptr");
    for (std::uint32_t index = delivered; index < count; ++index)
        if (auto message = stored->at(index)) rest->append(message.get());
    storage->put(key, rest.get());
}

}  // namespace

void DesktopCommands::desktop(PontrelInfoBaseServerImpl&, PathSegmentIterator& path, zorv::IRequestContext* context) {
    requireNoFurtherSegment(path, context);
    requireMethod(context, {host::kMethodGet, host::kMethodPost});
    requireSession(context);
    host::IHttpRequest* request = context->getRequest();
    const core::ParamMap& parameters = request->getQueryParameters();
    WString command;
    const bool hasCommand = parameters.get(u"cmd", command);

    if (request->getMethod() == host::kMethodGet) {
        if (hasCommand) {
            // An unknown command is refused as the command-table servers refuse one.
            if (!command.equalsNoCase(kSettingsListCommand))
                throw PontrelException(PontrelException::kNotImplemented, request);
            return buildSettingsList(context, parameters.has(u"forWebClient"));
        }
        const bool applyUserSettings = parameters.has(u"applyUserSettings");
        const bool onlyVisible = parameters.has(u"onlyVisible");
        const bool fullInfo = parameters.has(u"fullInfo");
        startAnswer(context, 200, nullptr, &kDesktopPolicy);
        ResponseDocument document(context);
        auto storage = attachedSettingsStorage(context);
        DesktopInfoRecord record;
        storage->loadDesktop(record, applyUserSettings, onlyVisible, fullInfo);
        if (fullInfo) {
            auto application = managedApplication(context);
            fillEntryTitles(application.get(), record.entries1);
            fillEntryTitles(application.get(), record.entries2);
        }
        auto serializers = callSerializers(context);
        auto root = rootSerializer(context);
        document.begin(serializers.get(), namespaces::kCore, u"DesktopInfo");
        root->writeDesktopInfo(document.factory(), document.writer(), document.serialization(), record);
        document.end(serializers.get());
        return;
    }

    if (hasCommand) return startAnswer(context, 200, nullptr, &kDesktopPolicy);
    auto reader = openRequestXmlReader(context);
    if (!reader || !positionOnRoot(reader.get(), u"DesktopInfo"))
        throw PontrelException(PontrelException::kBadRequest, request);
    auto parent = core::query<kebo::IKeboSerializationContext>(context->getSerializationParent().get());
    KeboSerializationContext reading(KeboSerializationContext::FactorySource{}, reader.get(), parent.get());
    DesktopInfoRecord record;
    rootSerializer(context)->readDesktopInfo(dataObjectFactory(context).get(), reader.get(), &reading, record);
    attachedSettingsStorage(context)->saveDesktop(record);
    startAnswer(context, 200, nullptr, &kDesktopPolicy);
}

void DesktopCommands::messages(PontrelInfoBaseServerImpl&, PathSegmentIterator& path, zorv::IRequestContext* context) {
    requireNoFurtherSegment(path, context);
    requireMethod(context, {host::kMethodPost});
    requireSession(context);
    auto storage = context->getInfoBaseContext()->getSettingsStorage();
    if (!storage) throwAssertionFailure("settingsStorage != nullptr");
    const core::NString key = core::to_binary(kUserMessagesKey);
    auto list = core::query<host::IMessageList>(storage->get(key).get());
    if (!list) return startAnswer(context, 204);

    // The messages leave the storage only once their answer is written, so
    // that a failed answer keeps them for the next request.
    const std::uint32_t delivered = list->count();
    startAnswer(context, 200);
    ResponseDocument document(context);
    auto serializers = callSerializers(context);
    auto root = rootSerializer(context);
    document.begin(serializers.get(), namespaces::kTalmir, u"UserMessages");
    root->writeUserMessages(document.factory(), document.writer(), document.serialization(), list.get());
    document.end(serializers.get());
    removeDeliveredMessages(storage.get(), key, delivered);
}

void DesktopCommands::refresh(PontrelInfoBaseServerImpl&, PathSegmentIterator& path, zorv::IRequestContext* context) {
    requireNoFurtherSegment(path, context);
    requireMethod(context, {host::kMethodPost});
    requireSession(context);
    CallDescriptionScope description(
        serverCallDescriptions().createTermPair(terms::System, terms::RefreshReusableValues));
    context->getInfoBaseContext()->refreshReusableValues(kRefreshAllReusableValues);
    startAnswer(context, 200);
}

void DesktopCommands::sdc(PontrelInfoBaseServerImpl&, PathSegmentIterator&, zorv::IRequestContext* context) {
    requireMethod(context, {host::kMethodGet});
    requireSession(context);
    startAnswer(context, 200, nullptr, &kSdcPolicy);
    host::IHttpResponse* response = context->getResponse();
    auto body = response->getBodyStream();
    response->setContentType(u"application/octet-stream", {});
    auto data = requiredService<host::ISdcDataService>().getSdcData();
    if (!data) throwAssertionFailure("sdcData != nullptr");
    data->writeTo(body.get());
}

}  // namespace zorvcore

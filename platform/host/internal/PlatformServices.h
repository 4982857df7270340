// The platform's own classes and services that the host process publishes,
// and the texts of the platform bundle they share.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Component.h"
#include "coreqx/Counted.h"
#include "coreqx/PlatformTexts.h"
#include "host/Application.h"
#include "host/CallFlagService.h"
#include "host/Desktop.h"
#include "host/Files.h"
#include "host/Forms.h"
#include "host/Login.h"
#include "host/ManagedForms.h"
#include "host/Modules.h"
#include "host/Multipart.h"
#include "host/ObjectLists.h"
#include "host/Registry.h"
#include "host/RequestServices.h"
#include "host/Services.h"

namespace host {

// An event of the technological log as it was written.
struct TechLogRecord {
    WString name;
    std::vector<std::pair<WString, WString>> properties;  // in the order they were added
};

// What the process context service has been told (for tests and diagnostics).
struct IProcessContextReports : core::IUnknown {
    static constexpr Guid iid = core::guid("E1B0C6F4-3D27-4A85-9C61-7F20A9D4B3E8");
    virtual std::size_t reportCount() = 0;
    virtual WString lastReportedDescription() = 0;
    // The events written last (at most kKeptTechLogEvents), the oldest first.
    virtual std::vector<TechLogRecord> writtenEvents() = 0;
};
inline constexpr std::size_t kKeptTechLogEvents = 64;

// What a request guard holds (for tests).
struct IRequestGuardReports : core::IUnknown {
    static constexpr Guid iid = core::guid("5D2B8E41-9A7C-4F03-B6E1-2C8F0A93D754");
    virtual bool isBound() = 0;
    virtual IInfoBaseContext* boundContext() = 0;  // null when not bound
};

// What the request-notification service has been told (for tests).
struct IRequestNotificationReports : core::IUnknown {
    static constexpr Guid iid = core::guid("A87C3F10-4E6B-4D29-9F85-1B7E2D0C6A38");
    virtual std::uint64_t startedCount() = 0;
    virtual std::uint64_t finishedCount() = 0;
    virtual std::uint64_t cancelledCount() = 0;
};

// The calls of the platform's services whose work the demo platform has no
// meaning for: they only record that they came, in the order they came, for
// tests and diagnostics (at most kKeptPlatformCalls, the oldest going first).
struct IPlatformCallReports : core::IUnknown {
    static constexpr Guid iid = core::guid("9D9D2937-5DAC-40E8-88CD-D332717E337D");
    virtual void record(std::string call) = 0;
    virtual std::vector<std::string> recordedCalls() = 0;
    virtual void clearRecordedCalls() = 0;
};
inline constexpr std::size_t kKeptPlatformCalls = 256;
// Records the call with the process's call log, when it has one.
void recordPlatformCall(core::RODE_Process* process, std::string call);

// The client id a client object of IClientParamsService keeps.
struct IClientObjectIdentity : core::IUnknown {
    static constexpr Guid iid = core::guid("C2A86E15-4F39-4B07-9D5C-7E13A0F6B948");
    virtual Guid clientId() = 0;
};

// The class records of the platform's own classes (module "platform").
std::span<core::RODE_ClassRecord> platformClassRecords();

// Instance creators of those classes.
core::Result createPontrelMessageService(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createXmlMessageService(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createKeboMessageService(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createHashCalculator(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createCompressionNegotiator(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createMessageList(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createDigest(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createRequestGuard(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createCallScope(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createRequestBuilder(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createConfigurationMessages(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createLogoutService(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createConnectionContext(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createClientParamsEvaluator(core::IUnknown* outer, const Guid& iid, void** out);
// The client-parameters evaluator's value: a flag for each query parameter
// present (names without regard to case, values not read).
inline constexpr std::uint32_t kClientParamDebug = 1u << 0;               // "debug"
inline constexpr std::uint32_t kClientParamLowConnectionSpeed = 1u << 1;  // "lowClientConnectionSpeed"
core::Result createSysEnumsWriter(core::IUnknown* outer, const Guid& iid, void** out);
// The object of a configuration type, made with the type id as class id
// when an infobase open in the process has that type; kClassNotRegistered
// otherwise (a class provider of the host process).
core::Result createConfigurationTypeObject(core::RODE_Process& process, const Guid& clsid, core::IUnknown* outer,
                                           const Guid& iid, void** out);
// A stream service of its own for each creation by class id (default settings).
core::Result createStreamService(core::IUnknown* outer, const Guid& iid, void** out);
// A new reader of the reuse header of published services for each creation
// (host::ISeanceReuseSettings, SeanceReuseSettings.cpp).
core::Result createSeanceReuseSettings(core::IUnknown* outer, const Guid& iid, void** out);
// What a login asks of the platform (LoginServices.cpp): a cookie and a
// client-parameter service for each creation.
core::Result createCookie(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createClientParamsService(core::IUnknown* outer, const Guid& iid, void** out);
// What the application information of a login asks of the platform
// (ApplicationInfoServices.cpp): a new language selector for each creation,
// application-information service C, the platform library's locale formats
// and the cookie parser.
core::Result createLanguageSelector(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createApplicationInfoServiceC(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createLocaleFormatService(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createCookieParser(core::IUnknown* outer, const Guid& iid, void** out);
// The week of a locale as the platform library describes it (English weeks
// for a language it does not know).
core::WeekInfo weekInfoOf(const core::Locale& locale);

// The desktop services (DesktopServices.cpp): a new array or structure
// value for each creation, the desktop service and the SDC data service.
core::Result createValueArray(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createValueStructure(core::IUnknown* outer, const Guid& iid, void** out);
ComPtr<IDesktopService> createDesktopService();
ComPtr<ISdcDataService> createSdcDataService();
// What the runtime's serializers and data-object factory write and read of
// desktops, user messages and platform values (DesktopServices.cpp).
void writeDesktopInfoElements(xml2::IXmlWriter* writer, const DesktopInfoRecord& record);
void readDesktopInfoElements(xml2::IXmlReader* reader, DesktopInfoRecord& record);
void writeUserMessageElements(xml2::IXmlWriter* writer, IMessageList* messages);
void writeValueElement(xml2::IXmlWriter* writer, const Value& value, const WString& namespacePath,
                       const WString& name);
// The title of a desktop entry: its name in the current interface language.
WString desktopEntryTitle(IManagedApplication& application, const DesktopEntry& entry);

// The modules resource (ModuleIdResolver.cpp, ModulesSerializer.cpp): a new
// module-id resolver for each creation by class id; the text form of module
// references it reads and writes (false, `ref` unchanged, for a malformed
// text); the serializer of the modules documents; and the MethodCall request
// as a client writes it (the whole document, root element included).
core::Result createModuleIdResolver(core::IUnknown* outer, const Guid& iid, void** out);
WString formatModuleRefText(const MethodRef& ref);
bool parseModuleRefText(std::u16string_view text, MethodRef& ref);
ComPtr<IModulesSerializer> createModulesSerializer();
void writeMethodCallRequest(xml2::IXmlWriter* writer, const MethodCallRecord& record);
// The value steps of the MethodCall reader, for the documents that carry
// values and method calls the same way: a <value> element, an element
// holding at most one, a <parameter> (each left on its end).
Value readValueElement(xml2::IXmlReader* reader);
Value readValueHolderElement(xml2::IXmlReader* reader);
MethodCallParameter readMethodCallParameter(xml2::IXmlReader* reader);
// <method name isFunction flag2> with a <parameter hasDefault byValue> per parameter.
void writeMethodDefElement(xml2::IXmlWriter* writer, const WString& ns, const MethodDef& definition);

// The serializer of the command interface's documents (CmiSerializer.cpp).
struct ICmiSerializer;  // host/CommandInterface.h
ComPtr<ICmiSerializer> createCmiSerializer();

// The forms component's serializer of the form server's documents
// (FormsSerializer.cpp), a new formatted-document picture store and a new
// point-value list for each creation by class id.
ComPtr<IFormsSerializer> createFormsSerializer();
// <name kind="1" url="..."/> for a resource, <name kind="3" format="png">base64</name>
// for a picture object, <name kind="0"/> for none (FormsSerializer.cpp).
void writePictureElement(xml2::IXmlWriter* writer, std::u16string_view name, const WString& ns,
                         const core::QelPicture& picture);
core::Result createFormattedDocumentPictureStore(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createBpPointValueList(core::IUnknown* outer, const Guid& iid, void** out);

// The file resources' stand-ins: the HTTP utility (a process service of
// its own class), a new text-stream object, file entry and ZIP writer for
// each creation by class id, and the files serializer (FilesSerializer.cpp).
inline constexpr Guid kHttpUtilityClsid = core::guid("D266A19C-B55C-43C4-9DA0-9B83AC1A81D1");
core::Result createHttpUtility(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createTextStream(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createFileEntry(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createZipWriter(core::IUnknown* outer, const Guid& iid, void** out);
ComPtr<IFilesSerializer> createFilesSerializer();

// The context interfaces a call target was given (for tests): the list and
// the current one (the null GUID until one is chosen).
struct ICallTargetReports : core::IUnknown {
    static constexpr Guid iid = core::guid("3B0E7C41-9A26-4F58-8D13-C6E2A0F94B75");
    virtual std::vector<Guid> contextInterfaces() = 0;
    virtual Guid currentContextInterface() = 0;
};

// Settings of a stream service.
struct StreamServiceSettings {
    std::uint64_t maxRequestXml = 64ull * 1024 * 1024;  // bytes of a request body its XML readers read at most
};

// Service objects the host publishes itself.
ComPtr<IPlatformCallReports> createPlatformCallLog();
ComPtr<IProcessContextService> createProcessContextService();
// The services below that take the process find the infobase component's
// services in it; the process outlives them.
ComPtr<IRuntimeEnvironment> createRuntimeEnvironment(core::RODE_Process& process);
ComPtr<IStreamService> createStreamService(const StreamServiceSettings& settings = {});
ComPtr<IResourceRegistry> createResourceRegistry();
ComPtr<IUserMessageService> createUserMessageService();
ComPtr<IConnectStringBuilder> createConnectStringBuilder();
ComPtr<IRequestNotificationService> createRequestNotificationService();
ComPtr<ICallTargetService> createCallTargetService();
ComPtr<IClientNumberService> createClientNumberService();
ComPtr<ITypeInformationService> createTypeInformationService(core::RODE_Process& process);
ComPtr<ITempStorageService> createTempStorageService();
// What the file resources keep beside the temporary storage (Files.h): the
// binary-data service (into the temporary storage), the upload bound, and
// the seances' stores of byte values, each seance's a registry whose files
// are in the directory given.
ComPtr<IBinaryDataService> createBinaryDataService();
ComPtr<IUploadLimitService> createUploadLimitService();
ComPtr<IContextObjectRegistryService> createContextObjectRegistryService();
class StoreDirectory;  // StoreDirectory.h
ComPtr<IContextObjectRegistry> createContextObjectRegistry(std::shared_ptr<StoreDirectory> directory);
ComPtr<IPictureService> createPictureService();
// The reader of form uploads (MultipartFormParser.cpp).
ComPtr<IMultipartFormParser> createMultipartFormParser();
// The call-flag service (a flag per thread) and the configuration
// properties of the calling thread's infobase.
ComPtr<ICallFlagService> createCallFlagService();
ComPtr<IConfigurationProperties> createConfigurationProperties(core::RODE_Process& process);
// The login's process services (LoginServices.cpp).
ComPtr<ISecondFactorService> createSecondFactorService();
ComPtr<ICompatibilityService> createCompatibilityService();
ComPtr<IUserAgentInfoService> createUserAgentInfoService();
ComPtr<IFormsErrorService> createFormsErrorService();
// The text form of form identifiers (FormIdConverter.cpp).
WString formatFormIdText(const CompositeID& id);
bool parseFormIdText(std::u16string_view text, CompositeID& id);
core::Result createFormIdConverter(core::IUnknown* outer, const Guid& iid, void** out);
// Registers the storable kind of the client objects of IClientParamsService.
void registerClientObjectKind();
// The data-object source of an infobase connection: it answers
// IDataObjectFactory and kebo::IKeboFactory. A new one for each creation by
// class id (IDataObjectFactory::clsid) too.
ComPtr<core::IUnknown> createKeboSource();
core::Result createKeboSourceInstance(core::IUnknown* outer, const Guid& iid, void** out);

// The platform's interface languages, in the order of the language indexes
// (multi-language texts, RODE_Process::currentLanguageIndex): "en", "ru".
std::span<const std::u16string_view> platformLanguages();

// A user message with its text (prepare does nothing to it).
ComPtr<IUserMessage> createUserMessage(const WString& text);
// Storable kind of the message list, and its reader for core::register_value_kind.
inline constexpr const char* kMessageListKind = "messageList";
ComPtr<core::IUnknown> readStoredMessageList(std::string_view data);

using core::kPlatformModuleName;
using core::platformText;
using core::substitute;
// "XML error <code>", then ": " and the meaning of the code when the bundle
// has one, then ": " and the text when there is one.
WString formatXmlMessage(std::int32_t code, const WString& text);

// The object lists' serializer (ObjectListSerializer.cpp) and the store of
// large search results (SearchResultStore.cpp), whose clock tells the ages
// of its results (null: the steady clock).
ComPtr<IObjectListSerializer> createObjectListSerializer();
using SearchResultClock = std::function<std::chrono::steady_clock::time_point()>;
ComPtr<ISearchResultStore> createSearchResultStore(SearchResultClock clock = {});

}  // namespace host

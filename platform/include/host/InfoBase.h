// The host's infobase context: one infobase connection and the seance
// (session) attached to it.
#pragma once
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <cstdint>

#include "components/Backend.h"
#include "core/Component.h"
#include "core/Locale.h"
#include "core/Strings.h"
#include "core/Value.h"
#include "host/AuthSettings.h"

namespace core {

// The locale of a seance as the platform describes it.
struct QelLocaleInfo {
    WString localeCode;               // e.g. "en_US"; empty: no locale
    std::int32_t firstDayOfWeek = 0;  // 1 Monday ... 7 Sunday; 0 when unknown
};

}  // namespace core

namespace host {

using core::ComPtr;
using core::Guid;
using core::NString;
using core::WString;

// Debug settings of one seance.
struct SeanceDebugSettings {
    std::uint32_t debugMode = 0;  // 0 off, 1 TCP, 2 HTTP
    WString debuggerURL;
    bool attach = false;
};

// What a seance keeps between requests. Names are narrow strings: text names
// or the 16 bytes of a GUID. A value written with `put` is durable when the
// call returns.
struct ISettingsStorage : core::IUnknown {
    static constexpr Guid iid = core::guid("2F6C9A81-0B3E-4D57-A4C2-8E1D5F7B3A69");
    virtual void put(const NString& name, core::IUnknown* value) = 0;
    // The same store from inside a committing transaction.
    virtual void putInTransaction(const NString& name, core::IUnknown* value) = 0;
    // The value under the name; null when none.
    virtual ComPtr<core::IUnknown> get(const NString& name) = 0;
    // Removes the deferred answers under `prefix` whose synchronisation id is
    // not above the one that `key` names ("<prefix>/<id>"); the same name as
    // `prefix` and `key` removes the value of that name.
    virtual void removeRange(const NString& prefix, const NString& key, std::uint32_t flag) = 0;
};

struct IRefreshStateSource : core::IUnknown {
    static constexpr Guid iid = core::guid("5A7E3C12-9D04-4B68-B1F3-6C2E8A4D0B95");
    virtual bool isRefreshPending() = 0;
};

// The version of a configuration as the configuration manager reports it.
struct ConfigurationVersion {
    std::uint32_t code = 0;
    std::uint32_t subCode = 0;
};

struct IConfigurationManager : core::IUnknown {
    static constexpr Guid iid = core::guid("8C1D4E27-3F6A-4B90-9E52-D7A0B3C6F814");
    virtual ConfigurationVersion getVersion() = 0;
    // Two flags of the application that the application information of a
    // login reports; false for a manager that has neither.
    virtual bool getFlagA() { return false; }
    virtual bool getFlagB() { return false; }
};

// The session-information record that getContextInfo fills for the
// request's seance (the system allocates it and reads the parts it names).
struct ContextInfoRecord {
    ContextInfoRecord();
    Guid id1;  // the seance
    WString text1, text2, text3;  // user name, user full name, application name
    Guid id2;
    std::vector<Guid> ids;
    Guid id3;
    std::uint8_t flags1[2] = {1, 1};
    NString narrowText;
    std::uint16_t value16 = 0;
    std::uint8_t flag2 = 1;
    WString text4, text5, text6;
    std::uint64_t value64 = 2;
    std::vector<std::pair<WString, WString>> pairs;
    std::uint64_t value64b = 0;
    std::uint16_t value16b = 0;
    std::set<WString> set;
    std::uint8_t flag3 = 1;
    ComPtr<core::IUnknown> ownedObject;
    std::uint32_t value32 = 1;
};

// The record owns an object of the platform made when it is made.
inline ContextInfoRecord::ContextInfoRecord() {
    constexpr Guid kOwnedClsid = core::guid("1BB40B60-BBFA-11D5-A3C1-0050BAE0A776");
    constexpr Guid kOwnedIid = core::guid("B98D9CE2-D69F-4A6A-B49E-B25416CD866F");
    if (auto* process = core::current_process()) process->createObject(kOwnedClsid, nullptr, kOwnedIid, ownedObject.putVoid());
}

// The client identification a new seance is opened with.
struct SeanceRequest {
    std::uint32_t code = 0;  // the client-parameters evaluator's value
    WString applicationName;
    WString clientAddress;
    std::uint64_t number = 0;  // the client number
    std::uint32_t clntCompID = 0;
};

// Two texts: the interface language and the locale code of a new seance.
struct WStringPair {
    WString first;
    WString second;
};

// An identity a seance can be opened with (empty texts and the null id: none).
struct SeanceIdentity {
    WString first;
    WString second;
    Guid id;
};

// The rights of the attached seance's user.
struct IAccessRights : core::IUnknown {
    static constexpr Guid iid = core::guid("6C2F8E14-3A57-4B9D-8E06-D1B4A7C3F925");
    // Whether the user holds the right on the subject (the configuration's rights subject).
    virtual bool hasRight(core::IUnknown* subject, const Guid& rightId, bool flag, const Guid& objectId,
                          std::uint32_t reserved) = 0;
    // The user's access code of a kind of access to an object (kind 0 and the
    // null id: the infobase as a whole); 1 is full access. Rights that tell
    // nothing of access answer 0.
    virtual std::int32_t generalRightsCheck(std::uint32_t kind, const Guid& objectId, std::uint32_t reserved) {
        (void)kind, (void)objectId, (void)reserved;
        return 0;
    }
};

// The compatibility value of a configuration (a property object may answer it).
// A configuration's description answers it too, with what the application
// information of a login reports of the configuration; a holder that knows
// none of it keeps the defaults below.
struct ICompatibilityHolder : core::IUnknown {
    static constexpr Guid iid = core::guid("4A0FDF21-A714-4A6B-981F-DA86232C4DBC");
    virtual std::uint32_t getCompatibility() = 0;
    virtual std::int32_t getMode() { return 2; }
    virtual std::int32_t getValueA() { return 0; }
    virtual std::int32_t getValueB() { return 0; }
    // The configuration's title: an object answering ILocalText; null without one.
    virtual ComPtr<core::IUnknown> getTitle() { return nullptr; }
    // A part of the configuration: an object answering IObjectLookup; null without one.
    virtual ComPtr<core::IUnknown> getPart() { return nullptr; }
};

// The configuration of an infobase as the admission checks see it.
struct IConfigurationObject : core::IUnknown {
    static constexpr Guid iid = core::guid("93E1B5C7-2D48-4F6A-A0C3-58E7D2F1B406");
    virtual ComPtr<core::IUnknown> getRightsSubject() = 0;
    // The object of a configuration property; null when the configuration has none.
    virtual ComPtr<core::IUnknown> getProperty(const Guid& propertyId) = 0;
    // The object of the metadata class with the id; null when the
    // configuration has none.
    virtual ComPtr<core::IUnknown> findMetadataObject(const Guid& classId, const Guid& objectId) {
        (void)classId, (void)objectId;
        return nullptr;
    }
    // The configuration's picture collection (an IPictureCollection of
    // host/Pictures.h); null when there is none.
    virtual void getPictureCollection(ComPtr<core::IUnknown>& collection) { collection = nullptr; }
};
// The property whose object gives the configuration's compatibility value.
inline constexpr Guid kCompatibilityPropertyId = core::guid("9CD510CD-ABFC-11D4-9434-004095E12FC7");

// The metadata class of common modules (IConfigurationObject::findMetadataObject),
// and a common module as it is found.
inline constexpr Guid kCommonModuleMetadataClassId = core::guid("0FE48980-252D-11D6-A3C7-0050BAE0A776");
struct ICommonModule : core::IUnknown {
    static constexpr Guid iid = core::guid("6E9733C0-252C-11D6-A3C7-0050BAE0A776");
};
// The name property of metadata objects.
inline constexpr Guid kNamePropertyId = core::guid("D5963243-262E-4398-B4D7-FB16D06484F6");
// The texts of the properties of metadata objects (a process service).
struct IPropertyService : core::IUnknown {
    static constexpr Guid iid = core::guid("1880B1AF-B975-4C93-8128-676A8D7DCAA6");
    // The text of the object's property in the language (an index of the
    // platform's language list); empty when the object has no such property.
    virtual WString getPropertyText(core::IUnknown* object, const Guid& propertyId, std::uint32_t languageIndex) = 0;
};

// The regional settings of an infobase: the locale and first day of the week
// its values are formatted with, and the formats themselves unless they
// follow the locale.
struct RegionalSettings {
    core::Locale locale;
    std::int32_t firstDayOfWeek = 0;  // 1 Monday ... 7 Sunday; 0: the locale's
    bool formatsFollowLocale = true;
    core::NumericFormat numericFormat;
    core::DateFormat dateFormat;
    core::BoolFormat boolFormat;
};
// The right to administer the infobase (IAccessRights::hasRight).
inline constexpr Guid kAdministrationRightId = core::guid("64425CE3-9DD1-49A6-8726-56DAA45BAC12");

// 16 bytes, then a 32-bit word: a stamp of the infobase or of its metadata.
struct StampValue {
    std::array<std::uint8_t, 16> bytes{};
    std::uint32_t word = 0;
    bool operator==(const StampValue&) const = default;
};

// The metadata of an infobase's configuration.
struct IMetadataService : core::IUnknown {
    static constexpr Guid iid = core::guid("FC012518-90D3-4DFA-9B33-B664E68B6054");
    // The description of the configuration (IInfoBaseContext::getConfigurationObject); null when there is none.
    virtual ComPtr<ICompatibilityHolder> getConfigurationDescription(IConfigurationObject* configuration) = 0;
    // The stamp of the metadata as a whole.
    virtual StampValue getValue() = 0;
};

// A catalog query and its page (host/ApplicationConfiguration.h).
struct CatalogQuery;
struct CatalogPage;

// A file of the infobase handed out for download (small: held whole).
struct InfoBaseFile {
    WString name;
    WString mimeType;
    WString charset;
    NString disposition;  // "inline" or "attachment"
    WString entityTag;    // empty: none
    std::string bytes;
};

struct IInfoBaseContext : core::IUnknown {
    static constexpr Guid iid = core::guid("E4B2A7C9-51D3-4F08-8A6E-0C9F2B5D7E31");
    // The attached seance; the null GUID when none.
    virtual Guid currentSeanceId() = 0;
    // Attaches the context to a seance the infobase issued; the null GUID
    // with flag true detaches. An unknown seance raises the back end's
    // seance-context failure.
    virtual void attachSeance(const Guid& seanceId, bool flag, std::uint32_t reserved) = 0;
    virtual void closeSeance() = 0;
    // The attached seance's settings storage; null without a seance.
    virtual ComPtr<ISettingsStorage> getSettingsStorage() = 0;
    virtual ComPtr<IRefreshStateSource> getRefreshStateSource() = 0;
    // A value taken at request start and given back at its end.
    virtual std::uint32_t getRequestState() = 0;
    virtual void setRequestState(std::uint32_t state) = 0;
    virtual ComPtr<IConfigurationManager> getConfigurationManager() = 0;
    // The data-object source of the infobase; null when the infobase has none.
    virtual ComPtr<core::IUnknown> getKeboSource() = 0;
    // The attached seance's store of byte values (an IContextObjectRegistry
    // of host/Files.h); null without a seance or when the infobase keeps none.
    virtual ComPtr<core::IUnknown> getContextObjectRegistry() { return nullptr; }
    // A file the infobase or its configuration keeps for download, named by
    // its resource ("data": an infobase file, segments owner, kind, name or
    // owner, kind, "number", digits; "help" and "metadata": a help page by
    // name; "formpict": a form's picture, segments form, element) and the
    // percent-decoded path segments after it. Segments are looked up as
    // names, never used as paths. False when it keeps no such file.
    virtual bool openInfoBaseFile(std::u16string_view resource, const std::vector<WString>& segments,
                                  InfoBaseFile& file) {
        (void)resource, (void)segments, (void)file;
        return false;
    }

    // A page of a catalog's rows; false when the infobase keeps no catalog
    // of the name. An unknown attribute raises core::IllegalArgumentException.
    virtual bool queryCatalog(const CatalogQuery& query, CatalogPage& page) {
        (void)query, (void)page;
        return false;
    }

    // What session debugging asks of the context. A context that does not
    // know an answer keeps the default: nothing, not allowed, none.
    // The application name the attached seance was started with; empty without a seance.
    virtual WString getApplicationName() { return {}; }
    // Whether the infobase lets its sessions be debugged.
    virtual bool isDebuggingAllowed() { return false; }
    // The connect string the context was opened with (it may hold a password:
    // never log it).
    virtual WString getConnectString() { return {}; }
    // The infobase's own identifier; the null GUID when it has none.
    virtual Guid getInfoBaseId() { return {}; }
    virtual WString getInfoBaseName() { return {}; }
    // The number of the attached seance in the infobase; 0 without a seance.
    virtual std::uint32_t getSeanceNumber() { return 0; }
    // The object a debugger attaches to (it answers the debug attachment
    // interface); null when sessions of the context cannot be attached.
    virtual ComPtr<core::IUnknown> getDebugAttachmentHost() { return nullptr; }
    // Applies a data zone and a safe-session text to the attached seance.
    virtual void applyZoneAndSafeSession(const WString& zone, const WString& safeSession) {
        (void)zone;
        (void)safeSession;
    }
    // The names of the users the login page lists, in the infobase's order.
    virtual std::vector<WString> getUserNames() { return {}; }
    // The infobase's authentication settings for the login page; a context
    // that keeps none leaves the record as it was made.
    virtual void getAuthSettings(AuthSettingsInfo& info) { (void)info; }
    // Clears the entry of the seance pool that a ticket names (an infobase
    // without a pool has nothing to clear).
    virtual void clearSeancePool(const NString& ticket) { (void)ticket; }
    // The language of the attached seance ("en" when the infobase has no other).
    virtual void getLanguageSetting(WString& language) { language = u"en"; }
    // Fills the record for the attached seance; false when there is none.
    virtual bool getContextInfo(ContextInfoRecord& record) {
        (void)record;
        return false;
    }
    // Refreshes the reusable values of the attached seance (the kind selects
    // which; the root command "refresh" passes 3). A context that keeps none
    // has nothing to do.
    virtual void refreshReusableValues(std::uint32_t kind) { (void)kind; }

    // Session start. A context that cannot open seances raises the back
    // end's InfoBaseException.
    // Opens a new seance for the client and attaches the context to it.
    virtual void openSeance(ComPtr<core::IUnknown>& result, const SeanceRequest& request, const WStringPair& locale,
                            const SeanceIdentity& identity, const SeanceDebugSettings* debugSettings,
                            std::uint32_t flagsA, std::uint32_t flagsB, const Guid& reserved) {
        (void)result, (void)request, (void)locale, (void)identity, (void)debugSettings, (void)flagsA, (void)flagsB,
            (void)reserved;
        throw backend::InfoBaseException(7, u"The infobase cannot open seances");
    }
    // Authenticates the attached seance's user; failure raises the back
    // end's exception. `message` receives a text for the user, if any.
    virtual void authenticateUser(const WString& user, const WString& password, WString& message, bool trmes) {
        (void)user, (void)password, (void)message, (void)trmes;
        throw backend::InfoBaseException(18, u"The user cannot be set");
    }
    // Non-zero: the seance is exempt from the admission checks.
    virtual std::int32_t isAdmissionExempt() { return 0; }
    virtual void completeSeanceStart(std::uint32_t flags) { (void)flags; }
    // The rights of the attached seance's user; null when the infobase has no rights.
    virtual ComPtr<IAccessRights> getAccessRights() { return nullptr; }
    virtual ComPtr<IConfigurationObject> getConfigurationObject() { return nullptr; }

    // Login. Whether the credentials are those of a user; the record
    // receives the user (id1, text1, text2) and its second-factor state
    // (value32: 1 nothing to do, 2 failed, 3 a second factor to perform).
    virtual bool checkCredentials(const WString& user, const WString& password, ContextInfoRecord& userInfo) {
        (void)user, (void)password, (void)userInfo;
        return false;
    }
    // Asks privileged mode for the seance; refused (the back end's
    // InfoBaseException) for a user who may not have it.
    virtual void setPrivilegedMode() { throw backend::InfoBaseException(18, u"Privileged mode is not allowed"); }
    // Completes an authentication that no operating-system exchange interrupted.
    virtual void confirmAuthentication() {}

    // Seances of published services. Authenticates the attached seance by
    // the analytics session the request names; an infobase without such
    // sessions raises the back end's InfoBaseException.
    virtual void authenticateBySessionId(const Guid& sessionId, WString& message) {
        (void)sessionId, (void)message;
        throw backend::InfoBaseException(18, u"The user cannot be set by a session");
    }
    // How long the attached seance lives unused (seconds); an infobase that
    // keeps no lifetimes ignores it.
    virtual void setSeanceLifetime(std::uint32_t lifetime, std::uint32_t reserved) { (void)lifetime, (void)reserved; }

    // Application information. The locale of the attached seance; empty without one.
    virtual core::QelLocaleInfo getLocaleInfo() { return {}; }
    // The metadata of the infobase; null when the infobase describes none.
    virtual ComPtr<IMetadataService> getMetadataService() { return nullptr; }
    // The infobase's regional settings; false when it keeps none.
    virtual bool getRegionalSettings(RegionalSettings& settings) {
        (void)settings;
        return false;
    }

    // Modules and the session's services of the resource servers (the
    // interfaces of host/Modules.h). A context that has none of them keeps
    // the defaults: nothing found, none.
    // The client kind of the attached seance: "WebClient", "MobileClient" or another.
    virtual void getClientApplicationName(WString& name) { name = getApplicationName(); }
    // The seance's compiled module of a key (it answers IModuleRuntime); null when none.
    virtual ComPtr<core::IUnknown> findCompiledModule(const Guid& key) {
        (void)key;
        return nullptr;
    }
    // The session's module builder (IModuleBuilder).
    virtual ComPtr<core::IUnknown> getModuleBuilder() { return nullptr; }
    // The configuration's metadata, an object that IMetadataViewService views.
    virtual ComPtr<core::IUnknown> getMetadataRoot() { return nullptr; }
    // The modules of the owners of modules (IOwnerModules).
    virtual ComPtr<core::IUnknown> getOwnerModules() { return nullptr; }
    // The locale of the attached seance ("en_US"); empty without one.
    virtual WString getSessionLocale() { return {}; }
    // The seance's interface state (IInterfaceState).
    virtual ComPtr<core::IUnknown> getInterfaceState() { return nullptr; }
    // The 16-byte infobase session id of the attached seance; null without one.
    virtual Guid getInfoBaseSessionId() { return {}; }
    // The seance's command interface; null when it has none.
    virtual ComPtr<core::IUnknown> getCommandInterface() { return nullptr; }
};

}  // namespace host

namespace host {

// The version stamp of an infobase: a 16-byte identifier and a 32-bit
// number, then 4 bytes not compared.
using VersionStamp = std::array<std::uint8_t, 24>;

// A stamp a seance stored (the value under the version-stamp key).
struct IVersionStamp : core::IUnknown {
    static constexpr Guid iid = core::guid("0F8F5B2D-57D7-4FB7-BE18-72A03915988F");
    virtual VersionStamp getStamp() = 0;
};

// The stamp of the infobase as its configuration manager reports it (a
// configuration manager may answer this interface).
struct IVersionStampSource : core::IUnknown {
    static constexpr Guid iid = core::guid("5C27E4A1-8B3D-4F96-A0D2-71E9B6C4F853");
    virtual VersionStamp getVersionStamp(const WString& address) = 0;
};

}  // namespace host

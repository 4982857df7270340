// A connection to a file infobase: the host's infobase context over one
// SQLite handle of its own. Several threads may use one connection at once;
// each thread attaches its own seance and keeps its own request state. The
// connection also gives the application runtime the infobase's
// configuration (host::IApplicationConfigurationSource) and its common
// modules (compiled, their builder, metadata and owners), the second factor of
// its seances and its users' settings (components/FileInfoBase.h), and keeps
// the callback its host gives it when it is opened in-process
// (debugbase::IDebugCallableSource).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "ApplicationConfigurationReader.h"
#include "FileInfoBase.h"
#include "FileInfoBaseUsers.h"
#include "SqliteDatabase.h"
#include "components/DebugBase.h"
#include "components/FileInfoBaseServices.h"
#include "coreqx/Counted.h"
#include "host/FunctionalOptions.h"
#include "host/InfoBase.h"

namespace backend {

using core::ComPtr;
using core::Guid;
using core::NString;
using core::WString;

class PendingSettingsWrites;

// Creates the user-settings tables of an infobase's database when missing.
void createUserSettingsSchema(SqliteDatabase& database);
// Creates the table of functional options when missing and stores each
// option of the configuration that it lacks with the description's value
// (FileInfoBaseFunctionalOptions.cpp); stored values are kept.
void createFunctionalOptionsSchema(SqliteDatabase& database, const ApplicationConfiguration& configuration);
// Creates the table of infobase files when missing and stores each file of
// the configuration that it lacks (FileInfoBaseFiles.cpp); stored files are kept.
void createInfoBaseFilesSchema(SqliteDatabase& database, const ApplicationConfiguration& configuration);
// Creates a table of rows for each catalog of the configuration when missing
// and stores each row of the description that it lacks
// (FileInfoBaseCatalogs.cpp); stored rows are kept.
void createCatalogsSchema(SqliteDatabase& database, const ApplicationConfiguration& configuration);

class FileInfoBaseConnection final
    : public core::Counted<host::IInfoBaseContext, IApplicationConfigurationSource, ISecondFactorSeance,
                              IUserSettingsStore, debugbase::IDebugCallableSource,
                              host::IFunctionalOptionValues> {
public:
    // A new connection over the infobase (its own database handle), opened
    // with the connect string (empty when it was not opened by one).
    static ComPtr<FileInfoBaseConnection> create(std::shared_ptr<FileInfoBase> infoBase,
                                                 const WString& connectString = {});

    // host::IInfoBaseContext
    Guid currentSeanceId() override;
    // The null GUID detaches; any other id must be one the infobase issued
    // and not yet closed, else SeanceContextException with code 2.
    void attachSeance(const Guid& seanceId, bool flag, std::uint32_t reserved) override;
    // Marks the attached seance closed and detaches; nothing without one.
    void closeSeance() override;
    ComPtr<host::ISettingsStorage> getSettingsStorage() override;
    ComPtr<host::IRefreshStateSource> getRefreshStateSource() override;
    std::uint32_t getRequestState() override;
    void setRequestState(std::uint32_t state) override;
    ComPtr<host::IConfigurationManager> getConfigurationManager() override;
    // The platform's data-object source (it answers host::IDataObjectFactory).
    ComPtr<core::IUnknown> getKeboSource() override;
    // The attached seance's store of byte values (the process's registry
    // of the seance); null without a seance.
    ComPtr<core::IUnknown> getContextObjectRegistry() override;
    // The application name the attached seance was created with.
    WString getApplicationName() override;
    // The infobase's flag (kept in its database; false unless set).
    bool isDebuggingAllowed() override;
    WString getConnectString() override;
    // The identifier made when the infobase's database was created.
    Guid getInfoBaseId() override;
    // The last component of the infobase directory.
    WString getInfoBaseName() override;
    // The row number of the attached seance in the infobase.
    std::uint32_t getSeanceNumber() override;
    // A file infobase has no debug attachment host: null.
    ComPtr<core::IUnknown> getDebugAttachmentHost() override;
    // The attached seance, its application and its authenticated user; false without one.
    bool getContextInfo(host::ContextInfoRecord& record) override;
    std::vector<WString> getUserNames() override;
    // Application information (FileInfoBaseApplicationInfo.cpp). The locale
    // code the attached seance was opened with and the first day of its week.
    core::QelLocaleInfo getLocaleInfo() override;
    // The configuration description's metadata: the configuration's texts, its
    // compatibility value and the stamp of its types.
    ComPtr<host::IMetadataService> getMetadataService() override;
    // The regional settings of the configuration description; false when it gives none.
    bool getRegionalSettings(host::RegionalSettings& settings) override;
    // The infobase's files for download (FileInfoBaseFiles.cpp): the files
    // stored in its database ("data"), the configuration's help pages
    // ("help", "metadata") and the pictures of its forms' elements
    // ("formpict", the form by name or id, the element by name).
    bool openInfoBaseFile(std::u16string_view resource, const std::vector<WString>& segments,
                          host::InfoBaseFile& file) override;
    // A page of a catalog's rows (FileInfoBaseCatalogs.cpp).
    bool queryCatalog(const host::CatalogQuery& query, host::CatalogPage& page) override;

    // Session start (FileInfoBaseAuthentication.cpp). A new seance records
    // the client's application, address, number, language and locale code;
    // it has no user until authenticateUser binds one.
    void openSeance(ComPtr<core::IUnknown>& result, const host::SeanceRequest& request,
                    const host::WStringPair& locale, const host::SeanceIdentity& identity,
                    const host::SeanceDebugSettings* debugSettings, std::uint32_t flagsA, std::uint32_t flagsB,
                    const Guid& reserved) override;
    // Checks the password against the user's hash and binds the user to the
    // attached seance. An unknown user and a wrong password raise the same
    // InfoBaseException 11; a user with a second factor is refused after a
    // correct password (raiseSecondFactorRequired) until verifySecondFactor.
    void authenticateUser(const WString& user, const WString& password, WString& message, bool trmes) override;
    std::int32_t isAdmissionExempt() override;
    // Marks the attached seance started.
    void completeSeanceStart(std::uint32_t flags) override;
    // The rights of the attached seance's user (none without a user).
    ComPtr<host::IAccessRights> getAccessRights() override;
    // The rights subject, the compatibility property and the common modules
    // of the configuration.
    ComPtr<host::IConfigurationObject> getConfigurationObject() override;

    // Login (FileInfoBaseLogin.cpp). Whether the password is the user's, with
    // the same check and log as authenticateUser; the record gets the user's
    // stable id, name and full name, and value32 3 when the user has a second
    // factor not yet given on the attached seance, else 1. False, with the
    // record untouched, for an unknown user, a wrong password and the
    // operating-system authentication marker (no such authentication here).
    bool checkCredentials(const WString& user, const WString& password, host::ContextInfoRecord& userInfo) override;
    // Privileged mode for the attached seance, granted only to a user who
    // holds the right to administer the infobase; else InfoBaseException 18.
    void setPrivilegedMode() override;
    // Marks the attached seance's authentication confirmed (a seance with a user only).
    void confirmAuthentication() override;
    // What setPrivilegedMode and confirmAuthentication stored for the attached seance.
    bool isPrivilegedMode();
    bool isAuthenticationConfirmed();

    // ISecondFactorSeance (FileInfoBaseLogin.cpp)
    bool hasSecondFactor() override;
    bool prepareSecondFactor(const WString& user) override;
    WString pendingSecondFactorUser() override;
    bool hasAuthenticatedUser() override;
    void resetSecondFactor() override;

    // Completes the authentication that waits for the attached seance's
    // second factor: true when the code is the user's one-time password of
    // the current time step or of one step either side, and no code of that
    // step or a later one was accepted for the user before.
    bool verifySecondFactor(const WString& code) override;
    bool verifySecondFactorAt(const WString& code, std::int64_t unixTime);
    // Seances keep no language of their own: "en".
    void getLanguageSetting(WString& language) override;

    // Modules and the session's services (FileInfoBaseModules.cpp).
    // The client kind is the application the attached seance was created with.
    void getClientApplicationName(WString& name) override;
    // The configuration's common module of the id built for the server
    // (answering host::IModuleRuntime); null for a module not built there.
    // Each is built once while the infobase is open.
    ComPtr<core::IUnknown> findCompiledModule(const Guid& key) override;
    // A builder of the configuration's common modules (ModuleBuilder).
    ComPtr<core::IUnknown> getModuleBuilder() override;
    // The configuration's metadata (MetadataRoot), viewed by MetadataViewService.
    ComPtr<core::IUnknown> getMetadataRoot() override;
    // The configuration as the only owner of modules (OwnerModules).
    ComPtr<core::IUnknown> getOwnerModules() override;
    // The locale code the attached seance was opened with; empty without one.
    WString getSessionLocale() override;
    // The seance's interface state and its infobase session id: identifiers
    // derived from the seance's (which is a bearer token and never leaves
    // the infobase), the same for the seance on every connection; null
    // without a seance.
    ComPtr<core::IUnknown> getInterfaceState() override;
    Guid getInfoBaseSessionId() override;
    // The command interface of the configuration as the attached seance's
    // user sees it (SeanceCommandInterface, also answering host::ICmiSettings);
    // null without a seance.
    ComPtr<core::IUnknown> getCommandInterface() override;
    // The roles of the attached seance's authenticated user, sorted; none without one.
    std::vector<WString> seanceUserRoles();

    // host::IFunctionalOptionValues (FileInfoBaseFunctionalOptions.cpp): the
    // values stored in the infobase.
    host::NamedValueMap getFunctionalOptionValues() override;
    // Whether the Boolean option is on; false for an unknown option.
    bool isFunctionalOptionOn(const WString& name);
    // Stores the text of an option's value ("true"/"false", a number, a text);
    // false for an option the configuration lacks or a value not of its type.
    bool setFunctionalOptionValue(const WString& name, const WString& value);

    // The command-interface settings of the attached seance's user, by key
    // (FileInfoBaseUserSettings.cpp): kept beside the window settings under
    // keys of their own; SeanceContextException without a seance.
    std::optional<WString> loadCommandInterfaceSetting(const WString& key);
    void saveCommandInterfaceSetting(const WString& key, const WString& text);
    // A digest over the user's command-interface settings: it changes with any of them.
    std::string commandInterfaceSettingsRevision();

    // IApplicationConfigurationSource: the infobase's configuration.
    std::shared_ptr<const ApplicationConfiguration> getApplicationConfiguration() override;

    // debugbase::IDebugCallableSource. A file infobase runs no debug server
    // of its own: it has no callable (null). The callback is kept, not called.
    ComPtr<core::IUnknown> getCallable() override;
    void setConnectionCallback(const std::function<void(core::IUnknown*)>& callback) override;
    bool hasConnectionCallback();

    // IUserSettingsStore (FileInfoBaseUserSettings.cpp).
    bool loadDesktopData(std::string& data) override;
    void saveDesktopData(std::string_view data) override;
    ComPtr<core::IUnknown> loadWindowSetting(const WString& objectKey) override;
    void saveWindowSetting(const WString& objectKey, core::IUnknown* value) override;
    std::string windowSettingsRevision() override;
    // Counts a refresh of the attached seance's reusable values (a file
    // infobase caches none); SeanceContextException without a seance.
    void refreshReusableValues(std::uint32_t kind) override;
    // How many times the attached seance's reusable values were refreshed.
    std::uint32_t reusableValuesRefreshes();

    // Lets the infobase's sessions be debugged, or not (for every connection
    // to the infobase, kept in its database).
    void setDebuggingAllowed(bool allowed);

    // Issues a new seance (stored open, not attached) and answers its id.
    Guid createSeance(const WString& applicationName);
    // The same under the requested id when it is not null and no seance has
    // it yet (FileInfoBasePool.cpp).
    Guid createSeance(const WString& applicationName, const Guid& requestedId);

    // Runs `work` in a transaction of the connection: BEGIN IMMEDIATE, the
    // work, the before-commit notification of the thread's infobase context
    // (its listeners may still write with putInTransaction), COMMIT. Any
    // exception rolls back and passes on. A call inside the work runs in the
    // running transaction: what it wrote commits with the outermost call, and
    // its exception undoes its own writes alone (the work around it may catch
    // it and go on). Other threads' use of the connection waits until the
    // transaction ends.
    void runInTransaction(const std::function<void()>& work);

    // This thread's settings writes of the seance that wait for the end of
    // the request: null unless the seance is the thread's; with `make`, a
    // list is made when there is none, and null answered (the write is then
    // committed at once) while a transaction of the handle is open.
    PendingSettingsWrites* pendingSettingsWrites(const Guid& seance, bool make);
    // Commits the settings writes the calling thread left waiting, through
    // any connection (the end of its request job, a wait for the disk).
    static void commitThreadsWaitingWrites() noexcept;

    const std::shared_ptr<FileInfoBase>& infoBase() const { return infoBase_; }
    // The connection's handle (for the settings storage).
    SqliteDatabase& database() { return database_; }

private:
    FileInfoBaseConnection(std::shared_ptr<FileInfoBase> infoBase, const WString& connectString);
    ~FileInfoBaseConnection() override;

    // What one thread keeps in the connection.
    struct ThreadState {
        Guid seance;
        std::uint32_t requestState = 0;
    };
    // Each thread keeps its state of every connection in a table of its own,
    // so that reading and changing it takes no lock. Connections are told
    // apart by serial: an address can be reused, a serial cannot.
    struct ThreadEntry {
        std::uint64_t connection;
        ThreadState state;
        std::shared_ptr<PendingSettingsWrites> pending;  // of state.seance
    };
    static std::vector<ThreadEntry>& threadEntries();
    ThreadState threadState();
    // Commits this thread's pending settings writes and lets their list go.
    void flushPendingSettingsWrites() noexcept;
    // Whether the infobase issued the seance and it is not closed.
    bool isOpenSeance(const Guid& seanceId);
    // The seance's record; none when the infobase never issued it.
    std::shared_ptr<const SeanceCache::Seance> seanceRecord(const Guid& seanceId);
    void updateThreadState(const std::function<void(ThreadState&)>& change);

    std::shared_ptr<FileInfoBase> infoBase_;
    SqliteDatabase database_;
    WString connectString_;
    Guid infoBaseId_;
    std::mutex keboSourceMutex_;
    ComPtr<core::IUnknown> keboSource_;  // guarded by keboSourceMutex_
    std::mutex callbackMutex_;
    std::function<void(core::IUnknown*)> connectionCallback_;  // guarded by callbackMutex_
    const std::uint64_t serial_;
    // The user whose password checkCredentials accepted last on each thread
    // (prepareSecondFactor takes it once).
    std::mutex verifiedUsersMutex_;
    std::unordered_map<std::thread::id, WString> verifiedUsers_;
    // The password checkCredentials checked last on each thread, as a keyed
    // digest with its stored hash (empty for an unknown user), and whether
    // it was right: authenticateUser of the same user and password on that
    // thread takes the outcome once instead of deriving (and counting) again.
    struct CheckedPassword {
        WString user;
        PasswordCheckDigest digest;
        bool correct = false;
    };
    std::unordered_map<std::thread::id, CheckedPassword> checkedPasswords_;  // guarded by verifiedUsersMutex_
    // The outcome of the thread's checked password when it is this one of
    // this user (and stored hash); nullopt otherwise. The memory of it goes
    // in any case.
    std::optional<bool> takeCheckedPassword(const WString& user, std::string_view password, std::string_view hashText);

    // The password checks of the infobase's login throttle (FileInfoBaseLogin.cpp):
    // whether a check of the user's password may run, from the address of
    // the connection served on this thread; a refused one is logged, and its
    // answer held back for the rest of the lock.
    bool admitPasswordCheck(const WString& user, const char16_t* function);
    // The outcome of an admitted check: a right password forgets the user's
    // failures, a wrong one counts and holds its answer back for the lock it set.
    void settlePasswordCheck(const WString& user, bool correct);
    // The user and the connection's address as the throttle counts them.
    static LoginThrottle::Attempt throttleAttempt(const WString& user);
    // The settings of the process's login throttle (the defaults without its service).
    static LoginThrottleSettings throttleSettings();
};

// The process's service of the texts of the properties of common modules
// (CommonModule.h): the name property gives the module's name in every
// language (FileInfoBaseMetadata.cpp).
core::Result createPropertyServiceInstance(core::IUnknown* outer, const Guid& iid, void** out);

// The configuration manager of a file infobase (FileInfoBaseApplicationInfo.cpp):
// the stored configuration version, and as the infobase's version stamp
// (host::IVersionStampSource, for every address) the infobase id and that
// version; it has neither application flag.
ComPtr<host::IConfigurationManager> createConfigurationManager(std::shared_ptr<FileInfoBase> infoBase,
                                                               const Guid& infoBaseId);

}  // namespace backend

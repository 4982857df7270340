// A connection to a file infobase: the host's infobase context over one
// SQLite handle of its own. Several threads may use one connection at once;
// each thread attaches its own seance and keeps its own request state. The
// connection also gives the application runtime the infobase's
// configuration (IApplicationConfigurationSource).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "ApplicationConfiguration.h"
#include "FileInfoBase.h"
#include "SqliteDatabase.h"
#include "host/HostObject.h"
#include "host/InfoBase.h"

namespace backend {

using core::ComPtr;
using core::Guid;
using core::NString;
using core::WString;

class FileInfoBaseConnection final
    : public host::HostObject<host::IInfoBaseContext, IApplicationConfigurationSource> {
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
    // The rights subject and the compatibility property of the configuration.
    ComPtr<host::IConfigurationObject> getConfiguration() override;

    // Completes the authentication that waits for the attached seance's
    // second factor: true when the code is the user's one-time password of
    // the current time step or of one step either side, and no code of that
    // step or a later one was accepted for the user before.
    bool verifySecondFactor(const WString& code);
    bool verifySecondFactorAt(const WString& code, std::int64_t unixTime);
    // Seances keep no language of their own: "en".
    void getLanguageSetting(WString& language) override;

    // IApplicationConfigurationSource: the infobase's configuration.
    std::shared_ptr<const ApplicationConfiguration> getApplicationConfiguration() override;

    // Lets the infobase's sessions be debugged, or not (for every connection
    // to the infobase, kept in its database).
    void setDebuggingAllowed(bool allowed);

    // Issues a new seance (stored open, not attached) and answers its id.
    Guid createSeance(const WString& applicationName);

    // Runs `work` in a transaction of the connection: BEGIN IMMEDIATE, the
    // work, the before-commit notification of the thread's infobase context
    // (its listeners may still write with putInTransaction), COMMIT. Any
    // exception rolls back and passes on. A call inside the work joins the
    // running transaction. Other threads' use of the connection waits until
    // the transaction ends.
    void runInTransaction(const std::function<void()>& work);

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
    ThreadState threadState();
    // Whether the infobase issued the seance and it is not closed.
    bool isOpenSeance(const Guid& seanceId);
    void updateThreadState(const std::function<void(ThreadState&)>& change);

    std::shared_ptr<FileInfoBase> infoBase_;
    SqliteDatabase database_;
    WString connectString_;
    Guid infoBaseId_;
    ComPtr<core::IUnknown> keboSource_;
    std::mutex threadsMutex_;
    std::unordered_map<std::thread::id, ThreadState> threads_;
};

}  // namespace backend

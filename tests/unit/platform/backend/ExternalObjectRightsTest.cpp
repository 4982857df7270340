// The rights to use external data processors and reports: user rights of
// the configuration description, asked of the configuration's key that its
// metadata gives.
#include "BackendFixture.h"
#include "DemoInfoBase.h"
#include "host/Documents.h"
#include "host/InfoBase.h"

namespace backend_test {
namespace {

using core::WString;

// Signs demo users in one after another on a single connection and asks, for the user of the
// current seance, whether the rights to external reports and external data processors are held.
TEST(ExternalObjectRightsTest, TheDemoAdministratorAloneMayUseExternalObjects) {
    TemporaryDirectory directory;
    demoinfobase::copyTo(directory.path());
    const ComPtr<FileInfoBaseConnection> connection =
        FileInfoBaseConnection::create(FileInfoBase::open(directory.string()));
    struct Case {
        WString user, password;
        bool holds;
    };
    for (const Case& c : {Case{u"Administrator", u"admin", true}, Case{u"Manager", u"manager", false},
                          Case{u"Clerk", u"clerk", false}}) {
        SCOPED_TRACE(c.user.toUtf8());
        ComPtr<core::IUnknown> result;
        // A new seance for each case replaces the attached one, so the Administrator's rights
        // cannot carry over to the Manager or the Clerk.
        connection->openSeance(result, {0, u"WebClient", u"127.0.0.1", 1, 0}, {u"en", u"en"}, {}, nullptr, 0, 0,
                               core::kNullGuid);
        WString message;
        connection->authenticateUser(c.user, c.password, message, false);

        const auto metadata = core::query<host::IMetadataKey>(connection->getMetadataRoot().get());
        ASSERT_TRUE(metadata) << "the configuration's metadata gives its key";
        const ComPtr<core::IUnknown> key = metadata->getKey();
        // Compares pointers, so the metadata must give the very object that the configuration
        // object gives, not an equal one.
        EXPECT_EQ(key.get(), connection->getConfigurationObject()->getRightsSubject().get())
            << "the key is the configuration's rights subject";
        const ComPtr<host::IAccessRights> rights = connection->getAccessRights();
        // The login raises an exception when it fails, so a false answer here means a signed-in
        // user without the right, not a missing user.
        for (const Guid& right : {host::kUseExternalReportsRightId, host::kUseExternalDataProcessorsRightId})
            EXPECT_EQ(rights->hasRight(key.get(), right, true, core::kNullGuid, 0), c.holds);
    }
}

}  // namespace
}  // namespace backend_test

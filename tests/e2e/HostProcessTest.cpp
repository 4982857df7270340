// The real zorvhost binary on a loopback port, serving a temporary copy of
// the demo publication and its file infobase.
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "HostFixture.h"

namespace {

// Starts the real host on prepared folders, sends it plain HTTP requests and checks the answers,
// the files left on disk and the text on standard error. Tests that look into the database stop
// the host first and then open the infobase in this process through the backend classes. Host
// start alone makes no database; a request with a session does, and several tests depend on that
// order. The refusal cases at the end run the child directly, because there it must exit before it
// ever listens.
TEST_F(DemoHostTest, PathsWithoutAServerAreAnswered404ByTheLibrary) {
    startHost(publication());
    for (const std::string path : {"/qorib/nosuchcommand", "/e1/x", "/hs/none/x"}) {
        SCOPED_TRACE(path);
        const Answer answer = get(port_, path);
        EXPECT_EQ(answer.status, 404) << answer;
        EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8") << answer;
        // The library's error answer names the request; the front's own 404 does not.
        EXPECT_NE(answer.body.find("GET " + path), std::string::npos) << answer;
        EXPECT_NE(answer.header("Cache-Control").find("no-store"), std::string::npos) << answer;
    }
    // Checked while the host still runs, after three requests without a session header; any of
    // them opening the infobase would have left the file.
    EXPECT_FALSE(fs::exists(database())) << "a request without a session opened the infobase";
    stopHost();
}

TEST_F(DemoHostTest, TheDatabaseIsMadeOnTheFirstRequestAndReusedAfterARestart) {
    startHost(publication());
    EXPECT_FALSE(fs::exists(database())) << "the database was made before any request";
    const Answer first = get(port_, "/qorib/ping", {sessionHeader()});
    // The header carries a freshly made UUID, so no seance matches it and ping answers 404. The
    // infobase has to be opened to find that out, which is what makes the database.
    EXPECT_EQ(first.status, 404) << first;
    ASSERT_TRUE(fs::is_regular_file(database()));
    stopHost();

    // The inode is noted between the two runs: a database deleted and made again under the same
    // name would normally show another number.
    const std::uint64_t inode = inodeOf(database());
    core::Guid seance;
    {
        // The inner block drops the test's own handles before the host starts again. Only the
        // seance's id is carried out of it.
        auto opened = backend::FileInfoBase::open(infoBase().string());
        EXPECT_EQ(opened->configurationVersionCode(), 217u);
        seance = backend::FileInfoBaseConnection::create(opened)->createSeance(u"e2e");
    }

    startHost(publication());
    const Answer again = get(port_, "/qorib/ping", {"zorv-session: " + core::to_string(seance).toUtf8()});
    // The same command gave 404 for an unknown session, so 200 here means that the second host
    // found the seance stored in the kept database.
    EXPECT_EQ(again.status, 200) << again << "the seance of the first run answers ping";
    stopHost();

    EXPECT_EQ(inodeOf(database()), inode) << "the database was made anew";
    auto connection = backend::FileInfoBaseConnection::create(backend::FileInfoBase::open(infoBase().string()));
    EXPECT_NO_THROW(connection->attachSeance(seance, false, 0)) << "the seance of the first run is gone";
    EXPECT_EQ(connection->currentSeanceId(), seance);
}

TEST_F(DemoHostTest, ANewDatabaseTakesTheConfigurationDescription) {
    // Replaces the copied demo description before the first start, while there is no database yet.
    // The users stand in reverse order because userNames sorts them: Zoe, Adam must come back as
    // Adam, Zoe.
    writeConfiguration(R"({"name": "Trade", "synonym": "Trade", "versionCode": 200,
                           "users": [{"name": "Zoe"}, {"name": "Adam"}]})");
    startHost(publication());
    EXPECT_EQ(get(port_, "/qorib/ping", {sessionHeader()}).status, 404);
    stopHost();
    EXPECT_EQ(backend::FileInfoBase::open(infoBase().string())->configurationVersionCode(), 200u);
    EXPECT_EQ(userNames(database()), (std::vector<std::string>{"Adam", "Zoe"}));

    // The description seeds a new database only: a changed one leaves the database as it is.
    writeConfiguration(R"({"name": "Trade", "versionCode": 5000, "users": [{"name": "Eve"}]})");
    // The request is needed as well as the restart, since the host opens the infobase only when a
    // session asks for it. Version 5000 or the user Eve appearing below would mean that the
    // description had been read into the existing database.
    startHost(publication());
    const Answer second = get(port_, "/qorib/ping", {sessionHeader()});
    EXPECT_EQ(second.status, 404) << second;
    stopHost();
    EXPECT_EQ(backend::FileInfoBase::open(infoBase().string())->configurationVersionCode(), 200u);
    EXPECT_EQ(userNames(database()), (std::vector<std::string>{"Adam", "Zoe"}));
}

// A failure of the infobase's storage (here its database cannot be opened,
// as on a full or broken disk) answers 500 with a plain text that names no
// server path; the log gets the cause with the path, at error level.
TEST_F(DemoHostTest, AStorageFailureAnswersWithoutServerPathsAndIsLogged) {
    startHost(publication());
    // Put there after the start and before the first request, the moment when the database would
    // be made. SQLite cannot open a folder as a database file.
    fs::create_directories(database());  // a folder where the database file should be
    const Answer answer = get(port_, "/qorib/ping", {sessionHeader()});
    EXPECT_EQ(answer.status, 500) << answer;
    EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8") << answer;
    EXPECT_FALSE(answer.body.empty()) << answer;
    EXPECT_EQ(answer.body.find(dir_.string()), std::string::npos) << "the answer shows a server path:\n" << answer;
    // The file name is looked for by itself too, as an answer could leave out the folder and still
    // name the database.
    EXPECT_EQ(answer.body.find(backend::FileInfoBase::kDatabaseFileName), std::string::npos) << answer;
    stopHost();
    // stopHost() fills this text after the child has ended, so the log is complete here.
    const std::string logged = lastErrorText_;
    const auto at = logged.find(database().string());
    ASSERT_NE(at, std::string::npos) << "the log does not name the database:\n" << logged;
    // Finds the start of the log line that holds the path. On the very first line rfind gives
    // npos, and adding 1 wraps it to 0, the start of the text. ERROR must then stand between that
    // point and the path, so an error on another line does not count.
    const auto line = logged.rfind('\n', at) + 1;
    EXPECT_NE(logged.substr(line, at - line).find("ERROR"), std::string::npos) << logged;
}

// One malformed description. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct BadConfiguration {
    const char* name;
    const char* text;
    const char* mentions;  // a part of the error answer's body
};

class MalformedConfiguration : public DemoHostTest, public ::testing::WithParamInterface<BadConfiguration> {};

// A malformed description is an error answer of the library, every time it
// is met, and zorvhost runs on; the database is seeded once it is mended.
TEST_P(MalformedConfiguration, IsAnErrorAnswerAndSeedsNothing) {
    writeConfiguration(GetParam().text);
    startHost(publication());
    // The second round shows that the first failure neither ended the host nor left something
    // behind that would let the next request through.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const Answer answer = get(port_, "/qorib/ping", {sessionHeader()});
        EXPECT_EQ(answer.status, 500) << answer;
        EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8") << answer;
        EXPECT_NE(answer.body.find("configuration.json"), std::string::npos) << answer;
        EXPECT_NE(answer.body.find(GetParam().mentions), std::string::npos) << answer;
    }
    stopHost();

    // The same refusal seen without HTTP: open() must throw InfoBaseException with code 7. Any
    // other exception type is not caught here and fails the test.
    try {
        backend::FileInfoBase::open(infoBase().string());
        ADD_FAILURE() << "the malformed description was accepted";
    } catch (const backend::InfoBaseException& e) {
        EXPECT_EQ(e.code(), 7);
    }
    writeConfiguration(R"({"name": "Demo", "versionCode": 300, "users": [{"name": "Admin"}]})");
    // Version 300 and the single user Admin can come only from the mended text, so the failed
    // attempts left no half-seeded database that would have been kept instead.
    EXPECT_EQ(backend::FileInfoBase::open(infoBase().string())->configurationVersionCode(), 300u);
    EXPECT_EQ(userNames(database()), (std::vector<std::string>{"Admin"}));
}

// Each text breaks one rule, and the last value is a word the answer must contain. In
// VersionCodeTooLarge the number 4294967296 is 2 to the power 32, one more than an unsigned 32-bit
// integer can hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedConfiguration,
    ::testing::Values(
        BadConfiguration{"NotJson", "{\"name\": ", "JSON"},
        BadConfiguration{"NotAnObject", "[217]", "object"},
        BadConfiguration{"NoName", R"({"versionCode": 217})", "name"},
        BadConfiguration{"VersionCodeText", R"({"name": "Demo", "versionCode": "217"})", "versionCode"},
        BadConfiguration{"VersionCodeTooLarge", R"({"name": "Demo", "versionCode": 4294967296})", "versionCode"},
        BadConfiguration{"UsersNotAnArray", R"({"name": "Demo", "versionCode": 217, "users": "Admin"})", "users"},
        BadConfiguration{"UserWithAPassword",
                         R"({"name": "Demo", "versionCode": 217, "users": [{"name": "Admin", "password": "x"}]})",
                         "password"},
        BadConfiguration{"UserTwice",
                         R"({"name": "Demo", "versionCode": 217, "users": [{"name": "Admin"}, {"name": "Admin"}]})",
                         "twice"},
        BadConfiguration{"UserWithoutName", R"({"name": "Demo", "versionCode": 217, "users": [{}]})", "name"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClientHeader {
    const char* name;
    const char* field;  // the spelling of the header a client sends
};

class ClientConnectString : public DemoHostTest, public ::testing::WithParamInterface<ClientHeader> {};

// The front strips what a client sends in the host's headers: the infobase
// is the publication's, whatever the request says.
TEST_P(ClientConnectString, DoesNotChooseTheInfoBase) {
    const fs::path elsewhere = dir_ / "elsewhere";
    // The folder really exists, so a host that followed the client's header could make a database
    // in it and be caught by the last check.
    fs::create_directories(elsewhere);
    startHost(publication());
    const std::string field = std::string(GetParam().field) + ": File=\"" + elsewhere.string() + "\";";
    const Answer answer = get(port_, "/qorib/ping", {sessionHeader(), field});
    // The usual answer to an unknown session: the extra header is ignored and does not make the
    // request an error.
    EXPECT_EQ(answer.status, 404) << answer;
    stopHost();
    EXPECT_TRUE(fs::is_regular_file(database())) << "the publication's infobase was not opened";
    EXPECT_FALSE(fs::exists(elsewhere / backend::FileInfoBase::kDatabaseFileName)) << "the client chose the infobase";
}

// Header names are compared without regard to case, so the first two are one field to HTTP. The
// underscore makes a different name, but CGI-style variables write hyphens as underscores, where
// the two would fall together.
INSTANTIATE_TEST_SUITE_P(Cases, ClientConnectString,
                         ::testing::Values(ClientHeader{"Canonical", "Ovra-ConnectString"},
                                           ClientHeader{"LowerCase", "ovra-connectstring"},
                                           ClientHeader{"Underscore", "Ovra_ConnectString"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a File the connect string names no file infobase: 406, also when
// the client offers one of its own.
TEST_F(ZorvHostTest, AConnectStringWithoutFileIsAnswered406) {
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directories(elsewhere);
    startHost(writeFile("server/publication.json",
                        R"({"connectString": "Srvr=\"127.0.0.1\";Ref=\"demo\";", "applicationName": "e2e"})"));
    const std::string offered = "Ovra-ConnectString: File=\"" + elsewhere.string() + "\";";
    // The first round sends no headers and the second sends two, so the trace reads 0 or 2. The
    // refusal must not depend on a session being named.
    for (const auto& headers : {std::vector<std::string>{}, std::vector<std::string>{sessionHeader(), offered}}) {
        SCOPED_TRACE(headers.size());
        const Answer answer = get(port_, "/qorib/ping", headers);
        EXPECT_EQ(answer.status, 406) << answer;
        EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8") << answer;
    }
    stopHost();
    EXPECT_FALSE(fs::exists(elsewhere / backend::FileInfoBase::kDatabaseFileName));
}

TEST_F(ZorvHostTest, RequestsOutsideTheBaseLocationAreAnswered404ByTheFront) {
    writeFile("ib/configuration.json", R"({"name": "E2e", "versionCode": 1})");
    startHost(writeFile("publication.json", R"({"connectString": "File=ib;", "baseLocation": "/demo"})"));
    const Answer outside = get(port_, "/other");
    EXPECT_EQ(outside.status, 404) << outside;
    // The exact text tells the front's own 404 from the library's, which names the request.
    EXPECT_EQ(outside.body, "Not found.\n");
    const Answer inside = get(port_, "/demo/qorib/nosuchcommand");
    EXPECT_EQ(inside.status, 404) << inside;
    // The check includes "GET " so that a base location left in place would fail: "GET
    // /demo/qorib/nosuchcommand" does not contain "GET /qorib/nosuchcommand".
    EXPECT_NE(inside.body.find("GET /qorib/nosuchcommand"), std::string::npos) << inside;  // the path within the publication
    stopHost();
}

// The infobase folder "ib" beside the publication, as a case of refusal leaves it.
enum class InfoBaseFolder { Absent, Empty, Described, Unwritable };

// One start that must fail. The last two fields have defaults, so a case that needs neither its
// own publication text nor a folder leaves them out.
struct RefusedStart {
    const char* name;
    std::vector<std::string> arguments;  // "@" stands for the publication file
    const char* mentions;                // a part of what zorvhost writes to stderr
    // Malformed because bodyLimit is text. It is written to disk only for a case whose arguments
    // contain "@".
    const char* publication = R"({"connectString": "File=demo;", "bodyLimit": "big"})";
    InfoBaseFolder folder = InfoBaseFolder::Absent;
};

class ZorvHostRefusal : public ZorvHostTest, public ::testing::WithParamInterface<RefusedStart> {
protected:
    void TearDown() override {
        // The flag has to go first: while a folder is immutable, even root can neither change its
        // mode nor remove it. The modes come next, and only then can the base class delete the
        // tree.
        if (locked_) setImmutable(dir_ / "ib", false);
        std::error_code ec;
        // The error code is taken and ignored because most cases never make the folder.
        fs::permissions(dir_ / "ib", fs::perms::owner_all, fs::perm_options::add, ec);
        ZorvHostTest::TearDown();
    }

    // Makes the folder unwritable also for root (which file modes do not
    // stop): read-only modes and, where the file system has it, the
    // immutable flag. False when the folder can still be written.
    bool makeUnwritable(const fs::path& folder) {
        fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        // The flag is tried only for root; for other users the read-only modes are enough. The
        // result is kept so that TearDown clears the flag only where it was set.
        locked_ = geteuid() == 0 && setImmutable(folder, true);
        // The folder is tested by a real attempt to write. O_TMPFILE makes a file without a name
        // that vanishes on close, so a successful probe leaves nothing in the folder.
        const int probe = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
        if (probe < 0) return true;
        ::close(probe);
        return false;
    }

    static bool setImmutable(const fs::path& folder, bool on) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        // The present flags are read first so that only the immutable bit changes and the others
        // are written back as they were. If the read fails, the && skips the write, which would
        // otherwise put back flags built from 0.
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    bool locked_ = false;
};

TEST_P(ZorvHostRefusal, ExitsWithCode2AndSaysWhy) {
    const RefusedStart& refused = GetParam();
    const fs::path folder = dir_ / "ib";
    if (refused.folder != InfoBaseFolder::Absent) fs::create_directories(folder);
    // The description goes in before the folder is locked, since afterwards no file could be made
    // there. With it in place, being unwritable is the only thing wrong with the folder.
    if (refused.folder == InfoBaseFolder::Described || refused.folder == InfoBaseFolder::Unwritable)
        writeFile("ib/configuration.json", R"({"name": "E2e", "versionCode": 1})");
    // A skip still runs TearDown, so the removed modes are restored in that case too.
    if (refused.folder == InfoBaseFolder::Unwritable && !makeUnwritable(folder))
        GTEST_SKIP() << "no way here to make a folder unwritable";
    // A copy, because the parameter is const and "@" has to be replaced by the path of the file
    // written here.
    std::vector<std::string> arguments = refused.arguments;
    for (auto& a : arguments)
        if (a == "@") a = writeFile("bad.json", refused.publication);
    // Made directly and not through startHost(), which would fail the test for want of a listening
    // line.
    host_ = std::make_unique<HostChild>(arguments);
    ASSERT_TRUE(host_->started());
    const auto code = host_->waitForExit();
    ASSERT_TRUE(code) << "zorvhost did not exit";
    // A child ended by a signal is reported as 128 plus the signal's number, so a crash cannot
    // pass for the expected 2.
    EXPECT_EQ(*code, 2);
    // errorText() adds to what it has already read, so calling it again for the message gives the
    // same text and not an empty one.
    EXPECT_NE(host_->errorText().find(refused.mentions), std::string::npos) << host_->errorText();
    EXPECT_FALSE(fs::exists(folder / backend::FileInfoBase::kDatabaseFileName)) << "a database was made";
}

// Port 0 lets the system pick a free port, so a refusal cannot come from a port already in use.
const std::vector<std::string> kListenWithPublication{"--listen", "127.0.0.1:0", "--publication", "@"};
constexpr const char* kPublicationOfIb = R"({"connectString": "File=ib;"})";

// Cases with a fault in the publication's JSON but a usable "File=ib;" get the Described folder,
// so that the publication alone can cause the refusal. The last three turn this round: the
// publication is good and the folder is absent, empty or locked. The quoted fragments tie each
// exit to its own cause, as the exit code is 2 throughout.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZorvHostRefusal,
    ::testing::Values(RefusedStart{"MalformedPublication", kListenWithPublication, "bodyLimit"},
                      RefusedStart{"MissingPublication",
                                   {"--listen", "127.0.0.1:0", "--publication", "/nonexistent/p.json"},
                                   "/nonexistent/p.json"},
                      RefusedStart{"UnknownArgument", {"--frobnicate"}, "Usage:"},
                      RefusedStart{"BadListen", {"--listen", "localhost"}, "--listen"},
                      RefusedStart{"MemberTwice", kListenWithPublication, "\"connectString\" is given twice",
                                   R"({"connectString": "File=ib;", "connectString": "File=other;"})",
                                   InfoBaseFolder::Described},
                      RefusedStart{"BytesAfterTheJson", kListenWithPublication, "end of input",
                                   R"({"connectString": "File=ib;"} {})", InfoBaseFolder::Described},
                      RefusedStart{"BaseLocationWithoutLeadingSlash", kListenWithPublication, "\"baseLocation\"",
                                   R"({"connectString": "File=ib;", "baseLocation": "demo"})",
                                   InfoBaseFolder::Described},
                      RefusedStart{"NoInfoBaseFolder", kListenWithPublication, "does not exist", kPublicationOfIb},
                      RefusedStart{"NoConfigurationDescription", kListenWithPublication, "has no configuration.json",
                                   kPublicationOfIb, InfoBaseFolder::Empty},
                      RefusedStart{"InfoBaseFolderNotWritable", kListenWithPublication, "cannot be written",
                                   kPublicationOfIb, InfoBaseFolder::Unwritable}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

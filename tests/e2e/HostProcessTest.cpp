// The real zorvhost binary on a loopback port, serving a temporary copy of
// the demo publication and its file infobase.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "components/Backend.h"
#include "components/BackendComponent/FileInfoBase.h"
#include "components/BackendComponent/FileInfoBaseConnection.h"
#include "components/BackendComponent/SqliteDatabase.h"
#include "core/Guid.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = 10s;  // the bound of every wait here

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A zorvhost child with its standard output and error read through pipes.
class HostChild {
public:
    explicit HostChild(const std::vector<std::string>& arguments) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        const std::string program = ZORV_BINARY_DIR "/bin/zorvhost";
        std::vector<std::string> args{program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~HostChild() {
        if (pid_ > 0 && !exitCode_) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The next line of standard output, or nullopt when none comes within kWait.
    std::optional<std::string> readLine() {
        const auto deadline = Clock::now() + kWait;
        for (;;) {
            if (auto nl = outText_.find('\n'); nl != std::string::npos) {
                std::string line = outText_.substr(0, nl);
                outText_.erase(0, nl + 1);
                return line;
            }
            if (!readSome(out_, outText_, deadline)) return std::nullopt;
        }
    }

    // Waits for the child to end; its exit code, or nullopt when it runs on after kWait or was killed.
    std::optional<int> waitForExit() {
        const auto deadline = Clock::now() + kWait;
        while (!exitCode_) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (r < 0 || Clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
        return exitCode_;
    }

    // All the child wrote to standard error until it closed it (bounded by kWait).
    std::string errorText() {
        const auto deadline = Clock::now() + kWait;
        while (readSome(err_, errText_, deadline)) {
        }
        return errText_;
    }

private:
    static bool readSome(int fd, std::string& into, Clock::time_point deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, remainingMs(deadline)) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string outText_, errText_;
    std::optional<int> exitCode_;
};

// One HTTP exchange over a fresh connection to 127.0.0.1; the whole answer as text.
std::string httpExchange(std::uint16_t port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    timeval timeout{static_cast<long>(kWait.count()), 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return answer;
}

// An answer split into its status, header block and body.
struct Answer {
    int status = 0;
    std::string head;  // the status line and the header fields
    std::string body;

    // The value of a header field (the first one), compared without regard to case.
    std::string header(std::string name) const {
        auto lower = [](std::string text) {
            std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
            return text;
        };
        const std::string text = lower(head);
        const std::string wanted = "\r\n" + lower(name) + ":";
        const auto at = text.find(wanted);
        if (at == std::string::npos) return {};
        auto from = at + wanted.size();
        const auto to = head.find("\r\n", from);
        while (from < to && head[from] == ' ') ++from;
        return head.substr(from, to - from);
    }
};

std::ostream& operator<<(std::ostream& out, const Answer& a) { return out << a.head << "\r\n\r\n" << a.body; }

Answer parseAnswer(const std::string& text) {
    Answer a;
    const auto end = text.find("\r\n\r\n");
    a.head = text.substr(0, end);
    if (end != std::string::npos) a.body = text.substr(end + 4);
    if (a.head.rfind("HTTP/1.1 ", 0) == 0) a.status = std::atoi(a.head.c_str() + 9);
    return a;
}

// A GET over a fresh connection, with extra header lines ("Name: value").
Answer get(std::uint16_t port, const std::string& target, const std::vector<std::string>& headers = {}) {
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& h : headers) request += h + "\r\n";
    return parseAnswer(httpExchange(port, request + "\r\n"));
}

// The library opens the infobase for a request of a session (a zorv-session
// header on one of its own roots such as /qorib); a request without one
// never touches the infobase.
std::string sessionHeader() { return "zorv-session: " + core::to_string(core::create_UUID()).toUtf8(); }

std::uint64_t inodeOf(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_ino) : 0;
}

std::vector<std::string> userNames(const fs::path& database) {
    backend::SqliteDatabase db(database.string());
    auto select = db.prepare("SELECT name FROM users ORDER BY name");
    std::vector<std::string> names;
    while (select.step()) names.push_back(select.columnText(0));
    return names;
}

class ZorvHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');  // parameterised names hold a '/'
        dir_ = fs::temp_directory_path() / ("zorv-e2e-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        host_.reset();  // kills a child still running
        fs::remove_all(dir_);
    }

    std::string writeFile(const std::string& name, const std::string& text) {
        const auto path = (dir_ / name).string();
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
        return path;
    }

    // Starts zorvhost on a free port and waits for its "listening" line.
    void startHost(const std::string& publicationFile) {
        host_ = std::make_unique<HostChild>(
            std::vector<std::string>{"--listen", "127.0.0.1:0", "--publication", publicationFile, "--threads", "2"});
        ASSERT_TRUE(host_->started());
        const auto line = host_->readLine();
        ASSERT_TRUE(line) << "zorvhost did not report listening; stderr: " << host_->errorText();
        const std::string prefix = "zorvhost listening on http://127.0.0.1:";
        ASSERT_EQ(line->rfind(prefix, 0), 0u) << *line;
        port_ = static_cast<std::uint16_t>(std::stoi(line->substr(prefix.size())));
        ASSERT_NE(port_, 0);
    }

    // SIGTERM ends zorvhost with exit code 0.
    void stopHost() {
        ASSERT_TRUE(host_);
        ASSERT_EQ(kill(host_->pid(), SIGTERM), 0);
        const auto code = host_->waitForExit();
        ASSERT_TRUE(code) << "zorvhost did not end after SIGTERM";
        EXPECT_EQ(*code, 0) << host_->errorText();
        host_.reset();
    }

    fs::path dir_;
    std::unique_ptr<HostChild> host_;
    std::uint16_t port_ = 0;
};

// A temporary copy of samples/demo: its text files only, never a database
// that serving the source tree may have left there.
class DemoHostTest : public ZorvHostTest {
protected:
    void SetUp() override {
        ZorvHostTest::SetUp();
        const fs::path source = fs::path(ZORV_SOURCE_DIR) / "samples" / "demo";
        fs::create_directories(demo());
        for (const auto& entry : fs::recursive_directory_iterator(source)) {
            const fs::path target = demo() / fs::relative(entry.path(), source);
            if (entry.is_directory())
                fs::create_directories(target);
            else if (entry.path().filename().string().rfind(backend::FileInfoBase::kDatabaseFileName, 0) != 0)
                fs::copy_file(entry.path(), target);
        }
        ASSERT_TRUE(fs::is_regular_file(publication()));
        ASSERT_TRUE(fs::is_regular_file(infoBase() / backend::FileInfoBase::kConfigurationFileName));
    }

    fs::path demo() const { return dir_ / "demo"; }
    std::string publication() const { return (demo() / "publication.json").string(); }
    fs::path infoBase() const { return demo() / "infobase"; }
    fs::path database() const { return infoBase() / backend::FileInfoBase::kDatabaseFileName; }
    void writeConfiguration(const std::string& text) {
        std::ofstream(infoBase() / backend::FileInfoBase::kConfigurationFileName, std::ios::trunc) << text;
    }
};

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
    EXPECT_FALSE(fs::exists(database())) << "a request without a session opened the infobase";
    stopHost();
}

TEST_F(DemoHostTest, TheDatabaseIsMadeOnTheFirstRequestAndReusedAfterARestart) {
    startHost(publication());
    EXPECT_FALSE(fs::exists(database())) << "the database was made before any request";
    const Answer first = get(port_, "/qorib/ping", {sessionHeader()});
    EXPECT_EQ(first.status, 404) << first;
    ASSERT_TRUE(fs::is_regular_file(database()));
    stopHost();

    const std::uint64_t inode = inodeOf(database());
    core::Guid seance;
    {
        auto opened = backend::FileInfoBase::open(infoBase().string());
        EXPECT_EQ(opened->configurationVersionCode(), 217u);
        seance = backend::FileInfoBaseConnection::create(opened)->createSeance(u"e2e");
    }

    startHost(publication());
    const Answer again = get(port_, "/qorib/ping", {"zorv-session: " + core::to_string(seance).toUtf8()});
    EXPECT_EQ(again.status, 200) << again << "the seance of the first run answers ping";
    stopHost();

    EXPECT_EQ(inodeOf(database()), inode) << "the database was made anew";
    auto connection = backend::FileInfoBaseConnection::create(backend::FileInfoBase::open(infoBase().string()));
    EXPECT_NO_THROW(connection->attachSeance(seance, false, 0)) << "the seance of the first run is gone";
    EXPECT_EQ(connection->currentSeanceId(), seance);
}

TEST_F(DemoHostTest, ANewDatabaseTakesTheConfigurationDescription) {
    writeConfiguration(R"({"name": "Trade", "synonym": "Trade", "versionCode": 200,
                           "users": [{"name": "Zoe"}, {"name": "Adam"}]})");
    startHost(publication());
    EXPECT_EQ(get(port_, "/qorib/ping", {sessionHeader()}).status, 404);
    stopHost();
    EXPECT_EQ(backend::FileInfoBase::open(infoBase().string())->configurationVersionCode(), 200u);
    EXPECT_EQ(userNames(database()), (std::vector<std::string>{"Adam", "Zoe"}));

    // The description seeds a new database only: a changed one leaves the database as it is.
    writeConfiguration(R"({"name": "Trade", "versionCode": 5000, "users": [{"name": "Eve"}]})");
    startHost(publication());
    const Answer second = get(port_, "/qorib/ping", {sessionHeader()});
    EXPECT_EQ(second.status, 404) << second;
    stopHost();
    EXPECT_EQ(backend::FileInfoBase::open(infoBase().string())->configurationVersionCode(), 200u);
    EXPECT_EQ(userNames(database()), (std::vector<std::string>{"Adam", "Zoe"}));
}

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
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const Answer answer = get(port_, "/qorib/ping", {sessionHeader()});
        EXPECT_EQ(answer.status, 500) << answer;
        EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8") << answer;
        EXPECT_NE(answer.body.find("configuration.json"), std::string::npos) << answer;
        EXPECT_NE(answer.body.find(GetParam().mentions), std::string::npos) << answer;
    }
    stopHost();

    try {
        backend::FileInfoBase::open(infoBase().string());
        ADD_FAILURE() << "the malformed description was accepted";
    } catch (const backend::InfoBaseException& e) {
        EXPECT_EQ(e.code(), 7);
    }
    writeConfiguration(R"({"name": "Demo", "versionCode": 300, "users": [{"name": "Admin"}]})");
    EXPECT_EQ(backend::FileInfoBase::open(infoBase().string())->configurationVersionCode(), 300u);
    EXPECT_EQ(userNames(database()), (std::vector<std::string>{"Admin"}));
}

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
    fs::create_directories(elsewhere);
    startHost(publication());
    const std::string field = std::string(GetParam().field) + ": File=\"" + elsewhere.string() + "\";";
    const Answer answer = get(port_, "/qorib/ping", {sessionHeader(), field});
    EXPECT_EQ(answer.status, 404) << answer;
    stopHost();
    EXPECT_TRUE(fs::is_regular_file(database())) << "the publication's infobase was not opened";
    EXPECT_FALSE(fs::exists(elsewhere / backend::FileInfoBase::kDatabaseFileName)) << "the client chose the infobase";
}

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
    startHost(writeFile("publication.json", R"({"connectString": "File=ib;", "baseLocation": "/demo"})"));
    const Answer outside = get(port_, "/other");
    EXPECT_EQ(outside.status, 404) << outside;
    EXPECT_EQ(outside.body, "Not found.\n");
    const Answer inside = get(port_, "/demo/qorib/nosuchcommand");
    EXPECT_EQ(inside.status, 404) << inside;
    EXPECT_NE(inside.body.find("GET /qorib/nosuchcommand"), std::string::npos) << inside;  // the path within the publication
    stopHost();
}

struct RefusedStart {
    const char* name;
    std::vector<std::string> arguments;  // "@" stands for a malformed publication file
    const char* mentions;                // a part of what zorvhost writes to stderr
};

class ZorvHostRefusal : public ZorvHostTest, public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(ZorvHostRefusal, ExitsWithCode2AndSaysWhy) {
    std::vector<std::string> arguments = GetParam().arguments;
    for (auto& a : arguments)
        if (a == "@") a = writeFile("bad.json", R"({"connectString": "File=demo;", "bodyLimit": "big"})");
    host_ = std::make_unique<HostChild>(arguments);
    ASSERT_TRUE(host_->started());
    const auto code = host_->waitForExit();
    ASSERT_TRUE(code) << "zorvhost did not exit";
    EXPECT_EQ(*code, 2);
    EXPECT_NE(host_->errorText().find(GetParam().mentions), std::string::npos) << host_->errorText();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZorvHostRefusal,
    ::testing::Values(RefusedStart{"MalformedPublication", {"--listen", "127.0.0.1:0", "--publication", "@"}, "bodyLimit"},
                      RefusedStart{"MissingPublication",
                                   {"--listen", "127.0.0.1:0", "--publication", "/nonexistent/p.json"},
                                   "/nonexistent/p.json"},
                      RefusedStart{"UnknownArgument", {"--frobnicate"}, "Usage:"},
                      RefusedStart{"BadListen", {"--listen", "localhost"}, "--listen"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

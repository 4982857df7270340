// A real zorvhost child on a loopback port serving a temporary copy of the
// demo publication, and plain HTTP exchanges with it.
#pragma once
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
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "FileInfoBase.h"
#include "FileInfoBaseConnection.h"
#include "SqliteDatabase.h"
#include "components/Backend.h"
#include "core/Guid.h"

extern char** environ;

namespace zorve2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Builds with the address sanitizer run the host several times slower.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

inline constexpr std::chrono::seconds kWait = kSanitizedBuild ? 60s : 10s;  // the bound of every wait here

inline int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A zorvhost child with its standard output and error read through pipes;
// `environment` ("NAME=value") adds to or replaces the test's own variables.
class HostChild {
public:
    explicit HostChild(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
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
        std::vector<std::string> variables(environment);
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            const auto name = entry.substr(0, entry.find('=') + 1);
            if (std::none_of(environment.begin(), environment.end(), [&](const std::string& v) { return v.starts_with(name); }))
                variables.emplace_back(entry);
        }
        std::vector<char*> envp;
        for (auto& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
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

// A connection to 127.0.0.1 whose sends and receives each end within kWait;
// -1 when it cannot be made.
inline int connectTo(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    timeval timeout{static_cast<long>(kWait.count()), 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

// One HTTP exchange over a fresh connection to 127.0.0.1; the whole answer as text.
inline std::string httpExchange(std::uint16_t port, const std::string& request) {
    const int fd = connectTo(port);
    if (fd < 0) return {};
    std::string answer;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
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

inline std::ostream& operator<<(std::ostream& out, const Answer& a) { return out << a.head << "\r\n\r\n" << a.body; }

inline Answer parseAnswer(const std::string& text) {
    Answer a;
    const auto end = text.find("\r\n\r\n");
    a.head = text.substr(0, end);
    if (end != std::string::npos) a.body = text.substr(end + 4);
    if (a.head.rfind("HTTP/1.1 ", 0) == 0) a.status = std::atoi(a.head.c_str() + 9);
    return a;
}

// A GET over a fresh connection, with extra header lines ("Name: value").
inline Answer get(std::uint16_t port, const std::string& target, const std::vector<std::string>& headers = {}) {
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& h : headers) request += h + "\r\n";
    return parseAnswer(httpExchange(port, request + "\r\n"));
}

// Any method over a fresh connection, with extra header lines and a body.
inline Answer exchange(std::uint16_t port, const std::string& method, const std::string& target,
                const std::vector<std::string>& headers = {}, const std::string& body = {}) {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& h : headers) request += h + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return parseAnswer(httpExchange(port, request));
}

// The library opens the infobase for a request of a session (a zorv-session
// header on one of its own roots such as /qorib); a request without one
// never touches the infobase.
inline std::string sessionHeader() { return "zorv-session: " + core::to_string(core::create_UUID()).toUtf8(); }

inline std::uint64_t inodeOf(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_ino) : 0;
}

inline std::vector<std::string> userNames(const fs::path& database) {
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

    // Starts zorvhost on a free port (two handler threads unless `more`
    // says otherwise) and waits for its "listening" line.
    void startHost(const std::string& publicationFile, const std::vector<std::string>& more = {},
                   const std::vector<std::string>& environment = {}) {
        std::vector<std::string> arguments{"--listen", "127.0.0.1:0", "--publication", publicationFile, "--threads", "2"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        host_ = std::make_unique<HostChild>(arguments, environment);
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
        lastErrorText_ = host_->errorText();
        EXPECT_EQ(*code, 0) << lastErrorText_;
        host_.reset();
    }

    fs::path dir_;
    std::unique_ptr<HostChild> host_;
    std::uint16_t port_ = 0;
    std::string lastErrorText_;  // what the host stopHost() ended wrote to standard error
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

// The demo served by a started zorvhost, with sessions of its users.
class DemoSessionTest : public DemoHostTest {
protected:
    void SetUp() override {
        DemoHostTest::SetUp();
        startHost(publication());
    }
    void TearDown() override {
        if (host_) stopHost();
        DemoHostTest::TearDown();
    }
    // A session of the user (the HTML form login); fails the test when refused.
    std::string login(const std::string& user, const std::string& password) {
        const Answer answer = exchange(port_, "POST", "/qorib/start",
                                       {"Content-Type: application/x-www-form-urlencoded"},
                                       "usr=" + user + "&pwd=" + password);
        const std::string session = answer.header("zorv-session2");
        EXPECT_FALSE(session.empty()) << answer;
        return session;
    }
    // Opens a form of the configuration (by its form id) for the session;
    // the form's reference ("form/<uuid>"), empty and a failure when refused.
    std::string openForm(const std::string& session, const std::string& formId) {
        const Answer opened = inSession(session, "POST", "/qorib/logForm?cmd=query", {"Content-Type: text/xml"},
                                        "<LogFormCreateParam xmlns=\"http://zorv.local/8.2/tarmex/ws\"><formId>" +
                                            formId + "</formId></LogFormCreateParam>");
        EXPECT_EQ(opened.status, 200) << opened;
        std::smatch match;
        const bool found =
            std::regex_search(opened.body, match, std::regex("<(?:\\w+:)?formRef>(form/[0-9a-f-]{36})<"));
        EXPECT_TRUE(found) << opened.body;
        return found ? std::string(match[1]) : std::string();
    }
    // A request of the session; a POST without its own synchronisation id gets a fresh one.
    Answer inSession(const std::string& session, const std::string& method, const std::string& target,
                     std::vector<std::string> headers = {}, const std::string& body = {}) {
        headers.push_back("zorv-session: " + session);
        if (method == "POST" && std::none_of(headers.begin(), headers.end(), [](const std::string& h) {
                return h.rfind("zorv-request-sync-id", 0) == 0;
            }))
            headers.push_back("zorv-request-sync-id: " + std::to_string(++syncId_));
        return exchange(port_, method, target, headers, body);
    }

    int syncId_ = 100;
};

}  // namespace zorve2e

using namespace zorve2e;

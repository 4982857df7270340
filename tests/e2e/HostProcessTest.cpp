// The real zorvhost binary on a loopback port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
std::string exchange(std::uint16_t port, const std::string& request) {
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

class ZorvHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');  // parameterised names hold a '/'
        dir_ = fs::temp_directory_path() / ("zorv-e2e-" + std::to_string(getpid()) + "-" + name);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        host_.reset();  // kills a child still running
        fs::remove_all(dir_);
    }

    std::string writeFile(const std::string& name, const std::string& text) {
        const auto path = (dir_ / name).string();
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

    fs::path dir_;
    std::unique_ptr<HostChild> host_;
    std::uint16_t port_ = 0;
};

TEST_F(ZorvHostTest, AnswersWithTheLibrarysStateAndEndsOnSigterm) {
    startHost(writeFile("publication.json",
                        R"({"connectString": "File=demo;", "baseLocation": "/demo", "applicationName": "e2e"})"));
    const std::string answer =
        exchange(port_, "GET /demo/e1/x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    ASSERT_FALSE(answer.empty()) << "no answer";
    EXPECT_EQ(answer.rfind("HTTP/1.1 503 ", 0), 0u) << answer;
    EXPECT_NE(answer.find("Content-Type: text/plain; charset=utf-8"), std::string::npos) << answer;
    EXPECT_NE(answer.find("The file-mode entry of the library is not available (class not registered)"),
              std::string::npos)
        << answer;

    const std::string outside = exchange(port_, "GET /other HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(outside.rfind("HTTP/1.1 404 ", 0), 0u) << outside;

    ASSERT_EQ(kill(host_->pid(), SIGTERM), 0);
    const auto code = host_->waitForExit();
    ASSERT_TRUE(code) << "zorvhost did not end after SIGTERM";
    EXPECT_EQ(*code, 0);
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

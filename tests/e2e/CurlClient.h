// Sessions of the demo host driven by curl: each request runs curl with the
// session's header and, for a POST, a fresh synchronisation id.
#pragma once
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HostFixture.h"

namespace zorve2e {

// What curl received: its exit code, the header block of the last answer and the body file's content.
struct CurlResult {
    int exitCode = -1;
    int status = 0;
    std::string headers;
    std::string body;

    // The values of a header of the last answer, in order (names without regard to case).
    std::vector<std::string> values(const std::string& name) const {
        std::vector<std::string> found;
        std::istringstream lines(headers);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto colon = line.find(':');
            if (colon == std::string::npos || colon != name.size()) continue;
            if (!std::equal(name.begin(), name.end(), line.begin(),
                            [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                continue;
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            found.push_back(value);
        }
        return found;
    }
    std::string header(const std::string& name) const {
        const auto all = values(name);
        return all.empty() ? std::string() : all.front();
    }
};

inline std::string readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CurlSessionTest : public DemoSessionTest {
protected:
    std::string url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port_) + target; }

    // Runs curl with the arguments, the session's header and, for a POST, a
    // fresh synchronisation id; the body goes to `output` (a file of the test
    // directory by default, appended to when the arguments resume).
    CurlResult curl(const std::string& session, std::vector<std::string> arguments, const fs::path& output = {}) {
        const fs::path headers = dir_ / ("curl-headers-" + std::to_string(++calls_));
        const fs::path body = output.empty() ? dir_ / ("curl-body-" + std::to_string(calls_)) : output;
        std::vector<std::string> args{"curl", "-s", "-S", "--max-time", "20", "-D", headers.string(), "-o",
                                      body.string()};
        if (!session.empty()) {
            args.push_back("-H");
            args.push_back("zorv-session: " + session);
            args.push_back("-H");
            args.push_back("zorv-request-sync-id: " + std::to_string(++syncId_));
        }
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        CurlResult result;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return result;
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.headers = readWhole(headers);
        // The status of the last answer of the header file (a resumed
        // transfer writes one block only).
        std::istringstream lines(result.headers);
        std::string line, last;
        while (std::getline(lines, line))
            if (line.rfind("HTTP/", 0) == 0) last = line;
        if (last.size() > 12) result.status = std::stoi(last.substr(9, 3));
        const auto start = result.headers.rfind("HTTP/");
        if (start != std::string::npos) result.headers = result.headers.substr(start);
        result.body = readWhole(body);
        return result;
    }

    int calls_ = 0;
};

}  // namespace zorve2e

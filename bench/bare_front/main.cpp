// bench_bare_front: zorvhost's HTTP front with a handler of its own that
// answers every request 200 with an empty body, without the library: the
// ceiling of the HTTP layer that the request road is measured against.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "HttpFront.h"
#include "Publication.h"
#include "core/Exception.h"
#include "core/Logger.h"

namespace {

struct Options {
    std::string address = "127.0.0.1";
    std::uint16_t port = 8080;
    unsigned threads = 0;  // 0: as zorvhost, the processor count, at most 16
    core::LogLevel logLevel = core::LogLevel::Info;
};

const char* const kUsage =
    "Usage: bench_bare_front [--listen ADDR:PORT] [--threads N] [--log-level LEVEL]\n"
    "  --listen ADDR:PORT    address and port to serve (default 127.0.0.1:8080; port 0: any free port)\n"
    "  --threads N           handler threads (default: the processor count, at most 16)\n"
    "  --log-level LEVEL     trace, debug, info, warning, error or off (default info)\n";

bool parseNumber(std::string_view text, unsigned long max, unsigned long& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && out <= max;
}

// ADDR:PORT, with an IPv6 address in brackets.
bool parseListen(std::string_view text, Options& options) {
    std::string_view host = text, port;
    if (text.starts_with('[')) {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos || text.substr(0, colon).find(':') != std::string_view::npos) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    unsigned long value = 0;
    if (host.empty() || !parseNumber(port, 65535, value)) return false;
    options.address = std::string(host);
    options.port = static_cast<std::uint16_t>(value);
    return true;
}

// False with `error` set on a bad argument; `help` set for --help.
bool parseArguments(const std::vector<std::string>& arguments, Options& options, bool& help, std::string& error) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i], value;
        bool hasValue = false;
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        if (name == "--help" || name == "-h") {
            help = true;
            continue;
        }
        if (name != "--listen" && name != "--threads" && name != "--log-level") {
            error = "unknown argument: " + arguments[i];
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= arguments.size()) {
                error = name + " needs a value";
                return false;
            }
            value = arguments[++i];
        }
        unsigned long n = 0;
        if (name == "--listen" && !parseListen(value, options)) {
            error = "--listen expects ADDR:PORT, not \"" + value + "\"";
            return false;
        }
        if (name == "--threads") {
            if (!parseNumber(value, 1024, n) || n == 0) {
                error = "--threads expects a number from 1 to 1024, not \"" + value + "\"";
                return false;
            }
            options.threads = static_cast<unsigned>(n);
        }
        if (name == "--log-level" && !core::parse_log_level(value, options.logLevel)) {
            error = "--log-level expects trace, debug, info, warning, error or off, not \"" + value + "\"";
            return false;
        }
    }
    if (options.threads == 0) options.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    return true;
}

// The empty 200 answer, made by the front's own response factory.
core::ComPtr<core::IUnknown> emptyAnswer(host::IHttpRequest*, host::IResponseFactory* factory) {
    auto answer = factory->newAnswer();
    if (auto response = answer.as<host::IHttpResponse>()) response->setStatus(200);
    answer->finish();
    return answer;
}

}  // namespace

int main(int argc, char** argv) {
    // SIGINT and SIGTERM are taken by sigwait below; the front's threads inherit the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Options options;
    bool help = false;
    std::string error;
    if (!parseArguments(std::vector<std::string>(argv + 1, argv + argc), options, help, error)) {
        std::cerr << "bench_bare_front: " << error << "\n" << kUsage;
        return 2;
    }
    if (help) {
        std::cout << kUsage;
        return 0;
    }
    core::RODE_LoggerBase::setLevel(options.logLevel);

    // The same split of threads as zorvhost's.
    zorvhost::HttpFront::Settings settings;
    settings.address = options.address;
    settings.port = options.port;
    settings.handlerThreads = options.threads;
    settings.ioThreads = std::clamp(options.threads / 4, 1u, 4u);
    zorvhost::HttpFront front(settings, zorvhost::Publication{}, emptyAnswer);
    try {
        front.start();
    } catch (const core::Exception& e) {
        std::cerr << "bench_bare_front: " << e.description().toUtf8() << "\n";
        return 1;
    }
    const std::string address = front.address();
    const bool v6 = address.find(':') != std::string::npos;
    std::cout << "bench_bare_front listening on http://" << (v6 ? "[" + address + "]" : address) << ":"
              << front.port() << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    front.stop();
    return 0;
}

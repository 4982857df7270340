// bench_bare_front: zorvhost's HTTP front with a handler of its own that
// answers every request 200 with an empty body, without the library: the
// ceiling of the HTTP layer that the request road is measured against.
#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "HttpFront.h"
#include "Publication.h"
#include "core/Exception.h"
#include "core/Logger.h"

namespace {

const char* const kUsage =
    "Usage: bench_bare_front [--listen ADDR:PORT] [--threads N] [--log-level LEVEL]\n"
    "  --listen ADDR:PORT    address and port to serve (default 127.0.0.1:8080; port 0: any free port)\n"
    "  --threads N           front threads (default: the processor count, at most 16)\n"
    "  --log-level LEVEL     trace, debug, info, warning, error or off (default info)\n";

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

    // zorvhost's command line without a publication: the same defaults and checks.
    zorvhost::HostOptions options;
    std::string error;
    bool parsed = zorvhost::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, error);
    if (parsed && !options.publicationFile.empty()) {
        parsed = false;
        error = "unknown argument: --publication";
    }
    if (!parsed) {
        std::cerr << "bench_bare_front: " << error << "\n" << kUsage;
        return 2;
    }
    if (options.help) {
        std::cout << kUsage;
        return 0;
    }
    core::RODE_LoggerBase::setLevel(options.logLevel);

    // The split of threads of zorvhost's inline mode: the handler, which
    // never waits, runs on the loop thread that read the request.
    zorvhost::HttpFront::Settings settings;
    settings.address = options.address;
    settings.port = options.port;
    settings.handlersOnIoThreads = true;
    settings.ioThreads = options.threads;
    // Room for as many connections of one address as zorvhost's publication
    // copies in scripts/bench give: the loads come from one loopback address.
    zorvhost::Publication publication;
    publication.connections.perAddress = 100000;
    zorvhost::HttpFront front(settings, publication, emptyAnswer);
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

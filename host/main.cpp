// zorvhost: serves a publication over HTTP and hands every request to the
// system's component library.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "CommandLine.h"
#include "HttpFront.h"
#include "LibraryHandler.h"
#include "Publication.h"
#include "core/Exception.h"
#include "core/Logger.h"

using namespace zorvhost;

int main(int argc, char** argv) {
    // SIGINT and SIGTERM are taken by sigwait below; every thread started later inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    HostOptions options;
    std::string error;
    if (!parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << "zorvhost: " << error << "\n" << usageText();
        return 2;
    }
    if (options.help) {
        std::cout << usageText();
        return 0;
    }
    core::RODE_LoggerBase::setLevel(options.logLevel);
    core::RODE_LoggerBase::setTraceEnabled(options.logLevel == core::LogLevel::Trace);

    Publication publication;
    try {
        publication = options.publicationFile.empty() ? defaultPublication() : loadPublication(options.publicationFile);
        checkInfoBaseFolder(publication);
    } catch (const core::Exception& e) {
        std::cerr << "zorvhost: " << e.description().toUtf8() << "\n";
        return 2;
    }

    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    LibraryHandler library(publication, ec ? std::string() : libraryDirectoryBeside(executable.string()));

    HttpFront::Settings settings;
    settings.address = options.address;
    settings.port = options.port;
    // Inline, a request runs on the loop thread that read it: as many loops
    // as threads. In worker mode a request waits for the connection's worker
    // thread: the handler threads wait, and a few loops do the I/O.
    settings.handlersOnIoThreads = publication.runInline;
    settings.handlerThreads = options.threads;
    settings.ioThreads = publication.runInline ? options.threads : std::clamp(options.threads / 4, 1u, 4u);
    HttpFront front(settings, publication, library.handler());
    try {
        front.start();
    } catch (const core::Exception& e) {
        std::cerr << "zorvhost: " << e.description().toUtf8() << "\n";
        return 1;
    } catch (const std::exception& e) {
        // Out of threads or memory at start: said, not a crash.
        std::cerr << "zorvhost: the HTTP front could not start: " << e.what() << "\n";
        return 1;
    }
    const std::string address = front.address();
    const bool v6 = address.find(':') != std::string::npos;
    std::cout << "zorvhost listening on http://" << (v6 ? "[" + address + "]" : address) << ":" << front.port()
              << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    {
        core::LogProperty property{u"message", core::WString::fromUtf8(std::string("stopping on signal ") +
                                                                       (received == SIGINT ? "SIGINT" : "SIGTERM"))};
        core::RODE_LoggerBase::get("zorvhost").log(core::LogLevel::Info, &property, 1, nullptr, __LINE__, __FILE__);
    }
    if (!front.stop()) {
        // A request handler still runs in the library: the process ends
        // without unloading it under that handler's feet.
        std::cout.flush();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

// Hands every request to the system's component library: loads libzorvbase
// into a host process, makes one file-mode connection for the publication
// and passes every request to it.
#pragma once
#include <memory>
#include <string>

#include "HttpFront.h"
#include "Publication.h"
#include "zorv/Entry.h"

namespace zorvhost {

class LibraryHandler {
public:
    // `libraryDirectory`: where libzorvbase.so lies; empty: beside the
    // platform library. The publication's further components are loaded
    // from there after it. Never throws: a library or component that cannot
    // be loaded, or a library that lacks the entry, leaves the handler
    // unavailable, and every request is answered 503 with the reason.
    explicit LibraryHandler(const Publication& publication, const std::string& libraryDirectory = {});
    ~LibraryHandler();  // releases the connection, then the process (which unloads the library)
    LibraryHandler(const LibraryHandler&) = delete;
    LibraryHandler& operator=(const LibraryHandler&) = delete;

    bool available() const;
    // Why the entry is unavailable (empty when it is available).
    const std::string& unavailableReason() const;

    core::ComPtr<core::IUnknown> handle(host::IHttpRequest* request, host::IResponseFactory* factory);
    // A RequestHandler calling handle(); valid while this object lives.
    RequestHandler handler();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Hands the publication's settings to the library's connection of that
// publication: application name, temporary files folder, debugging and
// whether requests run inline. Called once, before the first request.
void applyPublicationSettings(zorv::ILocalInfoBasePontrelConnection& connection, const Publication& publication);

// The directory of component libraries of a host executable: its sibling
// `../lib` when that holds libzorvbase.so, else empty (the platform's default).
std::string libraryDirectoryBeside(const std::string& executablePath);

}  // namespace zorvhost

// The publication: which infobase the host serves, under which URL prefix,
// and the headers the front adds to every request it hands on.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/LoginThrottle.h"
#include "host/Files.h"

namespace zorvhost {

// How the infobase's sessions are debugged: the debugger the library attaches them to.
struct PublicationDebug {
    std::uint32_t mode = 0;  // 0 off, 1 TCP, 2 HTTP
    std::string address;     // the debugger's address; required unless off
    bool attach = false;     // attach the sessions when they start
};

// How many connections the front keeps open, and how fast a request body must arrive.
struct PublicationConnections {
    // Open connections at most; 0: as many as the process's descriptor limit leaves room for.
    std::uint64_t max = 0;
    // Open connections of one client address at most; trusted proxies have none.
    std::uint64_t perAddress = 128;
    // A request body arrives whole within this many seconds of the end of its header.
    std::uint64_t bodySeconds = 300;
    // Bytes per second a request body averages at least from its start (after a short
    // grace); 0: no least rate.
    std::uint64_t bodyMinRate = 1024;
};

struct Publication {
    // Connect string (UTF-8), e.g. `File="/srv/demo";`. A relative File path
    // is resolved against the folder of the publication file on reading.
    std::string connectString;
    // URL prefix the publication is served under: empty (the root) or a path
    // starting with '/' and without a trailing '/'.
    std::string baseLocation;
    std::string applicationName;
    // Largest request body accepted, in bytes.
    std::uint64_t bodyLimit = 64ull * 1024 * 1024;
    // Largest upload kept for a seance, in bytes: one file, or the parts of one.
    std::uint64_t uploadLimit = host::IUploadLimitService::kDefaultLimit;
    // Peers whose X-Forwarded-For is believed (IP addresses in text form).
    std::vector<std::string> trustedProxies;
    // Served over https: cookies get the Secure attribute.
    bool secure = false;
    // Further Ovra-* request headers, in publication order.
    std::vector<std::pair<std::string, std::string>> headers;
    // Folder of the library's temporary files; empty: the platform's. A
    // relative path is resolved like the File path.
    std::string tempFilesPath;
    PublicationDebug debug;
    // Requests run on the front's handler thread instead of the connection's worker.
    bool runInline = false;
    // How published services reuse seances: the text of the header
    // "Ovra-servicesReuseSeances" ("mode=2;lifetime=20;poolSize=5;poolTimeout=10",
    // parts left out keep the platform's defaults); empty: the header is not sent.
    std::string servicesReuseSeances;
    // Further component libraries (module names, "lib<name>.so" beside the
    // library) that the host loads at start, after the library, in order.
    std::vector<std::string> components;
    // How the file infobase slows down the guessing of passwords and codes.
    backend::LoginThrottleSettings loginThrottle;
    PublicationConnections connections;
};

// Reads a publication file (JSON). Throws core::Exception with a message
// naming the file and the fault when it cannot be read or is malformed.
Publication loadPublication(const std::string& path);

// Parses publication JSON; a relative File path of the connect string is
// resolved against `directory`. Throws core::Exception when malformed.
Publication parsePublication(std::string_view json, const std::string& directory);

// Checks the infobase folder the File of the connect string names: it exists,
// holds the configuration description and can be written. Throws
// core::Exception naming the folder and the mistake. A connect string
// without File names no file infobase and passes.
void checkInfoBaseFolder(const Publication& publication);

// The publication used without a publication file: the file
// defaultPublicationFile() (the demo of the source tree), read as by
// loadPublication.
Publication defaultPublication();

// The publication file of the default publication (set at build time).
const std::string& defaultPublicationFile();

// Percent-encodes every segment of a base location, keeping the '/' separators.
std::string encodeBaseLocation(std::string_view baseLocation);

}  // namespace zorvhost

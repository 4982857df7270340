// The command line of zorvhost.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Logger.h"

namespace zorvhost {

struct HostOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 8080;
    std::string publicationFile;  // empty: the embedded default publication
    unsigned threads = 0;         // handler threads; 0 until parsed: hardware concurrency, at most 16
    core::LogLevel logLevel = core::LogLevel::Info;
    bool help = false;
};

// Parses the arguments after the program name. False with `error` set on a
// bad argument.
bool parseCommandLine(const std::vector<std::string>& arguments, HostOptions& options, std::string& error);

std::string usageText();

}  // namespace zorvhost

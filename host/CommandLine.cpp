// Parsing the command line of zorvhost.
#include "CommandLine.h"

#include <algorithm>
#include <charconv>
#include <thread>

namespace zorvhost {

namespace {

// Succeeds only when the whole text is decimal digits: from_chars takes no sign or leading space,
// the end check refuses "80x", and a number too large for the type comes back as an error. A
// refused text may still have changed out, so callers pass a local.
bool parseNumber(std::string_view text, unsigned long max, unsigned long& out) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out <= max;
}

// ADDR:PORT, with an IPv6 address in brackets.
bool parseListen(std::string_view text, std::string& address, std::uint16_t& port) {
    std::string_view host, portText;
    // "[::1]:8080" has its closing bracket at index 4, which gives the host "::1" and the port
    // text "8080".
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return false;
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        // Without brackets "::1:8080" would be ambiguous, so a host that still holds a colon is
        // refused.
        if (host.find(':') != std::string_view::npos) return false;
    }
    unsigned long value = 0;
    // Both parts are checked before either output is written, so a refused value leaves address
    // and port as they were.
    if (host.empty() || !parseNumber(portText, 65535, value)) return false;
    address = std::string(host);
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

// Options are stored as they are read: a repeated one overrides the earlier, and after a failure
// those already read stay set.
bool parseCommandLine(const std::vector<std::string>& arguments, HostOptions& options, std::string& error) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::string value;
        bool hasValue = false;
        // Only the first '=' splits, so a value may itself contain '='.
        if (auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        // Parsing goes on after the help flag, so a bad argument behind it still fails the call.
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        // Checked before a value is taken, so an unknown last argument is not reported as lacking
        // one; it also leaves --log-level as the only name for the final branch below.
        if (name != "--listen" && name != "--publication" && name != "--threads" && name != "--log-level") {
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
        if (name == "--listen") {
            if (!parseListen(value, options.address, options.port)) {
                error = "--listen expects ADDR:PORT, not \"" + value + "\"";
                return false;
            }
        } else if (name == "--publication") {
            if (value.empty()) {
                error = "--publication needs a file name";
                return false;
            }
            options.publicationFile = value;
        } else if (name == "--threads") {
            unsigned long n = 0;
            // Zero is refused because it stands for "not given" after the loop.
            if (!parseNumber(value, 1024, n) || n == 0) {
                error = "--threads expects a number from 1 to 1024, not \"" + value + "\"";
                return false;
            }
            options.threads = static_cast<unsigned>(n);
        } else if (!core::parse_log_level(value, options.logLevel)) {
            error = "--log-level expects trace, debug, info, warning, error or off, not \"" + value + "\"";
            return false;
        }
    }
    // hardware_concurrency may return 0 when the count is unknown, which becomes 1; 64 processors
    // give 16. An explicit --threads is not held to 16.
    if (options.threads == 0) options.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    return true;
}

std::string usageText() {
    return "Usage: zorvhost [--listen ADDR:PORT] [--publication FILE] [--threads N] [--log-level LEVEL]\n"
           "  --listen ADDR:PORT    address and port to serve (default 127.0.0.1:8080; port 0: any free port)\n"
           "  --publication FILE    publication file (JSON); default: the embedded demo publication\n"
           "  --threads N           front threads (default: the processor count, at most 16)\n"
           "  --log-level LEVEL     trace, debug, info, warning, error or off (default info)\n"
           "  --help                this text\n";
}

}  // namespace zorvhost

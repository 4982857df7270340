// Where the platform's configuration files are found, and the machine's name.
#include "core/ConfigFiles.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace core {

namespace {

namespace fs = std::filesystem;

// The directory of the shared object holding this function (libcoreqx.so).
fs::path platformLibraryDirectory() {
    Dl_info info{};
    // The function's own address leads dladdr to the object it was loaded from; if that fails, the
    // current directory stands in.
    if (dladdr(reinterpret_cast<void*>(&platformLibraryDirectory), &info) == 0 || !info.dli_fname) return ".";
    return fs::path(info.dli_fname).parent_path();
}

// A slash or ".." would let the joined path leave the searched directory, and a zero byte would
// cut it short in calls that take C strings.
bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

std::vector<URL> get_config_file_URL(std::string_view fileName, RODE_Process*, std::uint32_t flags) {
    std::vector<URL> result;
    if (!isPlainFileName(fileName)) return result;
    std::vector<fs::path> directories;
    // Read on every call: the setting of the environment may change between lookups.
    if (const char* configured = std::getenv("ZORV_CONFIG_DIR"); configured && *configured)
        directories.emplace_back(configured);
    // Added last, so a file in the configured directory comes before the one beside the library.
    directories.push_back(platformLibraryDirectory() / "conf");

    for (const fs::path& directory : directories) {
        std::error_code error;
        fs::path candidate = fs::absolute(directory / fs::path(fileName), error);
        if (error) continue;
        // Without the flag, candidates are returned whether or not they exist. A failed check also
        // reads as false and drops the candidate.
        if ((flags & kConfigFilesExisting) && !fs::is_regular_file(candidate, error)) continue;
        result.emplace_back(WString::fromUtf8(candidate.lexically_normal().string()));
    }
    return result;
}

WString get_config_file_data(std::string_view fileName, std::u16string_view name) {
    for (const URL& url : get_config_file_URL(fileName, nullptr, kConfigFilesExisting)) {
        std::ifstream file(url.toString().toUtf8());
        std::string line;
        while (std::getline(file, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Only the first '=' splits the line, so "a=b=c" gives the key "a" and the value
            // "b=c". A '#' marks a comment only as the very first character.
            const auto equals = line.find('=');
            if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
            const WString key = WString::fromUtf8(line.substr(0, equals)).trimmed();
            // The first matching line wins, whatever the case of its key. An empty value looks the
            // same to the caller as a missing one.
            if (key.equalsNoCase(name)) return WString::fromUtf8(line.substr(equals + 1)).trimmed();
        }
        return {};  // the first file found holds the settings
    }
    return {};
}

WString get_computer_name() {
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is held back and stays zero, so the name is terminated even if gethostname
    // cuts it off without a terminator.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return WString::fromUtf8(name);
}

}  // namespace core

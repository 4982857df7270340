// Resource bundles: `IDS_KEY=text` files read on first lookup, and the
// process-wide cache of component bundles.
#include "core/ResourceBundle.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace core {

namespace {

// Loads the texts of a module from its bundle file and hands them out by key. component_bundle
// keeps one bundle for each module name, and the first lookup in a bundle makes ensureLoaded read
// the file from resource_directory(). That directory comes from this setting, then from the
// environment, then from the place of the library. A bundle's own mutex covers both loading and
// lookup, and the setting's mutex is taken inside it. A directory set later therefore reaches only
// bundles that are not loaded yet or have been cleaned up.
struct DirectorySetting {
    std::mutex mutex;
    std::string directory;  // empty: environment or beside the library
};

DirectorySetting& directorySetting() {
    // Left undestroyed, because a bundle may still load during static destruction and needs the
    // setting then.
    static auto* setting = new DirectorySetting;
    return *setting;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// \n, \t and \\ inside texts; any other backslash stands as it is.
std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has no partner and is copied. Skipping the partner keeps
        // pairs apart: two backslashes and an n give one backslash and an n, not a line break.
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 'n' || next == 't' || next == '\\') {
                out.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : '\\');
                ++i;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The directory of the shared object holding this function (libcoreqx.so).
std::string libraryDirectory() {
    Dl_info info{};
    // dladdr finds the loaded object by an address inside it, here this function's own. Without a
    // result the current directory stands in.
    if (dladdr(reinterpret_cast<void*>(&libraryDirectory), &info) == 0 || !info.dli_fname) return ".";
    const std::string path = info.dli_fname;
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

RODE_ResourceBundle::RODE_ResourceBundle(const char* moduleName) : module_(moduleName ? moduleName : "") {}

RODE_ResourceBundle::~RODE_ResourceBundle() = default;

// Called with mutex_ held. A missing or unreadable file leaves the bundle
// empty: every key then reads as the empty text.
void RODE_ResourceBundle::ensureLoaded() const {
    if (loaded_) return;
    // Set before reading, so a missing file is not looked for again on each lookup; cleanup()
    // allows a new attempt.
    loaded_ = true;
    // The name becomes part of a path, so one with a slash, which could lead to another directory,
    // loads nothing.
    if (module_.empty() || module_.find('/') != std::string::npos) return;
    std::ifstream in(resource_directory() + "/" + module_ + ".bundle", std::ios::binary);
    std::string line;
    bool firstLine = true;
    while (std::getline(in, line)) {
        std::string_view view = line;
        if (firstLine && view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);  // UTF-8 byte order mark
        firstLine = false;
        // The file is opened in binary mode, so the carriage return of a CRLF line is still there.
        if (!view.empty() && view.back() == '\r') view.remove_suffix(1);
        const std::string_view content = trimBlanks(view);
        if (content.empty() || content.front() == '#') continue;
        // Only the first equals sign separates: A=b=c gives the key A and the text b=c.
        const auto eq = view.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trimBlanks(view.substr(0, eq));
        if (key.empty()) continue;
        // Blanks around the text are kept, unlike those around the key. With a repeated key the
        // first line counts, since emplace does not overwrite.
        texts_.emplace(std::string(key), WString::fromUtf8(unescape(view.substr(eq + 1))));
    }
}

WString RODE_ResourceBundle::loadString(std::string_view key) const {
    std::lock_guard lock(mutex_);
    ensureLoaded();
    const auto it = texts_.find(key);
    // A missing key and an empty text look the same here; contains() tells them apart.
    return it == texts_.end() ? WString() : it->second;
}

bool RODE_ResourceBundle::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    ensureLoaded();
    return texts_.find(key) != texts_.end();
}

void RODE_ResourceBundle::cleanup() {
    std::lock_guard lock(mutex_);
    texts_.clear();
    loaded_ = false;
}

WString load_wstring(const RODE_ResourceBundle& bundle, std::string_view key) { return bundle.loadString(key); }

const RODE_ResourceBundle& component_bundle(const char* moduleName) {
    static std::mutex mutex;
    // Never destroyed: bundles handed out stay valid during static destruction.
    static auto* bundles = new std::map<std::string, std::unique_ptr<RODE_ResourceBundle>, std::less<>>;
    const std::string_view name = moduleName ? moduleName : "";
    std::lock_guard lock(mutex);
    auto it = bundles->find(name);
    if (it == bundles->end())
        it = bundles->emplace(std::string(name), std::make_unique<RODE_ResourceBundle>(std::string(name).c_str())).first;
    // The map holds pointers, so the reference stays valid when more bundles are added. A null
    // name shares the bundle of the empty name.
    return *it->second;
}

std::string resource_directory() {
    auto& setting = directorySetting();
    {
        std::lock_guard lock(setting.mutex);
        // Returned as a copy while the lock is held, since another thread may replace the string.
        if (!setting.directory.empty()) return setting.directory;
    }
    if (const char* env = std::getenv("ZORV_RESOURCE_DIR"); env && *env) return env;
    return libraryDirectory() + "/resources";
}

void set_resource_directory(const std::string& directory) {
    auto& setting = directorySetting();
    std::lock_guard lock(setting.mutex);
    setting.directory = directory;
}

}  // namespace core

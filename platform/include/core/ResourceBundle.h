// Resource bundles: user-visible texts by IDS_ key, one data file per module.
#pragma once
#include <map>
#include <mutex>
#include <string>

#include "core/Strings.h"

namespace core {

// A bundle opened by module name reads `<module>.bundle` from the resource
// directory: UTF-8 lines `IDS_KEY=text`, '#' starting a comment line, and the
// escapes \n, \t and \\ inside texts.
class RODE_ResourceBundle {
public:
    explicit RODE_ResourceBundle(const char* moduleName);
    ~RODE_ResourceBundle();
    RODE_ResourceBundle(const RODE_ResourceBundle&) = delete;
    RODE_ResourceBundle& operator=(const RODE_ResourceBundle&) = delete;

    const std::string& moduleName() const { return module_; }
    // The text of a key; empty when the key or the file is missing.
    WString loadString(std::string_view key) const;
    bool contains(std::string_view key) const;
    // Drops the loaded texts; a later lookup reads the file again.
    void cleanup();

private:
    void ensureLoaded() const;
    std::string module_;
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable std::map<std::string, WString, std::less<>> texts_;
};

WString load_wstring(const RODE_ResourceBundle& bundle, std::string_view key);
// The bundle of a sibling component, opened on first use and kept.
const RODE_ResourceBundle& component_bundle(const char* moduleName);

// The directory of bundle files: ZORV_RESOURCE_DIR when set, else the
// directory `resources` beside the platform library.
std::string resource_directory();
void set_resource_directory(const std::string& directory);

}  // namespace core

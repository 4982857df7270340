// The demo infobase of the source tree for tests: its configuration
// description and the files it names beside itself.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace demoinfobase {

inline std::filesystem::path directory() { return std::filesystem::path(ZORV_SOURCE_DIR) / "samples/demo/infobase"; }
inline std::string configurationPath() { return (directory() / "configuration.json").string(); }

inline std::string configurationText() {
    std::ifstream in(configurationPath(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Copies the description and its files into `target` (made when missing),
// never a database that serving the source tree may have left there; the
// target's path, to open the infobase by.
inline std::string copyTo(const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    fs::create_directories(target);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory())) {
        const fs::path to = target / fs::relative(entry.path(), directory());
        if (entry.is_directory()) fs::create_directories(to);
        else if (entry.path().filename().string().rfind("infobase.db", 0) != 0)
            fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing);
    }
    return target.string();
}

}  // namespace demoinfobase

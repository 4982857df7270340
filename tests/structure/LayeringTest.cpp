// The folders of src/ depend downward only: a unit includes headers of its
// own folder and of the folders below it, never of a folder above it or of
// another server; src/ holds no source file at its top level.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(ZORV_SOURCE_DIR) / "src";

// Each folder with the folders it may use, as src/CMakeLists.txt links them.
const std::map<std::string, std::set<std::string>> kBelow = {
    {"module", {}},
    {"errors", {"module"}},
    {"answers", {"errors", "module"}},
    {"debug", {"answers", "errors", "module"}},
    {"road", {"answers", "errors", "module"}},
    {"session", {"road", "debug", "answers", "errors", "module"}},
    {"entry", {"road", "debug", "answers", "errors", "module"}},
    {"servers", {"session", "road", "debug", "answers", "errors", "module"}},
};

// The folder of a path below src/: "servers/<name>" for a server.
std::string folderOf(const fs::path& relative) {
    auto it = relative.begin();
    std::string folder = it->string();
    if (folder == "servers" && std::next(it) != relative.end()) folder += "/" + std::next(it)->string();
    return folder;
}

std::string layerOf(const std::string& folder) { return folder.substr(0, folder.find('/')); }

}  // namespace

TEST(Layering, EveryIncludeOfTheSystemPointsDownward) {
    const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
    int units = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kSource)) {
        if (!entry.is_regular_file()) continue;
        const auto extension = entry.path().extension();
        if (extension != ".cpp" && extension != ".h") continue;
        const fs::path relative = fs::relative(entry.path(), kSource);
        ASSERT_NE(relative.begin(), relative.end());
        ASSERT_GT(std::distance(relative.begin(), relative.end()), 1) << relative << " stands at the top of src/";
        const std::string folder = folderOf(relative);
        const std::string layer = layerOf(folder);
        ASSERT_TRUE(kBelow.count(layer)) << relative << " is in a folder the layering does not know";
        ++units;
        std::ifstream file(entry.path());
        std::string line;
        for (int number = 1; std::getline(file, line); ++number) {
            std::smatch match;
            if (!std::regex_search(line, match, include)) continue;
            const fs::path target(match[1].str());
            const std::string first = target.begin()->string();
            if (!kBelow.count(first)) continue;  // the platform's interfaces and the system's own below
            const std::string targetFolder = folderOf(target);
            const bool own = targetFolder == folder;
            // Every server may use the units the servers share (servers/shared), which use no server.
            const bool shared = targetFolder == "servers/shared" && layer == "servers";
            const bool below = shared || kBelow.at(layer).count(layerOf(targetFolder)) > 0;
            EXPECT_TRUE(own || below) << relative.string() << ":" << number << " includes " << target.string()
                                      << ", which is not below " << folder;
        }
    }
    EXPECT_GT(units, 50);
}

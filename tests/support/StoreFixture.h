// A file infobase test whose host process keeps its stores of files (the
// temporary storage, the seances' stores of byte values) in the test's own
// temporary directory, where the test can see their files.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "BackendFixture.h"
#include "HostProcess.h"
#include "TestObjects.h"

namespace backend_test {

class StoreTest : public InfoBaseTest {
protected:
    StoreTest() : previousTemp_(core::temp_directory()), scope_(&process) {
        std::filesystem::create_directories(storeDirectory());
        core::set_temp_directory(storeDirectory().string());
        process.registerPlatformServices();
    }
    ~StoreTest() override { core::set_temp_directory(previousTemp_); }

    std::filesystem::path storeDirectory() const { return directory.path() / "tmp"; }
    // The names of the files kept under the temporary directory.
    std::vector<std::string> storedFileNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(storeDirectory()))
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        return names;
    }

    host::HostProcess process;

private:
    std::string previousTemp_;
    zorvtest::ScopedProcess scope_;
};

}  // namespace backend_test

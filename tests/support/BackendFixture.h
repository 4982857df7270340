// A temporary file infobase for the back-end tests: a fresh directory under
// the platform's temporary directory, removed afterwards.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "FileInfoBase.h"
#include "FileInfoBaseConnection.h"
#include "components/Backend.h"
#include "core/Guid.h"
#include "core/Streams.h"

namespace backend_test {

using backend::FileInfoBase;
using backend::FileInfoBaseConnection;
using core::ComPtr;
using core::Guid;

class TemporaryDirectory {
public:
    TemporaryDirectory()
        : path_(std::filesystem::path(core::temp_directory()) /
                ("backend-test-" + core::to_string(core::create_UUID()).toUtf8())) {
        std::filesystem::create_directories(path_);
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string string() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

class InfoBaseTest : public ::testing::Test {
protected:
    // A new connection (a handle of its own) to the test infobase.
    ComPtr<FileInfoBaseConnection> connect() { return FileInfoBaseConnection::create(FileInfoBase::open(directory.string())); }

    TemporaryDirectory directory;
    ComPtr<FileInfoBaseConnection> connection = connect();
};

// The code of the back-end exception E that `action` raises; fails the test
// (and answers -1) when it raises nothing or something else.
template <class E>
std::int32_t codeRaised(const std::function<void()>& action, core::WString* description = nullptr) {
    try {
        action();
    } catch (const E& e) {
        if (description) *description = e.description();
        return e.code();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        return -1;
    }
    ADD_FAILURE() << "nothing raised";
    return -1;
}

}  // namespace backend_test

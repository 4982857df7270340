// A directory of the process's own in the platform's temporary directory,
// made on first use and removed with everything in it when the owner goes.
#pragma once
#include <filesystem>
#include <mutex>
#include <string>

namespace host {

class StoreDirectory {
public:
    // `name` begins the directory's name; a random part ends it.
    explicit StoreDirectory(std::string name) : name_(std::move(name)) {}
    ~StoreDirectory();
    StoreDirectory(const StoreDirectory&) = delete;
    StoreDirectory& operator=(const StoreDirectory&) = delete;

    // The directory (private to the process's user), made when first asked
    // for; core::Exception when it cannot be made.
    std::filesystem::path path();

private:
    const std::string name_;
    std::mutex mutex_;
    std::filesystem::path path_;  // guarded by mutex_; empty until made
};

}  // namespace host

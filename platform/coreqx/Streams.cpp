// File streams over POSIX descriptors, temporary files and memory streams.
#include "core/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <vector>

#include "FileStreams.h"
#include "StreamPosition.h"
#include "core/Exception.h"
#include "core/Params.h"
#include "coreqx/Counted.h"
#include "tova/tova.h"

namespace core {

namespace {

// Standard-container allocator over the platform allocator.
template <class T>
struct TovaAllocator {
    using value_type = T;
    TovaAllocator() = default;
    template <class U>
    TovaAllocator(const TovaAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        // Refuses a count whose size in bytes would wrap round and yield too small a block.
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(tova_new(n * sizeof(T)));
    }
    // The platform allocator is given the size again, so n has to be the count passed to allocate.
    void deallocate(T* p, std::size_t n) noexcept { tova_delete_size(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const TovaAllocator<U>&) const noexcept {
        // Any instance may free what another allocated, which lets containers hand over their
        // storage when moved.
        return true;
    }
};

// The error number comes as a value, read by the caller before the message is built, because
// building it may change errno.
[[noreturn]] void raiseIoError(const char* action, const std::string& path, int error) {
    throw Exception(kFileExceptionKind,
                    WString::fromUtf8(std::string(action) + " '" + path + "': " + std::system_category().message(error)));
}

// One object answering every stream interface.
using StreamBase = PositionedStream<IRandomAccessStream, IInputStream, IOutputStream>;

// Owns the descriptor and keeps its own position: pread and pwrite take an explicit offset and
// leave the kernel's file offset alone. The position from seek is thus the only one that counts.
class FileStream final : public StreamBase {
public:
    FileStream(int fd, std::string path, bool temporary, WString url = {})
        : fd_(fd), path_(std::move(path)), temporary_(temporary), url_(std::move(url)) {}
    ~FileStream() override {
        ::close(fd_);
        // The file goes by its name, so a temporary file must still be at path_ when the stream
        // ends.
        if (temporary_) ::unlink(path_.c_str());
    }

    const std::string& path() const { return path_; }

    std::size_t read(void* buffer, std::size_t size) override {
        auto* bytes = static_cast<char*>(buffer);
        // Less than size comes back only at the end of the file; a short pread is continued. With
        // 6000 bytes left and 10000 asked for, the steps give 6000 and then 0, and the result is
        // 6000.
        return transfer(size, "Cannot read file", true, [&](std::size_t done) {
            return ::pread(fd_, bytes + done, size - done, offset(position_ + done));
        });
    }

    void write(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const char*>(data);
        transfer(size, "Cannot write file", false, [&](std::size_t done) {
            return ::pwrite(fd_, bytes + done, size - done, offset(position_ + done));
        });
    }

    // Writes go to the kernel at once; there is nothing buffered here.
    void flush() override {}

    std::uint64_t size() const override {
        struct stat st {};
        // Asked of the kernel each time, so growth through another descriptor shows too. The
        // position plays no part, hence no lock.
        if (::fstat(fd_, &st) != 0) raiseIoError("Cannot read the size of file", path_, errno);
        return static_cast<std::uint64_t>(st.st_size);
    }
    void truncate(std::uint64_t size) override {
        std::lock_guard lock(mutex_);
        // A larger size extends the file with zeros. The position stays put, even if it now lies
        // behind the end.
        if (::ftruncate(fd_, offset(size)) != 0) raiseIoError("Cannot truncate file", path_, errno);
    }
    // The URL the file was opened by, else the file:// URL of its path.
    WString getUrl() const override { return url_.empty() ? file_url_of_path(path_) : url_; }

private:
    // Repeats `step` (given the bytes moved so far) until `size` bytes have
    // moved at the position, or, with `toEnd`, until the end of the file;
    // moves the position past them. Interrupted calls are repeated.
    template <class Step>
    std::size_t transfer(std::size_t size, const char* failure, bool toEnd, Step step) {
        std::lock_guard lock(mutex_);
        std::size_t total = 0;
        while (total < size) {
            const ssize_t r = step(total);
            if (r < 0) {
                if (errno == EINTR) continue;
                raiseIoError(failure, path_, errno);
            }
            if (r == 0 && toEnd) break;
            total += static_cast<std::size_t>(r);
        }
        // Moved only once the whole transfer is done: after an exception the position is the old
        // one, although earlier steps may already have written bytes.
        position_ += total;
        return total;
    }

    off_t offset(std::uint64_t position) const {
        // The interface counts in unsigned 64 bits but off_t is signed; a larger position would
        // turn negative, so it is reported as EOVERFLOW.
        if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            raiseIoError("Cannot position in file", path_, EOVERFLOW);
        return static_cast<off_t>(position);
    }

    int fd_;
    std::string path_;
    bool temporary_;
    WString url_;
};

// Keeps the content in one growing block. Like a file it may be positioned behind its end: reading
// there gives 0 bytes, and writing there fills the gap with zeros.
class MemoryStream final : public StreamBase {
public:
    std::size_t read(void* buffer, std::size_t size) override {
        std::lock_guard lock(mutex_);
        if (position_ >= data_.size()) return 0;
        // The result is never above size, so narrowing it back to size_t loses nothing.
        const std::size_t n = std::min<std::uint64_t>(size, data_.size() - position_);
        std::memcpy(buffer, data_.data() + position_, n);
        position_ += n;
        return n;
    }

    void write(const void* data, std::size_t size) override {
        // Returns before the resize, so an empty write behind the end does not enlarge the stream.
        if (size == 0) return;
        std::lock_guard lock(mutex_);
        // Keeps the sum below from wrapping round.
        if (position_ > std::numeric_limits<std::size_t>::max() - size) throw std::bad_alloc();
        const std::size_t end = static_cast<std::size_t>(position_) + size;
        // At position 10 of a 4-byte stream a write of 3 bytes makes 13 bytes, of which 4 to 9 are
        // zero. A write inside the content overwrites and keeps the length.
        if (end > data_.size()) data_.resize(end);
        std::memcpy(data_.data() + position_, data, size);
        position_ = end;
    }

    void flush() override {}

    std::uint64_t size() const override {
        std::lock_guard lock(mutex_);
        return data_.size();
    }
    void truncate(std::uint64_t size) override {
        std::lock_guard lock(mutex_);
        if (size > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
        // Grows with zeros or cuts off; position_ is left as it is.
        data_.resize(static_cast<std::size_t>(size));
    }

private:
    std::vector<unsigned char, TovaAllocator<unsigned char>> data_;
};

struct TempDirectorySetting {
    std::mutex mutex;
    std::string directory;  // empty: TMPDIR or /tmp
};

TempDirectorySetting& tempDirectorySetting() {
    static TempDirectorySetting setting;
    return setting;
}

}  // namespace

ComPtr<IRandomAccessStream> open_file_stream(const std::string& path, bool writable, bool create) {
    // O_CLOEXEC keeps the descriptor out of programs started by exec. Existing content is kept, as
    // O_TRUNC is not set.
    int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if (create) flags |= O_CREAT;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) raiseIoError("Cannot open file", path, errno);
    // Until the stream object exists nothing owns the descriptor, so a failure to build it has to
    // close it here.
    try {
        return ComPtr<IRandomAccessStream>(new FileStream(fd, path, false));
    } catch (...) {
        ::close(fd);
        throw;
    }
}

// The file keeps its name (callers may hand the path to other code) and is
// removed when the stream's last reference goes.
ComPtr<IRandomAccessStream> create_temp_file(const std::string& directory) {
    std::string path = directory.empty() ? temp_directory() : directory;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path += "zorv-XXXXXX";
    // Replaces the six X in place, so path then holds the real name for the stream and for the
    // clean-up below.
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) raiseIoError("Cannot create a temporary file", path, errno);
    try {
        return ComPtr<IRandomAccessStream>(new FileStream(fd, path, true));
    } catch (...) {
        ::close(fd);
        ::unlink(path.c_str());
        throw;
    }
}

// Makes a temporary file that has no name in the folder: its space is freed when the last
// descriptor to it closes, even if the program ends abruptly.
ComPtr<IRandomAccessStream> create_unnamed_temp_file(const std::string& directory) {
    const std::string folder = directory.empty() ? temp_directory() : directory;
    int fd;
    do {
        fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    // These errors can mean that the kernel or file system does not know O_TMPFILE. A named file
    // is then created and its name removed at once; other errors are reported directly.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string path = folder;
        if (path.empty() || path.back() != '/') path.push_back('/');
        path += "zorv-XXXXXX";
        fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(path.c_str());
    }
    if (fd < 0) raiseIoError("Cannot create a temporary file in", folder, errno);
    try {
        // The path names the open descriptor, for example /proc/self/fd/7, and leads to the file
        // while that is open. It is not marked temporary, since there is no name left to remove.
        return ComPtr<IRandomAccessStream>(new FileStream(fd, "/proc/self/fd/" + std::to_string(fd), false));
    } catch (...) {
        ::close(fd);
        throw;
    }
}

ComPtr<IRandomAccessStream> open_read_only_file(const std::string& path, const WString& url) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) raiseIoError("Cannot open file", path, errno);
    struct stat st {};
    // Checks the opened descriptor and not the path, so the file examined is the one that will be
    // read, even if the path changes meanwhile.
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(fd);
        raiseIoError("Cannot open file", path, error);
    }
    // A directory can be opened for reading too, so open alone does not rule it out.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Exception(WString::fromUtf8("Cannot open file '" + path + "': it is not a regular file"));
    }
    try {
        return ComPtr<IRandomAccessStream>(new FileStream(fd, path, false, url));
    } catch (...) {
        ::close(fd);
        throw;
    }
}

// Each segment percent-encoded, the slashes kept; a relative path is taken
// from the current directory.
WString file_url_of_path(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/') {
        char buffer[4096];
        // If the current directory cannot be found, the path goes on as given.
        if (::getcwd(buffer, sizeof buffer)) absolute = std::string(buffer) + "/" + path;
    }
    WString url = u"file://";
    std::size_t from = 0;
    while (from <= absolute.size()) {
        const std::size_t slash = absolute.find('/', from);
        const std::size_t end = slash == std::string::npos ? absolute.size() : slash;
        url += url_encode(WString::fromUtf8(std::string_view(absolute).substr(from, end - from)));
        if (slash == std::string::npos) break;
        url.push_back(u'/');
        from = slash + 1;
    }
    return url;
}

ComPtr<IRandomAccessStream> create_memory_stream() { return ComPtr<IRandomAccessStream>(new MemoryStream()); }

std::string file_stream_path(IRandomAccessStream* stream) {
    // Another kind of stream, or null, gives the empty text. A file without a name gives its
    // /proc/self/fd path.
    const auto* file = dynamic_cast<const FileStream*>(stream);
    return file ? file->path() : std::string();
}

std::string temp_directory() {
    auto& setting = tempDirectorySetting();
    {
        std::lock_guard lock(setting.mutex);
        // The order is the set directory, then a TMPDIR that is not empty, then /tmp. Setting an
        // empty directory returns the choice to the environment.
        if (!setting.directory.empty()) return setting.directory;
    }
    const char* env = std::getenv("TMPDIR");
    return env && *env ? std::string(env) : std::string("/tmp");
}

void set_temp_directory(const std::string& directory) {
    auto& setting = tempDirectorySetting();
    std::lock_guard lock(setting.mutex);
    setting.directory = directory;
}

namespace {

class TempFileHost final : public Counted<ITempFileHost> {
public:
    explicit TempFileHost(std::string directory) : directory_(std::move(directory)) {}
    std::string directory() override { return directory_; }
    // An empty directory is passed on, and create_temp_file then asks temp_directory() anew at
    // each call.
    ComPtr<IRandomAccessStream> createTempFile() override { return create_temp_file(directory_); }

private:
    const std::string directory_;
};

}  // namespace

ComPtr<ITempFileHost> create_temp_file_host(const WString& path) {
    return makeObject<TempFileHost, ITempFileHost>(path.toUtf8());
}

// Reads from the current position, not from the start, until a read gives 0 bytes; the stream is
// left at its end.
std::string read_all(IRandomAccessStream* stream) {
    if (!stream) throw IllegalArgumentException("coreqx", __LINE__, __FILE__, "stream != nullptr");
    std::string out;
    char buffer[16384];
    while (const std::size_t n = stream->read(buffer, sizeof buffer)) out.append(buffer, n);
    return out;
}

// May return one byte more than limit, which tells the caller that the stream holds more. With
// limit 100, a stream of 5000 bytes gives 101 bytes and one of exactly 100 gives 100.
std::string read_at_most(IRandomAccessStream* stream, std::size_t limit) {
    if (!stream) throw IllegalArgumentException("coreqx", __LINE__, __FILE__, "stream != nullptr");
    // The text grows with what the stream gives: a small stream costs no more than its size.
    std::string out;
    char buffer[16384];
    while (out.size() <= limit) {
        // Never asks for more than is still wanted, so the stream's position does not run past the
        // bytes returned.
        const std::size_t n = stream->read(buffer, std::min(sizeof buffer, limit + 1 - out.size()));
        if (n == 0) break;
        out.append(buffer, n);
    }
    return out;
}

void write_all(IRandomAccessStream* stream, std::string_view data) {
    if (!stream) throw IllegalArgumentException("coreqx", __LINE__, __FILE__, "stream != nullptr");
    stream->write(data.data(), data.size());
}

}  // namespace core

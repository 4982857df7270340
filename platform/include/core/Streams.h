// Byte streams, files and temporary files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Component.h"
#include "core/Strings.h"

namespace core {

struct IInputStream : IUnknown {
    static constexpr Guid iid = guid("4F1E2D3C-5B6A-4798-8A9B-0C1D2E3F4A51");
    // Reads up to `size` bytes; 0 at the end of the stream.
    virtual std::size_t read(void* buffer, std::size_t size) = 0;
};

struct IOutputStream : IUnknown {
    static constexpr Guid iid = guid("4F1E2D3C-5B6A-4798-8A9B-0C1D2E3F4A52");
    virtual void write(const void* data, std::size_t size) = 0;
    virtual void flush() = 0;
};

// A stream with positioning (files, memory streams).
struct IRandomAccessStream : IUnknown {
    static constexpr Guid iid = guid("BC354E75-3C37-11D4-985C-008048DA1252");
    virtual std::size_t read(void* buffer, std::size_t size) = 0;
    virtual void write(const void* data, std::size_t size) = 0;
    virtual void flush() = 0;
    virtual void seek(std::uint64_t position) = 0;
    virtual std::uint64_t position() const = 0;
    virtual std::uint64_t size() const = 0;
    virtual void truncate(std::uint64_t size) = 0;
    // The file's address; empty for a stream that is no file.
    virtual WString getUrl() const { return {}; }
};


// The kind of the exceptions of a failed file operation: their descriptions
// name the file's path on the server.
inline constexpr Guid kFileExceptionKind = guid("5C0E7A31-92D4-4B8E-A6F1-3D27C8B90E14");

// A file on disk as a stream. Answers IRandomAccessStream, IInputStream and
// IOutputStream. A temporary file is removed when its last reference goes.
ComPtr<IRandomAccessStream> open_file_stream(const std::string& path, bool writable, bool create);
ComPtr<IRandomAccessStream> create_temp_file(const std::string& directory = {});
// A temporary file that has no name in its directory from the start (made
// with O_TMPFILE, or made and unlinked where the file system lacks it), so
// that nothing of it is left however the process ends. Its path is the
// process's own name of the open file (/proc/self/fd/<n>), valid while the
// stream lives.
ComPtr<IRandomAccessStream> create_unnamed_temp_file(const std::string& directory = {});
// A stream over memory.
ComPtr<IRandomAccessStream> create_memory_stream();
// The class of the platform's memory stream (each creation a new, empty one).
inline constexpr Guid kMemoryStreamClsid = guid("C1AF3F04-620A-40BC-8CA8-F6089B4A46F5");
// Path of a file stream made by open_file_stream or create_temp_file (empty for others).
std::string file_stream_path(IRandomAccessStream* stream);

// The directory of temporary files (TMPDIR or /tmp unless set).
std::string temp_directory();
void set_temp_directory(const std::string& directory);

// The host of temporary files in a directory.
struct ITempFileHost : IUnknown {
    static constexpr Guid iid = guid("ACB8FE56-E747-4964-8A24-D8BB7B8947E5");
    virtual std::string directory() = 0;
    // A new temporary file in the directory (create_temp_file).
    virtual ComPtr<IRandomAccessStream> createTempFile() = 0;
};
// A host of temporary files in the directory of the path; the directory is
// not made.
ComPtr<ITempFileHost> create_temp_file_host(const WString& path);

// Convenience: whole content of a stream from its current position.
std::string read_all(IRandomAccessStream* stream);
// The content from the current position, but at most `limit` + 1 bytes: a
// result longer than `limit` tells a stream beyond the bound.
std::string read_at_most(IRandomAccessStream* stream, std::size_t limit);
void write_all(IRandomAccessStream* stream, std::string_view data);

// A text sink the platform's writers accept (line separators, lists).
class BaseOutputStream {
public:
    virtual ~BaseOutputStream() = default;
    virtual void write(const void* data, std::size_t size) = 0;
    BaseOutputStream& operator<<(std::string_view text) {
        write(text.data(), text.size());
        return *this;
    }
    BaseOutputStream& operator<<(BaseOutputStream& (*manipulator)(BaseOutputStream&)) { return manipulator(*this); }
};

// Output into a string (tests, small answers).
class StringOutputStream : public BaseOutputStream {
public:
    void write(const void* data, std::size_t size) override { text_.append(static_cast<const char*>(data), size); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

inline constexpr std::string_view kDefaultLineSeparator = "\r\n";

}  // namespace core

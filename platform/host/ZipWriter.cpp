// The ZIP writer over libzip. The archive is written straight into the
// given stream through a libzip source over it (from the stream's start,
// the stream cut to the archive's length); each entry's data is read by
// libzip from its own stream when the archive is finished, so no data is
// copied into memory whole. Entries are deflated at the level asked for
// (0: libzip's default) and named in UTF-8.
//
// libzip writes the ZIP64 extension by itself where an entry, the archive
// or the number of entries needs it, so no archive passes the limits of the
// format. libzip's failures raise core::FileException (storage failed,
// the archive's URL); a failure of a stream while libzip works passes
// through as the stream raised it.
//
// The stand-in writes no encrypted archives and knows no compression
// method or flags beyond the defaults: those values raise
// core::IllegalArgumentException.
#include <zip.h>

#include <exception>
#include <string>

#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/Files.h"

namespace host {

namespace {

constexpr std::int32_t kMaxDeflateLevel = 9;

// What the sources of one archive share: the first exception a stream raised
// while libzip called them (libzip itself sees a read or write error).
struct Failure {
    std::exception_ptr exception;
};

// Runs a stream operation of a source; an exception is kept and becomes a
// libzip error.
template <class Operation>
zip_int64_t guarded(Failure& failure, zip_error_t& error, int code, Operation&& operation) {
    try {
        return operation();
    } catch (...) {
        if (!failure.exception) failure.exception = std::current_exception();
        zip_error_set(&error, code, 0);
        return -1;
    }
}

// The common commands of both sources over a stream: reading at a position.
struct StreamSource {
    StreamSource(ComPtr<core::IRandomAccessStream> s, Failure& f) : stream(std::move(s)), failure(f) {
        zip_error_init(&error);
    }
    ~StreamSource() { zip_error_fini(&error); }

    // A command shared by both sources; false when it is not one of them.
    bool common(void* data, zip_uint64_t length, zip_source_cmd_t command, zip_int64_t& result) {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            readPosition = 0;
            result = 0;
            return true;
        case ZIP_SOURCE_CLOSE:
            result = 0;
            return true;
        case ZIP_SOURCE_READ:
            result = guarded(failure, error, ZIP_ER_READ, [&] {
                stream->seek(readPosition);
                zip_uint64_t filled = 0;
                while (filled < length) {
                    const std::size_t n = stream->read(static_cast<char*>(data) + filled, length - filled);
                    if (!n) break;
                    filled += n;
                }
                readPosition += filled;
                return static_cast<zip_int64_t>(filled);
            });
            return true;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error);
            if (!stat) {
                result = -1;
                return true;
            }
            zip_stat_init(stat);
            result = guarded(failure, error, ZIP_ER_READ, [&] {
                stat->size = stream->size();
                stat->valid |= ZIP_STAT_SIZE;
                return static_cast<zip_int64_t>(sizeof(zip_stat_t));
            });
            return true;
        }
        case ZIP_SOURCE_SEEK:
            result = guarded(failure, error, ZIP_ER_SEEK, [&] {
                const zip_int64_t position = zip_source_seek_compute_offset(readPosition, stream->size(), data, length, &error);
                if (position < 0) return position;
                readPosition = static_cast<zip_uint64_t>(position);
                return zip_int64_t{0};
            });
            return true;
        case ZIP_SOURCE_TELL:
            result = static_cast<zip_int64_t>(readPosition);
            return true;
        case ZIP_SOURCE_ERROR:
            result = zip_error_to_data(&error, data, length);
            return true;
        default:
            return false;
        }
    }

    zip_int64_t unsupported() {
        zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }

    ComPtr<core::IRandomAccessStream> stream;
    Failure& failure;
    zip_error_t error;
    zip_uint64_t readPosition = 0;
};

// An entry's data: its whole stream, read from its start.
zip_int64_t entryCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<StreamSource*>(state);
    zip_int64_t result = 0;
    if (source->common(data, length, command, result)) return result;
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    case ZIP_SOURCE_FREE:
        delete source;
        return 0;
    default:
        return source->unsupported();
    }
}

// The archive: libzip writes it over the stream's old content.
struct ArchiveSource : StreamSource {
    using StreamSource::StreamSource;
    zip_uint64_t writePosition = 0;
};

zip_int64_t archiveCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<ArchiveSource*>(state);
    zip_int64_t result = 0;
    if (source->common(data, length, command, result)) return result;
    core::IRandomAccessStream& stream = *source->stream;
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
    case ZIP_SOURCE_ACCEPT_EMPTY:
        return 1;
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
        return guarded(source->failure, source->error, ZIP_ER_WRITE, [&] {
            stream.truncate(0);
            source->writePosition = 0;
            return zip_int64_t{0};
        });
    case ZIP_SOURCE_WRITE:
        return guarded(source->failure, source->error, ZIP_ER_WRITE, [&] {
            stream.seek(source->writePosition);
            stream.write(data, length);
            source->writePosition += length;
            return static_cast<zip_int64_t>(length);
        });
    case ZIP_SOURCE_SEEK_WRITE:
        return guarded(source->failure, source->error, ZIP_ER_SEEK, [&] {
            const zip_int64_t position =
                zip_source_seek_compute_offset(source->writePosition, stream.size(), data, length, &source->error);
            if (position < 0) return position;
            source->writePosition = static_cast<zip_uint64_t>(position);
            return zip_int64_t{0};
        });
    case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(source->writePosition);
    case ZIP_SOURCE_COMMIT_WRITE:
        return guarded(source->failure, source->error, ZIP_ER_WRITE, [&] {
            stream.flush();
            return zip_int64_t{0};
        });
    case ZIP_SOURCE_FREE:
        delete source;
        return 0;
    default:
        return source->unsupported();
    }
}

void require(bool condition, int line, const char* expression) {
    if (!condition) throw core::IllegalArgumentException(kPlatformModuleName, line, __FILE__, expression);
}

class ZipWriter final : public core::Counted<IZipWriter> {
public:
    ~ZipWriter() override {
        if (archive_) zip_discard(archive_);
    }

    void open(core::IRandomAccessStream* file, const WString& password, const WString& comment,
              std::int32_t compression, std::int32_t level, std::int32_t encryption, std::int32_t flags) override {
        require(file != nullptr, __LINE__, "file != nullptr");
        require(password.empty() && encryption == 0, __LINE__, "no encryption");
        require(compression == 0 && flags == 0, __LINE__, "the default compression");
        require(level >= 0 && level <= kMaxDeflateLevel, __LINE__, "level <= 9");
        if (archive_) throw core::IllegalStateException(kPlatformModuleName, __LINE__, __FILE__, "not open yet");
        url_ = file->getUrl();
        level_ = static_cast<zip_uint32_t>(level);
        failure_ = {};
        zip_error_t error;
        zip_error_init(&error);
        auto* state = new ArchiveSource(ComPtr<core::IRandomAccessStream>(file), failure_);
        zip_source_t* source = zip_source_function_create(archiveCallback, state, &error);
        if (!source) {
            delete state;
            raise(&error);
        }
        archive_ = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!archive_) {
            zip_source_free(source);
            raise(&error);
        }
        zip_error_fini(&error);
        if (!comment.empty()) {
            const std::string text = comment.toUtf8();
            if (text.size() > 0xFFFF || zip_set_archive_comment(archive_, text.data(), static_cast<zip_uint16_t>(text.size())) < 0)
                fail();
        }
    }

    void addEntry(core::IRandomAccessStream* file, const WString& name) override {
        require(file != nullptr, __LINE__, "file != nullptr");
        const std::string entryName = name.toUtf8();
        require(!entryName.empty() && entryName.find('\0') == std::string::npos, __LINE__, "a name without NUL");
        requireOpen(__LINE__);
        auto* state = new StreamSource(ComPtr<core::IRandomAccessStream>(file), failure_);
        zip_source_t* source = zip_source_function(archive_, entryCallback, state);
        if (!source) {
            delete state;
            fail();
        }
        const zip_int64_t index = zip_file_add(archive_, entryName.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            fail();
        }
        if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, level_) < 0) fail();
    }

    void finish() override {
        requireOpen(__LINE__);
        if (zip_close(archive_) == 0) {
            archive_ = nullptr;
            return;
        }
        fail();
    }

private:
    void requireOpen(int line) const {
        if (!archive_) throw core::IllegalStateException(kPlatformModuleName, line, __FILE__, "the archive is open");
    }

    // The archive is given up after a failure: what the streams raised, or libzip's error.
    [[noreturn]] void fail() {
        zip_error_t error;
        zip_error_init(&error);
        zip_error_set(&error, zip_error_code_zip(zip_get_error(archive_)), zip_error_code_system(zip_get_error(archive_)));
        zip_discard(archive_);
        archive_ = nullptr;
        raise(&error);
    }

    [[noreturn]] void raise(zip_error_t* error) {
        const std::exception_ptr raised = failure_.exception;
        failure_ = {};
        const WString description = WString::fromUtf8(zip_error_strerror(error));
        zip_error_fini(error);
        if (raised) std::rethrow_exception(raised);
        throw core::FileException(core::kFileErrorStorageFailed, url_, description, __LINE__, __FILE__);
    }

    zip_t* archive_ = nullptr;
    zip_uint32_t level_ = 0;
    WString url_;
    Failure failure_;
};

}  // namespace

core::Result createZipWriter(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<ZipWriter>(outer, iid, out);
}

}  // namespace host

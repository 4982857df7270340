// The ZIP writer over libzip. The archive is written straight into the
// given stream through a libzip source over it (from the stream's start,
// the stream cut to the archive's length); each entry's data is read by
// libzip from its own stream when the archive is finished, so no data is
// copied into memory whole. Entries are deflated at the level asked for
// (0: libzip's default) and named in UTF-8.
//
// The archives keep to the limits of a ZIP archive without its 64-bit
// extension (which libzip would otherwise write by itself): finish checks
// the number of entries, the most deflate can make of each entry's data and
// the archive's whole length before anything is written, and raises
// ext::ZIP64Exception past them. libzip's failures raise core::FileException
// (storage failed, the archive's URL); a failure of a stream while libzip
// works passes through as the stream raised it. An archive of no entries,
// of which libzip writes nothing, is its end record alone.
//
// The stand-in writes no encrypted archives and knows no compression
// method or flags beyond the defaults: those values raise
// core::IllegalArgumentException.
#include <zip.h>

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/Files.h"

namespace host {

namespace {

constexpr std::int32_t kMaxDeflateLevel = 9;

// The limits of a ZIP archive without its 64-bit extension: 16-bit counts
// and lengths, 32-bit sizes and offsets.
constexpr std::uint64_t kMaxEntries = 0xFFFF;
constexpr std::size_t kMaxTextBytes = 0xFFFF;
constexpr std::uint64_t kMaxSize = 0xFFFFFFFF;
// What an entry takes beside its data and name: its local header (30 bytes)
// and central directory record (46 bytes), with room for extra fields; the
// name counts twice in each, for the copy an extra field may hold.
constexpr std::uint64_t kEntryOverhead = 30 + 46 + 64;
constexpr std::uint64_t kNameCopies = 4;
constexpr std::uint64_t kEndRecordSize = 22;
// The end record's signature; the counts, sizes and offsets of the
// directory that follow it are 0 in an archive of no entries.
constexpr std::string_view kEndRecordSignature{"PK\x05\x06", 4};
constexpr std::size_t kEndRecordZeros = 16;

// The most deflate makes of `size` bytes (as libzip bounds it when it
// decides whether an entry needs the 64-bit extension).
std::uint64_t deflateBound(std::uint64_t size) { return size + (size + 16383) / 16384 * 5 + 6; }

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
        const std::string commentText = comment.toUtf8();
        require(commentText.size() <= kMaxTextBytes, __LINE__, "a comment of at most 65535 bytes");
        if (archive_) throw core::IllegalStateException(kPlatformModuleName, __LINE__, __FILE__, "not open yet");
        url_ = file->getUrl();
        file_ = ComPtr<core::IRandomAccessStream>(file);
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
        entries_.clear();
        comment_ = commentText;
        if (!commentText.empty() &&
            zip_set_archive_comment(archive_, commentText.data(), static_cast<zip_uint16_t>(commentText.size())) < 0)
            fail();
    }

    void addEntry(core::IRandomAccessStream* file, const WString& name) override {
        require(file != nullptr, __LINE__, "file != nullptr");
        const std::string entryName = name.toUtf8();
        require(!entryName.empty() && entryName.find('\0') == std::string::npos, __LINE__, "a name without NUL");
        require(entryName.size() <= kMaxTextBytes, __LINE__, "a name of at most 65535 bytes");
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
        entries_.push_back({ComPtr<core::IRandomAccessStream>(file), entryName.size()});
    }

    void finish() override {
        requireOpen(__LINE__);
        requireWithoutZip64();
        if (zip_close(archive_) != 0) fail();
        archive_ = nullptr;
        if (entries_.empty()) writeEndRecordAlone();
        entries_.clear();
        file_.reset();
    }

private:
    struct Entry {
        ComPtr<core::IRandomAccessStream> data;
        std::size_t nameBytes;
    };

    // What would make the archive need the 64-bit extension; null when nothing.
    const char16_t* zip64Fault() const {
        if (entries_.size() > kMaxEntries) return u"The archive would hold more than 65535 files";
        std::uint64_t length = kEndRecordSize + comment_.size();
        for (const Entry& entry : entries_) {
            const std::uint64_t size = entry.data->size();
            // 0xFFFFFFFF itself stands for "in the 64-bit extension".
            if (size >= kMaxSize || deflateBound(size) >= kMaxSize) return u"A file is too large for the archive";
            length += kEntryOverhead + kNameCopies * entry.nameBytes + deflateBound(size);
            if (length >= kMaxSize) return u"The archive would be larger than 4 GB";
        }
        return nullptr;
    }

    // Gives the archive up with ext::ZIP64Exception where it would need the
    // 64-bit extension; the file is left as it was.
    void requireWithoutZip64() {
        const char16_t* fault = zip64Fault();
        if (!fault) return;
        discard();
        throw ext::ZIP64Exception(WString(fault));
    }

    void writeEndRecordAlone() {
        std::string record(kEndRecordSignature);
        record.append(kEndRecordZeros, '\0');
        record.push_back(static_cast<char>(comment_.size() & 0xFF));
        record.push_back(static_cast<char>(comment_.size() >> 8));
        record += comment_;
        file_->truncate(0);
        file_->seek(0);
        file_->write(record.data(), record.size());
        file_->flush();
    }

    void discard() {
        zip_discard(archive_);
        archive_ = nullptr;
        entries_.clear();
        file_.reset();
    }

    void requireOpen(int line) const {
        if (!archive_) throw core::IllegalStateException(kPlatformModuleName, line, __FILE__, "the archive is open");
    }

    // The archive is given up after a failure: what the streams raised, or libzip's error.
    [[noreturn]] void fail() {
        zip_error_t error;
        zip_error_init(&error);
        zip_error_set(&error, zip_error_code_zip(zip_get_error(archive_)), zip_error_code_system(zip_get_error(archive_)));
        discard();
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
    ComPtr<core::IRandomAccessStream> file_;
    std::vector<Entry> entries_;  // what finish checks against the limits
    std::string comment_;         // UTF-8
    WString url_;
    Failure failure_;
};

}  // namespace

core::Result createZipWriter(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<ZipWriter>(outer, iid, out);
}

}  // namespace host

// The bodies of the front's messages (Boost.Beast body types): the request
// body, kept in memory and moved to a temporary file past a threshold, and
// the answer body, read from the answer's stream and compressed on the way;
// with the error categories of the front's own body handling. Only the
// front's units include it.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/Component.h"
#include "core/Streams.h"
#include "host/Http.h"

namespace zorvhost::front {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using core::ComPtr;

constexpr std::size_t kIoChunk = 64 * 1024;
// The room of a connection's read buffer while a body arrives, and the most
// it keeps between requests.
constexpr std::size_t kBodyReadSize = 256 * 1024;
constexpr std::size_t kIdleBufferSize = 8 * 1024;
// How long a connection closed after an error still reads (and discards)
// what the client sends, so that the client receives the answer before the close.
constexpr auto kLingerTime = std::chrono::seconds(2);

// A buffer of bytes that are written before they are read: allocated without
// being filled.
class ByteBuffer {
public:
    void allocate(std::size_t size) {
        if (size == size_) return;
        data_.reset(size ? new char[size] : nullptr);
        size_ = size;
    }
    char* data() { return data_.get(); }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

// --- Errors of the front's own body handling -------------------------------

class SpoolErrorCategory : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "zorvhost.spool"; }
    std::string message(int) const override { return "the request body could not be stored"; }
};

inline const boost::system::error_category& spoolCategory() {
    static const SpoolErrorCategory category;
    return category;
}

inline beast::error_code spoolError() { return beast::error_code(1, spoolCategory()); }

// The category of Beast's parse errors (malformed requests).
inline const boost::system::error_category& httpErrorCategory() {
    return http::make_error_code(http::error::bad_method).category();
}

// --- Request body: a memory stream that moves to a temporary file ----------

struct SpoolBody {
    struct value_type {
        ComPtr<core::IRandomAccessStream> stream;
        std::size_t threshold = 1024 * 1024;
        std::uint64_t size = 0;
        bool inFile = false;
    };

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) {
            ec = {};
            try {
                body_.stream = core::create_memory_stream();
            } catch (...) {
                ec = spoolError();
            }
        }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
            ec = {};
            std::size_t consumed = 0;
            try {
                for (const auto buffer : beast::buffers_range_ref(buffers)) {
                    append(buffer.data(), buffer.size());
                    consumed += buffer.size();
                }
            } catch (const std::exception& e) {
                logMessage(core::LogLevel::Error, std::string("storing a request body failed: ") + e.what(), __LINE__);
                ec = spoolError();
            }
            return consumed;
        }

        void finish(beast::error_code& ec) {
            ec = {};
            try {
                if (body_.stream) body_.stream->seek(0);
            } catch (...) {
                ec = spoolError();
            }
        }

    private:
        void append(const void* data, std::size_t size) {
            if (!body_.stream) body_.stream = core::create_memory_stream();
            if (!body_.inFile && body_.size + size > body_.threshold) {
                auto file = core::create_unnamed_temp_file();
                body_.stream->seek(0);
                ByteBuffer chunk;
                chunk.allocate(kIoChunk);
                while (std::size_t n = body_.stream->read(chunk.data(), chunk.size())) file->write(chunk.data(), n);
                body_.stream = std::move(file);
                body_.inFile = true;
            }
            body_.stream->write(data, size);
            body_.size += size;
        }

        value_type& body_;
    };
};

// --- Answer body: read from the answer's stream, compressed on the way ------

struct AnswerBody {
    struct value_type {
        ComPtr<core::IRandomAccessStream> stream;
        std::uint64_t size = 0;
        std::uint32_t encoding = host::kEncodingNone;
    };

    class writer {
    public:
        using const_buffers_type = net::const_buffer;

        template <bool isRequest, class Fields>
        writer(const http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}

        ~writer() {
            if (zlibActive_) deflateEnd(&zlib_);
        }
        writer(const writer&) = delete;
        writer& operator=(const writer&) = delete;

        void init(beast::error_code& ec) {
            ec = {};
            remaining_ = body_.size;
            if (remaining_ > 0 && !body_.stream) {
                ec = spoolError();
                return;
            }
            // Buffers as large as the body needs, at most a chunk, and not
            // zero-filled: most answers are small or empty.
            input_.allocate(static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kIoChunk)));
            if (body_.encoding == host::kEncodingNone) return;
            output_.allocate(kIoChunk);
            zlib_ = {};
            const int windowBits = body_.encoding == host::kEncodingGzip ? 15 + 16 : 15;
            if (deflateInit2(&zlib_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
                ec = spoolError();
                return;
            }
            zlibActive_ = true;
        }

        boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
            ec = {};
            try {
                return body_.encoding == host::kEncodingNone ? plain(ec) : compressed(ec);
            } catch (const std::exception& e) {
                logMessage(core::LogLevel::Error, std::string("reading an answer body failed: ") + e.what(),
                           __LINE__);
                ec = spoolError();
                return boost::none;
            }
        }

    private:
        // Reads up to one chunk of the body; 0 only at its end.
        std::size_t readChunk() {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, input_.size()));
            std::size_t got = 0;
            while (got < want) {
                const std::size_t n = body_.stream->read(input_.data() + got, want - got);
                if (n == 0) break;
                got += n;
            }
            remaining_ -= got;
            return got;
        }

        boost::optional<std::pair<const_buffers_type, bool>> plain(beast::error_code& ec) {
            if (remaining_ == 0) return boost::none;
            const std::size_t n = readChunk();
            if (n == 0) {  // the stream is shorter than the announced size
                ec = spoolError();
                return boost::none;
            }
            return std::make_pair(const_buffers_type(input_.data(), n), remaining_ > 0);
        }

        boost::optional<std::pair<const_buffers_type, bool>> compressed(beast::error_code& ec) {
            if (finished_) return boost::none;
            zlib_.next_out = reinterpret_cast<Bytef*>(output_.data());
            zlib_.avail_out = static_cast<uInt>(output_.size());
            while (zlib_.avail_out == output_.size()) {
                if (zlib_.avail_in == 0 && remaining_ > 0) {
                    const std::size_t n = readChunk();
                    if (n == 0) {
                        ec = spoolError();
                        return boost::none;
                    }
                    zlib_.next_in = reinterpret_cast<Bytef*>(input_.data());
                    zlib_.avail_in = static_cast<uInt>(n);
                }
                const int flush = remaining_ == 0 && zlib_.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH;
                const int rc = deflate(&zlib_, flush);
                if (rc == Z_STREAM_END) {
                    finished_ = true;
                    break;
                }
                if (rc != Z_OK && rc != Z_BUF_ERROR) {
                    ec = spoolError();
                    return boost::none;
                }
            }
            const std::size_t produced = output_.size() - zlib_.avail_out;
            return std::make_pair(const_buffers_type(output_.data(), produced), !finished_);
        }

        const value_type& body_;
        std::uint64_t remaining_ = 0;
        ByteBuffer input_;
        ByteBuffer output_;
        z_stream zlib_{};
        bool zlibActive_ = false;
        bool finished_ = false;
    };
};

}  // namespace zorvhost::front

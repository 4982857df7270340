// The HTTP front's reading of requests: raw bytes of a connection through
// Beast's request parser with the front's limits (header limit of the front's
// settings, body limit of the publication) and framing (transfer codings and
// Host fields refused as the front refuses them, the fields of a chunked
// trailer dropped), one request after another as on a keep-alive
// connection, which a refusal ends; each complete request becomes the host's request
// object the way the front hands it on, and is read the way the library reads
// it (path, query, headers, credentials, sync id, session, locale). The raw
// bytes are also read as a stored request.
// Input: what a client sends on one connection.
#include <algorithm>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

#include "FrontFraming.h"
#include "FuzzSupport.h"
#include "HttpFront.h"
#include "HttpRequestImpl.h"
#include "Publication.h"
#include "core/Params.h"
#include "core/Streams.h"
#include "host/Services.h"

using namespace zorvfuzz;

namespace {

namespace http = boost::beast::http;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && core::compareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

// The request as the front hands it to the handler: an absolute-form target
// becomes its path, the host's own headers are dropped, a chunked body is
// announced by its length.
bool toRequestData(http::request<http::string_body>& message, host::RequestData& data) {
    std::string target(message.target());
    if (startsWithNoCase(target, "http://") || startsWithNoCase(target, "https://")) {
        const auto slash = target.find('/', target.find("//") + 2);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    if (target.empty() || target.front() != '/') return false;  // the front answers 400
    data.method = std::string(message.method_string());
    data.target = target;
    const bool chunked = message.chunked();
    for (const auto& field : message) {
        const std::string_view name = field.name_string();
        if (startsWithNoCase(name, "Ovra-") || startsWithNoCase(name, "Ovra_")) continue;
        if (chunked && core::compareNoCase(name, "Transfer-Encoding") == 0) continue;
        data.headers.emplace_back(std::string(name), std::string(field.value()));
    }
    if (chunked) data.headers.emplace_back("Content-Length", std::to_string(message.body().size()));
    data.headers.emplace_back("Ovra-ConnectString", "File=\"infobase\";");
    if (!message.body().empty()) {
        data.body = core::create_memory_stream();
        core::write_all(data.body.get(), message.body());
        data.body->seek(0);
    }
    data.remoteAddress = "127.0.0.1";
    return true;
}

// What the library asks of a request.
void readAsTheLibraryDoes(host::IHttpRequest* request) {
    request->getUrl();
    request->getPath();
    request->getQueryString();
    request->getMethod();
    const core::ParamMap& params = request->getQueryParameters();
    for (const auto& [name, value] : params.items()) {
        ZORV_FUZZ_CHECK(params.has(name));
        core::url_decode(value);
    }
    request->getUserAgent();
    request->getAcceptEncoding();
    request->getAcceptTypes();
    request->getContentType();
    request->getCharset();
    request->getIfNoneMatch();
    request->getUser();
    request->getPassword();
    request->getResourceText();
    for (std::uint32_t id = 0; id < 16; ++id) request->getCookieHeaders(id);
    if (auto body = request->getBody()) core::read_all(body.get());

    auto* streams = core::queryService<host::IStreamService>();
    ZORV_FUZZ_CHECK(streams != nullptr);
    streams->getRequestSyncId(request);
    core::Guid session;
    streams->getRequestSessionId(request, session);
    core::NString language;
    if (request->getHeaderNarrow("Accept-Language", language)) streams->getLocaleName(language);
}

std::string bodyOf(const host::RequestData& data) {
    if (!data.body) return {};
    data.body->seek(0);
    std::string bytes = core::read_all(data.body.get());
    data.body->seek(0);
    return bytes;
}

// The stored form of a request reads back as it was written.
void checkStoredForm(const host::RequestData& data) {
    auto stored = core::create_memory_stream();
    host::writeRequestData(data, core::query<core::IOutputStream>(stored.get()).get());
    stored->seek(0);
    host::RequestData again;
    ZORV_FUZZ_CHECK(host::readRequestData(stored.get(), again));
    ZORV_FUZZ_CHECK(again.method == data.method && again.target == data.target && again.headers == data.headers &&
                    again.remoteAddress == data.remoteAddress);
    ZORV_FUZZ_CHECK(bodyOf(again) == bodyOf(data));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    const zorvhost::HttpFront::Settings settings;
    const zorvhost::Publication publication;
    const auto input = bytesOf(data, size);

    boost::beast::flat_buffer buffer;
    if (!input.empty()) {
        auto prepared = buffer.prepare(input.size());
        std::memcpy(prepared.data(), input.data(), input.size());
        buffer.commit(input.size());
    }

    // One request after another, while the bytes hold complete ones.
    for (int requests = 0; requests < 64 && buffer.size() > 0; ++requests) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(
            std::min<std::size_t>(settings.headerLimit, std::numeric_limits<std::uint32_t>::max())));
        parser.body_limit(publication.bodyLimit);
        boost::beast::error_code ec;
        std::optional<std::size_t> headerFields;  // counted when the header ends
        bool refused = false;
        while (!parser.is_done() && buffer.size() > 0) {
            const std::size_t used = parser.put(buffer.data(), ec);
            buffer.consume(used);
            if (!headerFields && parser.is_header_done()) {
                const auto& header = parser.get();
                const auto refusal = zorvhost::front::framingRefusal(header, header.version());
                ZORV_FUZZ_CHECK(refusal.status == 0 || refusal.status == 400 || refusal.status == 501);
                if (refusal.status != 0) {
                    refused = true;
                    break;
                }
                headerFields = static_cast<std::size_t>(std::distance(header.begin(), header.end()));
            }
            if (ec == http::error::need_more) {
                ec = {};
                if (used == 0) break;  // the connection would wait for more
                continue;
            }
            if (ec) break;
        }
        if (refused) break;  // the front answers and closes
        if (!parser.is_done()) {
            // The end of the connection: a request may end with it.
            if (!ec && parser.got_some()) parser.put_eof(ec);
            if (!parser.is_done()) break;
        }
        auto message = parser.release();
        if (message.chunked()) {
            ZORV_FUZZ_CHECK(headerFields.has_value());
            zorvhost::front::dropTrailerFields(message, *headerFields);
            ZORV_FUZZ_CHECK(static_cast<std::size_t>(std::distance(message.begin(), message.end())) == *headerFields);
        }
        host::RequestData requestData;
        if (!toRequestData(message, requestData)) break;
        checkStoredForm(requestData);
        auto request = host::createHttpRequest(std::move(requestData));
        readAsTheLibraryDoes(request.get());
        if (!message.keep_alive()) break;
    }

    // The same bytes as a stored request: refused or read, never read past the end.
    auto stored = core::create_memory_stream();
    core::write_all(stored.get(), input);
    stored->seek(0);
    host::RequestData fromStorage;
    if (host::readRequestData(stored.get(), fromStorage)) {
        auto request = host::createHttpRequest(std::move(fromStorage));
        readAsTheLibraryDoes(request.get());
    }
    return 0;
}

/*
 * Checks and builds the HTTP pieces that connections need around a handler's work. On the way in,
 * the framing of a request header is judged before its body is read, and the client's address is
 * taken from forwarded fields. On the way out, the field checks decide which of an answer's
 * headers may be sent, and short text answers are built for refusals and errors. The functions
 * keep no state between calls, so they need no order among themselves.
 */
#include "FrontFields.h"

#include <algorithm>

#include "LogText.h"
#include "core/Streams.h"
#include "core/Strings.h"

namespace zorvhost::front {

void logMessage(core::LogLevel level, const std::string& text, int line) {
    logText("HttpFront", level, text, line, __FILE__);
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && core::compareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

bool isHostHeader(std::string_view name) { return startsWithNoCase(name, "Ovra-") || startsWithNoCase(name, "Ovra_"); }

bool isValidFieldName(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c <= ' ' || c >= 0x7F || c == ':' || c == '(' || c == ')' || c == ',' || c == ';' || c == '"' ||
            c == '/' || c == '[' || c == ']' || c == '?' || c == '=' || c == '{' || c == '}' || c == '\\' ||
            c == '<' || c == '>' || c == '@')
            return false;
    return true;
}

// A CR or LF would end the field early and let the rest of the value pass as further header lines.
// A value of exactly 16384 bytes still passes; an empty one does too.
bool isValidFieldValue(std::string_view value) {
    if (value.size() > 16 * 1024) return false;
    for (unsigned char c : value)
        if (c == '\r' || c == '\n' || c == 0) return false;
    return true;
}

bool isFramingHeader(std::string_view name) {
    for (std::string_view own : {"Content-Length", "Transfer-Encoding", "Connection", "Keep-Alive", "Upgrade",
                                 "Trailer", "TE", "Proxy-Connection"})
        if (core::compareNoCase(name, own) == 0) return true;
    return false;
}

net::ip::address normalized(const net::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    return address;
}

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The transfer codings of the fields' values, in order: list elements
// without their parameters; empty elements are no codings.
std::vector<std::string_view> transferCodings(const std::vector<std::string_view>& values) {
    std::vector<std::string_view> codings;
    for (std::string_view value : values) {
        while (!value.empty()) {
            const auto comma = value.find(',');
            std::string_view element = value.substr(0, comma);
            value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
            element = trim(element.substr(0, element.find(';')));
            if (!element.empty()) codings.push_back(element);
        }
    }
    return codings;
}

}  // namespace

FramingRefusal framingRefusal(unsigned version, std::size_t hostFields,
                              const std::vector<std::string_view>& transferEncodings) {
    if (hostFields > 1) return {400, "The request has more than one Host field.\n"};
    if (hostFields == 0 && version >= 11) return {400, "The request has no Host field.\n"};
    if (transferEncodings.empty()) return {};
    if (version < 11) return {400, "An HTTP/1.0 request has no transfer codings.\n"};
    // The order of the checks picks the status: "chunked, gzip" gets 400 because its end is
    // unknown, while "gzip, chunked" has a known end but needs decoding, so it gets 501. A field
    // with no coding in it, such as ",", is refused with 400 as well. Only a single "chunked"
    // passes.
    const auto codings = transferCodings(transferEncodings);
    auto chunked = [](std::string_view coding) { return core::compareNoCase(coding, "chunked") == 0; };
    if (codings.empty() || !chunked(codings.back()))
        return {400, "The end of the request body is unknown: its last transfer coding is not chunked.\n"};
    if (std::count_if(codings.begin(), codings.end(), chunked) > 1)
        return {400, "The request body is chunked more than once.\n"};
    if (codings.size() > 1) return {501, "The transfer coding of the request body is not supported.\n"};
    return {};
}

std::optional<std::string> forwardedAddress(const std::vector<std::string>& values) {
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        std::string_view v(*it);
        const auto comma = v.rfind(',');
        auto last = trim(comma == std::string_view::npos ? v : v.substr(comma + 1));
        if (last.empty()) continue;
        boost::system::error_code ec;
        auto address = net::ip::make_address(last, ec);
        // An unreadable last entry ends the search: earlier entries are not tried, and the caller
        // keeps the peer's own address.
        if (ec) return std::nullopt;
        return normalized(address).to_string();
    }
    return std::nullopt;
}

host::AnswerView plainAnswer(unsigned status, std::string_view text) {
    host::AnswerView view;
    view.status = status;
    view.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}};
    view.body = core::create_memory_stream();
    core::write_all(view.body.get(), text);
    // Writing left the position at the end, and the answer body is read from the current position
    // for exactly bodySize bytes.
    view.body->seek(0);
    view.bodySize = text.size();
    return view;
}

}  // namespace zorvhost::front

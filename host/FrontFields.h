// Header fields, addresses and plain answers of the front, and its log
// records. Only the front's units include it.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "HttpAnswer.h"
#include "core/Logger.h"

namespace zorvhost::front {

namespace net = boost::asio;

void logMessage(core::LogLevel level, const std::string& text, int line);

bool startsWithNoCase(std::string_view text, std::string_view prefix);
// Ovra- headers belong to the host; "Ovra_" too, since some gateways treat '_' as '-'.
bool isHostHeader(std::string_view name);
bool isValidFieldName(std::string_view name);
bool isValidFieldValue(std::string_view value);
// Headers of an answer that the front sets itself from the answer's body and the connection.
bool isFramingHeader(std::string_view name);
// An IPv4 address mapped into IPv6 as the IPv4 address.
net::ip::address normalized(const net::ip::address& address);
// The client's address as a trusted proxy reports it: the last entry of X-Forwarded-For.
std::optional<std::string> forwardedAddress(const std::vector<std::string>& values);
// An answer of the front itself: the status and a plain text, never cached.
host::AnswerView plainAnswer(unsigned status, std::string_view text);

// Why the front refuses a request as its header frames it: the status and
// text of the answer; status 0 when the framing is sound.
struct FramingRefusal {
    unsigned status = 0;
    std::string_view text;
};
// The framing of a request header of HTTP version `version` (10, 11) with
// `hostFields` Host fields and the values of its Transfer-Encoding fields
// in order. A body is chunked or has a length: a last coding other than
// chunked leaves its end unknown, and HTTP/1.0 has no transfer codings.
FramingRefusal framingRefusal(unsigned version, std::size_t hostFields,
                              const std::vector<std::string_view>& transferEncodings);

}  // namespace zorvhost::front

// Header fields, addresses and plain answers of the front, and its log
// records. Only the front's units include it.
#pragma once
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

}  // namespace zorvhost::front

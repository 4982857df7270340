// The framing of a request header as the front reads it (Boost.Beast): its
// refusal, and the fields of a chunked trailer, which the front drops. Only
// the front's units and the front's fuzz target include it.
#pragma once
#include <cstddef>
#include <iterator>
#include <string_view>
#include <vector>

#include <boost/beast/http.hpp>

#include "FrontFields.h"

namespace zorvhost::front {

// framingRefusal of a parsed header.
inline FramingRefusal framingRefusal(const boost::beast::http::fields& header, unsigned version) {
    namespace http = boost::beast::http;
    std::size_t hosts = 0;
    std::vector<std::string_view> transferEncodings;
    for (const auto& field : header) {
        if (field.name() == http::field::host) ++hosts;
        else if (field.name() == http::field::transfer_encoding) transferEncodings.push_back(field.value());
    }
    return framingRefusal(version, hosts, transferEncodings);
}

// The parser adds the fields of a chunked trailer after those of the header,
// which were counted when the header ended: the fields past them go.
inline void dropTrailerFields(boost::beast::http::fields& fields, std::size_t headerFields) {
    auto it = fields.begin();
    for (std::size_t i = 0; i < headerFields && it != fields.end(); ++i) ++it;
    while (it != fields.end()) it = fields.erase(it);
}

}  // namespace zorvhost::front

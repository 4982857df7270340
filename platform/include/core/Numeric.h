// Decimal numbers of the platform's values (a minimal stand-in: a sign, an
// integer and a fraction of up to 18 digits each side).
#pragma once
#include <cstdint>
#include <string>

#include "core/Strings.h"

namespace core {

class Numeric {
public:
    Numeric() = default;
    Numeric(std::int64_t v) : text_(std::to_string(v)) {}

    // Reads a number from the start of the text: optional blanks, a sign,
    // digits, an optional '.' with digits. `consumed` receives the count of
    // characters used, 0 when there is no number (the value is then 0).
    static Numeric fromString(std::u16string_view text, std::size_t* consumed = nullptr);

    // The canonical text: no leading zeros, no trailing fraction zeros, "0" for zero.
    const std::string& toString() const { return text_; }
    double toDouble() const;
    std::int64_t toInt64() const;  // fraction cut off
    bool operator==(const Numeric& o) const { return text_ == o.text_; }

private:
    std::string text_ = "0";
};

}  // namespace core

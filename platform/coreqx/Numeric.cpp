// Decimal numbers kept as their canonical text.
#include "core/Numeric.h"

#include <charconv>
#include <limits>

namespace core {

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// Reads a number at the start of the text and ignores what follows: " -007.50kg" gives "-7.5" with
// `consumed` 8. Without digits the result is a default Numeric and `consumed` is 0, even if blanks
// or a sign were passed.
Numeric Numeric::fromString(std::u16string_view text, std::size_t* consumed) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    std::string integer, fraction;
    for (; i < n && isDigit(text[i]); ++i) integer.push_back(static_cast<char>(text[i]));
    // The point belongs to the number only when a digit follows it.
    if (i + 1 < n && text[i] == u'.' && isDigit(text[i + 1]))
        for (++i; i < n && isDigit(text[i]); ++i) fraction.push_back(static_cast<char>(text[i]));
    if (integer.empty() && fraction.empty()) {
        if (consumed) *consumed = 0;
        return Numeric();
    }
    if (consumed) *consumed = i;

    // For all zeros the search returns npos, which min cuts to the size, so everything goes.
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
    // For all zeros npos + 1 wraps to 0 and the fraction empties; "50" keeps "5".
    fraction.erase(std::min(fraction.find_last_not_of('0') + 1, fraction.size()));
    Numeric r;
    r.text_.clear();
    // Zero never carries a sign: "-0.00" becomes "0".
    if (negative && !(integer.empty() && fraction.empty())) r.text_.push_back('-');
    r.text_ += integer.empty() ? std::string("0") : integer;
    if (!fraction.empty()) r.text_.append(".").append(fraction);
    return r;
}

// from_chars ignores the C locale, so '.' is the decimal point everywhere.
double Numeric::toDouble() const {
    double value = 0;
    std::from_chars(text_.data(), text_.data() + text_.size(), value);
    return value;
}

// Saturates at the limits of the 64-bit range.
std::int64_t Numeric::toInt64() const {
    std::size_t i = 0;
    const bool negative = !text_.empty() && text_[0] == '-';
    if (negative) ++i;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further than the positive.
    const std::uint64_t limit = negative ? max + 1 : max;
    std::uint64_t magnitude = 0;
    // Stops at the point, so fractions are cut toward zero: "-7.9" gives -7.
    for (; i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(text_[i] - '0');
        // Tested before multiplying, so magnitude * 10 + digit cannot pass the limit or wrap.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    // The minimum is returned directly because its magnitude does not fit a positive int64_t to
    // negate.
    return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
}

}  // namespace core

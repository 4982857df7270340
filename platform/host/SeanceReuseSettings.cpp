// The reader of the reuse header of published services. The header is a list
// of `name=value` parts separated by ';' (names without regard to case,
// blanks around parts ignored): mode (0 to 3), lifetime (seconds), poolSize
// (poolValue1) and poolTimeout (poolValue2, seconds); a part it does not give
// keeps the publication's default: mode 0, lifetime 20, poolSize 5,
// poolTimeout 10. Example: "mode=2;lifetime=60;poolSize=8".
#include <array>
#include <charconv>
#include <limits>
#include <string>

#include "PlatformServices.h"
#include "core/Exception.h"
#include "coreqx/Counted.h"
#include "host/SeancePool.h"

namespace host {

namespace {

// The longest header value read.
constexpr std::size_t kMaxHeaderLength = 1024;

// The starting point of parseSettings, so a part the header leaves out keeps its value from here.
// An object that has not parsed a header yet answers these too.
constexpr SeanceReuseSettings kPublicationDefaults{kSeanceReuseNone, 20, 5, 10};

// Does not return, so the checks in parseSettings can go on to use what they have just tested.
[[noreturn]] void raiseMalformed(const WString& value, std::u16string_view reason) {
    throw core::Exception(substitute(platformText("IDS_REUSE_SETTINGS_MALFORMED",
                                                  u"The session reuse settings \"%s\" are malformed: %s"),
                                     {value, reason}));
}

// Answers a view into the same characters, without a copy: it is valid as long as the text it was
// cut from. Spaces and tabs count as blanks, line ends do not.
std::u16string_view trim(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
    return text;
}

// Takes plain decimal digits: a sign, a blank inside or an empty text is refused. Twenty digits
// are enough for the largest 64-bit value, 18446744073709551615; a larger number of the same
// length, such as 99999999999999999999, passes the length test and is refused by from_chars as
// overflowing.
bool parseNumber(std::u16string_view text, std::uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    std::string digits;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        digits.push_back(static_cast<char>(c));
    }
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size();
}

SeanceReuseSettings parseSettings(const WString& value) {
    // The message quotes the first 32 characters, so an overlong header does not make an overlong
    // error.
    if (value.size() > kMaxHeaderLength) raiseMalformed(WString(value.substr(0, 32)) + u"...", u"too long");
    SeanceReuseSettings settings = kPublicationDefaults;
    struct Part {
        std::u16string_view name;
        std::uint64_t* target;
        std::uint64_t maximum;
        bool seen = false;
    };
    // The table below stores through pointers to 64-bit numbers while settings.mode is narrower,
    // so the mode is read into this local. Its maximum is checked before the cast back at the end,
    // which therefore loses nothing.
    std::uint64_t mode = settings.mode;
    std::array<Part, 4> parts{{{u"mode", &mode, kSeanceReuseService},
                               {u"lifetime", &settings.lifetime, std::numeric_limits<std::uint64_t>::max()},
                               {u"poolSize", &settings.poolValue1, std::numeric_limits<std::uint64_t>::max()},
                               {u"poolTimeout", &settings.poolValue2, std::numeric_limits<std::uint64_t>::max()}}};
    std::u16string_view rest = value;
    while (!rest.empty()) {
        const std::size_t separator = rest.find(u';');
        const std::u16string_view text = trim(rest.substr(0, separator));
        rest = separator == std::u16string_view::npos ? std::u16string_view() : rest.substr(separator + 1);
        // Empty parts are passed over, so "mode=2;;" and a trailing ';' are accepted, and an empty
        // header gives the defaults.
        if (text.empty()) continue;
        const std::size_t equals = text.find(u'=');
        if (equals == std::u16string_view::npos) raiseMalformed(value, u"a part is not name=value");
        const std::u16string_view name = trim(text.substr(0, equals));
        Part* part = nullptr;
        for (Part& p : parts)
            if (core::compareNoCase(name, p.name) == 0) part = &p;
        if (!part) raiseMalformed(value, u"unknown name " + WString(name));
        if (part->seen) raiseMalformed(value, WString(part->name) + u" is given twice");
        std::uint64_t number = 0;
        // The text after the first '=' has to be a number as a whole: "mode=2=3" leaves "2=3",
        // which is refused. Text that is not a number gets the same message as a number past the
        // maximum.
        if (!parseNumber(trim(text.substr(equals + 1)), number) || number > part->maximum)
            raiseMalformed(value, WString(part->name) + u" is out of range");
        *part->target = number;
        part->seen = true;
    }
    settings.mode = static_cast<std::uint32_t>(mode);
    return settings;
}

// Writes the four values in a fixed order, so headers that mean the same give the same text:
// "PoolSize=8; mode=2" and "mode=2;poolSize=8" both become
// "mode=2;lifetime=20;poolSize=8;poolTimeout=10".
WString settingsText(const SeanceReuseSettings& s) {
    return WString::fromUtf8("mode=" + std::to_string(s.mode) + ";lifetime=" + std::to_string(s.lifetime) +
                             ";poolSize=" + std::to_string(s.poolValue1) +
                             ";poolTimeout=" + std::to_string(s.poolValue2));
}

class SeanceReuseSettingsObject final : public core::Counted<ISeanceReuseSettings> {
public:
    void parse(const WString& headerValue) override {
        // parseSettings throws before anything is assigned, so a malformed header leaves the
        // earlier settings and key in place.
        settings_ = parseSettings(headerValue);
        key_ = settingsText(settings_);
    }
    SeanceReuseSettings getSettings() override { return settings_; }
    void setSettings(const SeanceReuseSettings& settings) override { settings_ = settings; }
    // The text of the parsed header: settings the owner stores later do not change it.
    void getKey(WString& settingsKey) override { settingsKey = key_; }

private:
    SeanceReuseSettings settings_ = kPublicationDefaults;
    WString key_ = settingsText(kPublicationDefaults);
};

}  // namespace

core::Result createSeanceReuseSettings(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<SeanceReuseSettingsObject>(outer, iid, out);
}

}  // namespace host

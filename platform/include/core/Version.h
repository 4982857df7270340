// Four-part versions (major.minor.release.build).
#pragma once
#include <cstdint>

#include "core/Exception.h"
#include "core/Strings.h"

namespace core {

// Keeps a version as four integers that order numerically, and pairs it with an exception that
// carries the refused version and puts its text into the message.
class Version {
public:
    Version() = default;
    Version(std::int32_t major, std::int32_t minor, std::int32_t release, std::int32_t build)
        : major_(major), minor_(minor), release_(release), build_(build) {}
    // Parses "8.3.19.1229" (missing parts are 0); false for other texts.
    static bool parse(std::u16string_view text, Version& out);
    // The platform's own version, 8.3.19.1229.
    static Version getCurrentVersion();

    std::int32_t major() const { return major_; }
    std::int32_t minor() const { return minor_; }
    std::int32_t release() const { return release_; }
    std::int32_t build() const { return build_; }
    WString toString() const;
    auto operator<=>(const Version&) const = default;

private:
    std::int32_t major_ = 0, minor_ = 0, release_ = 0, build_ = 0;
};

// A version that a peer does not support.
class VersionException : public Exception {
public:
    static constexpr Guid kKind = guid("5E8A2D14-7C39-4B06-A1F5-9D3E6B2C8F70");
    // The message uses the parameter because the base is constructed before version_.
    explicit VersionException(const Version& version)
        : Exception(kKind, u"Unsupported version " + version.toString()), version_(version) {}
    const Version& version() const { return version_; }
    Exception* clone() const override { return new VersionException(*this); }
    // Throws a copy of static type VersionException; a subclass needs its own raise() and clone()
    // or its part is sliced off.
    [[noreturn]] void raise() const override { throw *this; }

private:
    Version version_;
};

}  // namespace core

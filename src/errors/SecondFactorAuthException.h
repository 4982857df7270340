// The failure of a second-factor authentication step: the exception that a
// login needing a second factor raises, continues and reports, with its
// brace-list form (it travels between components).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Component.h"
#include "core/Exception.h"
#include "core/Guid.h"
#include "core/Strings.h"
#include "errors/ListSerializable.h"

// Other components catch it by this name, in no namespace. The brace-list
// form is one list: {code,seanceId,"text",count,{"parameter",...}}; a reader
// skips items after these five, so a longer list of a later version reads.
class SecondFactorAuthException : public zorvcore::IListSerializable, public core::Exception {
public:
    static constexpr core::Guid kKind = core::guid("17EF6DDF-DF7F-481D-B419-86B782720C2B");

    // Null seance, empty text, no parameters, no description.
    explicit SecondFactorAuthException(std::uint32_t code);
    SecondFactorAuthException(const SecondFactorAuthException&) = default;
    SecondFactorAuthException(SecondFactorAuthException&&) noexcept = default;
    SecondFactorAuthException& operator=(const SecondFactorAuthException&) = default;
    SecondFactorAuthException& operator=(SecondFactorAuthException&&) noexcept = default;
    ~SecondFactorAuthException() override = default;

    void serialize(zorvcore::ListOutStreamHolder& holder) const override;
    // Reads the five items and skips the rest of the list. Any failure
    // (a malformed list, fewer items, a seance id that is no UUID, a negative
    // count or one the text cannot hold) raises core::Exception and leaves
    // the exception as it was.
    void deserialize(zorvcore::ListInStreamHolder& holder) override;

    // The brace-list form as a text, and an exception read from such a text,
    // which must hold the one list and nothing after it.
    std::string toListText() const;
    static SecondFactorAuthException fromListText(std::string_view text);
    // The exception of a component that raised the second-factor kind as a
    // plain platform exception (status in the error code, seance in the id).
    static SecondFactorAuthException fromPlatform(const core::Exception& e);
    // Rethrows a platform exception of the second-factor kind as this type,
    // any other exception as it is.
    [[noreturn]] static void rethrowAsOwn(const core::Exception& e);

    // The description when there is one; else the text of the code's message
    // key with the parameters in its "%s" places.
    core::WString message() const;
    const char* what() const noexcept override;

    core::Exception* clone() const override { return new SecondFactorAuthException(*this); }
    [[noreturn]] void raise() const override { throw *this; }

    std::uint32_t code;
    core::Guid seanceId;
    core::WString text;  // the free text of the state, or a provider's description
    std::vector<core::WString> parameters;

private:
    mutable std::string what_;
};

namespace zorvcore {

// Second-factor status codes that the web access raises itself.
inline constexpr std::uint32_t kSecondFactorFailure = 0;
inline constexpr std::uint32_t kSecondFactorNoValidAuthentication = 5;
inline constexpr std::uint32_t kSecondFactorWrongProtocol = 18;

}  // namespace zorvcore

// The failure of a second-factor authentication step: the exception that a
// login needing a second factor raises, continues and reports, its brace-list
// form (it travels between components), the table of its message keys, the
// parser of the second-factor state that clients send, and the guard that
// resets the call flag of module and form calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/Component.h"
#include "core/Exception.h"
#include "core/Guid.h"
#include "core/ListStream.h"
#include "core/Strings.h"

namespace zorvcore {

// The list stream an object writes its brace-list form to.
class ListOutStreamHolder {
public:
    explicit ListOutStreamHolder(core::ListOutStream& stream) : stream_(stream) {}
    core::ListOutStream& stream() const { return stream_; }

private:
    core::ListOutStream& stream_;
};

// The list stream an object reads its brace-list form from, with the size of
// the text that stream reads: no count read from the stream may announce more
// items than that text can hold, so a reader never reserves room for items
// that cannot be there.
class ListInStreamHolder {
public:
    ListInStreamHolder(core::ListInStream& stream, std::size_t textSize) : stream_(stream), textSize_(textSize) {}
    core::ListInStream& stream() const { return stream_; }
    std::size_t textSize() const { return textSize_; }

private:
    core::ListInStream& stream_;
    std::size_t textSize_;
};

// An object that writes itself to and reads itself from the brace-list streams.
class IListSerializable {
public:
    virtual void serialize(ListOutStreamHolder& holder) const = 0;
    virtual void deserialize(ListInStreamHolder& holder) = 0;

protected:
    ~IListSerializable() = default;
};

}  // namespace zorvcore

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

// The message key of each status code that has one (4 and 17 have none).
// Built before the module serves requests and only read afterwards.
inline const std::map<std::int32_t, std::string_view> SecondFactorMessageMap = {
    {-1, "IDS_2FA_CODE_CAN_NOT_BE_EMPTY"},
    {0, "IDS_2FA_FAIL_MSG"},
    {1, "IDS_2FA_EMPTY_STRING"},
    {2, "IDS_2FA_WRONG_CODE"},
    {3, "IDS_2FA_EMPTY_STRING"},
    {5, "IDS_2FA_NO_VALID_AUTH_FOUND"},
    {6, "IDS_2FA_NO_VALID_AUTH_FOUND"},
    {7, "IDS_2FA_NO_VALID_AUTH_FOUND"},
    {8, "IDS_2FA_AUTH_EXPIRED"},
    {9, "IDS_2FA_CODE_EXPIRED"},
    {10, "IDS_2FA_EXTERNAL_EXPIRED"},
    {11, "IDS_2FA_CONNECTION_TO_PROVIDER_FAILED"},
    {12, "IDS_2FA_FAIL_MSG"},
    {13, "IDS_2FA_EXTERNAL_NOT_PASSED"},
    {14, "IDS_2FA_TEMPLATE_NOT_FOUND"},
    {15, "IDS_2FA_AUTH_TYPE_IS_NOT_SUPPORTED"},
    {16, "IDS_2FA_FAIL_MSG"},
    {18, "IDS_OID2_CLN_WRONG_PROTOCOL"},
    {19, "IDS_2FA_PROVIDER_ERROR"},
    {20, "IDS_2FA_AUTH_REQUEST_BROKEN_URL"},
    {21, "IDS_2FA_CHECK_REQUEST_BROKEN_URL"},
};

// The message key of a code; a code without an entry has the general
// failure message, "IDS_2FA_FAIL_MSG".
std::string_view secondFactorMessageKey(std::uint32_t code);
// The text of the code's key from the module's bundle, the parameters filled
// into its "%s" places in order (a place without a parameter stays empty,
// parameters without a place are dropped); the key itself when the bundle
// has no text for it.
core::WString secondFactorMessageText(std::uint32_t code, const std::vector<core::WString>& parameters);

// Splits a second-factor state "code:seanceId:text" (further ':' belong to
// the text). The code is read as a signed decimal (no digits: 0) and kept as
// u32. Fewer than three fields, or a seance id that is no UUID, raise
// SecondFactorAuthException with kSecondFactorWrongProtocol.
void parseSecondFactorState(const core::WString& state, std::uint32_t& code, core::Guid& seanceId,
                            core::WString& text);

// The process's call-flag service: module and form calls of the client set
// the flag to 1 before their work and to 0 after it.
struct ICallFlagService : core::IUnknown {
    static constexpr core::Guid iid = core::guid("6C6017CF-8C4F-4FB9-8081-CC56EC84202F");
    virtual void setFlag(std::uint32_t flag) = 0;
};

// Sets the call flag back to 0 when the scope ends, also when an exception
// leaves it; does nothing without the service.
class CallFlagGuard {
public:
    CallFlagGuard() = default;
    CallFlagGuard(const CallFlagGuard&) = delete;
    CallFlagGuard& operator=(const CallFlagGuard&) = delete;
    ~CallFlagGuard();
};

}  // namespace zorvcore

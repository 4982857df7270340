/*
 * Carries a second-factor failure between components and turns it into a message. A failure
 * arrives as a list text, a platform exception or a client's state string; the first two become a
 * SecondFactorAuthException, the last is split into code, seance id and text. Messages are worded
 * only on request, from the code's key, the module's string for it and the parameters. Input is
 * parsed completely before a target is changed.
 */
#include "SecondFactorAuthException.h"

#include <cstdlib>

#include "PontrelException.h"

namespace {

using core::WString;

constexpr std::string_view kFailureMessageKey = "IDS_2FA_FAIL_MSG";

// Every parameter is a quoted text of at least two characters, and the
// parameters stand one ',' apart: n of them take at least 3n - 1 characters.
std::size_t maxParametersIn(std::size_t textSize) { return (textSize + 1) / 3; }

[[noreturn]] void unreadable(const std::string& reason) {
    throw core::Exception(WString::fromUtf8("The second-factor exception cannot be read: " + reason));
}

// One pass over the pattern, so a "%s" inside a parameter is not filled again. "%s of %s" with the
// single parameter "3" becomes "3 of ", and a '%' without an 's' is copied.
WString fillPlaces(const WString& pattern, const std::vector<WString>& parameters) {
    WString result;
    result.reserve(pattern.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's') {
            if (next < parameters.size()) result += parameters[next];
            ++next;
            ++i;
        } else {
            result.push_back(pattern[i]);
        }
    }
    return result;
}

std::vector<WString> splitAtColons(const WString& text) {
    std::vector<WString> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(u':', start);
        if (colon == WString::npos) {
            fields.emplace_back(text.substr(start));
            return fields;
        }
        fields.emplace_back(text.substr(start, colon - start));
        start = colon + 1;
    }
}

}  // namespace

SecondFactorAuthException::SecondFactorAuthException(std::uint32_t code)
    : core::Exception(kKind, WString()), code(code) {}

// deserialize() depends on this order of items. The base class's description is not written, so an
// exception from fromListText() words its message from the code.
void SecondFactorAuthException::serialize(zorvcore::ListOutStreamHolder& holder) const {
    core::ListOutStream& list = holder.stream();
    list.beginList();
    list.writeU32(code);
    list.writeGuid(seanceId);
    list.writeString(text);
    list.writeI32(static_cast<std::int32_t>(parameters.size()));
    list.beginList();
    for (const WString& parameter : parameters) list.writeString(parameter);
    list.endList();
    list.endList();
}

void SecondFactorAuthException::deserialize(zorvcore::ListInStreamHolder& holder) {
    core::ListInStream& list = holder.stream();
    list.beginList();
    const std::uint32_t readCode = list.readU32();
    const core::Guid readSeanceId = list.readGuid();
    WString readText = list.readString();
    const std::int32_t count = list.readI32();
    // The sign is tested before the cast below, which would turn a negative count into a huge one.
    // For a text of 100 characters the limit is 101 / 3 = 33 parameters.
    if (count < 0) unreadable("negative parameter count " + std::to_string(count));
    if (static_cast<std::size_t>(count) > maxParametersIn(holder.textSize()))
        unreadable("parameter count " + std::to_string(count) + " exceeds what " +
                   std::to_string(holder.textSize()) + " characters can hold");
    std::vector<WString> readParameters;
    readParameters.reserve(static_cast<std::size_t>(count));
    list.beginList();
    for (std::int32_t i = 0; i < count; ++i) readParameters.push_back(list.readString());
    list.endList();
    // Items of a later version after the five.
    list.endList();

    // Holding the items in locals until the list is closed keeps the object unchanged on failure.
    // what_ still has the message of the old values, so it is emptied.
    code = readCode;
    seanceId = readSeanceId;
    text = std::move(readText);
    parameters = std::move(readParameters);
    what_.clear();
}

std::string SecondFactorAuthException::toListText() const {
    core::ListOutStream list;
    zorvcore::ListOutStreamHolder holder(list);
    serialize(holder);
    return list.text();
}

SecondFactorAuthException SecondFactorAuthException::fromListText(std::string_view text) {
    core::ListInStream list(text);
    zorvcore::ListInStreamHolder holder(list, text.size());
    SecondFactorAuthException read(0);
    read.deserialize(holder);
    if (!list.atListEnd()) unreadable("text follows the list");
    return read;
}

SecondFactorAuthException SecondFactorAuthException::fromPlatform(const core::Exception& e) {
    SecondFactorAuthException own(static_cast<std::uint32_t>(e.errorCode()));
    own.seanceId = e.id();
    // The description goes into text, not into the new exception's own description, so message()
    // still words the failure from the code.
    own.text = e.description();
    return own;
}

void SecondFactorAuthException::rethrowAsOwn(const core::Exception& e) {
    // An exception that already has this type skips the conversion, which would lose its
    // parameters. raise() throws the object's real type, whereas "throw e" would cut it down to
    // core::Exception.
    if (e.kind() == kKind && !dynamic_cast<const SecondFactorAuthException*>(&e)) throw fromPlatform(e);
    e.raise();
    std::abort();  // raise() never returns
}

WString SecondFactorAuthException::message() const {
    if (!description().empty()) return description();
    return zorvcore::secondFactorMessageText(code, parameters);
}

const char* SecondFactorAuthException::what() const noexcept {
    try {
        // The member keeps the returned characters alive, but the next call rewrites it, so an
        // earlier pointer may then be invalid. Calls on one object from several threads must not
        // overlap.
        what_ = message().toUtf8();
        return what_.c_str();
    } catch (...) {
        // No memory for the text: the kind of failure still tells something.
        return "second-factor authentication failed";
    }
}

namespace zorvcore {

std::string_view secondFactorMessageKey(std::uint32_t code) {
    // The cast lets the unsigned code 0xFFFFFFFF find the entry for -1.
    const auto found = SecondFactorMessageMap.find(static_cast<std::int32_t>(code));
    return found == SecondFactorMessageMap.end() ? kFailureMessageKey : found->second;
}

WString secondFactorMessageText(std::uint32_t code, const std::vector<WString>& parameters) {
    const std::string_view key = secondFactorMessageKey(code);
    const WString pattern = loadModuleString(key);
    if (pattern.empty()) return WString::fromUtf8(key);
    return fillPlaces(pattern, parameters);
}

void parseSecondFactorState(const WString& state, std::uint32_t& code, core::Guid& seanceId, WString& text) {
    std::vector<WString> fields = splitAtColons(state);
    if (fields.size() < 3) throw SecondFactorAuthException(kSecondFactorWrongProtocol);
    core::Guid parsedId;
    if (!core::from_string(std::u16string_view(fields[1]), parsedId))
        throw SecondFactorAuthException(kSecondFactorWrongProtocol);
    WString joined = std::move(fields[2]);
    // Puts back the colons that belong to the text: "5:id:a:b" splits into four fields, and the
    // last two become "a:b" again. The output arguments are set only after this, so a rejected
    // state leaves them alone.
    for (std::size_t i = 3; i < fields.size(); ++i) {
        joined.push_back(u':');
        joined += fields[i];
    }
    code = static_cast<std::uint32_t>(core::string_tol(fields[0]));
    seanceId = parsedId;
    text = std::move(joined);
}

// The guard only resets the flag; setting it to 1 is left to the code that opens the scope.
CallFlagGuard::~CallFlagGuard() {
    try {
        if (auto* service = core::queryService<ICallFlagService>()) service->setFlag(0);
    } catch (...) {
        // A destructor that runs while an exception leaves the scope must not
        // raise another; the service's failure has nowhere to go.
    }
}

}  // namespace zorvcore

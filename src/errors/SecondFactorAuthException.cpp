/*
 * Carries a second-factor failure between components as a brace list, and turns plain platform
 * exceptions of the same kind into this type. Writing and reading go through the same holders and
 * must keep the same item order. The message shown is worked out on demand from the description
 * or, failing that, from the code and parameters.
 */
#include "errors/SecondFactorAuthException.h"

#include <cstdlib>

#include "errors/SecondFactorMessageMap.h"

namespace {

using core::WString;

// Every parameter is a quoted text of at least two characters, and the
// parameters stand one ',' apart: n of them take at least 3n - 1 characters.
std::size_t maxParametersIn(std::size_t textSize) { return (textSize + 1) / 3; }

[[noreturn]] void unreadable(const std::string& reason) {
    throw core::Exception(WString::fromUtf8("The second-factor exception cannot be read: " + reason));
}

}  // namespace

SecondFactorAuthException::SecondFactorAuthException(std::uint32_t code)
    : core::Exception(kKind, WString()), code(code) {}

void SecondFactorAuthException::serialize(zorvcore::ListOutStreamHolder& holder) const {
    core::ListOutStream& list = holder.stream();
    list.beginList();
    list.writeU32(code);
    list.writeGuid(seanceId);
    list.writeString(text);
    // The count precedes the nested list because the reader checks it and reserves room before it
    // reads any parameter.
    list.writeI32(static_cast<std::int32_t>(parameters.size()));
    list.beginList();
    for (const WString& parameter : parameters) list.writeString(parameter);
    list.endList();
    list.endList();
}

void SecondFactorAuthException::deserialize(zorvcore::ListInStreamHolder& holder) {
    core::ListInStream& list = holder.stream();
    list.beginList();
    // Everything is read into locals first, so a throw at any point leaves the members untouched.
    const std::uint32_t readCode = list.readU32();
    const core::Guid readSeanceId = list.readGuid();
    WString readText = list.readString();
    const std::int32_t count = list.readI32();
    if (count < 0) unreadable("negative parameter count " + std::to_string(count));
    // For example, 8 characters allow (8 + 1) / 3 = 3 parameters, just enough for three empty
    // quoted texts and two commas; a count of 4 is refused before the reserve.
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

    code = readCode;
    seanceId = readSeanceId;
    text = std::move(readText);
    parameters = std::move(readParameters);
    // The cached text belonged to the old values; what() builds it again.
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

// The description moves into text and is not set on the new object, so message() goes by the code.
// No parameters are carried over.
SecondFactorAuthException SecondFactorAuthException::fromPlatform(const core::Exception& e) {
    SecondFactorAuthException own(static_cast<std::uint32_t>(e.errorCode()));
    own.seanceId = e.id();
    own.text = e.description();
    return own;
}

void SecondFactorAuthException::rethrowAsOwn(const core::Exception& e) {
    // An exception that already has this type goes to raise() instead, because converting it would
    // lose its parameters.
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
        // The text is kept in a member so that the returned pointer outlives this call; a later
        // what() or deserialize() on the same object may invalidate it.
        what_ = message().toUtf8();
        return what_.c_str();
    } catch (...) {
        // No memory for the text: the kind of failure still tells something.
        return "second-factor authentication failed";
    }
}


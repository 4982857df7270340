// What a login asks of the platform beside the infobase context: the second
// factor, the client's screen and client objects, cookies, the user-agent
// description, the secured-password exchange and the JSON component.
#pragma once
#include <cstdint>

#include "core/Component.h"
#include "core/Exception.h"
#include "core/Streams.h"
#include "core/Strings.h"
#include "host/InfoBase.h"

namespace host {

// The kind of the system's second-factor exception. A component that cannot
// raise the system's own type raises core::Exception of this kind (made by
// makeSecondFactorException): the error code is the second-factor status,
// the id the seance it belongs to and the description its text; the system
// turns it into its own exception where it receives it.
inline constexpr Guid kSecondFactorExceptionKind = core::guid("17EF6DDF-DF7F-481D-B419-86B782720C2B");
inline core::Exception makeSecondFactorException(std::uint32_t code, const Guid& seanceId, const WString& text) {
    core::Exception e(kSecondFactorExceptionKind, text, nullptr, seanceId);
    e.setErrorCode(static_cast<std::int32_t>(code));
    return e;
}

// The second factor of the users who have one (a process service). Each
// operation raises the second-factor exception on failure.
struct ISecondFactorService : core::IUnknown {
    static constexpr Guid iid = core::guid("26C45181-F72B-4BCD-B5DE-737A8990BC98");
    // Whether the attached seance's user authenticates with a second factor.
    virtual bool hasSecondFactorAuthentication(IInfoBaseContext* context) = 0;
    // Checks the code of the seance's pending second factor; on success the
    // user record's second-factor state becomes 1 (nothing to do).
    virtual void performSecondFactor(IInfoBaseContext* context, ContextInfoRecord& userInfo, const WString& code) = 0;
    virtual void resetSecondFactor(IInfoBaseContext* context, ContextInfoRecord& userInfo) = 0;
    // Makes the seance's second factor pending for the user of the record.
    virtual void prepareSecondFactor(IInfoBaseContext* context, ContextInfoRecord& userInfo) = 0;
};

// The compatibility value of a configuration (a process service).
struct ICompatibilityService : core::IUnknown {
    static constexpr Guid iid = core::guid("B1C6A8A5-BC9F-11D4-9437-004095E12FC7");
    virtual std::uint32_t getCompatibilityValue(core::IUnknown* configuration) = 0;
};

// The client's screen.
struct DisplayParams {
    std::int32_t dppx = 0;
    std::int32_t dppy = 0;
    WString dpps;
    std::int32_t dppw = 0;
    std::int32_t dpph = 0;
};
// Takes the client's screen parameters (a process service; may be absent).
struct IDisplayParamsService : core::IUnknown {
    static constexpr Guid iid = core::guid("59F8D0C1-DF16-4E2E-A09C-D4039C6E5A7A");
    virtual void setDisplayParams(const DisplayParams& params) = 0;
    // The two display values of the session; false when it has none.
    virtual bool getDisplayValues(std::int32_t& first, std::int32_t& second) = 0;
};
// Takes the screen width in characters (a process service; may be absent).
struct IScreenWidthService : core::IUnknown {
    static constexpr Guid iid = core::guid("A7330724-0C11-4C3D-97AB-83B6B8D5E2DD");
    virtual void setScreenWidth(std::int32_t width) = 0;
};

// The object of a client application instance.
struct IClientObject : core::IUnknown {
    static constexpr Guid iid = core::guid("A3155A8D-52C5-4EF4-BE73-ECCF77D7784A");
};
// Gives the object of a client by its id.
struct IClientParamsService : core::IUnknown {
    static constexpr Guid iid = core::guid("B838553D-F015-4D86-9D56-276F01305BA0");
    static constexpr Guid clsid = core::guid("FC01B5DF-97FE-449B-83D4-218A090E681E");
    virtual void getClientObject(ComPtr<core::IUnknown>& object, const Guid& clientId) = 0;
};

// An operating-system authentication of a connection that waits for the
// client's next step (the connection's named object "SSPI_Require").
struct ISspiPendingLogin : core::IUnknown {
    static constexpr Guid iid = core::guid("A0FFC711-126A-476C-A52F-5BFC26409CC2");
    virtual Guid getSeanceId() = 0;
    virtual void setDebugSettings(const SeanceDebugSettings* settings) = 0;
};

// A description of a client by its user agent (a process service).
struct IUserAgentInfoService : core::IUnknown {
    static constexpr Guid iid = core::guid("BC33F844-A76C-43EA-96D7-B4A66672F85B");
    virtual void describeUserAgent(WString& description, const WString& userAgent, std::uint32_t version) = 0;
    // An error record of a session: its severity (5: an object the client
    // named is not there), where it was noticed and the name concerned.
    virtual void logError(std::int32_t severity, int line, const char* file, const Guid& sessionId,
                          const NString& name) {
        (void)severity, (void)line, (void)file, (void)sessionId, (void)name;
    }
};

// A Set-Cookie header made by the platform.
struct ICookie : core::IUnknown {
    static constexpr Guid iid = core::guid("E40E9B99-B69F-4F43-8FE3-A07512F2B84E");
    static constexpr Guid clsid = core::guid("74FCDA8C-8762-4855-8675-FBEB3E99E020");
    virtual void setNameValue(const WString& name, const WString& value) = 0;
    virtual void applyDefaults() = 0;
    virtual void setPath(const WString& path) = 0;
    virtual void getHeaderText(WString& text) = 0;
};

// Seance data keys of a login (16-byte keys of the seance's settings storage).
inline constexpr Guid kClientVersionKey = core::guid("C5C6DF22-CA3B-45C4-ACBF-1F49F395D608");
inline constexpr Guid kDownloadUrlKey = core::guid("8F4E9CB8-929B-4259-8755-44AD63A1F599");
inline constexpr Guid kClientObjectKey = core::guid("C4F52F72-E5DE-404A-983C-293DC654A197");
inline constexpr Guid kUserAgentKey = core::guid("7477C3EB-C227-4D53-8818-D9C72CDBA877");

}  // namespace host

namespace json {

using core::Guid;
using core::WString;

// Malformed JSON text.
class JSONReaderException : public core::Exception {
public:
    static constexpr Guid kKind = core::guid("8C3E1F57-2A94-4D6B-B0E8-5F7A3C9D1B26");
    explicit JSONReaderException(const WString& description) : core::Exception(kKind, description) {}
    core::Exception* clone() const override { return new JSONReaderException(*this); }
    [[noreturn]] void raise() const override { throw *this; }
};

// A text reader over a stream in a charset.
struct ITextReader : core::IUnknown {
    static constexpr Guid iid = core::guid("4B9E2C71-6D38-4F05-A1C7-3E8D5B0F9A62");
    static constexpr Guid clsid = core::guid("F8A39494-A362-4DB8-BFB0-3664BD87A690");
    // Reads the stream from its current position; an unknown charset raises JSONReaderException.
    virtual void open(core::IRandomAccessStream* stream, const WString& charset) = 0;
};

enum JsonTokenType : std::int32_t {
    kTokenNone = 0,
    kTokenEndOfText = 1,
    kTokenStartObject = 2,
    kTokenEndObject = 3,
    kTokenStartArray = 4,
    kTokenEndArray = 5,
    kTokenPropertyName = 6,
    kTokenString = 7,
    kTokenNumber = 8,
    kTokenBoolean = 9,
    kTokenNull = 10,
};

// A streaming reader of JSON tokens over a text reader. Malformed text, or
// text beyond the reader's size and depth bounds, raises JSONReaderException.
struct IJsonReader : core::IUnknown {
    static constexpr Guid iid = core::guid("3A429090-AE17-4591-A043-032EA6C19A21");
    static constexpr Guid clsid = core::guid("A8389E0A-B973-49B2-B9EB-F3B26C2B8DEA");
    virtual void open(ITextReader* text) = 0;
    // Moves to the next token; false when there is none.
    virtual bool read() = 0;
    virtual JsonTokenType tokenType() = 0;
    // The name of the current property token.
    virtual WString propertyName() = 0;
    // The text of the current string, number or boolean token.
    virtual WString stringValue() = 0;
};

// Settings of the JSON answers.
struct JsonWriterSettings {
    std::uint8_t newLines = 1;
    WString indent;
    std::uint64_t escaping = 3;
    std::uint32_t bufferSize = 256;
    std::uint16_t flags = 1;
};

// A JSON writer over an answer's body.
struct IJsonWriter : core::IUnknown {
    static constexpr Guid iid = core::guid("6F1D8A34-9C27-4E50-B3A6-D2E7F1C08B95");
    static constexpr Guid clsid = core::guid("2E8B5C19-7F43-4A6D-9E02-B1C4D7A3F658");
    virtual void open(core::IOutputStream* body, const WString& charset, const JsonWriterSettings& settings) = 0;
    virtual void startObject() = 0;
    virtual void endObject() = 0;
    virtual void startArray() = 0;
    virtual void endArray() = 0;
    virtual void propertyName(const WString& name) = 0;
    virtual void stringValue(const WString& value) = 0;
    virtual void numberValue(double value) = 0;
    virtual void booleanValue(bool value) = 0;
    virtual void close() = 0;
    virtual void flush() = 0;
};

}  // namespace json

// Services of the host process reached by interface or class id.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "core/Component.h"
#include "core/Exception.h"
#include "core/Params.h"
#include "core/Streams.h"
#include "host/Http.h"
#include "host/InfoBase.h"
#include "components/Xml.h"

namespace host {

// Formats the texts of resource-server statuses.
struct IPontrelMessageService : core::IUnknown {
    static constexpr Guid iid = core::guid("63D4E99C-19D1-4D1B-BCD0-035AFCDAD31C");
    static constexpr Guid clsid = core::guid("628F12F7-09B8-49EA-942A-2D9CDFFF97F9");
    virtual WString formatMessage(std::int32_t status, std::uint32_t method, const WString& path,
                                  const WString& message) = 0;
    virtual WString formatStatusMessage(std::int32_t status, const WString& message) = 0;
};

struct ITechLogEvent;

// Per-request context of the process: events of the technological log,
// per-thread context objects and exception reports.
struct IProcessContextService : core::IUnknown {
    static constexpr Guid iid = core::guid("1C5A8E37-6B2D-4F90-A3E4-7D81B9C2F056");
    // A new event of the technological log; written by writeEvent.
    virtual ComPtr<ITechLogEvent> openEvent(const WString& name, std::uint32_t flags1, std::uint32_t flags2) = 0;
    virtual void writeEvent(ITechLogEvent* event, std::uint32_t flags1, std::uint32_t flags2) = 0;
    virtual void flushEvents() = 0;
    // The current thread's context object in a slot (null clears it).
    virtual void setCurrentContext(std::uint32_t slot, core::IUnknown* object) = 0;
    virtual ComPtr<core::IUnknown> getCurrentContext(std::uint32_t slot) = 0;
    virtual void reportException(const core::Exception& e, int line, const char* file, bool flag) = 0;
};
// The slot of the per-thread context that holds the object of the call the
// thread runs (an object of class ICallScope::clsid).
inline constexpr std::uint32_t kCallScopeContextSlot = 1;
// The slot of the per-thread context that holds the connection (an object
// answering IConnection) of the request the thread serves; whoever moves a
// call to another thread carries it along.
inline constexpr std::uint32_t kConnectionContextSlot = 2;

// Digest of bytes and texts for entity tags.
struct IHashCalculator : core::IUnknown {
    static constexpr Guid iid = core::guid("0BAB5781-51AA-4BDB-A109-3E5673BFEA2F");
    static constexpr Guid clsid = core::guid("8925EFBF-D993-445C-A9F8-E1BE3C6C4130");
    virtual void addBytes(const void* data, std::size_t size) = 0;
    virtual void addText(const WString& text) = 0;
    virtual std::array<std::uint8_t, 16> getDigest() = 0;
};

// Chooses the content encoding of an answer.
struct ICompressionNegotiator : core::IUnknown {
    static constexpr Guid iid = core::guid("B7D23481-EC61-48B6-90CE-04F3618FA0D6");
    static constexpr Guid clsid = core::guid("0909B653-B044-4496-AA41-15659979DCA7");
    virtual bool acceptsEncoding(const WString& userAgent, std::uint32_t encoding) = 0;
    virtual std::uint32_t negotiateEncoding(std::uint64_t acceptedEncodings) = 0;
};


// The 24-byte record of the runtime environment, then the two flags that
// the connection opener adds.
struct RuntimeConnectionRecord {
    std::array<std::uint8_t, 24> runtime{};
    bool flagA = false;
    bool always = true;
};

// The platform's runtime environment.
struct IRuntimeEnvironment : core::IUnknown {
    static constexpr Guid iid = core::guid("F7399BD5-100E-4D0A-A5CE-F97810ACFEE9");
    // Opens a connection to the infobase that the connect string names (a
    // file infobase: `File="<directory>"`); raises the back end's
    // InfoBaseException when it cannot be opened.
    virtual void openConnection(ComPtr<IInfoBaseContext>& connection, const WString& connectString,
                                std::uint32_t reserved1, const WString& applicationName, bool reserved2,
                                std::int32_t code, const RuntimeConnectionRecord& record, bool flagB,
                                core::IUnknown* tracker, std::uint32_t reserved3, const SeanceDebugSettings& debug,
                                bool reserved4, std::uint32_t reserved5, const Guid* seanceId, std::uint32_t reserved6,
                                std::uint32_t platformVersion) = 0;
    // Fills the runtime record handed to openConnection.
    virtual void fillRuntimeRecord(std::array<std::uint8_t, 24>& record) = 0;
    virtual WString getMessageText(std::int32_t code, const WString& argument) = 0;
    // One step of the secured-password exchange: the answer for the client
    // and the new phase (1: the client must answer again; 2 and 3: the user
    // is established, 3 with a second factor to check). A platform without
    // the exchange raises the back end's InfoBaseException 7 (not available).
    virtual void exchangeSecuredPassword(WString& answer, const WString& request, IInfoBaseContext* context, bool flag,
                                         std::uint32_t& phase, ContextInfoRecord& userInfo, WString& password) {
        (void)answer, (void)request, (void)context, (void)flag, (void)phase, (void)userInfo, (void)password;
        throw backend::InfoBaseException(7, u"The secured-password exchange is not available");
    }
    // The infobase context of the calling thread; null when none.
    virtual ComPtr<IInfoBaseContext> getCurrentInfoBaseContext() { return nullptr; }
    // Makes the connection the current one of the calling thread's process
    // (getCurrentInfoBaseContext); null clears it. An environment that keeps
    // none ignores it.
    virtual void setCurrentConnection(IInfoBaseContext* connection) { (void)connection; }
    // The process serves the application "VuzOzevivAzuzuzivo".
    virtual void setVuzOzevivAzuzuzivoApplication() {}
};

// A converter of characters for query texts.
enum class CharConverter { Utf8 };

// The platform's stream service.
struct IStreamService : core::IUnknown {
    static constexpr Guid iid = core::guid("0E1AEC8E-CC2D-4530-81B6-FFB6CFC47A02");
    static constexpr Guid clsid = core::guid("1FACCD18-63BA-467E-847B-1C943EEB9BC4");
    // A streaming reader of the request body's XML (null without a body); the
    // reader also answers kebo::IFactorySource.
    virtual ComPtr<xml2::IXmlReader> openRequestReader(core::IUnknown* keboSource, IHttpRequest* request) = 0;
    // A streaming writer of XML into the answer's body (UTF-8); it also
    // answers kebo::IFactorySource. Sets the content type text/xml; charset=utf-8.
    virtual ComPtr<xml2::IXmlWriter> openResponseWriter(core::IUnknown* keboSource, IHttpRequest* request,
                                                        IHttpResponse* response) = 0;
    // Content encoding negotiated from the accepted encodings and the user
    // agent; the entity tag as ETag (quoted) when given; the cache policy when
    // given. A status of 304 answers without a body.
    virtual void prepareResponse(IHttpResponse* response, std::uint32_t method, std::uint64_t acceptEncoding,
                                 const WString& userAgent, const WString* entityTag,
                                 const ResponseCachePolicy* policy) = 0;
    // Renders an exception into an error answer: its HTTP status (0 and the
    // negative internal codes of host/InternalErrorCode.h answer 500 with the
    // code in the header "zorv-error-code"), "text/plain; charset=utf-8", the
    // description as body. Replaces whatever the answer held.
    virtual void writeExceptionResponse(IHttpResponse* response, const core::Exception& e) = 0;
    // The synchronisation id of an ordered request: the header
    // "zorv-request-sync-id" as a plain signed 32-bit decimal (digits with an
    // optional leading '-', nothing around them); -1 when absent, and also
    // when malformed, which `malformed` then tells.
    virtual std::int32_t getRequestSyncId(IHttpRequest* request, bool& malformed) = 0;
    std::int32_t getRequestSyncId(IHttpRequest* request) {
        bool malformed = false;
        return getRequestSyncId(request, malformed);
    }
    // The seance id the request names (header "zorv-session"); unchanged when none or malformed.
    virtual void getRequestSessionId(IHttpRequest* request, Guid& sessionId) = 0;
    // The locale name of the request's locale header ("ru-RU,ru;q=0.9" gives "ru_RU"); empty when none.
    virtual WString getLocaleName(const NString& header) = 0;
    // Hooks around a request in a seance; onRequestStart answers whether onRequestEnd is wanted.
    virtual bool onRequestStart(IHttpRequest* request, IHttpResponse* response) = 0;
    virtual void onRequestEnd(IHttpRequest* request, IHttpResponse* response) = 0;
    // The URL query of the parameters, each name and value percent-encoded in the converter's encoding.
    virtual void buildQueryText(WString& result, const core::ParamMap& params, CharConverter converter) = 0;
    // Whether the seances of a client application keep the client's user agent.
    virtual bool keepsUserAgent(const WString& applicationName) {
        (void)applicationName;
        return false;
    }
    // The format, of the media types offered, that the service writes for
    // the user agent; empty when it writes none of them.
    virtual WString negotiateTextFormat(const std::vector<WString>& offered, const WString& userAgent) {
        (void)offered, (void)userAgent;
        return {};
    }
    // A writer of the negotiated format into the body: the elements,
    // attributes and texts written to it come out in that format when it is
    // closed. It answers kebo::IFactorySource. Null for a format it does not write.
    virtual ComPtr<xml2::IXmlWriter> openTextWriter(const WString& format, core::IUnknown* keboSource,
                                                    core::IOutputStream* body, core::IUnknown* requestValue,
                                                    const WString& text) {
        (void)format, (void)keboSource, (void)body, (void)requestValue, (void)text;
        return nullptr;
    }

    // Whether the client application of the name is the web client.
    virtual bool isWebClientApplication(const WString& applicationName) {
        (void)applicationName;
        return false;
    }
    // The operating-system code of the client the user agent names (0: not known).
    virtual std::int32_t getClientOperatingSystem(const WString& userAgent) {
        (void)userAgent;
        return 0;
    }
};

}  // namespace host

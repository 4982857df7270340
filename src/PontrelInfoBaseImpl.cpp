/*
 * Takes an HTTP request addressed to an infobase and produces its answer. The entry points wrap
 * the request in a call object, which finds the server for the path, runs it and turns most
 * failures into answers with a status. For a POST numbered within a seance, the call compares sync
 * ids to decide whether to run, replay or refuse it, and stores the answer in the seance's
 * settings storage so that a repeat can be replayed. The thread's resource locale and the
 * registry's base location are changed for the request and put back afterwards, so both steps must
 * stay paired.
 */
#include "PontrelInfoBaseImpl.h"

#include <new>

#include "PontrelException.h"
#include "RequestContext.h"
#include "RequestUtilities.h"
#include "SecondFactorAuthException.h"
#include "components/Backend.h"
#include "core/Logger.h"
#include "core/Params.h"
#include "core/ResourceBundle.h"
#include "core/Value.h"
#include "host/Registry.h"
#include "host/Services.h"

namespace zorvcore {
namespace {

constexpr const char* kUnit = "PontrelInfoBaseImpl";
// Storage keys: moveUserMessages and setRefreshCookies must use the same one for the message list,
// or messages kept by one request are not found by the next.
constexpr Guid kMessageListKey = core::guid("9860F361-4060-4B54-89F4-905F4A9DB8C0");
constexpr Guid kPredefinedCacheKey = core::guid("B3C966FB-AF73-41DC-A655-04D3F3989724");
constexpr Guid kStackOverflowWrapperKind = core::guid("F08D92F8-9EB2-4E19-9DD9-977D907CEC2D");
// The slot of the process context that holds the call's scope object; call fills it at the start
// and CallEnd clears it.
constexpr std::uint32_t kCallScopeSlot = 1;

core::RODE_LoggerBase& supportLogger() { return core::RODE_LoggerBase::get("InfoBasePontrelSupport"); }
core::RODE_LoggerBase& callLogger() { return core::RODE_LoggerBase::get("InfoBasePontrelCallable"); }

host::IStreamService* streamService() { return core::queryService<host::IStreamService>(); }
host::IProcessContextService* processContext() { return core::queryService<host::IProcessContextService>(); }

template <class I>
core::ComPtr<I> require(core::IUnknown* object, int line) {
    // The line comes from the caller, so the exception names the place that needed the interface
    // and not this helper.
    auto result = core::query<I>(object);
    if (!result) throw core::IllegalArgumentException(kModuleName, line, kUnit, "request offers IHttpRequest");
    return result;
}

// The provider of the host's call handler, as the call object sees it. The
// wrapper that acceptRequest makes tells the handler when the call no longer
// needs it.
class CallHandlerWrapper : public CountedObject<zorv::IInfoBaseContextProvider> {
public:
    CallHandlerWrapper(zorv::IInfoBaseCallHandler* handler, bool notifyRelease)
        : handler_(handler), notifyRelease_(notifyRelease) {}
    ~CallHandlerWrapper() override {
        // Runs when the last reference to the wrapper goes. handler_ still holds its own reference
        // here, because members are destroyed after the destructor's body.
        if (notifyRelease_ && handler_) handler_->callReleased();
    }
    core::ComPtr<host::IInfoBaseContext> getInfoBaseContext() override { return handler_->getInfoBaseContext(); }

private:
    core::ComPtr<zorv::IInfoBaseCallHandler> handler_;
    bool notifyRelease_;
};

core::ComPtr<zorv::IInfoBaseContextProvider> wrapHandler(zorv::IInfoBaseCallHandler* handler, bool notifyRelease) {
    return core::ComPtr<zorv::IInfoBaseContextProvider>(new CallHandlerWrapper(handler, notifyRelease));
}

void traceDeferred(const char16_t* function, host::IInfoBaseContext* context, std::int32_t syncId,
                   const WString& callIdText) {
    auto& log = supportLogger();
    // Leaves before the property texts are built, so the conversions cost nothing while tracing is
    // off.
    if (!log.isTraceEnabled()) return;
    const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, function},
                                            {u"sessionId", core::to_string(context->currentSeanceId())},
                                            {u"syncId", core::toWString(syncId)},
                                            {u"callId", callIdText}};
    log.log(core::LogLevel::Trace, properties, std::size(properties), nullptr, __LINE__, kUnit);
}

// Every failure that becomes an answer is an exception with a status.
core::ComPtr<host::ICallResponse> answerWith(host::IResponseFactory* factory, std::int32_t status,
                                             host::IHttpRequest* request, const core::Exception* cause) {
    PontrelException wrapper(status, request, {}, cause ? exceptionObject(*cause) : nullptr);
    return writeExceptionResponse(factory, wrapper);
}

// The failure ladder of the service's entry points, for the failure being
// handled: what the host must see passes on, the rest becomes an answer.
core::ComPtr<host::ICallResponse> answerEntryFailure(host::IResponseFactory* factory, host::IHttpRequest* request,
                                                     std::int32_t otherStatus, bool reportOther) {
    try {
        // Rethrows the exception being handled, so this function may be called only from within a
        // catch block; with no current exception a bare throw ends in std::terminate. Exceptions
        // outside the core::Exception family match no handler and go on to the caller.
        throw;
    } catch (const backend::BadServerContextException& e) {
        reportException(e, __LINE__, kUnit);
        throw;
    } catch (const backend::RemoteInterfaceException& e) {
        reportException(e, __LINE__, kUnit);
        // Code 3 is rethrown to the host, other codes become an answer; mapFailure keeps the same
        // rule and the two should change together.
        if (e.code() == 3) throw;
        return answerWith(factory, 0, request, &e);
    } catch (const backend::DataBaseException& e) {
        reportException(e, __LINE__, kUnit);
        // Code 21 likewise passes on to the host, as it does in mapFailure.
        if (e.code() == 21) throw;
        return answerWith(factory, 0, request, &e);
    } catch (const core::Exception& e) {
        // acceptRequest asks for this report; executeCallMapped does not, and there a general
        // failure is only answered.
        if (reportOther) reportException(e, __LINE__, kUnit);
        return answerWith(factory, otherStatus, request, &e);
    }
}

}  // namespace

ZORV_CLASS_RECORD(infoBaseSupport, &CLSID_InfoBasePontrelSupport, &createNotAggregatable<InfoBasePontrelSupport>,
                  core::kClassKindUncounted)

InfoBasePontrelSupport& infoBaseService() {
    // Built on the first call; the language guarantees that this initialisation runs once even
    // when several threads arrive together.
    static InfoBasePontrelSupport service;
    return service;
}

// --- request helpers --------------------------------------------------------

BaseLocationState applyBaseLocation(host::IHttpRequest* request) {
    BaseLocationState state;
    WString location;
    auto* registry = core::queryService<host::IResourceRegistry>();
    if (registry && request->getHeader("Ovra-BaseLocation", location)) {
        // The setter hands back the value it replaces, which restoreBaseLocation later puts back.
        // set is raised only after the change, so a request without the header restores nothing
        // and leaves the location alone.
        state.previous = registry->setBaseLocation(core::url_decode(location, false));
        state.set = true;
    }
    return state;
}

void restoreBaseLocation(const BaseLocationState& state) {
    if (!state.set) return;
    if (auto* registry = core::queryService<host::IResourceRegistry>()) registry->setBaseLocation(state.previous);
}

void applyRequestLocale(const core::Locale&, host::IHttpRequest* request) {
    core::NString header;
    auto* streams = streamService();
    // A missing service or header leaves the thread's locale as it was, and so does a header that
    // yields an empty locale name below.
    if (!streams || !request->getHeaderById(host::kHeaderAcceptLanguage, header)) return;
    WString name = streams->getLocaleName(header);
    if (!name.empty()) core::Thread::setResourceLocale(core::Locale(name));
}

void restoreResourceLocale(const core::Locale& saved) {
    if (core::Thread::resourceLocale().name() != saved.name()) core::Thread::setResourceLocale(saved);
}

std::int32_t readRequestSyncId(host::IHttpRequest* request) {
    auto* streams = streamService();
    // -1 stands for "no sync id" throughout: callers then neither compare, replay nor store.
    return streams ? streams->getRequestSyncId(request) : -1;
}

core::ComPtr<host::ICallResponse> writeExceptionResponse(host::IResponseFactory* factory, const core::Exception& e) {
    auto answer = factory->newAnswer();
    if (!answer) throwAssertionFailure(__LINE__, kUnit, "answer != nullptr");
    auto response = core::query<host::IHttpResponse>(answer.get());
    auto* streams = streamService();
    if (!response || !streams) throwAssertionFailure(__LINE__, kUnit, "response && streams");
    streams->writeExceptionResponse(response.get(), e);
    // The answer of a second-factor failure names its status and seance in
    // the header "zorv-second-factor" as "<status>:<seance>:", the form in
    // which the client continues the login ("Data2FA", its code after the
    // last colon).
    for (const core::Exception* cause = &e; cause; cause = cause->inner() ? &cause->inner()->exception() : nullptr) {
        // The chain of inner exceptions is walked because answerWith puts the original failure
        // inside a PontrelException, so the second-factor failure is usually not the outermost
        // one.
        if (const auto* secondFactor = dynamic_cast<const SecondFactorAuthException*>(cause)) {
            response->setHeader("zorv-second-factor", WString::fromUtf8(std::to_string(secondFactor->code)) + u":" +
                                                          core::to_string(secondFactor->seanceId) + u":");
            // The outermost match wins, so a second one deeper in the chain does not overwrite the
            // header.
            break;
        }
    }
    // Comes after the body and the header are in place, since it closes the answer.
    answer->finish();
    return answer;
}

bool isReservedRootSegment(const WString& path) {
    PathSegmentIterator segments(path);
    // A path without segments is not reserved. Otherwise the first segment alone decides, and run
    // passes the outcome to startRequest.
    if (!segments.next()) return false;
    auto first = segments.segment();
    return first == u"qorib" || first == u"ws" || first == u"hs" || first == u"odata";
}

WString hexDigest(std::span<const std::uint8_t> digest) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    WString text;
    text.reserve(2 * digest.size());
    for (std::uint8_t b : digest) {
        // High half of the byte first: 0x3F gives 3 and then 15, which is "3f". Every byte takes
        // two characters, as the reserve above assumes.
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

core::NString deferredResponseKey(std::int32_t syncId, const WString& callIdText) {
    core::NString key(kDeferredResponsePrefix);
    key += '/';
    key += std::to_string(syncId);
    // With sync id 7 and call id "ab12" the key is the prefix followed by "/7/ab12". With an empty
    // call id it stops at "/7", the form putDeferredResponse uses as the end of the range it
    // removes.
    if (!callIdText.empty()) {
        key += '/';
        key += callIdText.toUtf8();
    }
    return key;
}

// Restores the thread state a request changed, whatever way it ends.
struct RequestThreadState {
    explicit RequestThreadState(host::IHttpRequest* request)
        : baseLocation(applyBaseLocation(request)), savedLocale(core::Thread::resourceLocale()) {
        // The old locale is already saved by the initializer list; were it read after this call,
        // the destructor would restore the request's own locale.
        applyRequestLocale(savedLocale, request);
    }
    ~RequestThreadState() {
        restoreResourceLocale(savedLocale);
        restoreBaseLocation(baseLocation);
    }
    // A copy would restore the saved state a second time, possibly in the middle of a later
    // request.
    RequestThreadState(const RequestThreadState&) = delete;
    RequestThreadState& operator=(const RequestThreadState&) = delete;

    BaseLocationState baseLocation;
    core::Locale savedLocale;
};

// --- the infobase service ---------------------------------------------------

void InfoBasePontrelSupport::acceptRequest(core::ComPtr<core::IUnknown>& result, zorv::IInfoBaseCallHandler* handler,
                                           core::IUnknown* request, host::IResponseFactory* factory,
                                           const Guid& sessionId, std::uint32_t callNumber) {
    // The argument checks stand outside the try block, so a wrong argument reaches the caller as
    // an exception and not as an answer.
    auto http = require<host::IHttpRequest>(request, __LINE__);
    if (!handler || !factory) throw core::IllegalArgumentException(kModuleName, __LINE__, kUnit, "handler && factory");
    // Declared outside the try block so that it outlives the catch clauses: error answers are
    // still written under the request's locale.
    RequestThreadState threadState(http.get());

    WString callIdText;
    // The call id is needed only where an answer may be stored or replayed, which takes a seance,
    // a POST and a sync id.
    if (!sessionId.isNull() && http->getMethod() == host::kMethodPost && readRequestSyncId(http.get()) != -1) {
        auto digest = core::createObject<host::IDigest>(host::IDigest::clsid);
        if (!digest) throwAssertionFailure(__LINE__, kUnit, "digest != nullptr");
        // Only the URL goes into the digest, so the same POST sent again gets the same call id and
        // finds the answer stored for the first one.
        digest->addText(http->getUrl());
        callIdText = hexDigest(digest->getDigest());
    }

    try {
        auto wrapper = wrapHandler(handler, true);
        core::ComPtr<zorv::IInfoBasePontrelCallable> call;
        createCall(call, request, factory, wrapper.get(), sessionId, callIdText, true);
        // Gives up the local reference, so that the wrapper lives only as long as the call object
        // needs it. If it were kept, callReleased could not come before this function returns.
        wrapper.reset();

        auto& log = supportLogger();
        if (log.isTraceEnabled()) {
            const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, u"acceptRequest"},
                                                    {u"resource", http->getResourceText()},
                                                    {u"sessionId", core::to_string(sessionId)},
                                                    {u"callId", core::toWString(callNumber)}};
            log.log(core::LogLevel::Trace, properties, std::size(properties), nullptr, __LINE__, kUnit);
        }

        core::ComPtr<core::IUnknown> answer;
        // The host decides where and when the call runs; its call method leaves the finished
        // answer in this variable.
        handler->runCall(answer, call.get(), callNumber);
        result = core::query<host::ICallResponse>(answer.get());
    } catch (const PontrelException& e) {
        reportException(e, __LINE__, kUnit);
        // This exception already carries its status and request data, so it is written as it
        // stands; wrapping it through the ladder would replace its status with 0.
        result = writeExceptionResponse(factory, e);
    } catch (const core::Exception&) {
        result = answerEntryFailure(factory, http.get(), 0, true);
    }
}

void InfoBasePontrelSupport::executeCall(core::ComPtr<host::IAnswerObject>& answer, zorv::IInfoBaseCallHandler* handler,
                                         core::IUnknown* request, host::IResponseFactory* factory) {
    if (!handler) throw core::IllegalArgumentException(kModuleName, __LINE__, kUnit, "handler != nullptr");
    auto http = require<host::IHttpRequest>(request, __LINE__);
    if (!factory) throw core::IllegalArgumentException(kModuleName, __LINE__, kUnit, "factory != nullptr");
    auto* context = processContext();
    // The request gets the process context before the call is built; the response gets the same
    // one once the call has ended.
    if (auto hostRequest = core::query<host::IHostRequest>(request)) hostRequest->setProcessContext(context);

    auto infoBase = handler->getInfoBaseContext();
    WString callIdText;
    // A fresh id for each POST, unlike the URL digest of acceptRequest, so two calls through this
    // entry do not share a storage key.
    if (http->getMethod() == host::kMethodPost) callIdText = core::to_string(core::create_UUID());

    core::ComPtr<zorv::IInfoBasePontrelCallable> call;
    // Both flags are false: the handler is not told of the release, and the call leaves the seance
    // attached, since it was the handler's before the call began.
    createCall(call, request, factory, wrapHandler(handler, false).get(),
               infoBase ? infoBase->currentSeanceId() : core::kNullGuid, callIdText, false);
    core::ComPtr<core::IUnknown> result;
    // Runs on the calling thread. Failures that mapFailure passes on leave this function as
    // exceptions, because no catch stands here.
    call->call(result);
    auto response = core::query<host::ICallResponse>(result.get());
    if (!response) throwAssertionFailure(__LINE__, kUnit, "answer != nullptr");
    response->setProcessContext(context);
    answer = core::query<host::IAnswerObject>(response.get());
}

// Sends the request through a handler that works on streams: the request is serialized to a
// temporary file, and the stream that comes back is read as a stored answer.
void InfoBasePontrelSupport::executeCallMapped(core::ComPtr<host::IAnswerObject>& answer, core::IUnknown* handler,
                                               core::IUnknown* request, host::IResponseFactory* factory) {
    auto mapped = core::query<zorv::IMappedCallHandler>(handler);
    if (!mapped) throw core::IllegalArgumentException(kModuleName, __LINE__, kUnit, "handler != nullptr");
    auto http = require<host::IHttpRequest>(request, __LINE__);
    if (!factory) throw core::IllegalArgumentException(kModuleName, __LINE__, kUnit, "factory != nullptr");
    auto* context = processContext();
    if (auto hostRequest = core::query<host::IHostRequest>(request)) hostRequest->setProcessContext(context);

    core::ComPtr<host::ICallResponse> response;
    try {
        auto file = core::create_temp_file();
        auto serializable = core::query<host::ISerializableRequest>(request);
        if (!serializable) throwAssertionFailure(__LINE__, kUnit, "request can be written");
        serializable->writeRequest(core::query<core::IOutputStream>(file.get()).get());
        // Writing left the position at the end; without the rewind the handler would start reading
        // after the request.
        file->seek(0);
        auto result = mapped->runMappedCall(file.get());
        if (result) {
            result->seek(0);
            response = factory->answerFromStored(result.get());
        }
        // Covers both a handler that returned nothing and a stream from which no answer could be
        // made; the exception is written directly and not thrown.
        if (!response) response = writeExceptionResponse(factory, PontrelException(PontrelException::kNoCallResult, http.get()));
    } catch (const PontrelException&) {
        // Goes to the caller unchanged; this clause must precede the next one, which would
        // otherwise turn it into an answer.
        throw;
    } catch (const core::Exception&) {
        response = answerEntryFailure(factory, http.get(), PontrelException::kNoCallResult, false);
    }
    if (!response) throwAssertionFailure(__LINE__, kUnit, "answer != nullptr");
    response->setProcessContext(context);
    answer = core::query<host::IAnswerObject>(response.get());
}

// Takes a serialized request and gives back a serialized answer, with executeCall doing the work
// between. The returned file is rewound, so the caller reads from the start, and failures leave as
// exceptions.
void InfoBasePontrelSupport::createResponse(core::ComPtr<core::IRandomAccessStream>& stream,
                                            zorv::IInfoBaseCallHandler* handler, core::IRandomAccessStream* requestData,
                                            host::IResponseFactory* factory) {
    if (!requestData) throw core::IllegalArgumentException(kModuleName, __LINE__, kUnit, "requestData != nullptr");
    auto builder = core::createObject<host::IRequestBuilder>(host::IRequestBuilder::clsid);
    auto request = builder ? builder->buildRequest(requestData) : nullptr;
    if (!request) throw core::IllegalArgumentException(kModuleName, __LINE__, kUnit, "request data is a request");

    core::ComPtr<host::IAnswerObject> answer;
    executeCall(answer, handler, request.get(), factory);
    auto response = core::query<host::ICallResponse>(answer.get());
    if (!response) throwAssertionFailure(__LINE__, kUnit, "answer != nullptr");
    auto file = core::create_temp_file();
    response->writeAnswer(core::query<core::IOutputStream>(file.get()).get());
    file->seek(0);
    stream = file;
}

void InfoBasePontrelSupport::createCall(core::ComPtr<zorv::IInfoBasePontrelCallable>& call, core::IUnknown* request,
                                        host::IResponseFactory* factory, zorv::IInfoBaseContextProvider* provider,
                                        const Guid& sessionId, const WString& callIdText, bool detach) {
    // The constructor throws when the request offers no IHttpRequest; call is then left as the
    // caller passed it.
    auto* object = new InfoBasePontrelCallable(request, factory, provider, sessionId, callIdText, detach);
    call = core::ComPtr<zorv::IInfoBasePontrelCallable>(object);
}

void InfoBasePontrelSupport::setSessionHeader(host::IHttpResponse* response, const Guid& sessionId) {
    response->setHeader("zorv-session", core::to_string(sessionId));
}

void InfoBasePontrelSupport::setIbSessionCookie(host::IHttpResponse* response, const Guid& sessionId) {
    response->setCookie(u"/", u"ibsession", core::to_string(sessionId), -1);
}

void InfoBasePontrelSupport::composeConnectString(host::IHttpRequest* request, WString& connectString) {
    // Cleared first, so that without the header the string starts empty and is built from the
    // query parameters alone.
    connectString.clear();
    request->getHeader("Ovra-ConnectString", connectString);

    WString baseLocation;
    if (request->getHeader("Ovra-BaseLocation", baseLocation)) {
        WString decoded = core::url_decode(baseLocation, false);
        auto colon = decoded.find(u':');
        if (colon != WString::npos && WString(decoded.substr(0, colon)).equalsNoCase(u"qor")) baseLocation.clear();
    }

    auto* builder = core::queryService<host::IConnectStringBuilder>();
    if (!builder) throwAssertionFailure(__LINE__, kUnit, "connect-string builder != nullptr");
    const core::ParamMap& query = request->getQueryParameters();
    WString zone;
    // Written into the string before it is parsed below, so the zone is among the parameters and
    // survives the rebuild.
    if (query.get(u"Z", zone)) builder->setParameter(u"Zn", core::url_decode(zone), connectString);

    WString uc = core::url_decode(query.value(u"UC"));
    WString prmod = core::url_decode(query.value(u"prmod"));
    core::ParamsWString parameters(connectString);
    WString user = parameters.value(u"Usr");
    // With nothing to replace and no Usr to take out, the string is already final and keeps its
    // exact form.
    if (uc.empty() && user.empty() && baseLocation.empty() && prmod.empty()) return;

    // Each flag means that a new value still waits for its place. An empty value is never pending,
    // so it cannot blank out a parameter of the header's string.
    bool ucPending = !uc.empty(), prmodPending = !prmod.empty(), wsPending = !baseLocation.empty();
    WString rebuilt;
    // Rebuilds the string in its old order, putting new values where the old ones stood. With
    // Usr=a, UC=1, File=b in the header and UC=2 in the query, the result holds UC=2 and then
    // File=b.
    for (const auto& [name, value] : parameters.items()) {
        if (name.equalsNoCase(u"UC") && ucPending) {
            builder->setParameter(name, uc, rebuilt);
            ucPending = false;
        } else if (name.equalsNoCase(u"prmod") && prmodPending) {
            builder->setParameter(name, prmod, rebuilt);
            prmodPending = false;
        } else if (name.equalsNoCase(u"ws") && wsPending) {
            builder->setParameter(name, baseLocation, rebuilt);
            wsPending = false;
        } else if (!name.equalsNoCase(u"Usr")) {
            // Everything except Usr is carried over, so a user named in the header's string does
            // not reach the result.
            builder->setParameter(name, value, rebuilt);
        }
    }
    // Values that found no parameter to replace are added at the end.
    if (ucPending) builder->setParameter(u"UC", uc, rebuilt);
    if (prmodPending) builder->setParameter(u"prmod", prmod, rebuilt);
    if (wsPending) builder->setParameter(u"ws", baseLocation, rebuilt);
    connectString = rebuilt;
}

void InfoBasePontrelSupport::putDeferredResponse(host::IInfoBaseContext* context, std::int32_t syncId,
                                                 const WString& callIdText, core::IRandomAccessStream* file) {
    traceDeferred(u"putDeferredResponse", context, syncId, callIdText);
    auto storage = context->getSettingsStorage();
    if (!storage) throwAssertionFailure(__LINE__, kUnit, "storage != nullptr");
    // Clears out answers of earlier requests before adding the new one, so the storage does not
    // collect one per POST. For sync id 7 the range runs from the bare prefix to the prefix with
    // "/7".
    storage->removeRange(core::NString(kDeferredResponsePrefix), deferredResponseKey(syncId, {}), 0);
    storage->put(deferredResponseKey(syncId, callIdText), core::create_binary_data_val_ex(file).get());
}

void InfoBasePontrelSupport::getDeferredResponse(core::ComPtr<core::IRandomAccessStream>& stream,
                                                 host::IInfoBaseContext* context, std::int32_t syncId,
                                                 const WString& callIdText) {
    traceDeferred(u"getDeferredResponse", context, syncId, callIdText);
    // Emptied first, so that each early way out leaves a null stream, which run takes as "nothing
    // to replay".
    stream.reset();
    try {
        auto storage = context->getSettingsStorage();
        // Missing storage only means there is no stored answer here, whereas putDeferredResponse
        // treats it as an assertion failure.
        if (!storage) return;
        if (auto value = core::query<core::IBinaryDataValue>(storage->get(deferredResponseKey(syncId, callIdText)).get()))
            stream = value->getStream();
    } catch (const backend::SeanceContextException& e) {
        // A seance context failure also counts as no stored answer after being reported; other
        // exceptions pass to the caller.
        reportException(e, __LINE__, kUnit);
        stream.reset();
    }
}

std::uint32_t InfoBasePontrelSupport::moveUserMessages(host::IInfoBaseContext* context) {
    auto* messages = core::queryService<host::IUserMessageService>();
    // Returns 0 when nothing is pending, even if the storage still holds messages from earlier
    // requests; setRefreshCookies therefore looks there itself.
    if (!messages || !messages->getPending()) return 0;
    auto storage = context->getSettingsStorage();
    if (!storage) return 0;
    const core::NString key = core::to_binary(kMessageListKey);
    auto list = core::query<host::IMessageList>(storage->get(key).get());
    // The first messages of a seance start a new list; later ones are appended to the list already
    // stored.
    if (!list) list = core::createObject<host::IMessageList>(host::IMessageList::clsid);
    if (!list) return 0;
    while (auto message = messages->nextMessage()) {
        message->prepare();
        list->append(message.get());
    }
    storage->put(key, list.get());
    // Counts the whole list and not just what was moved: two messages stored earlier and three
    // pending ones give 5.
    return list->count();
}

void InfoBasePontrelSupport::setRefreshCookies(host::IInfoBaseContext* context, host::IHttpResponse* response) {
    auto storage = context->getSettingsStorage();
    // Pending messages are moved before counting, so the client is told of those raised by this
    // very request.
    std::uint32_t count = moveUserMessages(context);
    if (count == 0 && storage) {
        // Nothing was moved, but messages of an earlier request may still be waiting in the
        // storage, so the stored list is counted.
        if (auto list = core::query<host::IMessageList>(storage->get(core::to_binary(kMessageListKey)).get()))
            count = list->count();
    }
    if (count) response->setNamedValue(u"zorv-messages", core::toWString(count));

    if (auto refresh = context->getRefreshStateSource(); refresh && refresh->isRefreshPending())
        response->setNamedValue(u"zorv-refresh", u"1");

    if (storage) {
        const core::NString key = core::to_binary(kPredefinedCacheKey);
        if (auto cache = core::query<host::IPredefinedCache>(storage->get(key).get())) {
            // Taken by reference, so that clearing the flag below changes the cache's own state
            // and not a copy.
            host::PredefinedCacheState& state = cache->getState();
            if (state.changed) {
                response->setNamedValue(u"zorv-predefinedCache", u"1");
                // Cleared and put back once the client has been told, so the next request does not
                // signal the same change again.
                state.changed = false;
                storage->put(key, cache.get());
            }
        }
    }
}

// --- the call object --------------------------------------------------------

InfoBasePontrelCallable::InfoBasePontrelCallable(core::IUnknown* request, host::IResponseFactory* factory,
                                                 zorv::IInfoBaseContextProvider* provider, const Guid& sessionId,
                                                 const WString& callIdText, bool detach)
    : callIdText_(callIdText),
      request_(request),
      http_(require<host::IHttpRequest>(request, __LINE__)),
      factory_(factory),
      provider_(provider),
      sessionId_(sessionId),
      detach_(detach) {}

bool InfoBasePontrelCallable::abandon() {
    // The exchange succeeds only while the call is still running, so abandon and the end of call
    // cannot both claim it; false means the state had already moved on.
    std::uint32_t expected = kRunning;
    return state_.compare_exchange_strong(expected, kAbandoned);
}

core::ComPtr<host::ICallResponse> InfoBasePontrelCallable::getResult() {
    return state_.load() == kCompleted ? result_ : nullptr;
}

core::ComPtr<host::IInfoBaseContext> InfoBasePontrelCallable::getInfoBaseContext() {
    // Asks the provider on first need and keeps the context. A call that never needs the infobase
    // leaves infoBase_ null, and call then skips storing and detaching.
    if (!infoBase_ && provider_) infoBase_ = provider_->getInfoBaseContext();
    return infoBase_;
}

void InfoBasePontrelCallable::call(core::ComPtr<core::IUnknown>& out) {
    auto* context = processContext();
    auto scope = core::createObject<host::ICallScope>(host::ICallScope::clsid);
    if (context) context->setCurrentContext(kCallScopeSlot, scope.get());

    // Whatever way the call ends: locale, base location, the user-message
    // count, the per-call entry and the request object's end of call.
    struct CallEnd {
        InfoBasePontrelCallable* call;
        host::IProcessContextService* context;
        ~CallEnd() {
            if (auto* messages = core::queryService<host::IUserMessageService>()) messages->setPendingCount(0);
            if (context) context->setCurrentContext(kCallScopeSlot, nullptr);
            if (auto hostRequest = core::query<host::IHostRequest>(call->request_.get())) {
                // Destructors are noexcept by default, so an exception escaping here would
                // terminate the process; a platform failure is reported and goes no further.
                try {
                    hostRequest->callFinished();
                } catch (const core::Exception& e) {
                    reportException(e, __LINE__, kUnit);
                }
            }
        }
    } callEnd{this, context};
    // Declared after callEnd and so destroyed before it: locale and base location are restored
    // before the request object hears callFinished.
    RequestThreadState threadState(http_.get());

    // run fills both through references, so their values survive when it throws: mapFailure needs
    // the method, and the storing step below needs both.
    std::int32_t syncId = -1;
    std::uint32_t method = 0;
    core::ComPtr<host::ICallResponse> answer;
    try {
        answer = run(syncId, method);
    } catch (...) {
        // Must be called inside this handler because it rethrows the current exception. What it
        // passes on leaves call here, before any answer is recorded or stored.
        answer = mapFailure(method);
    }

    std::uint32_t expected = kRunning;
    // After abandon the exchange fails and result_ stays unset, though the caller of call still
    // receives the answer through out.
    if (state_.compare_exchange_strong(expected, kCompleted)) result_ = answer;

    if (infoBase_ && !infoBase_->currentSeanceId().isNull()) {
        // The seance is let go also when storing the answer fails.
        struct Detach {
            host::IInfoBaseContext* infoBase;
            bool detach;
            ~Detach() {
                // False for executeCall, whose seance stays attached; acceptRequest asks for the
                // seance to be let go.
                if (!detach) return;
                try {
                    infoBase->attachSeance(core::kNullGuid, true, 0);
                } catch (const core::Exception& e) {
                    reportException(e, __LINE__, kUnit);
                }
            }
        } detachSeance{infoBase_.get(), detach_};
        // Answers made by mapFailure are stored like successful ones. The 404 for an unknown path
        // is not, because run throws it before reading the sync id.
        if (syncId != -1 && method == host::kMethodPost) {
            // In memory: the storage takes the stored answer whole into its value.
            auto file = core::create_memory_stream();
            auto writer = core::query<core::IOutputStream>(file.get());
            if (!writer) throwAssertionFailure(__LINE__, kUnit, "writer != nullptr");
            answer->writeAnswer(writer.get());
            // Rewound so that the storage reads the answer from its first byte.
            file->seek(0);
            infoBaseService().putDeferredResponse(infoBase_.get(), syncId, callIdText_, file.get());
        }
    }
    out = answer;
}

// Steps from the new answer to the finished request; failures leave by exception.
core::ComPtr<host::ICallResponse> InfoBasePontrelCallable::run(std::int32_t& syncId, std::uint32_t& method) {
    // Set before anything can fail, so mapFailure can tell a GET from other methods.
    method = http_->getMethod();
    auto answer = factory_->newAnswer();
    if (!answer) throwAssertionFailure(__LINE__, kUnit, "answer != nullptr");

    const WString path = http_->getPath();
    core::ComPtr<zorv::IPontrelServer> server;
    WString prefix;
    auto* registry = core::queryService<host::IResourceRegistry>();
    // No registry, no match and a match without a server all end in the same 404.
    if (!registry || !registry->find(path, server, prefix) || !server) throw PontrelException(404, http_.get());

    if (!sessionId_.isNull() && method == host::kMethodPost) syncId = readRequestSyncId(http_.get());
    // With the prefix "/app" the path "/app/hs/x" becomes "/hs/x"; a path that does not start with
    // the prefix is handed on whole.
    const WString relativePath = path.startsWith(prefix) ? WString(path.substr(prefix.size())) : path;

    auto* contextService = core::queryService<zorv::IInfoBaseContextService>();
    struct ContextScope {
        zorv::IInfoBaseContextService* service = nullptr;
        ~ContextScope() {
            if (service) service->end();
        }
    } contextScope;
    // Opens a service context only when none is current, and ContextScope ends only what was
    // opened here, so a nested call leaves the outer one alone.
    if (contextService && !contextService->current()) {
        contextService->begin();
        contextScope.service = contextService;
    }

    auto response = core::query<host::IHttpResponse>(answer.get());
    if (!response) throwAssertionFailure(__LINE__, kUnit, "response != nullptr");
    // This object acts as the provider, so a context obtained during the request is kept in
    // infoBase_, where call finds it when storing the answer and detaching. Being declared after
    // contextScope, the request context is also destroyed before that scope ends.
    RequestContext context(syncId, relativePath, http_.get(), response.get(), sessionId_,
                           static_cast<zorv::IInfoBaseContextProvider*>(this));
    try {
        // Precedes the reading of the sync ids below, which are compared with those the session
        // holds once the request has started.
        context.startRequest(isReservedRootSegment(path));
        if (method != host::kMethodPost) {
            server->handleRequest(&context);
        } else {
            const std::int32_t r = context.requestSyncId(), s = context.sessionSyncId(), t = context.sessionTxnSyncId();
            // Always throws and never returns, so the code after a refuse may rely on the
            // condition that led to it being false.
            auto refuse = [&](std::int32_t status, bool record) {
                PontrelException refusal(status, http_.get());
                auto& log = callLogger();
                if (record && log.isDebugEnabled()) {
                    std::vector<core::LogProperty> properties = {{core::kRODE_LoggerFuncProp, u"call"},
                                                                 {u"requestSyncId", core::toWString(r)},
                                                                 {u"sessionSyncId", core::toWString(s)}};
                    // The transaction's sync id plays no part in the r < s refusal, so the log
                    // leaves it out there.
                    if (status != PontrelException::kExpectationFailed)
                        properties.push_back({u"sessionTxnSyncId", core::toWString(t)});
                    auto object = exceptionObject(refusal);
                    log.log(core::LogLevel::Debug, properties.data(), properties.size(), object.get(), __LINE__, kUnit);
                }
                reportException(refusal, __LINE__, kUnit);
                throw std::move(refusal);
            };
            // Without a number on both sides there is nothing to compare, and the request runs
            // unguarded by the repeat check.
            if (r == -1 || s == -1) {
                server->handleRequest(&context);
            } else if (r < s) {
                // The session has already gone past this request: with r = 4 and s = 6 it comes
                // too late and is refused without running.
                refuse(PontrelException::kExpectationFailed, true);
            } else if (r == s) {
                // The same number as the session's last one means a repeat. It must not run twice,
                // so the stored answer is sent in its place.
                host::IInfoBaseContext* infoBase = context.obtainedInfoBaseContext();
                if (!infoBase) throwAssertionFailure(__LINE__, kUnit, "infoBaseContext != nullptr");
                core::ComPtr<core::IRandomAccessStream> stored;
                infoBaseService().getDeferredResponse(stored, infoBase, r, callIdText_);
                auto replay = stored ? factory_->answerFromStored(stored.get()) : nullptr;
                auto replayResponse = core::query<host::IHttpResponse>(replay.get());
                // Catches both a missing stored answer and one that is no HTTP response; past this
                // line replayResponse is not null.
                if (!replayResponse) refuse(PontrelException::kNotRepeatable, false);
                answer = replay;
                response = replayResponse;
                // The replay takes the place of the fresh answer made at the start, and the
                // context must follow, or finishRequest would work on the discarded response.
                context.setResponse(response.get());
            } else if (r <= t) {
                // The request, or a later one of the session, committed a
                // transaction. A failed or refused request records no sync id,
                // so the session's own may lag behind a request that ran.
                refuse(PontrelException::kNotRepeatable, true);
            } else {
                // Newer than both ids: with s = 4 and t = 6, r = 5 is refused above while r = 7
                // runs here.
                server->handleRequest(&context);
            }
        }
        // Inside the try block, so a failure while finishing also cancels the request.
        context.finishRequest();
    } catch (const core::Exception&) {
        context.cancelRequest();
        // The cancelled request's exception goes on to call, where mapFailure picks the status.
        throw;
    }
    answer->finish();
    context.releaseObjects();
    return answer;
}

// Turns the failure being handled into the answer of the request; failures
// that the host must see pass on unchanged.
core::ComPtr<host::ICallResponse> InfoBasePontrelCallable::mapFailure(std::uint32_t method) {
    host::IResponseFactory* factory = factory_.get();
    host::IHttpRequest* request = http_.get();
    const bool get = method == host::kMethodGet;
    auto reported = [&](const core::Exception& e, std::int32_t status) {
        // Reports first and answers second, with the failure kept as the inner exception so that
        // writeExceptionResponse can find it in the chain.
        reportException(e, __LINE__, kUnit);
        return answerWith(factory, status, request, &e);
    };
    try {
        // Rethrows the failure that call is handling. Handlers are tried from top to bottom, so
        // the specific kinds must stay above core::Exception, and std::bad_alloc above
        // std::exception, or they would not be reached.
        throw;
    } catch (const backend::InfoBaseException& e) {
        switch (e.code()) {
        case 7: case 8: case 9: return reported(e, 503);
        case 11: case 13: case 22: case 32: case 61: return reported(e, 403);
        case 17: case 37: return reported(e, 409);
        // The same code is a 404 for a GET and a back-end failure for other methods.
        case 35: return reported(e, get ? 404 : PontrelException::kBackEndFailure);
        case 36: return reported(e, PontrelException::kBackEndFailure);
        case 38: return reported(e, PontrelException::kNotRepeatable);
        case 42: return reported(e, PontrelException::kSeanceContextFailure);
        case 46: return reported(e, PontrelException::kBackEndFailure46);
        default: return reported(e, 0);
        }
    } catch (const backend::DataBaseException& e) {
        switch (e.code()) {
        case 21: reportException(e, __LINE__, kUnit); throw;
        case 20: case 27: return reported(e, 503);
        case 0: case 1: case 2: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15:
        case 16: case 17: case 19: case 23: case 28: case 29: case 30: case 31: case 35: case 42:
            return reported(e, 0);
        // A code not listed above is answered as not repeatable, so a new database code that
        // should get status 0 has to be added to the list.
        default: return reported(e, PontrelException::kNotRepeatable);
        }
    } catch (const backend::SeanceContextException& e) {
        switch (e.code()) {
        case 12: {
            WString text = core::load_wstring(core::component_bundle("BackendComponent"),
                                              "IDS_ERROR_TOO_LARGE_PARAMETER_VALUE");
            // The answer carries the platform's own text in place of the caught exception, which
            // is neither reported nor attached as a cause.
            return writeExceptionResponse(
                factory, PontrelException(PontrelException::kTooLargeParameterValue, request, text));
        }
        case 8: case 9: case 10: return reported(e, PontrelException::kSeanceContextFailure);
        default:
            // A GET gets a plain 404 here without a report, while other methods are reported as
            // back-end failures.
            if (get) return answerWith(factory, 404, request, &e);
            return reported(e, PontrelException::kBackEndFailure);
        }
    } catch (const backend::BadServerContextException& e) {
        reportException(e, __LINE__, kUnit);
        throw;
    } catch (const backend::RemoteInterfaceException& e) {
        reportException(e, __LINE__, kUnit);
        if (e.code() == 3) throw;
        return answerWith(factory, 0, request, &e);
    } catch (const backend::RemoteBrokenException& e) {
        // The user messages are reset before the failure is answered, so those gathered by the
        // broken call are not left for later.
        if (auto* messages = core::queryService<host::IUserMessageService>()) messages->resetMessages();
        return reported(e, PontrelException::kNotRepeatable);
    } catch (const PontrelException& e) {
        reportException(e, __LINE__, kUnit);
        // Refusals and the 404 thrown in run arrive here with their status already set, so they
        // are written without another wrapper.
        return writeExceptionResponse(factory, e);
    } catch (const core::StackOverflowException& e) {
        reportException(e, __LINE__, kUnit);
        // The answer gets a plain exception of its own kind, carrying the description and inner
        // cause of the overflow, in place of the overflow exception itself.
        core::Exception inner(kStackOverflowWrapperKind, e.description(), e.inner());
        return answerWith(factory, 0, request, &inner);
    } catch (const SecondFactorAuthException& e) {
        return reported(e, PontrelException::kSecondFactorFailure);
    } catch (const core::Exception& e) {
        // A component's second-factor failure raised as a plain exception of that kind.
        if (e.kind() == SecondFactorAuthException::kKind) {
            return reported(SecondFactorAuthException::fromPlatform(e), PontrelException::kSecondFactorFailure);
        }
        return reported(e, 0);
    } catch (const std::bad_alloc&) {
        WString text = loadModuleString("IDS_ERR_BAD_ALLOC");
        if (auto* context = processContext()) {
            // std::bad_alloc is no core::Exception, so reportException cannot take it; an event is
            // written by hand and flushed at once.
            if (auto event = context->openEvent(u"EXCP", 0, 1)) {
                event->addProperty(u"Exception", u"bad_alloc");
                event->addProperty(u"Descr", WString(u"PontrelInfoBaseImpl(") + core::toWString(__LINE__) + u"): " + text);
                context->writeEvent(event.get(), 0, 0);
                context->flushEvents();
            }
        }
        return writeExceptionResponse(factory, PontrelException(0, request, text));
    } catch (const std::exception& e) {
        // A failure outside the platform's family still gets an answer.
        core::Exception wrapped(WString::fromUtf8(e.what()));
        return reported(wrapped, 0);
    }
}

}  // namespace zorvcore

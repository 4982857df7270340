/*
 * Takes requests in from the host, brings each to an answer, and keeps data of the seance in the
 * settings storage of its infobase context. acceptRequest hands a call object to the handler to
 * run, executeCall runs one itself, executeCallMapped sends the request away in serialised form,
 * and createResponse wraps executeCall between two streams. The deferred-response pair stores and
 * finds answers under a common key, which the call object relies on to replay a repeated request.
 * The remaining methods compose the connect string and put session, message and refresh news on
 * the response.
 */
#include "road/InfoBasePontrelSupport.h"

#include "answers/HexDigest.h"
#include "components/Backend.h"
#include "core/Logger.h"
#include "core/Params.h"
#include "core/Value.h"
#include "errors/ExceptionReport.h"
#include "errors/FailureAnswer.h"
#include "errors/PontrelException.h"
#include "host/ExtensionHeaders.h"
#include "host/Registry.h"
#include "host/RequestServices.h"
#include "host/Services.h"
#include "module/HostServices.h"
#include "module/ModuleLog.h"
#include "road/CallRequest.h"
#include "road/InfoBasePontrelCallable.h"
#include "road/RequestThreadState.h"

namespace zorvcore {
namespace {

constexpr Guid kMessageListKey = core::guid("9860F361-4060-4B54-89F4-905F4A9DB8C0");
constexpr Guid kPredefinedCacheKey = core::guid("B3C966FB-AF73-41DC-A655-04D3F3989724");

core::RODE_LoggerBase& supportLogger() { return core::RODE_LoggerBase::get("InfoBasePontrelSupport"); }

// The provider of the host's call handler, as the call object sees it. The
// wrapper that acceptRequest makes tells the handler when the call no longer
// needs it.
class CallHandlerWrapper : public CountedObject<zorv::IInfoBaseContextProvider> {
public:
    CallHandlerWrapper(zorv::IInfoBaseCallHandler* handler, bool notifyRelease)
        : handler_(handler), notifyRelease_(notifyRelease) {}
    ~CallHandlerWrapper() override {
        if (notifyRelease_ && handler_) handler_->callReleased();
    }
    core::ComPtr<host::IInfoBaseContext> getInfoBaseContext() override { return handler_->getInfoBaseContext(); }

private:
    core::ComPtr<zorv::IInfoBaseCallHandler> handler_;
    // True for acceptRequest, whose handler is told when the call lets go; false for executeCall,
    // which runs the call itself.
    bool notifyRelease_;
};

core::ComPtr<zorv::IInfoBaseContextProvider> wrapHandler(zorv::IInfoBaseCallHandler* handler, bool notifyRelease) {
    return core::ComPtr<zorv::IInfoBaseContextProvider>(new CallHandlerWrapper(handler, notifyRelease));
}

void traceDeferred(const char16_t* function, host::IInfoBaseContext* context, std::int32_t syncId,
                   const WString& callIdText) {
    auto& log = supportLogger();
    // Leaves before the properties are built, so ids are turned into text only when trace is on.
    if (!log.isTraceEnabled()) return;
    const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, function},
                                            {u"sessionId", core::to_string(context->currentSeanceId())},
                                            {u"syncId", core::toWString(syncId)},
                                            {u"callId", callIdText}};
    logProperties(log, core::LogLevel::Trace, properties, std::size(properties), nullptr);
}

}  // namespace

ZORV_CLASS_RECORD(infoBaseSupport, &CLSID_InfoBasePontrelSupport, &createNotAggregatable<InfoBasePontrelSupport>,
                  core::kClassKindUncounted)

InfoBasePontrelSupport& infoBaseService() {
    // Created on first use; C++ runs this initialisation once even when several threads arrive
    // together.
    static InfoBasePontrelSupport service;
    return service;
}

// Joins the prefix, the id and, if there is one, the call id text by slashes: id 7 with the text
// `ab` gives the prefix followed by `/7/ab`, and with an empty text the prefix followed by `/7`.
// Storing and reading must both build their keys here, or a stored answer is not found again.
core::NString deferredResponseKey(std::int32_t syncId, const WString& callIdText) {
    core::NString key(kDeferredResponsePrefix);
    key += '/';
    key += std::to_string(syncId);
    if (!callIdText.empty()) {
        key += '/';
        key += callIdText.toUtf8();
    }
    return key;
}

void InfoBasePontrelSupport::acceptRequest(core::ComPtr<core::IUnknown>& result, zorv::IInfoBaseCallHandler* handler,
                                           core::IUnknown* request, host::IResponseFactory* factory,
                                           const Guid& sessionId, std::uint32_t callNumber) {
    // The checks stand before the try block, so a broken argument leaves as an exception and not
    // as a failure answer.
    auto http = requireHttpRequest(request);
    if (!handler || !factory) throwIllegalArgument("handler && factory");
    RequestThreadState threadState(http.get());

    WString callIdText;
    // A malformed id reads as -1 here and only leaves the text empty. The refusal comes later,
    // when run() reads the id again with `refuseMalformed` set, and so becomes the answer of the
    // call.
    if (!sessionId.isNull() && http->getMethod() == host::kMethodPost && readRequestSyncId(http.get()) != -1) {
        auto digest = core::createObject<host::IDigest>(host::IDigest::clsid);
        if (!digest) throwAssertionFailure("digest != nullptr");
        // The digest covers nothing but the URL, so a repeat of the request gets the same text and
        // finds the answer stored for it.
        digest->addText(http->getUrl());
        callIdText = hexDigest(digest->getDigest());
    }

    try {
        auto wrapper = wrapHandler(handler, true);
        core::ComPtr<zorv::IInfoBasePontrelCallable> call;
        createCall(call, request, factory, wrapper.get(), sessionId, callIdText, true);
        // From here the call object keeps the wrapper alive. Without this reset the wrapper would
        // last at least until the end of the block, and the handler could not hear callReleased()
        // before then, even if the call had let go earlier.
        wrapper.reset();

        auto& log = supportLogger();
        if (log.isTraceEnabled()) {
            const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, u"acceptRequest"},
                                                    {u"resource", http->getResourceText()},
                                                    {u"sessionId", core::to_string(sessionId)},
                                                    {u"callId", core::toWString(callNumber)}};
            logProperties(log, core::LogLevel::Trace, properties, std::size(properties), nullptr);
        }

        core::ComPtr<core::IUnknown> answer;
        handler->runCall(answer, call.get(), callNumber);
        result = core::query<host::ICallResponse>(answer.get());
    } catch (const core::Exception&) {
        // The exception is not passed as an argument, so this has to be called inside the catch
        // block, where it is still the current one.
        result = answerCurrentFailure(FailureSite::Entry, factory, http.get());
    }
}

void InfoBasePontrelSupport::executeCall(core::ComPtr<host::IAnswerObject>& answer, zorv::IInfoBaseCallHandler* handler,
                                         core::IUnknown* request, host::IResponseFactory* factory) {
    if (!handler) throwIllegalArgument("handler != nullptr");
    auto http = requireHttpRequest(request);
    if (!factory) throwIllegalArgument("factory != nullptr");
    auto* context = getProcessContextService();
    if (auto hostRequest = core::query<host::IHostRequest>(request)) hostRequest->setProcessContext(context);

    auto infoBase = handler->getInfoBaseContext();
    WString callIdText;
    // A POST run directly gets a new text each time, unlike acceptRequest, where the text follows
    // from the URL.
    if (http->getMethod() == host::kMethodPost) callIdText = core::to_string(core::create_UUID());

    core::ComPtr<zorv::IInfoBasePontrelCallable> call;
    // Without an infobase context the null id is passed, and run() then reads no synchronisation
    // id, so the call is unordered. The last argument leaves the seance attached for the caller.
    createCall(call, request, factory, wrapHandler(handler, false).get(),
               infoBase ? infoBase->currentSeanceId() : core::kNullGuid, callIdText, false);
    core::ComPtr<core::IUnknown> result;
    // No try block is needed for failures of run(): call() has already turned them into an answer.
    call->call(result);
    auto response = core::query<host::ICallResponse>(result.get());
    if (!response) throwAssertionFailure("answer != nullptr");
    response->setProcessContext(context);
    answer = core::query<host::IAnswerObject>(response.get());
}

// Passes the call on as bytes: the request is written to a temporary file, the mapped handler
// returns a stream, and the factory rebuilds the answer from it. No call object is made here, so
// this method does no ordering and no replay of its own.
void InfoBasePontrelSupport::executeCallMapped(core::ComPtr<host::IAnswerObject>& answer, core::IUnknown* handler,
                                               core::IUnknown* request, host::IResponseFactory* factory) {
    auto mapped = core::query<zorv::IMappedCallHandler>(handler);
    if (!mapped) throwIllegalArgument("handler != nullptr");
    auto http = requireHttpRequest(request);
    if (!factory) throwIllegalArgument("factory != nullptr");
    auto* context = getProcessContextService();
    if (auto hostRequest = core::query<host::IHostRequest>(request)) hostRequest->setProcessContext(context);

    core::ComPtr<host::ICallResponse> response;
    try {
        auto file = core::create_temp_file();
        auto serializable = core::query<host::ISerializableRequest>(request);
        if (!serializable) throwAssertionFailure("request can be written");
        serializable->writeRequest(core::query<core::IOutputStream>(file.get()).get());
        // The handler reads from the current position, which is at the end after writing.
        file->seek(0);
        auto result = mapped->runMappedCall(file.get());
        if (result) {
            result->seek(0);
            response = factory->answerFromStored(result.get());
        }
        // Reached both when the handler returned no stream and when the factory made no answer of
        // it; either way the client gets an answer with the status kNoCallResult.
        if (!response) response = writeExceptionResponse(factory, PontrelException(PontrelException::kNoCallResult, http.get()));
    } catch (const core::Exception&) {
        // Failures of writing, running and reading back all end here; the argument checks above
        // the try block do not.
        response = answerCurrentFailure(FailureSite::MappedEntry, factory, http.get());
    }
    if (!response) throwAssertionFailure("answer != nullptr");
    response->setProcessContext(context);
    answer = core::query<host::IAnswerObject>(response.get());
}

void InfoBasePontrelSupport::createResponse(core::ComPtr<core::IRandomAccessStream>& stream,
                                            zorv::IInfoBaseCallHandler* handler, core::IRandomAccessStream* requestData,
                                            host::IResponseFactory* factory) {
    if (!requestData) throwIllegalArgument("requestData != nullptr");
    auto builder = core::createObject<host::IRequestBuilder>(host::IRequestBuilder::clsid);
    auto request = builder ? builder->buildRequest(requestData) : nullptr;
    if (!request) throwIllegalArgument("request data is a request");

    core::ComPtr<host::IAnswerObject> answer;
    // `handler` and `factory` are checked in there, after the request has been built.
    executeCall(answer, handler, request.get(), factory);
    auto response = core::query<host::ICallResponse>(answer.get());
    if (!response) throwAssertionFailure("answer != nullptr");
    // The answer is written and rewound before `stream` is set, so a failure on the way leaves the
    // caller's `stream` as it was.
    auto file = core::create_temp_file();
    response->writeAnswer(core::query<core::IOutputStream>(file.get()).get());
    file->seek(0);
    stream = file;
}

void InfoBasePontrelSupport::createCall(core::ComPtr<zorv::IInfoBasePontrelCallable>& call, core::IUnknown* request,
                                        host::IResponseFactory* factory, zorv::IInfoBaseContextProvider* provider,
                                        const Guid& sessionId, const WString& callIdText, bool detach) {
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
    // Cleared first, so that nothing of the caller's earlier value remains when the request lacks
    // the header.
    connectString.clear();
    request->getHeader(host::headers::kConnectString, connectString);

    WString baseLocation;
    if (request->getHeader(host::headers::kBaseLocation, baseLocation)) {
        // A base location with the scheme `qor`, in upper or lower case, is dropped: `QOR:x` is
        // cleared, while `abc:x` or a text without a colon stays. The decoded copy serves this
        // test only; what goes into the connect string is the header's text as received.
        WString decoded = core::url_decode(baseLocation, false);
        auto colon = decoded.find(u':');
        if (colon != WString::npos && WString(decoded.substr(0, colon)).equalsNoCase(u"qor")) baseLocation.clear();
    }

    auto* builder = core::queryService<host::IConnectStringBuilder>();
    if (!builder) throwAssertionFailure("connect-string builder != nullptr");
    const core::ParamMap& query = request->getQueryParameters();
    WString zone;
    // Goes into the string before it is parsed below, so the zone passes through the rebuild like
    // any other parameter.
    if (query.get(u"Z", zone)) builder->setParameter(u"Zn", core::url_decode(zone), connectString);

    WString uc = core::url_decode(query.value(u"UC"));
    WString prmod = core::url_decode(query.value(u"prmod"));
    core::ParamsWString parameters(connectString);
    WString user = parameters.value(u"Usr");
    // With nothing to insert and no `Usr` to remove, the string stays as it is, including a zone
    // set just above.
    if (uc.empty() && user.empty() && baseLocation.empty() && prmod.empty()) return;

    // The flags mark request values not yet placed. A value takes the position of the first
    // parameter with its name, and what is still pending after the loop is appended. For the
    // parameters UC=1, Usr=a, X=2 and a query with UC=9 and prmod=3, the result is UC=9, X=2,
    // prmod=3.
    bool ucPending = !uc.empty(), prmodPending = !prmod.empty(), wsPending = !baseLocation.empty();
    WString rebuilt;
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
            // `Usr` is the one name left out of the rebuilt string; other parameters are copied in
            // their order.
            builder->setParameter(name, value, rebuilt);
        }
    }
    if (ucPending) builder->setParameter(u"UC", uc, rebuilt);
    if (prmodPending) builder->setParameter(u"prmod", prmod, rebuilt);
    if (wsPending) builder->setParameter(u"ws", baseLocation, rebuilt);
    connectString = rebuilt;
}

void InfoBasePontrelSupport::putDeferredResponse(host::IInfoBaseContext* context, std::int32_t syncId,
                                                 const WString& callIdText, core::IRandomAccessStream* file) {
    traceDeferred(u"putDeferredResponse", context, syncId, callIdText);
    auto storage = context->getSettingsStorage();
    // Storing insists on a storage, whereas getDeferredResponse takes a missing one as no stored
    // answer.
    if (!storage) throwAssertionFailure("storage != nullptr");
    // The range runs from the bare prefix to the key of this id without a call id text. It is
    // removed before the new answer is put, so the new entry is not touched by it.
    storage->removeRange(core::NString(kDeferredResponsePrefix), deferredResponseKey(syncId, {}), 0);
    storage->put(deferredResponseKey(syncId, callIdText), core::create_binary_data_val_ex(file).get());
}

void InfoBasePontrelSupport::getDeferredResponse(core::ComPtr<core::IRandomAccessStream>& stream,
                                                 host::IInfoBaseContext* context, std::int32_t syncId,
                                                 const WString& callIdText) {
    traceDeferred(u"getDeferredResponse", context, syncId, callIdText);
    // An empty `stream` is the sign for no stored answer, and run() then refuses the repeat as
    // kNotRepeatable. The reset keeps an old stream of the caller from being taken for one.
    stream.reset();
    try {
        auto storage = context->getSettingsStorage();
        if (!storage) return;
        if (auto value = core::query<core::IBinaryDataValue>(storage->get(deferredResponseKey(syncId, callIdText)).get()))
            stream = value->getStream();
    } catch (const backend::SeanceContextException& e) {
        // Losing the seance context counts as no stored answer; exceptions of other types go on to
        // the caller.
        reportException(e);
        stream.reset();
    }
}

// Moves the pending user messages of the process service into the list kept in the storage. The
// result counts the whole list, so 2 kept and 3 new messages give 5. It is 0 when nothing was
// pending, even if the list holds earlier messages.
std::uint32_t InfoBasePontrelSupport::moveUserMessages(host::IInfoBaseContext* context) {
    auto* messages = core::queryService<host::IUserMessageService>();
    if (!messages || !messages->getPending()) return 0;
    auto storage = context->getSettingsStorage();
    if (!storage) return 0;
    const core::NString key = core::to_binary(kMessageListKey);
    auto list = core::query<host::IMessageList>(storage->get(key).get());
    // Nothing usable is stored under the key yet, so a new list is begun.
    if (!list) list = core::createObject<host::IMessageList>(host::IMessageList::clsid);
    if (!list) return 0;
    while (auto message = messages->nextMessage()) {
        message->prepare();
        list->append(message.get());
    }
    // Put back after the loop, because a list created above is not in the storage until now.
    storage->put(key, list.get());
    return list->count();
}

void InfoBasePontrelSupport::setRefreshCookies(host::IInfoBaseContext* context, host::IHttpResponse* response) {
    auto storage = context->getSettingsStorage();
    std::uint32_t count = moveUserMessages(context);
    // A count of 0 may only mean that nothing new was pending, so messages kept from earlier
    // requests are looked up here.
    if (count == 0 && storage) {
        if (auto list = core::query<host::IMessageList>(storage->get(core::to_binary(kMessageListKey)).get()))
            count = list->count();
    }
    // With no messages the value is left out and not sent as 0.
    if (count) response->setNamedValue(u"zorv-messages", core::toWString(count));

    if (auto refresh = context->getRefreshStateSource(); refresh && refresh->isRefreshPending())
        response->setNamedValue(u"zorv-refresh", u"1");

    if (storage) {
        const core::NString key = core::to_binary(kPredefinedCacheKey);
        if (auto cache = core::query<host::IPredefinedCache>(storage->get(key).get())) {
            // The state is a reference into the cache object, so clearing `changed` below alters
            // the cache itself. Putting it back stores the cleared mark, so that the same change
            // is not announced again with the next response.
            host::PredefinedCacheState& state = cache->getState();
            if (state.changed) {
                response->setNamedValue(u"zorv-predefinedCache", u"1");
                state.changed = false;
                storage->put(key, cache.get());
            }
        }
    }
}

}  // namespace zorvcore

#include "errors/FailureAnswer.h"

#include <new>
#include <optional>
#include <string>

#include "components/Backend.h"
#include "components/Kebo.h"
#include "components/Xml.h"
#include "core/Logger.h"
#include "core/ResourceBundle.h"
#include "core/Streams.h"
#include "errors/DataBaseFailures.h"
#include "errors/ExceptionReport.h"
#include "errors/PontrelException.h"
#include "errors/SecondFactorAuthException.h"
#include "host/Multipart.h"
#include "host/RequestServices.h"
#include "host/Services.h"
#include "module/HostServices.h"
#include "module/SourceUnit.h"
#include "module/ZorvModule.h"

namespace zorvcore {
namespace {

constexpr Guid kStackOverflowWrapperKind = core::guid("F08D92F8-9EB2-4E19-9DD9-977D907CEC2D");

// Whether the failure, or one of its causes, is one of the infobase's storage
// or of a file of the server.
bool isStorageFailure(const core::Exception& e) {
    for (const core::Exception* cause = &e; cause; cause = cause->inner() ? &cause->inner()->exception() : nullptr)
        if (cause->kind() == backend::kDataBaseExceptionKind || cause->kind() == core::kFileExceptionKind) return true;
    return false;
}

// Every failure that becomes an answer is an exception with a status. A
// failure of the storage describes the server (its files and their paths):
// the client gets a plain text, the log the whole cause.
core::ComPtr<host::ICallResponse> answerWith(host::IResponseFactory* factory, std::int32_t status,
                                             host::IHttpRequest* request, const core::Exception* cause) {
    std::optional<core::Exception> plain;
    if (cause && isStorageFailure(*cause)) {
        core::RODE_LoggerBase& logger = core::RODE_LoggerBase::get("FailureAnswer");
        if (logger.isEnabled(core::LogLevel::Error)) {
            const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, u"answerWith"},
                                                    {u"cause", core::describe(*cause)}};
            logger.log(core::LogLevel::Error, properties, 2, nullptr, __LINE__, __FILE__);
        }
        cause = &plain.emplace(loadModuleString("IDS_ERR_STORAGE_FAILURE"));
    }
    PontrelException wrapper(status, request, {}, cause ? exceptionObject(*cause) : nullptr);
    return writeExceptionResponse(factory, wrapper);
}

core::ComPtr<host::ICallResponse> reported(host::IResponseFactory* factory, std::int32_t status,
                                           host::IHttpRequest* request, const core::Exception& e) {
    reportException(e);
    return answerWith(factory, status, request, &e);
}

bool isFaultOfTheDocumentRead(std::int32_t code) {
    return code == xml2::kXmlMalformed || code == xml2::kXmlDocumentType || code == xml2::kXmlTooLarge ||
           code == xml2::kXmlConversionFailed;
}

// The client's fault, answered with the status and what its reader said.
core::ComPtr<host::ICallResponse> reportedAsClientFault(host::IResponseFactory* factory, std::int32_t status,
                                                        host::IHttpRequest* request, const core::Exception& e) {
    reportException(e);
    return writeExceptionResponse(factory, PontrelException(status, request, e.description(), exceptionObject(e)));
}

// The client's document could not be read: 400 with what its reader said.
core::ComPtr<host::ICallResponse> reportedAsBadRequest(host::IResponseFactory* factory, host::IHttpRequest* request,
                                                       const core::Exception& e) {
    return reportedAsClientFault(factory, PontrelException::kBadRequest, request, e);
}

// The status of an infobase failure of the call, by its code.
std::int32_t infoBaseFailureStatus(std::int32_t code, bool get) {
    switch (code) {
    case 7: case 8: case 9: return PontrelException::kServiceUnavailable;
    case 11: case 13: case 22: case 32: case 61: return PontrelException::kForbidden;
    case 17: case 37: return PontrelException::kConflict;
    case 35: return get ? PontrelException::kNotFound : PontrelException::kBackEndFailure;
    case 36: return PontrelException::kBackEndFailure;
    case 38: return PontrelException::kNotRepeatable;
    case 42: return PontrelException::kSeanceContextFailure;
    case 46: return PontrelException::kBackEndFailure46;
    default: return PontrelException::kAnyFailure;
    }
}

// The status of a database failure of the call, by its code.
std::int32_t dataBaseFailureStatus(std::int32_t code) {
    if (code == 20 || code == 27) return PontrelException::kServiceUnavailable;
    return isGeneralDataBaseFailure(code) ? PontrelException::kAnyFailure : PontrelException::kNotRepeatable;
}

// Out of memory: written to the technological log, answered with the module's text.
core::ComPtr<host::ICallResponse> answerOutOfMemory(host::IResponseFactory* factory, host::IHttpRequest* request,
                                                    SourceLocation where = SourceLocation::current()) {
    WString text = loadModuleString("IDS_ERR_BAD_ALLOC");
    if (auto* context = getProcessContextService()) {
        if (auto event = context->openEvent(u"EXCP", 0, 1)) {
            event->addProperty(u"Exception", u"bad_alloc");
            event->addProperty(u"Descr", WString::fromUtf8(std::string(sourceUnit(where))) + u"(" +
                                             core::toWString(static_cast<std::int64_t>(where.line())) + u"): " + text);
            context->writeEvent(event.get(), 0, 0);
            context->flushEvents();
        }
    }
    return writeExceptionResponse(factory, PontrelException(0, request, text));
}

}  // namespace

core::ComPtr<host::ICallResponse> writeExceptionResponse(host::IResponseFactory* factory, const core::Exception& e) {
    auto answer = factory->newAnswer();
    if (!answer) throwAssertionFailure("answer != nullptr");
    auto response = core::query<host::IHttpResponse>(answer.get());
    auto* streams = getStreamService();
    if (!response || !streams) throwAssertionFailure("response && streams");
    streams->writeExceptionResponse(response.get(), e);
    // The answer of a second-factor failure names its status and seance in
    // the header "zorv-second-factor" as "<status>:<seance>:", the form in
    // which the client continues the login ("Data2FA", its code after the
    // last colon).
    for (const core::Exception* cause = &e; cause; cause = cause->inner() ? &cause->inner()->exception() : nullptr) {
        if (const auto* secondFactor = dynamic_cast<const SecondFactorAuthException*>(cause)) {
            response->setHeader("zorv-second-factor", WString::fromUtf8(std::to_string(secondFactor->code)) + u":" +
                                                          core::to_string(secondFactor->seanceId) + u":");
            break;
        }
    }
    answer->finish();
    return answer;
}

core::ComPtr<host::ICallResponse> answerCurrentFailure(FailureSite site, host::IResponseFactory* factory,
                                                       host::IHttpRequest* request, std::uint32_t method) {
    const bool call = site == FailureSite::Call;
    const bool entry = site == FailureSite::Entry || site == FailureSite::MappedEntry;
    // Only the call answers a failure by its kind; the other sites answer
    // every platform failure alike.
    auto atOtherSite = [&](const core::Exception& e) {
        if (site == FailureSite::Entry) return reported(factory, 0, request, e);
        if (site == FailureSite::MappedEntry) return answerWith(factory, PontrelException::kNoCallResult, request, &e);
        return answerWith(factory, 0, request, &e);
    };
    try {
        throw;
    } catch (const backend::InfoBaseException& e) {
        if (call) return reported(factory, infoBaseFailureStatus(e.code(), method == host::kMethodGet), request, e);
        return atOtherSite(e);
    } catch (const backend::DataBaseException& e) {
        if (call || entry) {
            reportException(e);
            if (e.code() == 21) throw;
            return answerWith(factory, call ? dataBaseFailureStatus(e.code()) : 0, request, &e);
        }
        return answerWith(factory, 0, request, &e);
    } catch (const backend::SeanceContextException& e) {
        if (!call) return atOtherSite(e);
        switch (e.code()) {
        case 12: {
            WString text = core::load_wstring(core::component_bundle("BackendComponent"),
                                              "IDS_ERROR_TOO_LARGE_PARAMETER_VALUE");
            return writeExceptionResponse(
                factory, PontrelException(PontrelException::kTooLargeParameterValue, request, text));
        }
        case 8: case 9: case 10: return reported(factory, PontrelException::kSeanceContextFailure, request, e);
        default:
            if (method == host::kMethodGet) return answerWith(factory, PontrelException::kNotFound, request, &e);
            return reported(factory, PontrelException::kBackEndFailure, request, e);
        }
    } catch (const backend::BadServerContextException& e) {
        if (call || entry) {
            reportException(e);
            throw;
        }
        return answerWith(factory, 0, request, &e);
    } catch (const backend::RemoteInterfaceException& e) {
        if (call || entry) {
            reportException(e);
            if (e.code() == 3) throw;
        }
        return answerWith(factory, 0, request, &e);
    } catch (const backend::RemoteBrokenException& e) {
        if (!call) return atOtherSite(e);
        if (auto* messages = core::queryService<host::IUserMessageService>()) messages->resetMessages();
        return reported(factory, PontrelException::kNotRepeatable, request, e);
    } catch (const xml2::XMLException& e) {
        // A request body that is no document of its kind is the client's
        // fault: 400 with the reason. A failure of writing is the server's.
        if (call && isFaultOfTheDocumentRead(e.code())) return reportedAsBadRequest(factory, request, e);
        return call ? reported(factory, 0, request, e) : atOtherSite(e);
    } catch (const kebo::KeboException& e) {
        if (call && e.code() == kebo::kValueNotReadable) return reportedAsBadRequest(factory, request, e);
        return call ? reported(factory, 0, request, e) : atOtherSite(e);
    } catch (const host::MultipartFormException& e) {
        // A form upload that cannot be read is the client's fault too: 413
        // past one of its bounds, 400 otherwise, with the reason.
        if (!call) return atOtherSite(e);
        if (e.code() == host::MultipartFormException::kTooLarge)
            return reportedAsClientFault(factory, PontrelException::kContentTooLarge, request, e);
        return reportedAsBadRequest(factory, request, e);
    } catch (const PontrelException& e) {
        if (site == FailureSite::MappedEntry) throw;
        if (site != FailureSite::LocalJob) reportException(e);
        return writeExceptionResponse(factory, e);
    } catch (const core::StackOverflowException& e) {
        if (!call) return atOtherSite(e);
        reportException(e);
        core::Exception inner(kStackOverflowWrapperKind, e.description(), e.inner());
        return answerWith(factory, 0, request, &inner);
    } catch (const core::Exception& e) {
        // A component's second-factor failure raised as a plain exception of that kind.
        if (call && e.kind() == SecondFactorAuthException::kKind) {
            const auto* own = dynamic_cast<const SecondFactorAuthException*>(&e);
            return reported(factory, PontrelException::kSecondFactorFailure, request,
                            own ? *own : SecondFactorAuthException::fromPlatform(e));
        }
        return call ? reported(factory, 0, request, e) : atOtherSite(e);
    } catch (const std::bad_alloc&) {
        if (call) return answerOutOfMemory(factory, request);
        if (site != FailureSite::LocalJob) throw;
        core::Exception wrapped(WString::fromUtf8(std::bad_alloc().what()));
        return answerWith(factory, 0, request, &wrapped);
    } catch (const std::exception& e) {
        // A failure outside the platform's family still gets an answer.
        if (site != FailureSite::Call && site != FailureSite::LocalJob) throw;
        core::Exception wrapped(WString::fromUtf8(e.what()));
        return call ? reported(factory, 0, request, wrapped) : answerWith(factory, 0, request, &wrapped);
    }
}

}  // namespace zorvcore

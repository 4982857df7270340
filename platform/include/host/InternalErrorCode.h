// The internal codes of error answers. A failure that has no HTTP status of
// its own is answered 500 with its code in the header "zorv-error-code"
// (IStreamService::writeExceptionResponse): 0 for a failure without a code,
// else one of the negative codes below.
#pragma once
#include <cstdint>

namespace host {

// The header of an error answer that carries the internal code.
inline constexpr const char* kErrorCodeHeader = "zorv-error-code";

enum InternalErrorCode : std::int32_t {
    kErrorAnyFailure = 0,               // a failure without a code of its own
    kErrorNoCallResult = -2,            // the call gave no result
    kErrorBackEndFailure = -3,          // the session back end failed
    kErrorNotRepeatable = -5,           // a repeated request cannot be answered from storage
    kErrorSeanceContextFailure = -7,    // the seance context failed
    kErrorTooLargeParameterValue = -8,  // a seance parameter's value is too large
    kErrorBackEndFailure46 = -10,       // the back end failed with its code 46
    kErrorDebugProtocol = -12,          // the debugger's protocol was broken
    kErrorTooLargePicture = -13,        // a picture is too large
    kErrorSecondFactorFailure = -14,    // the second authentication factor is required or refused
};

}  // namespace host

// The host's answer objects and their factory.
#pragma once
#include <cstdint>

#include "core/Component.h"
#include "core/Streams.h"
#include "host/Http.h"

namespace host {

// The answer of one call: it also answers IHttpResponse.
struct ICallResponse : core::IUnknown {
    static constexpr Guid iid = core::guid("7AE5AB45-DBD2-4800-854C-89677CED49DD");
    // The answer is complete; nothing more is written to it.
    virtual void finish() = 0;
    virtual bool isFinished() = 0;
    // Serialises the whole answer (status, headers, named values, body) for storage.
    virtual void writeAnswer(core::IOutputStream* out) = 0;
    virtual void setProcessContext(core::IUnknown* processContextService) = 0;
};

// The answer as the host receives it back.
struct IAnswerObject : core::IUnknown {
    static constexpr Guid iid = core::guid("F3772D03-D64E-4BED-A270-062E10619508");
    // The connection's traffic-compression level.
    virtual std::int32_t getCompressionLevel() = 0;
};

struct IResponseFactory : core::IUnknown {
    static constexpr Guid iid = core::guid("5E0B7C92-1D4A-4F38-A6E7-92C3B0D8F415");
    virtual ComPtr<ICallResponse> newAnswer() = 0;
    // Rebuilds an answer equal to one that writeAnswer stored; null when the data is not an answer.
    virtual ComPtr<ICallResponse> answerFromStored(core::IRandomAccessStream* stored) = 0;
};

}  // namespace host

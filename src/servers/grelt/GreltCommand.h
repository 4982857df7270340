// The regular spreadsheet-document command: the record read, the document
// synced before the call target's operation (and once more after the
// answer is written, before it is finished, for the editing commands),
// the result written by the Grelt serializer, as one value, or not at all.
#pragma once
#include <utility>

#include "servers/grelt/GreltRequest.h"
#include "servers/shared/CallTargetCommand.h"

namespace zorvcore {

enum class GreltSync { None, Before, BeforeAndAfter };

// How the result is answered: by the Grelt serializer's write operation,
// as one value (a host::Value result), or with status 200 and no body.
template <class Result>
using GreltWrite = void (host::IGreltSerializer::*)(host::IDataObjectFactory*, xml2::IXmlWriter*,
                                                    kebo::IKeboSerializationContext*, const Result&);
struct GreltSimpleResult {};
struct GreltNoBody {};

namespace grelt {

template <class Record>
core::IUnknown* documentOf(const Record& record) {
    if constexpr (std::is_base_of_v<host::GreltDocumentRef, Record>) return record.document.get();
    else return nullptr;
}

}  // namespace grelt

// `read` is the Grelt serializer's read operation of the record, `call`
// (ICallTarget&, const Record&, Result&) the call target's operation with
// its constant, `write` how the result is answered.
template <class Record, class Result, class Read, class Call, class Write>
void runGreltCommand(zorv::IRequestContext* context, Read read, GreltSync sync, Call&& call, Write write) {
    constexpr bool kAddressed = std::is_base_of_v<host::GreltDocumentRef, Record>;
    GreltRequest request(context, kAddressed ? GreltResolver::Created : GreltResolver::None);
    Record record{};
    request.read(record, read);
    core::IUnknown* document = grelt::documentOf(record);
    if (sync != GreltSync::None) syncGreltDocument(document);
    Result result{};
    call(request.target(), std::as_const(record), result);
    if constexpr (std::is_same_v<Write, GreltNoBody>) {
        startAnswer(context, 200);
    } else if constexpr (std::is_same_v<Write, GreltSimpleResult>) {
        request.answerValue(result.object());
    } else {
        request.answer(
            [&](host::IGreltSerializer& serializer, host::IDataObjectFactory* factory, ResponseDocument& answer) {
                (serializer.*write)(factory, answer.writer(), answer.serialization(), std::as_const(result));
            },
            [&] {
                if (sync == GreltSync::BeforeAndAfter) syncGreltDocument(document);
            });
    }
}

}  // namespace zorvcore

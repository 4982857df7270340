/*
 * Turns a command's simple result into the answer's single value: simpleValue wraps a text as an
 * object, and writeSimpleValue has the infobase's serializer write it.
 */
#include "servers/shared/CallTargetCommand.h"

#include "core/Value.h"

namespace zorvcore::calltarget {

void writeSimpleValue(ResponseDocument& document, host::ICallSerializers* serializers, host::IKeboSource* source,
                      core::IUnknown* value) {
    auto infoBaseSerializer = fetchSerializer(source);
    // Held in a local because writeValue receives only the raw pointer.
    auto commonSerializer = serializers->getCommonSerializer(document.typeFactory());
    infoBaseSerializer->writeValue(document.writer(), document.serialization(), value, commonSerializer.get(), 0);
}

core::ComPtr<core::IUnknown> simpleValue(const core::WString& text) {
    return core::ComPtr<core::IUnknown>(core::create_text_value(text));
}

}  // namespace zorvcore::calltarget

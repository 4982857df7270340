// MethodCall request bodies: the modules serializer's reader over the host's
// body reader. A malformed body raises core::Exception (the reader's or
// Kebo's) and leaves the record as it was; a body it reads, written again
// the way a client writes it, reads back to the same record.
// Input: the body.
#include "FuzzBodies.h"
#include "FuzzSupport.h"
#include "PlatformServices.h"
#include "WrittenXml.h"
#include "XmlStreams.h"
#include "core/Streams.h"
#include "host/Modules.h"

using namespace zorvfuzz;

namespace {

constexpr std::uint64_t kBodyLimit = 1 << 20;

// "n:text" for a number, "s:text" for a text, "-" for none.
std::string valueText(const host::Value& value) {
    if (value.isEmpty()) return "-";
    const auto storable = value.as<core::IStorableValue>();
    const auto simple = value.as<core::IValue>();
    ZORV_FUZZ_CHECK(storable && simple);
    return storable->storageKind().substr(0, 1) + ":" + simple->getTextValue().toUtf8();
}

bool sameRecord(const host::MethodCallRecord& a, const host::MethodCallRecord& b) {
    if (a.method != b.method || a.ids != b.ids || a.parameters.size() != b.parameters.size()) return false;
    if (valueText(a.result) != valueText(b.result)) return false;
    for (std::size_t i = 0; i < a.parameters.size(); ++i)
        if (a.parameters[i].omitted != b.parameters[i].omitted ||
            valueText(a.parameters[i].value) != valueText(b.parameters[i].value))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    const core::ComPtr<host::IModulesSerializer> serializer = host::createModulesSerializer();
    host::MethodCallRecord record;
    record.method = u"kept";
    try {
        serializer->readMethodCall(nullptr, bodyReader(bytesOf(data, size), kBodyLimit).get(), nullptr, record);
    } catch (const core::Exception&) {
        ZORV_FUZZ_CHECK(record.method == u"kept" && record.parameters.empty());
        return 0;
    }
    ZORV_FUZZ_CHECK(!record.method.isBlank());
    ZORV_FUZZ_CHECK(record.parameters.size() <= 1024 && record.ids.size() <= 1024);
    const std::string written =
        zorvtest::writtenXml([&](xml2::IXmlWriter* writer) { host::writeMethodCallRequest(writer, record); });
    host::MethodCallRecord again;
    serializer->readMethodCall(nullptr, bodyReader(written, kBodyLimit).get(), nullptr, again);
    ZORV_FUZZ_CHECK(sameRecord(again, record));
    return 0;
}

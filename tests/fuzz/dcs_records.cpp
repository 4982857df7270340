// The documents of the settings editor: the data-composition serializer's
// readers over the host's body reader. A malformed body raises
// core::Exception (the reader's or Kebo's) and leaves the record as it was;
// a body a reader takes names a report and keeps its lists within bounds.
// Input: the first byte chooses the reader (its value modulo the count of
// readers, in the order of kReaders), the rest is the body.
#include "DataCompositionServices.h"
#include "FuzzBodies.h"
#include "FuzzSupport.h"
#include "XmlStreams.h"
#include "core/Streams.h"

using namespace zorvfuzz;

namespace {

constexpr std::uint64_t kBodyLimit = 1 << 20;
using Serializer = host::IDataCompositionSerializer;
using QueryReader = void (Serializer::*)(host::IDataObjectFactory*, xml2::IXmlReader*, kebo::IKeboSerializationContext*,
                                         host::DcsQuery&);

constexpr QueryReader kReaders[] = {
    &Serializer::readReportLanguage, &Serializer::readGetParameters,
    &Serializer::readGetChildFields, &Serializer::readGetFieldInfo,
    &Serializer::readGetFieldInfos,  &Serializer::readGetInitialInfo,
    &Serializer::readGetAvailableCompareKinds, &Serializer::readGetUserFieldInfos,
    &Serializer::readStartDetailsProcessingExecute,
};

// The settings document: read whole or refused with nothing read.
void readSettings(Serializer* serializer, xml2::IXmlReader* reader) {
    core::ComPtr<host::IDataCompositionSettings> settings;
    try {
        serializer->readSettings(settings, nullptr, reader, nullptr);
    } catch (const core::Exception&) {
        ZORV_FUZZ_CHECK(!settings);
        return;
    }
    ZORV_FUZZ_CHECK(settings);
    const host::DcsSettingsData data = settings->getData();
    ZORV_FUZZ_CHECK(data.selection.size() <= host::kMaxDcsListItems && data.order.size() <= host::kMaxDcsListItems &&
                    data.filter.size() <= host::kMaxDcsListItems);
}

void readQuery(Serializer* serializer, QueryReader read, xml2::IXmlReader* reader) {
    host::DcsQuery record;
    record.field = u"kept";
    try {
        (serializer->*read)(nullptr, reader, nullptr, record);
    } catch (const core::Exception&) {
        ZORV_FUZZ_CHECK(record.field == u"kept" && record.report.empty() && record.texts.empty());
        return;
    }
    ZORV_FUZZ_CHECK(!record.report.empty() && record.texts.size() <= host::kMaxDcsListItems);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    process();
    static const core::ComPtr<Serializer> serializer = host::createDataCompositionSerializer();
    core::ComPtr<xml2::IXmlReader> reader;
    try {
        reader = bodyReader(bytesOf(data + 1, size - 1), kBodyLimit);  // may refuse the body's first bytes already
    } catch (const core::Exception&) {
        return 0;
    }
    const std::size_t choice = data[0] % (std::size(kReaders) + 1);
    if (choice == std::size(kReaders)) readSettings(serializer.get(), reader.get());
    else readQuery(serializer.get(), kReaders[choice], reader.get());
    return 0;
}

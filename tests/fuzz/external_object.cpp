// The external-object manager over any file: it connects the file as the
// kind asked, or refuses it with backend::ExtMDException (flag 1, the text
// of a refused connection) and nothing else escapes. A connected object has
// an identifier for a name, the file's own stable version, and is the
// seance's last record.
// Input: the kind ("r" a report, anything else a processing), a line feed, the file.
#include "FuzzSupport.h"
#include "TestObjects.h"
#include "components/Backend.h"
#include "host/Documents.h"
#include "host/InfoBase.h"

using namespace zorvfuzz;

namespace {

// A context attached to one seance, and no more.
class SeanceContext final : public zorvtest::TestObject<host::IInfoBaseContext> {
public:
    core::Guid currentSeanceId() override { return seance; }
    void attachSeance(const core::Guid&, bool, std::uint32_t) override {}
    void closeSeance() override {}
    core::ComPtr<host::ISettingsStorage> getSettingsStorage() override { return nullptr; }
    core::ComPtr<host::IRefreshStateSource> getRefreshStateSource() override { return nullptr; }
    std::uint32_t getRequestState() override { return 0; }
    void setRequestState(std::uint32_t) override {}
    core::ComPtr<host::IConfigurationManager> getConfigurationManager() override { return nullptr; }
    core::ComPtr<core::IUnknown> getKeboSource() override { return nullptr; }

    const core::Guid seance = core::create_UUID();
};

bool isIdentifier(const WString& name) {
    if (name.empty() || (name[0] >= u'0' && name[0] <= u'9')) return false;
    for (const char16_t c : name)
        if (!(c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
              (c >= u'\u0400' && c <= u'\u04FF')))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    process();
    static SeanceContext context;
    auto* manager = core::queryService<host::IExternalObjectManager>();
    ZORV_FUZZ_CHECK(manager && !manager->runsUploadedCode());
    const auto input = fields(bytesOf(data, size), 2);
    const host::ExternalObjectKind kind =
        input[0] == "r"
            ? host::ExternalObjectKind{host::kExternalReportKindId, host::kUseExternalReportsRightId}
            : host::ExternalObjectKind{host::kExternalDataProcessorKindId, host::kUseExternalDataProcessorsRightId};
    const auto connectFile = [&] {
        return manager->connect(&context, kind, core::URL(u"file", u"object"), streamOf(input[1]).get(), {}, true, {},
                                1);
    };
    try {
        const auto connection = connectFile();
        ZORV_FUZZ_CHECK(connection && isIdentifier(connection->getName()));
        ZORV_FUZZ_CHECK(connectFile()->getVersion() == connection->getVersion());
        const std::vector<host::ExternalObjectRecord> records = manager->connectedObjects(context.seance);
        ZORV_FUZZ_CHECK(records.size() == 1);  // the second connection replaced the first
        ZORV_FUZZ_CHECK(records.back().kindId == kind.kindId && records.back().name == connection->getName());
    } catch (const backend::ExtMDException& e) {
        ZORV_FUZZ_CHECK(e.flag() == 1);
        ZORV_FUZZ_CHECK(e.description().startsWith(u"The external object cannot be connected: "));
        ZORV_FUZZ_CHECK(manager->connectedObjects(context.seance).empty());
    }
    manager->forgetSeance(context.seance);
    return 0;
}

// The call target's functional options over the demo infobase: the
// options and their values as the infobase keeps them, for the interface
// of functional options alone.
#include <filesystem>
#include <fstream>

#include "BackendFixture.h"
#include "DemoInfoBase.h"
#include "HostProcess.h"
#include "core/Value.h"
#include "host/Application.h"
#include "host/CommandInterface.h"
#include "host/RequestServices.h"
#include "host/Services.h"

namespace backend_test {
namespace {

namespace fs = std::filesystem;
using core::WString;

// "<name>=<number>" or "<name>='<text>'" for each value.
std::vector<std::string> shownValues(const std::vector<std::pair<WString, host::Value>>& values) {
    std::vector<std::string> shown;
    for (const auto& [name, value] : values) {
        WString text;
        const auto simple = value.as<core::IValue>();
        // A value that gives no text is shown by its number, and one without a simple value as
        // "?", so a wrong kind fails the comparison instead of crashing the test.
        if (value.getText(text)) shown.push_back(name.toUtf8() + "='" + text.toUtf8() + "'");
        else shown.push_back(name.toUtf8() + "=" + (simple ? simple->getNumber().toString() : std::string("?")));
    }
    return shown;
}

class FunctionalOptionParamsTest : public ::testing::Test {
protected:
    // The process current before the test is remembered and put back in the destructor, so tests
    // that run later are not left with this fixture's process.
    FunctionalOptionParamsTest() : previous_(core::current_process()) {
        process.registerPlatformServices();
        core::set_current_process(&process);
        // The demo infobase is copied to a temporary directory before it is opened, so the option
        // values a test stores change only that copy.
        demoinfobase::copyTo(directory.path());
        connection = FileInfoBaseConnection::create(FileInfoBase::open(directory.string()));
    }
    ~FunctionalOptionParamsTest() override {
        // The connection is released while the fixture's process is still the current one; the
        // line after it ends that.
        connection = nullptr;
        core::set_current_process(previous_);
    }

    // Looks the call target up again on each call. EXPECT is used because an ASSERT cannot return
    // from a function that has a result.
    ComPtr<host::ICallTarget> target() {
        auto* targets = process.queryService<host::ICallTargetService>();
        EXPECT_NE(targets, nullptr);
        auto found = core::query<host::ICallTarget>(targets->getCallTarget(connection.get()).get());
        EXPECT_TRUE(found);
        return found;
    }

    // Members are destroyed in reverse order, so the process outlives the directory and the
    // connection.
    host::HostProcess process;
    TemporaryDirectory directory;
    ComPtr<FileInfoBaseConnection> connection;

private:
    core::RODE_Process* previous_;
};

TEST_F(FunctionalOptionParamsTest, TheTargetAnswersTheOptionsTheInfoBaseKeeps) {
    std::vector<std::pair<WString, host::Value>> values;
    ASSERT_TRUE(target()->getFuncOptionParams(host::kFuncOptionParamsInterface, values));
    EXPECT_EQ(shownValues(values),
              (std::vector<std::string>{"UseWarehouses=1", "UseDiscounts=0", "DefaultTaxRate=20"}));

    ASSERT_TRUE(connection->setFunctionalOptionValue(u"UseDiscounts", u"true"));
    ASSERT_TRUE(connection->setFunctionalOptionValue(u"DefaultTaxRate", u"7.5"));
    // The vector still holds the three earlier values. Three expected entries, not six, show that
    // the call replaces the contents.
    ASSERT_TRUE(target()->getFuncOptionParams(host::kFuncOptionParamsInterface, values));
    EXPECT_EQ(shownValues(values),
              (std::vector<std::string>{"UseWarehouses=1", "UseDiscounts=1", "DefaultTaxRate=7.5"}))
        << "the stored values, not the description's";
}

TEST_F(FunctionalOptionParamsTest, OtherInterfacesHaveNoOptions) {
    std::vector<std::pair<WString, host::Value>> values;
    // The null id, the call target's own id and a fresh random id must all be refused, leaving the
    // vector empty.
    for (const Guid& iid : {core::kNullGuid, host::ICallTarget::iid, core::create_UUID()}) {
        SCOPED_TRACE(core::to_string(iid).toUtf8());
        EXPECT_FALSE(target()->getFuncOptionParams(iid, values));
        EXPECT_TRUE(values.empty());
    }
}

}  // namespace
}  // namespace backend_test

// The form server's converter of form identifiers: a new one for each call,
// made by class id through the process, none when the process has none.
#include <gtest/gtest.h>

#include "TestObjects.h"
#include "servers/forms/FormIdService.h"

namespace {

using namespace zorvtest;

class FakeConverter : public TestObject<host::IFormIdConverter> {
public:
    WString formatFormId(const host::CompositeID&) override { return u"id"; }
    bool parseFormId(const WString&, host::CompositeID&) override { return false; }
};

TEST(FormIdServiceTest, EachCallCreatesAConverterByClassId) {
    TestProcess process;
    ScopedProcess scope(&process);
    FakeConverter converter;
    process.addInstance(host::IFormIdConverter::clsid, &converter);
    auto first = zorvcore::getFormIdService();
    auto second = zorvcore::getFormIdService();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->formatFormId({}), u"id");
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(process.creations(host::IFormIdConverter::clsid), 2);
}

TEST(FormIdServiceTest, WithoutTheClassThereIsNone) {
    TestProcess process;
    ScopedProcess scope(&process);
    EXPECT_EQ(zorvcore::getFormIdService(), nullptr);
}

}  // namespace

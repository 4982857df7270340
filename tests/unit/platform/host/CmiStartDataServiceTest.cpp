// The options of the start page the start-data service fills, each made by class id.
#include <gtest/gtest.h>

#include "HostProcess.h"
#include "host/CommandInterface.h"

namespace {

constexpr core::Guid kSection = core::guid("6E1F2A3B-4C5D-4E6F-8071-92A3B4C5D6E7");

TEST(CmiStartDataServiceTest, MainAndSecondaryOptionsNameTheStartSection) {
    host::HostProcess process;
    process.registerPlatformServices();
    const auto service = process.createObject<host::ICmiStartDataService>(host::ICmiStartDataService::clsid);
    ASSERT_TRUE(service);
    // Two requests with one class id must give two objects. The first is still held here, so the
    // second cannot reuse its address and the comparison tells the truth.
    EXPECT_NE(service.get(), process.createObject<host::ICmiStartDataService>(host::ICmiStartDataService::clsid).get());
    host::NavigationPointRef start;
    start.section = kSection;

    host::CmiOptions main;
    service->fillOptions(main, start, 8);
    EXPECT_EQ(main.kind, 1u);
    EXPECT_EQ(main.id, kSection);
    EXPECT_EQ(main.value13, 8u);
    // 256 is what new options hold before any call; the service may set only the members checked
    // above.
    EXPECT_EQ(main.value6, 256u) << "the rest stays fresh";

    host::CmiOptions secondary;
    service->fillSecondaryOptions(secondary, start);
    EXPECT_EQ(secondary.kind, 2u);
    EXPECT_EQ(secondary.id, kSection);
    // This call takes no number, so the member that became 8 above stays at zero.
    EXPECT_EQ(secondary.value13, 0u);
}

}  // namespace

// The forms component's error service: its raise throws the component's
// exception of the code with the bundle's text of the code.
#include <gtest/gtest.h>

#include "HostProcess.h"
#include "PlatformServices.h"
#include "host/Forms.h"

namespace {

using core::WString;

TEST(FormsErrorServiceTest, RaiseThrowsTheComponentsExceptionWithTheTextOfTheCode) {
    host::HostProcess process;
    process.registerPlatformServices();
    auto* service = process.queryService<host::IFormsErrorService>();
    ASSERT_NE(service, nullptr);
    struct Case {
        std::int32_t code;
        const char* text;
    } cases[] = {
        {-34, "The forms component could not complete the operation"},
        {-51, "The forms component failed with code -51"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        try {
            service->raise(c.code, u"a", u"b", u"c", u"d", 0);
            ADD_FAILURE() << "raise returned";
        } catch (const core::Exception& e) {
            EXPECT_EQ(e.kind(), host::kFormsExceptionKind);
            EXPECT_EQ(e.errorCode(), c.code);
            EXPECT_EQ(e.description(), WString::fromUtf8(c.text));
        }
    }
}

}  // namespace

// The platform's text form of type-and-object identifiers.
#include <gtest/gtest.h>

#include "host/Forms.h"

namespace {

TEST(CompositeIdText, TypesAndObjectsAsTheyAreWritten) {
    // A decimal object number fills the low end of the identifier: 1234 is 0x4d2, hence the ending
    // 04d2. The largest accepted is 281474976710655, or 2^48 - 1, which fills the last twelve hex
    // digits; one more is refused. Without a type prefix the type is 0.
    const struct {
        const char16_t* text;
        bool parses;
        std::int32_t type;
        const char* object;
    } cases[] = {
        {u"0:1234", true, 0, "00000000-0000-0000-0000-0000000004d2"},
        {u"3:5e90d2a3-7c16-4f48-a3b5-d81c6f0e9a37", true, 3, "5e90d2a3-7c16-4f48-a3b5-d81c6f0e9a37"},
        {u"5e90d2a3-7c16-4f48-a3b5-d81c6f0e9a37", true, 0, "5e90d2a3-7c16-4f48-a3b5-d81c6f0e9a37"},
        {u"281474976710655", true, 0, "00000000-0000-0000-0000-ffffffffffff"},
        {u"281474976710656", false, 0, nullptr},
        {u"zz", false, 0, nullptr},
        {u"0_1234", false, 0, nullptr},
        {u":1234", false, 0, nullptr},
        {u"-1:1234", false, 0, nullptr},
        {u"1:", false, 0, nullptr},
        {u"", false, 0, nullptr},
    };
    for (const auto& c : cases) {
        host::CompositeID id;
        // A type that no case yields, so a refused text can be shown to leave it untouched.
        id.type = 99;
        EXPECT_EQ(host::parseCompositeIdText(c.text, id), c.parses) << core::WString(c.text).toUtf8();
        if (!c.parses) {
            EXPECT_EQ(id.type, 99) << "unchanged";
            continue;
        }
        EXPECT_EQ(id.type, c.type);
        EXPECT_EQ(core::to_string(id.objectId).toUtf8(), c.object);
        host::CompositeID back;
        // The round trip compares identifiers, not texts, since an object may be written as a
        // number or in full.
        EXPECT_TRUE(host::parseCompositeIdText(host::compositeIdText(id), back));
        EXPECT_EQ(back.objectId, id.objectId);
        EXPECT_EQ(back.type, id.type);
    }
}

}  // namespace

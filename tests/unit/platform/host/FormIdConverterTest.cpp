// The form-id converter: its text form round-trips the type, the object's
// UUID and the flag in a text that needs no escaping in a URL query, and
// anything that formatting would not write is refused.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "HostProcess.h"
#include "PlatformServices.h"
#include "host/Forms.h"

namespace {

using core::ComPtr;
using core::Guid;
using core::WString;
using host::CompositeID;

// Written in upper case on purpose of the comparison: the expected texts below hold the same UUID
// in lower case, so they also pin the case that formatting writes.
constexpr Guid kObject = core::guid("1B7C0D2E-3F40-4A51-8B62-7C83D94EA5F6");

// Leaves texts at its initial null, so the identifier carries just the three values that the text
// form can hold.
CompositeID formId(std::int32_t type, Guid object, bool flag) {
    CompositeID id;
    id.type = type;
    id.objectId = object;
    id.flag = flag;
    return id;
}

class FormIdConverterTest : public ::testing::Test {
protected:
    FormIdConverterTest() {
        process.registerPlatformServices();
        converter = process.createObject<host::IFormIdConverter>(host::IFormIdConverter::clsid);
    }

    // Declared before converter, so that members die in reverse order and the converter is
    // released while its process still exists.
    host::HostProcess process;
    ComPtr<host::IFormIdConverter> converter;
};

TEST_F(FormIdConverterTest, InitialIdentifierHasTypeZeroNullIdFlagAndNoTexts) {
    const CompositeID id;
    EXPECT_EQ(id.type, 0);
    EXPECT_TRUE(id.objectId.isNull());
    EXPECT_TRUE(id.flag);
    EXPECT_EQ(id.texts, nullptr);
}

TEST_F(FormIdConverterTest, EachCreationMakesANewConverter) {
    ASSERT_NE(converter, nullptr);
    auto other = process.createObject<host::IFormIdConverter>(host::IFormIdConverter::clsid);
    ASSERT_NE(other, nullptr);
    // Both converters are still held here, so differing addresses cannot come from one object
    // being freed and its memory used again.
    EXPECT_NE(other.get(), converter.get());
}

TEST_F(FormIdConverterTest, TextFormRoundTripsTypeObjectAndFlag) {
    // The last two rows are the ends of the 32-bit range. The lowest is spelled -2147483647 - 1
    // because 2147483648 does not fit an int before the minus is applied.
    struct Case {
        CompositeID id;
        std::u16string_view text;
    } cases[] = {
        {CompositeID{}, u"0_00000000-0000-0000-0000-000000000000_1"},
        {formId(7, kObject, true), u"7_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_1"},
        {formId(-12, kObject, false), u"-12_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_0"},
        {formId(2147483647, kObject, true), u"2147483647_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_1"},
        {formId(-2147483647 - 1, {}, false), u"-2147483648_00000000-0000-0000-0000-000000000000_0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.text).toUtf8());
        const WString text = converter->formatFormId(c.id);
        EXPECT_EQ(text, WString(c.text));
        for (char16_t ch : text) {
            // Narrower than what a URL query allows: an upper-case hex digit or a brace fails here
            // as well.
            const bool unreserved = (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || ch == u'-' || ch == u'_';
            EXPECT_TRUE(unreserved) << static_cast<int>(ch);
        }
        // The target starts with a type, an object and a flag that differ from those of each case,
        // so a field that parsing left untouched would show below.
        CompositeID parsed = formId(99, core::guid("00000000-0000-0000-0000-0000000000A2"), !c.id.flag);
        ASSERT_TRUE(converter->parseFormId(text, parsed));
        EXPECT_EQ(parsed.type, c.id.type);
        EXPECT_EQ(parsed.objectId, c.id.objectId);
        EXPECT_EQ(parsed.flag, c.id.flag);
        EXPECT_EQ(converter->formatFormId(parsed), text);
    }
}

TEST_F(FormIdConverterTest, SharedTextsStayOutOfTheTextForm) {
    CompositeID id = formId(3, kObject, true);
    id.texts = std::make_shared<const std::map<WString, WString>>(std::map<WString, WString>{{u"a", u"b"}});
    const WString text = converter->formatFormId(id);
    EXPECT_EQ(text, converter->formatFormId(formId(3, kObject, true)));
    // The target starts as a copy that shares the texts, so the null expected at the end proves
    // that parsing clears them instead of leaving them alone.
    CompositeID parsed = id;
    ASSERT_TRUE(converter->parseFormId(text, parsed));
    EXPECT_EQ(parsed.texts, nullptr);
}

TEST_F(FormIdConverterTest, MalformedTextsAreRefusedAndLeaveTheIdentifier) {
    // The rows go from missing parts to numbers formatting would spell otherwise (07, +7, -0), to
    // values one past either end of the 32-bit range, to other spellings of the UUID and bad
    // flags. The 20-digit number exceeds even 64 bits, so a parser must notice overflow while
    // reading. The last row starts with an Arabic-Indic seven, a digit in Unicode but not in this
    // format.
    const std::u16string_view cases[] = {
        u"",
        u"7",
        u"7_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6",
        u"_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_1",
        u"07_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_1",
        u"+7_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_1",
        u"-0_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_1",
        u"--7_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_1",
        u" 7_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_1",
        u"2147483648_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_1",
        u"-2147483649_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_1",
        u"99999999999999999999_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_1",
        u"7_1B7C0D2E-3F40-4A51-8B62-7C83D94EA5F6_1",
        u"7_{1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6}_1",
        u"7_1b7c0d2e3f404a518b627c83d94ea5f6_1",
        u"7_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f_1",
        u"7_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5fg_1",
        u"7_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_2",
        u"7_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_",
        u"7_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_10",
        u"7_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_1_1",
        u"7__1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_1",
        u"7_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_1 ",
        u"\u0667_1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6_1",
    };
    for (std::u16string_view text : cases) {
        SCOPED_TRACE(WString(text).toUtf8());
        // Type 5 and a false flag differ from the 7 and the 1 that texts such as the row ending in
        // "_10" begin to spell, so fields stored before the refusal would be noticed.
        CompositeID id = formId(5, kObject, false);
        EXPECT_FALSE(converter->parseFormId(WString(text), id));
        EXPECT_EQ(id.type, 5);
        EXPECT_EQ(id.objectId, kObject);
        EXPECT_FALSE(id.flag);
    }
}

}  // namespace

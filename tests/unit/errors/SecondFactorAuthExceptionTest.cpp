// The second-factor exception: the brace-list form it travels in (and the
// lists that must not read), its messages, and the guard of the call flag.
// The state texts clients send are read in session/SecondFactorStateTest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "DebugDoubles.h"
#include "answers/CallFlagGuard.h"
#include "errors/PontrelException.h"
#include "errors/SecondFactorAuthException.h"
#include "errors/SecondFactorMessageMap.h"
#include "module/ZorvModule.h"

namespace {

using namespace zorvcore;
using core::Guid;
using core::WString;
using ::testing::HasSubstr;
using ::testing::InSequence;
using ::testing::MockFunction;
using ::testing::StrictMock;

constexpr Guid kSeance = core::guid("0B5C9E7A-3D21-4F68-A4E0-91C7D2B6F358");
// Made with the platform's own conversion, so the hand-written lists below spell the id exactly as
// the writer does.
const std::string kSeanceText = core::to_string(kSeance).toUtf8();

// Converts to std::string so that failures print readable text and the substring matcher can be
// applied.
std::string u8(const WString& text) { return text.toUtf8(); }

// Fills the fields with the characters the list form itself uses, namely quotes, commas and
// braces, plus non-Latin letters and an empty last parameter. A writer that escapes too little, or
// a reader that drops empty items, loses something here.
SecondFactorAuthException sample() {
    SecondFactorAuthException e(19);
    e.seanceId = kSeance;
    e.text = u"a \"quoted\" text: with, separators {} and кириллица";
    e.parameters = {u"first", u"second, \"with\" {braces}", u""};
    return e;
}

// Compares just the fields the list carries. The description and the inner exception do not travel
// in it, so they are left out.
void expectSameFields(const SecondFactorAuthException& actual, const SecondFactorAuthException& expected) {
    EXPECT_EQ(actual.code, expected.code);
    EXPECT_EQ(actual.seanceId, expected.seanceId);
    EXPECT_EQ(u8(actual.text), u8(expected.text));
    EXPECT_EQ(actual.parameters, expected.parameters);
}

// ---------------------------------------------------------------------------
// The brace-list form.

TEST(SecondFactorListTest, WritesTheFiveItemsInOrder) {
    SecondFactorAuthException e(5);
    e.seanceId = kSeance;
    e.text = u"t\"x";
    e.parameters = {u"a", u"b"};
    // A quote inside a text is doubled, so t"x is written as "t""x". The parameter count, here 2,
    // stands before the parameter list and has to agree with it.
    EXPECT_EQ(e.toListText(), "{5," + kSeanceText + ",\"t\"\"x\",2,{\"a\",\"b\"}}");
    // Empty fields are written too, so the reader can rely on five items by position.
    EXPECT_EQ(SecondFactorAuthException(0).toListText(), "{0,00000000-0000-0000-0000-000000000000,\"\",0,{}}");
}

TEST(SecondFactorListTest, RoundTripKeepsEveryFieldAndTheParametersInOrder) {
    const SecondFactorAuthException original = sample();
    const SecondFactorAuthException read = SecondFactorAuthException::fromListText(original.toListText());
    expectSameFields(read, original);
    EXPECT_EQ(read.kind(), SecondFactorAuthException::kKind);

    // Read back into an exception that held other values: all of them are replaced.
    SecondFactorAuthException target(3);
    // Four old parameters against three in the sample: if the reader filled the existing vector
    // without shortening it, "ancient" would remain at the end.
    target.parameters = {u"old", u"older", u"oldest", u"ancient"};
    const std::string text = original.toListText();
    core::ListInStream list(text);
    ListInStreamHolder holder(list, text.size());
    target.deserialize(holder);
    expectSameFields(target, original);
}

TEST(SecondFactorListTest, ReadsWithinALargerListAndSkipsItemsOfALaterVersion) {
    // Builds a list of the form {41,{exception},"after"} to show that serialize() writes one
    // complete nested list and leaves the outer one open for more items.
    core::ListOutStream out;
    out.beginList();
    out.writeU32(41);
    ListOutStreamHolder outHolder(out);
    sample().serialize(outHolder);
    out.writeString(u"after");
    out.endList();
    // A later version's list: three more items after the five.
    const std::string later = "{42,{2," + kSeanceText + ",\"t\",1,{\"p\"},99,\"extra\",{1,{2}}},\"after\"}";

    // The same steps read both texts. In the second, 99, "extra" and the nested {1,{2}} follow the
    // five known items and must be skipped as a whole.
    for (const std::string& text : {out.text(), later}) {
        SCOPED_TRACE(text);
        core::ListInStream in(text);
        in.beginList();
        in.readU32();
        // Starts with a null seance id, so the comparison below can succeed only if the id was
        // really read.
        SecondFactorAuthException read(0);
        ListInStreamHolder inHolder(in, text.size());
        read.deserialize(inHolder);
        EXPECT_EQ(read.seanceId, kSeance);
        // If deserialize() stopped after its fifth item, this would read one of the extra items,
        // or meet the closing brace, instead of "after".
        EXPECT_EQ(u8(in.readString()), "after") << "the stream stands after the exception's list";
        in.endList();
    }
}

// Each text is tried twice: through fromListText(), to see the kind of error, and through
// deserialize() on a filled exception, to see that its fields survive the failure.
TEST(SecondFactorListTest, MalformedListsAreReadErrorsThatChangeNothing) {
    const std::string s = kSeanceText;
    struct Case {
        const char* name;
        std::string text;
        // An empty reason is contained in every description, so those cases check only that a
        // platform exception is thrown. The count of 30 is refused up front: its text has 57
        // characters, while thirty quoted parameters need 60 for the quotes alone.
        const char* reason;  // part of the description, when the reader itself refuses
    } const cases[] = {
        {"negative count", "{1," + s + ",\"t\",-1,{}}", "negative parameter count -1"},
        {"most negative count", "{1," + s + ",\"t\",-2147483648,{}}", "negative parameter count"},
        {"huge count", "{1," + s + ",\"t\",2147483647,{}}", "exceeds"},
        {"count the text cannot hold", "{1," + s + ",\"t\",30,{\"a\",\"b\"}}", "exceeds"},
        {"count above the parameters", "{1," + s + ",\"t\",3,{\"a\"}}", ""},
        {"count beyond 32 bits", "{1," + s + ",\"t\",4294967296,{}}", ""},
        {"seance that is no UUID", "{1,not-a-uuid,\"t\",0,{}}", ""},
        {"seance one digit short", "{1," + s.substr(1) + ",\"t\",0,{}}", ""},
        {"text where the seance stands", "{1,\"" + s + "\",\"t\",0,{}}", ""},
        {"code that is no number", "{x," + s + ",\"t\",0,{}}", ""},
        {"negative code", "{-1," + s + ",\"t\",0,{}}", ""},
        {"fewer items", "{1," + s + ",\"t\"}", ""},
        {"no parameter list", "{1," + s + ",\"t\",0}", ""},
        {"parameter that is no text", "{1," + s + ",\"t\",1,{7}}", ""},
        {"unterminated text", "{1," + s + ",\"t,0,{}}", ""},
        {"unclosed list", "{1," + s + ",\"t\",0,{}", ""},
        {"no list", "1", ""},
        {"empty text", "", ""},
        {"text after the list", "{1," + s + ",\"t\",0,{}},2", "text follows the list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The handlers run from the special to the general. SecondFactorAuthException derives
            // from core::Exception, so it must be caught first or it would pass for a read error.
            // The last handler catches such things as a failed allocation, which a huge count must
            // not cause.
            SecondFactorAuthException::fromListText(c.text);
            ADD_FAILURE() << "read without error";
        } catch (const SecondFactorAuthException&) {
            ADD_FAILURE() << "a read error, not a second-factor failure";
        } catch (const core::Exception& e) {
            EXPECT_THAT(u8(e.description()), HasSubstr(c.reason));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a read error (an allocation?): " << e.what();
        }

        // A fresh filled exception for each case. To pass, deserialize() may change the fields
        // only once the whole list has been read, because many of these texts fail after the code,
        // id and text were already valid.
        SecondFactorAuthException kept = sample();
        core::ListInStream list(c.text);
        ListInStreamHolder holder(list, c.text.size());
        // Text after the list is refused by fromListText() alone. deserialize() may be reading
        // inside a larger list, where more items can rightly follow. The name is turned into a
        // std::string because comparing two char pointers would compare addresses.
        if (std::string(c.name) != "text after the list") {
            EXPECT_THROW(kept.deserialize(holder), core::Exception);
            expectSameFields(kept, sample());
        }
    }
}

// ---------------------------------------------------------------------------
// Messages.

// Every key of the map has its text in the module's bundle; codes outside
// the map (gaps and beyond the last) fall back to the general failure.
TEST(SecondFactorMessageTest, EveryKeyHasItsTextAndOtherCodesFallBack) {
    for (const auto& [code, key] : SecondFactorMessageMap) {
        SCOPED_TRACE(std::string(key));
        // loadModuleString() returns an empty text for an unknown key, so this finds a key that
        // was added to the map but not to the bundle.
        EXPECT_FALSE(loadModuleString(key).empty()) << "the module's bundle has the text";
        // The lookup takes an unsigned code, so the map's -1 is passed as 4294967295 and must
        // still find its entry.
        EXPECT_EQ(secondFactorMessageKey(static_cast<std::uint32_t>(code)), key);
    }
    // The first four codes are in the map. Codes 4 and 17 are gaps and 22 lies past the end.
    // 0x80000000 would be negative as a signed 32-bit number and must fall back as well.
    const std::pair<std::uint32_t, std::string_view> samples[] = {
        {static_cast<std::uint32_t>(-1), "IDS_2FA_CODE_CAN_NOT_BE_EMPTY"},
        {2, "IDS_2FA_WRONG_CODE"},
        {18, "IDS_OID2_CLN_WRONG_PROTOCOL"},
        {21, "IDS_2FA_CHECK_REQUEST_BROKEN_URL"},
        {4, "IDS_2FA_FAIL_MSG"},
        {17, "IDS_2FA_FAIL_MSG"},
        {22, "IDS_2FA_FAIL_MSG"},
        {0x80000000u, "IDS_2FA_FAIL_MSG"},
    };
    for (const auto& [code, key] : samples) EXPECT_EQ(secondFactorMessageKey(code), key) << code;
}

TEST(SecondFactorMessageTest, MessageIsTheDescriptionElseTheCodesTextWithItsParameters) {
    // Code 19 has a text with one place for a parameter: of "timeout" and "dropped" only the first
    // is used, and with none the place stays empty. A parameter of "%s" appears literally, so
    // parameters must not be treated as format strings.
    struct Case {
        std::uint32_t code;
        std::vector<WString> parameters;
        const char* description;
        std::string message;
    } const cases[] = {
        {7, {}, "", u8(loadModuleString("IDS_2FA_NO_VALID_AUTH_FOUND"))},
        {19, {u"timeout"}, "", "The second-factor provider reported an error: timeout"},
        {19, {u"timeout", u"dropped"}, "", "The second-factor provider reported an error: timeout"},
        {19, {}, "", "The second-factor provider reported an error: "},
        {19, {u"%s"}, "", "The second-factor provider reported an error: %s"},
        {4, {}, "", u8(loadModuleString("IDS_2FA_FAIL_MSG"))},
        {7, {u"ignored"}, "The provider's own words", "The provider's own words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SecondFactorAuthException e(c.code);
        e.parameters = c.parameters;
        // An empty description counts as none, so message() goes on to the text for the code. Any
        // other description replaces that text, and the parameters are then ignored.
        e.setDescription(WString::fromUtf8(c.description));
        EXPECT_EQ(u8(e.message()), c.message);
        // what() must give the same text in UTF-8, for handlers that know only the standard
        // exception interface.
        EXPECT_STREQ(e.what(), c.message.c_str());
        EXPECT_FALSE(c.message.empty());
    }
}

TEST(SecondFactorMessageTest, CaughtAsThePlatformsExceptionAndRaisedThroughACopy) {
    const SecondFactorAuthException original = sample();
    std::unique_ptr<core::Exception> copy(original.clone());
    try {
        copy->raise();
        FAIL();
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.kind(), SecondFactorAuthException::kKind);
        // Caught by reference to the base, the object keeps its real type. The cast fails if
        // clone() or raise() reduced it to a plain core::Exception.
        const auto* secondFactor = dynamic_cast<const SecondFactorAuthException*>(&e);
        ASSERT_NE(secondFactor, nullptr);
        expectSameFields(*secondFactor, original);
    }
    const SecondFactorAuthException made(0);
    EXPECT_TRUE(made.seanceId.isNull());
    EXPECT_TRUE(made.text.empty());
    EXPECT_TRUE(made.parameters.empty());
    EXPECT_TRUE(made.description().empty());
    EXPECT_FALSE(made.inner());
}

// ---------------------------------------------------------------------------
// The call flag.

class CallFlagGuardTest : public ::testing::Test {
protected:
    zorvtest::TestProcess process;
    zorvtest::ScopedProcess scope{&process};
    // Being strict, the mock fails on any call that was not announced, so a guard that also set
    // the flag on entry would be noticed.
    StrictMock<zorvtest::MockCallFlagService> flags;
};

TEST_F(CallFlagGuardTest, ResetsTheFlagWhenTheScopeEndsAlsoByAnException) {
    process.addService(host::ICallFlagService::iid, &flags);
    for (bool raise : {false, true}) {
        SCOPED_TRACE(raise ? "by an exception" : "normally");
        MockFunction<void()> inside;
        {
            // The sequence puts the reset after the body of the scope. A guard that cleared the
            // flag in its constructor would break this order.
            InSequence order;
            EXPECT_CALL(inside, Call());
            EXPECT_CALL(flags, setFlag(false));
        }
        try {
            // The guard lives inside the try block, so when the body throws, its destructor runs
            // during unwinding, before the handler is entered.
            CallFlagGuard guard;
            inside.Call();
            if (raise) throw SecondFactorAuthException(0);
        } catch (const SecondFactorAuthException&) {
        }
        ::testing::Mock::VerifyAndClearExpectations(&flags);
    }
}

TEST_F(CallFlagGuardTest, WithoutTheServiceNothingHappens) {
    // No service is registered yet, so the guard has to cope with a lookup that finds nothing.
    EXPECT_NO_THROW({ CallFlagGuard guard; });
    // A failing service does not turn the end of the scope into a second failure.
    process.addService(host::ICallFlagService::iid, &flags);
    // The exception is thrown while the guard is being destroyed. Destructors are noexcept by
    // default, so one that escaped would end the program; the guard has to swallow it.
    EXPECT_CALL(flags, setFlag(false)).WillOnce([](bool) { throw core::Exception(u"flag service failed"); });
    EXPECT_NO_THROW({ CallFlagGuard guard; });
}

}  // namespace

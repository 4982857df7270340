// The exceptions of session debugging: the debugger relay's exception (codes,
// texts, its component class and its brace-list form) and the debug-base
// component's exception.
#include <gtest/gtest.h>

#include "HostProcess.h"
#include "TestObjects.h"
#include "components/DebugBase.h"
#include "errors/DebuggerPontrelServerException.h"
#include "errors/ExceptionReport.h"
#include "module/ZorvModule.h"

namespace {

using core::ComPtr;
using core::WString;
using debugbase::ErrorViewInfoLoaderException;
using zorvbase::DebuggerPontrelServerException;
using zorvbase::IListSerializableException;

// Reads the text straight from the module's bundle, so the expected descriptions do not depend on
// the exception class under test or on the wording.
WString moduleText(const char* key) { return core::load_wstring(zorvcore::moduleBundle(), key); }

// The position in the array is the code, so the order of the keys matters: code 0 stands for the
// unspecified error and code 8 for debugging that is not permitted. A new code needs its key at
// the matching place.
TEST(DebuggerPontrelServerExceptionTest, EachCodeCarriesTheTextOfItsKey) {
    const char* const keys[] = {
        "IDS_ERR_DEBUGZORV_UNSPECIFIEDERROR",          "IDS_ERR_DEBUGZORV_DEBUGGERNOTLOADED",
        "IDS_ERR_DEBUGZORV_EMODULEIDNOTRESOLVED",      "IDS_ERR_DEBUGZORV_TARGETIDNOTSPECIFIED",
        "IDS_ERR_DEBUGZORV_INFOBASEIDNOTSPECIFIED",    "IDS_ERR_DEBUGZORV_INFOBASENAMENOTSPECIFIED",
        "IDS_ERR_DEBUGZORV_MEASURERESULTSNOTSPECIFIED", "IDS_ERR_DEBUGZORV_MEASURESEANCEIDNOTSPECIFIED",
        "IDS_ERR_DEBUGZORV_DEBUGGINGNOTPERMITTED",
    };
    for (std::uint32_t code = 0; code < std::size(keys); ++code) {
        SCOPED_TRACE(keys[code]);
        const DebuggerPontrelServerException e(code);
        EXPECT_EQ(e.code(), code);
        EXPECT_STREQ(DebuggerPontrelServerException::messageKey(code), keys[code]);
        // Checked before the comparison, because two empty texts would also be equal and a missing
        // entry would go unnoticed.
        EXPECT_FALSE(moduleText(keys[code]).empty()) << "the bundle has the text";
        EXPECT_EQ(e.description(), moduleText(keys[code]));
        EXPECT_EQ(e.kind(), DebuggerPontrelServerException::kKind);
        EXPECT_TRUE(e.id().isNull());
        EXPECT_TRUE(e.details().empty());
        EXPECT_FALSE(e.inner());
    }
    // With nine keys the last valid code is 8, so 9 is the first one outside. The largest 32-bit
    // value is tried as well, since it would turn negative in a signed comparison. Such codes are
    // kept without an error and simply have no text.
    for (std::uint32_t code : {9u, 12u, 0xFFFFFFFFu}) {
        EXPECT_EQ(DebuggerPontrelServerException::messageKey(code), nullptr);
        EXPECT_TRUE(DebuggerPontrelServerException(code).description().empty()) << code;
    }
}

// The copy is handled through a pointer to the base class, yet raising it must throw the derived
// type with its code, text and cause.
TEST(DebuggerPontrelServerExceptionTest, CopiesAndRaisesKeepTheCode) {
    const core::Exception cause(u"socket closed");
    const DebuggerPontrelServerException e(DebuggerPontrelServerException::kUnspecifiedError, cause.exceptionObject());
    // clone hands over a bare pointer that the caller owns.
    std::unique_ptr<core::Exception> copy(e.clone());
    try {
        copy->raise();
        FAIL() << "nothing raised";
    } catch (const DebuggerPontrelServerException& raised) {
        EXPECT_EQ(raised.code(), 0u);
        EXPECT_EQ(raised.description(), e.description());
        ASSERT_TRUE(raised.inner());
        EXPECT_EQ(raised.inner()->exception().description(), u"socket closed");
    }
}

// The component class, made through a host process as the platform makes it.
class DebuggerExceptionClassTest : public ::testing::Test {
protected:
    // The entry point is called with 0 to register the module's classes in the process and with 1
    // at the end. Without the first call, make would find no class to create.
    void SetUp() override { RODE_Main(&process, &process, 0); }
    void TearDown() override { RODE_Main(&process, &process, 1); }

    ComPtr<core::IExceptionObject> make() {
        ComPtr<core::IExceptionObject> object;
        // EXPECT and not ASSERT, because a fatal assertion can be used only in a function
        // returning void. After a failure the caller gets an empty pointer.
        EXPECT_EQ(process.createObject(DebuggerPontrelServerException::clsid, nullptr, core::IExceptionObject::iid,
                                       object.putVoid()),
                  core::kOk);
        return object;
    }
    static const DebuggerPontrelServerException& exceptionOf(const ComPtr<core::IExceptionObject>& object) {
        // A cast to a reference throws if the object holds an exception of another class, so the
        // result needs no check.
        return dynamic_cast<const DebuggerPontrelServerException&>(object->exception());
    }

    host::HostProcess process;
    // Declared after the process it points to, so it is destroyed before it.
    zorvtest::ScopedProcess scope{&process};
};

// An object made by the class differs from one constructed with code 0: it has the same code but
// no description, since both are to be read in later.
TEST_F(DebuggerExceptionClassTest, TheClassMakesAnEmptyExceptionAndRefusesAggregation) {
    ASSERT_TRUE(process.isRegistered(DebuggerPontrelServerException::clsid));
    const ComPtr<core::IExceptionObject> object = make();
    ASSERT_TRUE(object);
    EXPECT_EQ(exceptionOf(object).code(), 0u);
    EXPECT_TRUE(object->exception().description().empty()) << "filled by deserialisation";
    EXPECT_TRUE(object.as<IListSerializableException>());

    zorvtest::TestObject<core::IUnknown> outer;
    // Starts with a value that is not null, so the null checked below must have been written by
    // the refusing call.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(zorvbase::createDebuggerPontrelServerException(&outer, core::IUnknown::iid, &out), core::kNoAggregation);
    EXPECT_EQ(out, nullptr);
    // Without a place for the result there is nothing to clear, and the call reports kPointer.
    EXPECT_EQ(zorvbase::createDebuggerPontrelServerException(nullptr, core::IUnknown::iid, nullptr), core::kPointer);
}

// Writes a chain of three exceptions, reads it into an empty object and compares the two. The text
// of the innermost one contains quotes, a comma and braces, the characters of the list form
// itself, so it comes back whole only if they are escaped.
TEST_F(DebuggerExceptionClassTest, TheBraceListFormReadsBackWithCodeDescriptionAndCause) {
    const core::Exception root(core::guid("11111111-2222-3333-4444-555555555555"), u"root \"quoted\", {braced}");
    const core::Exception middle(u"middle", root.exceptionObject());
    const DebuggerPontrelServerException original(DebuggerPontrelServerException::kDebuggingNotPermitted,
                                                  middle.exceptionObject());
    core::ListOutStream out;
    original.serialize(out);

    const ComPtr<core::IExceptionObject> object = make();
    core::ListInStream in(out.text());
    object.as<IListSerializableException>()->deserialize(in);
    // This refers to the exception inside object and shows what deserialize has put there.
    const DebuggerPontrelServerException& read = exceptionOf(object);
    EXPECT_EQ(read.code(), DebuggerPontrelServerException::kDebuggingNotPermitted);
    EXPECT_EQ(read.description(), original.description());
    EXPECT_EQ(read.kind(), DebuggerPontrelServerException::kKind);
    EXPECT_EQ(core::describe(read), core::describe(original)) << "the whole chain of causes";
    // The second part is evaluated only if the first cause exists, and the assertion protects the
    // chain of dereferences in the next check.
    ASSERT_TRUE(read.inner() && read.inner()->exception().inner());
    EXPECT_EQ(read.inner()->exception().inner()->exception().kind(), root.kind());

    try {
        // Raising through the interface must throw the concrete type with the code that was read,
        // not the code 0 the object was made with.
        object->raise();
        FAIL() << "nothing raised";
    } catch (const DebuggerPontrelServerException& raised) {
        EXPECT_EQ(raised.code(), DebuggerPontrelServerException::kDebuggingNotPermitted);
    }

    // Written again, the form is the same.
    core::ListOutStream again;
    read.serialize(again);
    // An equal text shows that reading lost nothing that writing puts out, including what the
    // checks above do not look at.
    EXPECT_EQ(again.text(), out.text());
}

TEST_F(DebuggerExceptionClassTest, ReadingSkipsWhatFollowsTheCodeAndRefusesMalformedLists) {
    core::ListOutStream out;
    DebuggerPontrelServerException(3).serialize(out);
    std::string text = out.text();
    // Puts a string, a nested list and a number in front of the closing brace, which is the last
    // character. A reader must step over elements it does not know, whatever their kind.
    text.insert(text.size() - 1, ",\"later\",{1,2},7");
    // The 42 follows the whole list, so it can be read only if deserialize stops exactly behind
    // the closing brace.
    text += ",42";

    const ComPtr<core::IExceptionObject> object = make();
    auto serializable = object.as<IListSerializableException>();
    core::ListInStream in(text);
    serializable->deserialize(in);
    EXPECT_EQ(exceptionOf(object).code(), 3u);
    EXPECT_EQ(in.readU32(), 42u) << "the list is closed, the stream goes on after it";

    // The inputs range from nothing at all through lists that are empty or of the wrong shape to
    // braces that are never closed. The same object is used throughout, so the code 3 from the
    // good read shows whether a failed one left anything behind.
    for (const char* bad : {"", "{}", "{{}}", "{7}", "{{1,2,3},4}", "{{{", "not a list"}) {
        core::ListInStream malformed(bad);
        EXPECT_THROW(serializable->deserialize(malformed), core::Exception) << bad;
        EXPECT_EQ(exceptionOf(object).code(), 3u) << "unchanged by a failed read";
    }
}

// The exception can be built from a cause or from a text. With a cause it takes over that cause's
// description, with an empty cause it has none, and a text is used as given.
TEST(ErrorViewInfoLoaderExceptionTest, MessagesComeFromTheTextOrTheCause) {
    EXPECT_FALSE(debugbase::loadDebugBaseText(debugbase::kDebugServiceNotFoundKey).empty());
    EXPECT_FALSE(debugbase::loadDebugBaseText(debugbase::kDebugServerNotSpecifiedKey).empty());

    // The empty pointer is written with its full type, so that the constructor taking a cause is
    // chosen.
    const ErrorViewInfoLoaderException noCause(3, ComPtr<core::IExceptionObject>());
    EXPECT_EQ(noCause.code(), 3u);
    EXPECT_TRUE(noCause.description().empty());
    EXPECT_FALSE(noCause.inner());

    const core::Exception cause(u"component missing");
    const ErrorViewInfoLoaderException withCause(1, cause.exceptionObject());
    EXPECT_EQ(withCause.description(), u"component missing");
    ASSERT_TRUE(withCause.inner());
    EXPECT_EQ(withCause.kind(), ErrorViewInfoLoaderException::kKind);

    const ErrorViewInfoLoaderException text(2, WString(u"given"));
    EXPECT_EQ(text.description(), u"given");
    std::unique_ptr<core::Exception> copy(text.clone());
    // The copy must throw the derived type although it is raised through the base class.
    EXPECT_THROW(copy->raise(), ErrorViewInfoLoaderException);
}

}  // namespace

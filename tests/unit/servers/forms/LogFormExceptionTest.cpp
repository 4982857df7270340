// The form server's exception: its categories by code, and copies, moves and
// clones that keep its code, texts and flag.
#include <gtest/gtest.h>

#include <memory>

#include "servers/forms/LogFormException.h"

namespace {

using core::WString;
using zorvcore::LogFormException;

// Checks the exception's fields after construction and after every way of passing it on: copy,
// move, assignment, clone, raise and exception object. One helper compares all fields with the
// original, so the ways are held to the same standard. The four texts here differ from one
// another, so a lost or swapped one is noticed.
const LogFormException::Texts kTexts = {u"one", u"two", u"three", u"four"};

void expectSameFields(const LogFormException& actual, const LogFormException& expected) {
    EXPECT_EQ(actual.kind(), LogFormException::kKind);
    EXPECT_EQ(actual.code(), expected.code());
    // The error code of the base class has to repeat the form server's own code, because callers
    // that know only core::Exception read that one.
    EXPECT_EQ(actual.errorCode(), expected.code());
    EXPECT_EQ(actual.texts(), expected.texts());
    EXPECT_EQ(actual.flag(), expected.flag());
    EXPECT_EQ(actual.description(), expected.description());
    // Compares pointers, not contents: a copy must share the cause object of the original rather
    // than duplicate it.
    EXPECT_EQ(actual.inner().get(), expected.inner().get());
    EXPECT_EQ(actual.categories(), expected.categories());
    EXPECT_EQ(actual.id(), expected.id());
}

TEST(LogFormExceptionTest, CodesMarkTheirCategory) {
    // The table sets marked codes beside unmarked neighbours: -40 carries bit 0 while -41 carries
    // nothing, and -38 does while -37 does not. The marked codes are therefore single values and
    // not one range.
    struct Case {
        std::int32_t code;
        int bit;  // -1: no category
        core::Guid id;
    } cases[] = {
        {-40, 0, LogFormException::kCategory0Id}, {-39, 0, LogFormException::kCategory0Id},
        {-38, 0, LogFormException::kCategory0Id}, {-31, 0, LogFormException::kCategory0Id},
        {-25, 0, LogFormException::kCategory0Id}, {-18, 11, LogFormException::kCategory11Id},
        {-12, -1, core::kNullGuid},              {-34, -1, core::kNullGuid},
        {-24, -1, core::kNullGuid},              {-41, -1, core::kNullGuid},
        {-37, -1, core::kNullGuid},              {-32, -1, core::kNullGuid},
        {0, -1, core::kNullGuid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const LogFormException e(c.code, u"d", nullptr, kTexts);
        core::ExceptionCategories expected;
        // The guard keeps -1 away from the cast, which would turn it into a huge index. For -18
        // bit 11 is set; for -12 the expected set stays empty.
        if (c.bit >= 0) expected.set(static_cast<std::size_t>(c.bit));
        EXPECT_EQ(e.categories(), expected);
        EXPECT_EQ(e.id(), c.id);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.errorCode(), c.code);
        EXPECT_TRUE(e.flag());
    }
}

TEST(LogFormExceptionTest, DescriptionAloneHasCodeZeroEmptyTextsAndTheFlag) {
    const core::Exception cause(u"cause");
    const LogFormException e(u"what", cause.exceptionObject());
    EXPECT_EQ(e.kind(), LogFormException::kKind);
    EXPECT_EQ(e.description(), u"what");
    ASSERT_NE(e.inner(), nullptr);
    EXPECT_EQ(e.inner()->exception().description(), u"cause");
    EXPECT_EQ(e.code(), 0);
    // A value-initialised Texts stands for four empty strings.
    EXPECT_EQ(e.texts(), LogFormException::Texts{});
    EXPECT_TRUE(e.flag());
    EXPECT_TRUE(e.categories().none());
}

TEST(LogFormExceptionTest, CopyMoveCloneAndRaiseKeepCodeTextsAndFlag) {
    const core::Exception cause(u"cause");
    const LogFormException original(-27, u"failed", cause.exceptionObject(), kTexts);

    const LogFormException copied(original);
    expectSameFields(copied, original);

    LogFormException source(original);
    const LogFormException moved(std::move(source));
    expectSameFields(moved, original);

    // Starts with another description, code zero and no cause, so the assignment has to replace
    // these fields and not merely fill empty ones.
    LogFormException assigned(u"other");
    assigned = original;
    expectSameFields(assigned, original);

    // Called through the base class, so the virtual clone must build the derived type. The
    // unique_ptr takes over the raw pointer it returns.
    std::unique_ptr<core::Exception> clone(static_cast<const core::Exception&>(original).clone());
    const auto* cloned = dynamic_cast<const LogFormException*>(clone.get());
    ASSERT_NE(cloned, nullptr);
    expectSameFields(*cloned, original);

    try {
        // Raised through a base reference. If the object were cut down to core::Exception, the
        // handler below would not match and the exception would escape and fail the test.
        static_cast<const core::Exception&>(original).raise();
    } catch (const LogFormException& raised) {
        expectSameFields(raised, original);
    }

    const auto object = original.exceptionObject();
    // The exception object must hold the full derived type, as the code and texts would otherwise
    // be lost for whoever receives it as a cause.
    const auto* viewed = dynamic_cast<const LogFormException*>(&object->exception());
    ASSERT_NE(viewed, nullptr);
    expectSameFields(*viewed, original);
}

}  // namespace

/*
 * Checks the exception types of core: their text in UTF-8 and UTF-16, the parts an illegal-state
 * or illegal-argument exception is built from, and the reference-counted object that carries an
 * exception beyond the scope that created it. That object also links causes: an exception takes
 * another's object as its second argument, and core::describe walks those links from the outermost
 * inwards.
 */
#include <gtest/gtest.h>

#include "core/Exception.h"

namespace {

TEST(Exception, WhatIsTheUtf8Description) {
    core::Exception e(u"\u041E\u0448\u0438\u0431\u043A\u0430: disk full");
    EXPECT_STREQ(e.what(), "\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0: disk full");
    // The narrow text has to follow a later change of the description, so a value converted by an
    // earlier what() must not be returned again.
    e.setDescription(u"other");
    EXPECT_STREQ(e.what(), "other");
    EXPECT_STREQ(core::Exception().what(), "");
}

TEST(Exception, IllegalStateKeepsItsParts) {
    const core::IllegalStateException e("zorvbase", 123, "/src/PontrelInfoBaseImpl.cpp", "context != nullptr");
    EXPECT_EQ(e.kind(), core::IllegalStateException::kKind);
    // The description shortens the path to its last component, while file() keeps the path as
    // given.
    EXPECT_EQ(e.description(), u"Illegal state in zorvbase at PontrelInfoBaseImpl.cpp:123: context != nullptr");
    EXPECT_EQ(e.module(), "zorvbase");
    EXPECT_EQ(e.line(), 123);
    EXPECT_EQ(e.file(), "/src/PontrelInfoBaseImpl.cpp");
    EXPECT_EQ(e.expression(), "context != nullptr");

    const core::IllegalArgumentException a("coreqx", 7, "Streams.cpp");
    EXPECT_EQ(a.kind(), core::IllegalArgumentException::kKind);
    // Without an expression the description ends after the line number, with no trailing colon.
    EXPECT_EQ(a.description(), u"Illegal argument in coreqx at Streams.cpp:7");
    EXPECT_EQ(a.expression(), "");
}

TEST(Exception, ObjectHoldsACopyAndRaisesPolymorphically) {
    core::ComPtr<core::IExceptionObject> object;
    {
        // Goes out of scope before the object is used, so the checks below pass only if the object
        // owns its own copy.
        const core::IllegalArgumentException original("m", 1, "f.cpp", "x > 0");
        object = original.exceptionObject();
    }
    ASSERT_TRUE(object);
    EXPECT_EQ(object->exception().kind(), core::IllegalArgumentException::kKind);
    EXPECT_THROW(object->raise(), core::IllegalArgumentException);
    try {
        // Caught by the base type on purpose: raise() must throw the concrete type, which handlers
        // for IllegalStateException receive too.
        object->raise();
    } catch (const core::IllegalStateException& e) {
        EXPECT_EQ(e.expression(), "x > 0");
    }
    EXPECT_TRUE(object.as<core::IUnknown>());
    EXPECT_FALSE(object.as<core::IClassFactory>());
}

TEST(Exception, DescribeFollowsTheChainOfCauses) {
    const core::Exception root(u"disk full");
    const core::Exception middle(u"cannot write", root.exceptionObject());
    const core::Exception top(u"request failed", middle.exceptionObject());
    EXPECT_EQ(core::describe(top), u"request failed: caused by: cannot write: caused by: disk full");
    EXPECT_EQ(core::describe(root), u"disk full");
}

}  // namespace

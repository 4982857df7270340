// The file entries of archives: each creation holds its own name and
// location.
#include <gtest/gtest.h>

#include "HostProcess.h"
#include "TestObjects.h"
#include "host/Files.h"

namespace {

using core::WString;

// Creates two file entries through the process and checks that they share no state: a new entry
// reads as empty, setting fields replaces the earlier ones, and what is set on one does not show
// up in the other.
TEST(FileEntryTest, EachCreationKeepsItsOwnFields) {
    host::HostProcess process;
    const zorvtest::ScopedProcess scope(&process);
    process.registerPlatformServices();
    const auto first = process.createObject<host::IFileEntry>(host::IFileEntry::clsid);
    const auto second = process.createObject<host::IFileEntry>(host::IFileEntry::clsid);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());

    // Both start with text, so the empty results prove that getFields overwrites them.
    WString name = u"left", location = u"over";
    second->getFields(name, location);
    EXPECT_EQ(name, u"") << "a new entry is empty";
    EXPECT_EQ(location, u"");

    first->setFields(u"Отчёт.txt", u"temp/1");
    first->setFields(u"a.txt", u"temp/2");
    first->getFields(name, location);
    EXPECT_EQ(name, u"a.txt") << "set replaces both fields";
    EXPECT_EQ(location, u"temp/2");
    second->getFields(name, location);
    EXPECT_EQ(name, u"") << "the other entry keeps its own";
}

}  // namespace

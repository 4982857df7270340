// The name-sets callback of client module builds.
#include <gtest/gtest.h>

#include "TestObjects.h"
#include "servers/shared/ClientDirectiveFilter.h"

using zorvcore::ClientDirectiveFilter;

namespace {

// Checks that ClientDirectiveFilter moves client directive names from set1 to set2, and leaves a
// record that carries an object as it was. Both tests start from this record, whose set1 mixes a
// lower-case, a Cyrillic and a server directive.
host::NameSetsRecord record() {
    host::NameSetsRecord r;
    r.name = u"Utilities";
    r.text1 = u"one";
    r.text2 = u"two";
    r.set1 = {u"atclient", u"НаКлиенте", u"AtServer"};
    r.set2 = {u"AtServer"};
    r.set3 = {u"Extra"};
    return r;
}

TEST(ClientDirectiveFilter, ClientDirectivesMoveFromTheLeftOutSetToTheBuiltSet) {
    const host::NameSetsRecord result = ClientDirectiveFilter().filter(record());
    EXPECT_EQ(result.name, u"Utilities");
    EXPECT_EQ(result.text1, u"one");
    EXPECT_EQ(result.text2, u"two");
    EXPECT_EQ(result.set1, (host::CompactStringSet{u"AtServer"})) << "removed without regard to case";
    EXPECT_EQ(result.set2, (host::CompactStringSet{u"AtServer", u"AtClient", u"НаКлиенте"}));
    EXPECT_EQ(result.set3, (host::CompactStringSet{u"Extra"}));
    // The set itself ignores case, so an upper-case spelling finds the moved entry.
    EXPECT_EQ(result.set2.count(u"ATCLIENT"), 1u);
}

TEST(ClientDirectiveFilter, ARecordWithAnObjectPassesUnchanged) {
    zorvtest::TestObject<core::IUnknown> object;
    host::NameSetsRecord given = record();
    // The object is the only difference from the record of the first test, so it alone keeps the
    // sets from changing.
    given.object = core::ComPtr<core::IUnknown>(&object);
    const host::NameSetsRecord result = ClientDirectiveFilter().filter(given);
    EXPECT_EQ(result.set1, given.set1);
    EXPECT_EQ(result.set2, given.set2);
    EXPECT_EQ(result.object.get(), &object);
}

}  // namespace

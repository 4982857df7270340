// The point values of a business-process type: created by class id, kept
// in order, and written by the data-object factory as one <point> per entry.
#include <gtest/gtest.h>

#include "HostProcess.h"
#include "PlatformServices.h"
#include "TestObjects.h"
#include "WrittenXml.h"
#include "XmlTree.h"
#include "host/Application.h"
#include "host/ManagedForms.h"

namespace {

using core::ComPtr;
using core::WString;
using zorvtest::XmlNode;

// Checks a list of name and presentation pairs made through the host's object creation, and the
// XML that a data-object factory writes from it. A test gets a list from newList, fills it, and
// either reads it back directly or passes it to written, which runs the factory's writer and
// parses the result into a tree. The fixture keeps one host process with the platform services
// registered and makes it current for the length of a test.
class BpPointValueListTest : public ::testing::Test {
protected:
    BpPointValueListTest() : scope_(&process) {
        process.registerPlatformServices();
        factory = core::query<host::IDataObjectFactory>(host::createKeboSource().get());
    }
    ComPtr<host::IBpPointValueList> newList() {
        return process.createObject<host::IBpPointValueList>(host::IBpPointValueList::clsid);
    }
    XmlNode written(host::IBpPointValueList* list) {
        const host::Value value{ComPtr<core::IUnknown>(list)};
        return zorvtest::parseXml(zorvtest::writtenXml([&](xml2::IXmlWriter* writer) {
                                      factory->writeTypedValue(writer, nullptr, value, 0, u"/8.2/uobjects", u"points", 0, 0);
                                  }),
                                  {u"name", u"presentation"});
    }

    host::HostProcess process;
    ComPtr<host::IDataObjectFactory> factory;

private:
    // Declared after process, so it takes the address of a built object and is destroyed while
    // process still exists.
    zorvtest::ScopedProcess scope_;
};

TEST_F(BpPointValueListTest, EntriesKeepTheirOrder) {
    const auto list = newList();
    ASSERT_TRUE(list);
    list->add(u"Start", u"Started");
    list->add(u"Approve", u"Approval");
    ASSERT_EQ(list->count(), 2u);
    // Indexes start at 0: with two entries, 1 is the last and 2 must throw.
    EXPECT_EQ(list->at(1), std::make_pair(WString(u"Approve"), WString(u"Approval")));
    EXPECT_THROW(list->at(2), core::IllegalArgumentException);
    EXPECT_NE(newList().get(), list.get()) << "a new list for each creation";
}

TEST_F(BpPointValueListTest, TheDataObjectFactoryWritesAPointPerEntry) {
    const auto list = newList();
    list->add(u"Start", u"Started & <ready>");
    list->add(u"End", u"");
    const XmlNode node = written(list.get());
    EXPECT_EQ(node.name, u"points");
    EXPECT_EQ(node.uri, u"http://zorv.local/8.2/uobjects");
    const auto points = node.all(u"point");
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0]->attribute(u"name"), u"Start");
    EXPECT_EQ(points[0]->attribute(u"presentation"), u"Started & <ready>");
    EXPECT_EQ(points[1]->attribute(u"name"), u"End");

    // A list without entries still gives a root element, one with no children and no text.
    const XmlNode empty = written(newList().get());
    EXPECT_TRUE(empty.children.empty());
    EXPECT_TRUE(empty.text.empty());
}

}  // namespace

// The serializer of the command interface's documents: the query readers,
// point references, the bodies it reads (good and malformed) and the shapes
// of what it writes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CmiServices.h"
#include "HostProcess.h"
#include "PlatformServices.h"
#include "TestObjects.h"
#include "WrittenXml.h"
#include "XmlTree.h"
#include "components/Kebo.h"
#include "host/CommandInterface.h"

namespace {

using core::ComPtr;
using core::Guid;
using core::WString;
using zorvtest::readerOf;
using zorvtest::XmlNode;

// Tests both directions of the command interface's serializer: query parameters, point references
// and XML bodies are read into records, and records are written as XML and parsed back into a tree
// for checking. The fixture gets the serializer through the call-target service and the call
// serializers, the latter also opening and closing documents. Writers that produce only a root's
// content go through document, while those that write their own root go through whole. Readers are
// also given bad input, with preset values in the target records to show that a refusal leaves
// them alone.
constexpr std::u16string_view kCmiPath = u"/8.2/managed-application/cmi";
constexpr std::u16string_view kCmi = u"http://zorv.local/8.2/managed-application/cmi";
constexpr std::u16string_view kCore = u"http://zorv.local/8.2/managed-application/core";
constexpr Guid kSection = core::guid("6E1F2A3B-4C5D-4E6F-8071-92A3B4C5D6E7");
constexpr Guid kItem = core::guid("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");

// Every attribute that the tests below look up is named in this list, so a test that reads a new
// one should extend it.
XmlNode parse(const std::string& xml) {
    return zorvtest::parseXml(xml, {u"first", u"second", u"key", u"modifiers", u"kind", u"command", u"name", u"id",
                                    u"ref", u"text", u"lang", u"moduleDefsGiven", u"value5"});
}

// A menu fragment with a fixed kind and item list. It returns its items whatever its kind, so
// leaving them out for some kinds is up to the serializer.
class Fragment : public zorvtest::TestObject<host::ICmiFragment> {
public:
    Fragment(std::uint32_t kind, std::vector<Guid> items) : kind_(kind), items_(std::move(items)) {}
    std::uint32_t getKind() override { return kind_; }
    std::vector<Guid> getItems() override { return items_; }

private:
    std::uint32_t kind_;
    std::vector<Guid> items_;
};

// Fills only the fields that the tests look at; the rest keep their defaults. The type goes into
// the command's composite id, which is written as type, colon and object id.
host::CommandInfoData command(std::u16string_view title, std::int32_t type = 0) {
    host::CommandInfoData info;
    info.id.type = type;
    info.id.objectId = kItem;
    info.texts1 = {WString(title), u"second"};
    info.shortcut = {78, 3};
    info.text9 = u"orders/open";
    return info;
}

class CmiSerializerTest : public ::testing::Test {
protected:
    // The order matters: the services must be registered before the call-target service is
    // queried, and the command-interface serializer is reached only through the call serializers
    // that service gives.
    CmiSerializerTest() {
        process.registerPlatformServices();
        auto* targets = process.queryService<host::ICallTargetService>();
        serializers = core::query<host::ICallSerializers>(targets->getCallSerializers(&context_).get());
        cmi = core::query<host::ICmiSerializer>(serializers->getCommandInterfaceSerializer().get());
    }

    // Writes the root through beginDocument and endDocument and lets the callback fill it. The
    // path selects the document type's namespace, by default that of the command interface.
    XmlNode document(std::u16string_view name, const std::function<void(xml2::IXmlWriter*)>& write,
                     std::u16string_view path = kCmiPath) {
        return parse(zorvtest::writtenXml([&](xml2::IXmlWriter* writer) {
            serializers->beginDocument(writer, host::DocumentType{WString(path), WString(name), {}});
            write(writer);
            serializers->endDocument(writer);
        }));
    }
    // For writers that write the root element themselves; using document for them would put a
    // second root inside the first.
    XmlNode whole(const std::function<void(xml2::IXmlWriter*)>& write) { return parse(zorvtest::writtenXml(write)); }

    host::HostProcess process;
    ComPtr<host::ICallSerializers> serializers;
    ComPtr<host::ICmiSerializer> cmi;

private:
    zorvtest::InfoBaseContextStub context_;
};

core::ParamMap query(std::string_view raw) { return core::ParamMap::fromQuery(raw); }

TEST_F(CmiSerializerTest, TheCallSerializersGiveTheCommandInterfaceSerializer) { ASSERT_TRUE(cmi); }

TEST_F(CmiSerializerTest, QueryReadersAnswerOnlyForTheirParameterWhenValid) {
    struct Case {
        const char* query;
        // The four columns tell which reader should accept the query. Each query goes to all four,
        // so a reader must also refuse a query that holds only another reader's parameter. A
        // section may stand in braces, escaped as %7B and %7D. A bad id spoils an otherwise valid
        // options query, and 4294967296 is 2 to the power of 32, one more than a 32-bit unsigned
        // number holds.
        bool start, section, options, name;
    } cases[] = {
        {"start=1", true, false, false, false},
        {"start=TRUE", true, false, false, false},
        {"start=yes", false, false, false, false},
        {"section=6E1F2A3B-4C5D-4E6F-8071-92A3B4C5D6E7", false, true, false, false},
        {"section=%7B6E1F2A3B-4C5D-4E6F-8071-92A3B4C5D6E7%7D", false, true, false, false},
        {"section=nope", false, false, false, false},
        {"options=2", false, false, true, false},
        {"options=2&id=6E1F2A3B-4C5D-4E6F-8071-92A3B4C5D6E7", false, false, true, false},
        {"options=2&id=bad", false, false, false, false},
        {"options=-1", false, false, false, false},
        {"options=4294967296", false, false, false, false},
        {"name=Sales%20desk", false, false, false, true},
        {"name=", false, false, false, false},
        {"", false, false, false, false},
    };
    for (const Case& c : cases) {
        const core::ParamMap params = query(c.query);
        std::uint8_t flag = 0;
        host::SectionRequest section;
        host::CmiOptions options;
        host::NameRequest name;
        EXPECT_EQ(cmi->readStartFlag(params, flag), c.start) << c.query;
        EXPECT_EQ(cmi->readSectionRequest(params, section), c.section) << c.query;
        EXPECT_EQ(cmi->readOptionsRequest(params, options), c.options) << c.query;
        EXPECT_EQ(cmi->readNameRequest(params, name), c.name) << c.query;
    }
}

TEST_F(CmiSerializerTest, QueryReadersFillTheirRecords) {
    // Starts at 1, so the 0 after "start=false" must have been written by the reader. The return
    // value only says that the parameter was valid; the flag carries its meaning.
    std::uint8_t flag = 1;
    EXPECT_TRUE(cmi->readStartFlag(query("start=false"), flag));
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(cmi->readStartFlag(query("start=true"), flag));
    EXPECT_EQ(flag, 1);
    host::SectionRequest section;
    // The id is in lower case here and in upper case in the constant; both give the same value.
    ASSERT_TRUE(cmi->readSectionRequest(query("section=6e1f2a3b-4c5d-4e6f-8071-92a3b4c5d6e7"), section));
    EXPECT_EQ(section.section, kSection);
    host::CmiOptions options;
    ASSERT_TRUE(cmi->readOptionsRequest(query("options=7&id=0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"), options));
    EXPECT_EQ(options.kind, 7u);
    EXPECT_EQ(options.id, kItem);
    // The query doesn't mention this field, so the reader has to leave the record's default in
    // place.
    EXPECT_EQ(options.value6, 256u) << "other options keep their values";
    host::NameRequest name;
    ASSERT_TRUE(cmi->readNameRequest(query("name=Sales%20desk"), name));
    EXPECT_EQ(name.name, u"Sales desk");
}

TEST_F(CmiSerializerTest, PointReferencesParseASectionAndAnOptionalItem) {
    const WString section = core::to_string(kSection);
    const WString item = core::to_string(kItem);
    // The leading slash is optional, and the item may carry a type before a colon, 0 if it has
    // none. A plain number is a short form of an id: decimal 12 becomes an id whose last byte is
    // 0C. A trailing slash is refused, since it announces an item that doesn't follow, and so are
    // a third part, a doubled slash and a type that is not a number.
    struct Case {
        WString text;
        bool parses;
        std::int32_t type;
        Guid item;
    } cases[] = {
        {u"/" + section, true, 0, {}},
        {section, true, 0, {}},
        {u"/" + section + u"/" + item, true, 0, kItem},
        {u"/" + section + u"/5:" + item, true, 5, kItem},
        {section + u"/12", true, 0, core::guid("00000000-0000-0000-0000-00000000000C")},
        {u"", false, 0, {}},
        {u"/", false, 0, {}},
        {u"/" + section + u"/", false, 0, {}},
        {u"/" + section + u"/" + item + u"/x", false, 0, {}},
        {u"//" + section, false, 0, {}},
        {u"/" + section + u"/x:" + item, false, 0, {}},
        {u"/not-a-uuid/" + item, false, 0, {}},
    };
    for (const Case& c : cases) {
        host::NavigationPointRef point;
        // A preset value that differs from the section in the good references, so that the test
        // can tell a filled record from an untouched one.
        point.section = kItem;
        const bool parsed = cmi->parsePointRef(c.text, point);
        EXPECT_EQ(parsed, c.parses) << c.text.toUtf8();
        if (!parsed) {
            EXPECT_EQ(point.section, kItem) << "unchanged: " << c.text.toUtf8();
            continue;
        }
        EXPECT_EQ(point.section, kSection) << c.text.toUtf8();
        EXPECT_EQ(point.item.type, c.type) << c.text.toUtf8();
        EXPECT_EQ(point.item.objectId, c.item) << c.text.toUtf8();
    }
}

TEST_F(CmiSerializerTest, HandlerIdsAreReadInOrder) {
    std::vector<host::CompositeID> ids;
    // Mixes the two forms of an id, and adds a comment and blanks around the text, which the
    // reader must skip. The first gives type 3 and the full id, the second an id with 12 in its
    // last byte.
    cmi->readHandlerIds(nullptr, readerOf("<HandlerIds xmlns='x'><id>3:" + core::to_string(kItem).toUtf8() +
                                          "</id><!-- c --><id> 12 </id></HandlerIds>")
                                     .get(),
                        nullptr, ids);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].type, 3);
    EXPECT_EQ(ids[0].objectId, kItem);
    EXPECT_EQ(ids[1].objectId.bytes[15], 12);
    // The vector still holds two ids from the call before, so an empty list has to clear it. This
    // root also has no namespace, unlike the first one.
    cmi->readHandlerIds(nullptr, readerOf("<HandlerIds/>").get(), nullptr, ids);
    EXPECT_TRUE(ids.empty());
}

TEST_F(CmiSerializerTest, SettingsParametersAreRead) {
    host::CmiLoadSettingsParams load;
    // Blanks around the key are dropped.
    cmi->readLoadSettingsParams(nullptr, readerOf("<LoadSettingsParams><key> cmi/1 </key></LoadSettingsParams>").get(),
                                nullptr, load);
    EXPECT_EQ(load.key, u"cmi/1");
    host::CmiSaveSettingsParams save;
    // The text comes before the key, so the reader can't depend on their order, and the escaped
    // brackets come back as plain characters.
    cmi->readSaveSettingsParams(nullptr, readerOf("<p><text>a &lt;b&gt;</text><key>k</key></p>").get(), nullptr, save);
    EXPECT_EQ(save.key, u"k");
    EXPECT_EQ(save.text, u"a <b>");
}

TEST_F(CmiSerializerTest, MalformedBodiesAreRefusedAndLeaveTheRecord) {
    const std::string longKey(2000, 'k');
    struct Case {
        // Picks the reader for the body. The cases cover an empty body, an id that doesn't parse,
        // unexpected elements or text, a missing end tag, a missing, blank, repeated or overlong
        // key, and a repeated text.
        int reader;  // 0 handler ids, 1 load, 2 save
        std::string body;
    } cases[] = {
        {0, ""},
        {0, "<HandlerIds><id>nope</id></HandlerIds>"},
        {0, "<HandlerIds><other/></HandlerIds>"},
        {0, "<HandlerIds>text</HandlerIds>"},
        {0, "<HandlerIds><id>1:" + core::to_string(kItem).toUtf8() + "</id>"},
        {0, "<HandlerIds><id><x/></id></HandlerIds>"},
        {1, "<p/>"},
        {1, "<p><key> </key></p>"},
        {1, "<p><key>a</key><key>b</key></p>"},
        {1, "<p><key>" + longKey + "</key></p>"},
        {2, "<p><text>t</text></p>"},
        {2, "<p><key>k</key><text>a</text><text>b</text></p>"},
        {2, "<p><key>k</key><extra/></p>"},
    };
    for (const Case& c : cases) {
        // One default id and the two "kept" keys mark the records. A reader that cleared or partly
        // filled its record before it threw would change one of them.
        std::vector<host::CompositeID> ids(1);
        host::CmiLoadSettingsParams load;
        load.key = u"kept";
        host::CmiSaveSettingsParams save;
        save.key = u"kept";
        // Made outside the macro, so the exception has to come from the serializer's reading: one
        // thrown while the reader is being made would fail the test.
        const auto reader = readerOf(c.body);
        EXPECT_ANY_THROW({
            if (c.reader == 0) cmi->readHandlerIds(nullptr, reader.get(), nullptr, ids);
            else if (c.reader == 1) cmi->readLoadSettingsParams(nullptr, reader.get(), nullptr, load);
            else cmi->readSaveSettingsParams(nullptr, reader.get(), nullptr, save);
        }) << c.body;
        EXPECT_EQ(ids.size(), 1u) << c.body;
        EXPECT_EQ(load.key, u"kept") << c.body;
        EXPECT_EQ(save.key, u"kept") << c.body;
    }
}

TEST_F(CmiSerializerTest, ATooLongHandlerListIsRefused) {
    std::string body = "<HandlerIds>";
    // Counts from 0 to 4096 inclusive, which gives 4097 ids. Each is valid by itself, so the
    // refusal is due to their number.
    for (int i = 0; i <= 4096; ++i) body += "<id>1</id>";
    body += "</HandlerIds>";
    std::vector<host::CompositeID> ids;
    EXPECT_THROW(cmi->readHandlerIds(nullptr, readerOf(body).get(), nullptr, ids), kebo::KeboException);
}

TEST_F(CmiSerializerTest, ACommandListIsAWholeDocumentOfCommands) {
    const XmlNode node = whole([&](xml2::IXmlWriter* writer) {
        // The list is written with its own root, hence whole and not document. The two commands
        // differ in type and title, so their order can be checked.
        cmi->writeCommandList(nullptr, writer, nullptr, {command(u"Orders", 2), command(u"Sales")});
    });
    EXPECT_EQ(node.name, u"CommandList");
    EXPECT_EQ(node.uri, kCmi);
    const auto commands = node.all(u"command");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0]->child(u"id").text, u"2:" + core::to_string(kItem));
    EXPECT_EQ(commands[0]->child(u"texts1").attribute(u"first"), u"Orders");
    EXPECT_EQ(commands[0]->child(u"shortcut").attribute(u"key"), u"78");
    EXPECT_EQ(commands[0]->child(u"shortcut").attribute(u"modifiers"), u"3");
    // The command doesn't set these texts, yet three elements are expected: the defaults are
    // written out too.
    EXPECT_EQ(commands[0]->child(u"texts3").all(u"text").size(), 3u);
    EXPECT_EQ(commands[0]->child(u"text9").text, u"orders/open");
    EXPECT_EQ(commands[1]->child(u"texts1").attribute(u"first"), u"Sales");
}

TEST_F(CmiSerializerTest, HandlersCarryTheirEntriesAndTexts) {
    host::HandlerInfoData handler;
    handler.id.objectId = kItem;
    // Set explicitly so that the header shows 0; value5, checked below as 16, is left at its
    // default.
    handler.moduleDefsGiven = 0;
    handler.texts = std::make_shared<const std::map<WString, WString>>(std::map<WString, WString>{{u"en", u"Open"}});
    host::HandlerEntry entry;
    entry.ref.kind = 2;
    entry.ref.firstId = kSection;
    entry.text = u"OpenList";
    handler.entries = {entry};
    const XmlNode node = document(u"HandlerInfo", [&](xml2::IXmlWriter* writer) {
        cmi->writeHandlerInfo(nullptr, writer, nullptr, handler);
    });
    EXPECT_EQ(node.child(u"header").attribute(u"moduleDefsGiven"), u"0");
    EXPECT_EQ(node.child(u"header").attribute(u"value5"), u"16");
    EXPECT_EQ(node.child(u"id").text, u"0:" + core::to_string(kItem));
    EXPECT_EQ(node.child(u"texts").child(u"text").attribute(u"lang"), u"en");
    EXPECT_EQ(node.child(u"texts").child(u"text").text, u"Open");
    EXPECT_EQ(node.child(u"entry").attribute(u"text"), u"OpenList");
    host::MethodRef back;
    // The reference is checked by parsing it back instead of by its text, so this test doesn't fix
    // the format, only that the host's parser can read what the serializer writes.
    ASSERT_TRUE(host::parseModuleRefText(node.child(u"entry").attribute(u"ref"), back));
    EXPECT_EQ(back.firstId, kSection);

    host::HandlerInfoExData ex;
    // The extended form nests the plain handler in an element of its own and adds the point's text
    // and the module's methods beside it.
    ex.handler = handler;
    ex.pointText = u"Point";
    ex.modules.resize(1);
    ex.modules[0].methods.resize(1);
    ex.modules[0].methods[0].name = u"Run";
    const XmlNode exNode = document(u"HandlerInfo", [&](xml2::IXmlWriter* writer) {
        cmi->writeHandlerInfoEx(nullptr, writer, nullptr, ex);
    });
    EXPECT_EQ(exNode.child(u"handler").child(u"entry").attribute(u"text"), u"OpenList");
    EXPECT_EQ(exNode.child(u"pointText").text, u"Point");
    EXPECT_EQ(exNode.child(u"module").child(u"method").attribute(u"name"), u"Run");

    // In a list, the id is an attribute of each handler element, while the single handler above
    // has it as a child element.
    const XmlNode list = document(u"HandlerInfos", [&](xml2::IXmlWriter* writer) {
        cmi->writeHandlerInfos(nullptr, writer, nullptr, {host::HandlerInfoItem{handler.id, handler}});
    });
    ASSERT_EQ(list.all(u"handler").size(), 1u);
    EXPECT_EQ(list.child(u"handler").attribute(u"id"), u"0:" + core::to_string(kItem));
}

TEST_F(CmiSerializerTest, StartUpAndUpdateDataHoldPointsFragmentsAndShortcuts) {
    host::ClientCmiStartUpData data;
    host::PictureRef picture;
    picture.point.section = kSection;
    picture.text = u"Sales";
    data.pictures = {picture};
    // Both fragments have items, so the missing items of the second in the output are due to its
    // kind, 1, and not to an empty list.
    Fragment navigation(4, {kItem, kSection}), other(1, {kItem});
    data.firstFragments = {ComPtr<host::ICmiFragment>(&navigation), ComPtr<host::ICmiFragment>(&other)};
    // Deliberately unlike the number of fragments, which is 2: the count in the output has to come
    // from this field and not from the size of the list.
    data.firstCount = 3;
    host::ShortcutInfo shortcut;
    shortcut.command.objectId = kItem;
    shortcut.shortcut = {78, 1};
    shortcut.entries = {u"a", u"b"};
    data.shortcuts = {shortcut};
    host::CmiUpdateInterfaceData update;
    update.interfaceState = kItem;
    update.pointText = u"Sales";
    // The start-up data is nested in the update, so this one document covers the writing of both.
    update.startUpData = data;
    const XmlNode node = document(u"ClientCMIUpdateInterfaceDataType", [&](xml2::IXmlWriter* writer) {
        cmi->writeUpdateInterfaceData(nullptr, writer, nullptr, update);
    });
    EXPECT_EQ(node.child(u"interfaceState").text, core::to_string(kItem));
    EXPECT_EQ(node.child(u"pointText").text, u"Sales");
    const XmlNode& startUp = node.child(u"startUpData");
    EXPECT_EQ(startUp.child(u"pictureRef").child(u"point").child(u"section").text, core::to_string(kSection));
    EXPECT_EQ(startUp.child(u"pictureRef").child(u"text").text, u"Sales");
    const XmlNode& first = startUp.child(u"firstFragments");
    EXPECT_EQ(first.child(u"count").text, u"3");
    const auto fragments = first.all(u"fragment");
    ASSERT_EQ(fragments.size(), 2u);
    EXPECT_EQ(fragments[0]->attribute(u"kind"), u"4");
    EXPECT_EQ(fragments[0]->all(u"item").size(), 2u);
    EXPECT_TRUE(fragments[1]->all(u"item").empty()) << "only kind 4 lists navigation items";
    // Nothing was put in the second group, so this is the record's default count, written although
    // the group has no fragments.
    EXPECT_EQ(startUp.child(u"secondFragments").child(u"count").text, u"1");
    const XmlNode& written = startUp.child(u"shortcuts").child(u"shortcut");
    EXPECT_EQ(written.attribute(u"command"), u"0:" + core::to_string(kItem));
    EXPECT_EQ(written.all(u"entry").size(), 2u);
}

TEST_F(CmiSerializerTest, ANavigationPointIsWrittenInTheCoreNamespace) {
    host::NavigationPointRef point;
    point.section = kSection;
    point.item.type = 7;
    point.item.objectId = kItem;
    // The reference belongs to the core document type, so the path is given here instead of the
    // default one, and the children must be in that namespace.
    const XmlNode node = document(u"NavigationPoint", [&](xml2::IXmlWriter* writer) {
        cmi->writeNavigationPoint(nullptr, writer, nullptr, point);
    }, u"/8.2/managed-application/core");
    EXPECT_EQ(node.child(u"section").uri, kCore);
    EXPECT_EQ(node.child(u"item").text, u"7:" + core::to_string(kItem));
    host::NavigationPointRef back;
    // Joins the two written parts with a slash and no leading one, a form that parsePointRef
    // accepts. The type, 7, must survive the round trip.
    ASSERT_TRUE(cmi->parsePointRef(node.child(u"section").text + u"/" + node.child(u"item").text, back));
    EXPECT_EQ(back.item.type, 7);
}

TEST_F(CmiSerializerTest, AMenuFragmentIsAWholeDocument) {
    host::CmiMenuContent content;
    content.menuId = kSection;
    content.title = u"Main";
    content.commands = {command(u"Orders")};
    const XmlNode node = whole([&](xml2::IXmlWriter* writer) {
        // The temporary fragment lives until the end of the full expression, so the pointer stays
        // valid during the call.
        cmi->writeMenuFragment(nullptr, writer, nullptr, host::createCmiMenuFragment(content).get());
    });
    EXPECT_EQ(node.name, u"Fragment");
    EXPECT_EQ(node.uri, kCmi);
    EXPECT_EQ(node.child(u"id").text, core::to_string(kSection));
    EXPECT_EQ(node.child(u"title").text, u"Main");
    EXPECT_EQ(node.child(u"command").child(u"texts1").attribute(u"first"), u"Orders");
    // A null fragment is accepted and still gives a well-formed document, just a root without
    // children.
    const XmlNode empty = whole([&](xml2::IXmlWriter* writer) {
        cmi->writeMenuFragment(nullptr, writer, nullptr, nullptr);
    });
    EXPECT_TRUE(empty.children.empty());
}

TEST_F(CmiSerializerTest, TheSettingsResultIsTheRootsText) {
    host::CmiLoadSettingsParams params;
    // The value looks like markup on purpose: it must be escaped when written, so that it comes
    // back as the root's text and not as a child element.
    params.text = u"<settings/>";
    const XmlNode node = document(u"string", [&](xml2::IXmlWriter* writer) {
        cmi->writeSettingsResult(nullptr, writer, nullptr, params);
    });
    EXPECT_EQ(node.text, u"<settings/>");
}

}  // namespace

// The call serializers of the application runtime, the system enumerations
// writer and the infobase's data-object factory: what they write is read
// back with the platform's libxml2 reader, and the type ids of request
// bodies are read or refused.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "PlatformServices.h"
#include "TestObjects.h"
#include "WrittenXml.h"
#include "XmlTree.h"
#include "XmlStreams.h"
#include "components/Kebo.h"
#include "components/Xml.h"
#include "core/Exception.h"
#include "core/Streams.h"
#include "core/Value.h"
#include "host/ManagedForms.h"
#include "host/Application.h"
#include "host/Services.h"

namespace {

using core::ComPtr;
using core::Guid;
using core::WString;

// The serializers are given this path, while the written elements carry the full URI below, which
// is the same path behind a host prefix.
constexpr std::u16string_view kCorePath = u"/8.2/managed-application/core";
constexpr std::u16string_view kCore = u"http://zorv.local/8.2/managed-application/core";
constexpr std::u16string_view kWs = u"http://zorv.local/8.2/tarmex/ws";
constexpr std::u16string_view kData = u"http://zorv.local/8.2/data/core";

using Node = zorvtest::XmlNode;
using zorvtest::readerOf;

// The document element of a well-formed document with the attributes the serializers write.
Node parse(const std::string& xml) {
    return zorvtest::parseXml(xml, {u"id", u"name", u"kind", u"presentation", u"url", u"version", u"index", u"format"});
}

class SerializersTest : public ::testing::Test {
protected:
    // The current process is remembered before the fixture's own replaces it. Registration has to
    // precede queryService, which finds the call target service among the registered platform
    // services.
    SerializersTest() : previous_(core::current_process()) {
        process.registerPlatformServices();
        core::set_current_process(&process);
        auto* targets = process.queryService<host::ICallTargetService>();
        // Any context gets the serializers; the process stands in for one here.
        serializers = core::query<host::ICallSerializers>(targets->getCallSerializers(&context_).get());
        factory = core::query<host::IDataObjectFactory>(host::createKeboSource().get());
    }
    // This body runs before the members are destroyed, so the global process pointer is put back
    // while the fixture's process still exists and is not left pointing at a dead object.
    ~SerializersTest() override { core::set_current_process(previous_); }

    // A document of the type written by `write` between beginDocument and endDocument.
    Node document(std::u16string_view namespacePath, std::u16string_view name,
                  const std::function<void(xml2::IXmlWriter*)>& write) {
        // The callback writes only what stands inside the document element; its start and end come
        // from the serializers. The finished text is parsed again, so the tests compare names,
        // attributes and unescaped text instead of bytes.
        return parse(zorvtest::writtenXml([&](xml2::IXmlWriter* writer) {
            serializers->beginDocument(writer, host::DocumentType{WString(namespacePath), WString(name), {}});
            write(writer);
            serializers->endDocument(writer);
        }));
    }
    host::IRootSerializer& root() { return *serializers->getRootSerializer(); }

    // Declared ahead of the two pointers below, so it is destroyed after they have released their
    // objects.
    host::HostProcess process;
    ComPtr<host::ICallSerializers> serializers;
    ComPtr<host::IDataObjectFactory> factory;

private:
    // An infobase context that answers nothing beyond the interface.
    zorvtest::InfoBaseContextStub context_;
    core::RODE_Process* previous_;
};

TEST_F(SerializersTest, DocumentsAreNamedAfterTheirTypeInTheNamespaceOfTheirPath) {
    // A path that starts with a slash is put behind the host prefix, as /8.2/tarmex/ws becomes
    // kWs. The XML Schema name is a whole URI already and has to come out unchanged.
    struct Case {
        std::u16string_view path, name, uri;
    } cases[] = {
        {u"/8.2/managed-application/core", u"TypeSystem", kCore},
        {u"/8.2/tarmex/ws", u"PictureManifests", kWs},
        {u"http://www.w3.org/2001/XMLSchema", u"string", u"http://www.w3.org/2001/XMLSchema"},
    };
    for (const Case& c : cases) {
        // The text holds a less-than sign and an ampersand, so it survives the round trip only if
        // the writer escapes both.
        const Node node = document(c.path, c.name, [](xml2::IXmlWriter* writer) { writer->writeText(u"a < b & c"); });
        EXPECT_EQ(node.name, c.name);
        EXPECT_EQ(node.uri, c.uri);
        EXPECT_EQ(node.text, u"a < b & c");
    }
    // A null context is accepted here; the data-object test below depends on it when it passes
    // this serializer on.
    EXPECT_TRUE(serializers->getCommonSerializer(nullptr));
}

TEST_F(SerializersTest, AboutInfoAndTypeRecordsAreWrittenWhole) {
    // The numbered fields get their meaning only when written: text1 becomes configurationName,
    // text2 configurationSynonym and text9 vendor. text3 and text6 are filled in as well, but no
    // expectation reads them.
    host::AboutInfoRecord about;
    about.text1 = u"Demo";
    about.text2 = u"Demo & co";
    about.text3 = u"1.0";
    about.picture = core::QelPicture(core::URL(u"qelres://coreqx/check.zip"));
    about.text6 = u"8.3.19.1229";
    about.trafficCompression = u"Deflate compression";
    about.text9 = u"Vendor";
    const Node aboutNode = document(kCorePath, u"AboutInfo", [&](xml2::IXmlWriter* writer) {
        root().writeAboutInfo(factory.get(), writer, nullptr, about);
    });
    EXPECT_EQ(aboutNode.child(u"configurationName").text, u"Demo");
    EXPECT_EQ(aboutNode.child(u"configurationSynonym").text, u"Demo & co");
    // The picture is written as a reference, with its URL in an attribute of the logo element.
    EXPECT_EQ(aboutNode.child(u"logo").attributes.at(u"url"), u"qelres://coreqx/check.zip");
    EXPECT_EQ(aboutNode.child(u"trafficCompression").text, u"Deflate compression");
    EXPECT_EQ(aboutNode.child(u"vendor").text, u"Vendor");
    // Child elements must stand in the namespace of the document too; a child written without it
    // would still match by name.
    EXPECT_EQ(aboutNode.child(u"vendor").uri, kCore);

    // The ids are random, so their own sort order changes from run to run. Only answer.order can
    // put the product first each time, which is what the check of the first type node relies on.
    const Guid status = core::create_UUID(), product = core::create_UUID();
    host::TypesAnswer answer;
    answer.types[product] = {u"CatalogRef.Products", u"Products", u"catalog"};
    answer.types[status] = {u"EnumRef.Status", u"Status", u"enumeration"};
    // Values are given for the enumeration alone; both become value children of its type element,
    // in the order listed.
    answer.enumValues[status] = {u"New", u"Closed"};
    answer.order = {product, status};
    answer.configurationName = u"Demo";
    answer.digest.fill(0xAB);
    const Node types = document(kCorePath, u"TypeSystem", [&](xml2::IXmlWriter* writer) {
        root().writeTypeSystem(factory.get(), writer, nullptr, answer);
    });
    // The digest is sixteen bytes of 0xAB, expected as 32 lower-case hexadecimal digits without
    // separators.
    WString digest;
    for (int i = 0; i < 16; ++i) digest += u"ab";
    EXPECT_EQ(types.child(u"digest").text, digest);
    EXPECT_EQ(types.child(u"configuration").attributes.at(u"name"), u"Demo");
    const auto typeNodes = types.all(u"type");
    // The node list is indexed next, so a wrong size has to stop the test here.
    ASSERT_EQ(typeNodes.size(), 2u);
    EXPECT_EQ(typeNodes[0]->attributes.at(u"id"), core::to_string(product)) << "in the answer's order";
    EXPECT_EQ(typeNodes[1]->attributes.at(u"kind"), u"enumeration");
    ASSERT_EQ(typeNodes[1]->all(u"value").size(), 2u);
    EXPECT_EQ(typeNodes[1]->all(u"value")[1]->text, u"Closed");

    // The two records are merged into one type element: the presentation comes from the
    // TypeSetRecord, and the two names, Code and Price, from the TypeDescription become one
    // attribute element each.
    const Node set = document(kCorePath, u"TypeSet", [&](xml2::IXmlWriter* writer) {
        root().writeTypeSet(factory.get(), writer, nullptr,
                            host::TypeSetRecord{product, u"CatalogRef.Products", u"Products"},
                            host::TypeDescription{u"CatalogRef.Products", u"catalog", {u"Code", u"Price"}});
    });
    EXPECT_EQ(set.child(u"type").attributes.at(u"presentation"), u"Products");
    EXPECT_EQ(set.child(u"type").all(u"attribute").size(), 2u);

    // The second presentation is Cyrillic, which shows that text outside ASCII passes through the
    // writer and the reader unchanged.
    const Node presentations = document(kCorePath, u"EnumPresentations", [&](xml2::IXmlWriter* writer) {
        root().writeEnumPresentations(factory.get(), writer, nullptr,
                                      {u"New", u"\u0417\u0430\u043a\u0440\u044b\u0442"});
    });
    ASSERT_EQ(presentations.all(u"presentation").size(), 2u);
    EXPECT_EQ(presentations.all(u"presentation")[1]->text, u"\u0417\u0430\u043a\u0440\u044b\u0442");
    // An empty list still gives a well-formed document, whose element simply has no children.
    EXPECT_TRUE(document(kCorePath, u"EnumPresentations", [&](xml2::IXmlWriter* writer) {
                    root().writeEnumPresentations(factory.get(), writer, nullptr, {});
                }).children.empty());
}

TEST_F(SerializersTest, TypeViewsAreADocumentOfTheirOwn) {
    const Guid a = core::guid("00000000-0000-0000-0000-0000000000a1"),
               b = core::guid("00000000-0000-0000-0000-0000000000b2");
    // The view with the larger id is listed first, so that an order taken from the initializer
    // would differ from the order by id expected below.
    const host::TypeViewMap views{{b, u"EnumRef.B"}, {a, u"CatalogRef.A"}};
    // writeTypeViews writes its own document element, so it is called on the bare writer; going
    // through document() would nest it in a second one.
    const Node node =
        parse(zorvtest::writtenXml([&](xml2::IXmlWriter* writer) { root().writeTypeViews(factory.get(), writer, nullptr, views); }));
    EXPECT_EQ(node.name, u"TypeViews");
    const auto entries = node.all(u"view");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->attributes.at(u"id"), core::to_string(a)) << "ordered by id";
    EXPECT_EQ(entries[0]->text, u"CatalogRef.A");
}

TEST_F(SerializersTest, TypeIdsAreReadFromTheRootsTypeIdElements) {
    const Guid a = core::create_UUID(), b = core::create_UUID();
    // The second id is turned to upper case and, in the first case below, also stands in braces
    // with spaces around it. It still has to be read as b, so neither letter case, braces nor
    // outer blanks matter.
    const std::string aText = core::to_string(a).toUtf8(), bText = core::to_string(b).toUpper().toUtf8();
    // Whitespace and comments between the elements are skipped, and a namespace prefix does not
    // hinder the match. An empty root is a valid body with no ids, and a repeated id is kept
    // twice, since the reader does not remove duplicates.
    struct Case {
        const char* name;
        std::string body;
        std::vector<Guid> ids;
    } cases[] = {
        {"two ids", "<ids><typeId>" + aText + "</typeId>\n  <typeId> {" + bText + "} </typeId></ids>", {a, b}},
        {"in a namespace", "<v:ids xmlns:v=\"urn:x\"><v:typeId>" + aText + "</v:typeId><!-- c --></v:ids>", {a}},
        {"none", "<ids/>", {}},
        {"the same id twice", "<ids><typeId>" + aText + "</typeId><typeId>" + aText + "</typeId></ids>", {a, a}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts with a stale id. Comparing the whole list afterwards shows that the
        // reader replaces the contents instead of appending, also when the body has no ids.
        std::vector<Guid> ids{core::create_UUID()};
        root().readTypeIds(factory.get(), readerOf(c.body).get(), nullptr, ids);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(SerializersTest, MalformedTypeIdBodiesAreRefused) {
    const std::string id = core::to_string(core::create_UUID()).toUtf8();
    // Two kinds of refusal are told apart. Well-formed XML of the wrong shape, such as text
    // directly in the root, is a KeboException; input the XML reader itself rejects, such as an
    // unclosed element, a document type or an empty body, is an XMLException.
    struct Case {
        const char* name;
        std::string body;
        bool keboFault;  // else the reader's
    } cases[] = {
        {"not a UUID", "<ids><typeId>nope</typeId></ids>", true},
        {"empty id", "<ids><typeId/></ids>", true},
        {"another element", "<ids><typeId>" + id + "</typeId><other/></ids>", true},
        {"an id inside an element", "<ids><typeId><x>" + id + "</x></typeId></ids>", true},
        {"text in the root", "<ids>" + id + "</ids>", true},
        {"not well-formed", "<ids><typeId>" + id + "</ids>", false},
        {"a document type", "<!DOCTYPE ids [<!ENTITY e \"x\">]><ids/>", false},
        {"no document", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Guid> ids;
        // Each case must end in one of the two handlers. A return without an exception is recorded
        // as a failure and the loop goes on to the next case, while an exception of another type
        // leaves the test and fails it.
        try {
            root().readTypeIds(factory.get(), readerOf(c.body).get(), nullptr, ids);
            ADD_FAILURE() << "accepted";
        } catch (const kebo::KeboException& e) {
            EXPECT_TRUE(c.keboFault) << e.what();
            // Each body refused for its shape gives the same code, whether the id, the element or
            // the text is at fault.
            EXPECT_EQ(e.code(), 11);
        } catch (const xml2::XMLException& e) {
            EXPECT_FALSE(c.keboFault) << e.what();
        }
    }
    // The reader's size bound holds for the ids too.
    std::string large = "<ids>";
    while (large.size() < 4096) large += "<typeId>" + id + "</typeId>";
    large += "</ids>";
    std::vector<Guid> ids;
    // The body is well-formed and its ids are valid, so nothing but its length, at least 4096
    // bytes against a bound of 1024, can cause the exception.
    EXPECT_THROW(root().readTypeIds(factory.get(), readerOf(large, 1024).get(), nullptr, ids), xml2::XMLException);
}

TEST_F(SerializersTest, PictureManifestsHaveAnElementPerPictureWithItsEntries) {
    // One archive of several images, one plain image and one empty picture: the three shapes that
    // differ in the number of entries written.
    const std::vector<core::QelPicture> pictures = {
        core::QelPicture(core::URL(u"qelres://coreqx/edtButtons.zip")),
        core::QelPicture(core::URL(u"qelres://FormsComponent/Exclamtn.png")),
        core::QelPicture(),
    };
    const Node node = document(u"/8.2/tarmex/ws", u"PictureManifests", [&](xml2::IXmlWriter* writer) {
        serializers->getFormsSerializer()->writePictureManifests(factory.get(), writer, nullptr, pictures);
    });
    const auto written = node.all(u"picture");
    // The empty picture has its element too, so the position of an element matches the position of
    // the picture in the request.
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0]->attributes.at(u"url"), u"qelres://coreqx/edtButtons.zip");
    // An archive gives an entry for each of its images, here three, while a plain image counts as
    // a manifest with a single entry.
    EXPECT_EQ(written[0]->all(u"entry").size(), 3u);
    EXPECT_EQ(written[1]->all(u"entry").size(), 1u);
    EXPECT_EQ(written[2]->attributes.at(u"kind"), u"0");
    EXPECT_TRUE(written[2]->children.empty());
    const auto properties = written[1]->all(u"entry")[0]->all(u"property");
    // The first property is read next, and indexing an empty list would be undefined, hence the
    // assertion.
    ASSERT_FALSE(properties.empty());
    EXPECT_EQ(properties[0]->attributes.at(u"name"), u"format");
    EXPECT_EQ(properties[0]->text, u"png");

    // A manifest is a list of entries and each entry a list of name and value pairs. This one has
    // a single entry with two pairs, and their order is kept: the size 45 is found at index 1.
    const host::PictureManifest manifest = {{{u"format", u"png"}, {u"size", u"45"}}};
    const Node one = document(u"/8.2/tarmex/ws", u"PictureManifest", [&](xml2::IXmlWriter* writer) {
        serializers->getFormsSerializer()->writePictureManifest(factory.get(), writer, nullptr, manifest);
    });
    ASSERT_EQ(one.all(u"entry").size(), 1u);
    EXPECT_EQ(one.all(u"entry")[0]->all(u"property")[1]->text, u"45");
}

TEST_F(SerializersTest, SystemEnumerationsAreWrittenIntoTheOpenDocument) {
    // The enumerations writer is created by class id and knows nothing of the call serializers. It
    // shares only the XML writer with them and must leave the document element open for
    // endDocument.
    const auto enums = process.createObject<host::ISysEnumsWriter>(host::ISysEnumsWriter::clsid);
    ASSERT_TRUE(enums);
    const Node node = document(kCorePath, u"SysEnums", [&](xml2::IXmlWriter* writer) { enums->writeSysEnums(writer); });
    // Maps the name of an enumeration to the number of its values. The lookups below use at(), so
    // an enumeration that was not written ends the test with an exception instead of counting as
    // zero.
    std::map<WString, std::size_t> counts;
    for (const Node* enumeration : node.all(u"enumeration"))
        counts[enumeration->attributes.at(u"name")] = enumeration->all(u"value").size();
    EXPECT_EQ(counts.at(u"DialogReturnCode"), 8u);
    EXPECT_EQ(counts.at(u"QuestionDialogMode"), 6u);
    EXPECT_EQ(counts.at(u"MessageStatus"), 6u);
}

TEST_F(SerializersTest, TheDataObjectFactoryWritesAValueAsOneTypedElement) {
    // An empty type marks the null value, which is expected as xsi:nil with no text. The binary
    // case shows the base64 form: four bytes give eight characters, the last two being padding.
    struct Case {
        const char* name;
        ComPtr<core::IUnknown> value;
        std::u16string_view type, text;
    } cases[] = {
        {"text", ComPtr<core::IUnknown>(core::create_text_value(u"temp/1&&x.zip&key <>").get()), u"xs:string",
         u"temp/1&&x.zip&key <>"},
        {"number", ComPtr<core::IUnknown>(core::create_number_value(core::Numeric::fromString(u"12.5")).get()),
         u"xs:decimal", u"12.5"},
        {"binary", ComPtr<core::IUnknown>(core::create_binary_data_value("abcd").get()), u"xs:base64Binary",
         u"YWJjZA=="},
        {"none", nullptr, u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Node node = parse(zorvtest::writtenXml([&](xml2::IXmlWriter* writer) {
            // The factory writes the complete element, so this call also works on the bare writer
            // and not between beginDocument and endDocument.
            factory->writeValue(writer, nullptr, c.value.get(), serializers->getCommonSerializer(nullptr).get(), 0);
        }));
        EXPECT_EQ(node.name, u"Value");
        EXPECT_EQ(node.uri, kData);
        EXPECT_EQ(node.text, c.text);
        if (c.type.empty())
            EXPECT_EQ(node.attributes.at(u"xsi:nil"), u"true");
        else
            EXPECT_EQ(node.attributes.at(u"xsi:type"), c.type);
    }
    // The call serializers object is a live interface but no value the factory has a type for, so
    // it must be refused instead of being written as an empty element.
    EXPECT_THROW(zorvtest::writtenXml([&](xml2::IXmlWriter* writer) {
                     factory->writeValue(writer, nullptr, serializers.get(), nullptr, 0);
                 }),
                 kebo::KeboException);
    EXPECT_TRUE(core::query<kebo::IKeboFactory>(factory.get())) << "readers find the type factory through it";
}

}  // namespace

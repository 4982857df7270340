// The serializer of the modules documents: module trees and method
// definitions as the client reads them, a method call request read back
// from what a client writes, malformed requests refused, and the answer of
// a call with its by-reference parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostProcess.h"
#include "PlatformServices.h"
#include "TestObjects.h"
#include "WrittenXml.h"
#include "XmlTree.h"
#include "components/Kebo.h"
#include "components/Xml.h"
#include "core/Value.h"
#include "host/Application.h"
#include "host/Modules.h"

namespace {

using core::ComPtr;
using core::Guid;
using core::WString;
using zorvtest::readerOf;
using zorvtest::XmlNode;

// Documents are begun with the path alone, yet their elements are expected in the full namespace
// of kModules, which ends in the same path. The two must be changed together.
constexpr std::u16string_view kModulesPath = u"/8.2/managed-application/modules";
constexpr std::u16string_view kModules = u"http://zorv.local/8.2/managed-application/modules";
constexpr Guid kModuleA = core::guid("6E1F2A3B-4C5D-4E6F-8071-92A3B4C5D6E7");
constexpr Guid kModuleB = core::guid("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");

// The number is given as decimal text, so a test states exactly the digits it later compares, with
// no binary floating point in between.
host::Value number(std::u16string_view text) {
    return host::Value(ComPtr<core::IUnknown>(core::create_number_value(core::Numeric::fromString(text)).get()));
}
host::Value text(std::u16string_view value) {
    return host::Value(ComPtr<core::IUnknown>(core::create_text_value(WString(value)).get()));
}

// "number 12.5", "text abc", "none": what a test compares of a value.
std::string describe(const host::Value& value) {
    // Emptiness is asked first because an empty value has no object to query for the interfaces
    // below.
    if (value.isEmpty()) return "none";
    const auto storable = value.as<core::IStorableValue>();
    const auto simple = value.as<core::IValue>();
    if (!storable || !simple) return "other";
    // The kind goes in front so that values with the same text stay apart: the number 1 gives
    // "number 1" and the text 1 gives "text 1". An empty text gives "text " with a trailing blank,
    // which differs from "none".
    return storable->storageKind() + " " + simple->getTextValue().toUtf8();
}

// The list holds unprefixed attribute names of the modules documents. The tests also look up
// xsi:type and xsi:nil, which are not part of it.
XmlNode parse(const std::string& xml) {
    return zorvtest::parseXml(xml, {u"ref", u"name", u"presentation", u"value", u"isFunction", u"flag2", u"hasDefault",
                                    u"byValue", u"index", u"omitted"});
}

// The presentation is derived from the name, so "Common" gets "Common presentation", and the value
// is 3 throughout. Children are taken by value and moved in, which lets a test write a whole tree
// as one nested expression.
host::ModuleDefsEntry entry(host::MethodRef ref, std::u16string_view name, std::vector<host::ModuleDefsEntry> children = {}) {
    host::ModuleDefsEntry made;
    made.descriptor.ref = std::move(ref);
    made.descriptor.text1 = WString(name);
    made.descriptor.text2 = WString(name) + u" presentation";
    made.descriptor.value = 3;
    made.children = std::move(children);
    return made;
}

host::MethodRef moduleRef(std::uint32_t kind, const Guid& id, std::u16string_view owner = {}) {
    host::MethodRef ref;
    ref.kind = kind;
    ref.firstId = id;
    ref.ownerName = WString(owner);
    return ref;
}

// A compiled module of two methods: "Exported" (a function of two
// parameters) and "Hidden".
class TwoMethodModule : public zorvtest::TestObject<host::IModuleRuntime> {
public:
    std::int32_t getMethodCount() override { return 2; }
    std::int32_t findMethod(const WString&) override { return -1; }
    // The counts have to agree with the parameter lists that getMethodDef fills in: two for method
    // 0, none for method 1.
    std::int32_t getParameterCount(std::int32_t method) override { return method == 0 ? 2 : 0; }
    bool getParameterDefault(std::int32_t, std::int32_t, host::Value&) override { return false; }
    void callMethod(std::int32_t, host::Value&, const std::vector<host::Value*>&) override {}
    void getMethodDef(std::int32_t method, host::MethodDef& definition, bool& exported) override {
        // Counted before anything else, so the count tells whether a call reached the module at
        // all.
        ++described;
        definition.name = method == 0 ? u"Exported" : u"Hidden";
        definition.isFunction = method == 0;
        // Each pair is hasDefault, then byValue. The first parameter therefore has a default and
        // goes by reference, the second has no default and goes by value.
        definition.parameters = method == 0 ? std::vector<host::MethodParameterDef>{{1, 0}, {0, 1}}
                                            : std::vector<host::MethodParameterDef>{};
        exported = method == 0;
    }
    int described = 0;
};

class ModulesSerializerTest : public ::testing::Test {
protected:
    // The body runs once the members are constructed, so the address of context_ can be passed
    // although it is declared last. The order matters: services first, then the call serializers
    // of a target, then the modules serializer obtained from those.
    ModulesSerializerTest() {
        process.registerPlatformServices();
        auto* targets = process.queryService<host::ICallTargetService>();
        serializers = core::query<host::ICallSerializers>(targets->getCallSerializers(&context_).get());
        modules = core::query<host::IModulesSerializer>(serializers->getModulesSerializer().get());
        factory = core::query<host::IDataObjectFactory>(host::createKeboSource().get());
    }

    // The document `name` as the system writes it: the root from the call serializers.
    XmlNode document(std::u16string_view name, const std::function<void(xml2::IXmlWriter*)>& write) {
        // The callback writes the content between beginDocument and endDocument, so tests supply
        // just what goes inside the root. The text is then parsed again, and checks look at
        // elements and attributes instead of exact formatting.
        return parse(zorvtest::writtenXml([&](xml2::IXmlWriter* writer) {
            serializers->beginDocument(writer, host::DocumentType{WString(kModulesPath), WString(name), {}});
            write(writer);
            serializers->endDocument(writer);
        }));
    }
    // Each call makes a new reader over the body, while the factory is shared. Exceptions pass
    // through to the caller, which the test of malformed requests relies on.
    void read(const std::string& body, host::MethodCallRecord& record) {
        modules->readMethodCall(factory.get(), readerOf(body).get(), nullptr, record);
    }

    host::HostProcess process;
    ComPtr<host::ICallSerializers> serializers;
    ComPtr<host::IModulesSerializer> modules;
    ComPtr<host::IDataObjectFactory> factory;

private:
    zorvtest::InfoBaseContextStub context_;
};

TEST_F(ModulesSerializerTest, TheCallSerializersGiveOneModulesSerializer) {
    ASSERT_TRUE(modules);
    // Both returned holders live until the comparison is finished, so equal addresses mean one
    // shared object and not memory used again.
    EXPECT_EQ(serializers->getModulesSerializer().get(), serializers->getModulesSerializer().get());
}

TEST_F(ModulesSerializerTest, AModuleTreeListsEachEntryWithAReferenceTheClientCanSendBack) {
    host::ModuleDefsAnswer answer;
    answer.flags = 5;
    answer.root = entry(moduleRef(0, {}), u"Root");
    // The tree is three levels deep, so a writer that stopped after the first children would lose
    // Grandchild. The blank and the ampersand in the owner name need escaping both in XML and in a
    // URL. list2 is left unset to see how an empty list is written.
    answer.list1 = {entry(moduleRef(4, kModuleA, u"Owner & co"), u"Common",
                          {entry(moduleRef(2, kModuleB), u"Child", {entry(moduleRef(3, kModuleB), u"Grandchild")})}),
                    entry(moduleRef(1, kModuleB), u"Second")};
    answer.list3 = {entry(moduleRef(1, kModuleA), u"Third")};
    const XmlNode node = document(u"ModulesDef", [&](xml2::IXmlWriter* writer) {
        modules->writeModulesDef(factory.get(), writer, nullptr, answer);
    });
    EXPECT_EQ(node.name, u"ModulesDef");
    EXPECT_EQ(node.uri, kModules);
    EXPECT_EQ(node.child(u"flags").text, u"5");
    EXPECT_EQ(node.child(u"flags").uri, kModules);
    EXPECT_EQ(node.child(u"root").attribute(u"name"), u"Root");
    EXPECT_TRUE(node.child(u"root").children.empty());
    EXPECT_TRUE(node.child(u"list2").children.empty());
    ASSERT_EQ(node.child(u"list3").all(u"module").size(), 1u);

    const auto list1 = node.child(u"list1").all(u"module");
    // Four modules stand below list1, but the count is two: Child and Grandchild are nested inside
    // Common and not listed flat beside it.
    ASSERT_EQ(list1.size(), 2u);
    const XmlNode& common = *list1[0];
    EXPECT_EQ(common.attribute(u"name"), u"Common");
    EXPECT_EQ(common.attribute(u"presentation"), u"Common presentation");
    EXPECT_EQ(common.attribute(u"value"), u"3");
    host::MethodRef sentBack;
    // This follows the reference on its way through a client: taken from the attribute, encoded
    // for a URL, decoded and parsed. Kind, id and owner name must all survive, including the
    // characters that have a meaning in a URL.
    ASSERT_TRUE(host::parseModuleRefText(core::url_decode(core::url_encode(common.attribute(u"ref"))), sentBack));
    EXPECT_EQ(sentBack.kind, 4u);
    EXPECT_EQ(sentBack.firstId, kModuleA);
    EXPECT_EQ(sentBack.ownerName, u"Owner & co");
    const XmlNode& child = common.child(u"module");
    EXPECT_EQ(child.attribute(u"name"), u"Child");
    EXPECT_EQ(child.child(u"module").attribute(u"name"), u"Grandchild") << "children at every depth";
    EXPECT_EQ(list1[1]->attribute(u"ref"), host::formatModuleRefText(moduleRef(1, kModuleB)));
}

TEST_F(ModulesSerializerTest, MethodDefinitionsCarryTheirFlagsAndParameters) {
    std::vector<host::MethodDef> definitions(2);
    definitions[0].name = u"Sum";
    definitions[0].isFunction = 1;
    definitions[0].parameters = {{1, 0}, {0, 1}};
    // A value other than 0 or 1 shows that the number itself is written and not merely whether it
    // is set.
    definitions[0].flag2 = 2;
    // Only the name is set here, so the checks on the second method show what defaults produce:
    // isFunction "0" and no parameter elements.
    definitions[1].name = u"Notify";
    const XmlNode node = document(u"MethodDefs", [&](xml2::IXmlWriter* writer) {
        modules->writeMethodDefs(factory.get(), writer, nullptr, definitions);
    });
    const auto methods = node.all(u"method");
    ASSERT_EQ(methods.size(), 2u);
    EXPECT_EQ(methods[0]->attribute(u"name"), u"Sum");
    EXPECT_EQ(methods[0]->attribute(u"isFunction"), u"1");
    EXPECT_EQ(methods[0]->attribute(u"flag2"), u"2");
    const auto parameters = methods[0]->all(u"parameter");
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_EQ(parameters[0]->attribute(u"hasDefault"), u"1");
    EXPECT_EQ(parameters[0]->attribute(u"byValue"), u"0");
    EXPECT_EQ(parameters[1]->attribute(u"byValue"), u"1");
    EXPECT_EQ(methods[1]->attribute(u"isFunction"), u"0");
    EXPECT_TRUE(methods[1]->children.empty());
    // An empty list still gives a complete document, a root without children.
    EXPECT_TRUE(document(u"MethodDefs", [&](xml2::IXmlWriter* writer) {
                    modules->writeMethodDefs(factory.get(), writer, nullptr, {});
                }).children.empty());
}

TEST_F(ModulesSerializerTest, OnlyExportedMethodsAreDescribedForListing) {
    TwoMethodModule module;
    host::MethodDef definition;
    EXPECT_TRUE(modules->describeMethod(&module, 0, definition));
    EXPECT_EQ(definition.name, u"Exported");
    EXPECT_EQ(definition.isFunction, 1);
    ASSERT_EQ(definition.parameters.size(), 2u);
    EXPECT_EQ(definition.parameters[0].hasDefault, 1);
    EXPECT_EQ(definition.parameters[1].byValue, 1);
    // The refusal does not mean that the definition is untouched: getMethodDef fills it before it
    // tells that the method is not exported, so the name now reads Hidden. Callers have to go by
    // the returned bool.
    EXPECT_FALSE(modules->describeMethod(&module, 1, definition));
    EXPECT_EQ(definition.name, u"Hidden");
    // With two methods the valid indexes are 0 and 1, so 2 is the first one past the end. Both
    // this and -1 answer false without an exception.
    EXPECT_FALSE(modules->describeMethod(&module, 2, definition)) << "beyond the module's methods";
    EXPECT_FALSE(modules->describeMethod(&module, -1, definition));
    // Four calls were made with a module, but only indexes 0 and 1 reached getMethodDef. The range
    // is checked before the module is asked.
    EXPECT_EQ(module.described, 2);
    EXPECT_THROW(modules->describeMethod(nullptr, 0, definition), core::IllegalArgumentException);
}

TEST_F(ModulesSerializerTest, AWrittenRequestIsReadBackWhole) {
    host::MethodCallRecord written;
    written.method = u"Sum";
    // Each pair is the omitted flag, then the value. The six cover a fraction, text with markup
    // characters and a line end, an omitted parameter, a given but empty one, an empty text and a
    // negative number.
    written.parameters = {{0, number(u"12.5")}, {0, text(u"a < b & c;\n")}, {1, {}},
                          {0, {}},              {0, text(u"")},             {0, number(u"-3")}};
    written.result = text(u"left from the client");
    written.ids = {kModuleA, kModuleB};
    const std::string body =
        zorvtest::writtenXml([&](xml2::IXmlWriter* writer) { host::writeMethodCallRequest(writer, written); });

    host::MethodCallRecord read;
    // The local record is also called read and hides the fixture's method, hence the explicit
    // this.
    this->read(body, read);
    EXPECT_EQ(read.method, u"Sum");
    ASSERT_EQ(read.parameters.size(), written.parameters.size());
    for (std::size_t i = 0; i < read.parameters.size(); ++i) {
        SCOPED_TRACE(i);
        // The flag needs its own check: parameters 2 and 3 are both described as "none", and only
        // the flag tells the omitted one from the empty one.
        EXPECT_EQ(read.parameters[i].omitted, written.parameters[i].omitted);
        // Reading creates new value objects, so kind and text are compared through describe.
        EXPECT_EQ(describe(read.parameters[i].value), describe(written.parameters[i].value));
    }
    EXPECT_EQ(describe(read.parameters[0].value), "number 12.5");
    EXPECT_EQ(describe(read.parameters[4].value), "text ") << "an empty text is not the empty value";
    EXPECT_EQ(describe(read.result), "text left from the client");
    EXPECT_EQ(read.ids, written.ids);
}

TEST_F(ModulesSerializerTest, RequestsAreReadWhateverTheirPrefixesAndLayout) {
    const std::string xsi = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
    const std::string id = core::to_string(kModuleA).toUtf8();
    // The second case reads " 007.50 " as 7.5, so blanks around a number and needless zeros have
    // no effect. Its root is in a foreign namespace and its parameter comes before the method, and
    // neither matters to the reader.
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> values;
        std::vector<Guid> ids;
    } cases[] = {
        {"the method alone", "<MethodCall><method>M</method></MethodCall>", {}, {}},
        {"another namespace and prefix",
         "<?xml version=\"1.0\"?><!-- c --><c:MethodCall xmlns:c=\"urn:other\" " + xsi +
             " xmlns:s=\"http://www.w3.org/2001/XMLSchema\">\n  <c:parameter><c:value xsi:type=\"s:decimal\"> "
             "007.50 </c:value></c:parameter>\n  <c:method>M</c:method>\n</c:MethodCall>\n<!-- after -->",
         {"number 7.5"},
         {}},
        {"empty parameters and values",
         "<MethodCall " + xsi +
             "><method>M</method><parameter/><parameter><value/></parameter><parameter><value "
             "xsi:nil=\"true\"/></parameter><parameter omitted=\"false\"></parameter></MethodCall>",
         {"none", "none", "none", "none"},
         {}},
        {"ids with blanks", "<MethodCall><id> {" + id + "} </id><method>M</method></MethodCall>", {}, {kModuleA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case keeps parameters and ids of the previous one out of the
        // comparison.
        host::MethodCallRecord record;
        read(c.body, record);
        EXPECT_EQ(record.method, u"M");
        std::vector<std::string> values;
        for (const host::MethodCallParameter& parameter : record.parameters) values.push_back(describe(parameter.value));
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(record.ids, c.ids);
        // None of the cases contains a result element, so the result must stay the empty value.
        EXPECT_TRUE(record.result.isEmpty());
    }
}

TEST_F(ModulesSerializerTest, MalformedRequestsAreRefusedAndTheRecordKept) {
    const std::string xsi = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
    // Wraps the children in a root that binds xsi, so a case can use xsi:type and xsi:nil and
    // still be accepted by the XML reader.
    const auto call = [&](const std::string& children) { return "<MethodCall" + xsi + ">" + children + "</MethodCall>"; };
    const std::string method = "<method>M</method>";
    const auto parameter = [](const std::string& value) { return "<parameter>" + value + "</parameter>"; };
    std::string manyParameters, manyIds;
    // Counting from 0 through 1024 makes 1025 elements, enough to be refused. The loop for the ids
    // does the same.
    for (int i = 0; i <= 1024; ++i) manyParameters += "<parameter/>";
    for (int i = 0; i <= 1024; ++i) manyIds += "<id>" + core::to_string(kModuleA).toUtf8() + "</id>";
    struct Case {
        const char* name;
        std::string body;
        // True for documents that the XML reader accepts but that are no valid method call; these
        // raise a KeboException. False where the reader itself gives up, which raises an
        // XMLException.
        bool keboFault;  // else the reader's
    } cases[] = {
        {"another root", "<Call>" + method + "</Call>", true},
        {"no method", call(""), true},
        {"an empty method name", call("<method> </method>"), true},
        {"two methods", call(method + method), true},
        {"an element in the method name", call("<method>M<b/></method>"), true},
        {"an unknown element", call(method + "<other/>"), true},
        {"text in the root", call(method + "text"), true},
        {"two results", call(method + "<result/><result/>"), true},
        {"two values", call(method + parameter("<value/><value/>")), true},
        {"another element in a parameter", call(method + parameter("<number>1</number>")), true},
        {"text in a parameter", call(method + parameter("1")), true},
        {"an omitted parameter with a value",
         call(method + "<parameter omitted=\"true\"><value xsi:type=\"xs:string\">x</value></parameter>"), true},
        {"an omitted flag of another word", call(method + "<parameter omitted=\"maybe\"/>"), true},
        {"another type", call(method + parameter("<value xsi:type=\"xs:boolean\">true</value>")), true},
        {"not a number", call(method + parameter("<value xsi:type=\"xs:decimal\">12x</value>")), true},
        {"an empty number", call(method + parameter("<value xsi:type=\"xs:decimal\"/>")), true},
        {"a nil value with text", call(method + parameter("<value xsi:nil=\"true\">x</value>")), true},
        {"a nil flag of another word", call(method + parameter("<value xsi:nil=\"yes\"/>")), true},
        {"an untyped value with text", call(method + parameter("<value>x</value>")), true},
        {"an element in a value", call(method + parameter("<value xsi:type=\"xs:string\"><b/></value>")), true},
        {"an id not a UUID", call(method + "<id>nope</id>"), true},
        {"too many parameters", call(method + manyParameters), true},
        {"too many ids", call(method + manyIds), true},
        {"text before the root", "text<MethodCall>" + method + "</MethodCall>", false},
        {"a second root", call(method) + "<MethodCall/>", false},
        {"not well-formed", call(method + "<parameter>"), false},
        {"a document type", "<!DOCTYPE MethodCall [<!ENTITY e \"x\">]>" + call(method), false},
        {"an unbound prefix", call(method + "<x:parameter/>"), false},
        {"no document", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::MethodCallRecord record;
        // The bodies name the method M, so a record filled in while reading would show. With two
        // results, for instance, the method comes before the element that causes the refusal, and
        // the name must still be Kept.
        record.method = u"Kept";
        try {
            read(c.body, record);
            // Reached only if nothing was thrown. ADD_FAILURE records it and lets the loop go on
            // to the remaining cases.
            ADD_FAILURE() << "accepted";
        } catch (const kebo::KeboException& e) {
            EXPECT_TRUE(c.keboFault) << e.what();
            // The faults found in the request share one code, whatever is wrong with it.
            EXPECT_EQ(e.code(), kebo::kValueNotReadable);
        } catch (const xml2::XMLException& e) {
            EXPECT_FALSE(c.keboFault) << e.what();
        }
        EXPECT_EQ(record.method, u"Kept");
    }
    host::MethodCallRecord record;
    // The 1025 parameter elements alone take 12300 characters, far beyond the bound of 1024 given
    // to the reader. The exception type shows which limit was met first: the reader's, before the
    // count of parameters could raise a KeboException.
    EXPECT_THROW(modules->readMethodCall(factory.get(), readerOf(call(method + manyParameters), 1024).get(), nullptr,
                                         record),
                 xml2::XMLException)
        << "the reader's size bound holds";
}

TEST_F(ModulesSerializerTest, TheAnswerHoldsTheResultAndTheParametersPassedByReference) {
    host::MethodDef definition;
    definition.name = u"Change";
    // With hasDefault first and byValue second, only parameter 0 is passed by value. Parameters 1,
    // 2 and 3 go by reference and belong in the answer.
    definition.parameters = {{0, 1}, {0, 0}, {1, 0}, {0, 0}};
    host::MethodCallRecord record;
    record.method = u"Change";
    // Parameter 2 is marked omitted but holds 42. It is still expected in the answer, because only
    // the passing by value decides what is left out.
    record.parameters = {{0, number(u"1")}, {0, text(u"changed")}, {1, number(u"42")}, {0, {}}};
    record.result = number(u"3.25");
    const XmlNode node = document(u"MethodCall", [&](xml2::IXmlWriter* writer) {
        modules->writeMethodCallAnswer(factory.get(), writer, nullptr, definition, record);
    });
    EXPECT_EQ(node.name, u"MethodCall");
    const XmlNode& result = node.child(u"result").child(u"value");
    EXPECT_EQ(result.attribute(u"xsi:type"), u"xs:decimal");
    EXPECT_EQ(result.text, u"3.25");
    const auto parameters = node.all(u"parameter");
    ASSERT_EQ(parameters.size(), 3u) << "the one passed by value is left out";
    // The index is the position in the definition, not in the answer: the first element written
    // carries 1 because parameter 0 was skipped. This is how the remaining values can be matched
    // to their parameters.
    EXPECT_EQ(parameters[0]->attribute(u"index"), u"1");
    EXPECT_EQ(parameters[0]->child(u"value").attribute(u"xsi:type"), u"xs:string");
    EXPECT_EQ(parameters[0]->child(u"value").text, u"changed");
    EXPECT_EQ(parameters[1]->attribute(u"index"), u"2");
    EXPECT_EQ(parameters[1]->child(u"value").text, u"42");
    EXPECT_EQ(parameters[2]->attribute(u"index"), u"3");
    EXPECT_EQ(parameters[2]->child(u"value").attribute(u"xsi:nil"), u"true");

    // A record with fewer parameters than the definition writes those it has.
    record.parameters.resize(2);
    // Even without a result the element is written, with a value marked as nil.
    record.result = {};
    const XmlNode shorter = document(u"MethodCall", [&](xml2::IXmlWriter* writer) {
        modules->writeMethodCallAnswer(factory.get(), writer, nullptr, definition, record);
    });
    EXPECT_EQ(shorter.child(u"result").child(u"value").attribute(u"xsi:nil"), u"true");
    EXPECT_EQ(shorter.all(u"parameter").size(), 1u);
}

}  // namespace

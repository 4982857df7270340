// The serializer of the form server's documents: each reader on a good body
// and on malformed ones, the records written and read back where a writer
// and a reader share a shape, the answers of opening and calling forms with
// the session of the serialisation context, and the element tree of an
// open form.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "OpenForms.h"
#include "PlatformServices.h"
#include "TestObjects.h"
#include "WrittenXml.h"
#include "XmlTree.h"
#include "components/Kebo.h"
#include "core/Base64.h"
#include "core/Value.h"
#include "host/ManagedForms.h"

namespace {

using core::ComPtr;
using core::Guid;
using core::NString;
using core::WString;
using zorvtest::readerOf;
using zorvtest::XmlNode;

constexpr Guid kFormUuid = core::guid("5A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9");
// Serves as the instance of the open form and, in lower case as kClosed, as the closed form or
// type id in the bodies.
constexpr Guid kInstance = core::guid("0C9D8E7F-6A5B-4C3D-9E1F-2A3B4C5D6E7F");
constexpr Guid kSession = core::guid("7E6D5C4B-3A29-4817-9605-F4E3D2C1B0A9");
// The text of type 2, kFormUuid and a true flag, which is the identifier that OpenFormDouble
// answers.
const std::string kFormIdText = "2_5a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f9_1";
const std::string kClosed = "0c9d8e7f-6a5b-4c3d-9e1f-2a3b4c5d6e7f";
// These four are compared with the namespaces of written nodes: the fields of an opened form use
// kWs, form elements kLogForm, the answer to a call kModules, and the session kTalmir whatever the
// document around it uses.
constexpr std::u16string_view kWs = u"http://zorv.local/8.2/tarmex/ws";
constexpr std::u16string_view kLogForm = u"http://zorv.local/8.2/managed-application/logform";
constexpr std::u16string_view kModules = u"http://zorv.local/8.2/managed-application/modules";
constexpr std::u16string_view kTalmir = u"http://zorv.local/8.1/data/talmir";
// The smallest data the platform takes for a PNG picture.
const std::string kPngData = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR-data";

std::string text(const WString& value) { return value.toUtf8(); }

// "number 12.5", "string abc", "none".
std::string describe(const host::Value& value) {
    if (value.isEmpty()) return "none";
    const auto storable = value.as<core::IStorableValue>();
    const auto simple = value.as<core::IValue>();
    // A value lacking either interface becomes "other", so a wrong kind of value fails the
    // comparison of texts instead of calling through null. The first word is the storage kind: an
    // xs:string of Chair reads "text Chair" and an xs:decimal of 5 reads "number 5".
    if (!storable || !simple) return "other";
    return storable->storageKind() + " " + simple->getTextValue().toUtf8();
}

host::Value textValue(std::u16string_view value) {
    return host::Value(ComPtr<core::IUnknown>(core::create_text_value(WString(value)).get()));
}

// An open form of one attribute and a two-level element tree.
class OpenFormDouble : public zorvtest::TestObject<host::IOpenForm, host::IManagedForm> {
public:
    // Main has an English and a Russian title, while its child Name has an English one alone,
    // which the test of the nested tree needs to see the fallback language. The child is added
    // before the group is pushed, because the list takes a copy and later changes to the group
    // would be lost.
    OpenFormDouble() {
        form_.id = kFormUuid;
        form_.name = u"Products.ItemForm";
        form_.titles = {{u"en", u"Product"}, {u"ru", u"Товар"}};
        host::FormElementDescription group{u"Main", u"group", {{u"en", u"Main"}, {u"ru", u"Главное"}}, u"", {}};
        group.children.push_back({u"Name", u"field", {{u"en", u"Name"}}, u"Object.Name", {}});
        elements_.push_back(group);
        elements_.push_back({u"Save", u"button", {{u"en", u"Save"}}, u"", {}});
    }
    // Built from the instance id, so a written form carries this text, whereas the bodies to be
    // read name the form by the "form/known" key of the resolver.
    NString getReference() override { return "form/" + core::to_string(kInstance).toUtf8(); }
    const host::FormDescription& description() override { return form_; }
    std::shared_ptr<const host::ApplicationConfiguration> configuration() override { return nullptr; }
    host::CompositeID formId() override { return host::CompositeID{2, kFormUuid, true, nullptr}; }
    Guid instanceId() override { return kInstance; }
    Guid objectId() override { return {}; }
    std::map<WString, host::Value> attributeValues() override { return {{u"Name", textValue(u"Chair")}}; }
    // Changes are dropped, so the attributes sent with a call can be seen just in the record that
    // the reader fills.
    void setAttributeValue(const WString&, const host::Value&) override {}
    std::vector<host::FormElementDescription> elements() override { return elements_; }
    void setElements(std::vector<host::FormElementDescription>) override {}
    std::uint32_t syncCount() override { return 0; }

private:
    host::FormDescription form_;
    std::vector<host::FormElementDescription> elements_;
};

// Resolves the names it knows; remembers the names it was asked.
class ResolverDouble : public zorvtest::TestObject<host::IContextObjectResolver> {
public:
    void resolve(ComPtr<core::IUnknown>& object, const NString& name) override {
        asked.push_back(name);
        // An unknown name gives null and no exception. A reader must accept that answer: the call
        // on form/gone is expected to succeed with "form=none".
        const auto it = known.find(name);
        object = ComPtr<core::IUnknown>(it == known.end() ? nullptr : it->second);
    }
    // Borrowed pointers. The fixture declares the form before the resolver, so the form outlives
    // this map.
    std::map<NString, core::IUnknown*> known;
    std::vector<NString> asked;
};

class FinderDouble : public host::FormFinder {
public:
    ComPtr<core::IUnknown>& findForm(ComPtr<core::IUnknown>& out, const void*, const host::CompositeID& formId,
                                     const host::CompositeID&) override {
        // Records the id and then answers the same form whatever was asked, so a test has to look
        // at found to learn whether the right id arrived.
        found.push_back(formId.objectId);
        out = ComPtr<core::IUnknown>(form);
        return out;
    }
    // Assigning null both clears the output and yields the reference to it that the signature
    // returns.
    ComPtr<core::IUnknown>& findFormByUuid(ComPtr<core::IUnknown>& out, const Guid&) override { return out = nullptr; }
    ComPtr<core::IUnknown>& findThird(ComPtr<core::IUnknown>& out) override { return out = nullptr; }
    ComPtr<core::IUnknown>& findFourth(ComPtr<core::IUnknown>& out) override { return out = nullptr; }
    // Null until a test sets it, in which case the finder finds nothing.
    core::IUnknown* form = nullptr;
    std::vector<Guid> found;
};

// Stands for the session: registered in the context under IGuidHolder, it makes the writers add
// kSession to their answers. As it is not an open form, it also serves as the wrong object for
// writeElements.
class GuidHolderDouble : public zorvtest::TestObject<host::IGuidHolder> {
public:
    void getGuid(Guid& out) override { out = kSession; }
    void setGuid(const Guid&) override {}
};

// A serialisation context of the interfaces the test registers.
class ContextDouble : public zorvtest::TestObject<kebo::IKeboSerializationContext> {
public:
    std::int32_t kind() override { return 1; }
    core::IUnknown* getHelperObject() override { return nullptr; }
    // An interface that was not registered gives null, which is how a test runs without a session:
    // it leaves IGuidHolder out of the map.
    core::IUnknown* findInterface(const Guid& iid) override {
        const auto it = registered.find(iid);
        return it == registered.end() ? nullptr : it->second;
    }
    void getVersion(core::Version&, bool) override {}
    std::map<Guid, core::IUnknown*> registered;
};

// Lets the tables below name a reader as data; read() turns each value into the matching call on
// the serializer.
enum class Reader {
    Query,
    QueryForms,
    Call,
    CallWOContext,
    ChoiceQuery,
    ElementQuery,
    TypesAvailability,
    SynchException,
    PutPicture,
    SavingSettings,
    ProcessFormsClose,
    ElementMove,
};

// Keeps the first four hex digits of each id, in order and with duplicates: kInstance listed twice
// gives "0c9d,0c9d", and an empty list gives an empty text.
std::string ids(const std::vector<Guid>& list) {
    std::string joined;
    for (const Guid& id : list) joined += (joined.empty() ? "" : ",") + text(core::to_string(id)).substr(0, 4);
    return joined;
}

class FormsSerializerTest : public ::testing::Test {
protected:
    // The scope and the info base stub are declared last, so they are built after the process and
    // destroyed before it. The body then needs its order: services are registered, the call target
    // service gives the serializers, and these give the forms serializer.
    FormsSerializerTest() : scope_(&process) {
        process.registerPlatformServices();
        auto* targets = process.queryService<host::ICallTargetService>();
        serializers = core::query<host::ICallSerializers>(targets->getCallSerializers(&infoBase_).get());
        forms = serializers->getFormsSerializer();
        factory = core::query<host::IDataObjectFactory>(host::createKeboSource().get());
        // OpenFormDouble implements two interfaces, so the cast says through which of them the
        // form becomes an IUnknown. The same path is used wherever the form is handed over or
        // compared, since another path could give a different address for the same object.
        resolver.known["form/known"] = static_cast<host::IOpenForm*>(&form);
        // The reader of an element move takes no resolver argument, so the context is where it can
        // find one.
        context.registered[host::IContextObjectResolver::iid] = &resolver;
    }

    // What a test compares of the record the reader filled.
    std::string read(Reader which, const std::string& body) {
        const ComPtr<xml2::IXmlReader> reader = readerOf(body);
        // The raw pointer is borrowed from the ComPtr above, which keeps the reader alive until
        // the chosen branch returns.
        xml2::IXmlReader* r = reader.get();
        switch (which) {
        case Reader::Query:
        case Reader::QueryForms: {
            host::LogFormCreateParam param;
            if (which == Reader::Query) forms->readQuery(factory.get(), r, &context, param);
            else forms->readQueryForms(factory.get(), r, &context, param);
            // For a list of forms the id and name at the front are those of the first form, which
            // then appears again as the first "form=" entry. A form without a name leaves nothing
            // after its slash.
            std::string made = "id=" + text(host::formatFormIdText(param.formId)) + " name=" + text(param.formName);
            for (const auto& [id, name] : param.forms) made += " form=" + text(host::formatFormIdText(id)) + "/" + text(name);
            made += " object=" + text(core::to_string(param.objectId)).substr(0, 4);
            for (const auto& [name, value] : param.parameters) made += " " + text(name) + "=" + text(value);
            made += " closed=" + ids(param.closedForms);
            // Shows the first and the last of the six values of a row, so that values shifted by
            // one place change the text: row("a", "f") reads "a..f".
            for (const host::SavingSettingsRow& row : param.savingSettings) made += " row=" + text(row[0]) + ".." + text(row[5]);
            return made;
        }
        case Reader::Call: {
            host::FormCallRecord record;
            ComPtr<core::IUnknown> first, second;
            // Gets both ways to a form: the resolver for a body with formRef and the finder for
            // one that names the form by formId.
            forms->readCall(factory.get(), r, &context, 0, 0, &resolver, nullptr, record, first, second, u"en", false,
                            &finder, 0, 0, 0, false);
            std::string made = "ref=" + record.formRef + " form=" + (record.contextObject ? "found" : "none") +
                               " method=" + text(record.call.method) + " parameters=";
            // An omitted parameter keeps its place in the list. Dropping it would shift the
            // parameters after it, so "(number 5)(omitted)" is expected and not "(number 5)".
            for (const host::MethodCallParameter& parameter : record.call.parameters)
                made += parameter.omitted ? "(omitted)" : "(" + describe(parameter.value) + ")";
            for (const auto& [name, value] : record.attributes) made += " " + text(name) + "=" + describe(value);
            return made + " closed=" + ids(record.closedForms);
        }
        case Reader::CallWOContext: {
            host::CompositeID id;
            host::Value data;
            // The data is described by kind and text, while the parameters are just counted. An
            // empty parameter element still counts as one.
            host::MethodCallRecord call;
            forms->readCallWOContext(factory.get(), r, &context, id, data, call);
            return "id=" + text(host::formatFormIdText(id)) + " data=" + describe(data) + " method=" + text(call.method) +
                   " parameters=" + std::to_string(call.parameters.size());
        }
        case Reader::ChoiceQuery: {
            host::FormChoiceQuery query;
            forms->readChoiceQuery(factory.get(), r, &context, query);
            return "element=" + text(query.element) + " type=" + text(core::to_string(query.typeId)).substr(0, 4) +
                   " search=" + text(query.searchText) + " limit=" + std::to_string(query.limit);
        }
        case Reader::ElementQuery: {
            host::FormElementQuery query;
            forms->readElementQuery(factory.get(), r, &context, query, &resolver, &finder, u"en", false);
            // The type ids are listed as they came, so the same id given twice stays twice.
            std::string made = "ref=" + query.formRef + " form=" + (query.contextObject ? "found" : "none") +
                               " element=" + text(query.element) + " types=" + ids(query.typeIds);
            for (const auto& [name, value] : query.settings) made += " " + text(name) + "=" + text(value);
            return made;
        }
        case Reader::TypesAvailability: {
            std::vector<Guid> first, second;
            forms->readTypesAvailability(factory.get(), r, &context, first, second);
            return "first=" + ids(first) + " second=" + ids(second);
        }
        case Reader::SynchException: {
            host::SynchExceptionParam param;
            forms->readSynchException(factory.get(), r, &context, param);
            return "ref=" + param.formRef + " text=" + text(param.text);
        }
        case Reader::PutPicture: {
            host::PutFormattedDocumentPictureParam param;
            forms->readPutFormattedDocumentPicture(factory.get(), r, &context, param);
            // A record that carries an address alone has no picture object, so it is tested before
            // its format and size are read.
            const auto& object = param.picture.object();
            return "vid=" + text(core::to_string(param.vid)).substr(0, 4) + " pid=" + std::to_string(param.pid) +
                   " picture=" + (object ? text(object->getFormat()) + ":" + std::to_string(object->getData().size()) : "none") +
                   " address=" + text(param.address);
        }
        case Reader::SavingSettings: {
            std::vector<host::SavingSettingsRow> rows;
            forms->readSavingSettings(factory.get(), r, &context, rows);
            std::string made = "rows=" + std::to_string(rows.size());
            for (const host::SavingSettingsRow& row : rows) made += " " + text(row[0]) + ".." + text(row[5]);
            return made;
        }
        case Reader::ProcessFormsClose: {
            std::vector<Guid> closed;
            forms->readProcessFormsClose(factory.get(), r, &context, closed);
            return "closed=" + ids(closed);
        }
        case Reader::ElementMove: {
            ComPtr<core::IUnknown> moved;
            // Has no resolver among its arguments; "form=found" therefore also shows that the one
            // registered in the context was used.
            forms->readElementMove(factory.get(), r, &context, moved, u"en", false);
            return std::string("form=") + (moved ? "found" : "none");
        }
        }
        // Reached by no enumerator, since each case returns; it gives the function a result on the
        // path after the switch.
        return {};
    }

    // Parses what the writer produced, so the tests compare names, namespaces and attributes and
    // do not depend on how the XML is spelled.
    XmlNode document(std::u16string_view path, std::u16string_view name,
                     const std::function<void(xml2::IXmlWriter*)>& write) {
        return zorvtest::parseXml(written(path, name, write),
                                  {u"name", u"kind", u"title", u"dataPath", u"index", u"value", u"presentation"});
    }
    // Puts the root around what write adds: the writers used through here produce the content of
    // an element that is already open. writeCall opens a root of its own, so its test goes to
    // writtenXml directly.
    std::string written(std::u16string_view path, std::u16string_view name,
                        const std::function<void(xml2::IXmlWriter*)>& write) {
        return zorvtest::writtenXml([&](xml2::IXmlWriter* writer) {
            // The path names no host, yet it settles the namespace of the content: fields written
            // under /8.2/tarmex/ws are expected in kWs.
            serializers->beginDocument(writer, host::DocumentType{WString(path), WString(name), {}});
            write(writer);
            serializers->endDocument(writer);
        });
    }

    // First of the members, so it is destroyed last, after the serializers, the factory and the
    // doubles that were used with it.
    host::HostProcess process;
    ComPtr<host::ICallSerializers> serializers;
    ComPtr<host::IFormsSerializer> forms;
    ComPtr<host::IDataObjectFactory> factory;
    // The doubles are plain members whose addresses go into the resolver and the context, and each
    // test gets a fresh set because GoogleTest builds the fixture anew for it.
    OpenFormDouble form;
    ResolverDouble resolver;
    FinderDouble finder;
    ContextDouble context;

private:
    zorvtest::ScopedProcess scope_;
    zorvtest::InfoBaseContextStub infoBase_;
};

// Puts the root in the web service namespace. Other bodies in the tables have no namespace at all,
// and the readers are expected to take both.
std::string wrap(const std::string& root, const std::string& children) {
    return "<" + root + " xmlns='http://zorv.local/8.2/tarmex/ws'>" + children + "</" + root + ">";
}
// Exactly six values, the four in the middle empty. Empty ones must be counted, or the last text
// would not land at index 5.
std::string row(const std::string& first, const std::string& last) {
    return "<row><value>" + first + "</value><value/><value/><value/><value/><value>" + last + "</value></row>";
}
// Needed by a body that holds xsi:type, since the prefixes have to be declared. The leading space
// lets the text follow directly after the name of the root.
const std::string kValueNamespaces =
    " xmlns:xs='http://www.w3.org/2001/XMLSchema' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'";

struct GoodCase {
    const char* name;
    Reader reader;
    std::string body;
    std::string expected;
};

// The expected text of a case is what read() prints, so a field that is missing from the body
// shows the initial value of its record.
TEST_F(FormsSerializerTest, EachReaderFillsItsRecordFromAGoodBody) {
    const std::string png = core::encode_base64(kPngData);
    // The first case holds an unknown element with a child, which must be skipped whole for the
    // row after it to be read. The second has spaces around the form name that are trimmed, and
    // its missing id prints as type 0, the null UUID and flag 1. In the picture case by address,
    // %2F stays as it is: the address is not decoded on the way.
    const GoodCase cases[] = {
        {"query by id", Reader::Query,
         wrap("LogFormCreateParam", "<formId>" + kFormIdText + "</formId><objectId>" + kClosed +
                                        "</objectId><parameter name='Key'>42</parameter><closedForm>" + kClosed +
                                        "</closedForm><unknown><deep/></unknown>" + row("a", "f")),
         "id=" + kFormIdText + " name= object=0c9d Key=42 closed=0c9d row=a..f"},
        {"query by name", Reader::Query, wrap("LogFormCreateParam", "<formName> Products.ListForm </formName>"),
         "id=0_00000000-0000-0000-0000-000000000000_1 name=Products.ListForm object=0000 closed="},
        {"queryForms", Reader::QueryForms,
         wrap("LogFormCreateParam", "<form><formId>" + kFormIdText + "</formId><name>One</name></form><form><formId>1_" +
                                        kClosed + "_0</formId></form>"),
         "id=" + kFormIdText + " name=One form=" + kFormIdText + "/One form=1_" + kClosed + "_0/ object=0000 closed="},
        {"call on a known form", Reader::Call,
         "<FormCall" + kValueNamespaces + "><formRef>form/known</formRef><attribute name='Name'><value xsi:type='xs:string'>Chair</value></attribute>"
         "<method>Recalculate</method><parameter><value xsi:type='xs:decimal'>5</value></parameter><parameter omitted='true'/>"
         "<closedForm>" + kClosed + "</closedForm></FormCall>",
         "ref=form/known form=found method=Recalculate parameters=(number 5)(omitted) Name=text Chair closed=0c9d"},
        {"call on a form resolving to none", Reader::Call,
         "<FormCall><formRef>form/gone</formRef><method>M</method></FormCall>",
         "ref=form/gone form=none method=M parameters= closed="},
        {"call naming the form by id", Reader::Call,
         "<FormCall><formId>" + kFormIdText + "</formId><method>M</method></FormCall>",
         "ref= form=found method=M parameters= closed="},
        {"callWOContext", Reader::CallWOContext,
         "<LogFormCallParam" + kValueNamespaces + "><formId>" + kFormIdText +
             "</formId><callData><value xsi:type='xs:string'>d</value></callData><method>Run</method><parameter/></LogFormCallParam>",
         "id=" + kFormIdText + " data=text d method=Run parameters=1"},
        {"choice query", Reader::ChoiceQuery,
         "<Choice><element>Owner</element><typeId>" + kClosed + "</typeId><searchText>Ch</searchText><limit>20</limit></Choice>",
         "element=Owner type=0c9d search=Ch limit=20"},
        {"element query", Reader::ElementQuery,
         "<E><formRef>form/known</formRef><element>Name</element><typeId>" + kClosed + "</typeId><typeId>" + kClosed +
             "</typeId><setting name='width'>10</setting></E>",
         "ref=form/known form=found element=Name types=0c9d,0c9d width=10"},
        {"types availability", Reader::TypesAvailability,
         "<T><first><typeId>" + kClosed + "</typeId></first><second/></T>", "first=0c9d second="},
        {"synchException", Reader::SynchException, "<S><formRef>form/known</formRef><text>broken</text></S>",
         "ref=form/known text=broken"},
        {"picture data", Reader::PutPicture,
         wrap("PutFormattedDocumentPictureParam", "<vid>" + kClosed + "</vid><pid>7</pid><picture kind='3' format='png'>" +
                                                       png + "</picture>"),
         "vid=0c9d pid=7 picture=png:" + std::to_string(kPngData.size()) + " address="},
        {"picture by address", Reader::PutPicture,
         wrap("PutFormattedDocumentPictureParam", "<address>e1%2Fstorage</address>"),
         "vid=0000 pid=0 picture=none address=e1%2Fstorage"},
        {"saving settings", Reader::SavingSettings, wrap("SavingSettingsParams", row("a", "f") + row("b", "g")),
         "rows=2 a..f b..g"},
        {"process forms close", Reader::ProcessFormsClose,
         "<ProcessFormsCloseParam><closedForm>" + kClosed + "</closedForm><closedForm>" + kClosed +
             "</closedForm></ProcessFormsCloseParam>",
         "closed=0c9d,0c9d"},
        {"element move", Reader::ElementMove, "<MainElement><formRef>form/known</formRef></MainElement>", "form=found"},
        {"element move without a form", Reader::ElementMove, "<MainElement/>", "form=none"},
    };
    // Set for the call that names the form by id. With the initial null its expected "form=found"
    // would come out as "form=none".
    finder.form = static_cast<host::IOpenForm*>(&form);
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Catches the refusal here so that it is reported under the name of its case and the
        // remaining cases still run.
        try {
            EXPECT_EQ(read(c.reader, c.body), c.expected);
        } catch (const core::Exception& e) {
            ADD_FAILURE() << "refused: " << e.description().toUtf8();
        }
    }
    // The list gathers over all the cases, and one entry is expected: the call by id. In
    // particular form/gone, which the resolver answers with null, must not be looked up again
    // through the finder.
    EXPECT_EQ(finder.found, std::vector<Guid>{kFormUuid}) << "the finder is asked only for a record without formRef";
}

struct BadCase {
    const char* name;
    Reader reader;
    std::string body;
    // Selects which exception the case expects, false being the usual answer for XML that is well
    // formed but has the wrong content.
    bool notXml = false;  // refused by the body reader itself
};

TEST_F(FormsSerializerTest, EachReaderRefusesAMalformedBody) {
    // A correct row, so in the case that uses it the root is the one thing wrong.
    const std::string sixValues = row("a", "f");
    // Five and seven values sit on both sides of the required six. A limit of -1 is refused for
    // its sign and 99999999999 for its size, as it does not fit 32 bits. The base64 of "plain"
    // decodes without trouble, so that case reaches the check of the picture data itself, unlike
    // "!!!", which fails while decoding.
    const BadCase cases[] = {
        {"no root", Reader::Query, "", true},
        {"another root", Reader::Query, "<Other><formName>X</formName></Other>"},
        {"no form named", Reader::Query, wrap("LogFormCreateParam", "<objectId>" + kClosed + "</objectId>")},
        {"malformed form id", Reader::Query, wrap("LogFormCreateParam", "<formId>2_nope_1</formId>")},
        {"five values in a row", Reader::Query,
         wrap("LogFormCreateParam", "<formName>X</formName><row><value/><value/><value/><value/><value/></row>")},
        {"seven values in a row", Reader::SavingSettings,
         wrap("SavingSettingsParams", "<row><value/><value/><value/><value/><value/><value/><value/></row>")},
        {"stray text", Reader::Query, wrap("LogFormCreateParam", "<formName>X</formName>loose")},
        {"unclosed", Reader::Query, "<LogFormCreateParam><formName>X</formName>", true},
        {"parameter without a name", Reader::Query, wrap("LogFormCreateParam", "<formName>X</formName><parameter>1</parameter>")},
        {"queryForms without forms", Reader::QueryForms, wrap("LogFormCreateParam", "<formName>X</formName>")},
        {"queryForms form without id", Reader::QueryForms, wrap("LogFormCreateParam", "<form><name>X</name></form>")},
        {"call without method", Reader::Call, "<FormCall><formRef>form/known</formRef></FormCall>"},
        {"call with an empty reference", Reader::Call, "<FormCall><formRef> </formRef><method>M</method></FormCall>"},
        {"call with a bad value", Reader::Call,
         "<FormCall" + kValueNamespaces + "><method>M</method><parameter><value xsi:type='xs:decimal'>x</value></parameter></FormCall>"},
        {"callWOContext without form", Reader::CallWOContext, "<P><method>M</method></P>"},
        {"choice limit not a number", Reader::ChoiceQuery, "<C><limit>-1</limit></C>"},
        {"choice limit too large", Reader::ChoiceQuery, "<C><limit>99999999999</limit></C>"},
        {"element query type not a UUID", Reader::ElementQuery, "<E><typeId>nope</typeId></E>"},
        {"types availability id not a UUID", Reader::TypesAvailability, "<T><first><typeId>x</typeId></first></T>"},
        {"synchException text holding elements", Reader::SynchException, "<S><text><b/></text></S>"},
        {"picture of another kind", Reader::PutPicture,
         wrap("PutFormattedDocumentPictureParam", "<picture kind='1'>AAAA</picture>")},
        {"picture not base64", Reader::PutPicture,
         wrap("PutFormattedDocumentPictureParam", "<picture kind='3'>!!!</picture>")},
        {"picture data no picture", Reader::PutPicture,
         wrap("PutFormattedDocumentPictureParam", "<picture kind='3'>" + core::encode_base64("plain") + "</picture>")},
        {"picture document without picture", Reader::PutPicture, wrap("PutFormattedDocumentPictureParam", "<pid>1</pid>")},
        {"saving settings another root", Reader::SavingSettings, wrap("Other", sixValues)},
        {"closed form not a UUID", Reader::ProcessFormsClose, "<ProcessFormsCloseParam><closedForm>1</closedForm></ProcessFormsCloseParam>"},
        {"element move another root", Reader::ElementMove, "<Other/>"},
        {"element move long reference", Reader::ElementMove,
         "<MainElement><formRef>" + std::string(2000, 'f') + "</formRef></MainElement>"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_THROW also accepts derived types, so the first branch asks for no more than the
        // common base, while the second insists on the type with which the serializer reports
        // wrong content.
        if (c.notXml) EXPECT_THROW(read(c.reader, c.body), core::Exception);
        else EXPECT_THROW(read(c.reader, c.body), kebo::KeboException);
    }
}

TEST_F(FormsSerializerTest, ListsBeyondTheBoundAreRefused) {
    std::string many;
    // 4097 is one more than 4096. Each entry is valid, and the good bodies show that repeating an
    // id is accepted, so the number of entries is what gets the list refused.
    for (int i = 0; i < 4097; ++i) many += "<closedForm>" + kClosed + "</closedForm>";
    EXPECT_THROW(read(Reader::ProcessFormsClose, "<ProcessFormsCloseParam>" + many + "</ProcessFormsCloseParam>"),
                 kebo::KeboException);
}

TEST_F(FormsSerializerTest, AReaderPositionedOnTheRootReadsFromThere) {
    const ComPtr<xml2::IXmlReader> reader = readerOf("<SavingSettingsParams>" + row("x", "y") + "</SavingSettingsParams>");
    // Moves the reader onto the root, as the body has nothing before it. The other tests pass a
    // reader that has not been read yet, so a serializer method must cope with both starts and not
    // step past a root it already stands on.
    ASSERT_TRUE(reader->read());
    std::vector<host::SavingSettingsRow> rows;
    forms->readSavingSettings(factory.get(), reader.get(), &context, rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], u"x");
}

TEST_F(FormsSerializerTest, AnElementQueryReadsBackAsItWasWritten) {
    host::FormElementQuery query;
    // The flag is false because a new identifier starts with true; a flag lost on the way would
    // otherwise go unnoticed.
    query.formId = host::CompositeID{2, kFormUuid, false, nullptr};
    query.formRef = "form/known";
    // The ampersand and the angle brackets have to be escaped in the XML and restored on reading.
    query.element = u"Name & <co>";
    // Two different ids, so that a change of their order would be seen.
    query.typeIds = {kInstance, kSession};
    query.settings = {{u"width", u"10"}, {u"visible", u"false"}};
    query.text = u"layout text";
    const std::string body = written(u"/8.2/managed-application/logform", u"Element", [&](xml2::IXmlWriter* writer) {
        forms->writeElementQuery(factory.get(), writer, &context, false, query, u"en", false);
    });
    host::FormElementQuery again;
    // No finder is passed. The body holds both a formId and a formRef, and the reference is enough
    // to reach the form through the resolver. The reader made in the argument lives until the call
    // has ended.
    forms->readElementQuery(factory.get(), readerOf(body).get(), &context, again, &resolver, nullptr, u"en", false);
    EXPECT_EQ(host::formatFormIdText(again.formId), host::formatFormIdText(query.formId));
    EXPECT_EQ(again.formRef, query.formRef);
    // Takes the same casts as the entry in the resolver, so equal addresses mean the same object.
    EXPECT_EQ(again.contextObject.get(), static_cast<core::IUnknown*>(static_cast<host::IOpenForm*>(&form)));
    EXPECT_EQ(again.element, query.element);
    EXPECT_EQ(again.typeIds, query.typeIds);
    EXPECT_EQ(again.settings, query.settings);
    EXPECT_EQ(again.text, query.text);
}

TEST_F(FormsSerializerTest, AFormattedDocumentPictureReadsBackAsItWasWritten) {
    const auto stored = core::create_binary_data_value(kPngData);
    host::PutFormattedDocumentPictureParam param;
    // The id and the vid are different UUIDs, so two fields written or read in each other's place
    // would not pass.
    param.id = kFormUuid;
    param.vid = kInstance;
    param.pid = 12;
    param.picture = core::QelPicture(core::QelPicture::kObject, core::create_qel_picture_direct(stored.get()));
    // Set together with the picture, which shows that one does not push out the other, and holds a
    // percent sign that must come back unchanged.
    param.address = u"e1%2Faddress";
    const std::string body = written(u"/8.2/tarmex/ws", u"PutFormattedDocumentPictureParam", [&](xml2::IXmlWriter* writer) {
        forms->writePutFormattedDocumentPicture(factory.get(), writer, &context, param);
    });
    host::PutFormattedDocumentPictureParam again;
    forms->readPutFormattedDocumentPicture(factory.get(), readerOf(body).get(), &context, again);
    EXPECT_EQ(again.id, param.id);
    EXPECT_EQ(again.vid, param.vid);
    EXPECT_EQ(again.pid, 12u);
    ASSERT_TRUE(again.picture.object());
    EXPECT_EQ(again.picture.object()->getData(), NString(kPngData));
    // The format was not given when the picture was made from raw data, so it has to follow from
    // the signature in kPngData.
    EXPECT_EQ(again.picture.object()->getFormat(), u"png");
    EXPECT_EQ(again.address, param.address);
}

TEST_F(FormsSerializerTest, AnOpenedFormIsWrittenWithItsValuesElementsTitleAndTheSession) {
    GuidHolderDouble holder;
    // The session in the answer comes from this entry. Neither the result nor the arguments of the
    // writer hold one.
    context.registered[host::IGuidHolder::iid] = &holder;
    host::FormResult result;
    result.formId = host::CompositeID{2, kFormUuid, true, nullptr};
    result.contextObject = ComPtr<core::IUnknown>(static_cast<host::IOpenForm*>(&form));
    // The language carries a region, and the Russian title is still expected: ru_RU has to find
    // the text stored under ru.
    const XmlNode node = document(u"/8.2/tarmex/ws", u"LogFormCreateParam", [&](xml2::IXmlWriter* writer) {
        forms->writeQuery(factory.get(), writer, &context, result, u"ru_RU", false);
    });
    EXPECT_EQ(text(node.child(u"formId").text), kFormIdText);
    EXPECT_EQ(node.child(u"formId").uri, kWs);
    EXPECT_EQ(text(node.child(u"formRef").text), "form/" + text(core::to_string(kInstance)));
    EXPECT_EQ(node.child(u"title").text, u"Товар");
    const XmlNode& attribute = node.child(u"attribute");
    EXPECT_EQ(attribute.attribute(u"name"), u"Name");
    EXPECT_EQ(attribute.child(u"value").attribute(u"xsi:type"), u"xs:string");
    EXPECT_EQ(attribute.child(u"value").text, u"Chair");
    // Counts the top level, Main and Save; the nested Name belongs to Main.
    EXPECT_EQ(node.child(u"elements").all(u"element").size(), 2u);
    EXPECT_EQ(node.child(u"session").text, core::to_string(kSession));
    EXPECT_EQ(node.child(u"session").uri, kTalmir);

    // The second result is a default one without an open form, so there is nothing from which a
    // reference, title or values could be written.
    const XmlNode several = document(u"/8.2/tarmex/ws", u"LogFormCreateParam", [&](xml2::IXmlWriter* writer) {
        forms->writeQueryForms(factory.get(), writer, &context, {result, host::FormResult{}}, u"en", false);
    });
    const auto written = several.all(u"form");
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0]->child(u"title").text, u"Product");
    EXPECT_TRUE(written[1]->all(u"formRef").empty()) << "a result without a form writes its id alone";
    // The session belongs to the document and is written once, not once for each form.
    EXPECT_EQ(several.all(u"session").size(), 1u);
}

TEST_F(FormsSerializerTest, WithoutASessionInTheContextNoSessionIsWritten) {
    host::FormResult result;
    const XmlNode node = document(u"/8.2/tarmex/ws", u"LogFormCreateParam", [&](xml2::IXmlWriter* writer) {
        // Passes null for the context itself, which goes further than a context without a session:
        // the writer has to check the pointer before it asks for an interface.
        forms->writeQuery(factory.get(), writer, nullptr, result, u"en", false);
    });
    EXPECT_TRUE(node.all(u"session").empty());
    // Even a default result writes its form id, so the absence of a session is not just an empty
    // document.
    EXPECT_EQ(node.all(u"formId").size(), 1u);
}

TEST_F(FormsSerializerTest, ACallIsAnsweredByAMethodCallDocumentOfItsOwn) {
    GuidHolderDouble holder;
    context.registered[host::IGuidHolder::iid] = &holder;
    host::FormCallRecord record;
    record.call.result = textValue(u"done");
    // The leading number is the omitted flag. The first parameter has a value, the second is left
    // out, and the third is sent but empty, a difference that the answer has to keep.
    record.call.parameters = {{0, textValue(u"changed")}, {1, {}}, {0, {}}};
    // Stays at its initial state; the result and the parameters checked below come from the
    // record.
    host::MethodCallAnswer answer;
    const XmlNode node = zorvtest::parseXml(zorvtest::writtenXml([&](xml2::IXmlWriter* writer) {
                                                forms->writeCall(factory.get(), writer, &context, false, answer, record,
                                                                 u"en", false);
                                            }),
                                            {u"index"});
    EXPECT_EQ(node.name, u"MethodCall");
    EXPECT_EQ(node.uri, kModules);
    EXPECT_EQ(node.child(u"result").child(u"value").text, u"done");
    const auto parameters = node.all(u"parameter");
    ASSERT_EQ(parameters.size(), 2u) << "the omitted parameter is left out";
    EXPECT_EQ(parameters[0]->attribute(u"index"), u"0");
    EXPECT_EQ(parameters[0]->child(u"value").text, u"changed");
    // The index is the place in the call, not a running count of what was written: with the
    // parameter at 1 omitted, the next one still carries 2. This is what lets the caller match
    // values to parameters.
    EXPECT_EQ(parameters[1]->attribute(u"index"), u"2");
    // An empty value is written explicitly as nil, since leaving it out would make it look like an
    // omitted parameter.
    EXPECT_EQ(parameters[1]->child(u"value").attribute(u"xsi:nil"), u"true");
    EXPECT_EQ(node.child(u"session").text, core::to_string(kSession));
}

TEST_F(FormsSerializerTest, TheElementTreeOfAnOpenFormIsWrittenNested) {
    const XmlNode node = document(u"/8.2/managed-application/logform", u"MainElement", [&](xml2::IXmlWriter* writer) {
        forms->writeElements(factory.get(), writer, &context, static_cast<host::IOpenForm*>(&form), u"ru", false);
    });
    const auto top = node.all(u"element");
    // The tree has three elements in all. Finding two here shows that Name was not flattened into
    // the top level.
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0]->uri, kLogForm);
    EXPECT_EQ(top[0]->attribute(u"name"), u"Main");
    EXPECT_EQ(top[0]->attribute(u"kind"), u"group");
    EXPECT_EQ(top[0]->attribute(u"title"), u"Главное");
    const XmlNode& field = top[0]->child(u"element");
    EXPECT_EQ(field.attribute(u"dataPath"), u"Object.Name");
    EXPECT_EQ(field.attribute(u"title"), u"Name") << "English where the language has no text";
    // Save has no children and, having no data path or nested elements, must not get empty child
    // nodes.
    EXPECT_TRUE(top[1]->children.empty());

    GuidHolderDouble notAForm;
    EXPECT_THROW(zorvtest::writtenXml([&](xml2::IXmlWriter* writer) {
                     // Opens an element first, so that the writer is ready for content and the
                     // refusal can be put down to the object passed in.
                     writer->writeStartElement(u"MainElement", WString(kLogForm));
                     forms->writeElements(factory.get(), writer, &context, &notAForm, u"en", false);
                 }),
                 core::IllegalArgumentException);
}

TEST_F(FormsSerializerTest, ChoiceAndAvailabilityAnswersListTheirEntries) {
    host::FormChoiceAnswer answer;
    answer.items = {{u"1", u"One"}, {u"2", u"Two"}};
    answer.more = true;
    const XmlNode choice = document(u"/8.2/managed-application/logform", u"Choice", [&](xml2::IXmlWriter* writer) {
        forms->writeChoiceAnswer(factory.get(), writer, &context, answer);
    });
    const auto items = choice.all(u"item");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1]->attribute(u"value"), u"2");
    EXPECT_EQ(items[1]->attribute(u"presentation"), u"Two");
    EXPECT_EQ(choice.child(u"more").text, u"true");
    // The answer was given no search id, so the element is left out and not written empty.
    EXPECT_TRUE(choice.all(u"searchId").empty());

    const XmlNode availability = document(u"/8.2/managed-application/logform", u"Types", [&](xml2::IXmlWriter* writer) {
        // Two different values, so the checks below also show that the flags keep the order in
        // which they were passed.
        forms->writeTypesAvailability(factory.get(), writer, &context, {true, false});
    });
    const auto flags = availability.all(u"available");
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0]->text, u"true");
    EXPECT_EQ(flags[1]->text, u"false");
}

}  // namespace

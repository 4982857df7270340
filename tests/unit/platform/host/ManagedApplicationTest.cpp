// The forms operations of the stand-in managed application over the demo
// infobase: opening forms and calling their server methods, forms kept in
// one seance's storage until closed, choice lists with search and limit,
// moving elements, descriptions and the call target's form identifiers.
#include <filesystem>
#include <fstream>

#include "BackendFixture.h"
#include "DemoInfoBase.h"
#include "HostProcess.h"
#include "ManagedApplication.h"
#include "OpenForms.h"
#include "core/Exception.h"
#include "core/Value.h"
#include "host/RequestServices.h"

namespace backend_test {
namespace {

namespace fs = std::filesystem;
using core::WString;
using host::Value;

// Runs the managed application and its call target over a copy of the demo infobase and compares
// what comes back with that infobase's content. The fixture opens a connection, gets the call
// target from it and the application from the target. Tests open a form by name and hand it back
// as the context object of later calls, which is how an operation knows the form it works on. The
// ids, names and rows expected here belong to the demo data, so changing that data means changing
// these tests.
constexpr Guid kProducts = core::guid("3696282a-d902-4de7-8e79-522f4840e0af");
constexpr Guid kCounterparties = core::guid("3e634b0f-0ea0-4229-9754-6db400f3fc7c");
constexpr Guid kOrderStatus = core::guid("7acf234d-ce7c-4ee9-972a-4a61a1ae8f27");
constexpr Guid kSalesOrder = core::guid("080ced1e-667a-4409-be14-b28663df063b");
constexpr Guid kOfficeChair = core::guid("25c6e822-7b38-4d2c-8c5e-0b16a29e04b1");
constexpr Guid kProductsItemForm = core::guid("c1211bf7-47ff-469a-ac5c-66f304cfaa0a");
constexpr Guid kCounterpartiesItemForm = core::guid("da8b0140-6b3c-4c9f-a458-4d4c8289eff8");

// The number is built from decimal text, so no binary floating point value comes between the test
// and the Numeric.
Value number(const char* text) {
    return Value(ComPtr<core::IUnknown>(core::create_number_value(core::Numeric::fromString(WString::fromUtf8(text)))));
}
Value text(const char16_t* value) { return Value(ComPtr<core::IUnknown>(core::create_text_value(value))); }
// "n:<number>", "t:<text>", "empty" or "object".
std::string shown(const Value& value) {
    // The kinds are tried in a fixed order: empty, then text, then number. The prefix keeps the
    // text "20" and the number 20 apart in comparisons.
    if (value.isEmpty()) return "empty";
    WString t;
    if (value.getText(t)) return "t:" + t.toUtf8();
    const auto simple = value.as<core::IValue>();
    // Whatever offers IValue and is not a text is read as a number; a value without IValue shows
    // as "object".
    return simple ? "n:" + simple->getNumber().toString() : "object";
}

// The result is left empty for the call to fill in. Each parameter is a flag and a value: {1, {}}
// leaves the parameter out so that its default applies, while {0, {}} passes an empty value.
host::MethodCallRecord call(const char16_t* method, std::vector<host::MethodCallParameter> parameters) {
    host::MethodCallRecord record;
    record.method = method;
    record.parameters = std::move(parameters);
    return record;
}

// The description of a raised core::Exception; empty when none is raised.
std::string raised(const std::function<void()>& action) {
    // Other exception types are not caught here and fail the test. Because an empty answer means
    // that nothing was raised, comparing it with an expected message also fails when the action
    // succeeds.
    try {
        action();
    } catch (const core::Exception& e) {
        return e.description().toUtf8();
    }
    return {};
}

// Holds a process, a temporary copy of the demo infobase and the chain from connection to call
// target to application. Each link is obtained from the one before, so the constructor builds them
// in that order and the destructor releases them in reverse.
class ManagedApplicationTest : public ::testing::Test {
protected:
    // The former current process is read before set_current_process replaces it, so that the
    // destructor can put it back.
    ManagedApplicationTest() : previous_(core::current_process()) {
        process.registerPlatformServices();
        core::set_current_process(&process);
        // The infobase is copied first because FileInfoBase::open reads from that directory.
        demoinfobase::copyTo(directory.path());
        connection = FileInfoBaseConnection::create(FileInfoBase::open(directory.string()));
        target = core::query<host::ICallTarget>(
            process.queryService<host::ICallTargetService>()->getCallTarget(connection.get()).get());
        application = core::query<host::IManagedApplication>(target->getManagedApplication().get());
    }
    // The three references are dropped while this fixture's process is still the current one. Left
    // to the members' own destruction, they would go after the former process had been restored.
    ~ManagedApplicationTest() override {
        application = nullptr;
        target = nullptr;
        connection = nullptr;
        // The process member is destroyed after this body, so the global pointer must no longer
        // name it by then.
        core::set_current_process(previous_);
    }

    // Opens a form by name, with the row of objectId when one is given; the default null id opens
    // it without a row. What createForm raises passes through, so callers can wrap this in
    // raised().
    ComPtr<host::IOpenForm> open(const char16_t* name, const Guid& objectId = {}) {
        host::LogFormCreateParam param;
        param.formName = name;
        param.objectId = objectId;
        ComPtr<core::IUnknown> form;
        host::FormResult result;
        application->createForm(form, param, result);
        // The form comes back twice, as the out parameter and in the result, and both must be the
        // same object.
        EXPECT_EQ(result.contextObject.get(), form.get());
        return core::query<host::IOpenForm>(form.get());
    }
    // Takes the operation as a member pointer, so that one table of cases can drive the four
    // choice operations, which share a signature. Items become "value=presentation" in the order
    // answered, and more receives the answer's flag.
    std::vector<std::string> choices(void (host::IManagedApplication::*operation)(host::FormChoiceQuery&,
                                                                                host::FormChoiceAnswer&),
                                     const Guid& type, const char16_t* search, std::uint32_t limit, bool& more) {
        host::FormChoiceQuery query;
        query.typeId = type;
        query.searchText = search;
        query.limit = limit;
        host::FormChoiceAnswer answer;
        (application.get()->*operation)(query, answer);
        more = answer.more;
        std::vector<std::string> items;
        for (const host::FormChoiceItem& item : answer.items)
            items.push_back(item.value.toUtf8() + "=" + item.presentation.toUtf8());
        return items;
    }
    // The names of the element tree, a group's children in brackets.
    static std::string tree(const std::vector<host::FormElementDescription>& elements) {
        // Recurses into groups, so a group Header with two fields followed by a button gives
        // "Header[CodeField DescriptionField] Recalculate". The text shows order and nesting at
        // once.
        std::string text;
        for (const host::FormElementDescription& element : elements) {
            if (!text.empty()) text += " ";
            text += element.name.toUtf8();
            if (!element.children.empty()) text += "[" + tree(element.children) + "]";
        }
        return text;
    }

    // Declared first and so destroyed last, after the connection and the objects obtained through
    // it.
    host::HostProcess process;
    TemporaryDirectory directory;
    ComPtr<FileInfoBaseConnection> connection;
    ComPtr<host::ICallTarget> target;
    ComPtr<host::IManagedApplication> application;

private:
    core::RODE_Process* previous_;
};

TEST_F(ManagedApplicationTest, AnItemFormOpensWithItsRowAndRunsItsServerMethods) {
    const ComPtr<host::IOpenForm> form = open(u"Products.ItemForm", kOfficeChair);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->formId().type, host::kItemFormType);
    EXPECT_EQ(form->formId().objectId, kProductsItemForm);
    EXPECT_EQ(form->formId().texts->at(u"en"), u"Products.ItemForm");
    EXPECT_EQ(core::query<host::IManagedForm>(form.get())->getReference(), host::openFormReference(form->instanceId()));
    EXPECT_EQ(form->objectId(), kOfficeChair);
    // The values are copied, so looking up a name with [] adds an empty entry to this copy at most
    // and leaves the form alone.
    std::map<WString, Value> values = form->attributeValues();
    EXPECT_EQ(shown(values[u"Code"]), "t:P-001");
    EXPECT_EQ(shown(values[u"Price"]), "n:120.5") << "a Number attribute gets a number";
    EXPECT_TRUE(core::query<host::INamedObjectProvider>(form.get()));
    EXPECT_TRUE(core::query<host::IContextObject>(form.get()));

    host::FormCallRecord record;
    record.contextObject = form;
    // The form's attribute Price is 200 while the method's parameter of the same name is 100. The
    // results below show that the two are kept apart.
    record.attributes[u"Price"] = number("200");
    record.call = call(u"PriceWithVAT", {{0, number("100")}, {1, {}}});
    host::MethodCallAnswer answer;
    application->callServer(record, answer);
    // 100 plus the default rate of 20 percent is 120; had the attribute been used instead of the
    // parameter, the result would be 240.
    EXPECT_EQ(shown(record.call.result), "n:120") << "the omitted rate takes its default";
    EXPECT_EQ(shown(form->attributeValues()[u"Price"]), "n:200") << "the client's values come first";

    // The record is used again with a new call. 120 at a rate of 20 splits into 100, the result,
    // and 20, which the method writes into the third parameter; that one is passed empty for this
    // purpose.
    record.call = call(u"SplitVAT", {{0, number("120")}, {0, number("20")}, {0, {}}});
    application->callServer(record, answer);
    EXPECT_EQ(shown(record.call.result), "n:100");
    EXPECT_EQ(shown(record.call.parameters[2].value), "n:20") << "a parameter by reference gets the method's value";

    // This call needs no open form: the object id alone selects the module, here that of a
    // different form than the one opened above.
    host::MethodCallRecord greeting = call(u"Greeting", {{0, text(u"Ann")}});
    host::CompositeID formId;
    formId.objectId = kCounterpartiesItemForm;
    application->callWithoutContext(formId, Value(), greeting, answer);
    EXPECT_EQ(shown(greeting.result), "t:Hello, Ann!");
}

TEST_F(ManagedApplicationTest, CallsAndOpeningsThatCannotRunRaiseClearly) {
    // Opened without a row, so Price starts out empty; the check after the loop depends on this.
    const ComPtr<host::IOpenForm> form = open(u"Products.ItemForm");
    ComPtr<core::IUnknown> described;
    // Finding a form by its uuid gives a description. It offers IOpenForm like an open form does,
    // so the interface alone does not tell the two apart.
    application->findFormByUuid(described, kProductsItemForm);
    ASSERT_TRUE(core::query<host::IOpenForm>(described.get()));
    const struct {
        const char* name;
        ComPtr<core::IUnknown> contextObject;
        host::MethodCallRecord call;
        // A part of the message is enough, because the parameter case gives just the middle of its
        // text.
        const char* mentions;
    } cases[] = {
        {"no open form", nullptr, call(u"PriceWithVAT", {}), "The form is not open in this session"},
        {"a description is open nowhere", described, call(u"PriceWithVAT", {}), "The form is not open in this session"},
        {"a client method", form, call(u"Caption", {}), "The method Caption of the form Products.ItemForm is not a server method"},
        {"no such method", form, call(u"Delete", {}), "The form Products.ItemForm has no method Delete"},
        {"too many parameters", form, call(u"PriceWithVAT", {{0, number("1")}, {0, number("2")}, {0, number("3")}}),
         "takes fewer parameters than the call gives"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host::FormCallRecord record;
        record.contextObject = c.contextObject;
        record.call = c.call;
        // A value is sent along with each refused call. The three cases that name the open form
        // would store it if values were applied before the method and its parameters were checked.
        record.attributes[u"Price"] = number("1");
        host::MethodCallAnswer answer;
        EXPECT_NE(raised([&] { application->callServer(record, answer); }).find(c.mentions), std::string::npos);
    }
    EXPECT_EQ(shown(form->attributeValues()[u"Price"]), "empty") << "a refused call changes no value";
    EXPECT_EQ(raised([&] { open(u"Products.Nothing"); }), "The configuration has no form Products.Nothing");
    // The id given as the row is that of the sales order type, which no row of Products has.
    EXPECT_NE(raised([&] { open(u"Products.ItemForm", kSalesOrder); }).find("The catalog Products has no row"),
              std::string::npos);
}

TEST_F(ManagedApplicationTest, AnOpenFormIsKeptInItsOwnSeanceOnlyAndLeavesItWhenClosed) {
    const Guid first = connection->createSeance(u"WebClient");
    const Guid second = connection->createSeance(u"WebClient");
    // The settings storage that the connection hands out is that of the attached seance, so each
    // attachSeance below changes which storage is looked at.
    connection->attachSeance(first, true, 0);
    const ComPtr<host::IOpenForm> form = open(u"Counterparties.ItemForm");
    const core::NString reference = host::openFormReference(form->instanceId());
    // The test puts the form into the storage itself, under the reference made from its instance
    // id.
    connection->getSettingsStorage()->put(reference, form.get());
    EXPECT_EQ(connection->getSettingsStorage()->get(reference).get(), static_cast<core::IUnknown*>(form.get()));

    connection->attachSeance(second, true, 0);
    host::FormCallRecord record;
    // Looks up the first seance's reference in the second seance's storage and gets null. The call
    // then fails just as it does for a form that was not opened.
    record.contextObject = connection->getSettingsStorage()->get(reference);
    EXPECT_FALSE(record.contextObject) << "another seance does not find the form";
    record.call = call(u"Greeting", {{0, text(u"Bob")}});
    host::MethodCallAnswer answer;
    EXPECT_EQ(raised([&] { application->callServer(record, answer); }), "The form is not open in this session");

    // Back to the first seance before closing; in the second one the check below would hold
    // without anything having been closed.
    connection->attachSeance(first, true, 0);
    target->processFormsClose({form->instanceId()});
    EXPECT_FALSE(connection->getSettingsStorage()->get(reference));

    // The second way to close: the client lists closed forms in its next request to open one, and
    // createForm drops them from the storage.
    const ComPtr<host::IOpenForm> other = open(u"Warehouses.ItemForm");
    const core::NString otherReference = host::openFormReference(other->instanceId());
    connection->getSettingsStorage()->put(otherReference, other.get());
    host::LogFormCreateParam param;
    param.formName = u"Warehouses.ListForm";
    param.closedForms = {other->instanceId()};
    ComPtr<core::IUnknown> list;
    host::FormResult result;
    application->createForm(list, param, result);
    EXPECT_FALSE(connection->getSettingsStorage()->get(otherReference)) << "the forms the client closed are dropped";
}

TEST_F(ManagedApplicationTest, ChoiceListsHoldCatalogRowsAndEnumerationValuesBySearchAndLimit) {
    using Operation = void (host::IManagedApplication::*)(host::FormChoiceQuery&, host::FormChoiceAnswer&);
    const Operation catalog = &host::IManagedApplication::getChoiceValues;
    const Operation catalogSearch = &host::IManagedApplication::getSearchResult;
    const Operation enumeration = &host::IManagedApplication::getEnumChoiceValues;
    const Operation enumerationSearch = &host::IManagedApplication::getEnumSearchResult;
    // In the order the rows are expected; the comparison is by position, not as a set.
    const std::vector<std::string> allCounterparties = {
        "b5524ea1-6232-4088-8a88-8abc624a7fc9=Northwind Traders", "e63a72b7-29d1-41b6-9c04-d587c7221923=Blue Harbor Supplies",
        "8ddd8dac-a6e0-4b9f-a05b-63dc89a92d7b=Orchard Office", "fa73002e-8d66-4ea4-842a-26501b010e52=Delta Paper Mill"};
    // A limit of 0 means no limit. The flag more tells that items were left out, not that the
    // limit was reached: four counterparties with a limit of 4 give false, Products cut to 2 gives
    // true. Searches ignore case and look at descriptions and codes, so "p-003" finds Printer
    // paper. Enumeration values are identified by name instead of uuid. A type of the wrong kind
    // or an unknown one gives an empty list, not an exception.
    const struct {
        const char* name;
        Operation operation;
        Guid type;
        const char16_t* search;
        std::uint32_t limit;
        std::vector<std::string> items;
        bool more;
    } cases[] = {
        {"all rows", catalog, kCounterparties, u"", 0, allCounterparties, false},
        {"cut at the limit", catalog, kProducts, u"", 2,
         {"25c6e822-7b38-4d2c-8c5e-0b16a29e04b1=Office chair", "44fd23e3-0ca0-4cad-8478-cd87a5001e47=Desk lamp"},
         true},
        {"the limit met exactly", catalog, kCounterparties, u"", 4, allCounterparties, false},
        {"description in any case", catalogSearch, kProducts, u"DESK", 0,
         {"44fd23e3-0ca0-4cad-8478-cd87a5001e47=Desk lamp", "d0b828bb-285e-4ca9-a076-c7b7c0f41b82=Standing desk"}, false},
        {"by code", catalogSearch, kProducts, u"p-003", 0, {"c585de11-ad16-48f9-af33-6848b32b0706=Printer paper"}, false},
        {"nothing found", catalogSearch, kProducts, u"sofa", 0, {}, false},
        {"values of an enumeration", enumeration, kOrderStatus, u"", 0,
         {"New=New", "InProgress=In progress", "Closed=Closed"}, false},
        {"enumeration searched by presentation", enumerationSearch, kOrderStatus, u"progress", 0,
         {"InProgress=In progress"}, false},
        {"enumeration cut", enumeration, kOrderStatus, u"", 1, {"New=New"}, true},
        {"an enumeration is no catalog", catalog, kOrderStatus, u"", 0, {}, false},
        {"a catalog is no enumeration", enumeration, kProducts, u"", 0, {}, false},
        {"a document has no rows", catalog, kSalesOrder, u"", 0, {}, false},
        {"an unknown type", catalog, core::guid("11111111-2222-4333-8444-555555555555"), u"", 0, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected flag, so the check cannot pass on a value that
        // was left unset.
        bool more = !c.more;
        EXPECT_EQ(choices(c.operation, c.type, c.search, c.limit, more), c.items);
        EXPECT_EQ(more, c.more);
    }
}

TEST_F(ManagedApplicationTest, ElementsMoveBeforeAnotherOrToTheEndOfTheRoot) {
    const char* original = "Header[CodeField DescriptionField] Prices[PriceField VATRateField PriceNote] Recalculate";
    // A moved element goes directly before the target, into the target's own group, while the
    // target MainElement means the end of the root. Names match in any case, as "codefield" shows.
    // Refused are a group moved into itself or before its own child, which would cut it off from
    // the tree, as well as unknown names and moving MainElement.
    const struct {
        const char16_t* dragged;
        const char16_t* to;
        bool moved;
        const char* after;
    } cases[] = {
        {u"Recalculate", u"Header", true, "Recalculate Header[CodeField DescriptionField] Prices[PriceField VATRateField PriceNote]"},
        {u"PriceField", u"CodeField", true, "Header[PriceField CodeField DescriptionField] Prices[VATRateField PriceNote] Recalculate"},
        {u"codefield", u"MainElement", true, "Header[DescriptionField] Prices[PriceField VATRateField PriceNote] Recalculate CodeField"},
        {u"Header", u"DescriptionField", false, original},
        {u"Header", u"Header", false, original},
        {u"Nothing", u"Header", false, original},
        {u"Header", u"Nothing", false, original},
        {u"MainElement", u"Header", false, original},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WString(c.dragged).toUtf8() + " before " + WString(c.to).toUtf8());
        // A new form for each case, because a move changes the form's tree and the expected texts
        // start from the original one.
        const ComPtr<host::IOpenForm> form = open(u"Products.ItemForm");
        EXPECT_EQ(application->moveElement(form.get(), c.dragged, c.to), c.moved);
        // Checked for refused moves too: they must leave the tree as it was.
        EXPECT_EQ(tree(form->elements()), c.after);
    }
    // A null form raises, whereas a move that is merely impossible returns false.
    EXPECT_EQ(raised([&] { application->moveElement(nullptr, u"Header", u"Prices"); }),
              "The form is not open in this session");
}

TEST_F(ManagedApplicationTest, ElementCommandsWorkOnTheOpenForm) {
    const ComPtr<host::IOpenForm> form = open(u"Counterparties.ItemForm");
    // The query carries input and output: the operations read contextObject and element from it,
    // and some write their answer into its text.
    host::FormElementQuery query;
    query.contextObject = form;
    query.element = u"StatusField";
    application->getTypeRestriction(query);
    EXPECT_EQ(query.text, u"EnumRef.OrderStatus");
    host::FormElementAnswer answer;
    // The same restriction in parts: the kind among the properties and the enumeration's values as
    // items.
    application->getTypeRestrictionProperties(query, answer);
    EXPECT_EQ(answer.properties[u"kind"], u"enumeration");
    EXPECT_EQ(answer.items, (std::vector<WString>{u"New", u"InProgress", u"Closed"}));
    // Replaces the type name left in text by the call above.
    application->getLayouter(query);
    EXPECT_EQ(query.text, form->description().layout);

    // The same settings are saved under two elements, so that clearing one can be seen to leave
    // the other.
    query.settings = {{u"width", u"20"}};
    application->saveElementSettings(query);
    query.element = u"Greet";
    application->saveElementSettings(query);
    EXPECT_EQ(form->elementSettings().size(), 2u);
    query.element = u"StatusField";
    application->clearUserSettings(query);
    EXPECT_EQ(form->elementSettings().count(u"StatusField"), 0u);
    EXPECT_EQ(form->elementSettings().at(u"Greet").at(u"width"), u"20");
    // An element the form does not have is refused by name instead of being stored.
    query.element = u"Nothing";
    EXPECT_NE(raised([&] { application->saveElementSettings(query); }).find("has no element Nothing"), std::string::npos);

    std::map<WString, WString> presentations;
    std::set<WString> names = {u"Greet", u"Header"};
    // The elements asked for are those in names; the query still holds the unknown element
    // "Nothing" at this point, and that does no harm.
    application->getElementsPresentation(answer, query, presentations, names);
    EXPECT_EQ(presentations, (std::map<WString, WString>{{u"Greet", u"Greeting"}, {u"Header", u"Main"}}));

    // A query without a context object is refused like a form that is not open.
    host::FormElementQuery closed;
    EXPECT_EQ(raised([&] { application->getLayouter(closed); }), "The form is not open in this session");
    EXPECT_EQ(raised([&] { application->synchronize(closed); }), "The form is not open in this session");
}

TEST_F(ManagedApplicationTest, DescriptionsAndIdentifiersComeFromTheConfiguration) {
    // The name is given in lower case and still finds Products.ItemForm.
    const host::CompositeID id = target->makeCompositeIdByName(u"products.itemform");
    EXPECT_EQ(id.type, host::kItemFormType);
    EXPECT_EQ(id.objectId, kProductsItemForm);
    EXPECT_EQ(target->makeCompositeId(kProductsItemForm, 7).texts->at(u"en"), u"Products.ItemForm");
    // An unknown uuid does not raise here, unlike an unknown name below; the identifier just comes
    // back without texts.
    EXPECT_FALSE(target->makeCompositeId(kProducts, 2).texts) << "not a form's uuid";
    EXPECT_EQ(raised([&] { target->makeCompositeIdByName(u"Nothing.Form"); }), "The configuration has no form Nothing.Form");
    host::MethodRef ref;
    // The form's uuid alone is enough to find both the module's name and its source text.
    ref.firstId = kProductsItemForm;
    EXPECT_EQ(target->describeModuleRef(connection.get(), ref, 0), u"Products.ItemForm");
    WString source;
    target->getModuleText(source, connection.get(), ref, 0);
    EXPECT_NE(source.find(u"function PriceWithVAT(Price, Rate = 20)"), WString::npos);

    // An identifier with nothing set, used below to show what each operation does when it finds no
    // form.
    const host::CompositeID unknown;
    host::LayouterDescription layouter;
    std::map<WString, WString> state;
    application->getLayouterDescription(layouter, unknown, id, {}, state);
    EXPECT_EQ(layouter.text, u"Header: CodeField DescriptionField\nPrices: PriceField VATRateField PriceNote\nRecalculate")
        << "the second identifier stands in";
    // The description still holds the text from the call before, so an empty text proves that it
    // was overwritten.
    application->getLayouterDescription(layouter, unknown, unknown, {}, state);
    EXPECT_TRUE(layouter.text.empty());

    host::FormDescriptions descriptions;
    ASSERT_TRUE(application->getDescriptions(id, unknown, {}, descriptions, state));
    // The two lists run in parallel: index 2 is Price in the first and its type Number in the
    // second.
    EXPECT_EQ(descriptions.list1, (std::vector<WString>{u"Code", u"Description", u"Price", u"VATRate"}));
    EXPECT_EQ(descriptions.list2[2], u"Number");
    EXPECT_FALSE(application->getDescriptions(unknown, unknown, {}, descriptions, state));
    std::vector<ComPtr<core::IUnknown>> data;
    ASSERT_TRUE(application->getDataDescriptions(id, unknown, data));
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(shown(Value(data[3])), "t:VATRate: EnumRef.VATRate");

    std::vector<std::pair<host::MethodDef, host::MethodDef>> methods;
    ASSERT_TRUE(application->getMethodDescriptions(id, methods));
    std::vector<WString> names;
    for (const auto& [definition, twin] : methods) names.push_back(definition.name);
    EXPECT_EQ(names, (std::vector<WString>{u"PriceWithVAT", u"SplitVAT"})) << "the client's method is left out";
    // The parameter at index 1 is Rate, which the module text above declares with the default 20.
    EXPECT_EQ(methods[0].first.parameters[1].hasDefault, 1);
    std::vector<std::pair<host::MethodRef, host::MethodRef>> modules;
    ASSERT_TRUE(application->getModule(id, modules));
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].first.firstId, kProductsItemForm);
    std::vector<host::DescriptionModuleEntry> entries;
    EXPECT_TRUE(application->getDescriptionModulesByUuid(kProductsItemForm, entries));
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_FALSE(application->getDescriptionModules(unknown, entries));

    ComPtr<core::IUnknown> found;
    // As with the layouter, the second identifier is used when the first one finds nothing.
    application->findForm(found, unknown, id);
    const auto description = core::query<host::IOpenForm>(found.get());
    ASSERT_TRUE(description);
    // A null instance id, and with it an empty reference, is what marks a form description as not
    // open.
    EXPECT_TRUE(description->instanceId().isNull());
    EXPECT_TRUE(core::query<host::IManagedForm>(found.get())->getReference().empty());
    // The variable still holds the form found before, so null here means that the failed search
    // cleared it. The uuid is that of the catalog, not of one of its forms.
    application->findFormByUuid(found, kProducts);
    EXPECT_FALSE(found);

    std::vector<bool> available;
    // One flag per type, with the second list's types following the first's: Products is known,
    // the made-up uuid is not, OrderStatus is known.
    application->getTypesAvailability({kProducts, core::guid("11111111-2222-4333-8444-555555555555")}, {kOrderStatus},
                                      available);
    EXPECT_EQ(available, (std::vector<bool>{true, false, true}));
}

TEST_F(ManagedApplicationTest, AListFormHoldsTheRowsOfItsCatalog) {
    const ComPtr<host::IOpenForm> form = open(u"Warehouses.ListForm");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->formId().type, host::kListFormType);
    const auto table = form->attributeValues()[u"List"].as<host::IValueArray>();
    ASSERT_TRUE(table);
    // An ASSERT, because the row read below has to exist.
    ASSERT_EQ(table->count(), 4u);
    Value description;
    // Each row is a structure whose columns are read by name.
    ASSERT_TRUE(table->get(1).as<host::IValueStructure>()->property(u"Description", description));
    EXPECT_EQ(shown(description), "t:North depot");
}

}  // namespace
}  // namespace backend_test

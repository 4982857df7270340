// The managed forms and catalog rows of a configuration description: what
// the reader makes of them, the faults that refuse a description, and the
// forms of the demo.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ApplicationConfigurationReader.h"
#include "BackendFixture.h"
#include "DemoInfoBase.h"

namespace backend_test {
namespace {

using backend::parseApplicationConfiguration;
using core::WString;

// Builds configuration descriptions as JSON text and checks what the reader makes of them. A test
// starts from the valid text of description() and itemForm(), changes a part of it where it needs
// to, and hands it to parse(), which returns the configuration or lets the reader's exception
// through. Valid texts are compared field by field, malformed ones by the code and wording of
// their fault, and the last test reads the demo's own description. The helpers keep no state, so
// the tests do not depend on each other's order.
constexpr Guid kForm = core::guid("11111111-2222-4333-8444-555555555601");
// Both ids repeat literals inside the JSON texts below: the form's id in formObject() and the ref
// of the first default row. Change them together, or the comparisons fail.
constexpr Guid kRow = core::guid("11111111-2222-4333-8444-555555555701");

// The second argument is the path the description is said to come from. The texts in these tests
// name no pictures or other files, so nothing has to exist beside it.
std::shared_ptr<const host::ApplicationConfiguration> parse(const std::string& text) {
    return parseApplicationConfiguration(text, "configuration.json");
}

// A catalog Items with two rows and an enumeration State; `forms` is the
// text of the member "forms" and `rows` that of the catalog's rows.
std::string description(const std::string& forms, const std::string& rows = R"([
      {"ref": "11111111-2222-4333-8444-555555555701", "Code": "A-1", "Description": "Anvil", "Weight": 12.5},
      {"ref": "11111111-2222-4333-8444-555555555702", "Code": "B-2", "Description": "Bell", "Weight": true}])") {
    // Both parameters are pasted in as raw JSON, so a caller can pass a value of the wrong kind,
    // such as "{}" where an array is due. Items stands first, which is why the tests find it at
    // types[0].
    return R"({"name": "Shop", "types": [
  {"id": "11111111-2222-4333-8444-555555555801", "kind": "catalog", "name": "Items", "presentation": {"en": "Items"},
   "attributes": ["Code", "Description", "Weight"], "rows": )" +
           rows + R"(},
  {"id": "11111111-2222-4333-8444-555555555802", "kind": "enumeration", "name": "State", "presentation": {"en": "State"},
   "values": [{"name": "On", "presentation": {"en": "On"}}]}
], "forms": )" + forms + "}";
}

// An item form of Items; `members` replace or join its members.
std::string formObject(const std::string& members = "") {
    // The extra members go in after "module", so they must begin with a comma. A name that is
    // already there then occurs twice in the object and the later one counts: with `, "kind":
    // "dialog"` the reader sees the kind dialog, not item.
    return R"({"id": "11111111-2222-4333-8444-555555555601", "name": "Items.ItemForm", "owner": "Items", "kind": "item",
  "title": {"en": "Item", "ru": "Элемент"},
  "attributes": [{"name": "Code", "type": "String"}, {"name": "Weight", "type": "Number", "title": {"en": "Weight"}},
                 {"name": "State", "type": "EnumRef.State"}],
  "elements": [{"name": "Header", "kind": "group", "children": [
      {"name": "CodeField", "kind": "field", "dataPath": "Code", "title": {"en": "Code"}}]},
    {"name": "Save", "kind": "button", "title": {"en": "Save"}}],
  "layout": "Header\nSave",
  "module": {"methods": [{"name": "Heavier", "directive": "AtServer", "parameters": [{"name": "W"}],
                          "body": "W + 1"}]})" +
           members + "}";
}
// Wraps the single form in the array that "forms" needs. Cases with two forms join formObject()
// texts themselves.
std::string itemForm(const std::string& members = "") { return "[" + formObject(members) + "]"; }

TEST(FormConfigurationTest, FormsAreReadWithTheirAttributesElementsAndModule) {
    const auto configuration = parse(description(itemForm()));
    // The size is asserted, not just expected, because the next line indexes the vector; a failure
    // ends the test before that.
    ASSERT_EQ(configuration->forms.size(), 1u);
    const host::FormDescription& form = configuration->forms[0];
    EXPECT_EQ(form.id, kForm);
    EXPECT_EQ(form.name, u"Items.ItemForm");
    // The text gives the owner by name, "Items"; the reader resolves it to the id of that type.
    EXPECT_EQ(form.ownerType, core::guid("11111111-2222-4333-8444-555555555801"));
    EXPECT_EQ(form.kind, u"item");
    EXPECT_EQ(host::textInLanguage(form.titles, u"ru"), u"Элемент");
    ASSERT_EQ(form.attributes.size(), 3u);
    EXPECT_EQ(form.attributes[1].type, u"Number");
    EXPECT_EQ(host::textInLanguage(form.attributes[0].titles, u"en"), u"Code") << "the name stands for a missing title";
    EXPECT_EQ(form.attributes[2].type, u"EnumRef.State");
    ASSERT_EQ(form.elements.size(), 2u);
    EXPECT_EQ(form.elements[0].kind, u"group");
    ASSERT_EQ(form.elements[0].children.size(), 1u);
    EXPECT_EQ(form.elements[0].children[0].dataPath, u"Code");
    EXPECT_EQ(form.layout, u"Header\nSave");
    EXPECT_EQ(form.module.id, kForm) << "the module has the form's id and name";
    EXPECT_EQ(form.module.name, u"Items.ItemForm");
    ASSERT_EQ(form.module.methods.size(), 1u);
    EXPECT_EQ(form.module.methods[0].directive, u"AtServer");
    // The source is put together from the method's parts: the directive becomes the annotation
    // line, the name and parameters the heading, and the body "W + 1" the returned expression.
    // Spaces and line ends are part of the comparison.
    EXPECT_EQ(form.module.source, u"@AtServer\npublic function Heavier(W)\n    return W + 1\nend\n");
    // Names are looked up without regard to case. Comparing addresses shows that both lookups
    // return the element held in `forms`, not a copy.
    EXPECT_EQ(configuration->findFormByName(u"items.itemform"), &form);
    EXPECT_EQ(configuration->findForm(kForm), &form);
}

TEST(FormConfigurationTest, CatalogRowsKeepTheirValuesAsTextsAndStayOutOfTheDigest) {
    const auto configuration = parse(description("[]"));
    const host::ConfigurationType& items = configuration->types[0];
    ASSERT_EQ(items.rows.size(), 2u);
    EXPECT_EQ(items.rows[0].ref, kRow);
    EXPECT_EQ(items.rows[0].values.at(u"Description"), u"Anvil");
    // A JSON number and a JSON true both end up as texts. Weight holds a number in one row and a
    // boolean in the other, so the kind of a value need not agree between the rows.
    EXPECT_EQ(items.rows[0].values.at(u"Weight"), u"12.5");
    EXPECT_EQ(items.rows[1].values.at(u"Weight"), u"true");
    // The ref identifies the row and is kept in its own field, so it must not appear among the
    // attribute values as well.
    EXPECT_EQ(items.rows[1].values.count(u"ref"), 0u);
    // The same types with no rows give the same digest, so a change of the rows alone does not
    // look like a change of the types.
    EXPECT_EQ(parse(description("[]", "[]"))->typesDigest, configuration->typesDigest);
}

TEST(FormConfigurationTest, MalformedFormsAndRowsAreRefusedWithTheirFault) {
    // Replaces or adds members in an otherwise valid form, so that the fault a case names is the
    // one the reader meets.
    const auto withForm = [](const std::string& members) { return description(itemForm(members)); };
    // An element tree of the given depth: groups around a button.
    const auto nested = [](int depth) {
        // Starts at the innermost element and wraps outwards. The button is one level itself, so
        // depth - 1 groups are added: nested(1) is the button alone, nested(17) has the groups G16
        // to G1 around it. The numbers keep the names distinct; equal names would raise the
        // duplicate-name fault instead of the depth fault.
        std::string text = R"([{"name": "Leaf", "kind": "button"}])";
        for (int i = depth - 1; i > 0; --i)
            text = R"([{"name": "G)" + std::to_string(i) + R"(", "kind": "group", "children": )" + text + "}]";
        return text;
    };
    // `mentions` is a fragment of the expected message, not the whole of it. Where it starts with
    // a position such as "form 2" or "attribute 2", it also fixes that positions count from 1 and
    // that the later of two duplicates is blamed.
    const struct {
        const char* name;
        std::string text;
        const char* mentions;
    } cases[] = {
        {"forms not an array", description("{}"), "the member \"forms\" must be an array of forms"},
        {"unknown owner", withForm(R"(, "owner": "Nobody")"), "the owner \"Nobody\" is no type of the configuration"},
        {"name of another owner", withForm(R"(, "name": "State.ItemForm")"),
         "the name must be the owner's name, a \".\" and a name"},
        {"kind unknown", withForm(R"(, "kind": "dialog")"), "the kind \"dialog\" is neither list nor item"},
        {"title without English", withForm(R"(, "title": {"ru": "x"})"), "the title has no English"},
        {"duplicate form id", description("[" + formObject() + "," + formObject(R"(, "name": "Items.Other")") + "]"),
         "form 2: the id 11111111-2222-4333-8444-555555555601 is given twice"},
        {"duplicate form name",
         description("[" + formObject() + "," +
                     formObject(R"(, "id": "11111111-2222-4333-8444-555555555602", "name": "items.itemform")") + "]"),
         "form 2: the name \"items.itemform\" is given twice"},
        {"attribute name no name", withForm(R"(, "attributes": [{"name": "a b", "type": "String"}])"),
         "the name \"a b\" is no name"},
        {"attribute names differ in case only",
         withForm(R"(, "attributes": [{"name": "A", "type": "String"}, {"name": "a", "type": "String"}])"),
         "attribute 2: the name \"a\" is given twice"},
        {"attribute type unknown", withForm(R"(, "attributes": [{"name": "A", "type": "CatalogRef.Nothing"}])"),
         "the type \"CatalogRef.Nothing\" is neither primitive nor a type of the configuration"},
        {"element name no name", withForm(R"(, "elements": [{"name": "1st", "kind": "button"}])"),
         "the name \"1st\" is no name"},
        {"element names repeat across levels",
         withForm(R"(, "elements": [{"name": "G", "kind": "group", "children": [{"name": "g", "kind": "button"}]}])"),
         "the name \"g\" is given twice"},
        {"element named as the root", withForm(R"(, "elements": [{"name": "MainElement", "kind": "group"}])"),
         "stands for the form's root"},
        {"element kind unknown", withForm(R"(, "elements": [{"name": "X", "kind": "slider"}])"),
         "the kind \"slider\" is none of"},
        {"children of a field", withForm(R"(, "elements": [{"name": "X", "kind": "field", "children": []}])"),
         "an element of the kind field holds no children"},
        {"data path of no attribute", withForm(R"(, "elements": [{"name": "X", "kind": "field", "dataPath": "Price"}])"),
         "the dataPath \"Price\" names no attribute of the form"},
        {"element tree too deep", withForm(R"(, "elements": )" + nested(17)), "deeper than 16 levels"},
        {"module member unknown", withForm(R"(, "module": {"methods": [], "text": ""})"),
         "module: the member \"text\" is not known"},
        {"module method malformed", withForm(R"(, "module": {"methods": [{"name": "F", "body": "Y"}]})"),
         "names \"Y\", which is no parameter"},
        {"row without ref", description("[]", R"([{"Code": "A"}])"), "row 1: the member \"ref\" is missing"},
        {"row ref repeated",
         description("[]", R"([{"ref": "11111111-2222-4333-8444-555555555701"},
                                {"ref": "11111111-2222-4333-8444-555555555701"}])"),
         "row 2: the ref 11111111-2222-4333-8444-555555555701 is given twice"},
        {"row member no attribute", description("[]", R"([{"ref": "11111111-2222-4333-8444-555555555701", "Colour": "red"}])"),
         "the member \"Colour\" is no attribute of the catalog"},
        {"row value an object",
         description("[]", R"([{"ref": "11111111-2222-4333-8444-555555555701", "Code": {}}])"),
         "the member \"Code\" must be a text, a number or true or false"},
        {"rows of a document",
         R"({"name": "A", "types": [{"id": "11111111-2222-4333-8444-555555555803", "kind": "document", "name": "D",
             "presentation": {"en": "D"}, "rows": []}]})",
         "the member \"rows\" is not known"},
    };
    for (const auto& c : cases) {
        // The checks below sit on the same lines for all cases, so the trace is what tells which
        // case failed.
        SCOPED_TRACE(c.name);
        WString text;
        // codeRaised gives back the exception's code and puts its message into `text`. The code is
        // 7 for all these faults, so only the message tells them apart.
        EXPECT_EQ(codeRaised<backend::InfoBaseException>([&] { parse(c.text); }, &text), 7);
        EXPECT_NE(text.find(WString::fromUtf8(c.mentions)), WString::npos) << text.toUtf8();
    }
    // The counterpart of the case with 17 levels: one level less must pass, which pins the limit
    // from both sides. The form's layout still names Header and Save, which these elements
    // replace, and that must not be refused either.
    EXPECT_NO_THROW(parse(withForm(R"(, "elements": )" + nested(16)))) << "16 levels are allowed";
}

TEST(FormConfigurationTest, TheDemoHasAListAndAnItemFormPerCatalogAndRowsToChooseFrom) {
    const auto configuration =
        parseApplicationConfiguration(demoinfobase::configurationText(), demoinfobase::configurationPath());
    // The form names are composed from the catalog's name, so a renamed catalog or form in the
    // demo shows up here as a null pointer.
    for (const char16_t* catalog : {u"Products", u"Counterparties", u"Warehouses"}) {
        SCOPED_TRACE(WString(catalog).toUtf8());
        const host::FormDescription* list = configuration->findFormByName(WString(catalog) + u".ListForm");
        const host::FormDescription* item = configuration->findFormByName(WString(catalog) + u".ItemForm");
        // Both pointers are dereferenced below, so a missing form ends the whole test here and the
        // remaining catalogs are not checked.
        ASSERT_TRUE(list && item);
        EXPECT_EQ(list->kind, u"list");
        EXPECT_EQ(item->kind, u"item");
        EXPECT_EQ(list->ownerType, item->ownerType);
        // The rows belong to the catalog, not to the form, so they are reached through the form's
        // owner.
        const host::ConfigurationType* type = configuration->findType(item->ownerType);
        ASSERT_TRUE(type);
        EXPECT_GE(type->rows.size(), 4u);
        EXPECT_LE(type->rows.size(), 1000u) << "a demo, not a load";
        for (const host::FormDescription* form : {list, item}) {
            EXPECT_FALSE(form->layout.empty());
            // One method that runs at the server is enough; the form may have others with
            // different directives.
            EXPECT_TRUE(std::any_of(form->module.methods.begin(), form->module.methods.end(),
                                    [](const host::ModuleMethodDescription& m) { return m.directive == u"AtServer"; }));
        }
    }
}

}  // namespace
}  // namespace backend_test

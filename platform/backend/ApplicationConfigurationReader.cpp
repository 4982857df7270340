// The reader of the application part of a configuration description. It is
// strict: every member must have its form, unknown members of a type or a
// module are refused, the expressions of module methods are parsed, and each
// fault is named with the type, module, method or parameter it belongs to.
#include "ApplicationConfigurationReader.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "CommandShortcut.h"
#include "host/Forms.h"
#include "ModuleExpression.h"
#include "components/Backend.h"
#include "core/Base64.h"
#include "coreqx/PlatformTexts.h"

namespace backend {

namespace {

// The code that raiseUnusableConfiguration puts into its InfoBaseException, so a broken
// description reaches the caller under one code whichever member was at fault.
constexpr std::int32_t kInfoBaseNotAvailable = 7;

using Json = nlohmann::json;
// The modules are read in their document's order (assignments run in it).
using OrderedJson = nlohmann::ordered_json;

// These bounds are tested before a list's items are read, so an oversized description is refused
// early. Some name checks compare an item with all the earlier ones, so their cost grows with the
// square of the bound. Raise one with that in mind.
constexpr std::size_t kMaxModules = 1024;
// Bounds two lists: the methods of a module and the entries of a command interface handler.
// Changing it moves both limits.
constexpr std::size_t kMaxMethods = 512;
constexpr std::size_t kMaxParameters = 32;
constexpr std::size_t kMaxForms = 1024;
constexpr std::size_t kMaxFormAttributes = 256;
constexpr std::size_t kMaxFormElements = 1024;  // in the whole tree of a form
// Also bounds how deep elements() calls itself, since it recurses once per level of the tree.
constexpr std::size_t kMaxElementDepth = 16;     // the root's children stand at depth 1
constexpr std::size_t kMaxRows = 10000;          // of a catalog
constexpr std::size_t kMaxCommands = 4096;      // of the command interface; handlers, sections alike
constexpr std::size_t kMaxPoints = 256;          // of a section
constexpr std::size_t kMaxRoles = 256;
constexpr std::size_t kMaxFunctionalOptions = 256;
constexpr std::size_t kMaxInfoBaseFiles = 1024;
constexpr std::size_t kMaxHelpPages = 1024;
// Serves a second time as the limit of the filter items within one report's settings, so a change
// here reaches further than the number of reports.
constexpr std::size_t kMaxReports = 256;
constexpr std::size_t kMaxExternalDataSources = 256;
constexpr std::size_t kMaxGeoSchemes = 64;
constexpr std::size_t kMaxPictures = 1024;
constexpr std::size_t kMaxGeoAreas = 1024;       // of a scheme
constexpr std::size_t kMaxGeoPoints = 4096;      // of an area's polygon
// The largest file of a description read (the description itself among them).
constexpr std::size_t kMaxDescriptionFileSize = 1024 * 1024;
// The directives a method may carry are compared exactly, unlike names of methods and parameters:
// "atserver" is refused. moduleSourceText writes the accepted text after an "@".
constexpr std::u16string_view kAtServer = u"AtServer";
constexpr std::u16string_view kAtClient = u"AtClient";

// Ties a kind to the prefix of its types' full names. Reader::type walks the table to recognise a
// kind and joins prefix and name, so a catalog named Products becomes "CatalogRef.Products", the
// spelling form attributes use to refer to it.
struct KindInfo {
    ConfigurationTypeKind kind;
    std::u16string_view typePrefix;  // of the type's full name
};
// A kind added here also needs its own branch in Reader::type, because the last branch there takes
// whatever is neither enumeration nor catalog and would give the new kind the members of a
// document. The text of the fault for an unknown kind lists the kinds by hand too.
constexpr KindInfo kKinds[] = {
    {ConfigurationTypeKind::Catalog, u"CatalogRef."},
    {ConfigurationTypeKind::Document, u"DocumentRef."},
    {ConfigurationTypeKind::Enumeration, u"EnumRef."},
};

// The kinds of form elements, whether an element of the kind may hold
// children and whether it may show an attribute (dataPath).
struct ElementKindInfo {
    std::u16string_view name;
    // Tested by whether the member "children" is there and not null, not by its length: a button
    // with an empty array of children is refused as well.
    bool children;
    // When false, a non-empty dataPath on such an element is a fault. When true the dataPath stays
    // optional, so a field without one is accepted.
    bool dataPath;
};
// The table decides what Reader::elements accepts, and a table is the one kind here that may both
// hold children and show an attribute. The message for an unknown kind repeats these names as
// plain text, so extend both together.
constexpr ElementKindInfo kElementKinds[] = {
    {u"group", true, false}, {u"field", false, true}, {u"table", true, true},
    {u"button", false, false}, {u"decoration", false, false},
};

// The types of form attributes beside the configuration's own.
constexpr std::u16string_view kPrimitiveTypes[] = {u"String",      u"Number",     u"Boolean", u"Date",
                                                    u"Table",       u"DynamicList", u"ObjectList", u"Spreadsheet"};
// The types of chart-like form attributes and the bounds of their data.
constexpr std::u16string_view kChartAttributeType = u"Chart";
// The chart-like types are kept out of kPrimitiveTypes because they bring data of their own:
// chartAttribute recognises them and reads that data in the same step. Listed as primitive, they
// would be accepted without their data being read.
constexpr std::u16string_view kSchemeAttributeType = u"GraphicalScheme";
constexpr std::u16string_view kGeoSchemeAttributeType = u"GeoScheme";
// Handled apart from the chart-like types, by formattedDocumentAttribute, since its data may name
// picture files that have to be loaded from the description's directory.
constexpr std::u16string_view kFormattedDocumentAttributeType = u"FormattedDocument";
constexpr std::size_t kMaxChartSeries = 1000;
constexpr std::size_t kMaxSchemeItems = 100;
// Small enough that a coordinate checked against it fits the 32-bit fields of a scheme item, which
// is what makes the narrowing cast in chartAttribute lossless. A larger bound must stay within 32
// bits.
constexpr std::int64_t kMaxSchemeCoordinate = 100000;

// The name that stands for the root of a form's element tree.
constexpr std::u16string_view kRootElementName = u"MainElement";

// The MIME type of an infobase file whose description gives none.
constexpr std::u16string_view kDefaultMimeType = u"application/octet-stream";

// The picture files by extension.
constexpr std::pair<std::u16string_view, std::u16string_view> kPictureTypes[] = {
    {u"png", u"image/png"}, {u"gif", u"image/gif"}, {u"jpg", u"image/jpeg"},
    {u"jpeg", u"image/jpeg"}, {u"svg", u"image/svg+xml"},
};

// Whether the text is a MIME type "type/subtype" without parameters, each
// part of the characters of an HTTP token.
bool isMediaType(std::u16string_view text) {
    // Letters and digits of ASCII and a fixed set of signs. The slash is not among them, so a
    // second slash fails the test, and neither are the semicolon and the space, which keeps
    // parameters out.
    const auto isTokenChar = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               std::u16string_view(u"!#$&^_.+-").find(c) != std::u16string_view::npos;
    };
    // Both parts must have at least one character. For "image/svg+xml" the slash is at 5 of 13
    // characters and the rest are token characters, so it passes. For "image/" the slash is at 5
    // and 5 + 1 equals the size 6, so it is refused. "text/html; charset=utf-8" fails later, on
    // the semicolon.
    const std::size_t slash = text.find(u'/');
    if (slash == std::u16string_view::npos || slash == 0 || slash + 1 == text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != slash && !isTokenChar(text[i])) return false;
    return true;
}

// Turns JSON values into description structures and stops at the first fault by throwing, so a
// returned value has passed its checks. It keeps no state between calls beyond the path and its
// directory; what was read so far travels in arguments. The readers that take an
// ApplicationConfiguration look names up in it, so the lists they refer to must be filled first.
// Parts that need the written order of members take OrderedJson, the rest Json, and the shared
// helpers are templates for both.
class Reader {
public:
    // Keeps a reference to the path, not a copy: the string must outlive the reader, so don't pass
    // a temporary. For a path without a folder, such as "config.json", the directory is empty and
    // described files are looked up relative to the working directory.
    explicit Reader(const std::string& path) : path_(path), directory_(std::filesystem::path(path).parent_path()) {}

    // The single way out for faults found while reading. `where` is the chain of prefixes gathered
    // on the way down, each ending in ": ", for example "form 2: form Products.ItemForm: attribute
    // 3: ". Callers rely on it not returning: they use pointers and iterators right after a failed
    // check without another test.
    [[noreturn]] void fail(const std::string& where, const std::string& fault) const {
        raiseUnusableConfiguration(path_, where + fault);
    }

    // A text member; empty when it is absent and not required.
    template <class J>
    WString text(const J& object, const char* name, bool required, const std::string& where) const {
        // A null member counts as absent, here and in the other optional readers. A number is not
        // turned into text: "version": 5 is a fault, "version": "5" is read.
        const auto it = object.find(name);
        if (it == object.end() || it->is_null()) {
            if (required) fail(where, std::string("the member \"") + name + "\" is missing");
            return {};
        }
        if (!it->is_string()) fail(where, std::string("the member \"") + name + "\" must be a string");
        return WString::fromUtf8(it->template get<std::string>());
    }

    template <class J>
    WString nonEmptyText(const J& object, const char* name, const std::string& where) const {
        // Blank text is refused as well as empty text, but an accepted value is returned as
        // written, with any spaces around it kept.
        WString value = text(object, name, true, where);
        if (value.isBlank()) fail(where, std::string("the member \"") + name + "\" is empty");
        return value;
    }

    template <class J>
    void onlyMembers(const J& object, std::initializer_list<std::string_view> known,
                     const std::string& where) const {
        // Member names compare exactly, so a misspelt or differently cased member is reported
        // rather than silently ignored. Whoever adds a member to a structure must add it to the
        // list its reader passes here, or descriptions that use it are refused.
        for (const auto& [member, value] : object.items()) {
            bool found = false;
            for (std::string_view k : known) found = found || member == k;
            if (!found) fail(where, "the member \"" + member + "\" is not known");
        }
    }

    // {"en": "...", "ru": "..."}: language codes compare without regard to case.
    template <class J>
    LanguageTexts presentations(const J& object, const std::string& where, const char* member = "presentation") const {
        // The member is required here. Readers for which a title is optional test for it first and
        // come here only when it is present, as titles and titlesOrName do.
        const auto it = object.find(member);
        if (it == object.end() || !it->is_object())
            fail(where, std::string("the member \"") + member + "\" must be an object of texts by language");
        LanguageTexts texts;
        for (const auto& [language, value] : it->items()) {
            // Codes are stored in lower case. Because of that "en" and "EN" in one object collide,
            // and the emplace below reports the second of them as given twice. Identical keys
            // never get that far, since the JSON object holds a key once.
            const WString code = WString::fromUtf8(language).toLower();
            if (code.isBlank()) fail(where, std::string("a ") + member + " has an empty language code");
            if (!value.is_string()) fail(where, std::string("the ") + member + " in \"" + language + "\" must be a string");
            if (!texts.emplace(code, WString::fromUtf8(value.template get<std::string>())).second)
                fail(where, std::string("the ") + member + " in \"" + language + "\" is given twice");
        }
        // English is the one obligatory language, so whoever shows a text has a fallback for a
        // language that was not given. The test runs after lowering, so "EN" satisfies it.
        if (!texts.count(u"en")) fail(where, std::string("the ") + member + " has no English (\"en\") text");
        return texts;
    }

    // An array of distinct non-empty names.
    std::vector<WString> names(const Json& object, const char* member, const std::string& where) const {
        // An absent or null member gives an empty list, not a fault. The order of the description
        // is kept; the set serves just to find repeats, and it compares exactly, so names that
        // differ in letter case are two names.
        std::vector<WString> result;
        const auto it = object.find(member);
        if (it == object.end() || it->is_null()) return result;
        if (!it->is_array()) fail(where, std::string("the member \"") + member + "\" must be an array of names");
        std::set<WString> seen;
        for (const Json& item : *it) {
            if (!item.is_string() || WString::fromUtf8(item.get<std::string>()).isBlank())
                fail(where, std::string("the member \"") + member + "\" must hold non-empty names");
            WString name = WString::fromUtf8(item.get<std::string>());
            if (!seen.insert(name).second) fail(where, "the name \"" + name.toUtf8() + "\" is given twice");
            result.push_back(std::move(name));
        }
        return result;
    }

    std::vector<EnumerationValue> values(const Json& object, const std::string& where) const {
        std::vector<EnumerationValue> result;
        const auto it = object.find("values");
        if (it == object.end() || it->is_null()) return result;
        if (!it->is_array()) fail(where, "the member \"values\" must be an array of values");
        std::set<WString> seen;
        for (const Json& item : *it) {
            // Items are numbered from 1 by the count already accepted. As a fault throws, nothing
            // is skipped on the way and the number matches the item's position in the array.
            const std::string at = where + "value " + std::to_string(result.size() + 1) + ": ";
            if (!item.is_object()) fail(at, "a value must be a JSON object");
            onlyMembers(item, {"name", "presentation"}, at);
            EnumerationValue value{nonEmptyText(item, "name", at), presentations(item, at)};
            if (!seen.insert(value.name).second) fail(at, "the name \"" + value.name.toUtf8() + "\" is given twice");
            result.push_back(std::move(value));
        }
        return result;
    }

    ConfigurationType type(const Json& object, const std::string& where) const {
        if (!object.is_object()) fail(where, "a type must be a JSON object");
        // Checks go from the outside in: the id, then the kind, which decides the members allowed,
        // then the members themselves. "values" is allowed for enumerations, "rows" for catalogs
        // and "attributes" for catalogs and documents, so the readers called below for the other
        // lists simply find nothing and return them empty.
        ConfigurationType type;
        // The null UUID is refused because other code here uses it as the sign for "none", for
        // example a command without a handler.
        const WString id = text(object, "id", true, where);
        if (!core::from_string(std::u16string_view(id), type.id) || type.id.isNull())
            fail(where, "the member \"id\" must be a UUID other than the null one");
        const WString kind = text(object, "kind", true, where);
        const KindInfo* info = nullptr;
        // The accepted kind texts come from host::kindName, so they follow that function, while
        // the full-name prefix comes from kKinds.
        for (const KindInfo& k : kKinds)
            if (kind == host::kindName(k.kind)) info = &k;
        if (!info) fail(where, "the kind \"" + kind.toUtf8() + "\" is none of catalog, document, enumeration");
        type.kind = info->kind;
        if (type.kind == ConfigurationTypeKind::Enumeration)
            onlyMembers(object, {"id", "kind", "name", "presentation", "values", "view"}, where);
        else if (type.kind == ConfigurationTypeKind::Catalog)
            onlyMembers(object, {"id", "kind", "name", "presentation", "attributes", "view", "rows"}, where);
        else
            onlyMembers(object, {"id", "kind", "name", "presentation", "attributes", "view"}, where);
        type.name = nonEmptyText(object, "name", where);
        // The dot separates parts of names built from this one: the prefix in the full name, and
        // the owner from the form's own name in "Products.ItemForm". form() splits at the first
        // dot, so an owner with a dot in its name could never match.
        if (type.name.find(u'.') != WString::npos) fail(where, "the name must not hold a \".\"");
        type.fullName = WString(info->typePrefix) + type.name;
        type.presentations = presentations(object, where);
        type.attributes = names(object, "attributes", where);
        type.values = values(object, where);
        type.view = text(object, "view", false, where);
        // Has to come after the attributes, because rows() checks each row's members against
        // type.attributes. Read earlier, every member beside "ref" would be refused.
        type.rows = rows(object, type, where);
        return type;
    }

    // [{"ref": "<uuid>", "Code": "...", "Description": "...", ...}]: each
    // member beside "ref" is an attribute of the catalog, its value a text,
    // a number or true/false (kept as its text).
    std::vector<host::CatalogRow> rows(const Json& object, const ConfigurationType& type, const std::string& where) const {
        std::vector<host::CatalogRow> result;
        const auto it = object.find("rows");
        if (it == object.end() || it->is_null()) return result;
        if (!it->is_array()) fail(where, "the member \"rows\" must be an array of rows");
        if (it->size() > kMaxRows) fail(where, "a catalog has at most " + std::to_string(kMaxRows) + " rows");
        // Refs are compared within this catalog alone; rows of two catalogs may carry the same
        // one.
        std::set<Guid> seen;
        for (const Json& item : *it) {
            const std::string at = where + "row " + std::to_string(result.size() + 1) + ": ";
            if (!item.is_object()) fail(at, "a row must be a JSON object");
            host::CatalogRow row;
            const WString ref = text(item, "ref", true, at);
            if (!core::from_string(std::u16string_view(ref), row.ref) || row.ref.isNull())
                fail(at, "the member \"ref\" must be a UUID other than the null one");
            if (!seen.insert(row.ref).second) fail(at, "the ref " + ref.toUtf8() + " is given twice");
            for (const auto& [member, value] : item.items()) {
                if (member == "ref") continue;
                const WString name = WString::fromUtf8(member);
                // The comparison is exact, so "code" does not stand for the attribute "Code". An
                // attribute the row leaves out is no fault: it just has no entry in row.values.
                if (std::find(type.attributes.begin(), type.attributes.end(), name) == type.attributes.end())
                    fail(at, "the member \"" + member + "\" is no attribute of the catalog");
                if (value.is_string()) row.values[name] = WString::fromUtf8(value.get<std::string>());
                else if (value.is_number()) {
                    // The text of a number is the JSON library's own output, not the digits as
                    // written: 1.50 in the description is kept as "1.5". The name also goes into
                    // row.numbers, which is how 5 and "5" stay distinguishable once both are text.
                    row.values[name] = WString::fromUtf8(value.dump());
                    row.numbers.insert(name);
                } else if (value.is_boolean()) row.values[name] = WString::fromUtf8(value.dump());
                else fail(at, "the member \"" + member + "\" must be a text, a number or true or false");
            }
            result.push_back(std::move(row));
        }
        return result;
    }

    // {"id": "<uuid>", "name": "<name>", "client": false, "server": true,
    // "serverCall": false, "methods": [...], "source": "<text>"}; without a
    // source, the text is made from the methods (moduleSourceText).
    CommonModuleDescription commonModule(const OrderedJson& object, const std::string& where) const {
        // Takes OrderedJson because the "assign" objects of its methods are carried out in written
        // order, which the plain Json type would lose by sorting the members. Uniqueness of ids
        // and names among modules is checked by the caller, which holds the list.
        if (!object.is_object()) fail(where, "a common module must be a JSON object");
        onlyMembers(object, {"id", "name", "client", "server", "serverCall", "methods", "source"}, where);
        CommonModuleDescription module;
        const WString id = text(object, "id", true, where);
        if (!core::from_string(std::u16string_view(id), module.id) || module.id.isNull())
            fail(where, "the member \"id\" must be a UUID other than the null one");
        module.name = nonEmptyText(object, "name", where);
        if (!ModuleExpression::isName(module.name)) fail(where, "the name \"" + module.name.toUtf8() + "\" is no name");
        // A module that gives none of the three flags is built for the server alone. The flags
        // matter later: a handler entry needs a module with client set, a command's module needs
        // serverCall.
        module.client = flag(object, "client", false, where);
        module.server = flag(object, "server", true, where);
        module.serverCall = flag(object, "serverCall", false, where);
        methodsAndSource(object, module, where + "module " + module.name.toUtf8() + ": ");
        return module;
    }

    // The module's "methods" and its "source"; without a source, the text
    // is made from the methods (moduleSourceText).
    void methodsAndSource(const OrderedJson& object, CommonModuleDescription& module, const std::string& at) const {
        // Shared by common modules and form modules. Methods are read first because the generated
        // source is written from module.methods; with the order reversed it would come out empty.
        if (const auto it = object.find("methods"); it != object.end() && !it->is_null()) {
            if (!it->is_array()) fail(at, "the member \"methods\" must be an array of methods");
            if (it->size() > kMaxMethods) fail(at, "a module has at most " + std::to_string(kMaxMethods) + " methods");
            for (const OrderedJson& item : *it) {
                const std::string method = at + "method " + std::to_string(module.methods.size() + 1) + ": ";
                ModuleMethodDescription description = this->method(item, method);
                // Names compare without regard to case because the lookups do so too: moduleMethod
                // could not tell "Save" from "save".
                for (const ModuleMethodDescription& other : module.methods)
                    if (other.name.equalsNoCase(description.name))
                        fail(method, "the name \"" + description.name.toUtf8() + "\" is given twice");
                module.methods.push_back(std::move(description));
            }
        }
        module.source = text(object, "source", false, at);
        // Only an absent or null source is replaced by generated text. A source that is given is
        // kept as written and is not compared with the methods.
        if (object.find("source") == object.end() || object.find("source")->is_null())
            module.source = moduleSourceText(module);
    }

    // {"id": "<uuid>", "name": "Products.ItemForm", "owner": "<type name>",
    // "kind": "list" | "item", "title": {...}, "attributes": [...],
    // "elements": [...], "layout": "<text>", "module": {"methods": [...],
    // "source": "<text>"}}. The name is the owner's name, a ".", and the
    // form's own; the module gets the form's id and name.
    host::FormDescription form(const OrderedJson& object, const ApplicationConfiguration& configuration,
                               const std::string& where) const {
        // Needs the configuration's types, for the owner and for attribute types, so types are
        // read before forms. The geographical scheme an attribute names is not checked here,
        // because the schemes are read later; parseApplicationConfiguration does that at its end.
        if (!object.is_object()) fail(where, "a form must be a JSON object");
        onlyMembers(object, {"id", "name", "owner", "kind", "title", "attributes", "elements", "layout", "module"}, where);
        host::FormDescription form;
        const WString id = text(object, "id", true, where);
        if (!core::from_string(std::u16string_view(id), form.id) || form.id.isNull())
            fail(where, "the member \"id\" must be a UUID other than the null one");
        form.name = nonEmptyText(object, "name", where);
        const std::string at = where + "form " + form.name.toUtf8() + ": ";
        const WString owner = nonEmptyText(object, "owner", at);
        const ConfigurationType* type = nullptr;
        // The owner is found by its plain name, "Products", not by the full name
        // "CatalogRef.Products", and letter case counts.
        for (const ConfigurationType& candidate : configuration.types)
            if (candidate.name == owner) type = &candidate;
        if (!type) fail(at, "the owner \"" + owner.toUtf8() + "\" is no type of the configuration");
        form.ownerType = type->id;
        const std::size_t dot = form.name.find(u'.');
        // The part before the first dot must be the owner, here without regard to case, and the
        // remainder must be a name. With the owner Products, "Products.ItemForm" splits at 8 into
        // "Products" and "ItemForm" and passes, while "Orders.ItemForm" and "ItemForm" are
        // refused.
        if (dot == WString::npos || !WString(form.name.substr(0, dot)).equalsNoCase(owner) ||
            !ModuleExpression::isName(std::u16string_view(form.name).substr(dot + 1)))
            fail(at, "the name must be the owner's name, a \".\" and a name");
        form.kind = nonEmptyText(object, "kind", at);
        if (form.kind != u"list" && form.kind != u"item")
            fail(at, "the kind \"" + form.kind.toUtf8() + "\" is neither list nor item");
        form.titles = presentations(object, at, "title");
        // Attributes come before elements, since each element's dataPath is checked against
        // form.attributes.
        form.attributes = formAttributes(object, configuration, at);
        if (const auto it = object.find("elements"); it != object.end() && !it->is_null()) {
            // One set and one counter are handed by reference through the whole recursion. That
            // makes names unique across all levels and applies the limit of elements to the whole
            // form instead of to each level.
            std::set<WString, core::NoCaseLess> names;
            std::size_t count = 0;
            form.elements = elements(*it, form, 1, names, count, at);
        }
        form.layout = text(object, "layout", false, at);
        // The form's module shares the form's id, so the caller has to keep form ids apart from
        // common module ids as well as from each other. It is set up for client and server
        // whatever the description says; the member "module" has no flags for this.
        form.module.id = form.id;
        form.module.name = form.name;
        form.module.client = true;
        form.module.server = true;
        // Without this member the form's module keeps its id, name and flags but has no methods,
        // and no source is generated for it.
        if (const auto it = object.find("module"); it != object.end() && !it->is_null()) {
            if (!it->is_object()) fail(at, "the member \"module\" must be a JSON object");
            onlyMembers(*it, {"methods", "source"}, at + "module: ");
            methodsAndSource(*it, form.module, at + "module: ");
        }
        return form;
    }

    // [{"name", "type", "title"}]: names distinct without regard to case; the
    // type a primitive one (kPrimitiveTypes) or the full name of a type of
    // the configuration; without a title, the name stands for it.
    std::vector<host::FormAttributeDescription> formAttributes(const OrderedJson& object,
                                                              const ApplicationConfiguration& configuration,
                                                              const std::string& where) const {
        std::vector<host::FormAttributeDescription> result;
        const auto it = object.find("attributes");
        if (it == object.end() || it->is_null()) return result;
        if (!it->is_array()) fail(where, "the member \"attributes\" must be an array of attributes");
        if (it->size() > kMaxFormAttributes)
            fail(where, "a form has at most " + std::to_string(kMaxFormAttributes) + " attributes");
        for (const OrderedJson& item : *it) {
            const std::string at = where + "attribute " + std::to_string(result.size() + 1) + ": ";
            if (!item.is_object()) fail(at, "an attribute must be a JSON object");
            onlyMembers(item, {"name", "type", "title", "series", "items", "scheme", "document"}, at);
            host::FormAttributeDescription attribute;
            attribute.name = nonEmptyText(item, "name", at);
            if (!ModuleExpression::isName(attribute.name))
                fail(at, "the name \"" + attribute.name.toUtf8() + "\" is no name");
            // Names are compared without regard to case because elements() resolves a dataPath
            // that way; two attributes differing in case would make the path ambiguous.
            for (const host::FormAttributeDescription& other : result)
                if (other.name.equalsNoCase(attribute.name))
                    fail(at, "the name \"" + attribute.name.toUtf8() + "\" is given twice");
            attribute.type = nonEmptyText(item, "type", at);
            // Called in a statement of its own so that it runs for each type, primitive ones
            // included, and a "document" on an attribute of another type is refused.
            const bool document = formattedDocumentAttribute(item, attribute, at);
            bool known = std::find(std::begin(kPrimitiveTypes), std::end(kPrimitiveTypes), attribute.type) !=
                         std::end(kPrimitiveTypes) ||
                         chartAttribute(item, attribute, at) || document;
            // Beside the built-in types, the full name of a type of the configuration is accepted,
            // for example "CatalogRef.Products". The plain name "Products" is not enough here,
            // unlike for a form's owner.
            for (const ConfigurationType& type : configuration.types) known = known || type.fullName == attribute.type;
            if (!known)
                fail(at, "the type \"" + attribute.type.toUtf8() +
                             "\" is neither primitive nor a type of the configuration");
            attribute.titles = titlesOrName(item, attribute.name, at);
            result.push_back(std::move(attribute));
        }
        return result;
    }

    // The data of a chart-like attribute: "series" (finite numbers) of a
    // Chart, "items" ([{"name", "rectangle": [left, top, right, bottom]}],
    // whole numbers, names distinct) of a GraphicalScheme, "scheme" (the
    // name of a geographical scheme) of a GeoScheme. False for another
    // type, which may have none of them.
    bool chartAttribute(const OrderedJson& item, host::FormAttributeDescription& attribute,
                        const std::string& at) const {
        const bool chart = attribute.type == kChartAttributeType, scheme = attribute.type == kSchemeAttributeType,
                   geo = attribute.type == kGeoSchemeAttributeType;
        if ((item.contains("series") && !chart) || (item.contains("items") && !scheme) ||
            (item.contains("scheme") && !geo))
            fail(at, "the type \"" + attribute.type.toUtf8() + "\" has no such data");
        if (chart) {
            const auto it = item.find("series");
            // The series must be there, but it may be an empty array; a chart without values is
            // valid.
            if (it == item.end() || !it->is_array() || it->size() > kMaxChartSeries)
                fail(at, "a chart needs \"series\", an array of at most " + std::to_string(kMaxChartSeries) +
                             " numbers");
            for (const OrderedJson& value : *it) {
                if (!value.is_number() || !std::isfinite(value.get<double>()))
                    fail(at, "a value of a series must be a finite number");
                attribute.series.push_back(value.get<double>());
            }
        } else if (scheme) {
            const auto it = item.find("items");
            if (it == item.end() || !it->is_array() || it->size() > kMaxSchemeItems)
                fail(at, "a graphical scheme needs \"items\", an array of at most " +
                             std::to_string(kMaxSchemeItems) + " items");
            // Items are appended to attribute.items as they pass, so the list serves both as the
            // result and as the names already taken.
            for (const OrderedJson& entry : *it) {
                const std::string where = at + "item " + std::to_string(attribute.items.size() + 1) + ": ";
                if (!entry.is_object()) fail(where, "an item must be a JSON object");
                onlyMembers(entry, {"name", "rectangle"}, where);
                host::SchemeItemDescription schemeItem;
                schemeItem.name = nonEmptyText(entry, "name", where);
                for (const host::SchemeItemDescription& other : attribute.items)
                    if (other.name.equalsNoCase(schemeItem.name))
                        fail(where, "the name \"" + schemeItem.name.toUtf8() + "\" is given twice");
                const auto corners = entry.find("rectangle");
                if (corners == entry.end() || !corners->is_array() || corners->size() != 4)
                    fail(where, "the member \"rectangle\" must be [left, top, right, bottom]");
                std::int32_t values[4];
                for (std::size_t i = 0; i < 4; ++i) {
                    const OrderedJson& value = (*corners)[i];
                    // Only whole JSON numbers count: 10 passes, 10.0 does not. The integer test
                    // has to come first, as the reads after it assume an integer. Both ends are
                    // allowed, so 0 and 100000 pass and 100001 is refused.
                    if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
                        value.get<std::int64_t>() > kMaxSchemeCoordinate)
                        fail(where, "a corner must be a whole number from 0 to " +
                                        std::to_string(kMaxSchemeCoordinate));
                    values[i] = static_cast<std::int32_t>(value.get<std::int64_t>());
                }
                // The y axis runs downwards here. [10, 20, 110, 70] gives left 10, top 20, right
                // 110 and bottom 70 and passes; [10, 20, 10, 70] has no width and is refused. The
                // box of a geographical area has another order, [left, bottom, right, top], so the
                // two can't share a reader.
                if (values[0] >= values[2] || values[1] >= values[3])
                    fail(where, "a rectangle needs left < right and top < bottom");
                schemeItem.left = values[0], schemeItem.top = values[1];
                schemeItem.right = values[2], schemeItem.bottom = values[3];
                attribute.items.push_back(std::move(schemeItem));
            }
        } else if (geo) {
            attribute.geoScheme = nonEmptyText(item, "scheme", at);
        }
        // True means the type was recognised and its data has been stored in the attribute, which
        // is why the caller can use the result as its test for a known type.
        return chart || scheme || geo;
    }

    // The document of a FormattedDocument attribute: "document", its JSON
    // form ({"paragraphs": [...]}), whose pictures are files beside the
    // description ({"picture": "<path of a .png file>"}); kept as that form
    // with each picture's bytes in Base64. False for another type, which
    // has none.
    bool formattedDocumentAttribute(const OrderedJson& item, host::FormAttributeDescription& attribute,
                                    const std::string& at) const {
        const bool document = attribute.type == kFormattedDocumentAttributeType;
        if (item.contains("document") && !document)
            fail(at, "the type \"" + attribute.type.toUtf8() + "\" has no such data");
        if (!document) return false;
        const auto it = item.find("document");
        if (it == item.end() || !it->is_object()) fail(at, "a formatted document needs \"document\", a JSON object");
        // A working copy, because the picture paths are replaced by the pictures' bytes and the
        // parsed description is const.
        OrderedJson form = *it;
        if (const auto paragraphs = form.find("paragraphs"); paragraphs != form.end() && paragraphs->is_array()) {
            for (OrderedJson& paragraph : *paragraphs) {
                // Only paragraphs with a picture are touched. Anything else, an entry that is not
                // an object included, passes through unchanged: this method checks the pictures
                // and not the rest of the document's form.
                if (!paragraph.is_object() || !paragraph.contains("picture")) continue;
                host::DescribedFile file = describedFile(paragraph, "picture", at);
                // Decided by the file's extension, in any letter case, not by its bytes. Pictures
                // of a formatted document are held to .png, a narrower choice than for elements or
                // for the list of pictures.
                if (pictureMimeType(file.path) != u"image/png")
                    fail(at, "the picture \"" + file.path.toUtf8() + "\" is no .png file");
                paragraph["picture"] = core::encode_base64(file.bytes);
            }
        }
        // Kept as JSON text that no longer depends on the files: the bytes stand in it as Base64.
        // Base64 takes four characters for three bytes, so a picture of 300,000 bytes adds 400,000
        // characters to the text.
        attribute.document = core::NString(form.dump());
        return true;
    }

    // A level of the element tree at `depth`; element names are distinct in
    // the whole form (`names`), `count` counts the elements read so far.
    std::vector<host::FormElementDescription> elements(const OrderedJson& array, const host::FormDescription& form,
                                                       std::size_t depth, std::set<WString, core::NoCaseLess>& names,
                                                       std::size_t& count, const std::string& where) const {
        if (!array.is_array()) fail(where, "the elements must be an array of elements");
        // Tested before the level's items, so even an empty array of children below depth 16 is
        // refused. The same test ends the recursion for a deeply nested description.
        if (depth > kMaxElementDepth)
            fail(where, "the element tree is deeper than " + std::to_string(kMaxElementDepth) + " levels");
        std::vector<host::FormElementDescription> result;
        for (const OrderedJson& item : array) {
            // The counter runs through the tree depth first and is never reset. If the first root
            // element has two children, they are elements 2 and 3 and the second root element is
            // element 4, which is the number the messages show.
            if (++count > kMaxFormElements)
                fail(where, "a form has at most " + std::to_string(kMaxFormElements) + " elements");
            const std::string at = where + "element " + std::to_string(count) + ": ";
            if (!item.is_object()) fail(at, "an element must be a JSON object");
            onlyMembers(item, {"name", "kind", "title", "dataPath", "picture", "children"}, at);
            host::FormElementDescription element;
            element.name = nonEmptyText(item, "name", at);
            if (!ModuleExpression::isName(element.name)) fail(at, "the name \"" + element.name.toUtf8() + "\" is no name");
            // The name is taken by the root of the tree, which is not itself an entry in
            // "elements". An element of that name, in any letter case, could not be told from the
            // root.
            if (element.name.equalsNoCase(kRootElementName))
                fail(at, "the name \"" + element.name.toUtf8() + "\" stands for the form's root");
            // The set ignores case and is shared by all levels, so a button deep inside a group
            // can't repeat the name of a field at the top.
            if (!names.insert(element.name).second) fail(at, "the name \"" + element.name.toUtf8() + "\" is given twice");
            element.kind = nonEmptyText(item, "kind", at);
            const ElementKindInfo* kind = nullptr;
            for (const ElementKindInfo& k : kElementKinds)
                if (element.kind == k.name) kind = &k;
            if (!kind)
                fail(at, "the kind \"" + element.kind.toUtf8() +
                             "\" is none of group, field, table, button, decoration");
            element.titles = titlesOrName(item, element.name, at);
            element.dataPath = text(item, "dataPath", false, at);
            if (!element.dataPath.empty()) {
                if (!kind->dataPath) fail(at, "an element of the kind " + element.kind.toUtf8() + " shows no attribute");
                // Only the part before the first dot is looked up: for "List.Code" that is "List".
                // Without a dot, find returns npos and the whole text is taken. What follows the
                // dot is not checked here, so a wrong column name is not reported.
                const WString attribute = element.dataPath.substr(0, element.dataPath.find(u'.'));
                bool found = false;
                for (const host::FormAttributeDescription& a : form.attributes)
                    found = found || a.name.equalsNoCase(attribute);
                if (!found) fail(at, "the dataPath \"" + element.dataPath.toUtf8() + "\" names no attribute of the form");
            }
            if (const auto picture = item.find("picture"); picture != item.end() && !picture->is_null()) {
                // The file is loaded while the description is read, so a missing picture makes the
                // configuration unusable at once instead of showing up when the form is opened.
                // Vector pictures (.svg) are allowed here, unlike in the list of pictures.
                element.picture = describedFile(item, "picture", at);
                if (pictureMimeType(element.picture->path).empty())
                    fail(at, "the picture \"" + element.picture->path.toUtf8() +
                                 "\" is none of a .png, .gif, .jpg, .jpeg or .svg file");
            }
            if (const auto children = item.find("children"); children != item.end() && !children->is_null()) {
                if (!kind->children) fail(at, "an element of the kind " + element.kind.toUtf8() + " holds no children");
                // Children get `where`, not `at`, so messages don't grow with the depth; the
                // running number already identifies an element within the form. The form passed
                // along is only read, for its attributes.
                element.children = elements(*children, form, depth + 1, names, count, where);
            }
            result.push_back(std::move(element));
        }
        return result;
    }

    // The member "title"; the name in English when it is absent.
    LanguageTexts titlesOrName(const OrderedJson& object, const WString& name, const std::string& where) const {
        // Does for OrderedJson what titles does for Json. Both must treat a missing title alike,
        // or forms and the other parts would differ in their fallback.
        if (const auto it = object.find("title"); it == object.end() || it->is_null()) return {{u"en", name}};
        return presentations(object, where, "title");
    }

    // {"name", "parameters": [...], "body": "<expression>", "assign": {...},
    // "export": true, "directive": "AtServer" | "AtClient"}
    ModuleMethodDescription method(const OrderedJson& object, const std::string& where) const {
        // Parameters are read first, then the assignments, then the body, because the later two
        // may name only parameters of this method. Expressions are parsed here just to check them;
        // what is stored is their text.
        if (!object.is_object()) fail(where, "a method must be a JSON object");
        onlyMembers(object, {"name", "parameters", "body", "assign", "export", "directive"}, where);
        ModuleMethodDescription method;
        method.name = nonEmptyText(object, "name", where);
        if (!ModuleExpression::isName(method.name)) fail(where, "the name \"" + method.name.toUtf8() + "\" is no name");
        const std::string at = where + method.name.toUtf8() + ": ";
        if (const auto it = object.find("parameters"); it != object.end() && !it->is_null()) {
            if (!it->is_array()) fail(at, "the member \"parameters\" must be an array of parameters");
            if (it->size() > kMaxParameters)
                fail(at, "a method has at most " + std::to_string(kMaxParameters) + " parameters");
            for (const OrderedJson& item : *it) {
                const std::string parameter = at + "parameter " + std::to_string(method.parameters.size() + 1) + ": ";
                if (!item.is_object()) fail(parameter, "a parameter must be a JSON object");
                onlyMembers(item, {"name", "byReference", "default"}, parameter);
                host::ModuleParameterDescription description;
                description.name = nonEmptyText(item, "name", parameter);
                if (!ModuleExpression::isName(description.name))
                    fail(parameter, "the name \"" + description.name.toUtf8() + "\" is no name");
                for (const host::ModuleParameterDescription& other : method.parameters)
                    if (other.name.equalsNoCase(description.name))
                        fail(parameter, "the name \"" + description.name.toUtf8() + "\" is given twice");
                description.byReference = flag(item, "byReference", false, parameter);
                if (const auto d = item.find("default"); d != item.end() && !d->is_null()) {
                    // A default is written as the text of an expression, so the number five is
                    // "default": "5"; a bare 5 is refused because text() accepts strings only.
                    // Absent and null leave defaultValue unset, which moduleSourceText takes as
                    // "no default".
                    description.defaultValue = text(item, "default", true, parameter);
                    // A default is a constant: it names no parameter.
                    const ModuleExpression parsed = expression(*description.defaultValue, "default", parameter);
                    if (!parsed.names().empty())
                        fail(parameter, "the default must not name \"" + parsed.names().front().toUtf8() + "\"");
                }
                method.parameters.push_back(std::move(description));
            }
        }
        // Holds the rule that an expression may read nothing but the method's own parameters. It
        // looks at method.parameters when called, so it may be used only after all of them have
        // been read.
        const auto readsParameters = [&](const ModuleExpression& parsed, const char* member) {
            for (const WString& name : parsed.names())
                if (!findParameter(method, name))
                    fail(at, std::string("the member \"") + member + "\" names \"" + name.toUtf8() +
                                 "\", which is no parameter");
        };
        if (const auto it = object.find("assign"); it != object.end() && !it->is_null()) {
            if (!it->is_object()) fail(at, "the member \"assign\" must be an object of expressions by parameter");
            // The order of the members is the order of the assignments, and it matters: with {"a":
            // "b", "b": "a"} the second expression reads the a that the first has just set.
            for (const auto& [name, value] : it->items()) {
                const WString target = WString::fromUtf8(name);
                // Points into method.parameters. It stays valid because no parameter is added
                // after this point.
                const host::ModuleParameterDescription* parameter = findParameter(method, target);
                // Only a parameter by reference hands its new value back to the caller, so a store
                // into any other one is refused as a mistake in the description.
                if (!parameter || !parameter->byReference)
                    fail(at, "the member \"assign\" stores into \"" + name + "\", which is no parameter by reference");
                if (!value.is_string()) fail(at, "the assignment to \"" + name + "\" must be a string");
                const WString text = WString::fromUtf8(value.get<std::string>());
                readsParameters(expression(text, "assign", at), "assign");
                // Stores the name as the parameter declares it, not as the assignment spells it:
                // "TOTAL" becomes "Total" if that is the declared form, so later comparisons need
                // not ignore case.
                method.assignments.emplace_back(parameter->name, text);
            }
        }
        // The body alone makes a method a function. Without one, or with null, it is a procedure,
        // which can still have an effect through its assignments.
        method.isFunction = object.find("body") != object.end() && !object.find("body")->is_null();
        if (method.isFunction) {
            method.body = text(object, "body", true, at);
            readsParameters(expression(method.body, "body", at), "body");
        }
        // Methods are exported unless the description says otherwise, the opposite of the defaults
        // of "client" and "serverCall" for a module.
        method.exported = flag(object, "export", true, at);
        method.directive = text(object, "directive", false, at);
        if (!method.directive.empty() && method.directive != kAtServer && method.directive != kAtClient)
            fail(at, "the directive \"" + method.directive.toUtf8() + "\" is neither AtServer nor AtClient");
        return method;
    }

    // A boolean member; `otherwise` when it is absent.
    template <class J>
    bool flag(const J& object, const char* name, bool otherwise, const std::string& where) const {
        const auto it = object.find(name);
        if (it == object.end() || it->is_null()) return otherwise;
        if (!it->is_boolean()) fail(where, std::string("the member \"") + name + "\" must be true or false");
        return it->template get<bool>();
    }

    // Adds the place to a parsing fault: the parser knows only the expression's text, while
    // `where` names the module, method and parameter. The catch ends in fail, which throws anew,
    // so there is no path without a result.
    ModuleExpression expression(const WString& text, const char* member, const std::string& where) const {
        try {
            return ModuleExpression(text);
        } catch (const core::Exception& e) {
            fail(where, std::string("the member \"") + member + "\" " + e.description().toUtf8());
        }
    }

    // Returns a pointer into method.parameters, valid until that vector changes, or null when
    // there is no such parameter. Both callers turn null into a fault of their own.
    static const host::ModuleParameterDescription* findParameter(const ModuleMethodDescription& method,
                                                                 const WString& name) {
        for (const host::ModuleParameterDescription& parameter : method.parameters)
            if (parameter.name.equalsNoCase(name)) return &parameter;
        return nullptr;
    }

    // {"roles": [...], "startSection": "<uuid>", "functionalOptions": [...],
    // "handlers": [...], "commands": [...], "sections": [...],
    // "functionMenus": [...]}: every reference names an object of the
    // configuration or of the interface itself, ids are unique among all
    // the interface's objects and names among those of a kind.
    host::CommandInterfaceDescription commandInterface(const Json& object, const ApplicationConfiguration& configuration,
                                                       const std::string& where) const {
        // The parts are read in the order of their references: commands refer to roles, functional
        // options and handlers; sections and function menus refer to commands; the start section
        // refers to a section. Each check looks only at what `result` already holds, so moving a
        // block up would make valid descriptions fail. Modules must also be in the configuration
        // by now, for the entries of handlers and the methods of commands.
        if (!object.is_object()) fail(where, "the command interface must be a JSON object");
        onlyMembers(object, {"roles", "startSection", "functionalOptions", "handlers", "commands", "sections", "functionMenus"},
                    where);
        host::CommandInterfaceDescription result;
        // One set for handlers, commands, sections, points and function menus together: a section
        // can't reuse the id of a command. Names, in contrast, have a set for each kind.
        std::set<Guid> ids;
        const auto uniqueId = [&](const Json& item, const std::string& at) {
            const Guid id = uuid(item, "id", true, at);
            if (!ids.insert(id).second) fail(at, "the id " + core::to_string(id).toUtf8() + " is given twice");
            return id;
        };
        // The set holds lower-case names while the returned name keeps its spelling, so "Open" and
        // "open" collide but the text shown stays as written. The caller passes the set, and with
        // it decides how far the uniqueness reaches.
        const auto uniqueName = [&](std::set<WString>& seen, const Json& item, const std::string& at) {
            WString name = nonEmptyText(item, "name", at);
            if (!ModuleExpression::isName(name)) fail(at, "the name \"" + name.toUtf8() + "\" is no name");
            if (!seen.insert(name.toLower()).second) fail(at, "the name \"" + name.toUtf8() + "\" is given twice");
            return name;
        };

        // names() has already refused exact repeats. Roles are compared exactly throughout the
        // interface, so a command must spell a role just as it is listed here.
        result.roles = names(object, "roles", where);
        if (result.roles.size() > kMaxRoles) fail(where, "at most " + std::to_string(kMaxRoles) + " roles are allowed");
        for (const WString& role : result.roles)
            if (!ModuleExpression::isName(role)) fail(where, "the role \"" + role.toUtf8() + "\" is no name");

        std::set<WString> optionNames;
        for (const Json& item : array(object, "functionalOptions", kMaxFunctionalOptions, where)) {
            const std::string at = where + "functional option " + std::to_string(result.functionalOptions.size() + 1) + ": ";
            if (!item.is_object()) fail(at, "a functional option must be a JSON object");
            onlyMembers(item, {"name", "type", "value"}, at);
            host::FunctionalOptionDescription option;
            option.name = uniqueName(optionNames, item, at);
            option.type = nonEmptyText(item, "type", at);
            // The value must fit the declared type: "Number" with 5 is stored as "5", with "5" in
            // quotes it is refused. Null is no value of the three types and is refused too. The
            // last two branches part an unknown type from a known type with a wrong value, so that
            // the message names the real fault.
            const auto value = item.find("value");
            if (value == item.end()) fail(at, "the member \"value\" is missing");
            if (option.type == u"Boolean" && value->is_boolean()) option.value = value->get<bool>() ? u"true" : u"false";
            else if (option.type == u"Number" && value->is_number()) option.value = WString::fromUtf8(value->dump());
            else if (option.type == u"String" && value->is_string()) option.value = WString::fromUtf8(value->get<std::string>());
            else if (option.type != u"Boolean" && option.type != u"Number" && option.type != u"String")
                fail(at, "the type \"" + option.type.toUtf8() + "\" is none of Boolean, Number, String");
            else fail(at, "the member \"value\" is not of the type " + option.type.toUtf8());
            result.functionalOptions.push_back(std::move(option));
        }

        std::set<WString> handlerNames;
        for (const Json& item : array(object, "handlers", kMaxCommands, where)) {
            const std::string at = where + "handler " + std::to_string(result.handlers.size() + 1) + ": ";
            if (!item.is_object()) fail(at, "a handler must be a JSON object");
            onlyMembers(item, {"id", "name", "entries"}, at);
            host::CmiHandlerDescription handler;
            handler.id = uniqueId(item, at);
            handler.name = uniqueName(handlerNames, item, at);
            // An absent list gives no iterations, which is why the emptiness test after the loop
            // is what enforces at least one entry.
            for (const Json& entry : array(item, "entries", kMaxMethods, at)) {
                const std::string in = at + "entry " + std::to_string(handler.entries.size() + 1) + ": ";
                if (!entry.is_object()) fail(in, "an entry must be a JSON object");
                onlyMembers(entry, {"module", "method"}, in);
                const WString module = nonEmptyText(entry, "module", in);
                const WString method = nonEmptyText(entry, "method", in);
                // The lookup ignores case. The entry stores the module's declared name from
                // `found`, but the method's name as this description spells it, so whoever uses
                // the entries must compare methods without regard to case.
                const CommonModuleDescription* found = moduleMethod(configuration, module, method, in);
                if (!found->client) fail(in, "the module \"" + module.toUtf8() + "\" is not built for the clients");
                handler.entries.emplace_back(found->name, method);
            }
            if (handler.entries.empty()) fail(at, "a handler needs at least one entry");
            result.handlers.push_back(std::move(handler));
        }
        // Returns the null UUID when no handler is given. That is unambiguous, because a null UUID
        // written in the description is already refused by uuid(). Works only after all handlers
        // are in result.handlers.
        const auto knownHandler = [&](const Json& item, const std::string& at) {
            const Guid id = uuid(item, "handler", false, at);
            if (id.isNull()) return id;
            for (const host::CmiHandlerDescription& handler : result.handlers)
                if (handler.id == id) return id;
            fail(at, "the handler " + core::to_string(id).toUtf8() + " is no handler of the interface");
        };

        std::set<WString> commandNames;
        for (const Json& item : array(object, "commands", kMaxCommands, where)) {
            const std::string at = where + "command " + std::to_string(result.commands.size() + 1) + ": ";
            if (!item.is_object()) fail(at, "a command must be a JSON object");
            onlyMembers(item, {"id", "name", "title", "url", "shortcut", "module", "method", "handler", "roles",
                               "functionalOption"},
                        at);
            host::CmiCommandDescription command;
            command.id = uniqueId(item, at);
            command.name = uniqueName(commandNames, item, at);
            const std::string in = at + "command " + command.name.toUtf8() + ": ";
            command.titles = presentations(item, in, "title");
            command.url = text(item, "url", false, in);
            command.shortcut = text(item, "shortcut", false, in);
            // Parsed only to refuse a text that is no shortcut; the command keeps the text itself.
            // Two commands with the same shortcut are not reported here.
            if (!command.shortcut.empty() && !parseCommandShortcut(command.shortcut))
                fail(in, "the shortcut \"" + command.shortcut.toUtf8() + "\" is no shortcut (e.g. \"Ctrl+Shift+N\")");
            command.module = text(item, "module", false, in);
            command.method = text(item, "method", false, in);
            // True when exactly one of the two is given. With neither, the command calls no server
            // method and must get its effect elsewhere, for instance from its url or handler; that
            // one of them is present is not required.
            if (command.module.empty() != command.method.empty())
                fail(in, "the members \"module\" and \"method\" go together");
            if (!command.module.empty()) {
                // A client starts the command, so the module needs the serverCall flag. Handlers
                // ask for the client flag instead, as their entries run on the client side.
                const CommonModuleDescription* module = moduleMethod(configuration, command.module, command.method, in);
                if (!module->serverCall)
                    fail(in, "the module \"" + command.module.toUtf8() + "\" cannot be called by the clients");
                command.module = module->name;
            }
            command.handler = knownHandler(item, in);
            command.roles = names(item, "roles", in);
            for (const WString& role : command.roles)
                if (std::find(result.roles.begin(), result.roles.end(), role) == result.roles.end())
                    fail(in, "the role \"" + role.toUtf8() + "\" is no role of the interface");
            command.functionalOption = text(item, "functionalOption", false, in);
            if (!command.functionalOption.empty()) {
                const host::FunctionalOptionDescription* option = nullptr;
                for (const host::FunctionalOptionDescription& candidate : result.functionalOptions)
                    if (candidate.name.equalsNoCase(command.functionalOption)) option = &candidate;
                if (!option)
                    fail(in, "the functional option \"" + command.functionalOption.toUtf8() + "\" is not known");
                // The option decides whether the command is available, a yes or no, so a number or
                // a text can't be used.
                if (option->type != u"Boolean")
                    fail(in, "the functional option \"" + option->name.toUtf8() + "\" is not of the type Boolean");
                // Replaced by the option's declared spelling. The lookup above ignores case; after
                // this line an exact comparison finds the option.
                command.functionalOption = option->name;
            }
            result.commands.push_back(std::move(command));
        }
        // Reads the "commands" of a navigation point or a function menu, keeping their order. A
        // command may stand once in a list but in any number of different lists. The UUIDs must
        // belong to commands already read.
        const auto commandList = [&](const Json& item, const std::string& at) {
            std::vector<Guid> list;
            for (const Json& entry : array(item, "commands", kMaxCommands, at)) {
                Guid id;
                if (!entry.is_string() || !core::from_string(std::u16string_view(WString::fromUtf8(entry.get<std::string>())), id))
                    fail(at, "the member \"commands\" must hold the UUIDs of commands");
                bool known = false;
                for (const host::CmiCommandDescription& command : result.commands) known = known || command.id == id;
                if (!known) fail(at, "the command " + core::to_string(id).toUtf8() + " is no command of the interface");
                if (std::find(list.begin(), list.end(), id) != list.end())
                    fail(at, "the command " + core::to_string(id).toUtf8() + " is given twice");
                list.push_back(id);
            }
            return list;
        };

        // Both sets live outside the loop over sections. For points this means that a name is
        // unique in the whole interface, not only within its section.
        std::set<WString> sectionNames, pointNames;
        for (const Json& item : array(object, "sections", kMaxCommands, where)) {
            const std::string at = where + "section " + std::to_string(result.sections.size() + 1) + ": ";
            if (!item.is_object()) fail(at, "a section must be a JSON object");
            onlyMembers(item, {"id", "name", "title", "handler", "points"}, at);
            host::CmiSectionDescription section;
            section.id = uniqueId(item, at);
            section.name = uniqueName(sectionNames, item, at);
            const std::string in = at + "section " + section.name.toUtf8() + ": ";
            section.titles = titles(item, section.name, in);
            section.handler = knownHandler(item, in);
            for (const Json& entry : array(item, "points", kMaxPoints, in)) {
                const std::string point = in + "point " + std::to_string(section.points.size() + 1) + ": ";
                if (!entry.is_object()) fail(point, "a navigation point must be a JSON object");
                onlyMembers(entry, {"id", "name", "title", "commands"}, point);
                host::CmiPointDescription description;
                description.id = uniqueId(entry, point);
                description.name = uniqueName(pointNames, entry, point);
                description.titles = titles(entry, description.name, point);
                description.commands = commandList(entry, point);
                section.points.push_back(std::move(description));
            }
            result.sections.push_back(std::move(section));
        }
        std::set<WString> menuNames;
        for (const Json& item : array(object, "functionMenus", kMaxCommands, where)) {
            const std::string at = where + "function menu " + std::to_string(result.functionMenus.size() + 1) + ": ";
            if (!item.is_object()) fail(at, "a function menu must be a JSON object");
            onlyMembers(item, {"id", "name", "title", "commands"}, at);
            host::CmiFunctionMenuDescription menu;
            menu.id = uniqueId(item, at);
            menu.name = uniqueName(menuNames, item, at);
            menu.titles = titles(item, menu.name, at);
            menu.commands = commandList(item, at);
            result.functionMenus.push_back(std::move(menu));
        }
        // Read last, when all sections are known. Absent, it stays the null UUID, and the check
        // that follows is skipped.
        result.startSection = uuid(object, "startSection", false, where);
        if (!result.startSection.isNull()) {
            bool known = false;
            for (const host::CmiSectionDescription& section : result.sections) known = known || section.id == result.startSection;
            if (!known)
                fail(where, "the start section " + core::to_string(result.startSection).toUtf8() + " is no section");
        }
        return result;
    }

    // A file named by a path member: relative to the description's
    // directory and never above it; the file must exist.
    template <class J>
    host::DescribedFile describedFile(const J& object, const char* name, const std::string& where) const {
        // Reads the file at once and returns its bytes together with the path as given, so the
        // configuration needs the files no more after loading. The path as written is kept because
        // callers decide the picture type from its extension.
        const WString given = nonEmptyText(object, name, where);
        const std::filesystem::path relative(given.toUtf8());
        bool inside = !relative.has_root_path();
        // Compares whole parts of the path, so "notes..old/a.html" passes while "docs/../a.html"
        // is refused, even though it would end up inside the directory. Absolute paths are ruled
        // out by the test before.
        for (const std::filesystem::path& part : relative) inside = inside && part != "..";
        const std::string quoted = "the file \"" + given.toUtf8() + "\"";
        if (!inside) fail(where, quoted + " must be a path inside the description's directory, without \"..\"");
        // `path_` is the description's path, not that of the file: faults always name the
        // description, and the file appears in the subject.
        std::optional<std::string> bytes = readDescriptionFile(directory_ / relative, path_, where + quoted);
        if (!bytes) fail(where, quoted + " does not exist");
        return {given, std::move(*bytes)};
    }

    // [{"owner": "<type name>", "kind": "<name>", "name": "<name>", "number": n,
    // "mimeType": "type/subtype", "file": "<path>"}]: names and numbers are
    // distinct within an owner and kind; without a number, a file gets the
    // next one after the largest of its owner and kind so far.
    std::vector<host::InfoBaseFileDescription> infoBaseFiles(const Json& root,
                                                             const ApplicationConfiguration& configuration) const {
        std::vector<host::InfoBaseFileDescription> result;
        for (const Json& item : array(root, "infobaseFiles", kMaxInfoBaseFiles, {})) {
            const std::string at = "infobase file " + std::to_string(result.size() + 1) + ": ";
            if (!item.is_object()) fail(at, "an infobase file must be a JSON object");
            onlyMembers(item, {"owner", "kind", "name", "number", "mimeType", "file"}, at);
            host::InfoBaseFileDescription file;
            file.owner = nonEmptyText(item, "owner", at);
            bool known = false;
            for (const ConfigurationType& type : configuration.types) known = known || type.name == file.owner;
            if (!known) fail(at, "the owner \"" + file.owner.toUtf8() + "\" is no type of the configuration");
            file.kind = nonEmptyText(item, "kind", at);
            file.name = nonEmptyText(item, "name", at);
            // An automatic number follows the largest among the entries before this one with the
            // same owner and kind. With numbers 5, none, none the files get 5, 6 and 7. With none
            // first and then an explicit 1, the first file has already taken 1 and the second is
            // refused, so explicit numbers belong before automatic ones.
            std::int64_t largest = 0;
            for (const host::InfoBaseFileDescription& other : result)
                if (other.owner == file.owner && other.kind == file.kind) largest = std::max(largest, other.number);
            file.number = wholeNumber(item, "number", 0, at);
            // Zero can only mean "not given", since wholeNumber refuses a written 0. The number is
            // held in 64 bits, so one more than the largest accepted number, 2147483647, does not
            // overflow.
            if (!file.number) file.number = largest + 1;
            for (const host::InfoBaseFileDescription& other : result) {
                if (other.owner != file.owner || other.kind != file.kind) continue;
                if (other.name == file.name) fail(at, "the name \"" + file.name.toUtf8() + "\" is given twice");
                if (other.number == file.number)
                    fail(at, "the number " + std::to_string(file.number) + " is given twice");
            }
            file.mimeType = text(item, "mimeType", false, at);
            if (file.mimeType.empty()) file.mimeType = WString(kDefaultMimeType);
            else if (!isMediaType(file.mimeType))
                fail(at, "the member \"mimeType\" must be a MIME type \"type/subtype\"");
            file.file = describedFile(item, "file", at);
            result.push_back(std::move(file));
        }
        return result;
    }

    // [{"name": "<name>", "title": {...}, "file": "<path of an HTML file>"}]:
    // names distinct; without a title, the name stands for it.
    std::vector<host::HelpPageDescription> helpPages(const Json& root) const {
        std::vector<host::HelpPageDescription> result;
        for (const Json& item : array(root, "helpPages", kMaxHelpPages, {})) {
            const std::string at = "help page " + std::to_string(result.size() + 1) + ": ";
            if (!item.is_object()) fail(at, "a help page must be a JSON object");
            onlyMembers(item, {"name", "title", "file"}, at);
            host::HelpPageDescription page;
            page.name = nonEmptyText(item, "name", at);
            // Exact comparison: "Start" and "start" are two pages. Reports, external data sources
            // and geographical schemes ignore case in the same check.
            for (const host::HelpPageDescription& other : result)
                if (other.name == page.name) fail(at, "the name \"" + page.name.toUtf8() + "\" is given twice");
            page.titles = titles(item, page.name, at);
            page.file = describedFile(item, "file", at);
            result.push_back(std::move(page));
        }
        return result;
    }

    // [{"name", "catalog", "title", "settings": {"selection": [field...],
    // "order": [{"field", "direction": "asc"|"desc"}], "filter": [{"field",
    // "comparison", "value"}]}}]: names distinct, the catalog one of the
    // configuration, every field one of its attributes.
    std::vector<host::ReportDescription> reports(const Json& root, const ApplicationConfiguration& configuration) const {
        std::vector<host::ReportDescription> result;
        for (const Json& item : array(root, "reports", kMaxReports, {})) {
            const std::string at = "report " + std::to_string(result.size() + 1) + ": ";
            if (!item.is_object()) fail(at, "a report must be a JSON object");
            onlyMembers(item, {"name", "catalog", "title", "settings"}, at);
            host::ReportDescription report;
            report.name = nonEmptyText(item, "name", at);
            for (const host::ReportDescription& other : result)
                if (other.name.equalsNoCase(report.name))
                    fail(at, "the name \"" + report.name.toUtf8() + "\" is given twice");
            report.catalog = nonEmptyText(item, "catalog", at);
            const ConfigurationType* catalog = nullptr;
            // Only catalogs qualify, by plain name and exact case. The pointer refers into
            // configuration.types, which is no longer changed while reports are read.
            for (const ConfigurationType& type : configuration.types)
                if (type.kind == ConfigurationTypeKind::Catalog && type.name == report.catalog) catalog = &type;
            if (!catalog) fail(at, "the catalog \"" + report.catalog.toUtf8() + "\" is not in the configuration");
            report.titles = titles(item, report.name, at);
            // Returns the name it was given, so it can wrap the reading of a field in place. It is
            // shared by selection, order and filter, which therefore hold attributes of the
            // report's catalog and nothing else.
            const auto field = [&](const WString& name, const std::string& where) {
                if (std::find(catalog->attributes.begin(), catalog->attributes.end(), name) == catalog->attributes.end())
                    fail(where, "the field \"" + name.toUtf8() + "\" is no attribute of the catalog");
                return name;
            };
            const auto settings = item.find("settings");
            // A report without settings is complete: it is stored with empty selection, order and
            // filter, and what empty lists mean is left to the code that runs the report.
            if (settings == item.end() || settings->is_null()) {
                result.push_back(std::move(report));
                continue;
            }
            const std::string in = at + "settings: ";
            if (!settings->is_object()) fail(in, "the settings must be a JSON object");
            onlyMembers(*settings, {"selection", "order", "filter"}, in);
            for (const WString& name : names(*settings, "selection", in)) report.selection.push_back(field(name, in));
            // The limit is the catalog's number of attributes, as ordering by more fields than
            // there are can't add anything. For a catalog with three attributes a fourth order
            // item is refused.
            for (const Json& entry : array(*settings, "order", catalog->attributes.size(), in)) {
                if (!entry.is_object()) fail(in, "an order item must be a JSON object");
                onlyMembers(entry, {"field", "direction"}, in);
                // Ascending unless "desc" is given. An absent direction comes back as empty text,
                // passes the check and leaves descending false.
                host::ReportSettingsOrder order{field(nonEmptyText(entry, "field", in), in), false};
                const WString direction = text(entry, "direction", false, in);
                if (!direction.empty() && direction != u"asc" && direction != u"desc")
                    fail(in, "the direction of an order item is \"asc\" or \"desc\"");
                order.descending = direction == u"desc";
                report.order.push_back(std::move(order));
            }
            for (const Json& entry : array(*settings, "filter", kMaxReports, in)) {
                if (!entry.is_object()) fail(in, "a filter item must be a JSON object");
                onlyMembers(entry, {"field", "comparison", "value"}, in);
                // The comparison only has to be non-blank here; whether it is a known one is not
                // checked at this point. An absent value becomes an empty text.
                report.filter.push_back({field(nonEmptyText(entry, "field", in), in),
                                         nonEmptyText(entry, "comparison", in), text(entry, "value", false, in)});
            }
            result.push_back(std::move(report));
        }
        return result;
    }

    // [{"name": "<name>", "title": {...}}]: names distinct without regard to case.
    std::vector<host::ExternalDataSourceDescription> externalDataSources(const Json& root) const {
        std::vector<host::ExternalDataSourceDescription> result;
        for (const Json& item : array(root, "externalDataSources", kMaxExternalDataSources, {})) {
            const std::string at = "external data source " + std::to_string(result.size() + 1) + ": ";
            if (!item.is_object()) fail(at, "an external data source must be a JSON object");
            onlyMembers(item, {"name", "title"}, at);
            host::ExternalDataSourceDescription source;
            source.name = nonEmptyText(item, "name", at);
            for (const host::ExternalDataSourceDescription& other : result)
                if (other.name.equalsNoCase(source.name))
                    fail(at, "the name \"" + source.name.toUtf8() + "\" is given twice");
            source.titles = titles(item, source.name, at);
            result.push_back(std::move(source));
        }
        return result;
    }

    // [{"id": "<type>:<uuid>", "name": "<name>", "file": "<path>"}]: ids
    // distinct, each file a .png, .gif, .jpg or .jpeg picture.
    std::vector<host::PictureDescription> pictures(const Json& root) const {
        std::vector<host::PictureDescription> result;
        for (const Json& item : array(root, "pictures", kMaxPictures, {})) {
            const std::string at = "picture " + std::to_string(result.size() + 1) + ": ";
            if (!item.is_object()) fail(at, "a picture must be a JSON object");
            onlyMembers(item, {"id", "name", "file"}, at);
            host::PictureDescription picture;
            const WString idText = nonEmptyText(item, "id", at);
            host::CompositeID id;
            // The text holds a type number and a UUID, and both together are the picture's
            // identity: the same UUID under two types makes two pictures.
            if (!host::parseCompositeIdText(idText, id)) fail(at, "the id is no \"<type>:<uuid>\"");
            picture.type = id.type;
            picture.id = id.objectId;
            for (const host::PictureDescription& other : result)
                if (other.type == picture.type && other.id == picture.id)
                    fail(at, "the id " + idText.toUtf8() + " is given twice");
            picture.name = nonEmptyText(item, "name", at);
            picture.file = describedFile(item, "file", at);
            // The type is taken from the extension and is not stored. Although pictureMimeType
            // knows .svg, this list takes raster pictures only, so it has to be excluded
            // explicitly.
            const WString type = pictureMimeType(picture.file.path);
            if (type.empty() || type == u"image/svg+xml")
                fail(at, "the file \"" + picture.file.path.toUtf8() + "\" is none of a .png, .gif, .jpg or .jpeg file");
            result.push_back(std::move(picture));
        }
        return result;
    }

    // [{"name": "<name>", "title": {...}, "areas": [{"name": "<name>",
    // "polygon": [[x, y], ...]} or {"name": "<name>", "box": [left, bottom,
    // right, top]}]}]: names distinct without regard to case (areas within
    // their scheme), coordinates finite numbers, a polygon of three points
    // at least, a box with left < right and bottom < top.
    std::vector<host::GeoSchemeDescription> geoSchemes(const Json& root) const {
        std::vector<host::GeoSchemeDescription> result;
        for (const Json& item : array(root, "geoSchemes", kMaxGeoSchemes, {})) {
            const std::string at = "geographical scheme " + std::to_string(result.size() + 1) + ": ";
            if (!item.is_object()) fail(at, "a geographical scheme must be a JSON object");
            onlyMembers(item, {"name", "title", "areas"}, at);
            host::GeoSchemeDescription scheme;
            scheme.name = nonEmptyText(item, "name", at);
            for (const host::GeoSchemeDescription& other : result)
                if (other.name.equalsNoCase(scheme.name))
                    fail(at, "the name \"" + scheme.name.toUtf8() + "\" is given twice");
            scheme.titles = titles(item, scheme.name, at);
            // Areas are passed the scheme as filled so far, which is how geoArea finds names
            // already taken. Names are compared within the one scheme, so two schemes may both
            // have an area "North".
            for (const Json& area : array(item, "areas", kMaxGeoAreas, at))
                scheme.areas.push_back(geoArea(area, scheme, at + "area " + std::to_string(scheme.areas.size() + 1) + ": "));
            result.push_back(std::move(scheme));
        }
        return result;
    }

    host::GeoSchemeAreaDescription geoArea(const Json& item, const host::GeoSchemeDescription& scheme,
                                           const std::string& at) const {
        if (!item.is_object()) fail(at, "an area must be a JSON object");
        onlyMembers(item, {"name", "polygon", "box"}, at);
        host::GeoSchemeAreaDescription area;
        area.name = nonEmptyText(item, "name", at);
        for (const host::GeoSchemeAreaDescription& other : scheme.areas)
            if (other.name.equalsNoCase(area.name)) fail(at, "the name \"" + area.name.toUtf8() + "\" is given twice");
        // Equal means both or neither, and both cases are faults. A member counts as present even
        // if it is null, so "polygon": null beside a box is refused too.
        const bool polygon = item.contains("polygon"), box = item.contains("box");
        if (polygon == box) fail(at, "an area has either the member \"polygon\" or the member \"box\"");
        const auto coordinate = [&](const Json& value) {
            if (!value.is_number() || !std::isfinite(value.get<double>()))
                fail(at, "a coordinate must be a finite number");
            return value.get<double>();
        };
        if (box) {
            const Json& corners = item["box"];
            if (!corners.is_array() || corners.size() != 4)
                fail(at, "the member \"box\" must be [left, bottom, right, top]");
            const host::GeoPoint low{coordinate(corners[0]), coordinate(corners[1])};
            const host::GeoPoint high{coordinate(corners[2]), coordinate(corners[3])};
            // Here y grows upwards. [0, 0, 10, 5] gives low (0, 0) and high (10, 5) and passes;
            // [0, 5, 10, 0] has its bottom above its top and is refused, as is a box without width
            // or height.
            if (!(low.x < high.x) || !(low.y < high.y)) fail(at, "a box needs left < right and bottom < top");
            area.box = true;
            // For a box the two points are its lower left and upper right corners, not a polygon
            // of two points. Code that uses points must look at the box flag first.
            area.points = {low, high};
            return area;
        }
        for (const Json& point : array(item, "polygon", kMaxGeoPoints, at)) {
            if (!point.is_array() || point.size() != 2) fail(at, "a point of a polygon must be [x, y]");
            area.points.push_back({coordinate(point[0]), coordinate(point[1])});
        }
        // Tested after reading so that an empty or null list is caught as well. The outline is
        // stored as given, without a test that its points span an area or that its edges don't
        // cross.
        if (area.points.size() < 3) fail(at, "a polygon needs three points at least");
        return area;
    }

    // A UUID member other than the null one; the null UUID when it is absent and not required.
    Guid uuid(const Json& object, const char* name, bool required, const std::string& where) const {
        // A null result always means "not given", because a written null UUID is refused. An empty
        // text counts as not given too, unless the member is required.
        const WString given = text(object, name, required, where);
        Guid id;
        if (given.empty() && !required) return id;
        if (!core::from_string(std::u16string_view(given), id) || id.isNull())
            fail(where, std::string("the member \"") + name + "\" must be a UUID other than the null one");
        return id;
    }

    // An array member of at most `limit` items; empty when it is absent.
    const Json& array(const Json& object, const char* name, std::size_t limit, const std::string& where) const {
        // The method returns a reference, so the empty case needs an array that outlives the call.
        // In the other case the reference points into `object`, which the caller has to keep alive
        // while it loops over the result.
        static const Json kNone = Json::array();
        const auto it = object.find(name);
        if (it == object.end() || it->is_null()) return kNone;
        if (!it->is_array()) fail(where, std::string("the member \"") + name + "\" must be an array");
        if (it->size() > limit)
            fail(where, std::string("the member \"") + name + "\" holds more than " + std::to_string(limit) + " items");
        return *it;
    }

    // The "title" member; the name in English when it is absent.
    LanguageTexts titles(const Json& object, const WString& name, const std::string& where) const {
        if (const auto it = object.find("title"); it == object.end() || it->is_null()) return {{u"en", name}};
        return presentations(object, where, "title");
    }

    // The common module of the name (letter case aside) that has the method.
    static const CommonModuleDescription* findModule(const ApplicationConfiguration& configuration, const WString& name) {
        for (const CommonModuleDescription& module : configuration.commonModules)
            if (module.name.equalsNoCase(name)) return &module;
        return nullptr;
    }
    // Returns the module, not the method, because callers need the module's flags and its declared
    // spelling. It never returns null: an unknown module or method is a fault. The method's own
    // export flag and directive are not examined here.
    const CommonModuleDescription* moduleMethod(const ApplicationConfiguration& configuration, const WString& module,
                                                const WString& method, const std::string& where) const {
        const CommonModuleDescription* found = findModule(configuration, module);
        if (!found) fail(where, "the module \"" + module.toUtf8() + "\" is no common module of the configuration");
        for (const ModuleMethodDescription& candidate : found->methods)
            if (candidate.name.equalsNoCase(method)) return found;
        fail(where, "the module \"" + found->name.toUtf8() + "\" has no method \"" + method.toUtf8() + "\"");
    }

    // {"locale": "<locale>", "firstDayOfWeek": 1 to 7}: the formats follow the locale.
    host::RegionalSettings regionalSettings(const Json& object, const std::string& where) const {
        if (!object.is_object()) fail(where, "the regional settings must be a JSON object");
        onlyMembers(object, {"locale", "firstDayOfWeek"}, where);
        host::RegionalSettings settings;
        settings.locale = core::Locale(nonEmptyText(object, "locale", where));
        if (const auto it = object.find("firstDayOfWeek"); it != object.end() && !it->is_null()) {
            // The number must be written as a non-negative whole number: -1 and 1.0 are refused by
            // the first test, 0 and 8 by the range. Absent, the field keeps the default of
            // RegionalSettings.
            if (!it->is_number_unsigned() || it->get<std::uint64_t>() < 1 || it->get<std::uint64_t>() > 7)
                fail(where, "the member \"firstDayOfWeek\" must be a whole number from 1 (Monday) to 7 (Sunday)");
            settings.firstDayOfWeek = static_cast<std::int32_t>(it->get<std::uint64_t>());
        }
        return settings;
    }

    // A positive whole number member of 32 bits; `otherwise` when it is absent.
    std::int32_t wholeNumber(const Json& object, const char* name, std::int32_t otherwise, const std::string& where) const {
        const auto it = object.find(name);
        if (it == object.end() || it->is_null()) return otherwise;
        // The JSON library reads non-negative whole numbers as unsigned, so -3 and 2.0 fail the
        // first test, and the comparisons can use 64 bits without a sign. 2147483647 passes,
        // 2147483648 is refused, and the cast below loses nothing.
        if (!it->is_number_unsigned() || it->get<std::uint64_t>() == 0 ||
            it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            fail(where, std::string("the member \"") + name + "\" must be a positive whole number");
        return static_cast<std::int32_t>(it->get<std::uint64_t>());
    }

private:
    // A reference to the caller's string, used for each message; see the constructor for how long
    // it must live.
    const std::string& path_;
    const std::filesystem::path directory_;  // of the description
};

}  // namespace

// Builds the whole configuration or throws; a half-filled one never leaves the function. The order
// of the steps follows the references: types first, then modules and forms, then the parts that
// point to them, and last the check that ties forms to geographical schemes. `path` is used in
// messages and to find described files; the text itself is not read from it.
std::shared_ptr<const ApplicationConfiguration> parseApplicationConfiguration(const std::string& text,
                                                                              const std::string& path) {
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::exception& e) {
        raiseUnusableConfiguration(path, std::string("not valid JSON: ") + e.what());
    }
    if (!root.is_object()) raiseUnusableConfiguration(path, "it must be a JSON object");
    // Holds a reference to `path`, which as a parameter lives until the function returns.
    const Reader reader(path);
    auto configuration = std::make_shared<ApplicationConfiguration>();
    configuration->name = reader.nonEmptyText(root, "name", {});
    configuration->synonym = reader.text(root, "synonym", false, {});
    configuration->version = reader.text(root, "version", false, {});
    configuration->vendor = reader.text(root, "vendor", false, {});
    configuration->copyright = reader.text(root, "copyright", false, {});

    // Starts as an empty array so that an absent or null "types" goes through the same loop and
    // yields the same digest as "types": [].
    Json types = Json::array();
    if (const auto it = root.find("types"); it != root.end() && !it->is_null()) {
        if (!it->is_array()) raiseUnusableConfiguration(path, "the member \"types\" must be an array of types");
        types = *it;
    }
    // Full names carry the kind, so a catalog and a document may both be called Products:
    // "CatalogRef.Products" and "DocumentRef.Products" differ. Two catalogs of that name collide.
    std::set<WString> fullNames;
    for (const Json& item : types) {
        const std::size_t position = configuration->types.size();
        const std::string where = "type " + std::to_string(position + 1) + ": ";
        ConfigurationType type = reader.type(item, where);
        // The index maps an id to a position in `types`, taken before the push. It stays right
        // only as long as types are appended and neither sorted nor removed.
        if (!configuration->index.emplace(type.id, position).second)
            reader.fail(where, "the id " + core::to_string(type.id).toUtf8() + " is given twice");
        if (!fullNames.insert(type.fullName).second)
            reader.fail(where, "the type " + type.fullName.toUtf8() + " is given twice");
        configuration->types.push_back(std::move(type));
    }
    // The rows of catalogs are data, not part of the types the digest stands for.
    Json canonical = types;
    // Works on a copy, so the rows already read are unaffected. A change to a catalog's data thus
    // leaves the digest as it was, while a change to any other member of a type alters it.
    for (Json& item : canonical)
        if (item.is_object()) item.erase("rows");
    // The plain Json type sorts members by name and dump writes no extra spaces, so layout and the
    // order of members don't influence the digest. The order of the types in the array does.
    configuration->typesDigest = ApplicationConfiguration::digestOfTypes(canonical.dump());

    // The root is not checked for unknown members, so without this test a description using the
    // former name would load without its modules and give no hint why.
    if (root.contains("commonModules"))
        raiseUnusableConfiguration(path, "the member \"commonModules\" is now called \"modules\"");
    // The modules again from an ordered reading of the text, which keeps
    // the members of each assignment object in their written order.
    const OrderedJson ordered = OrderedJson::parse(text);
    if (const auto it = ordered.find("modules"); it != ordered.end() && !it->is_null()) {
        if (!it->is_array()) raiseUnusableConfiguration(path, "the member \"modules\" must be an array of modules");
        if (it->size() > kMaxModules)
            raiseUnusableConfiguration(path, "the member \"modules\" holds more than " + std::to_string(kMaxModules) +
                                                 " modules");
        for (const OrderedJson& item : *it) {
            const std::string where = "common module " + std::to_string(configuration->commonModules.size() + 1) + ": ";
            CommonModuleDescription module = reader.commonModule(item, where);
            // Tested before the push, otherwise the module would find itself.
            if (configuration->findCommonModule(module.id))
                reader.fail(where, "the id " + core::to_string(module.id).toUtf8() + " is given twice");
            for (const CommonModuleDescription& other : configuration->commonModules)
                if (other.name.equalsNoCase(module.name))
                    reader.fail(where, "the name \"" + module.name.toUtf8() + "\" is given twice");
            configuration->commonModules.push_back(std::move(module));
        }
    }
    if (const auto it = ordered.find("forms"); it != ordered.end() && !it->is_null()) {
        if (!it->is_array()) raiseUnusableConfiguration(path, "the member \"forms\" must be an array of forms");
        if (it->size() > kMaxForms)
            raiseUnusableConfiguration(path, "the member \"forms\" holds more than " + std::to_string(kMaxForms) + " forms");
        for (const OrderedJson& item : *it) {
            const std::string where = "form " + std::to_string(configuration->forms.size() + 1) + ": ";
            host::FormDescription form = reader.form(item, *configuration, where);
            // A form's module carries the form's id, so an id shared by a form and a common module
            // would make two modules with one id. Hence both lists are searched.
            if (configuration->findForm(form.id) || configuration->findCommonModule(form.id))
                reader.fail(where, "the id " + core::to_string(form.id).toUtf8() + " is given twice");
            if (configuration->findFormByName(form.name))
                reader.fail(where, "the name \"" + form.name.toUtf8() + "\" is given twice");
            configuration->forms.push_back(std::move(form));
        }
    }
    configuration->compatibilityVersion = reader.wholeNumber(root, "compatibilityVersion", 80304, {});
    configuration->interfaceVariant = reader.wholeNumber(root, "interfaceVariant", 8, {});
    // After the modules, because handlers and commands refer to their methods. Without the member,
    // the configuration keeps its default command interface.
    if (const auto it = root.find("commandInterface"); it != root.end() && !it->is_null())
        configuration->commandInterface = reader.commandInterface(*it, *configuration, "command interface: ");
    if (const auto it = root.find("regionalSettings"); it != root.end() && !it->is_null())
        configuration->regionalSettings = reader.regionalSettings(*it, "regional settings: ");
    configuration->infoBaseFiles = reader.infoBaseFiles(root, *configuration);
    configuration->helpPages = reader.helpPages(root);
    configuration->reports = reader.reports(root, *configuration);
    configuration->externalDataSources = reader.externalDataSources(root);
    configuration->geoSchemes = reader.geoSchemes(root);
    // Forms were read before the schemes, so the names of schemes they use can only be resolved
    // now. Form attributes of other types are passed over.
    for (const host::FormDescription& form : configuration->forms)
        for (const host::FormAttributeDescription& attribute : form.attributes)
            if (attribute.type == kGeoSchemeAttributeType && !configuration->findGeoScheme(attribute.geoScheme))
                reader.fail("form " + form.name.toUtf8() + ": ", "the geographical scheme \"" +
                                                                  attribute.geoScheme.toUtf8() +
                                                                  "\" is no scheme of the configuration");
    configuration->pictures = reader.pictures(root);
    // Handed out as const and shared: nothing changes the configuration after this point, so its
    // holders can read it side by side.
    return configuration;
}

// Writes readable text from the checked methods, for modules without a source of their own. An
// exported server function Add with a parameter a, a reference parameter b defaulting to 1, the
// assignment of a to b and the body "a + b" gives the lines "@AtServer", "public function Add(a,
// ref b = 1)", "    b := a", "    return a + b" and "end". A module without methods gives an empty
// text.
WString moduleSourceText(const CommonModuleDescription& module) {
    WString text;
    for (const ModuleMethodDescription& method : module.methods) {
        // Each method ends with a line break after "end", so one more break leaves an empty line
        // between two methods and none before the first.
        if (!text.empty()) text += u"\n";
        if (!method.directive.empty()) text += u"@" + method.directive + u"\n";
        text += method.exported ? u"public " : u"private ";
        text += method.isFunction ? u"function " : u"procedure ";
        text += method.name + u"(";
        for (std::size_t i = 0; i < method.parameters.size(); ++i) {
            const ModuleParameterDescription& parameter = method.parameters[i];
            if (i) text += u", ";
            if (parameter.byReference) text += u"ref ";
            text += parameter.name;
            if (parameter.defaultValue) text += u" = " + *parameter.defaultValue;
        }
        text += u")\n";
        // Assignments stand before the return, in stored order, so the body is shown as reading
        // the values they have set.
        for (const auto& [target, expression] : method.assignments) text += u"    " + target + u" := " + expression + u"\n";
        if (method.isFunction) text += u"    return " + method.body + u"\n";
        text += u"end\n";
    }
    return text;
}

// Goes by the extension alone and gives an empty text for an unknown one, which callers take as
// "no picture". "icons/Logo.PNG" yields "PNG", lowered to "png", and so image/png.
WString pictureMimeType(std::u16string_view path) {
    const std::size_t dot = path.rfind(u'.');
    const std::size_t slash = path.rfind(u'/');
    // A dot before the last slash belongs to a folder. In "img.v2/logo" the dot is at 3 and the
    // slash at 6, so the file has no extension and the result is empty.
    if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return {};
    const WString extension = WString(path.substr(dot + 1)).toLower();
    for (const auto& [known, type] : kPictureTypes)
        if (extension == known) return WString(type);
    return {};
}

// Separates two outcomes: a file that does not exist gives nullopt, so the caller can decide what
// that means, while a file that exists but can't be used throws. `path` names the description in
// the message and `subject` the file.
std::optional<std::string> readDescriptionFile(const std::filesystem::path& file, const std::string& path,
                                               const std::string& subject) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    // Has to stand before the test of the error code, since a missing file can set that code as
    // well and would then be reported as unreadable.
    if (status.type() == fs::file_type::not_found) return std::nullopt;
    if (error) raiseUnusableConfiguration(path, subject + " cannot be read: " + error.message());
    if (!fs::is_regular_file(status)) raiseUnusableConfiguration(path, subject + " is not a regular file");
    std::ifstream in(file, std::ios::binary);
    // One byte more than allowed, so that an oversized file shows without being read whole. A file
    // of exactly 1048576 bytes fills all but the last byte and passes; any larger one fills
    // 1048577 and is refused below.
    std::string bytes(kMaxDescriptionFileSize + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer ends the read with both the fail and the end-of-file state
    // set, which is the normal case and no fault. A stream that could not be opened has failed
    // without reaching the end and is caught by the same condition.
    if (in.bad() || (!in && !in.eof())) raiseUnusableConfiguration(path, subject + " cannot be read");
    // gcount is the number of bytes really read; the zero bytes the buffer was filled with are cut
    // off here. An empty file gives an empty string, not nullopt.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxDescriptionFileSize) raiseUnusableConfiguration(path, subject + " is larger than 1 MiB");
    return bytes;
}

// Always throws, which Reader::fail relies on for its own promise not to return.
void raiseUnusableConfiguration(const std::string& path, const std::string& fault) {
    // The text has two places, filled in this order: the path of the description, then the fault.
    // Both arrive as UTF-8 and are converted, since the message is a wide string.
    const WString text = core::platformText("IDS_BACKEND_CONFIGURATION_MALFORMED",
                                            u"The configuration description \"%s\" cannot be used: %s");
    throw InfoBaseException(kInfoBaseNotAvailable,
                            core::substitute(text, {WString::fromUtf8(path), WString::fromUtf8(fault)}));
}

}  // namespace backend

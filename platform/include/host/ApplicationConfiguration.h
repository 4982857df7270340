// What a configuration description tells the application runtime: the
// configuration's about texts, its types (catalogs, documents and
// enumerations, each with a fixed type id), its common modules and the
// infobase's regional settings. The infobase reads it from its description;
// the runtime's services (call targets, type objects, the desktop) read it
// through the interfaces below. Immutable once read.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Component.h"
#include "core/Strings.h"
#include "host/InfoBase.h"

namespace host {

using core::Guid;
using core::WString;

// Texts by language code (lower case); "en" is always present.
using LanguageTexts = std::map<WString, WString>;

// The text of a language, else the English one.
inline WString textInLanguage(const LanguageTexts& texts, std::u16string_view language) {
    auto it = texts.find(WString(language).toLower());
    if (it == texts.end()) it = texts.find(u"en");
    return it == texts.end() ? WString() : it->second;
}

enum class ConfigurationTypeKind { Catalog, Document, Enumeration };

// "catalog", "document" or "enumeration": the kind as descriptions name it
// and the type system reports it.
inline std::u16string_view kindName(ConfigurationTypeKind kind) {
    switch (kind) {
        case ConfigurationTypeKind::Catalog: return u"catalog";
        case ConfigurationTypeKind::Document: return u"document";
        case ConfigurationTypeKind::Enumeration: return u"enumeration";
    }
    return {};
}

struct EnumerationValue {
    WString name;
    LanguageTexts presentations;
};

// A row of a catalog the configuration describes: its reference, and the
// texts of its attributes by name (Code and Description among them).
struct CatalogRow {
    Guid ref;
    std::map<WString, WString> values;
    std::set<WString> numbers;  // the attributes whose values are numbers
};

// A page of a catalog's rows as the infobase keeps them
// (IInfoBaseContext::queryCatalog). Attribute names are the catalog's own
// (letter case aside); another name raises core::IllegalArgumentException.
struct CatalogOrder {
    WString attribute;
    bool descending = false;
};
struct CatalogFilter {
    WString attribute;  // empty: any attribute
    WString text;       // the value contains the text, letter case aside
};
struct CatalogQuery {
    WString catalog;                     // the catalog's name
    std::vector<CatalogOrder> order;     // then the order the rows were stored in
    std::vector<CatalogFilter> filters;  // every one holds: the rows of the list
    // Among the rows of the list, those answered; their numbers stay their
    // places in the list. None: every row of the list.
    std::optional<CatalogFilter> search;
    std::uint32_t offset = 0;  // of the answered rows
    std::uint32_t limit = 0;   // 0: all
};
struct CatalogPageRow {
    std::uint32_t number = 0;  // from 0, in the ordered, filtered list
    CatalogRow row;
};
struct CatalogPage {
    std::uint32_t listSize = 0;  // the rows that pass the filters
    std::uint32_t matched = 0;   // of them, those the search finds (listSize without search)
    std::vector<CatalogPageRow> rows;
};

struct ConfigurationType {
    Guid id;
    ConfigurationTypeKind kind = ConfigurationTypeKind::Catalog;
    WString name;      // the configuration object's name, e.g. "Products"
    WString fullName;  // the type's name, e.g. "CatalogRef.Products"
    LanguageTexts presentations;
    std::vector<WString> attributes;       // catalogs and documents
    std::vector<EnumerationValue> values;  // enumerations, in their order
    WString view;                          // empty: the type has no view
    std::vector<CatalogRow> rows;          // catalogs: the rows the infobase holds

    WString kindName() const { return WString(host::kindName(kind)); }
    WString presentation(std::u16string_view language) const { return textInLanguage(presentations, language); }
};

// A parameter of a module method: passed by value unless `byReference`;
// `defaultValue` (an expression) makes it one the caller may leave out.
struct ModuleParameterDescription {
    WString name;
    bool byReference = false;
    std::optional<WString> defaultValue;
};

// A method of a common module. Its body is one expression over the
// parameters (literals, names, operators and a few functions); `assignments`
// (parameter name, expression) are evaluated first, each result stored in
// its by-reference parameter. A method without `isFunction` returns nothing.
struct ModuleMethodDescription {
    WString name;
    std::vector<ModuleParameterDescription> parameters;
    WString body;
    std::vector<std::pair<WString, WString>> assignments;
    bool isFunction = true;
    bool exported = true;
    WString directive;  // "AtServer", "AtClient" or empty
};

// A common module of the configuration: its id, its name, where it is built
// (`client`: for the clients, `server`: on the server, `serverCall`: its
// exported server methods may be called by the clients) and its methods.
struct CommonModuleDescription {
    Guid id;
    WString name;
    bool client = false;
    bool server = true;
    bool serverCall = false;
    std::vector<ModuleMethodDescription> methods;
    WString source;  // the module's text, lines separated by LF
};

// A file the description names beside itself: its path relative to the
// description's directory, as written, and its bytes, read with the description.
struct DescribedFile {
    WString path;
    std::string bytes;
};

// An element of a managed form: its name (unique in the form), its kind
// ("group", "field", "table", "button", "decoration"), its title, the
// attribute path it shows (fields and tables), its children and its
// picture (a PNG, GIF, JPEG or SVG file).
struct FormElementDescription {
    WString name;
    WString kind;
    LanguageTexts titles;
    WString dataPath;
    std::vector<FormElementDescription> children;
    std::optional<DescribedFile> picture = std::nullopt;
};

// An attribute of a managed form: its name and its type ("String",
// "Number", "Boolean", "Date", "Table" (rows of the form's list),
// "DynamicList" and "ObjectList" (lists over the rows of the form's owner
// catalog, read from the infobase page by page) or a
// type's full name, "CatalogRef.Products").
// An item of a graphical scheme: its name and rectangle.
struct SchemeItemDescription {
    WString name;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct FormAttributeDescription {
    WString name;
    WString type;
    LanguageTexts titles;
    // The data of chart-like attributes: a chart's series ("series"), a
    // graphical scheme's items ("items"), the geographical scheme of the
    // configuration a scheme shows ("scheme").
    std::vector<double> series;
    std::vector<SchemeItemDescription> items;
    WString geoScheme;
    // A formatted document's JSON form ("FormattedDocument"), its pictures' bytes inline.
    core::NString document;
};

// A managed form of the configuration: its id, its name ("Products.ListForm"),
// the type it belongs to, its kind ("list" or "item"), its title, attributes,
// element tree, its layout (a text of the forms component) and its module,
// whose methods run like those of a common module (the directive AtServer
// marks the server methods a client may call).
struct FormDescription {
    Guid id;
    WString name;
    Guid ownerType;
    WString kind;
    LanguageTexts titles;
    std::vector<FormAttributeDescription> attributes;
    std::vector<FormElementDescription> elements;
    WString layout;
    CommonModuleDescription module;
};

// The command interface of a configuration. Commands, handlers, sections,
// navigation points and function menus have fixed UUIDs and unique names.
// A command may run a server method of a common module (`module`, `method`)
// and is seen and run by the users of the roles it names (none: by all).
struct CmiCommandDescription {
    Guid id;
    WString name;
    LanguageTexts titles;
    WString url;                 // the address the client finds it under; empty: none
    WString shortcut;            // "Ctrl+Shift+N" and the like; empty: none
    WString module;              // a common module's name; empty: no server method
    WString method;
    Guid handler{};              // the handler the command runs on the client; null: none
    std::vector<WString> roles;
    WString functionalOption;    // shown only while this option is true; empty: always
};
// A handler of commands: the client-module methods it runs.
struct CmiHandlerDescription {
    Guid id;
    WString name;
    std::vector<std::pair<WString, WString>> entries;  // (common module name, method)
};
// A navigation point of a section: its title and the commands it lists.
struct CmiPointDescription {
    Guid id;
    WString name;
    LanguageTexts titles;
    std::vector<Guid> commands;
};
struct CmiSectionDescription {
    Guid id;
    WString name;
    LanguageTexts titles;
    Guid handler{};  // the handler of the section's page; null: none
    std::vector<CmiPointDescription> points;
};
struct CmiFunctionMenuDescription {
    Guid id;
    WString name;
    LanguageTexts titles;
    std::vector<Guid> commands;
};
// A functional option: its name, the type of its value ("Boolean",
// "Number", "String") and the value the infobase starts with.
struct FunctionalOptionDescription {
    WString name;
    WString type;
    WString value;
};
struct CommandInterfaceDescription {
    Guid startSection{};  // the section of the start page; null: the first
    std::vector<WString> roles;  // the roles commands and users name
    std::vector<CmiSectionDescription> sections;
    std::vector<CmiCommandDescription> commands;
    std::vector<CmiHandlerDescription> handlers;
    std::vector<CmiFunctionMenuDescription> functionMenus;
    std::vector<FunctionalOptionDescription> functionalOptions;
};

// A file the infobase keeps for download, seeded into its database: the
// object it belongs to (a type's name), its kind (the object's collection of
// files, e.g. "Pictures"), its name and number (each unique within the owner
// and kind) and its MIME type.
struct InfoBaseFileDescription {
    WString owner;
    WString kind;
    WString name;
    std::int64_t number = 0;
    WString mimeType;
    DescribedFile file;
};

// A help page of the configuration: an HTML file found by its name.
struct HelpPageDescription {
    WString name;
    LanguageTexts titles;
    DescribedFile file;
};

// A report of the configuration: the catalog it reports on (its fields are
// the catalog's attributes) and the settings it starts with.
struct ReportSettingsOrder {
    WString field;
    bool descending = false;
};
struct ReportSettingsFilter {
    WString field;
    WString comparison;
    WString value;
};
struct ReportDescription {
    WString name;
    WString catalog;
    LanguageTexts titles;
    std::vector<WString> selection;
    std::vector<ReportSettingsOrder> order;
    std::vector<ReportSettingsFilter> filter;
};

// An external data source of the configuration, found by its name
// (compared without regard to case).
struct ExternalDataSourceDescription {
    WString name;
    LanguageTexts titles;
};

// A point of a geographical scheme, in the scheme's coordinates.
struct GeoPoint {
    double x = 0;
    double y = 0;
};

// A named area of a geographical scheme: a polygon of at least three
// points, or a bounding box (its polygon then holds the corners
// left-bottom and right-top).
struct GeoSchemeAreaDescription {
    WString name;
    bool box = false;
    std::vector<GeoPoint> points;
};

// A geographical scheme of the configuration: named areas in their order.
struct GeoSchemeDescription {
    WString name;
    LanguageTexts titles;
    std::vector<GeoSchemeAreaDescription> areas;
};

// A picture of the configuration's picture collection: its composite id
// (type and object), name and file.
struct PictureDescription {
    std::int32_t type = 0;
    Guid id;
    WString name;
    DescribedFile file;
};

struct ApplicationConfiguration {
    WString name, synonym, version, vendor, copyright;
    std::vector<ConfigurationType> types;  // in the description's order
    std::vector<CommonModuleDescription> commonModules;  // the member "modules", in the description's order
    std::vector<FormDescription> forms;                  // the member "forms", in the description's order
    CommandInterfaceDescription commandInterface;        // the member "commandInterface"
    std::vector<InfoBaseFileDescription> infoBaseFiles;  // the member "infobaseFiles"
    std::vector<HelpPageDescription> helpPages;          // the member "helpPages"
    std::vector<ReportDescription> reports;              // the member "reports"
    std::vector<ExternalDataSourceDescription> externalDataSources;  // the member "externalDataSources"
    std::vector<GeoSchemeDescription> geoSchemes;                    // the member "geoSchemes"
    std::vector<PictureDescription> pictures;                        // the member "pictures"
    std::int32_t compatibilityVersion = 80304;
    std::int32_t interfaceVariant = 8;
    // None when the description gives none.
    std::optional<RegionalSettings> regionalSettings;
    // The first 16 bytes of the SHA-256 of the canonical text of the types
    // (the "types" member without the catalogs' rows written back as
    // compact JSON, keys sorted).
    std::array<std::uint8_t, 16> typesDigest{};
    std::unordered_map<Guid, std::size_t> index;  // type id → position in `types`

    // The type of an id; null when the configuration has none.
    const ConfigurationType* findType(const Guid& typeId) const {
        const auto it = index.find(typeId);
        return it == index.end() ? nullptr : &types[it->second];
    }
    // The common module of an id; null when the configuration has none.
    const CommonModuleDescription* findCommonModule(const Guid& moduleId) const {
        for (const CommonModuleDescription& module : commonModules)
            if (module.id == moduleId) return &module;
        return nullptr;
    }

    // The form of an id, of a name (compared without regard to case); null when none.
    const FormDescription* findForm(const Guid& formId) const {
        for (const FormDescription& form : forms)
            if (form.id == formId) return &form;
        return nullptr;
    }
    const FormDescription* findFormByName(std::u16string_view name) const {
        for (const FormDescription& form : forms)
            if (form.name.equalsNoCase(name)) return &form;
        return nullptr;
    }

    // The report of a name (compared without regard to case); null when none.
    const ReportDescription* findReport(std::u16string_view name) const {
        for (const ReportDescription& report : reports)
            if (report.name.equalsNoCase(name)) return &report;
        return nullptr;
    }
    // The external data source, the geographical scheme of a name (compared
    // without regard to case); null when none.
    const ExternalDataSourceDescription* findExternalDataSource(std::u16string_view name) const {
        for (const ExternalDataSourceDescription& source : externalDataSources)
            if (source.name.equalsNoCase(name)) return &source;
        return nullptr;
    }
    const GeoSchemeDescription* findGeoScheme(std::u16string_view name) const {
        for (const GeoSchemeDescription& scheme : geoSchemes)
            if (scheme.name.equalsNoCase(name)) return &scheme;
        return nullptr;
    }

    // The digest of a canonical text of types (the host services implement both).
    static std::array<std::uint8_t, 16> digestOfTypes(std::string_view canonicalText);
    // A configuration without description: no texts, no types (whose canonical text is "[]").
    static std::shared_ptr<const ApplicationConfiguration> empty();
};

// Answered by an infobase context that reads a configuration description.
struct IApplicationConfigurationSource : core::IUnknown {
    static constexpr Guid iid = core::guid("E6109176-6D39-426F-90FD-7F4D6809BFB7");
    virtual std::shared_ptr<const ApplicationConfiguration> getApplicationConfiguration() = 0;
};

// The configurations of the infobases open in the process (a process
// service of the infobase component): what the runtime makes type objects
// and type names from, by type id.
struct IApplicationConfigurations : core::IUnknown {
    static constexpr Guid iid = core::guid("0B7E3F52-9C41-4D86-A2E5-71F8C3D9B604");
    static constexpr Guid clsid = core::guid("8D24A6C1-3F57-4B09-9E6A-C5B17D2E0F83");
    // The configuration, among those of the infobases open in the process,
    // that has a type of the id; null when none has.
    virtual std::shared_ptr<const ApplicationConfiguration> configurationOfType(const Guid& typeId) = 0;
};

}  // namespace host

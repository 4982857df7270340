// What the application runtime gives the dynamic-list resource: the records
// of its documents and their serializer (ICallSerializers::getDynamicListSerializer),
// the dynamic-list service that reads and keeps the lists of open forms,
// the table-name service, the user-interface data an object may carry, and
// the objects an empty settings-source parameter is built from.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "components/Kebo.h"
#include "components/Xml.h"
#include "core/Component.h"
#include "core/Strings.h"
#include "host/Application.h"
#include "host/ApplicationConfiguration.h"
#include "host/Desktop.h"

namespace host {

using core::NString;

// The rows a query answers when it names no count, and the most it may ask.
inline constexpr std::uint32_t kDynamicListDefaultCount = 20;
inline constexpr std::uint32_t kDynamicListMaxCount = 1000;

// What a list keeps between queries: the order of its rows and the filters
// every row it shows passes.
struct DynamicListSettings {
    std::vector<CatalogOrder> order;
    std::vector<CatalogFilter> filters;
};

// A query of one fragment of a list. The list is the object reached from
// the context object (the one registered under `name`) by the attribute
// names of `path`.
struct DynamicListQueryRequest {
    ComPtr<core::IUnknown> contextObject;
    NString name;
    std::vector<WString> path;
    std::uint32_t offset = 0;  // of the first row answered
    std::uint32_t count = kDynamicListDefaultCount;
    std::vector<CatalogOrder> order;     // this query's order; empty: the list's own
    std::vector<CatalogFilter> filters;  // in addition to the list's own
    std::optional<CatalogFilter> search;
    bool withSettings = true;  // the answer also tells the list's settings
};

// The settings a list keeps from now on, for the list named as in a query.
struct DynamicListSaveRequest {
    ComPtr<core::IUnknown> contextObject;
    NString name;
    std::vector<WString> path;
    DynamicListSettings settings;
};

// One fragment of a list: its rows with their place in the list, the
// attributes each row has, and the settings the list keeps.
struct DynamicListQueryResult {
    std::vector<WString> attributes;
    std::uint32_t listSize = 0;  // the rows that pass the filters
    std::uint32_t matched = 0;   // of them, those the search finds
    std::vector<CatalogPageRow> rows;
    DynamicListSettings settings;
};

// The table a tableInfo request names: "Catalog.Products", "Document.Invoice".
struct TableInfoRequest {
    WString table;
};

// The categories of tables: the kinds of configuration types that keep rows.
inline constexpr std::uint32_t kTableCategoryCatalog = 1;
inline constexpr std::uint32_t kTableCategoryDocument = 2;

// Reads and writes the dynamic-list documents. Readers stand on the body's
// root element, or before it; writers write into the open root element. A
// malformed body raises the reader's or Kebo's exception.
struct IDynamicListSerializer : core::IUnknown {
    static constexpr Guid iid = core::guid("6B0C3E87-1D94-4A5F-9E26-D8471F2C5A93");
    using Factory = IDataObjectFactory;
    using Reader = xml2::IXmlReader;
    using Writer = xml2::IXmlWriter;
    using Context = kebo::IKeboSerializationContext;

    // With `locate`, the context object is looked up by the request's name
    // through the IContextObjectResolver the reading context holds (null
    // when it names none, or without a resolver).
    virtual void readQueryRequest(Factory*, Reader*, Context*, DynamicListQueryRequest& request, bool locate) = 0;
    virtual void writeQueryAnswer(Factory*, Writer*, Context*, const DynamicListQueryResult& result,
                                  bool withSettings) = 0;
    // `presentation`: the answer's text is the table's presentation rather than its name.
    virtual void readTableInfoRequest(Factory*, Reader*, Context*, TableInfoRequest& request, bool& presentation) = 0;
    // Writes the whole document, root element included.
    virtual void writeTableInfo(Factory*, Writer*, Context*, const Guid& typeId, std::uint32_t category,
                                const Guid& listFormId, bool known, const WString& text) = 0;
    // The context object is located as for a query.
    virtual void readSaveSettingsRequest(Factory*, Reader*, Context*, DynamicListSaveRequest& request) = 0;
};

// The dynamic lists of the open forms (made by class id for each use).
struct IDynamicListService : core::IUnknown {
    static constexpr Guid iid = core::guid("A29C1650-BF48-401D-B882-D746D996B667");
    static constexpr Guid clsid = core::guid("C2522889-2FF9-4969-852F-2E054B1D20CB");
    // Fills the result with the fragment the request asks of its list.
    // `selection` and `group` name a current row and an expanded group,
    // `keys` receives the keys of the rows answered, `refresh` rereads rows
    // a list caches, `keepPosition` keeps the current row in the fragment.
    // A request that names no list raises core::IllegalArgumentException.
    virtual void getData(const DynamicListQueryRequest& request, DynamicListQueryResult& result,
                         core::IUnknown* selection, core::IUnknown* group, bool expandGroups, std::vector<Value>& keys,
                         bool refresh, bool keepPosition) = 0;
    // The list keeps the request's settings for the queries after it.
    virtual void saveSettings(const DynamicListSaveRequest& request) = 0;
};

// Table identities and names of the calling thread's infobase (a process service).
struct ITableNameService : core::IUnknown {
    static constexpr Guid iid = core::guid("097BA080-7823-4C91-8FEC-8099723D87F3");
    // The name of the table of the type in the category (0: any); empty when none.
    virtual void getTableName(WString& name, const Guid& typeId, std::uint32_t category) = 0;
    // The table the request names: its type, category, list form and
    // whether it is known; the text is its name, or with `presentation` its
    // presentation in the session's language.
    virtual void getTableInfo(const TableInfoRequest& request, Guid& typeId, std::uint32_t& category, Guid& listFormId,
                              bool& known, bool presentation, WString& text) = 0;
};

// User-interface data of an object (colours, fonts of its appearance): the
// object yields a host, whose provider answers the data object, or null
// when the object has none.
struct IUiHostSource : core::IUnknown {
    static constexpr Guid iid = core::guid("4F7A2D19-8C3B-4E60-A5D1-92E6B0C47F38");
    virtual void getUiHost(ComPtr<core::IUnknown>& host) = 0;
};
struct IUiHost : core::IUnknown {
    static constexpr Guid iid = core::guid("D83E6B52-1A07-4C9F-B4E8-3F25C9A06D71");
    virtual ComPtr<core::IUnknown> getUiProvider() = 0;
};
struct IUiProvider : core::IUnknown {
    static constexpr Guid iid = core::guid("2A95C7E0-6F13-4B8D-9C42-E0D7168B3A5F");
    virtual ComPtr<core::IUnknown> getUiObject() = 0;
};

// --- the settings source of a list form --------------------------------------

// The parts of the data composition a settings source holds: a schema, its
// settings and their composer (each made by its class id; they name their kind).
struct IDataCompositionPart : core::IUnknown {
    static constexpr Guid iid = core::guid("9E1B47C3-52D8-4F06-8A3C-7D6E05B29F14");
    static constexpr Guid schemaClsid = core::guid("5C8D2E71-0A46-4B93-B7F1-3E9C62D84A05");
    static constexpr Guid settingsClsid = core::guid("E2473B96-8D15-4C0A-9F6E-1B58A3C7D240");
    static constexpr Guid composerClsid = core::guid("71B6F0A4-C329-4E85-AD17-6F0E4B9258C3");
    virtual WString partKind() = 0;  // "schema", "settings", "composer"
};

// Where the settings of a list come from: its kind, owner and name, its
// composer, settings and schema, the key of the stored variant and its two
// numbers, the names of the user's settings items, and whether the standard
// settings are used.
struct ISettingsSource : core::IUnknown {
    static constexpr Guid iid = core::guid("B4D9E682-37A1-4C5F-8E03-A6F21C7D9B48");
    static constexpr Guid clsid = core::guid("0F3C8A57-E6B2-4D19-9A74-52C8E1B06F3D");
    // The kind of the settings source of a dynamic list.
    static constexpr std::int32_t kDynamicListKind = 3;
    virtual void initialize(std::int32_t kind, core::IUnknown* owner, const WString& name, core::IUnknown* composer,
                            core::IUnknown* settings, const Guid& variantKey, std::int32_t first,
                            std::int32_t second, const std::vector<WString>& items, core::IUnknown* schema,
                            bool standardSettings) = 0;
};

// The user settings items of a source (made by class id); it lists their names.
struct IUserSettingsItems : core::IUnknown {
    static constexpr Guid iid = core::guid("C61E5B08-94D7-4A3F-B2C9-8E07D14F6A52");
    static constexpr Guid clsid = core::guid("3D7F9C24-B185-4E6A-8D30-F4A2B96C1E07");
    virtual void listItems(std::vector<WString>& names) = 0;
};

// Makes the parameter a settings form is created with (made by class id).
struct ISettingsSourceParamFactory : core::IUnknown {
    static constexpr Guid iid = core::guid("8A2F6D13-C7E9-4B50-94A1-D3E85C0F7B26");
    static constexpr Guid clsid = core::guid("E9B40C75-2A6D-4F18-B3E7-C15A8D92F640");
    virtual ComPtr<core::IUnknown> createParam(bool empty) = 0;
};

// The parameter itself: whether it is new, the key of the form it is for,
// the settings source and its user settings items. It writes itself as a
// data object (host::IDataObjectContent).
struct ISettingsSourceFormCreationParam : core::IUnknown {
    static constexpr Guid iid = core::guid("00AA9173-9457-4688-96B7-A10B5DF5C167");
    virtual void initialize(bool isNew, const Guid& formKey, core::IUnknown* source, core::IUnknown* items) = 0;
};

// A value that writes itself as a data object: its type name and its
// content into the element the writer has open.
struct IDataObjectContent : core::IUnknown {
    static constexpr Guid iid = core::guid("5B83E0D6-1F49-4C27-A6B8-E4D93C02F71A");
    virtual WString dataTypeName() = 0;
    virtual void writeContent(xml2::IXmlWriter* writer, const WString& namespaceUri) = 0;
};

}  // namespace host

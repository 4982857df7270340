// Table identities and names of the stand-in runtime: the catalogs and
// documents of the configuration of the calling thread's infobase (the
// runtime environment's current context), else of the infobase open in the
// process that has the type. A table is named by its kind and its type's
// name, "Catalog.Products"; its identity is the type id with the category
// of its kind; its list form is the form of the type of kind "list".
#include "DynamicListData.h"
#include "PlatformServices.h"
#include "host/ApplicationConfiguration.h"

namespace host {

namespace {

struct TableKind {
    ConfigurationTypeKind kind;
    std::uint32_t category;
    std::u16string_view prefix;
};
constexpr TableKind kTableKinds[] = {
    {ConfigurationTypeKind::Catalog, kTableCategoryCatalog, u"Catalog."},
    {ConfigurationTypeKind::Document, kTableCategoryDocument, u"Document."},
};

const TableKind* tableKindOf(const ConfigurationType& type) {
    for (const TableKind& kind : kTableKinds)
        if (kind.kind == type.kind) return &kind;
    return nullptr;
}

WString tableNameOf(const TableKind& kind, const ConfigurationType& type) { return WString(kind.prefix) + type.name; }

class TableNameService final : public core::Counted<ITableNameService> {
public:
    explicit TableNameService(core::RODE_Process& process) : process_(process) {}

    void getTableName(WString& name, const Guid& typeId, std::uint32_t category) override {
        name.clear();
        const auto configuration = configurationOf(typeId);
        const ConfigurationType* type = configuration ? configuration->findType(typeId) : nullptr;
        const TableKind* kind = type ? tableKindOf(*type) : nullptr;
        if (!kind || (category != 0 && category != kind->category)) return;
        name = tableNameOf(*kind, *type);
    }

    void getTableInfo(const TableInfoRequest& request, Guid& typeId, std::uint32_t& category, Guid& listFormId,
                      bool& known, bool presentation, WString& text) override {
        typeId = Guid();
        category = 0;
        listFormId = Guid();
        known = false;
        text.clear();
        WString language = u"en";
        const auto configuration = currentConfiguration(&language);
        if (!configuration) return;
        for (const ConfigurationType& type : configuration->types) {
            const TableKind* kind = tableKindOf(type);
            if (!kind || !tableNameOf(*kind, type).equalsNoCase(request.table)) continue;
            typeId = type.id;
            category = kind->category;
            // The type's list form is its first one: a type may have further forms of the kind.
            for (const FormDescription& form : configuration->forms)
                if (form.ownerType == type.id && form.kind == u"list" && listFormId.isNull()) listFormId = form.id;
            known = true;
            text = presentation ? type.presentation(language) : tableNameOf(*kind, type);
            return;
        }
    }

private:
    // The configuration of the thread's infobase, and its session's language.
    std::shared_ptr<const ApplicationConfiguration> currentConfiguration(WString* language = nullptr) {
        auto* environment = process_.queryService<IRuntimeEnvironment>();
        const ComPtr<IInfoBaseContext> context = environment ? environment->getCurrentInfoBaseContext() : nullptr;
        const auto source = core::query<IApplicationConfigurationSource>(context.get());
        if (!source) return nullptr;
        if (language) context->getLanguageSetting(*language);
        return source->getApplicationConfiguration();
    }
    std::shared_ptr<const ApplicationConfiguration> configurationOf(const Guid& typeId) {
        auto configuration = currentConfiguration();
        if (configuration && configuration->findType(typeId)) return configuration;
        auto* configurations = process_.queryService<IApplicationConfigurations>();
        return configurations ? configurations->configurationOfType(typeId) : nullptr;
    }

    core::RODE_Process& process_;
};

}  // namespace

ComPtr<ITableNameService> createTableNameService(core::RODE_Process& process) {
    return core::makeObject<TableNameService, ITableNameService>(process);
}

}  // namespace host

// The dynamic list of an open form: the rows of the form's owner catalog as
// the infobase keeps them (IInfoBaseContext::queryCatalog), a fragment at a
// time, in the order and through the filters the list keeps. The list reads
// through the context the last call that reached its form attached; it keeps
// a reference to it, so that a context is never read after its call let it
// go (the object list does the same).
#include <algorithm>
#include <mutex>

#include "DynamicListData.h"
#include "FormLists.h"
#include "components/Kebo.h"
#include "coreqx/Counted.h"
#include "coreqx/PlatformTexts.h"

namespace host {

namespace {

class DynamicList final : public core::Counted<IFormList, IDynamicListData> {
public:
    DynamicList(std::shared_ptr<const ApplicationConfiguration> configuration, const ConfigurationType& catalog)
        : configuration_(std::move(configuration)), catalog_(catalog) {}

    void attach(IInfoBaseContext* context) override {
        ComPtr<IInfoBaseContext> previous(context);  // the one replaced, released outside the lock
        std::lock_guard lock(mutex_);
        context_.swap(previous);
    }

    void query(const DynamicListQueryRequest& request, DynamicListQueryResult& result) override {
        CatalogQuery query;
        query.catalog = catalog_.name;
        ComPtr<IInfoBaseContext> context;
        {
            std::lock_guard lock(mutex_);
            context = context_;
            query.order = settings_.order;
            query.filters = settings_.filters;
            result.settings = settings_;
        }
        if (!context)
            throw core::IllegalStateException(core::kPlatformModuleName, __LINE__, __FILE__, "the list is attached");
        if (!request.order.empty()) query.order = checkedOrder(request.order);
        for (const CatalogFilter& filter : checkedFilters(request.filters)) query.filters.push_back(filter);
        if (request.search) query.search = checkedFilters({*request.search}).front();
        query.offset = request.offset;
        query.limit = std::min(request.count == 0 ? kDynamicListDefaultCount : request.count, kDynamicListMaxCount);

        CatalogPage page;
        if (!context->queryCatalog(query, page))
            throw core::IllegalStateException(core::kPlatformModuleName, __LINE__, __FILE__, "the infobase keeps the catalog");
        result.attributes = catalog_.attributes;
        result.listSize = page.listSize;
        result.matched = page.matched;
        result.rows = std::move(page.rows);
    }

    void keepSettings(const DynamicListSettings& settings) override {
        DynamicListSettings checked{checkedOrder(settings.order), checkedFilters(settings.filters)};
        std::lock_guard lock(mutex_);
        settings_ = std::move(checked);
    }

private:
    // The catalog's spelling of an attribute; an empty name stays empty
    // (a filter over every attribute).
    WString attributeOf(const WString& name) const {
        if (name.empty()) return name;
        for (const WString& attribute : catalog_.attributes)
            if (attribute.equalsNoCase(name)) return attribute;
        throw kebo::KeboException(kebo::kValueNotReadable, u"the list has no attribute " + name);
    }
    std::vector<CatalogOrder> checkedOrder(std::vector<CatalogOrder> order) const {
        for (CatalogOrder& item : order) {
            if (item.attribute.empty())
                throw kebo::KeboException(kebo::kValueNotReadable, u"an order names no attribute");
            item.attribute = attributeOf(item.attribute);
        }
        return order;
    }
    std::vector<CatalogFilter> checkedFilters(std::vector<CatalogFilter> filters) const {
        for (CatalogFilter& filter : filters) filter.attribute = attributeOf(filter.attribute);
        return filters;
    }

    const std::shared_ptr<const ApplicationConfiguration> configuration_;  // keeps the catalog alive
    const ConfigurationType& catalog_;
    std::mutex mutex_;
    ComPtr<IInfoBaseContext> context_;  // guarded by mutex_
    DynamicListSettings settings_;                                     // guarded by mutex_
};

}  // namespace

ComPtr<core::IUnknown> createDynamicList(std::shared_ptr<const ApplicationConfiguration> configuration,
                                         const ConfigurationType& catalog, const FormAttributeDescription&) {
    const ComPtr<IFormList> list = core::makeObject<DynamicList, IFormList>(std::move(configuration), catalog);
    return ComPtr<core::IUnknown>(list.get());
}

}  // namespace host

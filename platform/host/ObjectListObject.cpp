// The object list of a form attribute: the rows of the form's owner catalog,
// read through the infobase context of the call that reached the form, in
// the order the list was last sorted in. A row's number is its place in the
// list as sorted now; a search finds rows whose attributes contain the
// value's text (letter case aside), and its entries are the rows' numbers.
#include <algorithm>
#include <mutex>

#include "FormLists.h"
#include "PlatformServices.h"
#include "components/Kebo.h"
#include "coreqx/Counted.h"
#include "host/ObjectLists.h"

namespace host {

namespace {

// Sorting by more fields than this is refused.
constexpr std::size_t kMaxSortFields = 16;

[[noreturn]] void refuse(const WString& fault) { throw kebo::KeboException(kebo::kValueNotReadable, fault); }

// The direction a sort text names: "asc", "desc" or none (the default given).
bool descendingOf(const WString& text, bool otherwise) {
    const WString word = text.trimmed();
    if (word.empty()) return otherwise;
    if (word.equalsNoCase(u"asc")) return false;
    if (word.equalsNoCase(u"desc")) return true;
    refuse(u"a sort direction is \"asc\" or \"desc\": " + word);
}

class ObjectList final : public core::Counted<IObjectList, IContextObject, IFormList, IObjectListRows> {
public:
    explicit ObjectList(const ConfigurationType& catalog) : catalog_(catalog.name), attributes_(catalog.attributes) {}

    // IFormList: the context is held, so that a list never reads through a
    // context its call has let go.
    void attach(IInfoBaseContext* context) override {
        std::lock_guard lock(mutex_);
        context_ = ComPtr<IInfoBaseContext>(context);
    }

    // IContextObject: a list has no children.
    ComPtr<core::IUnknown> getChild(std::uint32_t) override { return nullptr; }
    void sync() override {}

    // IObjectList
    void sortRows(const std::vector<WString>& fields, const WString& text) override {
        if (fields.size() > kMaxSortFields) refuse(u"too many sort fields");
        const bool descending = descendingOf(text, false);
        std::vector<CatalogOrder> order;
        for (const WString& field : fields) {
            const WString trimmed = field.trimmed();
            const std::size_t blank = std::min(trimmed.find(u' '), trimmed.size());
            const WString name = trimmed.substr(0, blank);
            const WString direction = trimmed.substr(blank);
            order.push_back(CatalogOrder{attributeNamed(name), descendingOf(direction, descending)});
        }
        std::lock_guard lock(mutex_);
        order_ = std::move(order);
    }

    RowNumbers findRows(const SearchSettings&, core::IValue* value, bool first) override {
        const CatalogPage page = search(value, first ? 1 : 0);
        RowNumbers rows;
        rows.reserve(page.rows.size());
        for (const CatalogPageRow& row : page.rows) rows.push_back(row.number);
        return rows;
    }

    // Every row found is an entry; none is answered before it is fetched.
    RowNumbers searchRows(const SearchSettings&, core::IValue* value, FoundEntries& entries) override {
        const CatalogPage page = search(value, 0);
        entries.clear();
        entries.reserve(page.rows.size());
        for (const CatalogPageRow& row : page.rows) entries.push_back(FoundEntry{row.number, row.row.ref});
        return {};
    }

    // The entries' rows that the list still has.
    RowNumbers fetchFoundRows(const SearchSettings&, core::IValue*, const std::vector<std::uint32_t>& entryIds) override {
        const std::uint32_t size = read(sizeQuery()).listSize;
        RowNumbers rows;
        for (const std::uint32_t id : entryIds)
            if (id < size) rows.push_back(id);
        return rows;
    }

    // IObjectListRows: one read of the span the numbers cover.
    std::uint32_t rowsAt(const std::vector<std::uint32_t>& numbers, std::vector<CatalogPageRow>& rows) override {
        rows.clear();
        if (numbers.empty()) return read(sizeQuery()).listSize;
        const auto [low, high] = std::minmax_element(numbers.begin(), numbers.end());
        CatalogQuery span;
        span.offset = *low;
        span.limit = *high - *low + 1;  // 0 past the last number: every row from the first
        const CatalogPage page = read(std::move(span));
        for (const std::uint32_t number : numbers)
            if (number - *low < page.rows.size()) rows.push_back(page.rows[number - *low]);
        return page.listSize;
    }

private:
    // A query of one row: its page tells the list's size.
    static CatalogQuery sizeQuery() {
        CatalogQuery query;
        query.limit = 1;
        return query;
    }

    const WString& attributeNamed(const WString& name) const {
        for (const WString& attribute : attributes_)
            if (attribute.equalsNoCase(name)) return attribute;
        refuse(u"the list has no attribute " + name);
    }

    CatalogPage search(core::IValue* value, std::uint32_t limit) {
        CatalogQuery query;
        query.search = CatalogFilter{WString(), value ? value->getTextValue() : WString()};
        query.limit = limit;
        return read(std::move(query));
    }

    // The query over the catalog in the list's order.
    CatalogPage read(CatalogQuery query) {
        ComPtr<IInfoBaseContext> context;
        {
            std::lock_guard lock(mutex_);
            context = context_;
            query.order = order_;
        }
        if (!context) throw core::IllegalStateException(kPlatformModuleName, __LINE__, __FILE__, "list attached");
        query.catalog = catalog_;
        CatalogPage page;
        if (!context->queryCatalog(query, page)) return CatalogPage{};
        return page;
    }

    const WString catalog_;
    const std::vector<WString> attributes_;
    std::mutex mutex_;
    ComPtr<IInfoBaseContext> context_;  // guarded by mutex_
    std::vector<CatalogOrder> order_;   // guarded by mutex_
};

}  // namespace

ComPtr<core::IUnknown> createObjectList(std::shared_ptr<const ApplicationConfiguration>, const ConfigurationType& catalog,
                                        const FormAttributeDescription&) {
    return ComPtr<core::IUnknown>(static_cast<IObjectList*>(core::makeObject<ObjectList, IObjectList>(catalog).get()));
}

}  // namespace host

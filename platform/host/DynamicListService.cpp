// The dynamic-list service of the stand-in runtime: a request's context
// object is an open form, its path the name of one of the form's
// attributes of type "DynamicList"; the list that attribute holds answers
// the fragment and keeps the settings. The demo's lists have no current row,
// groups or caches: the arguments about them change nothing.
#include "DynamicListData.h"
#include "FormLists.h"
#include "OpenForms.h"
#include "PlatformServices.h"
#include "components/Kebo.h"
#include "host/Modules.h"

namespace host {

namespace {

// A request that names no list of its form is not one the runtime can read.
[[noreturn]] void raiseNoList(const WString& fault) { throw kebo::KeboException(kebo::kValueNotReadable, fault); }

ComPtr<IDynamicListData> listOf(core::IUnknown* contextObject, const std::vector<WString>& path) {
    const auto form = core::query<IOpenForm>(contextObject);
    const auto children = core::query<IContextObject>(contextObject);
    if (!form || !children) raiseNoList(u"the request names no open form");
    if (path.size() != 1) raiseNoList(u"a dynamic list is an attribute of its form");
    const std::vector<FormAttributeDescription>& attributes = form->description().attributes;
    for (std::uint32_t index = 0; index < attributes.size(); ++index) {
        if (!attributes[index].name.equalsNoCase(path.front())) continue;
        if (attributes[index].type != kDynamicListType) break;
        if (auto list = core::query<IDynamicListData>(children->getChild(index).get())) return list;
        break;
    }
    raiseNoList(u"the form has no dynamic list " + path.front());
}

class DynamicListService final : public core::Counted<IDynamicListService> {
public:
    void getData(const DynamicListQueryRequest& request, DynamicListQueryResult& result, core::IUnknown*,
                 core::IUnknown*, bool, std::vector<Value>& keys, bool, bool) override {
        const auto list = listOf(request.contextObject.get(), request.path);
        list->query(request, result);
        keys.clear();
        for (const CatalogPageRow& row : result.rows)
            keys.emplace_back(ComPtr<core::IUnknown>(core::create_text_value(core::to_string(row.row.ref))));
    }

    void saveSettings(const DynamicListSaveRequest& request) override {
        const auto list = listOf(request.contextObject.get(), request.path);
        list->keepSettings(request.settings);
    }
};

}  // namespace

core::Result createDynamicListService(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<DynamicListService>(outer, iid, out);
}

}  // namespace host

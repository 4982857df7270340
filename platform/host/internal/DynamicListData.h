// What the dynamic-list service asks of the dynamic lists of open forms
// (DynamicListObject.cpp): a fragment of rows and the settings they keep.
#pragma once
#include "core/Component.h"
#include "host/DynamicLists.h"

namespace host {

struct IDynamicListData : core::IUnknown {
    static constexpr Guid iid = core::guid("F1A63C08-5D92-4E7B-8B14-C07E3A69D2F5");
    // The fragment the request asks for, in the list's order and through its
    // filters unless the request gives its own, read through the context the
    // calling thread attached last. core::IllegalStateException when the
    // thread attached none; kebo::KeboException (kValueNotReadable: the
    // request's fault) for an attribute the list's catalog lacks.
    virtual void query(const DynamicListQueryRequest& request, DynamicListQueryResult& result) = 0;
    // Keeps the settings for the queries after it; an attribute the catalog
    // lacks raises as for a query and keeps the settings as they were.
    virtual void keepSettings(const DynamicListSettings& settings) = 0;
};

// The serializer of the dynamic-list documents (DynamicListSerializer.cpp).
ComPtr<IDynamicListSerializer> createDynamicListSerializer();
// A new dynamic-list service for each creation by class id (DynamicListService.cpp).
core::Result createDynamicListService(core::IUnknown* outer, const Guid& iid, void** out);
// The table names of the calling thread's infobase (TableNameService.cpp).
ComPtr<ITableNameService> createTableNameService(core::RODE_Process& process);
// The objects of a settings source, each made by its class id (SettingsSourceObjects.cpp).
core::Result createDataCompositionSchema(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createDataCompositionSettings(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createDataCompositionComposer(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createSettingsSource(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createUserSettingsItems(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createSettingsSourceParamFactory(core::IUnknown* outer, const Guid& iid, void** out);

}  // namespace host

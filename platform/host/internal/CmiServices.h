// The command interface's serializer and services of the application
// runtime (platform/host/Cmi*.cpp), and what the function-menu fragment
// holds for the serializer that writes it.
#pragma once
#include <vector>

#include "core/Component.h"
#include "host/CommandInterface.h"

namespace host {

// What a function-menu fragment of the menu service holds: the menu's id
// (the null UUID for a filtered menu), the filter, the menu's title and its
// commands in order.
struct CmiMenuContent {
    Guid menuId{};
    WString filter;
    WString title;
    std::vector<CommandInfoData> commands;
};

// The fragment object's view of its content (the serializer reads it).
struct ICmiMenuContent : core::IUnknown {
    static constexpr Guid iid = core::guid("2B7E4D90-5C13-4A86-9F27-E0D81B6C3A45");
    virtual const CmiMenuContent& content() = 0;
};

ComPtr<ICmiMenuFragment> createCmiMenuFragment(CmiMenuContent content);

// Instance creators of the services made by class id.
core::Result createCmiStartDataService(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createCmiCommandService(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createCmiEvalService(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createCmiFuncMenuService(core::IUnknown* outer, const Guid& iid, void** out);
// The function panel (a process service).
ComPtr<ICmiFuncPanelService> createCmiFuncPanelService();

}  // namespace host

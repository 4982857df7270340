// The lists an open form holds: each attribute of type "DynamicList" or
// "ObjectList" stands for the rows of the form's owner catalog, which the
// list reads through the infobase context of the call that reached its
// form. The form is the lists' named-object provider: its attach hands each
// list the context, and its IContextObject::getChild answers the list of an
// attribute by the attribute's position in the form's description.
#pragma once
#include <memory>
#include <string_view>
#include <vector>

#include "core/Component.h"
#include "host/ApplicationConfiguration.h"
#include "host/InfoBase.h"

namespace host {

inline constexpr std::u16string_view kDynamicListType = u"DynamicList";
inline constexpr std::u16string_view kObjectListType = u"ObjectList";

struct IFormList : core::IUnknown {
    static constexpr Guid iid = core::guid("9B41D7E2-3C58-4A06-8F1D-6E2A0C95B374");
    // The context of the call now reaching the list; the list reads through
    // it until the next call attaches another.
    virtual void attach(IInfoBaseContext* context) = 0;
};

// The rows of an object list as its fragments send them.
struct IObjectListRows : core::IUnknown {
    static constexpr Guid iid = core::guid("2C7F4E19-86B3-4D0A-9E52-B1A83D6C7F40");
    // The rows at the numbers (in the list as sorted now), in the numbers'
    // order; a number past the list's end gives none. Answers the list's size.
    virtual std::uint32_t rowsAt(const std::vector<std::uint32_t>& numbers, std::vector<CatalogPageRow>& rows) = 0;
};

// A dynamic list over the catalog's rows (DynamicListObject.cpp); it answers IFormList.
ComPtr<core::IUnknown> createDynamicList(std::shared_ptr<const ApplicationConfiguration> configuration,
                                         const ConfigurationType& catalog, const FormAttributeDescription& attribute);
// An object list over the catalog's rows (ObjectListObject.cpp); it answers IFormList.
ComPtr<core::IUnknown> createObjectList(std::shared_ptr<const ApplicationConfiguration> configuration,
                                        const ConfigurationType& catalog, const FormAttributeDescription& attribute);

}  // namespace host

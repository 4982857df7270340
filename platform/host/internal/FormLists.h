// The lists an open form holds: each attribute of type "DynamicList" or
// "ObjectList" stands for the rows of the form's owner catalog, which the
// list reads through the infobase context of the call that reached its
// form. The form is the lists' named-object provider: its attach hands each
// list the context, and its IContextObject::getChild answers the list of an
// attribute by the attribute's position in the form's description.
#pragma once
#include <memory>
#include <string_view>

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

// A dynamic list over the catalog's rows (DynamicListObject.cpp); it answers IFormList.
ComPtr<core::IUnknown> createDynamicList(std::shared_ptr<const ApplicationConfiguration> configuration,
                                         const ConfigurationType& catalog, const FormAttributeDescription& attribute);
// An object list over the catalog's rows (ObjectListObject.cpp); it answers IFormList.
ComPtr<core::IUnknown> createObjectList(std::shared_ptr<const ApplicationConfiguration> configuration,
                                        const ConfigurationType& catalog, const FormAttributeDescription& attribute);

}  // namespace host

// The open forms of the stand-in forms component, as its serializer and its
// operations see them. An open form is one seance's: it lives in the
// seance's storage (ISettingsStorage) under its reference for as long as
// the seance lives, or until the client reports it closed.
#pragma once
#include <map>
#include <memory>
#include <vector>

#include "core/Component.h"
#include "host/ApplicationConfiguration.h"
#include "host/Desktop.h"
#include "host/ManagedForms.h"

namespace host {

// Also answers IManagedForm (getReference), INamedObjectProvider (attach,
// currentObject: itself) and IContextObject.
struct IOpenForm : core::IUnknown {
    static constexpr Guid iid = core::guid("3B6E9D21-7F45-4C08-A1D3-5E2F8B7C9A60");
    // The form's description; it stays alive with the form.
    virtual const FormDescription& description() = 0;
    virtual std::shared_ptr<const ApplicationConfiguration> configuration() = 0;
    virtual CompositeID formId() = 0;
    // The instance's own identifier; its reference is "form/" and its text form.
    virtual Guid instanceId() = 0;
    // The object the form was opened for (the null UUID for none).
    virtual Guid objectId() = 0;
    // The values of the form's attributes, in the description's order of names.
    virtual std::map<WString, Value> attributeValues() = 0;
    virtual void setAttributeValue(const WString& name, const Value& value) = 0;
    // The element tree as it stands (elements can be moved).
    virtual std::vector<FormElementDescription> elements() = 0;
    virtual void setElements(std::vector<FormElementDescription> elements) = 0;
    // How often sync ran (the server syncs around the commands that touch the form).
    virtual std::uint32_t syncCount() = 0;
    // The user settings of the form's elements: element name, setting name,
    // value. A form that keeps none has none.
    using ElementSettings = std::map<WString, std::map<WString, WString>>;
    virtual ElementSettings elementSettings() { return {}; }
    virtual void setElementSettings(ElementSettings settings) { (void)settings; }
};

// The name an open form is kept under in its seance's storage: "form/" and
// the text form of its instance id.
inline NString openFormReference(const Guid& instanceId) { return NString("form/") + core::to_string(instanceId).toUtf8(); }

// The open forms of the ids (instance ids) leave the storage of the
// context's seance; nothing happens without a seance.
void forgetOpenForms(IInfoBaseContext* context, const std::vector<Guid>& instanceIds);

// A new open form of the description (which `configuration` keeps alive)
// with a new instance id and the attribute values given (the others empty).
ComPtr<IOpenForm> createOpenForm(std::shared_ptr<const ApplicationConfiguration> configuration,
                                 const FormDescription& form, const CompositeID& formId, const Guid& objectId,
                                 std::map<WString, Value> values);
// The description of a form as an IOpenForm that is open nowhere: the null
// instance id, an empty reference, empty values.
ComPtr<IOpenForm> createFormDescriptionObject(std::shared_ptr<const ApplicationConfiguration> configuration,
                                              const FormDescription& form, const CompositeID& formId);

}  // namespace host

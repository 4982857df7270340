// An open form of the stand-in forms component: one instance of a form's
// description with its attribute values, its element tree (which the client
// may rearrange) and the user settings of its elements. The seance's storage
// keeps it in memory under its reference; the form server reaches it
// through the named-object provider it also is. Any thread may use it.
#include <mutex>

#include "ChartServices.h"
#include "GreltDocuments.h"
#include "FormLists.h"
#include "OpenForms.h"
#include "TextDocuments.h"
#include "coreqx/Counted.h"
#include "host/InfoBase.h"

namespace host {

namespace {

class OpenForm final : public core::Counted<IOpenForm, IManagedForm, INamedObjectProvider, IContextObject> {
public:
    OpenForm(std::shared_ptr<const ApplicationConfiguration> configuration, const FormDescription& form,
             const CompositeID& formId, const Guid& instanceId, const Guid& objectId, std::map<WString, Value> values)
        : configuration_(std::move(configuration)),
          form_(form),
          formId_(formId),
          instanceId_(instanceId),
          objectId_(objectId),
          elements_(form.elements) {
        for (const FormAttributeDescription& attribute : form_.attributes) {
            const auto given = values.find(attribute.name);
            values_[attribute.name] = given == values.end() ? Value() : given->second;
        }
        const ConfigurationType* owner = configuration_->findType(form_.ownerType);
        lists_.resize(form_.attributes.size());
        if (owner && owner->kind == ConfigurationTypeKind::Catalog && !instanceId_.isNull()) {
            for (std::size_t i = 0; i < form_.attributes.size(); ++i) {
                const FormAttributeDescription& attribute = form_.attributes[i];
                if (attribute.type == kDynamicListType) lists_[i] = createDynamicList(configuration_, *owner, attribute);
                else if (attribute.type == kObjectListType) lists_[i] = createObjectList(configuration_, *owner, attribute);
                else if (attribute.type == kSpreadsheetType) lists_[i] = createPriceList(*owner, attribute);
                else if (attribute.type == kFormattedDocumentType)
                    lists_[i] = ComPtr<core::IUnknown>(createFormattedDocumentElement(attribute.document).get());
                else lists_[i] = createChartElement(configuration_, attribute);
            }
        }
    }

    // IOpenForm
    const FormDescription& description() override { return form_; }
    std::shared_ptr<const ApplicationConfiguration> configuration() override { return configuration_; }
    CompositeID formId() override { return formId_; }
    Guid instanceId() override { return instanceId_; }
    Guid objectId() override { return objectId_; }
    std::map<WString, Value> attributeValues() override {
        std::lock_guard lock(mutex_);
        return values_;
    }
    // Only the description's attributes have values: another name changes nothing.
    void setAttributeValue(const WString& name, const Value& value) override {
        std::lock_guard lock(mutex_);
        if (const auto it = values_.find(name); it != values_.end()) it->second = value;
    }
    std::vector<FormElementDescription> elements() override {
        std::lock_guard lock(mutex_);
        return elements_;
    }
    void setElements(std::vector<FormElementDescription> elements) override {
        std::lock_guard lock(mutex_);
        elements_ = std::move(elements);
    }
    std::uint32_t syncCount() override {
        std::lock_guard lock(mutex_);
        return syncCount_;
    }
    ElementSettings elementSettings() override {
        std::lock_guard lock(mutex_);
        return settings_;
    }
    void setElementSettings(ElementSettings settings) override {
        std::lock_guard lock(mutex_);
        settings_ = std::move(settings);
    }

    // IManagedForm: a description that is open nowhere has no reference.
    NString getReference() override { return instanceId_.isNull() ? NString() : openFormReference(instanceId_); }

    // INamedObjectProvider: the form stands for itself in any context; its
    // lists read through the context of the call.
    void attach(IInfoBaseContext* context) override {
        for (const ComPtr<core::IUnknown>& list : lists_)
            if (auto formList = core::query<IFormList>(list.get())) formList->attach(context);
    }
    ComPtr<core::IUnknown> currentObject() override { return ComPtr<core::IUnknown>(static_cast<IOpenForm*>(this)); }

    // IContextObject: the children a path walks through are the form's
    // lists and chart-like elements, by the position of their attribute in
    // the description.
    ComPtr<core::IUnknown> getChild(std::uint32_t index) override {
        return index < lists_.size() ? lists_[index] : nullptr;
    }
    void sync() override {
        std::lock_guard lock(mutex_);
        ++syncCount_;
    }

private:
    const std::shared_ptr<const ApplicationConfiguration> configuration_;
    const FormDescription& form_;
    const CompositeID formId_;
    const Guid instanceId_;
    const Guid objectId_;
    std::mutex mutex_;
    std::map<WString, Value> values_;               // guarded by mutex_
    std::vector<FormElementDescription> elements_;  // guarded by mutex_
    ElementSettings settings_;                      // guarded by mutex_
    std::uint32_t syncCount_ = 0;                   // guarded by mutex_
    std::vector<ComPtr<core::IUnknown>> lists_;     // by attribute position; null for others
};

}  // namespace

void forgetOpenForms(IInfoBaseContext* context, const std::vector<Guid>& instanceIds) {
    const ComPtr<ISettingsStorage> storage = context ? context->getSettingsStorage() : nullptr;
    if (!storage) return;
    for (const Guid& id : instanceIds) {
        const NString name = openFormReference(id);
        storage->removeRange(name, name, 1);  // the value of the name alone
    }
}

ComPtr<IOpenForm> createOpenForm(std::shared_ptr<const ApplicationConfiguration> configuration,
                                 const FormDescription& form, const CompositeID& formId, const Guid& objectId,
                                 std::map<WString, Value> values) {
    return core::makeObject<OpenForm, IOpenForm>(std::move(configuration), form, formId, core::create_UUID(), objectId,
                                                 std::move(values));
}

ComPtr<IOpenForm> createFormDescriptionObject(std::shared_ptr<const ApplicationConfiguration> configuration,
                                              const FormDescription& form, const CompositeID& formId) {
    return core::makeObject<OpenForm, IOpenForm>(std::move(configuration), form, formId, Guid(), Guid(),
                                                 std::map<WString, Value>());
}

}  // namespace host

// The objects a settings form of a list is created with: the parts of the
// data composition (schema, settings, composer), the settings source that
// holds them, the list of its user settings items and the creation
// parameter, which writes itself as a data object. The demo's lists keep no
// stored variants nor user settings items: the objects hold what they are
// given and the parameter tells it.
#include "DataObjectXml.h"
#include "DynamicListData.h"
#include "PlatformServices.h"

namespace host {

namespace {

// The kind is a template argument, so each kind is a class of its own without a field to fill.
// Such an argument has to point to an object with static storage, not to a string literal, hence
// the named arrays below.
template <const char16_t* Kind>
class DataCompositionPart final : public core::Counted<IDataCompositionPart> {
public:
    WString partKind() override { return Kind; }
};
constexpr char16_t kSchemaKind[] = u"schema";
constexpr char16_t kSettingsKind[] = u"settings";
constexpr char16_t kComposerKind[] = u"composer";

// An object that does not offer IDataCompositionPart has an empty kind, so it is still written as
// a part, with kind="".
WString kindOf(core::IUnknown* object) {
    const auto part = core::query<IDataCompositionPart>(object);
    return part ? part->partKind() : WString();
}

// Keeps what initialize was given and writes it out on request. Before initialize it can be
// written too: the numbers are 0, standard is false, and there are no parts and no items.
class SettingsSource final : public core::Counted<ISettingsSource, IDataObjectContent> {
public:
    // Replaces the whole state, so a second call leaves nothing of the first. The objects are held
    // through ComPtr fields until they are replaced or the source itself goes.
    void initialize(std::int32_t kind, core::IUnknown* owner, const WString& name, core::IUnknown* composer,
                    core::IUnknown* settings, const Guid& variantKey, std::int32_t first, std::int32_t second,
                    const std::vector<WString>& items, core::IUnknown* schema, bool standardSettings) override {
        kind_ = kind;
        owner_ = ComPtr<core::IUnknown>(owner);
        name_ = name;
        composer_ = ComPtr<core::IUnknown>(composer);
        settings_ = ComPtr<core::IUnknown>(settings);
        variantKey_ = variantKey;
        first_ = first;
        second_ = second;
        items_ = items;
        schema_ = ComPtr<core::IUnknown>(schema);
        standardSettings_ = standardSettings;
    }

    WString dataTypeName() override { return u"SettingsSource"; }
    // The attributes kind, name, variantKey, first, second and standard, a
    // <part kind/> per part, an <item> per user settings item.
    void writeContent(xml2::IXmlWriter* writer, const WString& ns) override {
        // Attributes belong to the element the caller has just opened, so they have to be written
        // before the first child element. The owner is held but not written.
        writeAttributes(writer, {{u"kind", core::toWString(static_cast<std::int64_t>(kind_))},
                                 {u"name", name_},
                                 {u"variantKey", core::to_string(variantKey_)},
                                 {u"first", core::toWString(static_cast<std::int64_t>(first_))},
                                 {u"second", core::toWString(static_cast<std::int64_t>(second_))},
                                 {u"standard", standardSettings_ ? WString(u"true") : WString(u"false")}});
        // The order is fixed as schema, settings, composer, whatever the order of the arguments of
        // initialize. Absent ones are skipped: a source with a schema and a composer writes two
        // <part> elements.
        for (core::IUnknown* part : {schema_.get(), settings_.get(), composer_.get()}) {
            if (!part) continue;
            writer->writeStartElement(u"part", ns);
            writer->writeAttribute(u"kind", kindOf(part));
            writer->writeEndElement();
        }
        for (const WString& item : items_) writeTextElement(writer, u"item", ns, item);
    }

private:
    std::int32_t kind_ = 0;
    ComPtr<core::IUnknown> owner_, composer_, settings_, schema_;
    WString name_;
    Guid variantKey_;
    std::int32_t first_ = 0, second_ = 0;
    std::vector<WString> items_;
    bool standardSettings_ = false;
};

// A list with no items. It clears the caller's vector, so names left there from an earlier use are
// not taken for its answer.
class UserSettingsItems final : public core::Counted<IUserSettingsItems> {
public:
    void listItems(std::vector<WString>& names) override { names.clear(); }
};

constexpr std::u16string_view kParamTypeName = u"ULSettingsSourceFormCreationParam";

// Ties the source and the items together for the form. It reaches both through their interfaces
// when it is written, not in initialize, so the text shows their state at that moment.
class SettingsSourceFormCreationParam final
    : public core::Counted<ISettingsSourceFormCreationParam, IDataObjectContent> {
public:
    void initialize(bool isNew, const Guid& formKey, core::IUnknown* source, core::IUnknown* items) override {
        isNew_ = isNew;
        formKey_ = formKey;
        source_ = ComPtr<core::IUnknown>(source);
        items_ = ComPtr<core::IUnknown>(items);
    }

    WString dataTypeName() override { return WString(kParamTypeName); }
    // <isNew>, <formKey>, the source, an <item> per user settings item.
    void writeContent(xml2::IXmlWriter* writer, const WString& ns) override {
        writeTextElements(writer, ns, {{u"isNew", isNew_ ? WString(u"true") : WString(u"false")},
                                       {u"formKey", core::to_string(formKey_)}});
        // A source that cannot write its content gets no <source> element at all.
        if (const auto source = core::query<IDataObjectContent>(source_.get())) {
            writer->writeStartElement(u"source", ns);
            // Called right after the start element, because the source begins with attributes and
            // they have to land on <source>. Just its content is taken; its dataTypeName is not
            // written here.
            source->writeContent(writer, ns);
            writer->writeEndElement();
        }
        std::vector<WString> names;
        // An object that is not a list of user settings items leaves the names empty, so no <item>
        // is written. The same comes of a UserSettingsItems, whose list is empty.
        if (const auto items = core::query<IUserSettingsItems>(items_.get())) items->listItems(names);
        for (const WString& name : names) writeTextElement(writer, u"item", ns, name);
    }

private:
    bool isNew_ = false;
    Guid formKey_;
    ComPtr<core::IUnknown> source_, items_;
};

// Makes parameters in their initial state: not new, with no source and no items until the caller
// runs initialize on them.
class SettingsSourceParamFactory final : public core::Counted<ISettingsSourceParamFactory> {
public:
    // Every parameter starts empty; `empty` is what the caller asks for.
    ComPtr<core::IUnknown> createParam(bool) override {
        const auto param = core::makeObject<SettingsSourceFormCreationParam, ISettingsSourceFormCreationParam>();
        // The caller gets a plain IUnknown, so a second pointer is built from the typed one, which
        // gives up its hold when the function returns.
        return ComPtr<core::IUnknown>(param.get());
    }
};

}  // namespace

// The three part factories differ just in the kind given to the template; partKind is what tells
// the objects apart afterwards, and SettingsSource writes it into the text.
core::Result createDataCompositionSchema(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<DataCompositionPart<kSchemaKind>>(outer, iid, out);
}
core::Result createDataCompositionSettings(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<DataCompositionPart<kSettingsKind>>(outer, iid, out);
}
core::Result createDataCompositionComposer(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<DataCompositionPart<kComposerKind>>(outer, iid, out);
}
// The new source is empty: its content comes from a later initialize.
core::Result createSettingsSource(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<SettingsSource>(outer, iid, out);
}
core::Result createUserSettingsItems(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<UserSettingsItems>(outer, iid, out);
}
core::Result createSettingsSourceParamFactory(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<SettingsSourceParamFactory>(outer, iid, out);
}

}  // namespace host

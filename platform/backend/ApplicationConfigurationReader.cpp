// The reader of the application part of a configuration description. It is
// strict: every member must have its form, unknown members of a type are
// refused, and each fault is named with the type it belongs to.
#include "ApplicationConfigurationReader.h"

#include <nlohmann/json.hpp>
#include <set>

#include "components/Backend.h"
#include "coreqx/PlatformTexts.h"

namespace backend {

namespace {

constexpr std::int32_t kInfoBaseNotAvailable = 7;

using Json = nlohmann::json;

struct KindInfo {
    ConfigurationTypeKind kind;
    std::u16string_view typePrefix;  // of the type's full name
};
constexpr KindInfo kKinds[] = {
    {ConfigurationTypeKind::Catalog, u"CatalogRef."},
    {ConfigurationTypeKind::Document, u"DocumentRef."},
    {ConfigurationTypeKind::Enumeration, u"EnumRef."},
};

class Reader {
public:
    explicit Reader(const std::string& path) : path_(path) {}

    [[noreturn]] void fail(const std::string& where, const std::string& fault) const {
        raiseUnusableConfiguration(path_, where + fault);
    }

    // A text member; empty when it is absent and not required.
    WString text(const Json& object, const char* name, bool required, const std::string& where) const {
        const auto it = object.find(name);
        if (it == object.end() || it->is_null()) {
            if (required) fail(where, std::string("the member \"") + name + "\" is missing");
            return {};
        }
        if (!it->is_string()) fail(where, std::string("the member \"") + name + "\" must be a string");
        return WString::fromUtf8(it->get<std::string>());
    }

    WString nonEmptyText(const Json& object, const char* name, const std::string& where) const {
        WString value = text(object, name, true, where);
        if (value.isBlank()) fail(where, std::string("the member \"") + name + "\" is empty");
        return value;
    }

    void onlyMembers(const Json& object, std::initializer_list<std::string_view> known,
                     const std::string& where) const {
        for (const auto& [member, value] : object.items()) {
            bool found = false;
            for (std::string_view k : known) found = found || member == k;
            if (!found) fail(where, "the member \"" + member + "\" is not known");
        }
    }

    // {"en": "...", "ru": "..."}: language codes compare without regard to case.
    LanguageTexts presentations(const Json& object, const std::string& where) const {
        const auto it = object.find("presentation");
        if (it == object.end() || !it->is_object())
            fail(where, "the member \"presentation\" must be an object of texts by language");
        LanguageTexts texts;
        for (const auto& [language, value] : it->items()) {
            const WString code = WString::fromUtf8(language).toLower();
            if (code.isBlank()) fail(where, "a presentation has an empty language code");
            if (!value.is_string()) fail(where, "the presentation in \"" + language + "\" must be a string");
            if (!texts.emplace(code, WString::fromUtf8(value.get<std::string>())).second)
                fail(where, "the presentation in \"" + language + "\" is given twice");
        }
        if (!texts.count(u"en")) fail(where, "the presentation has no English (\"en\") text");
        return texts;
    }

    // An array of distinct non-empty names.
    std::vector<WString> names(const Json& object, const char* member, const std::string& where) const {
        std::vector<WString> result;
        const auto it = object.find(member);
        if (it == object.end() || it->is_null()) return result;
        if (!it->is_array()) fail(where, std::string("the member \"") + member + "\" must be an array of names");
        std::set<WString> seen;
        for (const Json& item : *it) {
            if (!item.is_string() || WString::fromUtf8(item.get<std::string>()).isBlank())
                fail(where, std::string("the member \"") + member + "\" must hold non-empty names");
            WString name = WString::fromUtf8(item.get<std::string>());
            if (!seen.insert(name).second) fail(where, "the name \"" + name.toUtf8() + "\" is given twice");
            result.push_back(std::move(name));
        }
        return result;
    }

    std::vector<EnumerationValue> values(const Json& object, const std::string& where) const {
        std::vector<EnumerationValue> result;
        const auto it = object.find("values");
        if (it == object.end() || it->is_null()) return result;
        if (!it->is_array()) fail(where, "the member \"values\" must be an array of values");
        std::set<WString> seen;
        for (const Json& item : *it) {
            const std::string at = where + "value " + std::to_string(result.size() + 1) + ": ";
            if (!item.is_object()) fail(at, "a value must be a JSON object");
            onlyMembers(item, {"name", "presentation"}, at);
            EnumerationValue value{nonEmptyText(item, "name", at), presentations(item, at)};
            if (!seen.insert(value.name).second) fail(at, "the name \"" + value.name.toUtf8() + "\" is given twice");
            result.push_back(std::move(value));
        }
        return result;
    }

    ConfigurationType type(const Json& object, const std::string& where) const {
        if (!object.is_object()) fail(where, "a type must be a JSON object");
        ConfigurationType type;
        const WString id = text(object, "id", true, where);
        if (!core::from_string(std::u16string_view(id), type.id) || type.id.isNull())
            fail(where, "the member \"id\" must be a UUID other than the null one");
        const WString kind = text(object, "kind", true, where);
        const KindInfo* info = nullptr;
        for (const KindInfo& k : kKinds)
            if (kind == host::kindName(k.kind)) info = &k;
        if (!info) fail(where, "the kind \"" + kind.toUtf8() + "\" is none of catalog, document, enumeration");
        type.kind = info->kind;
        if (type.kind == ConfigurationTypeKind::Enumeration)
            onlyMembers(object, {"id", "kind", "name", "presentation", "values", "view"}, where);
        else
            onlyMembers(object, {"id", "kind", "name", "presentation", "attributes", "view"}, where);
        type.name = nonEmptyText(object, "name", where);
        if (type.name.find(u'.') != WString::npos) fail(where, "the name must not hold a \".\"");
        type.fullName = WString(info->typePrefix) + type.name;
        type.presentations = presentations(object, where);
        type.attributes = names(object, "attributes", where);
        type.values = values(object, where);
        type.view = text(object, "view", false, where);
        return type;
    }

    // {"id": "<uuid>", "name": "<name>"}
    CommonModuleDescription commonModule(const Json& object, const std::string& where) const {
        if (!object.is_object()) fail(where, "a common module must be a JSON object");
        onlyMembers(object, {"id", "name"}, where);
        CommonModuleDescription module;
        const WString id = text(object, "id", true, where);
        if (!core::from_string(std::u16string_view(id), module.id) || module.id.isNull())
            fail(where, "the member \"id\" must be a UUID other than the null one");
        module.name = nonEmptyText(object, "name", where);
        return module;
    }

    // {"locale": "<locale>", "firstDayOfWeek": 1 to 7}: the formats follow the locale.
    host::RegionalSettings regionalSettings(const Json& object, const std::string& where) const {
        if (!object.is_object()) fail(where, "the regional settings must be a JSON object");
        onlyMembers(object, {"locale", "firstDayOfWeek"}, where);
        host::RegionalSettings settings;
        settings.locale = core::Locale(nonEmptyText(object, "locale", where));
        if (const auto it = object.find("firstDayOfWeek"); it != object.end() && !it->is_null()) {
            if (!it->is_number_unsigned() || it->get<std::uint64_t>() < 1 || it->get<std::uint64_t>() > 7)
                fail(where, "the member \"firstDayOfWeek\" must be a whole number from 1 (Monday) to 7 (Sunday)");
            settings.firstDayOfWeek = static_cast<std::int32_t>(it->get<std::uint64_t>());
        }
        return settings;
    }

private:
    const std::string& path_;
};

}  // namespace

std::shared_ptr<const ApplicationConfiguration> parseApplicationConfiguration(const std::string& text,
                                                                              const std::string& path) {
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::exception& e) {
        raiseUnusableConfiguration(path, std::string("not valid JSON: ") + e.what());
    }
    if (!root.is_object()) raiseUnusableConfiguration(path, "it must be a JSON object");
    const Reader reader(path);
    auto configuration = std::make_shared<ApplicationConfiguration>();
    configuration->name = reader.nonEmptyText(root, "name", {});
    configuration->synonym = reader.text(root, "synonym", false, {});
    configuration->version = reader.text(root, "version", false, {});
    configuration->vendor = reader.text(root, "vendor", false, {});
    configuration->copyright = reader.text(root, "copyright", false, {});

    Json types = Json::array();
    if (const auto it = root.find("types"); it != root.end() && !it->is_null()) {
        if (!it->is_array()) raiseUnusableConfiguration(path, "the member \"types\" must be an array of types");
        types = *it;
    }
    std::set<WString> fullNames;
    for (const Json& item : types) {
        const std::size_t position = configuration->types.size();
        const std::string where = "type " + std::to_string(position + 1) + ": ";
        ConfigurationType type = reader.type(item, where);
        if (!configuration->index.emplace(type.id, position).second)
            reader.fail(where, "the id " + core::to_string(type.id).toUtf8() + " is given twice");
        if (!fullNames.insert(type.fullName).second)
            reader.fail(where, "the type " + type.fullName.toUtf8() + " is given twice");
        configuration->types.push_back(std::move(type));
    }
    configuration->typesDigest = ApplicationConfiguration::digestOfTypes(types.dump());

    if (const auto it = root.find("commonModules"); it != root.end() && !it->is_null()) {
        if (!it->is_array()) raiseUnusableConfiguration(path, "the member \"commonModules\" must be an array of modules");
        for (const Json& item : *it) {
            const std::string where = "common module " + std::to_string(configuration->commonModules.size() + 1) + ": ";
            CommonModuleDescription module = reader.commonModule(item, where);
            if (configuration->findCommonModule(module.id))
                reader.fail(where, "the id " + core::to_string(module.id).toUtf8() + " is given twice");
            configuration->commonModules.push_back(std::move(module));
        }
    }
    if (const auto it = root.find("regionalSettings"); it != root.end() && !it->is_null())
        configuration->regionalSettings = reader.regionalSettings(*it, "regional settings: ");
    return configuration;
}

void raiseUnusableConfiguration(const std::string& path, const std::string& fault) {
    const WString text = core::platformText("IDS_BACKEND_CONFIGURATION_MALFORMED",
                                            u"The configuration description \"%s\" cannot be used: %s");
    throw InfoBaseException(kInfoBaseNotAvailable,
                            core::substitute(text, {WString::fromUtf8(path), WString::fromUtf8(fault)}));
}

}  // namespace backend

// What a configuration description tells the application runtime: the
// configuration's about texts and its types (catalogs, documents and
// enumerations, each with a fixed type id), read from the "types" member of
// configuration.json. Immutable once read; shared by the infobase, its
// connections and the runtime's objects.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Component.h"
#include "core/Strings.h"

namespace backend {

using core::Guid;
using core::WString;

// Texts by language code (lower case); "en" is always present.
using LanguageTexts = std::map<WString, WString>;

// The text of a language, else the English one.
WString textInLanguage(const LanguageTexts& texts, std::u16string_view language);

enum class ConfigurationTypeKind { Catalog, Document, Enumeration };

struct EnumerationValue {
    WString name;
    LanguageTexts presentations;
};

struct ConfigurationType {
    Guid id;
    ConfigurationTypeKind kind = ConfigurationTypeKind::Catalog;
    WString name;      // the configuration object's name, e.g. "Products"
    WString fullName;  // the type's name, e.g. "CatalogRef.Products"
    LanguageTexts presentations;
    std::vector<WString> attributes;       // catalogs and documents
    std::vector<EnumerationValue> values;  // enumerations, in their order
    WString view;                          // empty: the type has no view

    // "catalog", "document" or "enumeration".
    WString kindName() const;
    WString presentation(std::u16string_view language) const { return textInLanguage(presentations, language); }
};

struct ApplicationConfiguration {
    WString name, synonym, version, vendor, copyright;
    std::vector<ConfigurationType> types;  // in the description's order
    // The first 16 bytes of the SHA-256 of the canonical text of the types
    // (the "types" member written back as compact JSON, keys sorted).
    std::array<std::uint8_t, 16> typesDigest{};

    // The type of an id; null when the configuration has none.
    const ConfigurationType* findType(const Guid& typeId) const;

    // A configuration without description: no texts, no types.
    static std::shared_ptr<const ApplicationConfiguration> empty();

    std::unordered_map<Guid, std::size_t> index;  // type id → position in `types`
};

// Reads the application part of a configuration description (the JSON
// text of `path`); raises InfoBaseException with code 7 naming the fault
// when it is malformed.
std::shared_ptr<const ApplicationConfiguration> parseApplicationConfiguration(const std::string& text,
                                                                              const std::string& path);

// Raises InfoBaseException with code 7: the description cannot be used, and why.
[[noreturn]] void raiseUnusableConfiguration(const std::string& path, const std::string& fault);

// Answered by an infobase context that reads a configuration description.
struct IApplicationConfigurationSource : core::IUnknown {
    static constexpr Guid iid = core::guid("E6109176-6D39-426F-90FD-7F4D6809BFB7");
    virtual std::shared_ptr<const ApplicationConfiguration> getApplicationConfiguration() = 0;
};

}  // namespace backend

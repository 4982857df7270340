// The reader of the application part of a configuration description
// (host/ApplicationConfiguration.h): the configuration's about texts, its
// types (with the rows of its catalogs), its common modules, its managed
// forms (with their elements' pictures), the infobase's regional settings,
// its files and help pages, read from configuration.json and the files it
// names beside itself.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/ApplicationConfiguration.h"

namespace backend {

using core::ComPtr;
using core::Guid;
using core::WString;

using host::ApplicationConfiguration;
using host::CommonModuleDescription;
using host::ConfigurationType;
using host::ConfigurationTypeKind;
using host::EnumerationValue;
using host::IApplicationConfigurationSource;
using host::LanguageTexts;
using host::ModuleMethodDescription;
using host::ModuleParameterDescription;
using host::textInLanguage;

// Reads the application part of a configuration description (the JSON
// text of `path`) with the files it names beside itself (relative to the
// directory of `path`); raises InfoBaseException with code 7 naming the
// fault when it is malformed or a file it names cannot be read.
std::shared_ptr<const ApplicationConfiguration> parseApplicationConfiguration(const std::string& text,
                                                                              const std::string& path);

// The text of a module made from its methods, lines separated by LF. Each
// method is a block, blocks apart by an empty line:
//     @AtServer                                   (its directive, when it has one)
//     public function AddTax(Amount, Rate = 20, ref Tax)
//         Tax := Amount * Rate / 100              (each assignment, in order)
//         return Amount + Tax                     (a function's body)
//     end
// "private" stands for a method that is not exported, "procedure" for one
// that returns nothing; "ref" marks a parameter passed by reference, "= x"
// its default.
WString moduleSourceText(const CommonModuleDescription& module);

// The bytes of a file of the description of `path` (the description itself
// or one it names), at most 1 MiB; nullopt when there is none. Raises
// InfoBaseException with code 7 when it is no regular file, cannot be read
// or is larger; `subject` names the file in the fault ("it": the description).
std::optional<std::string> readDescriptionFile(const std::filesystem::path& file, const std::string& path,
                                               const std::string& subject);

// The MIME type of a picture file by its path's extension (png, gif, jpg,
// jpeg, svg, letter case aside); empty for another.
WString pictureMimeType(std::u16string_view path);

// Raises InfoBaseException with code 7: the description cannot be used, and why.
[[noreturn]] void raiseUnusableConfiguration(const std::string& path, const std::string& fault);

}  // namespace backend

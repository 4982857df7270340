// The reader of the application part of a configuration description
// (host/ApplicationConfiguration.h): the configuration's about texts, its
// types (with the rows of its catalogs), its common modules, its managed
// forms and the infobase's regional settings, read from configuration.json.
#pragma once
#include <memory>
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
// text of `path`); raises InfoBaseException with code 7 naming the fault
// when it is malformed.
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

// Raises InfoBaseException with code 7: the description cannot be used, and why.
[[noreturn]] void raiseUnusableConfiguration(const std::string& path, const std::string& fault);

}  // namespace backend

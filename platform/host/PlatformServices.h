// The platform's own classes and services that the host process publishes,
// and the texts of the platform bundle they share.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

#include "core/Component.h"
#include "host/Services.h"

namespace host {

// What the process context service has been told (for tests and diagnostics).
struct IProcessContextReports : core::IUnknown {
    static constexpr Guid iid = core::guid("E1B0C6F4-3D27-4A85-9C61-7F20A9D4B3E8");
    virtual std::size_t reportCount() = 0;
    virtual WString lastReportedDescription() = 0;
};

// The class records of the platform's own classes (module "platform").
std::span<core::RODE_ClassRecord> platformClassRecords();

// Instance creators of those classes.
core::Result createPontrelMessageService(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createXmlMessageService(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createKeboMessageService(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createHashCalculator(core::IUnknown* outer, const Guid& iid, void** out);
core::Result createCompressionNegotiator(core::IUnknown* outer, const Guid& iid, void** out);

// Service objects the host publishes itself.
ComPtr<IProcessContextService> createProcessContextService();
ComPtr<IRuntimeEnvironment> createRuntimeEnvironment();
ComPtr<IStreamService> createStreamService();

// The text of a key of the platform bundle; `fallback` when the key or the
// bundle is missing.
WString platformText(std::string_view key, std::u16string_view fallback = {});
// Replaces the successive "%s" of a text by the arguments.
WString substitute(WString text, std::initializer_list<std::u16string_view> arguments);

// Module name of the platform's own class records and bundle.
inline constexpr const char* kPlatformModuleName = "platform";

}  // namespace host

// The configuration properties of the calling thread's infobase: the
// compatibility version and interface variant of the configuration of the
// runtime environment's current infobase context (the context answers
// IApplicationConfigurationSource), 80304 and 8 when there is none. The
// version code is the platform's own (80319 for 8.3.19); the operating
// system is the one the platform runs on, always Linux here. The properties
// are read anew at each call, so the objects a new connection hands over
// (setConfiguration) are not kept.
#include "PlatformServices.h"
#include "core/Version.h"
#include "coreqx/Counted.h"
#include "host/ApplicationConfiguration.h"
#include "host/ApplicationInfo.h"

namespace host {

namespace {

constexpr std::int32_t kDefaultCompatibilityVersion = 80304;
constexpr std::int32_t kDefaultInterfaceVariant = 8;
// The operating system codes of the platform: 1 is Linux.
constexpr std::int32_t kOperatingSystemLinux = 1;

class ConfigurationProperties final : public core::Counted<IConfigurationProperties> {
public:
    explicit ConfigurationProperties(core::RODE_Process& process) : process_(process) {}

    std::int32_t getVersionCode() override {
        const core::Version version = core::Version::getCurrentVersion();
        return version.major() * 10000 + version.minor() * 100 + version.release();
    }
    std::int32_t getCompatibilityVersion() override {
        const auto configuration = currentConfiguration();
        return configuration ? configuration->compatibilityVersion : kDefaultCompatibilityVersion;
    }
    std::int32_t getInterfaceVariant() override {
        const auto configuration = currentConfiguration();
        return configuration ? configuration->interfaceVariant : kDefaultInterfaceVariant;
    }
    std::int32_t getOperatingSystem() override { return kOperatingSystemLinux; }
    // The configuration has no style of its own: only "#RRGGBB" texts are colours.
    bool parseColor(const WString& text, std::int32_t, std::uint32_t& colour, std::int32_t) override {
        if (text.size() != 7 || text[0] != u'#') return false;
        std::uint8_t rgb[3];
        if (!core::from_hex(std::u16string_view(text).substr(1), rgb, 3)) return false;
        colour = std::uint32_t(rgb[0]) | std::uint32_t(rgb[1]) << 8 | std::uint32_t(rgb[2]) << 16;
        return true;
    }

private:
    // Null when the thread has no infobase context or its context reads no configuration.
    std::shared_ptr<const ApplicationConfiguration> currentConfiguration() {
        auto* environment = process_.queryService<IRuntimeEnvironment>();
        if (!environment) return nullptr;
        const ComPtr<IInfoBaseContext> context = environment->getCurrentInfoBaseContext();
        const auto source = core::query<IApplicationConfigurationSource>(context.get());
        return source ? source->getApplicationConfiguration() : nullptr;
    }

    core::RODE_Process& process_;
};

}  // namespace

ComPtr<IConfigurationProperties> createConfigurationProperties(core::RODE_Process& process) {
    return core::makeObject<ConfigurationProperties, IConfigurationProperties>(process);
}

}  // namespace host

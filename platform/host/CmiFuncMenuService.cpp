// The function menu: the commands of one of the configuration's function
// menus, or the commands whose title holds a filter (without regard to
// case), as the attached command-interface object finds them (so only
// those the user may see). The menu's tag is the digest the caller began
// (the state digest) continued with the menu's content, as hexadecimal;
// when it equals the client's tag no fragment is made.
//
// The configuration is the one the command-interface object answers
// (IApplicationConfigurationSource), else that of the calling thread's
// infobase context.
#include "CmiServices.h"
#include "PlatformServices.h"
#include "coreqx/Counted.h"
#include "host/ApplicationConfiguration.h"

namespace host {

namespace {

WString titleOf(const CommandInfoData& command) {
    return command.texts1.first.isEmpty() ? command.texts1.second : command.texts1.first;
}

WString currentLanguage() {
    core::RODE_Process* process = core::current_process();
    return process ? process->currentLanguage() : WString(u"en");
}

class CmiFuncMenuService final : public core::Counted<ICmiFuncMenuService> {
public:
    void attach(ICommandInterface* commandInterface) override { commandInterface_ = ComPtr<ICommandInterface>(commandInterface); }

    void getMenuById(ComPtr<ICmiMenuFragment>& fragment, const Guid& id, MenuTagPair& tags) override {
        CmiMenuContent content;
        content.menuId = id;
        if (const auto configuration = this->configuration()) {
            for (const CmiFunctionMenuDescription& menu : configuration->commandInterface.functionMenus) {
                if (menu.id != id) continue;
                content.title = textInLanguage(menu.titles, currentLanguage());
                for (const Guid& command : menu.commands) addCommand(content, command, {});
            }
        }
        answer(fragment, std::move(content), tags);
    }

    void getMenuByFilter(ComPtr<ICmiMenuFragment>& fragment, const WString& filter, MenuTagPair& tags) override {
        CmiMenuContent content;
        content.filter = filter;
        const WString lowered = filter.toLower();
        if (const auto configuration = this->configuration())
            for (const CmiCommandDescription& command : configuration->commandInterface.commands)
                addCommand(content, command.id, lowered);
        answer(fragment, std::move(content), tags);
    }

private:
    std::shared_ptr<const ApplicationConfiguration> configuration() {
        if (const auto source = core::query<IApplicationConfigurationSource>(commandInterface_.get()))
            return source->getApplicationConfiguration();
        auto* environment = core::queryService<IRuntimeEnvironment>();
        if (!environment) return nullptr;
        const ComPtr<IInfoBaseContext> context = environment->getCurrentInfoBaseContext();
        const auto source = core::query<IApplicationConfigurationSource>(context.get());
        return source ? source->getApplicationConfiguration() : nullptr;
    }

    // The command when the object finds it and its title holds the (lowered) filter.
    void addCommand(CmiMenuContent& content, const Guid& id, const WString& loweredFilter) {
        if (!commandInterface_) return;
        CompositeID commandId;
        commandId.objectId = id;
        CommandInfoData info;
        if (!commandInterface_->findCommandById(commandId, Value(), true, 0, 0, 0, info)) return;
        if (!loweredFilter.isEmpty() &&
            std::u16string_view(titleOf(info).toLower()).find(std::u16string_view(loweredFilter)) == std::u16string_view::npos)
            return;
        content.commands.push_back(std::move(info));
    }

    static void answer(ComPtr<ICmiMenuFragment>& fragment, CmiMenuContent content, MenuTagPair& tags) {
        if (!tags.hash) throw core::IllegalArgumentException(kPlatformModuleName, __LINE__, __FILE__, "tags.hash != nullptr");
        tags.hash->addText(core::to_string(content.menuId));
        tags.hash->addText(content.filter);
        tags.hash->addText(content.title);
        for (const CommandInfoData& command : content.commands) {
            tags.hash->addText(compositeIdText(command.id));
            tags.hash->addText(titleOf(command));
            tags.hash->addText(command.text9);
        }
        const std::array<std::uint8_t, 16> digest = tags.hash->getDigest();
        const WString tag = core::to_hex(digest.data(), digest.size());
        if (tag == tags.tag) {
            fragment = nullptr;
            return;
        }
        fragment = createCmiMenuFragment(std::move(content));
        tags.tag = tag;
    }

    ComPtr<ICommandInterface> commandInterface_;
};

}  // namespace

core::Result createCmiFuncMenuService(core::IUnknown* outer, const Guid& iid, void** out) {
    return core::createInstanceOf<CmiFuncMenuService>(outer, iid, out);
}

}  // namespace host

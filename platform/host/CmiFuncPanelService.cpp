// The function panel as a plain text: the titles of the commands of the
// section the options name (the start section), one per line, after a
// "desk" line when the panel is for the desktop.
#include "CmiServices.h"
#include "coreqx/Counted.h"

namespace host {

namespace {

// The title a command-interface object gives a command: the first of its
// first texts, else the second.
WString titleOf(const CommandInfoData& command) {
    return command.texts1.first.isEmpty() ? command.texts1.second : command.texts1.first;
}

class CmiFuncPanelService final : public core::Counted<ICmiFuncPanelService> {
public:
    void renderPanel(WString& text, ICommandInterface* commandInterface, const CmiOptions& options, bool desk) override {
        WString panel;
        if (desk) panel += u"desk\n";
        if (commandInterface) {
            NavigationPointRef section;
            section.section = options.id;
            std::vector<CommandInfoData> commands;
            commandInterface->listPointCommands(section, commands, true);
            for (const CommandInfoData& command : commands) panel += titleOf(command) + u"\n";
        }
        text = std::move(panel);
    }
};

}  // namespace

ComPtr<ICmiFuncPanelService> createCmiFuncPanelService() {
    return core::makeObject<CmiFuncPanelService, ICmiFuncPanelService>();
}

}  // namespace host

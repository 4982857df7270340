// The function panel's text: the titles of the section's commands, one per
// line, marked for the desktop when asked.
#include <gtest/gtest.h>

#include "CmiDoubles.h"
#include "HostProcess.h"
#include "host/CommandInterface.h"

namespace {

// Checks the text that the panel service renders from a command interface: one title per line,
// each ended by a line break, after a "desk" line when the desktop is asked for. A fake command
// interface supplies two commands and records the section it was asked to list.
constexpr core::Guid kSection = core::guid("6E1F2A3B-4C5D-4E6F-8071-92A3B4C5D6E7");
constexpr core::Guid kOrders = core::guid("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
constexpr core::Guid kSales = core::guid("1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D");

TEST(CmiFuncPanelServiceTest, ThePanelListsTheTitlesOfTheSectionsCommands) {
    host::HostProcess process;
    process.registerPlatformServices();
    auto* panel = process.queryService<host::ICmiFuncPanelService>();
    ASSERT_NE(panel, nullptr);
    zorvtest::FakeCommandInterface commands;
    commands.addCommand(kOrders, u"Orders");
    commands.addCommand(kSales, u"Sales");
    host::CmiOptions options;
    options.id = kSection;

    struct Case {
        bool desk;
        const char16_t* text;
    } cases[] = {{false, u"Orders\nSales\n"}, {true, u"desk\nOrders\nSales\n"}};
    for (const Case& c : cases) {
        // The old content must be replaced, not appended to.
        core::WString text = u"left from before";
        panel->renderPanel(text, &commands, options, c.desk);
        EXPECT_EQ(text, c.text);
        // Shows that the section id in the options reached the command interface.
        EXPECT_EQ(commands.listedSection, kSection);
    }
    core::WString text = u"left from before";
    panel->renderPanel(text, nullptr, options, true);
    EXPECT_EQ(text, u"desk\n") << "no command-interface object: no commands";
}

}  // namespace

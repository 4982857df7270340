// The function menu: the commands of a menu of the configuration or those
// whose title holds a filter, as the command-interface object finds them,
// and the tag that spares a client the fragment it has.
#include <gtest/gtest.h>

#include <memory>

#include "CmiDoubles.h"
#include "CmiServices.h"
#include "HostProcess.h"
#include "host/CommandInterface.h"

namespace {

using core::ComPtr;
using core::Guid;
using core::WString;

// Tests the function menu, whose commands come either from a configured menu or from a search by
// title. The fixture attaches the service to a fake command interface that holds the configuration
// and the commands a user can see. The helper menu runs one request with the client's tag, puts
// the new tag back in its place and returns the fragment, or null when the tag still matches. A
// test can thus pass a tag from one request to the next, as a client would.
constexpr Guid kMenu = core::guid("6E1F2A3B-4C5D-4E6F-8071-92A3B4C5D6E7");
constexpr Guid kOrders = core::guid("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
constexpr Guid kSales = core::guid("1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D");
constexpr Guid kHidden = core::guid("2B3C4D5E-6F7A-4B8C-9DAE-1F2A3B4C5D6E");

class CmiFuncMenuServiceTest : public ::testing::Test {
protected:
    CmiFuncMenuServiceTest() {
        process.registerPlatformServices();
        auto configuration = std::make_shared<host::ApplicationConfiguration>();
        for (const Guid& id : {kOrders, kSales, kHidden}) {
            host::CmiCommandDescription command;
            command.id = id;
            configuration->commandInterface.commands.push_back(command);
        }
        host::CmiFunctionMenuDescription menu;
        menu.id = kMenu;
        menu.titles = {{u"en", u"Main"}};
        // The order differs from that of the configuration's command list, so a test can tell
        // whether the menu's own order is kept.
        menu.commands = {kSales, kHidden, kOrders};
        configuration->commandInterface.functionMenus.push_back(menu);
        commands.configuration = configuration;
        commands.addCommand(kOrders, u"Purchase Orders");
        commands.addCommand(kSales, u"Sales");  // kHidden: the user may not see it
        service = process.createObject<host::ICmiFuncMenuService>(host::ICmiFuncMenuService::clsid);
        service->attach(&commands);
    }

    // The fragment and the tag for a client's tag, with a fresh calculator fed like the server's.
    ComPtr<host::ICmiMenuFragment> menu(const std::function<void(ComPtr<host::ICmiMenuFragment>&, host::MenuTagPair&)>& get,
                                        WString& tag) {
        const auto hash = process.createObject<host::IHashCalculator>(host::IHashCalculator::clsid);
        // Every request starts its hash from the same text, so two tags differ only by what the
        // service adds for the menu.
        hash->addText(u"state");
        host::MenuTagPair tags{hash.get(), tag};
        ComPtr<host::ICmiMenuFragment> fragment;
        get(fragment, tags);
        tag = tags.tag;
        return fragment;
    }

    // Reads the titles through the content interface, since the fragment's own interface is not
    // the one that gives its commands.
    static std::vector<WString> titles(host::ICmiMenuFragment* fragment) {
        std::vector<WString> found;
        for (const host::CommandInfoData& command : core::query<host::ICmiMenuContent>(fragment)->content().commands)
            found.push_back(command.texts1.first);
        return found;
    }

    host::HostProcess process;
    zorvtest::FakeCommandInterface commands;
    ComPtr<host::ICmiFuncMenuService> service;
};

TEST_F(CmiFuncMenuServiceTest, AMenuByIdHoldsItsVisibleCommandsInOrderAndItsTag) {
    const auto byId = [&](ComPtr<host::ICmiMenuFragment>& fragment, host::MenuTagPair& tags) {
        service->getMenuById(fragment, kMenu, tags);
    };
    WString tag;
    const auto fragment = menu(byId, tag);
    ASSERT_TRUE(fragment);
    EXPECT_EQ(titles(fragment.get()), (std::vector<WString>{u"Sales", u"Purchase Orders"}));
    EXPECT_EQ(core::query<host::ICmiMenuContent>(fragment.get())->content().title, u"Main");
    EXPECT_EQ(tag.size(), 32u);

    // A second request with the tag just received: nothing has changed, so no fragment is made and
    // the tag stays as it was.
    WString same = tag;
    EXPECT_FALSE(menu(byId, same)) << "the client's tag is still valid";
    EXPECT_EQ(same, tag);

    // The hidden command was in the menu's list all along; once the command interface knows it,
    // the content grows and the old tag no longer matches.
    commands.addCommand(kHidden, u"Now visible");
    WString changed = tag;
    ASSERT_TRUE(menu(byId, changed));
    EXPECT_NE(changed, tag) << "the tag follows the menu's content";
}

TEST_F(CmiFuncMenuServiceTest, AFilterFindsCommandsByTitleWithoutRegardToCase) {
    struct Case {
        const char16_t* filter;
        // Both titles contain an "s", and the result has Purchase Orders first, unlike the
        // configured menu, which puts Sales first. A filter that matches nothing gives an empty
        // fragment, not a null one.
        std::vector<WString> titles;
    } cases[] = {
        {u"ORDER", {u"Purchase Orders"}},
        {u"s", {u"Purchase Orders", u"Sales"}},
        {u"none such", {}},
    };
    for (const Case& c : cases) {
        WString tag;
        const auto fragment = menu([&](ComPtr<host::ICmiMenuFragment>& made, host::MenuTagPair& tags) {
            service->getMenuByFilter(made, c.filter, tags);
        }, tag);
        ASSERT_TRUE(fragment);
        EXPECT_EQ(titles(fragment.get()), c.titles) << WString(c.filter).toUtf8();
    }
}

TEST_F(CmiFuncMenuServiceTest, AnUnknownMenuIsEmptyAndAMissingCalculatorIsRefused) {
    WString tag;
    const auto fragment = menu([&](ComPtr<host::ICmiMenuFragment>& made, host::MenuTagPair& tags) {
        // The id of a command, which names no menu.
        service->getMenuById(made, kOrders, tags);
    }, tag);
    ASSERT_TRUE(fragment);
    EXPECT_TRUE(titles(fragment.get()).empty());
    // Its calculator is left null. The menu id is valid, so the exception is due to the calculator
    // alone.
    host::MenuTagPair none;
    ComPtr<host::ICmiMenuFragment> made;
    EXPECT_THROW(service->getMenuById(made, kMenu, none), core::Exception);
}

}  // namespace

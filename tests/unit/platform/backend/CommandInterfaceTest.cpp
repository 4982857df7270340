// The command interface of a file infobase: its description as read (and
// the faults that refuse one), what users of different roles see and may
// run, the texts of navigation points, the users' settings and the
// interface state, and the functional options kept in the infobase.
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "ApplicationConfigurationReader.h"
#include "CommandShortcut.h"
#include "DemoInfoBase.h"
#include "FileInfoBaseUsers.h"
#include "MetadataObjectLocator.h"
#include "MetadataRoot.h"
#include "MetadataView.h"
#include "ModulesFixture.h"
#include "OwnerModules.h"
#include "SeanceCommandInterface.h"
#include "host/FunctionalOptions.h"

namespace backend_test {
namespace {

using backend::parseApplicationConfiguration;
using core::WString;

// These ids repeat those in the JSON below and must change together with it. Sections, commands,
// handlers and points have different leading digits, which tells them apart in a failure message.
constexpr Guid kStock = core::guid("5a1c0e00-7d3b-4c2a-9e61-000000000001");
constexpr Guid kAdministration = core::guid("5a1c0e00-7d3b-4c2a-9e61-000000000002");
constexpr Guid kReceive = core::guid("6b2d1f00-8e4c-4d3b-a072-000000000001");
constexpr Guid kTotal = core::guid("6b2d1f00-8e4c-4d3b-a072-000000000002");
constexpr Guid kMaintain = core::guid("6b2d1f00-8e4c-4d3b-a072-000000000003");
constexpr Guid kHelp = core::guid("6b2d1f00-8e4c-4d3b-a072-000000000004");
constexpr Guid kOpenHandler = core::guid("7c3e2a00-9f5d-4e4c-b183-000000000001");
constexpr Guid kGoods = core::guid("8d4f3b00-a06e-4f5d-8294-000000000001");
constexpr Guid kTools = core::guid("8d4f3b00-a06e-4f5d-8294-000000000002");

// A command interface over the modules of ModulesFixture.h: Stock (Receive,
// shown while UseStock is on; Total, a server method) for Clerk and Chief,
// Administration (Maintain) for Chief alone, Help for everyone.
std::string commandInterfaceMembers() {
    // This is one member of an object, without outer braces, so that description() can put it
    // behind the modules. The fault cases replace pieces of this text literally, so its spelling
    // and spacing matter as well as its meaning.
    return R"json("commandInterface": {
  "roles": ["Stock", "Administration"],
  "startSection": "5a1c0e00-7d3b-4c2a-9e61-000000000001",
  "functionalOptions": [{"name": "UseStock", "type": "Boolean", "value": true},
                        {"name": "Rate", "type": "Number", "value": 20},
                        {"name": "Motto", "type": "String", "value": "Serve"}],
  "handlers": [{"id": "7c3e2a00-9f5d-4e4c-b183-000000000001", "name": "Open",
                "entries": [{"module": "Forms", "method": "Title"}]}],
  "commands": [
    {"id": "6b2d1f00-8e4c-4d3b-a072-000000000001", "name": "Receive", "title": {"en": "Receive goods", "ru": "Приём"},
     "url": "stock/receive", "shortcut": "Ctrl+Shift+R", "handler": "7c3e2a00-9f5d-4e4c-b183-000000000001",
     "roles": ["Stock"], "functionalOption": "UseStock"},
    {"id": "6b2d1f00-8e4c-4d3b-a072-000000000002", "name": "Total", "title": {"en": "Total"},
     "module": "Calc", "method": "Total", "roles": ["Stock"]},
    {"id": "6b2d1f00-8e4c-4d3b-a072-000000000003", "name": "Maintain", "title": {"en": "Maintain"},
     "shortcut": "Alt+F4", "module": "Calc", "method": "AddTax", "roles": ["Administration"]},
    {"id": "6b2d1f00-8e4c-4d3b-a072-000000000004", "name": "Help", "title": {"en": "Help"}}
  ],
  "sections": [
    {"id": "5a1c0e00-7d3b-4c2a-9e61-000000000001", "name": "Stock", "title": {"en": "Stock"}, "points": [
      {"id": "8d4f3b00-a06e-4f5d-8294-000000000001", "name": "Goods", "title": {"en": "Goods", "ru": "Товары"},
       "commands": ["6b2d1f00-8e4c-4d3b-a072-000000000001", "6b2d1f00-8e4c-4d3b-a072-000000000002",
                    "6b2d1f00-8e4c-4d3b-a072-000000000004"]}]},
    {"id": "5a1c0e00-7d3b-4c2a-9e61-000000000002", "name": "Administration", "points": [
      {"id": "8d4f3b00-a06e-4f5d-8294-000000000002", "name": "Tools", "commands": ["6b2d1f00-8e4c-4d3b-a072-000000000003"]}]}
  ],
  "functionMenus": [{"id": "9e5a4c00-b17f-4a6e-93a5-000000000001", "name": "Create",
                     "commands": ["6b2d1f00-8e4c-4d3b-a072-000000000001", "6b2d1f00-8e4c-4d3b-a072-000000000003"]}]
})json";
}

// Extends the modules' description by reopening its object: the last character is cut off, users
// and command interface are appended, and the object is closed again. It relies on
// modulesDescription() ending in the closing brace with nothing after it. Guest has no roles
// member, which stands for a user without roles.
std::string description() {
    std::string text = modulesDescription();
    text.pop_back();  // the closing brace
    return text + R"json(, "users": [{"name": "Clerk", "roles": ["Stock"]},
  {"name": "Chief", "roles": ["Administration", "Stock"]}, {"name": "Guest"}], )json" + commandInterfaceMembers() + "}";
}

std::shared_ptr<const host::ApplicationConfiguration> parse(const std::string& text) {
    return parseApplicationConfiguration(text, "configuration.json");
}

// Sets just the object's UUID; the other parts of the composite id keep their defaults.
host::CompositeID idOf(const Guid& uuid) {
    host::CompositeID id;
    id.objectId = uuid;
    return id;
}

// Section and item are taken as given, with no check that they belong together, so the tests can
// also build points that do not exist.
host::NavigationPointRef pointOf(const Guid& section, const Guid& item) {
    host::NavigationPointRef point;
    point.section = section;
    point.item = idOf(item);
    return point;
}

class CommandInterfaceTest : public ModulesTest {
protected:
    // Another connection to the infobase open() made.
    ComPtr<FileInfoBaseConnection> connectToSame() {
        // The configuration file is left as open() wrote it, so open() has to come first in a
        // test. Several users can then be signed in side by side, one per connection.
        return FileInfoBaseConnection::create(FileInfoBase::open(directory.string()));
    }
    // A new seance of the user on the connection, opened in the language.
    void signIn(FileInfoBaseConnection& c, const WString& user, const WString& language = u"en") {
        // The seance is opened before the user is authenticated in it. The password is empty
        // because the users of description() are given none; users with passwords have to be
        // signed in by hand, as the demo test does.
        ComPtr<core::IUnknown> result;
        const host::SeanceRequest request{0, u"WebClient", u"10.0.0.5", 42, 0};
        c.openSeance(result, request, {language, language}, {}, nullptr, 0, 0, core::kNullGuid);
        WString message;
        c.authenticateUser(user, u"", message, false);
    }
    ComPtr<host::ICommandInterface> interfaceOf(FileInfoBaseConnection& c) {
        // The check is an EXPECT because the fatal ASSERT macros return without a value and cannot
        // stand in a function that returns one.
        const auto found = core::query<host::ICommandInterface>(c.getCommandInterface().get());
        EXPECT_TRUE(found);
        return found;
    }
    // The ids of the commands the interface finds among the given ones.
    static std::set<Guid> commandsFound(host::ICommandInterface& cmi, bool useFO) {
        // The id put into the set is the one the call filled in, not the one asked for, so a
        // command answered with another's data shows up as a wrong set. With useFO false the
        // functional options are left out of the decision.
        std::set<Guid> found;
        for (const Guid& id : {kReceive, kTotal, kMaintain, kHelp}) {
            host::CommandInfoData info;
            if (cmi.findCommandById(idOf(id), host::Value(), useFO, 0, 0, 0, info)) found.insert(info.id.objectId);
        }
        return found;
    }
    // Whether the user of the connection may use the command, as its metadata names it.
    static bool mayUse(FileInfoBaseConnection& c, const Guid& command) {
        // This takes a way of its own, through the metadata and the access rights, and does not
        // ask the command interface. Comparing it with commandsFound() shows that what a user sees
        // and what he may run agree.
        const auto view = core::makeObject<backend::MetadataView, host::IMetadataView>(
            c.infoBase()->applicationConfiguration(), core::kNullGuid);
        const auto metadata = core::query<host::ICommandMetadata>(view->findObject(core::kNullGuid, command).get());
        EXPECT_TRUE(metadata);
        if (!metadata) return false;
        return c.getAccessRights()->hasRight(metadata->getKey().get(), host::kCommandUseRight, true, core::kNullGuid, 0);
    }
};

TEST(CommandInterfaceDescriptionTest, TheInterfaceIsReadWithItsReferences) {
    const auto configuration = parse(description());
    const host::CommandInterfaceDescription& cmi = configuration->commandInterface;
    EXPECT_EQ(cmi.roles, (std::vector<WString>{u"Stock", u"Administration"}));
    EXPECT_EQ(cmi.startSection, kStock);
    ASSERT_EQ(cmi.commands.size(), 4u);
    // References between the parts are kept as the ids and names the description gives: the
    // handler as a UUID, the option and the module by name.
    EXPECT_EQ(cmi.commands[0].handler, kOpenHandler);
    EXPECT_EQ(cmi.commands[0].functionalOption, u"UseStock");
    EXPECT_EQ(cmi.commands[1].module, u"Calc");
    EXPECT_EQ(cmi.commands[3].titles.at(u"en"), u"Help");
    ASSERT_EQ(cmi.handlers.size(), 1u);
    EXPECT_EQ(cmi.handlers[0].entries, (std::vector<std::pair<WString, WString>>{{u"Forms", u"Title"}}));
    ASSERT_EQ(cmi.sections.size(), 2u);
    EXPECT_EQ(cmi.sections[1].titles.at(u"en"), u"Administration") << "the name without a title";
    EXPECT_EQ(cmi.sections[0].points[0].commands.size(), 3u);
    ASSERT_EQ(cmi.functionalOptions.size(), 3u);
    // The values are kept as text whatever their type: the JSON true becomes "true" and the number
    // 20 becomes "20".
    EXPECT_EQ(cmi.functionalOptions[0].value, u"true");
    EXPECT_EQ(cmi.functionalOptions[1].value, u"20");
    EXPECT_EQ(cmi.functionalOptions[2].value, u"Serve");
    ASSERT_EQ(cmi.functionMenus.size(), 1u);
    EXPECT_EQ(cmi.functionMenus[0].commands.size(), 2u);
}

// A case changes one text of the valid description and names a part of the message it must cause.
// The expected code is 7 throughout, so the message is what tells one fault from another.
TEST(CommandInterfaceDescriptionTest, FaultsAreRefusedWithTheirReason) {
    // The description with one text of the command interface replaced.
    const auto with = [](const std::string& from, const std::string& to) {
        // Just the first occurrence is replaced, and the users stand before the command interface
        // in the text. The pattern "roles": ["Administration"] still reaches the command Maintain,
        // because the Chief's list goes on after that name and does not match the closing bracket.
        std::string text = description();
        const std::size_t at = text.find(from);
        // A pattern that no longer occurs is reported here; otherwise the case would run on the
        // unchanged, valid description and fail for a reason that is hard to see.
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::string receive = R"("name": "Receive")";
    const struct {
        const char* name;
        std::string text;
        const char* mentions;
    } cases[] = {
        {"duplicate id", with(R"("id": "6b2d1f00-8e4c-4d3b-a072-000000000004")", R"("id": "6b2d1f00-8e4c-4d3b-a072-000000000001")"),
         "command 4: the id 6b2d1f00-8e4c-4d3b-a072-000000000001 is given twice"},
        {"duplicate name", with(R"("name": "Help")", R"("name": "receive")"), "command 4: the name \"receive\" is given twice"},
        {"unknown module", with(R"("module": "Calc", "method": "Total")", R"("module": "Nowhere", "method": "Total")"),
         "the module \"Nowhere\" is no common module of the configuration"},
        {"method the module lacks", with(R"("method": "Total")", R"("method": "Missing")"),
         "the module \"Calc\" has no method \"Missing\""},
        {"module the clients cannot call", with(R"("module": "Calc", "method": "Total")", R"("module": "Back", "method": "Secret")"),
         "the module \"Back\" cannot be called by the clients"},
        {"method without module", with(R"("module": "Calc", "method": "Total")", R"("method": "Total")"),
         "the members \"module\" and \"method\" go together"},
        {"unknown handler", with(R"("handler": "7c3e2a00-9f5d-4e4c-b183-000000000001")", R"("handler": "7c3e2a00-9f5d-4e4c-b183-000000000009")"),
         "the handler 7c3e2a00-9f5d-4e4c-b183-000000000009 is no handler of the interface"},
        {"handler of a server module", with(R"({"module": "Forms", "method": "Title"})", R"({"module": "Calc", "method": "Total"})"),
         "the module \"Calc\" is not built for the clients"},
        {"point naming an unknown command", with(R"("commands": ["6b2d1f00-8e4c-4d3b-a072-000000000003"])", R"("commands": ["6b2d1f00-8e4c-4d3b-a072-000000000009"])"),
         "point 1: the command 6b2d1f00-8e4c-4d3b-a072-000000000009 is no command of the interface"},
        {"unknown role of a command", with(R"("roles": ["Administration"])", R"("roles": ["Janitor"])"),
         "the role \"Janitor\" is no role of the interface"},
        {"unknown role of a user", with(R"({"name": "Clerk", "roles": ["Stock"]})", R"({"name": "Clerk", "roles": ["Janitor"]})"),
         "user 1: the role \"Janitor\" is no role of the command interface"},
        {"roles of a user not an array", with(R"({"name": "Clerk", "roles": ["Stock"]})", R"({"name": "Clerk", "roles": "Stock"})"),
         "user 1: \"roles\" must be an array of role names"},
        {"role of a user given twice", with(R"({"name": "Clerk", "roles": ["Stock"]})", R"({"name": "Clerk", "roles": ["Stock", "Stock"]})"),
         "user 1: the role \"Stock\" is given twice"},
        {"role given twice", with(R"("roles": ["Stock", "Administration"])", R"("roles": ["Stock", "Stock"])"),
         "the name \"Stock\" is given twice"},
        {"too many commands", with(R"("commands": [)", [] {
             std::string commands = R"("commands": [)";
             // The 4100 empty items stand before the four real commands, which makes 4104, above
             // the limit of 4096. They have neither id nor name, yet the size is what gets
             // reported, so the length must be checked before the items are read.
             for (int i = 0; i < 4100; ++i) commands += "{},";
             return commands;
         }()),
         "the member \"commands\" holds more than 4096 items"},
        {"option of a wrong type", with(R"("functionalOption": "UseStock")", R"("functionalOption": "Rate")"),
         "the functional option \"Rate\" is not of the type Boolean"},
        {"unknown option", with(R"("functionalOption": "UseStock")", R"("functionalOption": "UseNothing")"),
         "the functional option \"UseNothing\" is not known"},
        {"option value of another type", with(R"("type": "Number", "value": 20)", R"("type": "Number", "value": "20")"),
         "the member \"value\" is not of the type Number"},
        {"option type unknown", with(R"("type": "Number", "value": 20)", R"("type": "Date", "value": 20)"),
         "the type \"Date\" is none of Boolean, Number, String"},
        {"malformed shortcut", with(R"("shortcut": "Ctrl+Shift+R")", R"("shortcut": "Ctrl+Ctrl+R")"),
         "the shortcut \"Ctrl+Ctrl+R\" is no shortcut"},
        {"unknown start section", with(R"("startSection": "5a1c0e00-7d3b-4c2a-9e61-000000000001")", R"("startSection": "5a1c0e00-7d3b-4c2a-9e61-000000000009")"),
         "the start section 5a1c0e00-7d3b-4c2a-9e61-000000000009 is no section"},
        {"unknown member", with(receive, receive + R"(, "colour": "red")"), "the member \"colour\" is not known"},
        {"too many roles", with(R"("roles": ["Stock", "Administration"],)", [] {
             std::string roles = R"("roles": [)";
             // The names R0 to R299 differ, so the case cannot fail as a repeated name; 300 of
             // them pass the limit of 256. The comma goes before the items after the first, which
             // keeps the array valid JSON.
             for (int i = 0; i < 300; ++i) roles += (i ? ", \"R" : "\"R") + std::to_string(i) + "\"";
             return roles + "],";
         }()),
         "at most 256 roles are allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WString text;
        // Two readers look at the same text, one for the configuration and one for the users to
        // seed, and the first to raise ends the case. The replacements must leave valid JSON:
        // nlohmann reports a syntax error with an exception type of its own, not with the one
        // expected here.
        EXPECT_EQ(codeRaised<backend::InfoBaseException>(
                      [&] {
                          const auto json = nlohmann::json::parse(c.text);
                          parse(c.text);
                          backend::parseAuthenticationSeed(json, "configuration.json");
                      },
                      &text),
                  7);
        // The message may say more than the expected part, such as where the fault lies; a search
        // for the part is enough.
        EXPECT_NE(text.find(WString::fromUtf8(c.mentions)), WString::npos) << text.toUtf8();
    }
}

// A letter or digit has its character code as the key, the letter in upper case. A function key
// has 111 plus its number: F4 gives 115 and F12 gives 123. Refused are a text without a key, a
// repeated or unknown modifier, more than one character as the key, and the numbers 0 and 13 for a
// function key.
TEST(CommandInterfaceDescriptionTest, ShortcutsAreReadFromTheirText) {
    const struct {
        const char16_t* text;
        std::optional<host::ShortCut> expected;
    } cases[] = {
        {u"Ctrl+Shift+N", host::ShortCut{'N', backend::kShortcutCtrl | backend::kShortcutShift}},
        {u"alt+f4", host::ShortCut{115, backend::kShortcutAlt}},
        {u"F12", host::ShortCut{123, 0}},
        {u"Ctrl+7", host::ShortCut{'7', backend::kShortcutCtrl}},
        {u"", std::nullopt},
        {u"Ctrl+", std::nullopt},
        {u"Ctrl+Shift", std::nullopt},
        {u"Shift+Shift+A", std::nullopt},
        {u"F13", std::nullopt},
        {u"F0", std::nullopt},
        {u"Meta+A", std::nullopt},
        {u"Ctrl+AB", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WString(c.text).toUtf8());
        const std::optional<host::ShortCut> parsed = backend::parseCommandShortcut(c.text);
        // This must be a fatal check: when just one side has a value, reading the other one below
        // would be undefined.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->key, c.expected->key);
        EXPECT_EQ(parsed->modifiers, c.expected->modifiers);
    }
}

// The three users are connected to one infobase at the same time, so differences in the answers
// come from their roles and not from the data. Clerk has one role, Chief both, Guest none.
TEST_F(CommandInterfaceTest, UsersSeeAndMayRunTheCommandsOfTheirRoles) {
    const auto clerk = open(description());
    signIn(*clerk, u"Clerk");
    const auto chief = connectToSame();
    signIn(*chief, u"Chief");
    const auto guest = connectToSame();
    signIn(*guest, u"Guest");

    EXPECT_EQ(commandsFound(*interfaceOf(*clerk), true), (std::set<Guid>{kReceive, kTotal, kHelp}));
    EXPECT_EQ(commandsFound(*interfaceOf(*chief), true), (std::set<Guid>{kReceive, kTotal, kMaintain, kHelp}));
    // Help names no roles in the description, which opens it to a user who has none.
    EXPECT_EQ(commandsFound(*interfaceOf(*guest), true), (std::set<Guid>{kHelp}));

    // These pairs repeat the visible sets above through the access rights: Maintain is refused to
    // the clerk, who does not find it either, and Help is allowed to the guest.
    const struct {
        FileInfoBaseConnection* user;
        Guid command;
        bool allowed;
    } rights[] = {
        {clerk.get(), kTotal, true},  {clerk.get(), kMaintain, false}, {clerk.get(), kHelp, true},
        {chief.get(), kMaintain, true}, {guest.get(), kTotal, false},  {guest.get(), kHelp, true},
    };
    for (const auto& r : rights) {
        SCOPED_TRACE(core::to_string(r.command).toUtf8());
        EXPECT_EQ(mayUse(*r.user, r.command), r.allowed);
    }
    EXPECT_FALSE(clerk->getAccessRights()->hasRight(nullptr, host::kCommandUseRight, true, core::kNullGuid, 0))
        << "no subject: no command";

    // Users of other roles get other context digests; the context ids are the roles'.
    host::ContextInfoRecord clerkInfo, chiefInfo, guestInfo;
    ASSERT_TRUE(clerk->getContextInfo(clerkInfo));
    ASSERT_TRUE(chief->getContextInfo(chiefInfo));
    ASSERT_TRUE(guest->getContextInfo(guestInfo));
    EXPECT_NE(clerkInfo.id3, chiefInfo.id3);
    EXPECT_NE(clerkInfo.id3, guestInfo.id3);
    // The ids follow the roles one to one: one for Clerk, two for Chief, none for Guest.
    EXPECT_EQ(clerkInfo.ids.size(), 1u);
    EXPECT_EQ(chiefInfo.ids.size(), 2u);
    EXPECT_TRUE(guestInfo.ids.empty());
    // The clerk's single id is found again among the chief's two, because both have the role
    // Stock. Had the id been made from the user, the two would differ.
    EXPECT_NE(std::find(chiefInfo.ids.begin(), chiefInfo.ids.end(), clerkInfo.ids.front()), chiefInfo.ids.end());
}

TEST_F(CommandInterfaceTest, CommandsAreFilledByIdNameAndAddress) {
    const auto c = open(description());
    signIn(*c, u"Clerk", u"ru");
    const auto cmi = interfaceOf(*c);
    host::CommandInfoData byId, byName, byUrl;
    // The same kind of data is filled whichever way the command is looked up, and a command
    // outside the user's roles is answered like an unknown one, with false.
    ASSERT_TRUE(cmi->findCommandById(idOf(kReceive), host::Value(), false, 0, 0, 0, byId));
    EXPECT_EQ(byId.id.objectId, kReceive);
    EXPECT_EQ(byId.texts1.first, u"Приём") << "the session's language";
    EXPECT_EQ(byId.shortcut.key, static_cast<std::uint32_t>('R'));
    EXPECT_EQ(byId.shortcut.modifiers, backend::kShortcutCtrl | backend::kShortcutShift);
    EXPECT_EQ(byId.text9, u"stock/receive");
    // Names are compared without regard to letter case; the description has "Total".
    ASSERT_TRUE(cmi->findCommandByName(u"TOTAL", byName, false, 0, 8));
    EXPECT_EQ(byName.id.objectId, kTotal);
    EXPECT_EQ(byName.texts1.first, u"Total") << "English when the language has no text";
    ASSERT_TRUE(cmi->findCommandByUrl(u"stock/receive", byUrl));
    EXPECT_EQ(byUrl.id.objectId, kReceive);
    host::CommandInfoData none;
    EXPECT_FALSE(cmi->findCommandByName(u"Maintain", none, false, 0, 8)) << "not the clerk's";
    EXPECT_FALSE(cmi->findCommandByUrl(u"stock/nothing", none));
    EXPECT_FALSE(cmi->findCommandById(idOf(core::create_UUID()), host::Value(), false, 0, 0, 0, none));

    // Handlers and their client-module entries.
    host::HandlerInfoData handler;
    ASSERT_TRUE(cmi->findHandlerById(idOf(kOpenHandler), handler));
    EXPECT_EQ(handler.moduleDefsGiven, 0);
    ASSERT_EQ(handler.entries.size(), 1u);
    EXPECT_EQ(handler.entries[0].ref.kind, 2u);
    // The description names the module "Forms"; the entry handed out refers to it by its UUID,
    // while the method stays a name.
    EXPECT_EQ(handler.entries[0].ref.firstId, kForms);
    EXPECT_EQ(handler.entries[0].text, u"Title");
    host::HandlerInfoData named;
    EXPECT_TRUE(cmi->findHandlerByName(u"open", named));
    EXPECT_FALSE(cmi->findHandlerByName(u"close", named));
    // An empty list asks for every handler, and the description has one. A list with items asks
    // for the handlers those items name.
    std::vector<host::HandlerInfoItem> all;
    EXPECT_TRUE(cmi->fillHandlerInfos(all));
    EXPECT_EQ(all.size(), 1u);
    std::vector<host::HandlerInfoItem> unknown(1);
    // This id exists, but it belongs to a command; the lookup must not mix the two kinds.
    unknown[0].id = idOf(kReceive);
    EXPECT_FALSE(cmi->fillHandlerInfos(unknown));

    std::vector<host::ShortcutInfo> shortcuts;
    // Two commands of the description have shortcuts, Receive and Maintain, and the clerk's role
    // reaches the first.
    cmi->listShortcuts(shortcuts);
    ASSERT_EQ(shortcuts.size(), 1u) << "Maintain's shortcut is not the clerk's";
    EXPECT_EQ(shortcuts[0].command.objectId, kReceive);
}

TEST_F(CommandInterfaceTest, PointsAreListedAndNamedByWhatTheUserSees) {
    const auto clerk = open(description());
    signIn(*clerk, u"Clerk", u"ru");
    const auto chief = connectToSame();
    signIn(*chief, u"Chief");
    const auto clerkCmi = interfaceOf(*clerk);
    const auto chiefCmi = interfaceOf(*chief);

    host::NavigationPointRef start;
    // The start point is made from the start section of the description, Stock, and the point
    // Goods in it.
    clerkCmi->getStartPoint(start);
    EXPECT_EQ(start.section, kStock);
    EXPECT_EQ(start.item.objectId, kGoods);

    WString text;
    // A point's text is its title in the seance's language. Without one the name is used, and a
    // section without an item is named by its own title, here the English one because Stock has no
    // Russian text.
    clerkCmi->getPointText(text, pointOf(kStock, kGoods), true);
    EXPECT_EQ(text, u"Товары");
    chiefCmi->getPointText(text, pointOf(kAdministration, kTools), true);
    EXPECT_EQ(text, u"Tools") << "the name without a title";
    clerkCmi->getPointText(text, pointOf(kGoods, kGoods), true);
    EXPECT_EQ(text, u"Товары") << "the point's UUID in the section's place, as the start data name the points";
    clerkCmi->getPointText(text, pointOf(kStock, core::kNullGuid), true);
    EXPECT_EQ(text, u"Stock") << "the section itself";
    clerkCmi->getPointText(text, host::NavigationPointRef{}, true);
    EXPECT_TRUE(text.empty()) << "the empty point";
    // Code 2 means that there is no such point, code 3 that its section is hidden from the user.
    // Tools exists, but asked for under Stock it is not found there and gives 2; asked for under
    // Administration it gives 3, since the clerk does not have that role.
    const struct {
        const char* name;
        host::ICommandInterface* cmi;
        host::NavigationPointRef point;
        std::uint32_t code;
    } faults[] = {
        {"unknown point", clerkCmi.get(), pointOf(kStock, core::create_UUID()), 2},
        {"point of another section", clerkCmi.get(), pointOf(kStock, kTools), 2},
        {"section not seen", clerkCmi.get(), pointOf(kAdministration, kTools), 3},
        {"point of a section not seen", clerkCmi.get(), pointOf(kTools, kTools), 3},
        {"unknown section", clerkCmi.get(), pointOf(core::create_UUID(), core::create_UUID()), 2},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        try {
            f.cmi->getPointText(text, f.point, true);
            // Reached when the call returns normally. An exception of another type is not caught
            // here and fails the test through the framework.
            ADD_FAILURE() << "nothing raised";
        } catch (const host::CMIException& e) {
            EXPECT_EQ(e.code(), f.code);
        }
    }

    std::vector<host::CommandInfoData> commands;
    clerkCmi->listPointCommands(pointOf(kStock, kGoods), commands, true);
    EXPECT_EQ(commands.size(), 3u);
    // For a hidden section this call does not raise as getPointText does; it answers with an empty
    // list. The list still held three commands from the call before, so the call has to clear it.
    clerkCmi->listPointCommands(pointOf(kAdministration, kTools), commands, true);
    EXPECT_TRUE(commands.empty());
    chiefCmi->listPointCommands(pointOf(kAdministration, kTools), commands, true);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].id.objectId, kMaintain);

    host::NavigationPointRef found;
    // A point is found by its title in the seance's language or by its name, letter case aside,
    // Cyrillic letters included.
    clerkCmi->findPointByText(found, u"товары");
    EXPECT_EQ(found.item.objectId, kGoods) << "by its title";
    clerkCmi->findPointByText(found, u"Tools");
    // The result still held Goods from the search before, so an unsuccessful search must reset it
    // and not just leave it alone.
    EXPECT_TRUE(found.empty()) << "a section the clerk does not see";
    chiefCmi->findPointByText(found, u"tools");
    EXPECT_EQ(found.section, kAdministration) << "by its name";

    // Fragments: the sections seen, then the points of the start section.
    host::CmiFragments fragments;
    std::uint32_t count = 0;
    // The count is returned apart from the list and is checked fatally, because the two fragments
    // are read by index right after.
    clerkCmi->getFragmentsForOptions(host::CmiOptions{}, fragments, count);
    ASSERT_EQ(count, 2u);
    // Administration is left out of the sections because the clerk lacks its role.
    EXPECT_EQ(fragments[0]->getItems(), (std::vector<Guid>{kStock}));
    EXPECT_EQ(fragments[1]->getKind(), 4u);
    EXPECT_EQ(fragments[1]->getItems(), (std::vector<Guid>{kGoods}));
    chiefCmi->getFragmentsForSection(host::SectionRequest{{}, kAdministration}, fragments);
    ASSERT_EQ(fragments.size(), 1u);
    EXPECT_EQ(fragments[0]->getItems(), (std::vector<Guid>{kTools}));
    // A section the clerk does not see gives no fragments and empties the list that the chief's
    // request filled.
    clerkCmi->getFragmentsForSection(host::SectionRequest{{}, kAdministration}, fragments);
    EXPECT_TRUE(fragments.empty());
    // The menu Create holds Receive and Maintain. The clerk's fragment keeps the first, so the
    // menu is cut down to the user's commands and not refused as a whole.
    clerkCmi->getFragmentsForName(host::NameRequest{u"create"}, fragments);
    ASSERT_EQ(fragments.size(), 1u);
    EXPECT_EQ(fragments[0]->getItems(), (std::vector<Guid>{kReceive})) << "the menu's commands the clerk sees";
}

// Receive depends on UseStock and is within the clerk's role, so switching the option off is what
// makes the command vanish here, while a lookup that leaves options aside still finds it.
TEST_F(CommandInterfaceTest, FunctionalOptionsAreKeptInTheInfoBaseAndHideTheirCommands) {
    const auto c = open(description());
    signIn(*c, u"Clerk");
    const auto values = core::query<host::IFunctionalOptionValues>(static_cast<host::IInfoBaseContext*>(c.get()));
    ASSERT_TRUE(values);
    // The values are read anew at each call, so the call at the end of the test shows what was
    // stored in between.
    const auto shownAll = [&] {
        std::vector<std::string> all;
        for (const auto& [name, value] : values->getFunctionalOptionValues()) all.push_back(name.toUtf8() + "=" + shown(value));
        return all;
    };
    // The options come in the order of the description. A Boolean is handed out as a number, true
    // as 1, and so shares the prefix of Rate.
    EXPECT_EQ(shownAll(), (std::vector<std::string>{"UseStock=n:1", "Rate=n:20", "Motto=t:Serve"}));
    EXPECT_TRUE(commandsFound(*interfaceOf(*c), true).count(kReceive));

    EXPECT_TRUE(c->setFunctionalOptionValue(u"UseStock", u"false"));
    // A value that does not fit the option's type and a name that is not known are both refused
    // with false, not with an exception.
    EXPECT_FALSE(c->setFunctionalOptionValue(u"Rate", u"many")) << "not a number";
    EXPECT_FALSE(c->setFunctionalOptionValue(u"UseNothing", u"true"));
    EXPECT_FALSE(commandsFound(*interfaceOf(*c), true).count(kReceive)) << "its option is off";
    EXPECT_TRUE(commandsFound(*interfaceOf(*c), false).count(kReceive)) << "options not asked for";

    // The stored value outlives the infobase's opening; the description's seeds only what is missing.
    const Guid seance = c->currentSeanceId();
    const auto again = connectToSame();
    // The second connection joins the seance of the first instead of signing in, then reads the
    // option from the shared infobase.
    again->attachSeance(seance, true, 0);
    EXPECT_FALSE(again->isFunctionalOptionOn(u"UseStock"));
    EXPECT_EQ(shownAll().front(), "UseStock=n:0");
}

TEST_F(CommandInterfaceTest, SettingsRoundTripPerUserAndChangeTheInterfaceState) {
    const auto clerk = open(description());
    signIn(*clerk, u"Clerk");
    const auto chief = connectToSame();
    signIn(*chief, u"Chief");
    const auto settingsOf = [&](FileInfoBaseConnection& c) {
        const auto settings = core::query<host::ICmiSettings>(c.getCommandInterface().get());
        EXPECT_TRUE(settings);
        return settings;
    };
    // The state object is requested again at each call, so a comparison of two ids compares two
    // moments and not one object with itself.
    const auto stateOf = [](FileInfoBaseConnection& c) {
        return core::query<host::IInterfaceState>(c.getInterfaceState().get())->getId();
    };

    // The id has to be taken before the first save; the checks below depend on it being the state
    // without stored settings.
    const Guid before = stateOf(*clerk);
    EXPECT_EQ(stateOf(*clerk), before) << "stable while nothing changes";
    host::CmiLoadSettingsParams load;
    load.key = u"cmi/0";
    // Loading a key that was not saved yet gives an empty text and raises nothing.
    settingsOf(*clerk)->loadSettings(load);
    EXPECT_TRUE(load.text.empty());

    Guid first, second;
    host::CmiSaveSettingsParams save;
    save.key = u"cmi/0";
    save.text = u"<panels>top</panels>";
    // The first argument receives an id made for this save. Saving again under the same key gives
    // another id, and the interface state changes with it.
    settingsOf(*clerk)->saveSettings(first, save);
    settingsOf(*clerk)->loadSettings(load);
    EXPECT_EQ(load.text, save.text);
    // The options are left at their defaults, which lead to the key cmi/0 used above.
    host::CmiOptions options;
    WString text;
    settingsOf(*clerk)->getSettingsText(text, options);
    EXPECT_EQ(text, save.text) << "the start data's settings are those of cmi/<kind>";
    const Guid after = stateOf(*clerk);
    EXPECT_NE(after, before);

    save.text = u"<panels>left</panels>";
    settingsOf(*clerk)->saveSettings(second, save);
    EXPECT_NE(first, second);
    EXPECT_NE(stateOf(*clerk), after);

    // Another user's settings are their own.
    const Guid chiefBefore = stateOf(*chief);
    host::CmiLoadSettingsParams other;
    other.key = u"cmi/0";
    settingsOf(*chief)->loadSettings(other);
    EXPECT_TRUE(other.text.empty());
    EXPECT_EQ(stateOf(*chief), chiefBefore);
}

TEST_F(CommandInterfaceTest, ModulesAndTheMetadataLocatorAnswerForTheConfiguration) {
    const auto c = open(description());
    // No user has signed in here: the modules and the metadata belong to the configuration, not to
    // a seance.
    const auto owners = core::query<host::IOwnerModules>(c->getOwnerModules().get());
    ASSERT_TRUE(owners);
    EXPECT_EQ(owners->getContextModuleIds({}, core::kNullGuid), (std::vector<Guid>{kForms, kBoth}))
        << "the client modules, sorted";
    EXPECT_NE(owners->getVersion(), host::kNullObjectVersion);
    // An infobase with a different set of modules must report another version, while the first
    // one, asked again, must repeat its own. The version thus follows the content and not the
    // moment of asking.
    const auto other = openOther(R"({"name": "Shop", "versionCode": 1, "modules": [
        {"id": "11111111-2222-4333-8444-555555555501", "name": "Calc", "methods": [{"name": "Total", "body": "2"}]}]})");
    const auto otherOwners = core::query<host::IOwnerModules>(other->getOwnerModules().get());
    EXPECT_NE(otherOwners->getVersion(), owners->getVersion());
    EXPECT_EQ(core::query<host::IOwnerModules>(c->getOwnerModules().get())->getVersion(), owners->getVersion());

    const auto locator = core::makeObject<backend::MetadataObjectLocator, host::IMetadataObjectLocator>();
    const ComPtr<core::IUnknown> root = c->getMetadataRoot();
    // Zero stands for not found. It is also the answer for a null root and for the id of a
    // command, so callers can test the result without a special case.
    EXPECT_NE(locator->findObject(root.get(), kCalc, core::kNullGuid), 0u);
    EXPECT_EQ(locator->findObject(root.get(), kReceive, core::kNullGuid), 0u) << "a command is no module";
    EXPECT_EQ(locator->findObject(nullptr, kCalc, core::kNullGuid), 0u);
    EXPECT_TRUE(core::queryService<host::IMetadataObjectLocator>()) << "a process service";
}

TEST_F(CommandInterfaceTest, TheDemoAdministratorRunsWhatTheClerkMayNot) {
    // The demo has to be in the directory before the infobase is opened. open() then writes the
    // configuration file itself, which is why the demo's own text is passed to it.
    demoinfobase::copyTo(directory.path());
    const auto clerk = open(demoinfobase::configurationText());
    const auto administrator = connectToSame();
    const struct {
        FileInfoBaseConnection* c;
        const char16_t *user, *password;
    } users[] = {{clerk.get(), u"Clerk", u"clerk"}, {administrator.get(), u"Administrator", u"admin"}};
    // signIn() passes an empty password and does not fit here, so its two steps are repeated with
    // the passwords of the demo's users, in the same order: seance first, then authentication.
    for (const auto& u : users) {
        ComPtr<core::IUnknown> result;
        u.c->openSeance(result, host::SeanceRequest{0, u"WebClient", u"10.0.0.5", 42, 0}, {u"en", u"en"}, {}, nullptr,
                        0, 0, core::kNullGuid);
        WString message;
        u.c->authenticateUser(u.user, u.password, message, false);
    }
    // The id is that of the command GreetAdministrators, looked up by name further down, so the
    // right to run it and its visibility are checked for the same command.
    constexpr Guid kGreeting = core::guid("6b2d1f00-8e4c-4d3b-a072-000000000007");
    EXPECT_TRUE(mayUse(*administrator, kGreeting));
    EXPECT_FALSE(mayUse(*clerk, kGreeting));
    host::CommandInfoData info;
    EXPECT_TRUE(interfaceOf(*administrator)->findCommandByName(u"GreetAdministrators", info, true, 0, 8));
    EXPECT_FALSE(interfaceOf(*clerk)->findCommandByName(u"GreetAdministrators", info, true, 0, 8));
    WString text;
    EXPECT_THROW(interfaceOf(*clerk)->getPointText(text, pointOf(core::guid("5a1c0e00-7d3b-4c2a-9e61-000000000003"),
                                                                 core::guid("8d4f3b00-a06e-4f5d-8294-000000000005")),
                                                   true),
                 host::CMIException);
}

TEST_F(CommandInterfaceTest, ADatabaseMadeBeforeRolesGetsThemFromTheDescription) {
    {
        // The inner block ends the connection's life. Without it the infobase would stay open, and
        // the connection made afterwards would not go through the opening that adds the column.
        const auto c = open(description());
        // Taking the column away leaves the table as it was before roles were stored, with the
        // three users still in it. The roles can then come back from nowhere but the configuration
        // file.
        c->database().execute("ALTER TABLE users DROP COLUMN roles;");
    }
    const auto c = connectToSame();  // the infobase opens again: the last connection went
    EXPECT_EQ(backend::storedUserRoles(c->database(), "Chief"), (std::vector<std::string>{"Administration", "Stock"}));
    EXPECT_EQ(backend::storedUserRoles(c->database(), "Clerk"), (std::vector<std::string>{"Stock"}));
    // The guest has no roles in the description, and the restored record must stay empty rather
    // than take over another user's.
    EXPECT_TRUE(backend::storedUserRoles(c->database(), "Guest").empty());
}

TEST(CommandInterfaceDescriptionTest, TheDemoGivesEachRoleItsCommands) {
    const std::string text = demoinfobase::configurationText();
    const auto configuration = parseApplicationConfiguration(text, demoinfobase::configurationPath());
    const host::CommandInterfaceDescription& cmi = configuration->commandInterface;
    std::vector<WString> sections;
    for (const host::CmiSectionDescription& section : cmi.sections) sections.push_back(section.name);
    EXPECT_EQ(sections, (std::vector<WString>{u"Warehouse", u"Sales", u"Administration"}));
    EXPECT_GE(cmi.commands.size(), 6u);
    EXPECT_LE(cmi.commands.size(), 10u);
    EXPECT_EQ(cmi.functionMenus.size(), 1u);
    // The pointer leads into the vector held by the configuration and is good as long as that is
    // alive. It stays null when no command has the name, hence the fatal check before it is used.
    const host::CmiCommandDescription* greeting = nullptr;
    for (const host::CmiCommandDescription& command : cmi.commands)
        if (command.name == u"GreetAdministrators") greeting = &command;
    ASSERT_NE(greeting, nullptr);
    EXPECT_EQ(greeting->roles, (std::vector<WString>{u"Administration"}));
    // Module and method are joined for one comparison, so a failure shows the full target of the
    // command.
    EXPECT_EQ(greeting->module + u"." + greeting->method, u"Pricing.Greeting");

    // The map makes the checks independent of the order of the users. A name that is not there
    // gives an empty list through operator[], which fails the comparison instead of crashing.
    std::map<std::string, std::vector<std::string>> roles;
    for (const backend::ConfigurationUser& user :
         backend::parseAuthenticationSeed(nlohmann::json::parse(text), "configuration.json").users)
        roles[user.name] = user.roles;
    EXPECT_EQ(roles["Clerk"], (std::vector<std::string>{"Warehouse"}));
    EXPECT_EQ(roles["Manager"], (std::vector<std::string>{"Sales"}));
    EXPECT_EQ(roles["Administrator"], (std::vector<std::string>{"Administration", "Sales", "Warehouse"})) << "sorted";
}

}  // namespace
}  // namespace backend_test

// The command interface of a seance's user over the configuration's description.
#include "SeanceCommandInterface.h"

#include <algorithm>

#include "CommandInterfaceFragment.h"
#include "CommandShortcut.h"
#include "FileInfoBaseConnection.h"
#include "coreqx/PlatformTexts.h"

namespace backend {

namespace {

// Answers questions about sections, navigation points, commands, handlers and shortcuts by
// searching the configuration's description in its order. Commands are filtered by commandSeen and
// sections by sectionSeen, from the user's roles and, where the caller or method asks for it,
// functional options; handlers pass no such filter. The find helpers return pointers into the
// configuration, which the object's shared pointer keeps alive, and the fill methods copy from
// there into the caller's structures. Nothing is remembered between calls: functional options and
// stored settings are asked of the connection each time.
constexpr std::uint32_t kClientModuleRef = 2;  // MethodRef kind of a common module
// saveSettings applies the limit to the key and the text separately: 1048576 characters still
// pass, one more is refused.
constexpr std::size_t kMaxSettingsTextSize = 1024 * 1024;  // characters of one stored text

host::CompositeID objectId(const Guid& id) {
    host::CompositeID composite;
    composite.objectId = id;
    return composite;
}

}  // namespace

SeanceCommandInterface::SeanceCommandInterface(ComPtr<FileInfoBaseConnection> connection,
                                               std::shared_ptr<const ApplicationConfiguration> configuration,
                                               std::vector<WString> roles, WString language)
    : connection_(std::move(connection)),
      configuration_(std::move(configuration)),
      roles_(roles.begin(), roles.end()),
      language_(std::move(language)) {}

SeanceCommandInterface::~SeanceCommandInterface() = default;

// --- lookups ------------------------------------------------------------------------

const host::CmiCommandDescription* SeanceCommandInterface::findCommand(const Guid& id) const {
    // Null for an unknown id, which callers must expect: points and menus refer to commands by id,
    // and nothing here requires such an id to have a description.
    for (const host::CmiCommandDescription& command : configuration_->commandInterface.commands)
        if (command.id == id) return &command;
    return nullptr;
}

const host::CmiHandlerDescription* SeanceCommandInterface::findHandler(const Guid& id) const {
    for (const host::CmiHandlerDescription& handler : configuration_->commandInterface.handlers)
        if (handler.id == id) return &handler;
    return nullptr;
}

const host::CmiSectionDescription* SeanceCommandInterface::findSection(const Guid& id) const {
    for (const host::CmiSectionDescription& section : configuration_->commandInterface.sections)
        if (section.id == id) return &section;
    return nullptr;
}

bool SeanceCommandInterface::commandAllowed(const host::CmiCommandDescription& command) const {
    // A command that lists no roles is open to everyone. Otherwise one common role is enough: a
    // command for A and B is allowed to a user with B and C.
    if (command.roles.empty()) return true;
    for (const WString& role : command.roles)
        if (roles_.count(role)) return true;
    return false;
}

bool SeanceCommandInterface::commandSeen(const host::CmiCommandDescription& command, bool useFO) const {
    if (!commandAllowed(command)) return false;
    // The connection is asked last, and only for an allowed command that names an option when the
    // caller wants options to count.
    return !useFO || command.functionalOption.empty() || connection_->isFunctionalOptionOn(command.functionalOption);
}

// One allowed command in one of its points makes a section seen, and so does having no commands at
// all. Functional options are not considered, so a section can be seen while listPointCommands
// with useFO returns nothing for it.
bool SeanceCommandInterface::sectionSeen(const host::CmiSectionDescription& section) const {
    bool holdsCommands = false;
    for (const host::CmiPointDescription& point : section.points)
        for (const Guid& id : point.commands) {
            // Set before the lookup, so an id without a description counts too: a section that
            // holds only such ids is hidden, not treated as empty.
            holdsCommands = true;
            if (const host::CmiCommandDescription* command = findCommand(id); command && commandAllowed(*command))
                return true;
        }
    return !holdsCommands;
}

const host::CmiSectionDescription* SeanceCommandInterface::startSection() const {
    // The configured section is used only when this user sees it. If it is hidden or unknown, the
    // first seen section in the configuration's order takes its place; null means that the user
    // sees none.
    if (const host::CmiSectionDescription* configured = findSection(configuration_->commandInterface.startSection);
        configured && sectionSeen(*configured))
        return configured;
    for (const host::CmiSectionDescription& section : configuration_->commandInterface.sections)
        if (sectionSeen(section)) return &section;
    return nullptr;
}

WString SeanceCommandInterface::text(const host::LanguageTexts& texts) const {
    return host::textInLanguage(texts, language_);
}

void SeanceCommandInterface::fillCommand(const host::CmiCommandDescription& command, host::CommandInfoData& info) const {
    info.id = objectId(command.id);
    const WString title = text(command.titles);
    info.texts1 = {title, title};
    // The field is cleared when the text gives no shortcut, so that an info the caller uses again
    // does not keep the previous command's.
    if (const std::optional<host::ShortCut> shortcut = parseCommandShortcut(command.shortcut)) info.shortcut = *shortcut;
    else info.shortcut = {};
    info.text9 = command.url;
}

void SeanceCommandInterface::fillHandler(const host::CmiHandlerDescription& handler, host::HandlerInfoData& info) const {
    info.id = objectId(handler.id);
    info.moduleDefsGiven = 0;  // the server adds the modules' method definitions
    // Entries are appended below, so without this a reused info would keep those of an earlier
    // handler.
    info.entries.clear();
    for (const auto& [moduleName, method] : handler.entries) {
        host::HandlerEntry entry;
        // Handlers name their modules, while the reference needs the id. An entry whose name
        // matches no common module is still listed, with firstId left as it was constructed and
        // the name in target.text.
        for (const host::CommonModuleDescription& module : configuration_->commonModules)
            if (module.name == moduleName) entry.ref.firstId = module.id;
        entry.ref.kind = kClientModuleRef;
        entry.text = method;
        entry.target.text = moduleName;
        info.entries.push_back(std::move(entry));
    }
}

ComPtr<host::ICmiFragment> SeanceCommandInterface::pointsFragment(const host::CmiSectionDescription& section) const {
    std::vector<Guid> items;
    // All points of the section go in, by id only and without a check of their commands; titles
    // come from getPointText and commands from listPointCommands.
    for (const host::CmiPointDescription& point : section.points) items.push_back(point.id);
    return core::makeObject<CommandInterfaceFragment, host::ICmiFragment>(kPointsFragment, std::move(items));
}

// --- fragments ------------------------------------------------------------------------

void SeanceCommandInterface::getFragmentsForSection(const host::SectionRequest& request, host::CmiFragments& fragments) {
    fragments.clear();
    // Only a null id stands for the start section. An unknown or hidden one leaves the list empty,
    // unlike in getFragmentsForOptions, which falls back to the start section.
    const host::CmiSectionDescription* section = request.section.isNull() ? startSection() : findSection(request.section);
    if (section && sectionSeen(*section)) fragments.push_back(pointsFragment(*section));
}

void SeanceCommandInterface::getFragmentsForOptions(const host::CmiOptions& options, host::CmiFragments& fragments,
                                                    std::uint32_t& count) {
    fragments.clear();
    std::vector<Guid> sections;
    for (const host::CmiSectionDescription& section : configuration_->commandInterface.sections)
        if (sectionSeen(section)) sections.push_back(section.id);
    // The sections come first and are sent even when the user sees none, so count is 1 without a
    // section to show and 2 with one.
    fragments.push_back(core::makeObject<CommandInterfaceFragment, host::ICmiFragment>(kSectionsFragment, sections));
    const host::CmiSectionDescription* chosen = findSection(options.id);
    if (!chosen || !sectionSeen(*chosen)) chosen = startSection();
    if (chosen) fragments.push_back(pointsFragment(*chosen));
    count = static_cast<std::uint32_t>(fragments.size());
}

void SeanceCommandInterface::getFragmentsForName(const host::NameRequest& request, host::CmiFragments& fragments) {
    fragments.clear();
    // Sections are searched before function menus, and the first one of that name ends the search
    // even when hidden: a menu of the same name is then not reached and the answer is empty.
    for (const host::CmiSectionDescription& section : configuration_->commandInterface.sections)
        if (section.name.equalsNoCase(request.name)) {
            if (sectionSeen(section)) fragments.push_back(pointsFragment(section));
            return;
        }
    for (const host::CmiFunctionMenuDescription& menu : configuration_->commandInterface.functionMenus)
        if (menu.name.equalsNoCase(request.name)) {
            std::vector<Guid> items;
            // Menu commands keep their order and are always checked against functional options. A
            // menu left with no commands still gives a fragment, an empty one.
            for (const Guid& id : menu.commands)
                if (const host::CmiCommandDescription* command = findCommand(id); command && commandSeen(*command, true))
                    items.push_back(id);
            fragments.push_back(core::makeObject<CommandInterfaceFragment, host::ICmiFragment>(kMenuFragment, items));
            return;
        }
}

// --- commands and handlers ---------------------------------------------------------------

bool SeanceCommandInterface::findCommandById(const host::CompositeID& id, const host::Value&, bool useFO, std::uint32_t,
                                             std::uint32_t, std::uint32_t, host::CommandInfoData& info) {
    const host::CmiCommandDescription* command = findCommand(id.objectId);
    // On failure info is left untouched, so its content means something only after true.
    if (!command || !commandSeen(*command, useFO)) return false;
    fillCommand(*command, info);
    return true;
}

bool SeanceCommandInterface::findCommandByName(const WString& name, host::CommandInfoData& info, bool useFO,
                                               std::uint32_t, std::int32_t) {
    for (const host::CmiCommandDescription& command : configuration_->commandInterface.commands)
        if (command.name.equalsNoCase(name)) {
            // The first command of that name decides: if the user may not see it, later ones with
            // the same name are not tried.
            if (!commandSeen(command, useFO)) return false;
            fillCommand(command, info);
            return true;
        }
    return false;
}

bool SeanceCommandInterface::findCommandByUrl(const WString& address, host::CommandInfoData& info) {
    // Without this check an empty address would match the first command that has no url.
    if (address.empty()) return false;
    for (const host::CmiCommandDescription& command : configuration_->commandInterface.commands)
        if (command.url.equalsNoCase(address)) {
            // Roles are checked here but functional options are not, so an address still finds a
            // command whose option is off.
            if (!commandSeen(command, false)) return false;
            fillCommand(command, info);
            return true;
        }
    return false;
}

bool SeanceCommandInterface::findHandlerById(const host::CompositeID& id, host::HandlerInfoData& info) {
    const host::CmiHandlerDescription* handler = findHandler(id.objectId);
    if (!handler) return false;
    fillHandler(*handler, info);
    return true;
}

bool SeanceCommandInterface::fillHandlerInfos(std::vector<host::HandlerInfoItem>& items) {
    // An empty list is a request for all handlers, and the items are then made here.
    if (items.empty()) {
        for (const host::CmiHandlerDescription& handler : configuration_->commandInterface.handlers) {
            host::HandlerInfoItem item;
            item.id = objectId(handler.id);
            fillHandler(handler, item.data);
            items.push_back(std::move(item));
        }
        return true;
    }
    // An unknown id does not stop the loop. With three items of which the second is unknown, the
    // first and third are filled, the second keeps its data and the result is false.
    bool all = true;
    for (host::HandlerInfoItem& item : items) {
        if (const host::CmiHandlerDescription* handler = findHandler(item.id.objectId)) fillHandler(*handler, item.data);
        else all = false;
    }
    return all;
}

bool SeanceCommandInterface::findHandlerByName(const WString& name, host::HandlerInfoData& info) {
    for (const host::CmiHandlerDescription& handler : configuration_->commandInterface.handlers)
        if (handler.name.equalsNoCase(name)) {
            fillHandler(handler, info);
            return true;
        }
    return false;
}

void SeanceCommandInterface::listShortcuts(std::vector<host::ShortcutInfo>& shortcuts) {
    shortcuts.clear();
    for (const host::CmiCommandDescription& command : configuration_->commandInterface.commands) {
        const std::optional<host::ShortCut> shortcut = parseCommandShortcut(command.shortcut);
        // The shortcut is tested first, so that commands without one cause no question to the
        // connection about their functional option.
        if (!shortcut || !commandSeen(command, true)) continue;
        host::ShortcutInfo info;
        info.command = objectId(command.id);
        info.name = command.name;
        info.shortcut = *shortcut;
        info.entries = {command.shortcut, text(command.titles)};
        shortcuts.push_back(std::move(info));
    }
}

// --- navigation points ----------------------------------------------------------------------

SeanceCommandInterface::LocatedPoint SeanceCommandInterface::locatePoint(const host::NavigationPointRef& point) const {
    const Guid& item = point.item.objectId;
    // Null both for a reference without a section and for a section id that is not known; in
    // either case all sections are searched below.
    const host::CmiSectionDescription* named = findSection(point.section);
    for (const host::CmiSectionDescription& section : configuration_->commandInterface.sections) {
        if (named && &section != named) continue;
        // A named section with no item, or with its own id as the item, means the section itself,
        // which a null point tells the caller.
        if (named && (item.isNull() || item == section.id)) return {&section, nullptr};
        // Without a section, the point's UUID may stand in the section's place too.
        for (const host::CmiPointDescription& candidate : section.points)
            if (candidate.id == item || (!named && candidate.id == point.section)) return {&section, &candidate};
    }
    // Also the result when the named section lacks the item: other sections are not tried then.
    return {};
}

void SeanceCommandInterface::listPointCommands(const host::NavigationPointRef& point,
                                               std::vector<host::CommandInfoData>& commands, bool useFO) {
    commands.clear();
    const LocatedPoint located = locatePoint(point);
    if (!located.section || !sectionSeen(*located.section)) return;
    std::vector<Guid> ids;
    // A reference to a section itself takes the commands of all its points, in the order of the
    // points.
    if (located.point) ids = located.point->commands;
    else
        for (const host::CmiPointDescription& candidate : located.section->points)
            ids.insert(ids.end(), candidate.commands.begin(), candidate.commands.end());
    // A command that stands in several points is listed once, at its first place: ids 5, 7, 5 give
    // 5, 7.
    std::set<Guid> listed;
    for (const Guid& id : ids)
        if (const host::CmiCommandDescription* command = findCommand(id);
            command && commandSeen(*command, useFO) && listed.insert(id).second) {
            host::CommandInfoData info;
            fillCommand(*command, info);
            commands.push_back(std::move(info));
        }
}

void SeanceCommandInterface::getStartPoint(host::NavigationPointRef& point) {
    // Reset first, so that a user who sees no section gets an empty reference, for which
    // getPointText gives an empty text.
    point = {};
    const host::CmiSectionDescription* section = startSection();
    if (!section) return;
    point.section = section->id;
    // For a section without points the item stays empty, which locatePoint reads as the section
    // itself.
    if (!section->points.empty()) point.item = objectId(section->points.front().id);
}

void SeanceCommandInterface::getPointText(WString& text, const host::NavigationPointRef& point, bool) {
    if (point.empty()) {
        text.clear();
        return;
    }
    const LocatedPoint located = locatePoint(point);
    // An unknown point and a hidden one are told apart by the exception's code, so existence is
    // checked before visibility.
    if (!located.section)
        throw host::CMIException(kPointUnknown, core::platformText("IDS_BACKEND_CMI_POINT_UNKNOWN",
                                                                   u"The command interface has no such navigation point"));
    if (!sectionSeen(*located.section))
        throw host::CMIException(kPointNotSeen, core::platformText("IDS_BACKEND_CMI_POINT_NOT_SEEN",
                                                                   u"The navigation point is not available to the user"));
    // The parameter hides the method of the same name, hence this->.
    text = this->text(located.point ? located.point->titles : located.section->titles);
}

void SeanceCommandInterface::findPointByText(host::NavigationPointRef& point, const WString& text) {
    point = {};
    for (const host::CmiSectionDescription& section : configuration_->commandInterface.sections) {
        if (!sectionSeen(section)) continue;
        // Either the name or the title in the user's language may match, letter case aside. The
        // first match in the seen sections wins; with no match the reference stays empty.
        for (const host::CmiPointDescription& candidate : section.points)
            if (candidate.name.equalsNoCase(text) || this->text(candidate.titles).equalsNoCase(text)) {
                point.section = section.id;
                point.item = objectId(candidate.id);
                return;
            }
    }
}

// --- settings ----------------------------------------------------------------------------------

void SeanceCommandInterface::loadSettings(host::CmiLoadSettingsParams& params) {
    // A setting that was never stored reads as an empty text, not as an error.
    params.text = connection_->loadCommandInterfaceSetting(params.key).value_or(WString());
}

void SeanceCommandInterface::saveSettings(Guid& stored, const host::CmiSaveSettingsParams& params) {
    // Checked before the write, so a refused text leaves what is stored under the key as it was.
    if (params.text.size() > kMaxSettingsTextSize || params.key.size() > kMaxSettingsTextSize)
        throw core::Exception(core::platformText("IDS_BACKEND_CMI_SETTINGS_TOO_LARGE",
                                                 u"The command-interface settings are too large to be stored"));
    connection_->saveCommandInterfaceSetting(params.key, params.text);
    // Made anew for each save, even of an unchanged text, and only after the write: if that
    // throws, the caller's id is not changed.
    stored = core::create_UUID();
}

void SeanceCommandInterface::getSettingsText(WString& text, const host::CmiOptions& options) {
    // Reads the same store as loadSettings, under a key built from the options instead of one
    // given by the caller.
    text = connection_->loadCommandInterfaceSetting(settingsKey(options)).value_or(WString());
}

WString SeanceCommandInterface::settingsKey(const host::CmiOptions& options) {
    // Only the kind goes into the key, so options that differ just in their id share one text:
    // kind 3 gives cmi/3 for all of them.
    return u"cmi/" + core::toWString(static_cast<std::int64_t>(options.kind));
}

}  // namespace backend

// The command interface of a file infobase's configuration as one seance's
// user sees it (host::ICommandInterface), and that user's command-interface
// settings (host::ICmiSettings). A command is seen when it names no role
// or one the user holds; with functional options asked for (useFO), also
// only while its option is on. A section is seen when one of its commands
// is, or when it holds none. Fragments: kind 1 holds the sections seen,
// kind 2 the commands of a function menu, kind 4 the navigation points of
// a section (each item the UUID of a section, command or point).
#pragma once
#include <memory>
#include <set>
#include <vector>

#include "ApplicationConfigurationReader.h"
#include "coreqx/Counted.h"
#include "host/CommandInterface.h"

namespace backend {

class FileInfoBaseConnection;

class SeanceCommandInterface final : public core::Counted<host::ICommandInterface, host::ICmiSettings> {
public:
    // Fragment kinds.
    static constexpr std::uint32_t kSectionsFragment = 1;
    static constexpr std::uint32_t kMenuFragment = 2;
    static constexpr std::uint32_t kPointsFragment = 4;
    // CMIException codes of getPointText.
    static constexpr std::uint32_t kPointUnknown = 2;
    static constexpr std::uint32_t kPointNotSeen = 3;

    // `roles`: the user's; `language`: of the texts answered. The
    // connection keeps the settings and the functional options' values.
    SeanceCommandInterface(ComPtr<FileInfoBaseConnection> connection,
                           std::shared_ptr<const ApplicationConfiguration> configuration, std::vector<WString> roles,
                           WString language);
    ~SeanceCommandInterface() override;

    // The section of the request (the start section when it is null) as a kind 4 fragment.
    void getFragmentsForSection(const host::SectionRequest& request, host::CmiFragments& fragments) override;
    // The sections seen (kind 1), then the points of the section options.id
    // names, else of the start section (kind 4); `count` the fragments' number.
    void getFragmentsForOptions(const host::CmiOptions& options, host::CmiFragments& fragments,
                                std::uint32_t& count) override;
    // The section (kind 4) or function menu (kind 2) of the name, letter case aside; none for other names.
    void getFragmentsForName(const host::NameRequest& request, host::CmiFragments& fragments) override;
    bool findCommandById(const host::CompositeID& id, const host::Value& parameter, bool useFO, std::uint32_t a,
                         std::uint32_t b, std::uint32_t c, host::CommandInfoData& info) override;
    bool findCommandByName(const WString& name, host::CommandInfoData& info, bool useFO, std::uint32_t a,
                           std::int32_t interfaceVariant) override;
    bool findHandlerById(const host::CompositeID& id, host::HandlerInfoData& info) override;
    // The handlers of the items' ids; every handler when `items` is empty.
    // False when an id names no handler (its item is left as it was).
    bool fillHandlerInfos(std::vector<host::HandlerInfoItem>& items) override;
    bool findHandlerByName(const WString& name, host::HandlerInfoData& info) override;
    // The shortcuts of the commands seen, in the configuration's order.
    void listShortcuts(std::vector<host::ShortcutInfo>& shortcuts) override;
    // The commands seen of a point (of every point of a section named without one).
    void listPointCommands(const host::NavigationPointRef& point, std::vector<host::CommandInfoData>& commands,
                           bool useFO) override;
    // The start section (the first seen when the configured one is not) and its first point.
    void getStartPoint(host::NavigationPointRef& point) override;
    // The point's title (a section's for the section itself, item null or
    // its own UUID; the empty text for the empty point); CMIException
    // kPointUnknown for a point the interface lacks, kPointNotSeen for one
    // of a section not seen. A point's UUID may stand in the section's place.
    void getPointText(WString& text, const host::NavigationPointRef& point, bool useFO) override;
    // A point of a section seen by its name or title, letter case aside; the empty point when none.
    void findPointByText(host::NavigationPointRef& point, const WString& text) override;
    bool findCommandByUrl(const WString& address, host::CommandInfoData& info) override;

    // host::ICmiSettings: texts by key, kept per user in the infobase.
    void loadSettings(host::CmiLoadSettingsParams& params) override;
    // Answers a new UUID for each save.
    void saveSettings(Guid& stored, const host::CmiSaveSettingsParams& params) override;
    // The text stored under settingsKey(options); empty when none.
    void getSettingsText(WString& text, const host::CmiOptions& options) override;
    // "cmi/<options.kind>": the key of the settings the start data depend on.
    static WString settingsKey(const host::CmiOptions& options);

private:
    // A section and its point (none: the section itself); no section when the interface has no such point.
    struct LocatedPoint {
        const host::CmiSectionDescription* section = nullptr;
        const host::CmiPointDescription* point = nullptr;
    };
    LocatedPoint locatePoint(const host::NavigationPointRef& point) const;
    const host::CmiCommandDescription* findCommand(const Guid& id) const;
    const host::CmiHandlerDescription* findHandler(const Guid& id) const;
    const host::CmiSectionDescription* findSection(const Guid& id) const;
    bool commandAllowed(const host::CmiCommandDescription& command) const;
    bool commandSeen(const host::CmiCommandDescription& command, bool useFO) const;
    bool sectionSeen(const host::CmiSectionDescription& section) const;
    const host::CmiSectionDescription* startSection() const;
    void fillCommand(const host::CmiCommandDescription& command, host::CommandInfoData& info) const;
    void fillHandler(const host::CmiHandlerDescription& handler, host::HandlerInfoData& info) const;
    ComPtr<host::ICmiFragment> pointsFragment(const host::CmiSectionDescription& section) const;
    WString text(const host::LanguageTexts& texts) const;

    ComPtr<FileInfoBaseConnection> connection_;
    std::shared_ptr<const ApplicationConfiguration> configuration_;
    std::set<WString> roles_;
    WString language_;
};

}  // namespace backend

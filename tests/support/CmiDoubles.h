// A command-interface object for tests of the command interface's
// services: it knows the commands the test gives it (by id, with their
// titles), lists them for any point, and answers the configuration the test
// gives it.
#pragma once
#include <map>
#include <memory>
#include <vector>

#include "TestObjects.h"
#include "host/ApplicationConfiguration.h"
#include "host/CommandInterface.h"

namespace zorvtest {

// Commands are kept twice: the map finds them by id, while `order` keeps the sequence in which
// they were added, which a map sorted by Guid would lose.
class FakeCommandInterface : public TestObject<host::ICommandInterface, host::IApplicationConfigurationSource> {
public:
    // A command the object finds (the user may see it).
    void addCommand(const Guid& id, const WString& title) {
        host::CommandInfoData info;
        info.id.objectId = id;
        info.texts1.first = title;
        commands[id] = info;
        // Adding an id again replaces its map entry but appends to `order` once more, so the
        // command is then listed twice, both times with the newer title.
        order.push_back(id);
    }

    void getFragmentsForSection(const host::SectionRequest&, host::CmiFragments&) override {}
    void getFragmentsForOptions(const host::CmiOptions&, host::CmiFragments&, std::uint32_t&) override {}
    void getFragmentsForName(const host::NameRequest&, host::CmiFragments&) override {}
    // Only the object id decides; the other arguments are ignored. Misses count in `lookups` too,
    // and on a miss `info` stays as the caller passed it.
    bool findCommandById(const host::CompositeID& id, const host::Value&, bool, std::uint32_t, std::uint32_t,
                         std::uint32_t, host::CommandInfoData& info) override {
        ++lookups;
        const auto it = commands.find(id.objectId);
        if (it == commands.end()) return false;
        info = it->second;
        return true;
    }
    // Names are not known to this double, so even an added command is not found this way.
    bool findCommandByName(const WString&, host::CommandInfoData&, bool, std::uint32_t, std::int32_t) override {
        return false;
    }
    bool findHandlerById(const host::CompositeID&, host::HandlerInfoData&) override { return false; }
    bool fillHandlerInfos(std::vector<host::HandlerInfoItem>&) override { return false; }
    bool findHandlerByName(const WString&, host::HandlerInfoData&) override { return false; }
    void listShortcuts(std::vector<host::ShortcutInfo>&) override {}
    // The point does not filter anything; its section is only remembered, each call overwriting
    // the last. Commands are appended, so what the caller's list already held remains.
    void listPointCommands(const host::NavigationPointRef& point, std::vector<host::CommandInfoData>& listed,
                           bool) override {
        listedSection = point.section;
        // The subscript would insert an empty command for an unknown id, so `order` must hold only
        // ids that are in the map, as addCommand ensures.
        for (const Guid& id : order) listed.push_back(commands[id]);
    }
    void getStartPoint(host::NavigationPointRef&) override {}
    void getPointText(WString&, const host::NavigationPointRef&, bool) override {}
    void findPointByText(host::NavigationPointRef&, const WString&) override {}
    bool findCommandByUrl(const WString&, host::CommandInfoData&) override { return false; }

    std::shared_ptr<const host::ApplicationConfiguration> getApplicationConfiguration() override { return configuration; }

    std::map<Guid, host::CommandInfoData> commands;
    std::vector<Guid> order;
    // Null until the test assigns one, and getApplicationConfiguration then answers null.
    std::shared_ptr<const host::ApplicationConfiguration> configuration;
    Guid listedSection{};
    // Counts findCommandById calls only, so a test can tell whether a command was looked up again.
    int lookups = 0;
};

}  // namespace zorvtest

// The command-interface server in-process on the request road, against
// recording doubles of the infobase's command-interface object (with its
// settings), the command-interface serializer, the call target's functional
// options, the start-data and function-menu services, the interface state
// and the owner modules: every operation logs its name into one event log
// and runs the test's hook when one is set. The infobase context is the real
// file infobase's, seen through a context that answers the doubles for the
// command interface, the interface state and the owner modules.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ForwardingInfoBaseContext.h"
#include "RoadFixture.h"
#include "StandInCallTargets.h"
#include "core/Value.h"
#include "coreqx/Counted.h"
#include "host/CommandInterface.h"
#include "host/RequestServices.h"
#include "module/ObjectCreators.h"
#include "servers/cmi/PontrelCmiServerImpl.h"

namespace zorvtest {
// Doubles of their own name in each fixture of the command-interface server:
// the inline namespace keeps them apart in the test program.
inline namespace cmiroutes {

using CmiLog = std::vector<std::string>;
using core::Guid;


// A fragment of the interface: its kind and its navigation items.
// Counted: the command-interface object and the records hold fragments by reference.
class TestCmiFragment : public core::Counted<host::ICmiFragment> {
public:
    TestCmiFragment(std::uint32_t kind, std::vector<Guid> items) : kind(kind), items(std::move(items)) {}
    std::uint32_t getKind() override { return kind; }
    std::vector<Guid> getItems() override { return items; }
    std::uint32_t kind;
    std::vector<Guid> items;
};

// The command-interface object and its settings. Point texts are
// "text <section>" unless the test's hook says otherwise.
class RecordingCommandInterface : public TestObject<host::ICommandInterface, host::ICmiSettings> {
public:
    explicit RecordingCommandInterface(CmiLog& log) : log(log) {}
    // With withSettings off, a query for the settings interface fails and clears the out pointer,
    // so the caller holds no stale pointer, while the command interface itself stays reachable.
    // The server then sees an object that exists but has no settings. Other identifiers go on to
    // TestObject.
    Result queryInterface(const Guid& iid, void** out) override {
        if (iid == host::ICmiSettings::iid && !withSettings) {
            if (out) *out = nullptr;
            return core::kNoInterface;
        }
        return TestObject::queryInterface(iid, out);
    }

    void getFragmentsForSection(const host::SectionRequest& request, host::CmiFragments& fragments) override {
        log.push_back("getFragmentsForSection");
        (void)request;
        // The parameter hides the member of the same name, so this-> is needed: without it the out
        // parameter would be assigned to itself and the test's fragments would not reach the
        // server.
        fragments = this->fragments;
    }
    void getFragmentsForOptions(const host::CmiOptions& options, host::CmiFragments& fragments,
                                std::uint32_t& count) override {
        // The kind and the start flag go into the entry so that a test can tell two calls of one
        // request apart: kind 1 with the flag set logs "getFragmentsForOptions 1 start 1".
        log.push_back("getFragmentsForOptions " + std::to_string(options.kind) + " start " +
                      std::to_string(options.startFlag));
        // This hook replaces the default answer, and it alone can set the count: the default path
        // leaves count as the caller passed it. The entry is already in the log by then, so the
        // call shows even if the hook throws.
        if (onFragmentsForOptions) return onFragmentsForOptions(options, fragments, count);
        fragments = this->fragments;
    }
    void getFragmentsForName(const host::NameRequest&, host::CmiFragments& fragments) override {
        log.push_back("getFragmentsForName");
        fragments = this->fragments;
    }
    // Answers "not found" and leaves the command record untouched, as the other command lookups of
    // this double do.
    bool findCommandById(const host::CompositeID&, const host::Value&, bool, std::uint32_t, std::uint32_t,
                         std::uint32_t, host::CommandInfoData&) override {
        log.push_back("findCommandById");
        return false;
    }
    bool findCommandByName(const WString&, host::CommandInfoData&, bool, std::uint32_t, std::int32_t) override {
        log.push_back("findCommandByName");
        return false;
    }
    // Echoes the asked identifier into the record and reports success. The start handler of the
    // written start-up data therefore shows which identifier the server looked up.
    bool findHandlerById(const host::CompositeID& id, host::HandlerInfoData& info) override {
        log.push_back("findHandlerById " + core::to_string(id.objectId).toUtf8());
        info.id = id;
        return true;
    }
    // Reports success without touching the items, so the list goes on as the server built it.
    bool fillHandlerInfos(std::vector<host::HandlerInfoItem>&) override {
        log.push_back("fillHandlerInfos");
        return true;
    }
    bool findHandlerByName(const WString&, host::HandlerInfoData&) override {
        log.push_back("findHandlerByName");
        return false;
    }
    void listShortcuts(std::vector<host::ShortcutInfo>& list) override {
        log.push_back("listShortcuts");
        list = shortcuts;
    }
    void listPointCommands(const host::NavigationPointRef&, std::vector<host::CommandInfoData>&, bool) override {
        log.push_back("listPointCommands");
    }
    void getStartPoint(host::NavigationPointRef& point) override {
        log.push_back("getStartPoint");
        point = startPoint;
    }
    // The entry ends in 1 or 0 for useFO, so a section S asked with the flag logs "getPointText S
    // 1". The default text is set before the hook runs, so the hook may replace it or throw; in
    // both cases the entry is already logged.
    void getPointText(WString& text, const host::NavigationPointRef& point, bool useFO) override {
        log.push_back("getPointText " + core::to_string(point.section).toUtf8() + (useFO ? " 1" : " 0"));
        text = u"text " + core::to_string(point.section);
        runHook(onPointText, text, point);
    }
    void findPointByText(host::NavigationPointRef&, const WString&) override { log.push_back("findPointByText"); }
    bool findCommandByUrl(const WString&, host::CommandInfoData&) override {
        log.push_back("findCommandByUrl");
        return false;
    }

    // The text is derived from the key, which proves that the key the serializer read arrived
    // here: "main" comes back as "loaded main".
    void loadSettings(host::CmiLoadSettingsParams& params) override {
        log.push_back("loadSettings " + params.key.toUtf8());
        params.text = u"loaded " + params.key;
    }
    // Logs both the key and the text, since the answer is the fixed storedId and says nothing of
    // what was saved.
    void saveSettings(Guid& stored, const host::CmiSaveSettingsParams& params) override {
        log.push_back("saveSettings " + params.key.toUtf8() + " " + params.text.toUtf8());
        stored = storedId;
    }
    // The flags are logged as a decimal number, so options with bits 1, 2 and 4 set give
    // "getSettingsText 7".
    void getSettingsText(WString& text, const host::CmiOptions& options) override {
        log.push_back("getSettingsText " + std::to_string(options.flags));
        text = settingsText;
    }

    // Held by reference and shared with the other doubles, so entries of different objects stand
    // in one sequence. The log must outlive this object.
    CmiLog& log;
    bool withSettings = true;
    host::NavigationPointRef startPoint;
    host::CmiFragments fragments;
    std::vector<host::ShortcutInfo> shortcuts;
    WString settingsText = u"settings";
    // Differs from the null uuid, so a test can tell a stored record from the answer given when
    // nothing was stored.
    Guid storedId = core::guid("5D0C7A21-93E4-4B18-A6F2-0E8B3C5D7F19");
    // Called in place of the default answer, unlike onPointText, which runs after the default text
    // is set.
    std::function<void(const host::CmiOptions&, host::CmiFragments&, std::uint32_t&)> onFragmentsForOptions;
    Hook<WString&, const host::NavigationPointRef&> onPointText;
};

// The command-interface serializer: readers log and run the test's hook,
// writers log and write <written by="..."/> (with a few facts of their record).
class RecordingCmiSerializer : public TestObject<host::ICmiSerializer> {
public:
    explicit RecordingCmiSerializer(CmiLog& log) : log(log) {}

    // Logs before it looks for the parameter, so the attempt shows even when it fails. Without an
    // options parameter it returns false and leaves the options untouched.
    bool readOptionsRequest(const core::ParamMap& query, host::CmiOptions& options) override {
        log.push_back("readOptionsRequest");
        WString kind;
        if (!query.get(u"options", kind)) return false;
        // The leading zero lets an empty value parse as 0, where std::stoul would throw on an
        // empty string. It does not change a number, because the base is 10: "12" becomes "012"
        // and still gives 12.
        options.kind = static_cast<std::uint32_t>(std::stoul("0" + kind.toUtf8()));
        return true;
    }
    bool readNameRequest(const core::ParamMap& query, host::NameRequest& request) override {
        log.push_back("readNameRequest");
        return query.get(u"name", request.name);
    }
    // The result tells whether the section parameter is present, not whether its text could be
    // parsed.
    bool readSectionRequest(const core::ParamMap& query, host::SectionRequest& request) override {
        log.push_back("readSectionRequest");
        WString section;
        if (!query.get(u"section", section)) return false;
        core::from_string(section, request.section);
        return true;
    }
    void writeCommandList(Factory*, Writer* writer, Context*, const std::vector<host::CommandInfoData>&) override {
        written(writer, "writeCommandList");
    }
    void writeFragments(Factory*, Writer* writer, Context*, const host::CmiFragments& fragments,
                        std::uint32_t count) override {
        written(writer, "writeFragments", {{"fragments", std::to_string(fragments.size())},
                                           {"count", std::to_string(count)}});
    }
    void writeCommandInfo(Factory*, Writer* writer, Context*, const host::CommandInfoData&) override {
        written(writer, "writeCommandInfo");
    }
    void writeHandlerInfo(Factory*, Writer* writer, Context*, const host::HandlerInfoData&) override {
        written(writer, "writeHandlerInfo");
    }
    void writeHandlerInfoEx(Factory*, Writer* writer, Context*, const host::HandlerInfoExData&) override {
        written(writer, "writeHandlerInfoEx");
    }
    // Puts the record's text into the answer, so a test can follow it from the reader through
    // loadSettings to the body.
    void writeSettingsResult(Factory*, Writer* writer, Context*, const host::CmiLoadSettingsParams& params) override {
        written(writer, "writeSettingsResult", {{"text", params.text.toUtf8()}});
    }
    // Fills the record from constants and does not look at the reader, so the content of the
    // request body has no effect here. The hook runs last and can change the key or add a text;
    // without it the text stays as the caller passed it.
    void readLoadSettingsParams(Factory*, Reader*, Context*, host::CmiLoadSettingsParams& params) override {
        log.push_back("readLoadSettingsParams");
        params.key = u"main";
        runHook(onLoadSettingsParams, params);
    }
    // Like the load reader, but it also sets a text, so that saveSettings has both values to log.
    // The hook may replace either.
    void readSaveSettingsParams(Factory*, Reader*, Context*, host::CmiSaveSettingsParams& params) override {
        log.push_back("readSaveSettingsParams");
        params.key = u"main";
        params.text = u"layout";
        runHook(onSaveSettingsParams, params);
    }
    // "point:<uuid>" names the point of that section.
    bool parsePointRef(const WString& text, host::NavigationPointRef& point) override {
        log.push_back("parsePointRef " + text.toUtf8());
        const std::u16string_view view(text);
        if (!view.starts_with(u"point:")) {
            point.section = core::guid("0F0F0F0F-0F0F-4F0F-8F0F-0F0F0F0F0F0F");  // left over: the server drops it
            return false;
        }
        // Drops the six characters of "point:" and parses the rest into the section. The result of
        // the parse is the answer, so the prefix alone does not make a valid reference.
        return core::from_string(view.substr(6), point.section);
    }
    void writeNavigationPoint(Factory*, Writer* writer, Context*, const host::NavigationPointRef&) override {
        written(writer, "writeNavigationPoint");
    }
    void writeShortcuts(Factory*, Writer* writer, Context*, const std::vector<host::ShortcutInfo>&) override {
        written(writer, "writeShortcuts");
    }
    void writeMenuFragment(Factory*, Writer* writer, Context*, host::ICmiMenuFragment*) override {
        written(writer, "writeMenuFragment");
    }
    // Keeps a copy of the whole record before writing, because the element carries just two
    // counts. Tests read pictures, handler and counts from writtenStartUp.
    void writeStartUpData(Factory*, Writer* writer, Context*, const host::ClientCmiStartUpData& data) override {
        writtenStartUp = data;
        written(writer, "writeStartUpData", {{"pictures", std::to_string(data.pictures.size())},
                                             {"shortcuts", std::to_string(data.shortcuts.size())}});
    }
    // Keeps a copy as writeStartUpData does. The state and the point's text also go into the
    // element as attributes.
    void writeUpdateInterfaceData(Factory*, Writer* writer, Context*, const host::CmiUpdateInterfaceData& data) override {
        writtenUpdate = data;
        written(writer, "writeUpdateInterfaceData", {{"state", core::to_string(data.interfaceState).toUtf8()},
                                                     {"pointText", data.pointText.toUtf8()}});
    }
    // Replaces whatever the caller's list held with the test's identifiers, then lets the hook
    // change them.
    void readHandlerIds(Factory*, Reader*, Context*, std::vector<host::CompositeID>& ids) override {
        log.push_back("readHandlerIds");
        ids = handlerIds;
        runHook(onHandlerIds, ids);
    }
    void writeHandlerInfos(Factory*, Writer* writer, Context*, const std::vector<host::HandlerInfoItem>&) override {
        written(writer, "writeHandlerInfos");
    }
    // The `start` parameter: "1" sets the flag.
    bool readStartFlag(const core::ParamMap& query, std::uint8_t& flag) override {
        log.push_back("readStartFlag");
        WString value;
        if (!query.get(u"start", value)) return false;
        // A parameter that is present but not "1" clears the flag and still returns true. A
        // missing one returns false before this step and leaves the flag alone.
        flag = value == u"1" ? 1 : 0;
        return true;
    }

    CmiLog& log;
    Hook<host::CmiLoadSettingsParams&> onLoadSettingsParams;
    Hook<host::CmiSaveSettingsParams&> onSaveSettingsParams;
    Hook<std::vector<host::CompositeID>&> onHandlerIds;
    std::vector<host::CompositeID> handlerIds;
    // Holds the record of the last write and is not cleared between requests, so after a request
    // that writes nothing it still shows the earlier one.
    host::ClientCmiStartUpData writtenStartUp;
    host::CmiUpdateInterfaceData writtenUpdate;

private:
    // The common end of the writers: it logs the name, then writes one element with the name in
    // "by" and a further attribute for each fact. For writeSettingsResult with the text "loaded
    // main" the attributes are by="writeSettingsResult" and text="loaded main".
    void written(Writer* writer, const char* name, std::vector<std::pair<std::string, std::string>> facts = {}) {
        log.push_back(name);
        writer->writeStartElement(u"written", {});
        writer->writeAttribute(u"by", WString::fromUtf8(name));
        for (auto& [key, value] : facts) writer->writeAttribute(WString::fromUtf8(key), WString::fromUtf8(value));
        writer->writeEndElement();
    }
};

// The call target: its functional options of the interface.
class RecordingCmiCallTarget : public TestObject<host::ICallTarget> {
public:
    explicit RecordingCmiCallTarget(CmiLog& log) : log(log) {}
    ComPtr<core::IUnknown> getManagedApplication() override { return nullptr; }
    // Returns false, with the values untouched, for another interface or when hasOptions is off.
    // Otherwise the test's options replace the caller's list. The call is logged in either case.
    bool getFuncOptionParams(const Guid& iid, std::vector<std::pair<WString, host::Value>>& values) override {
        log.push_back("getFuncOptionParams");
        if (iid != host::kFuncOptionParamsInterface || !hasOptions) return false;
        values = options;
        return true;
    }
    CmiLog& log;
    // True with an empty list still answers true: the target has functional options, but no values
    // for them. That differs from the false of a target without them.
    bool hasOptions = true;
    std::vector<std::pair<WString, host::Value>> options;
};

// The start page's options: the service logs and marks the options it fills.
class RecordingStartDataService : public TestObject<host::ICmiStartDataService> {
public:
    explicit RecordingStartDataService(CmiLog& log) : log(log) {}
    // Logs the section of the start point it was given and marks the options with kind 1. The mark
    // turns up again in the getFragmentsForOptions entry, which ties the two calls together.
    void fillOptions(host::CmiOptions& options, const host::NavigationPointRef& start, std::int32_t) override {
        log.push_back("fillOptions " + core::to_string(start.section).toUtf8());
        options.kind = 1;
    }
    // Marks the second options with kind 2, so their fragments request is told from the first one
    // in the log.
    void fillSecondaryOptions(host::CmiOptions& options, const host::NavigationPointRef&) override {
        log.push_back("fillSecondaryOptions");
        options.kind = 2;
    }
    CmiLog& log;
};

// A menu fragment of the function menu.
class TestMenuFragment : public TestObject<host::ICmiMenuFragment> {};

// The function menu: answers the fragment unless the client's tag equals the one it makes.
class RecordingFuncMenuService : public TestObject<host::ICmiFuncMenuService> {
public:
    explicit RecordingFuncMenuService(CmiLog& log) : log(log) {}
    // Logs whether an object was passed and does not keep the pointer, so the service adds no
    // reference to the command interface.
    void attach(host::ICommandInterface* commandInterface) override {
        log.push_back(commandInterface ? "attach object" : "attach none");
    }
    void getMenuById(ComPtr<host::ICmiMenuFragment>& fragment, const Guid& id, host::MenuTagPair& tags) override {
        log.push_back("getMenuById " + core::to_string(id).toUtf8());
        answer(fragment, tags);
    }
    void getMenuByFilter(ComPtr<host::ICmiMenuFragment>& fragment, const WString& filter,
                         host::MenuTagPair& tags) override {
        log.push_back("getMenuByFilter " + filter.toUtf8());
        answer(fragment, tags);
    }
    CmiLog& log;
    // Off, the out pointer is left as it was, while the tag is still replaced.
    bool answersFragment = true;
    TestMenuFragment fragment;
    WString clientTag;

private:
    // The tag travels both ways in one field: the client's value must be copied to clientTag
    // before the new one overwrites it, or the test could no longer see what was sent.
    void answer(ComPtr<host::ICmiMenuFragment>& out, host::MenuTagPair& tags) {
        clientTag = tags.tag;
        tags.tag = u"menu-tag";
        if (answersFragment) out = ComPtr<host::ICmiMenuFragment>(&fragment);
    }
};

// Temporary storage's presentations of point texts; the rest is not used here.
class RecordingTempStorage : public TestObject<host::ITempStorageService> {
public:
    explicit RecordingTempStorage(CmiLog& log) : log(log) {}
    void putValue(host::IInfoBaseContext*, WString&, const Guid&, core::IUnknown*, const WString&) override {
        throw host::TempStorageException(u"not kept here");
    }
    void getFiles(ComPtr<core::IUnknown>&, host::IInfoBaseContext*, const WString&, std::int32_t) override {
        throw host::TempStorageException(u"not kept here");
    }
    // Finds a presentation by the exact text of the point, such as "text S" for section S. A hit
    // is copied out and stays in the map, so a repeated lookup gives the same answer.
    bool lookupPresentation(const WString& text, host::AddressPresentation& presentation) override {
        log.push_back("lookupPresentation " + text.toUtf8());
        auto found = presentations.find(text);
        if (found == presentations.end()) {
            presentation.first = u"left over";  // what a lookup that finds nothing may leave
            return false;
        }
        presentation = found->second;
        return true;
    }
    CmiLog& log;
    std::map<WString, host::AddressPresentation> presentations;
};

// Has a fixed identifier that a test can replace between requests to act as a changed interface
// state.
class TestInterfaceState : public TestObject<host::IInterfaceState> {
public:
    Guid getId() override { return id; }
    Guid id = core::guid("7C1E5B93-2A48-4D06-9F3B-E5A0D2C8B461");
};

// Finds no module and no source, but has a fixed version and one context module, so code that asks
// for these gets stable values.
class TestOwnerModules : public TestObject<host::IOwnerModules> {
public:
    ComPtr<core::IUnknown> findModuleObject(const WString&, const Guid&) override { return nullptr; }
    bool getModuleSource(const Guid&, host::HandlerTarget&) override { return false; }
    host::ObjectVersion getVersion() override { return version; }
    std::vector<Guid> getContextModuleIds(const std::vector<Guid>&, const Guid&) override { return moduleIds; }
    host::ObjectVersion version{1, 2, 3};
    std::vector<Guid> moduleIds{core::guid("1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D")};
};

// The real infobase context with the command interface, the interface state
// and the owner modules of the test (null where the test removes them).
class CmiInfoBaseContext : public ForwardingInfoBaseContext {
public:
    ComPtr<core::IUnknown> getCommandInterface() override { return commandInterface; }
    ComPtr<core::IUnknown> getInterfaceState() override { return interfaceState; }
    ComPtr<core::IUnknown> getOwnerModules() override { return ownerModules; }

    // Null until SetUp fills them. A test resets one to act as an infobase without that object;
    // the fixture's double itself lives on.
    ComPtr<core::IUnknown> commandInterface, interfaceState, ownerModules;
};

// SetUp puts the doubles behind the real request road. A test then adjusts them, sends a request
// through get() or request(), and checks the answer, the order of the log and the records the
// serializer kept. One fixture may be active at a time, because makeService finds it through a
// single static pointer.
class CmiServerFixture : public RoadFixture {
protected:
    // The base runs first, since the registry and the process object used below come from it. A
    // failed ASSERT leaves this method early, so TearDown has to cope with a half-built fixture.
    void SetUp() override {
        RoadFixture::SetUp();
        // The server is counted: the registry holds it by reference.
        ASSERT_EQ(zorvcore::createAggregatable<zorvcore::PontrelCmiServerImpl>(nullptr, zorv::IPontrelServer::iid,
                                                                                cmiServer.putVoid()),
                  core::kOk);
        registry->bind(u"/qorib/cmi", cmiServer.get());
        startSeance();
        // Calls that CmiInfoBaseContext does not override are forwarded to this connection.
        context.inner = connection.get();
        // The double implements two interfaces, so the cast names the one through which it is
        // converted to IUnknown. The state and the owner modules implement one interface and need
        // no cast.
        context.commandInterface = ComPtr<core::IUnknown>(static_cast<host::ICommandInterface*>(&commandInterface));
        context.interfaceState = ComPtr<core::IUnknown>(&state);
        context.ownerModules = ComPtr<core::IUnknown>(&owners);
        handler.connection = &context;
        provider.connection = &context;
        auto* platform = processObject->queryService<host::ICallTargetService>();
        ASSERT_NE(platform, nullptr);
        targets.emplace(platform, &target, StandInSerializers{nullptr, &serializer});
        processObject->registerService(host::ICallTargetService::iid, &*targets);
        processObject->registerService(host::ITempStorageService::iid, &storage);
        // Must be set before the first request that makes a service: without it makeService
        // answers that the class is not registered.
        current() = this;
        // The services of the platform give way to the recording ones.
        processObject->forgetClass(host::ICmiStartDataService::clsid);
        processObject->forgetClass(host::ICmiFuncMenuService::clsid);
        // The provider is a plain function without room for a fixture argument, which is why it
        // goes through current().
        processObject->addClassProvider(&makeService);
    }
    // Clearing the pointer first means a late call of makeService finds no fixture instead of one
    // that is being taken down. The server is released before the base tears down what it ran on.
    void TearDown() override {
        current() = nullptr;
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the registry may not be
        // there.
        if (registry) {
            // Receives the registry's reference and drops it at the end of the block; the
            // fixture's own reference goes with the reset below.
            ComPtr<zorv::IPontrelServer> unbound;
            registry->unbind(unbound, u"/qorib/cmi");
        }
        cmiServer.reset();
        RoadFixture::TearDown();
    }

    // A request of the session under /qorib/cmi.
    Answer request(const std::string& method, const std::string& pathAndQuery,
                   std::vector<std::pair<std::string, std::string>> headers = {},
                   const std::optional<std::string>& body = std::nullopt) {
        // The counter is raised before use, so the first POST of a test carries 1 and the next one
        // 2. GET requests get no such header.
        if (method == "POST") headers.emplace_back("zorv-request-sync-id", std::to_string(++syncId));
        // A body given by the test wins for any method. Without one, a POST gets a minimal
        // one-element document and other methods send none.
        return send(method, "/qorib/cmi" + pathAndQuery, seance, std::move(headers),
                    body ? body : (method == "POST" ? std::optional<std::string>("<x/>") : std::nullopt));
    }
    // The tag is sent exactly as given, with no quotes added, so tests can try quoted, bare and
    // half-quoted forms. An empty argument sends no If-None-Match header.
    Answer get(const std::string& pathAndQuery, const std::string& ifNoneMatch = {}) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (!ifNoneMatch.empty()) headers.emplace_back("If-None-Match", ifNoneMatch);
        return request("GET", pathAndQuery, std::move(headers));
    }
    // Whether the log holds the entry.
    bool logged(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }

    // Must stay declared before the doubles: members are built in declaration order and destroyed
    // in reverse, so the log exists for as long as they refer to it.
    CmiLog log;
    RecordingCommandInterface commandInterface{log};
    RecordingCmiSerializer serializer{log};
    RecordingCmiCallTarget target{log};
    RecordingStartDataService startData{log};
    RecordingFuncMenuService funcMenu{log};
    RecordingTempStorage storage{log};
    TestInterfaceState state;
    TestOwnerModules owners;
    CmiInfoBaseContext context;
    // Optional because it needs the platform's service, which is known only once SetUp runs.
    std::optional<StandInCallTargetService> targets;
    ComPtr<zorv::IPontrelServer> cmiServer;
    // Whether the process makes the start-data and function-menu services.
    bool servicesMade = true;
    int syncId = 0;

private:
    // Returns a reference to the one static slot, so SetUp and TearDown can assign to it.
    static CmiServerFixture*& current() {
        static CmiServerFixture* fixture = nullptr;
        return fixture;
    }
    // Hands out the fixture's own doubles instead of new objects, so repeated creation reaches the
    // same state and log. With no fixture, with servicesMade off or for another class it answers
    // kClassNotRegistered.
    static Result makeService(core::RODE_Process&, const Guid& clsid, core::IUnknown*, const Guid& iid, void** out) {
        CmiServerFixture* fixture = current();
        if (!fixture || !fixture->servicesMade) return core::kClassNotRegistered;
        if (clsid == host::ICmiStartDataService::clsid) return fixture->startData.queryInterface(iid, out);
        if (clsid == host::ICmiFuncMenuService::clsid) return fixture->funcMenu.queryInterface(iid, out);
        return core::kClassNotRegistered;
    }
};

}  // namespace cmiroutes
}  // namespace zorvtest

// The command-interface server in-process on the request road, against
// recording doubles of the infobase's command-interface object, the
// command-interface serializer and the services the path commands make by
// class id or look up. The infobase context of the road is the real file
// connection behind a wrapper that hands out the doubles; the call
// serializers are the platform's with the recording command-interface
// serializer beside them. Every operation logs into one event log.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ForwardingInfoBaseContext.h"
#include "RoadFixture.h"
#include "StandInCallTargets.h"
#include "coreqx/Counted.h"
#include "host/CommandInterface.h"
#include "host/RequestServices.h"
#include "servers/cmi/PontrelCmiServerImpl.h"

namespace zorvtest {
// Doubles of their own name in each fixture of the command-interface server:
// the inline namespace keeps them apart in the test program.
inline namespace cmipaths {

using CmiLog = std::vector<std::string>;

// The log is written from the request threads of the concurrent tests too.
class CmiEvents {
public:
    // Takes the event by value and moves it in under the lock. Events of concurrent requests
    // therefore stand in the order in which their threads got the lock.
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Returns a copy made under the lock, so a test can walk it while request threads still
    // append. A copy taken before a request does not show that request's events.
    CmiLog events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Compares whole entries: with "getPointText 4:..." in the log, counting "getPointText" gives
    // 0. The test must spell out the arguments as the double writes them.
    std::size_t count(const std::string& event) {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
    }

private:
    // Not recursive, so a method that holds it must not call another method of this class.
    std::mutex mutex_;
    CmiLog events_;
};

// Gives the form the expected log entries use: type, colon and the identifier in lower case, such
// as "4:5a000000-0000-4000-8000-0000000000ab".
inline std::string idText(const host::CompositeID& id) { return host::compositeIdText(id).toUtf8(); }

inline host::CompositeID compositeId(std::int32_t type, const core::Guid& objectId) {
    host::CompositeID id;
    id.type = type;
    id.objectId = objectId;
    return id;
}

// Logs the arguments of a lookup and answers from the public fields below, which a test changes
// before its request. Lookups mark or fill their result whatever they return, so a test can set
// found to false and still see what the server does with the filled record.
class RecordingCommandInterface : public TestObject<host::ICommandInterface> {
public:
    explicit RecordingCommandInterface(CmiEvents& log) : log(log) {}
    void getFragmentsForSection(const host::SectionRequest&, host::CmiFragments&) override {
        log.add("getFragmentsForSection");
    }
    void getFragmentsForOptions(const host::CmiOptions&, host::CmiFragments&, std::uint32_t&) override {
        log.add("getFragmentsForOptions");
    }
    void getFragmentsForName(const host::NameRequest&, host::CmiFragments&) override { log.add("getFragmentsForName"); }
    // The three numbers are logged without separators: 1, 0 and 2 appear as "102". The text "by
    // id" travels in the result to the serializer's writtenText and tells this lookup from the one
    // by name.
    bool findCommandById(const host::CompositeID& id, const host::Value& parameter, bool useFO, std::uint32_t a,
                         std::uint32_t b, std::uint32_t c, host::CommandInfoData& info) override {
        log.add("findCommandById " + idText(id) + (parameter.isEmpty() ? " empty" : " value") + " useFO " +
                std::to_string(useFO) + " " + std::to_string(a) + std::to_string(b) + std::to_string(c));
        info.text9 = u"by id";
        return found;
    }
    // Marks its result "by name", the counterpart of the mark that findCommandById sets.
    bool findCommandByName(const WString& name, host::CommandInfoData& info, bool useFO, std::uint32_t a,
                           std::int32_t variant) override {
        log.add("findCommandByName " + name.toUtf8() + " useFO " + std::to_string(useFO) + " " + std::to_string(a) +
                " variant " + std::to_string(variant));
        info.text9 = u"by name";
        return found;
    }
    bool findHandlerById(const host::CompositeID& id, host::HandlerInfoData& info) override {
        log.add("findHandlerById " + idText(id));
        info = handler;
        return found;
    }
    // Logs how many items it was handed and leaves them as they are. It answers true whatever
    // found says.
    bool fillHandlerInfos(std::vector<host::HandlerInfoItem>& items) override {
        log.add("fillHandlerInfos " + std::to_string(items.size()));
        return true;
    }
    bool findHandlerByName(const WString& name, host::HandlerInfoData& info) override {
        log.add("findHandlerByName " + name.toUtf8());
        info = handler;
        return found;
    }
    // Two default entries are enough, because the serializer keeps only the count; a test then
    // expects writtenCount 2.
    void listShortcuts(std::vector<host::ShortcutInfo>& shortcuts) override {
        log.add("listShortcuts");
        shortcuts.resize(2);
    }
    // Leaves three default entries, a count different from the two of listShortcuts, so
    // writtenCount shows which list was written.
    void listPointCommands(const host::NavigationPointRef& point, std::vector<host::CommandInfoData>& commands,
                           bool useFO) override {
        log.add("listPointCommands " + idText(point.item) + " useFO " + std::to_string(useFO));
        commands.resize(3);
    }
    // Answers with startItem, while findPointByText answers with foundItem. The two identifiers
    // differ, so the written one tells which way the server took.
    void getStartPoint(host::NavigationPointRef& point) override {
        log.add("getStartPoint");
        point.item = compositeId(0, startItem);
    }
    void getPointText(WString& text, const host::NavigationPointRef& point, bool useFO) override {
        log.add("getPointText " + idText(point.item) + " useFO " + std::to_string(useFO));
        text = pointText;
    }
    void findPointByText(host::NavigationPointRef& point, const WString& text) override {
        log.add("findPointByText " + text.toUtf8());
        point.item = compositeId(0, foundItem);
    }
    // Returns the address itself as the result's text, so writtenText shows that it arrived
    // unchanged. It succeeds regardless of found.
    bool findCommandByUrl(const WString& address, host::CommandInfoData& info) override {
        log.add("findCommandByUrl " + address.toUtf8());
        info.text9 = address;
        return true;
    }

    // A reference to the fixture's log, which must outlive this object.
    CmiEvents& log;
    bool found = true;
    host::HandlerInfoData handler;
    WString pointText = u"Sales";
    core::Guid startItem = core::guid("5A000000-0000-4000-8000-000000000001");
    core::Guid foundItem = core::guid("5A000000-0000-4000-8000-000000000002");
};

// Readers of the query answer what the test set; writers log, keep what
// they were given and write <written by="..."/>.
class RecordingCmiSerializer : public TestObject<host::ICmiSerializer> {
public:
    explicit RecordingCmiSerializer(CmiEvents& log) : log(log) {}
    // Does not look at the query. The 42 is a marker: RecordingFuncPanel logs the same field, so
    // "options 42" in its entry proves that these options reached the panel.
    bool readOptionsRequest(const core::ParamMap&, host::CmiOptions& options) override {
        log.add("readOptionsRequest");
        options.value13 = 42;
        return true;
    }
    // Refuses without logging, so a request that needs a name or a section request gets none from
    // this serializer.
    bool readNameRequest(const core::ParamMap&, host::NameRequest&) override { return false; }
    bool readSectionRequest(const core::ParamMap&, host::SectionRequest&) override { return false; }
    // Only the number of commands is kept, not their contents.
    void writeCommandList(Factory*, Writer* writer, Context*, const std::vector<host::CommandInfoData>& c) override {
        writtenCount = c.size();
        written(writer, "writeCommandList");
    }
    void writeFragments(Factory*, Writer* writer, Context*, const host::CmiFragments&, std::uint32_t) override {
        written(writer, "writeFragments");
    }
    void writeCommandInfo(Factory*, Writer* writer, Context*, const host::CommandInfoData& info) override {
        writtenText = info.text9;
        written(writer, "writeCommandInfo");
    }
    void writeHandlerInfo(Factory*, Writer* writer, Context*, const host::HandlerInfoData&) override {
        written(writer, "writeHandlerInfo");
    }
    // Keeps a copy of the whole record, so a test can check its fields after the request has
    // ended.
    void writeHandlerInfoEx(Factory*, Writer* writer, Context*, const host::HandlerInfoExData& info) override {
        writtenEx = info;
        written(writer, "writeHandlerInfoEx");
    }
    void writeSettingsResult(Factory*, Writer* writer, Context*, const host::CmiLoadSettingsParams&) override {
        written(writer, "writeSettingsResult");
    }
    // Leaves the parameters as the caller passed them and logs nothing; the reader is not
    // advanced.
    void readLoadSettingsParams(Factory*, Reader*, Context*, host::CmiLoadSettingsParams&) override {}
    void readSaveSettingsParams(Factory*, Reader*, Context*, host::CmiSaveSettingsParams&) override {}
    // A point reference is a text the test listed; its item is the listed identifier.
    bool parsePointRef(const WString& text, host::NavigationPointRef& point) override {
        log.add("parsePointRef " + text.toUtf8());
        // The key must equal the text exactly. For an unlisted text the point stays untouched and
        // the answer is false, upon which the server goes on to findPointByText.
        const auto found = points.find(text.toUtf8());
        if (found == points.end()) return false;
        point.item = found->second;
        return true;
    }
    void writeNavigationPoint(Factory*, Writer* writer, Context*, const host::NavigationPointRef& point) override {
        // Only the identifier is kept; the type of the item is dropped.
        writtenText = core::to_string(point.item.objectId);
        written(writer, "writeNavigationPoint");
    }
    void writeShortcuts(Factory*, Writer* writer, Context*, const std::vector<host::ShortcutInfo>& s) override {
        writtenCount = s.size();
        written(writer, "writeShortcuts");
    }
    void writeMenuFragment(Factory*, Writer* writer, Context*, host::ICmiMenuFragment*) override {
        written(writer, "writeMenuFragment");
    }
    void writeStartUpData(Factory*, Writer* writer, Context*, const host::ClientCmiStartUpData&) override {
        written(writer, "writeStartUpData");
    }
    void writeUpdateInterfaceData(Factory*, Writer* writer, Context*, const host::CmiUpdateInterfaceData&) override {
        written(writer, "writeUpdateInterfaceData");
    }
    // Replaces the identifiers with those of the test and does not touch the reader, so what the
    // request body holds has no effect on the result.
    void readHandlerIds(Factory*, Reader*, Context*, std::vector<host::CompositeID>& ids) override {
        log.add("readHandlerIds");
        ids = handlerIds;
    }
    void writeHandlerInfos(Factory*, Writer* writer, Context*, const std::vector<host::HandlerInfoItem>& items) override {
        writtenCount = items.size();
        written(writer, "writeHandlerInfos");
    }
    bool readStartFlag(const core::ParamMap&, std::uint8_t&) override { return false; }

    CmiEvents& log;
    std::map<std::string, host::CompositeID> points;
    std::vector<host::CompositeID> handlerIds;
    // Holds the text of the last command or the identifier of the last navigation point written.
    // Other writers leave it alone, so it can still carry the value of an earlier request.
    WString writtenText;
    // Shared by the writers of commands, shortcuts and handler items; the last of them to run sets
    // it.
    std::size_t writtenCount = 0;
    host::HandlerInfoExData writtenEx;

private:
    // The common end of the writers. Those that keep something store it before calling this, so
    // the log entry follows the stored value. The element written here gives the answer
    // well-formed content without the real serializer's format.
    void written(Writer* writer, const char* name) {
        log.add(name);
        writer->writeStartElement(u"written", {});
        writer->writeAttribute(u"by", WString::fromUtf8(name));
        writer->writeEndElement();
    }
};

// The real file connection, with the command-interface object, the rights
// and the metadata root of the test where it sets them.
class CmiInfoBaseContext : public ForwardingInfoBaseContext {
public:
    // Null stands for an infobase without a command-interface object; tests reset it to get that
    // case.
    ComPtr<core::IUnknown> commandInterface;
    ComPtr<host::IAccessRights> accessRights;
    ComPtr<core::IUnknown> metadataRoot;
    // Tells a root set by the test from none set. With true, even a null metadataRoot is handed
    // out; with false, the question goes to the real connection.
    bool ownMetadataRoot = false;

    ComPtr<core::IUnknown> getCommandInterface() override { return commandInterface; }
    ComPtr<host::IAccessRights> getAccessRights() override { return accessRights; }
    // Reads through inner unless the test has its own root, so inner must point to a live
    // connection before a request arrives.
    ComPtr<core::IUnknown> getMetadataRoot() override { return ownMetadataRoot ? metadataRoot : inner->getMetadataRoot(); }
};

// --- services made by class id ----------------------------------------------------

// A class of the test process whose every creation hands out `instance`
// (none: the class cannot be made).
template <const core::Guid& Clsid>
struct CmiTestClass {
    // One pointer per class id, shared by the whole process and not owned. The fixture sets it in
    // SetUp and clears it in TearDown, since it points to a member of the fixture.
    static inline core::IUnknown* instance = nullptr;
    // Follows the usual order of a COM creation function: a null out is refused first, then *out
    // is cleared so that later failures leave null behind, then aggregation is refused. The
    // reference handed out comes from queryInterface, and an interface the instance lacks fails
    // there.
    static core::Result create(core::IUnknown* outer, const core::Guid& iid, void** out) {
        if (!out) return core::kPointer;
        *out = nullptr;
        if (outer) return core::kNoAggregation;
        return instance ? instance->queryInterface(iid, out) : core::kClassNotAvailable;
    }
    // Static because it is registered by reference to one object per class id, which lives as long
    // as the process. It names the create function and not the instance, so the instance can
    // change from test to test under the same record.
    static inline core::RODE_ClassRecord record{&Clsid, nullptr, core::createClassFactory, &create, nullptr, 0,
                                                nullptr, nullptr, nullptr, core::kClassKindCounted, nullptr, nullptr,
                                                "test", nullptr};
};
using EvalServiceClass = CmiTestClass<host::ICmiEvalService::clsid>;
using CommandServiceClass = CmiTestClass<host::ICmiCommandService::clsid>;

// An evaluation context answers "<its number>/<its evaluations>: <expression>".
class NumberedEvaluationContext : public core::Counted<host::ICmiEvaluationContext> {
public:
    explicit NumberedEvaluationContext(int number) : number_(number) {}
    // The number is taken once from the atomic counter, so concurrent evaluations get different
    // ones. The second evaluation of "x" in context 1 gives the text "1/2: x", which shows whether
    // a context was reused or made anew.
    void evaluate(const WString& expression, host::Value& value, std::vector<ComPtr<core::IUnknown>>&) override {
        const int evaluation = ++evaluations_;
        value = host::Value(ComPtr<core::IUnknown>(core::create_text_value(
            WString::fromUtf8(std::to_string(number_) + "/" + std::to_string(evaluation) + ": ") + expression)));
    }

private:
    int number_;
    std::atomic<int> evaluations_{0};
};

class NumberedEvaluatorFactory : public core::Counted<host::ICmiEvaluatorFactory> {
public:
    explicit NumberedEvaluatorFactory(int number) : number_(number) {}
    // Passes its own number on, but a new evaluator starts counting evaluations afresh. Two
    // evaluators of factory 1 both begin with "1/1: ", so the first number identifies the factory,
    // not the single evaluator.
    ComPtr<host::ICmiEvaluationContext> createEvaluator(const std::vector<ComPtr<core::IUnknown>>& objects) override {
        EXPECT_TRUE(objects.empty());
        return core::makeObject<NumberedEvaluationContext, host::ICmiEvaluationContext>(number_);
    }

private:
    int number_;
};

// Numbers the evaluation contexts it makes, from 1.
class CountingEvalService : public TestObject<host::ICmiEvalService> {
public:
    // Checks that the server asks for an empty context: no names, no objects, only the third flag
    // set, and an owner. These checks are EXPECTs, so a mismatch fails the test but a factory is
    // still made.
    void createEvaluationContext(ComPtr<host::ICmiEvaluatorFactory>& made, const host::NameSetsRecord& names,
                                 const std::vector<ComPtr<core::IUnknown>>& objects, bool flag1, bool flag2,
                                 bool flag3, host::IInfoBaseContext* owner) override {
        EXPECT_TRUE(names.name.empty() && !names.object && names.set1.empty() && objects.empty());
        EXPECT_FALSE(flag1);
        EXPECT_FALSE(flag2);
        EXPECT_TRUE(flag3);
        EXPECT_NE(owner, nullptr);
        made = core::makeObject<NumberedEvaluatorFactory, host::ICmiEvaluatorFactory>(++contexts);
    }
    // Also the number of creations so far, so a test can read from it whether contexts were
    // shared.
    std::atomic<int> contexts{0};
};

class RecordingCommandService : public TestObject<host::ICmiCommandService> {
public:
    explicit RecordingCommandService(CmiEvents& log) : log(log) {}
    // The call record carries both input and output: its method name is logged and its result is
    // replaced by the text "ran".
    void runCommand(host::IInfoBaseContext*, const host::CompositeID& command, host::MethodCallRecord& call,
                    host::MethodDef&) override {
        log.add("runCommand " + idText(command) + " " + call.method.toUtf8());
        call.result = host::Value(ComPtr<core::IUnknown>(core::create_text_value(u"ran")));
    }
    // Appends one method, Refresh, to whatever the vector holds. The module name goes last in the
    // log entry, which lets a test check it as a suffix without knowing the text before it.
    void listModuleMethodDefs(host::IInfoBaseContext*, const host::MethodRef& ref, const WString& moduleName,
                              std::vector<host::MethodDef>& definitions) override {
        log.add("listModuleMethodDefs " + ref.firstText.toUtf8() + " " + moduleName.toUtf8());
        definitions.push_back({u"Refresh", 1, {}, 0});
    }
    CmiEvents& log;
};

// --- process services ----------------------------------------------------------------

class RecordingFuncPanel : public TestObject<host::ICmiFuncPanelService> {
public:
    explicit RecordingFuncPanel(CmiEvents& log) : log(log) {}
    // An entry reads "renderPanel object options 42 desk 1", or "none" in place of "object" for a
    // null pointer. The text "panel" is what tests look for in the body.
    void renderPanel(WString& text, host::ICommandInterface* commandInterface, const host::CmiOptions& options,
                     bool desk) override {
        log.add(std::string("renderPanel") + (commandInterface ? " object" : " none") + " options " +
                std::to_string(options.value13) + " desk " + std::to_string(desk));
        text = u"panel";
    }
    CmiEvents& log;
};

class RecordingObjectLocator : public TestObject<host::IMetadataObjectLocator> {
public:
    explicit RecordingObjectLocator(CmiEvents& log) : log(log) {}
    // Logs only the first identifier. The answer does not depend on the arguments: with found 0
    // the server's srvMethods answers 204 and with 1 it lists the methods.
    std::uint32_t findObject(core::IUnknown*, const core::Guid& first, const core::Guid&) override {
        log.add("locate " + core::to_string(first).toUtf8());
        return found;
    }
    CmiEvents& log;
    std::uint32_t found = 1;
};

// The client support: the methods of the modules the command interface calls.
class RecordingClientSupport : public TestObject<host::IClientSupport> {
public:
    explicit RecordingClientSupport(CmiEvents& log) : log(log) {}
    void listClientModules(host::IInfoBaseContext*, host::ModuleDefsAnswer&, bool, bool) override {
        log.add("listClientModules");
    }
    void getModuleMethodDefs(const host::MethodRef&, const host::MethodRef&, host::IInfoBaseContext*,
                             std::vector<host::MethodDef>&, bool) override {
        log.add("getModuleMethodDefs");
    }
    // Derives the method's name from the module's, so answers for several modules can be told
    // apart: "Sales" gives "SalesMethod". The flag for the web client appears in the log as 0 or
    // 1.
    void getMethodDefs(const host::MethodRef& ref, host::IInfoBaseContext*, std::vector<host::MethodDef>& definitions,
                       bool webClient) override {
        log.add("getMethodDefs " + ref.firstText.toUtf8() + " web " + std::to_string(webClient));
        definitions.push_back({ref.firstText + u"Method", 0, {}, 0});
    }
    CmiEvents& log;
};

// The temporary storage knows presentations of the texts the test listed.
class PresentationStorage : public TestObject<host::ITempStorageService> {
public:
    void putValue(host::IInfoBaseContext*, WString&, const core::Guid&, core::IUnknown*, const WString&) override {}
    void getFiles(ComPtr<core::IUnknown>&, host::IInfoBaseContext*, const WString&, std::int32_t) override {}
    // Looks the text up exactly. A miss returns false and leaves the presentation as the caller
    // passed it.
    bool lookupPresentation(const WString& text, host::AddressPresentation& presentation) override {
        const auto found = presentations.find(text.toUtf8());
        if (found == presentations.end()) return false;
        presentation.first = found->second.first;
        presentation.second = found->second.second;
        return true;
    }
    std::map<std::string, std::pair<WString, WString>> presentations;
};

// --- the command's metadata and the user's rights ----------------------------------

class CommandMetadataDouble : public TestObject<host::ICommandMetadata> {
public:
    // Hands out the address of a member, and that address is the identity RecordingRights compares
    // with.
    ComPtr<core::IUnknown> getKey() override { return ComPtr<core::IUnknown>(&key); }
    TestObject<host::ICmiMenuFragment> key;  // any object names the command to the rights
};

class CommandMetadataView : public TestObject<host::IMetadataView> {
public:
    bool hasClass(const core::Guid&) override { return true; }
    // Expects a null class id and finds the command by its object id alone. Any other object id
    // gives null, the case of a command without metadata.
    ComPtr<core::IUnknown> findObject(const core::Guid& classId, const core::Guid& objectId) override {
        EXPECT_TRUE(classId.isNull());
        if (objectId != commandId) return nullptr;
        return ComPtr<core::IUnknown>(static_cast<host::ICommandMetadata*>(&command));
    }
    core::Guid getModuleSourceKey() override { return {}; }
    core::Guid commandId;
    CommandMetadataDouble command;
};

class CommandMetadataViews : public TestObject<host::IMetadataViewService> {
public:
    // Compares pointers, so root must be set to the very pointer the server passes for the
    // metadata root; another object gets no view.
    ComPtr<host::IMetadataView> getMetadataView(core::IUnknown* object) override {
        if (object != root) return nullptr;
        return ComPtr<host::IMetadataView>(&view);
    }
    core::IUnknown* root = nullptr;
    CommandMetadataView view;
};

class RecordingRights : public TestObject<host::IAccessRights> {
public:
    explicit RecordingRights(CmiEvents& log, core::IUnknown* key) : log(log), key(key) {}
    // An entry reads "hasRight key use 0 null 0" when the subject is the command's key, the right
    // is the use right, and the flag, object id and last number are empty. The subject is compared
    // by address, so key must be the pointer that getKey hands out.
    bool hasRight(core::IUnknown* subject, const core::Guid& rightId, bool flag, const core::Guid& objectId,
                  std::uint32_t reserved) override {
        log.add(std::string("hasRight") + (subject == key ? " key" : " other") +
                (rightId == host::kCommandUseRight ? " use" : " other") + " " + std::to_string(flag) +
                (objectId.isNull() ? " null" : " id") + " " + std::to_string(reserved));
        return allowed;
    }
    CmiEvents& log;
    core::IUnknown* key;
    bool allowed = true;
};

// Wires the doubles into the process object and the server into the registry, then sends requests
// down the whole road. The doubles are members, registered by address, so they have to stay in
// place while requests run.
class CmiPathFixture : public RoadFixture {
protected:
    // The base comes first because the steps below use its connection, registry and process
    // object. A failed ASSERT returns from here and leaves the rest undone.
    void SetUp() override {
        RoadFixture::SetUp();
        ASSERT_EQ(zorvcore::createAggregatable<zorvcore::PontrelCmiServerImpl>(nullptr, zorv::IPontrelServer::iid,
                                                                                cmiServer.putVoid()),
                  core::kOk);
        registry->bind(u"/qorib/cmi", cmiServer.get());
        infoBaseContext.inner = connection.get();
        infoBaseContext.commandInterface = ComPtr<core::IUnknown>(static_cast<host::ICommandInterface*>(&commandInterface));
        // Puts the wrapper in the place of the file connection. Without this, requests would reach
        // the real connection and miss the doubles.
        handler.connection = &infoBaseContext;
        auto* platform = processObject->queryService<host::ICallTargetService>();
        ASSERT_NE(platform, nullptr);
        targets.emplace(platform, nullptr, StandInSerializers{nullptr, &serializer});
        processObject->registerService(host::ICallTargetService::iid, &*targets);
        processObject->registerService(host::ICmiFuncPanelService::iid, &panel);
        processObject->registerService(host::IMetadataObjectLocator::iid, &locator);
        // Set before the first request, since create reads the pointer at the moment of creation
        // and fails with kClassNotAvailable while it is null.
        EvalServiceClass::instance = &evalService;
        CommandServiceClass::instance = &commandService;
        processObject->registerClass(processObject.get(), EvalServiceClass::record);
        processObject->registerClass(processObject.get(), CommandServiceClass::record);
        seance = newSeance(u"WebClient");
    }
    void TearDown() override {
        // The seances' evaluation contexts go with them.
        for (const core::Guid& id : seances) {
            // closeSeance takes no identifier and works on the attached seance, so attaching has
            // to come first. Both need the connection, which is why this loop runs before the
            // base's TearDown.
            connection->attachSeance(id, false, 0);
            connection->closeSeance();
        }
        // Receives the reference the registry held. It is released here, and the fixture's own
        // just after, so that neither is left when the base takes the process down.
        ComPtr<zorv::IPontrelServer> unbound;
        registry->unbind(unbound, u"/qorib/cmi");
        unbound.reset();
        cmiServer.reset();
        // The services are members of this fixture; a pointer left here would dangle for the next
        // test in the process.
        EvalServiceClass::instance = nullptr;
        CommandServiceClass::instance = nullptr;
        RoadFixture::TearDown();
    }

    // Remembers the identifier so that TearDown closes the seance. Tests that need a second
    // session should make it here.
    core::Guid newSeance(const WString& application) {
        const core::Guid id = connection->createSeance(application);
        seances.push_back(id);
        return id;
    }

    // The demo's configuration on a new database, with a new seance of the client.
    void reopenWithDemo(const WString& application) {
        // The identifiers belong to the connection that is about to be replaced, so TearDown must
        // not try to close them on the new one.
        seances.clear();
        reopenWithConfiguration(demoConfiguration());
        // inner still points to the connection of before the reopening, so it is taken again here;
        // the handler is likewise pointed back at the wrapper.
        infoBaseContext.inner = connection.get();
        handler.connection = &infoBaseContext;
        seance = newSeance(application);
    }

    // A request of the seance to the command-interface server.
    Answer cmi(const std::string& method, const std::string& target, const std::optional<std::string>& body = {},
               const core::Guid* session = nullptr) {
        // The prefix is the name bound in SetUp: "point/a/b" becomes "/qorib/cmi/point/a/b".
        // Without an explicit session the request runs in the fixture's current seance.
        return send(method, "/qorib/cmi/" + target, session ? *session : seance, {}, body);
    }

    // Declared before the doubles because members are initialized in order and destroyed in
    // reverse: the references they keep are valid for their whole life.
    CmiEvents log;
    RecordingCommandInterface commandInterface{log};
    RecordingCmiSerializer serializer{log};
    CmiInfoBaseContext infoBaseContext;
    // Optional because it can be built only in SetUp, once the platform's service is known.
    std::optional<StandInCallTargetService> targets;
    RecordingFuncPanel panel{log};
    RecordingObjectLocator locator{log};
    CountingEvalService evalService;
    RecordingCommandService commandService{log};
    // Registered by the tests that want it in place of the platform's.
    RecordingClientSupport clientSupport{log};
    PresentationStorage presentationStorage;
    ComPtr<zorv::IPontrelServer> cmiServer;
    std::vector<core::Guid> seances;
};

}  // namespace cmipaths
}  // namespace zorvtest

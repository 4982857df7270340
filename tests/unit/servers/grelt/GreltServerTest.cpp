// The spreadsheet-document server in-process over a recording document kept
// in the seance's storage: the dispatcher's refusals, the document syncs
// around each kind of command, the constants of the shared operations, the
// order of the view commands' calls, and what writing answers when there is
// nothing to write.
#include <gtest/gtest.h>

#include "GreltDoubles.h"
#include "NoInfoBaseRequestContext.h"
#include "RoadFixture.h"
#include "StandInCallTargets.h"
#include "errors/PontrelException.h"
#include "servers/grelt/PontrelGreltServerImpl.h"

namespace zorvtest {
namespace {

// Logs each operation with the constant it was given.
class RecordingGreltTarget : public TestObject<host::ICallTarget> {
public:
    // The log is shared with the document and the serializer, so one list shows the order of calls
    // across all three.
    explicit RecordingGreltTarget(GreltLog& log) : log(log) {}
    ComPtr<core::IUnknown> getManagedApplication() override { return nullptr; }
    void greltGetRowContents(const host::GreltRowContentsParams&, host::GreltRowContents&) override {
        log.push_back("getRowContents");
    }
    void greltFindText(const host::GreltFindTextParams&, host::Value&) override { log.push_back("findText"); }
    void greltGetDrawingObject(const host::GreltDocumentParams&, host::Value&) override {
        log.push_back("getDrawingObject");
    }
    void greltSetDrawingRect(const host::GreltDocumentParams&) override { log.push_back("setDrawingRect"); }
    void greltMerge(const host::GreltRangeParams&, host::GreltEditResult&) override { log.push_back("merge"); }
    // The flag is logged as a number, so undo gives "undoOrRedo 1" and redo gives "undoOrRedo 0".
    void greltUndoOrRedo(const host::GreltUndoParams&, host::GreltEditResult&, bool undo) override {
        log.push_back("undoOrRedo " + std::to_string(undo));
    }
    void greltGroupOrUngroup(bool group, const host::GreltRangeParams&, host::GreltEditResult&) override {
        log.push_back("groupOrUngroup " + std::to_string(group));
    }
    void greltResizeMoveOrCopyDrawings(const host::GreltDrawingsMoveParams&, host::GreltDrawingsResult&,
                                       std::int32_t mode) override {
        log.push_back("resizeMoveOrCopyDrawings " + std::to_string(mode));
    }
    void greltGroupOrUngroupDrawings(const host::GreltDrawingsGroupParams&, host::GreltDrawingsResult&,
                                     bool group) override {
        log.push_back("groupOrUngroupDrawings " + std::to_string(group));
    }
    // Logs the locale in quotes, so an empty one stays visible, and adds a note when the document
    // is null.
    void greltGetVisualContents(const host::GreltVisualContentsParams& p, const WString& locale,
                                host::GreltVisualContents&) override {
        log.push_back("getVisualContents '" + locale.toUtf8() + "'" + (p.document ? "" : " without document"));
    }
    void greltOpenToLevel(const host::GreltOpenToLevelParams&, ComPtr<core::IUnknown>&) override {
        log.push_back("openToLevel");
    }
    // A null document is logged under another name, so a write that lost its document cannot pass
    // for a normal one.
    void greltWrite(host::IGreltDocument* document, const Guid&, const WString&, std::int32_t, bool, core::IUnknown*,
                    std::vector<ComPtr<core::IUnknown>>&) override {
        log.push_back(document ? "write" : "write without document");
    }
    GreltLog& log;
};

// Binds the server to recording doubles and sends it commands as HTTP requests. The document lives
// in the seance's storage, where the server looks for it, so the helpers put it there before each
// command and can ask afterwards whether it is still there.
class GreltServerTest : public RoadFixture {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        bindServer<zorvcore::PontrelGreltServerImpl>(u"/qorib/grelt");
        auto* platform = processObject->queryService<host::ICallTargetService>();
        ASSERT_NE(platform, nullptr);
        StandInSerializers standIns;
        standIns.grelt = static_cast<host::IGreltSerializer*>(&serializer);
        processObject->registerService(host::ICallTargetService::iid, &targets.emplace(platform, &target, standIns));
        startSeance();
        // Storing the document attaches the seance, so this has to follow startSeance.
        keepDocument();
    }
    void keepDocument() {
        attached([&](host::ISettingsStorage& storage) {
            storage.put(kGreltDocumentName, static_cast<host::IContextObject*>(&document));
        });
    }
    // The lambda runs before attached returns, so the captured result is set by the time it is
    // read.
    bool documentKept() {
        bool kept = false;
        attached([&](host::ISettingsStorage& storage) { kept = storage.get(kGreltDocumentName) != nullptr; });
        return kept;
    }
    // Runs the work with the test's seance attached to the connection and detaches it afterwards
    // by attaching the null identifier. The storage belongs to the attached seance, so the
    // reference is for use inside the work only.
    template <class Work>
    void attached(Work&& work) {
        connection->attachSeance(seance, true, 0);
        work(*connection->getSettingsStorage());
        connection->attachSeance(core::kNullGuid, true, 0);
    }
    // Sends one command from a known state. The log is emptied so that it holds this command's
    // steps alone, and the document is stored again because an earlier command may have taken it
    // out.
    Answer command(const std::string& method, const std::string& name,
                   std::vector<std::pair<std::string, std::string>> headers = {}) {
        log.clear();
        keepDocument();
        // The counter is raised for each command, so no two requests of a test carry the same sync
        // identifier: the first sends 1, the next 2.
        headers.emplace_back("zorv-request-sync-id", std::to_string(++syncId));
        headers.emplace_back("Content-Type", "text/xml");
        return send(method, "/qorib/grelt?cmd=" + name, seance, std::move(headers), std::string("<r/>"));
    }

    // Declared before the doubles, which hold references to it: it is built first and destroyed
    // last.
    GreltLog log;
    RecordingGreltDocument document{log};
    RecordingGreltSerializer serializer{log};
    RecordingGreltTarget target{log};
    std::optional<StandInCallTargetService> targets;
    int syncId = 0;
};

// Calls the server directly, without the fixture, because the fixture's requests come with an
// infobase.
TEST(GreltServer, WithoutAnInfoBaseContextACommandIsRefusedWith406) {
    zorvcore::PontrelGreltServerImpl server;
    NoInfoBaseRequestContext context;
    context.request.method = host::kMethodPost;
    // The method and the command are valid, as a later test gets 200 for the same pair, so the
    // missing infobase is the only cause of the refusal.
    context.request.query.add(u"cmd", u"getRowContents");
    try {
        server.handleRequest(&context);
        ADD_FAILURE() << "refused";
    } catch (const zorvcore::PontrelException& e) {
        EXPECT_EQ(e.getStatus(), 406);
    }
}

TEST_F(GreltServerTest, CommandsAreFoundInAnyCaseAndRefusedForTheWrongMethodOrAnUnknownName) {
    // A known command sent with the wrong method gives 405 and an unknown name gives 501.
    // setDrawingRect is reached with GET although it changes the document.
    const struct {
        const char* method;
        const char* name;
        std::uint32_t status;
    } cases[] = {
        {"POST", "UNDO", 200}, {"POST", "undo", 200}, {"GET", "undo", 405},
        {"POST", "getDrawingRect", 405}, {"GET", "setDrawingRect", 200}, {"POST", "nosuch", 501},
    };
    for (const auto& c : cases)
        EXPECT_EQ(command(c.method, c.name).status, c.status) << c.method << " " << c.name;
}

TEST_F(GreltServerTest, EditingSyncsBeforeAndAfterWritingSearchingBeforeAndReadingNever) {
    // The expected steps in full: merge syncs on both sides of its work and its answer, findText
    // and setDrawingRect sync only first, and the two reading commands do not sync at all.
    const struct {
        const char* method;
        const char* name;
        GreltLog steps;
    } cases[] = {
        {"POST", "merge", {"sync", "merge", "writeMerge", "sync"}},
        {"POST", "findText", {"sync", "findText"}},
        {"POST", "getDrawingObject", {"getDrawingObject"}},
        {"GET", "setDrawingRect", {"sync", "setDrawingRect"}},
        {"POST", "getRowContents", {"getRowContents", "writeGetRowContents"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = command(c.method, c.name);
        EXPECT_EQ(answer.status, 200u) << answer.body;
        EXPECT_EQ(log, c.steps);
    }
    // This command has no result to serialize, so its successful answer has no body.
    EXPECT_TRUE(command("GET", "setDrawingRect").body.empty());
}

TEST_F(GreltServerTest, CommandsSharingAnOperationPassTheirConstants) {
    // Paired commands end in one operation of the call target and differ only in the argument, so
    // swapped constants would turn undo into redo. For drawings, 0 moves, 1 copies and 2 resizes.
    const struct {
        const char* name;
        const char* call;
    } cases[] = {
        {"undo", "undoOrRedo 1"},
        {"redo", "undoOrRedo 0"},
        {"group", "groupOrUngroup 1"},
        {"ungroup", "groupOrUngroup 0"},
        {"resizeDrawings", "resizeMoveOrCopyDrawings 2"},
        {"moveDrawings", "resizeMoveOrCopyDrawings 0"},
        {"copyDrawings", "resizeMoveOrCopyDrawings 1"},
        {"groupDrawings", "groupOrUngroupDrawings 1"},
        {"ungroupDrawings", "groupOrUngroupDrawings 0"},
    };
    for (const auto& c : cases) {
        const Answer answer = command("POST", c.name);
        EXPECT_EQ(answer.status, 200u) << c.name << answer.body;
        // These commands edit, so the log holds a sync, the operation, the writing of the answer
        // and a second sync. The size is asserted before the operation is read at index 1.
        ASSERT_EQ(log.size(), 4u) << c.name;
        EXPECT_EQ(log[1], c.call) << c.name;
    }
}

TEST_F(GreltServerTest, OpeningToALevelRefreshesSyncsAndPutsTheDocumentBackBeforeAnswering) {
    const Answer answer = command("POST", "openToLevel");
    EXPECT_EQ(answer.status, 200u) << answer.body;
    // The document is refreshed both before the first sync and after the operation, and the second
    // refresh comes before the answer is written, so the answer is made from the refreshed
    // document.
    EXPECT_EQ(log, (GreltLog{"refresh", "sync", "openToLevel", "refresh", "writeOpenToLevel", "sync"}));
    EXPECT_TRUE(documentKept());
}

// The command takes the document out of the storage and puts it back only after a change. The
// helper stores it before each request, so its absence afterwards is the work of the command.
TEST_F(GreltServerTest, VisualContentsRefreshAndKeepTheDocumentOnlyWhenItsStateChanged) {
    const struct {
        bool changed;
        std::vector<std::pair<std::string, std::string>> headers;
        GreltLog steps;
    } cases[] = {
        {false, {}, {"getVisualContents ''", "writeGetVisualContents"}},
        {true, {{"Ovra-WebLocale", "ru_RU"}}, {"getVisualContents 'ru_RU'", "refresh", "writeGetVisualContents"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changed);
        serializer.stateChanged = c.changed;
        const Answer answer = command("POST", "getVisualContents", c.headers);
        EXPECT_EQ(answer.status, 200u) << answer.body;
        EXPECT_EQ(log, c.steps);
        // Without a change the document is gone from the storage; with one it is there again.
        EXPECT_EQ(documentKept(), c.changed);
    }
}

TEST_F(GreltServerTest, WritingOverABrokenPathAnswersNothingAndANonDocumentTheEmptyList) {
    serializer.path = {1, 0};  // the first step reaches no object that holds others
    const Answer broken = command("POST", "write");
    EXPECT_EQ(broken.status, 200u);
    EXPECT_TRUE(broken.body.empty()) << broken.body;
    // The walk stops at the first step that leads nowhere: child 0 is not asked for, the target is
    // not called and no answer is written, though the status is still 200.
    EXPECT_EQ(log, (GreltLog{"getChild 1"}));

    // With a path that can be followed, the same command reaches the target and writes its answer.
    serializer.path = {0};
    EXPECT_EQ(command("POST", "write").status, 200u);
    EXPECT_EQ(log, (GreltLog{"getChild 0", "write", "writeWrite"}));

    const Answer notADocument = command("POST", "writeObj");
    EXPECT_EQ(notADocument.status, 200u) << notADocument.body;
    // An object that is no document skips the target, but the serializer still writes, which gives
    // an empty list and not an empty body.
    EXPECT_EQ(log, (GreltLog{"writeWrite"}));
}

TEST_F(GreltServerTest, OnlyPagesTheDocumentsWritingKeptAreServedSandboxedAndOnlyToTheirSeance) {
    auto* storage = processObject->queryService<host::ITempStorageService>();
    ASSERT_NE(storage, nullptr);
    WString page, upload;
    attached([&](host::ISettingsStorage&) {
        // Both entries hold the same data and content type and differ only in the mark, so the 404
        // for the second can come only from the missing mark.
        const ComPtr<core::IUnknown> html(core::create_binary_data_value("<p>1</p>").get());
        storage->putMarkedValue(connection.get(), page, core::kNullGuid, html.get(), u"text/html",
                                WString(host::kGreltHtmlMark));
        storage->putValue(connection.get(), upload, core::kNullGuid, html.get(), u"text/html");
    });
    // Uses send directly, so the address and the seance are free to vary and the stored document
    // plays no part.
    const auto get = [&](const WString& address, const core::Guid& session) {
        return send("GET", "/qorib/grelt?cmd=getHTML&URL=" + address.toUtf8(), session);
    };
    const Answer served = get(page, seance);
    EXPECT_EQ(served.status, 200u);
    EXPECT_EQ(served.body, "<p>1</p>");
    EXPECT_EQ(served.header("Content-Type"), "text/html; charset=utf-8");
    // The page is served as HTML from the server's own address; the sandbox policy makes the
    // browser run no scripts in it and treat it as a foreign origin.
    EXPECT_EQ(served.header("Content-Security-Policy"), "sandbox");
    EXPECT_EQ(get(upload, seance).status, 404u);
    EXPECT_EQ(get(u"", seance).status, 404u);
    // The page's address is right, but the seance is a new one on the same connection, so the
    // address alone does not give access.
    EXPECT_EQ(get(page, connection->createSeance(u"WebClient")).status, 404u);
}

}  // namespace
}  // namespace zorvtest

// A running request road for tests: a host process with the platform's
// services and the library's classes, a file infobase in a temporary
// directory, a test server bound under /qorib/test, and acceptRequest.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "DemoInfoBase.h"
#include "FileInfoBaseConnection.h"
#include "FileInfoBaseUsers.h"
#include "HostProcess.h"
#include "HttpAnswer.h"
#include "HttpRequestImpl.h"
#include "TestObjects.h"
#include "host/Registry.h"
#include "module/ZorvModule.h"
#include "road/InfoBasePontrelSupport.h"

namespace zorvtest {

using core::ComPtr;
using core::WString;
using zorvcore::infoBaseService;

// A copy of an answer that holds no streams, so a test can keep it after the host has stopped and
// compare it with a later one.
struct Answer {
    std::uint32_t status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::uint32_t contentEncoding = 0;

    // The first header of the name wins, compared without regard to case. An absent header and one
    // with an empty value both give an empty string.
    std::string header(std::string_view name) const {
        for (auto& [n, v] : headers)
            if (core::compareNoCase(std::string_view(n), name) == 0) return v;
        return {};
    }
    // Compares every field, with the headers in order: the same headers in another order make the
    // answers unequal.
    bool operator==(const Answer&) const = default;
};

// A failed view marks the test as failed but does not stop it, so the caller then gets an answer
// built from whatever the view holds.
inline Answer viewOf(core::IUnknown* answer) {
    host::AnswerView view;
    EXPECT_TRUE(host::viewAnswer(answer, view));
    Answer a{view.status, view.headers, {}, view.contentEncoding};
    // An answer without a body stream gives an empty string, the same as an empty body.
    if (view.body) a.body = core::read_all(view.body.get());
    return a;
}

// Counts its calls and keeps the last path, so that a test can tell whether a request reached the
// server at all.
class TestServer : public TestObject<zorv::IPontrelServer> {
public:
    void handleRequest(zorv::IRequestContext* context) override {
        // Counted before the behaviour runs, so a behaviour sees its own call in the number, and
        // one that throws is counted too.
        ++calls;
        lastPath = context->getRelativePath();
        // A behaviour replaces the whole default answer: status, content type and body are then
        // its own to set.
        if (behaviour) return behaviour(context);
        auto* response = context->getResponse();
        response->setStatus(200);
        response->setContentType(u"text/plain", u"utf-8");
        // The number in the body tells a new run from a repeated answer: the first call writes
        // "ran 1", the second "ran 2".
        core::write_all(response->getBodyStream().get(), "ran " + std::to_string(calls));
    }
    int calls = 0;
    WString lastPath;
    std::function<void(zorv::IRequestContext*)> behaviour;
};

class TestHandler : public TestObject<zorv::IInfoBaseCallHandler> {
public:
    ComPtr<host::IInfoBaseContext> getInfoBaseContext() override {
        ++contextRequests;
        return ComPtr<host::IInfoBaseContext>(connection);
    }
    // Runs the call at once on the calling thread, so its result is ready when this returns and
    // its exceptions reach the caller.
    void runCall(ComPtr<core::IUnknown>& result, zorv::IInfoBasePontrelCallable* call, std::uint32_t) override {
        call->call(result);
    }
    void callReleased() override { ++released; }
    // A borrowed pointer: the fixture sets it in openInfoBase and owns the connection itself.
    host::IInfoBaseContext* connection = nullptr;
    int contextRequests = 0, released = 0;
};

class TestProvider : public TestObject<zorv::IInfoBaseContextProvider> {
public:
    ComPtr<host::IInfoBaseContext> getInfoBaseContext() override { return ComPtr<host::IInfoBaseContext>(connection); }
    host::IInfoBaseContext* connection = nullptr;
};

// SetUp starts the host and then opens the infobase; stopHost undoes both in the opposite order. A
// derived fixture that overrides SetUp calls this one first, since the registry and the connection
// come from it.
class RoadFixture : public ::testing::Test {
protected:
    void SetUp() override {
        startHost();
        // A new UUID in the name keeps tests that run at the same time out of each other's files.
        directory = std::filesystem::path(core::temp_directory()) /
                    ("zorv-road-" + core::to_string(core::create_UUID()).toUtf8());
        std::filesystem::create_directories(directory);
        openInfoBase();
    }
    void TearDown() override {
        // The host stops first so that the fixture lets go of the infobase before its files are
        // deleted.
        stopHost();
        // With an error code the removal does not throw, so a directory that cannot be deleted
        // does not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(directory, ec);
    }
    // A host process with the platform's services and the library's classes,
    // the test server bound under /qorib/test.
    void startHost() {
        processObject = std::make_unique<host::HostProcess>();
        // The process is made current before its services are registered and the module is
        // started, so code that asks for the current process during these steps finds this one.
        scope = std::make_unique<zorvtest::ScopedProcess>(processObject.get());
        processObject->registerPlatformServices();
        RODE_Main(processObject.get(), processObject.get(), 0);
        registry = processObject->queryService<host::IResourceRegistry>();
        // A fatal assertion leaves only this function; SetUp itself goes on.
        ASSERT_NE(registry, nullptr);
        registry->bind(u"/qorib/test", &server);
        factory = host::createResponseFactory();
    }
    // Binds a new server of an uncounted class (made by its creator) under a
    // path; it is unbound and destroyed when the host stops.
    template <class Server>
    void bindServer(const WString& path) {
        ComPtr<zorv::IPontrelServer> server;
        // The creator hands the server out through the interface pointer; on failure nothing is
        // bound or remembered.
        ASSERT_EQ(zorvcore::createNotAggregatable<Server>(nullptr, zorv::IPontrelServer::iid, server.putVoid()), core::kOk);
        registry->bind(path, server.get());
        // Detaching keeps the pointer without releasing it. From here the list stands for
        // ownership, and stopHost is what destroys the server.
        boundServers.emplace_back(path, server.detach());
    }

    void stopHost() {
        // Each server is unbound before it is destroyed, so the registry is never left with a
        // pointer to a destroyed object.
        for (auto& [path, server] : boundServers) {
            ComPtr<zorv::IPontrelServer> unbound;
            registry->unbind(unbound, path);
            // Detached because the smart pointer would otherwise release the server at the end of
            // the loop body, after destroy() has already ended it. The pointer from the query
            // below is detached for the same reason.
            unbound.detach();
            core::query<core::IDestroyable>(server).detach()->destroy();
        }
        boundServers.clear();
        // The test server is a member of the fixture, so it is only unbound, not destroyed, and
        // can be bound again by a later startHost.
        ComPtr<zorv::IPontrelServer> unbound;
        registry->unbind(unbound, u"/qorib/test");
        connection.reset();
        infoBase.reset();
        factory.reset();
        // The counterpart of the call with 0 in startHost; it runs while the process still exists
        // and is still current.
        RODE_Main(processObject.get(), processObject.get(), 1);
        // The scope goes before the process, so the former process is current again before this
        // one is destroyed.
        scope.reset();
        processObject.reset();
    }
    // Handler and provider hold plain pointers, so they must be pointed at the new connection each
    // time one is created.
    void openInfoBase() {
        infoBase = backend::FileInfoBase::open(directory.string());
        connection = backend::FileInfoBaseConnection::create(infoBase);
        handler.connection = connection.get();
        provider.connection = connection.get();
    }
    // Opens the infobase again on a new database seeded from this
    // configuration description, the demo's files beside it (those the
    // demo's description names).
    void reopenWithConfiguration(const std::string& description) {
        // Cleared before the connection is released, so that neither double can hand out a dead
        // one. The seance is not renewed here: a test that needs one calls startSeance again
        // afterwards.
        handler.connection = provider.connection = nullptr;
        connection.reset();
        infoBase.reset();
        // The database goes together with its two side files, so nothing of the old one is left
        // for the new. A file that does not exist is no error here.
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(directory / (std::string(backend::FileInfoBase::kDatabaseFileName) + suffix));
        demoinfobase::copyTo(directory);
        // Written after the demo's files are copied, so this description replaces any copied under
        // the same name. The temporary stream closes at the end of the statement, before the
        // infobase is opened.
        std::ofstream(directory / backend::FileInfoBase::kConfigurationFileName) << description;
        openInfoBase();
    }
    // The demo's configuration description.
    static std::string demoConfiguration() { return demoinfobase::configurationText(); }
    // A password's hash as a JSON string of a configuration description (the
    // fewest iterations a description may give, to keep tests fast).
    static std::string passwordHash(const char* password) {
        return "\"" + backend::hashPassword(password, backend::kMinPasswordIterations) + "\"";
    }

    // A request of the session (the null GUID: none), with a body when one is given.
    Answer send(const std::string& method, const std::string& target, const core::Guid& session,
                std::vector<std::pair<std::string, std::string>> headers = {},
                const std::optional<std::string>& body = std::nullopt) {
        host::RequestData data{method, target, std::move(headers), nullptr, "127.0.0.1"};
        if (body) {
            data.body = core::create_memory_stream();
            core::write_all(data.body.get(), *body);
            // Writing leaves the stream at its end; without going back to 0 a reader would start
            // there and find no body.
            data.body->seek(0);
        }
        auto request = host::createHttpRequest(std::move(data));
        ComPtr<core::IUnknown> result;
        // The number is raised for each request, so no two requests of one fixture share it; the
        // first gets 1.
        infoBaseService().acceptRequest(result, &handler, request.get(), factory.get(), session, ++callNumber);
        return viewOf(result.get());
    }
    // The caller chooses the id, so a test can send the same one twice on purpose, with the same
    // target or another.
    Answer post(std::int32_t syncId, const std::string& target = "/qorib/test/x") {
        return send("POST", target, seance, {{"zorv-request-sync-id", std::to_string(syncId)}});
    }

    std::unique_ptr<host::HostProcess> processObject;
    std::unique_ptr<zorvtest::ScopedProcess> scope;
    std::filesystem::path directory;
    std::shared_ptr<backend::FileInfoBase> infoBase;
    ComPtr<backend::FileInfoBaseConnection> connection;
    TestServer server;
    TestHandler handler;
    TestProvider provider;
    // Borrowed from the process: valid from startHost until stopHost, which does not clear it.
    host::IResourceRegistry* registry = nullptr;
    std::vector<std::pair<WString, zorv::IPontrelServer*>> boundServers;
    ComPtr<host::IResponseFactory> factory;
    core::Guid seance;
    std::uint32_t callNumber = 0;

    void startSeance() { seance = connection->createSeance(u"WebClient"); }
};

}  // namespace zorvtest

// The cost of one request through the library's file-mode entry
// (ILocalInfoBasePontrelConnection::handleRequest), run on the connection's
// worker thread (inline 0) or on the calling thread (inline 1):
//   Ping          GET /qorib/ping in a seance;
//   OrderedPost   a POST of the seance with a new synchronisation id, whose
//                 answer is stored;
//   Replay        the same POST again: the stored answer is given back;
// beside the baseline of building the host's request and answer objects and
// writing an empty answer. Every benchmark reports its heap allocations per
// request: allocs/req through the global operator new, tova/req through the
// platform allocator.
//
// The library is loaded by module name into a host process, as zorvhost does;
// the infobase is a file infobase in a temporary directory, the seance is
// started directly on it, and a small resource server of the benchmark is
// bound under /qorib/bench.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "AllocationCounter.h"
#include "FileInfoBase.h"
#include "FileInfoBaseConnection.h"
#include "HostProcess.h"
#include "HttpAnswer.h"
#include "HttpRequestImpl.h"
#include "backend/BackendModule.h"
#include "core/Exception.h"
#include "core/Logger.h"
#include "core/Streams.h"
#include "host/Registry.h"
#include "json/JsonModule.h"
#include "zorv/Entry.h"
#include "zorv/Request.h"

namespace {

using core::ComPtr;
using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kModuleName = "zorvbase";
constexpr char16_t kServerPath[] = u"/qorib/bench";
constexpr const char* kPostTarget = "/qorib/bench/post";
constexpr std::string_view kServerBody = "ok";

// The benchmark's resource server: answers every request 200 with a short
// plain-text body. Owned by the benchmark, it outlives its binding, so
// references are not counted.
class BenchServer final : public zorv::IPontrelServer {
public:
    core::Result queryInterface(const core::Guid& iid, void** out) override {
        if (!out) return core::kPointer;
        if (iid != zorv::IPontrelServer::iid && iid != core::IUnknown::iid) {
            *out = nullptr;
            return core::kNoInterface;
        }
        *out = static_cast<zorv::IPontrelServer*>(this);
        return core::kOk;
    }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }

    void handleRequest(zorv::IRequestContext* context) override {
        calls.fetch_add(1, std::memory_order_relaxed);
        host::IHttpResponse* response = context->getResponse();
        response->setStatus(200);
        response->setContentType(u"text/plain", u"utf-8");
        core::write_all(response->getBodyStream().get(), kServerBody);
    }

    std::atomic<std::uint64_t> calls{0};
};

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// What an answer says, for messages about an unexpected one.
std::string describeAnswer(core::IUnknown* answer) {
    host::AnswerView view;
    if (!answer || !host::viewAnswer(answer, view)) return "no answer";
    std::string text = "status " + std::to_string(view.status);
    if (view.body) text += ": " + core::read_all(view.body.get()).substr(0, 200);
    return text;
}

// A new directory under the system's temporary directory, removed with all
// it holds when the object goes.
class TemporaryDirectory {
public:
    TemporaryDirectory()
        : path_(std::filesystem::temp_directory_path() /
                ("zorv-bench-road-" + core::to_string(core::create_UUID()).toUtf8())) {
        std::filesystem::create_directories(path_);
    }
    ~TemporaryDirectory() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The running request road: the host process with the platform's services
// and the library, its file-mode connection, the infobase and a seance of it.
class Road {
public:
    Road() {
        backend::addBuiltInModule();  // the platform's components, linked in as zorvhost has them
        json::addBuiltInModule();
        process_ = std::make_unique<host::HostProcess>();
        process_->registerPlatformServices();
        core::set_current_process(process_.get());
        if (!process_->loadComponent(kModuleName))
            fail(std::string("the library ") + kModuleName + " cannot be loaded: " + process_->lastLoadError());
        if (core::failed(process_->createObject(zorv::CLSID_LocalInfoBasePontrelConnection, nullptr,
                                                zorv::ILocalInfoBasePontrelConnection::iid, entry_.putVoid())) ||
            !entry_)
            fail("the library offers no file-mode connection");
        registry_ = process_->queryService<host::IResourceRegistry>();
        if (!registry_) fail("the host has no resource registry");
        registry_->bind(kServerPath, &server_);
        factory_ = host::createResponseFactory();

        infoBase_ = backend::FileInfoBase::open(directory_.path().string());
        seanceConnection_ = backend::FileInfoBaseConnection::create(infoBase_);
        seance_ = seanceConnection_->createSeance(u"WebClient");

        const std::string connectString = "File=\"" + directory_.path().string() + "\";";
        baseHeaders_ = {{"Ovra-ConnectString", connectString}, {"Ovra-BaseLocation", ""}};
        seanceHeaders_ = baseHeaders_;
        seanceHeaders_.emplace_back("zorv-session", core::to_string(seance_).toUtf8());

        // The first request opens the infobase; it is not measured.
        expect(send("GET", "/qorib/ping", seanceHeaders_), 200, "GET /qorib/ping in the seance");
    }

    ~Road() {
        entry_ = nullptr;  // stops the worker and closes the connection's context
        ComPtr<zorv::IPontrelServer> unbound;
        registry_->unbind(unbound, kServerPath);
        unbound = nullptr;
        seanceConnection_ = nullptr;
        infoBase_.reset();
        factory_ = nullptr;
        process_.reset();  // unloads the library
        core::set_current_process(nullptr);
    }

    Road(const Road&) = delete;
    Road& operator=(const Road&) = delete;

    void setRunInline(bool runInline) { entry_->setRunInline(runInline ? 1 : 0); }

    // One request through the file-mode entry, built as the front builds it,
    // and answered as the front answers it: once what it stored is on disk.
    ComPtr<host::IAnswerObject> send(const char* method, const char* target, Headers headers,
                                     const std::string& body = {}, const std::string& address = "127.0.0.1") {
        ComPtr<core::IRandomAccessStream> stream;
        if (!body.empty()) {
            stream = core::create_memory_stream();
            core::write_all(stream.get(), body);
            stream->seek(0);
        }
        auto request = host::createHttpRequest({method, target, std::move(headers), stream, address});
        ComPtr<host::IAnswerObject> answer;
        entry_->handleRequest(answer, request.get(), factory_.get());
        if (!host::waitUntilStored()) fail("what the request stored could not be put on disk");
        return answer;
    }

    ComPtr<host::IAnswerObject> post(std::int32_t syncId) {
        Headers headers = seanceHeaders_;
        headers.emplace_back("zorv-request-sync-id", std::to_string(syncId));
        return send("POST", kPostTarget, std::move(headers));
    }

    // The baseline: the request object and an empty answer, without the library.
    ComPtr<host::ICallResponse> emptyAnswer(Headers headers) {
        auto request = host::createHttpRequest({"GET", "/qorib/ping", std::move(headers), nullptr, "127.0.0.1"});
        auto answer = factory_->newAnswer();
        answer.as<host::IHttpResponse>()->setStatus(200);
        answer->finish();
        return answer;
    }

    static std::uint32_t statusOf(core::IUnknown* answer) {
        auto response = core::query<host::IHttpResponse>(answer);
        return response ? response->getStatus() : 0;
    }

    static void expect(const ComPtr<host::IAnswerObject>& answer, std::uint32_t status, const std::string& what) {
        if (statusOf(answer.get()) != status)
            fail(what + " answered " + describeAnswer(answer.get()) + ", not " + std::to_string(status));
    }

    std::int32_t nextSyncId() { return ++lastSyncId_; }

    const Headers& seanceHeaders() const { return seanceHeaders_; }
    const Headers& baseHeaders() const { return baseHeaders_; }
    std::uint64_t serverCalls() const { return server_.calls.load(std::memory_order_relaxed); }

private:
    TemporaryDirectory directory_;  // first: it goes after everything that uses it
    std::unique_ptr<host::HostProcess> process_;
    ComPtr<zorv::ILocalInfoBasePontrelConnection> entry_;
    host::IResourceRegistry* registry_ = nullptr;
    BenchServer server_;
    ComPtr<host::IResponseFactory> factory_;
    std::shared_ptr<backend::FileInfoBase> infoBase_;
    ComPtr<backend::FileInfoBaseConnection> seanceConnection_;
    core::Guid seance_;
    Headers baseHeaders_, seanceHeaders_;
    std::int32_t lastSyncId_ = 0;  // the seance's synchronisation ids only increase
};

Road* road = nullptr;

// Runs `oneRequest` (which answers the status it got) for every iteration and
// reports the allocations per request; stops with an error on another status.
template <class OneRequest>
void measure(benchmark::State& state, std::uint32_t expected, OneRequest&& oneRequest) {
    const auto before = zorvbench::allocationCounts();
    for (auto _ : state) {
        const std::uint32_t status = oneRequest();
        if (status != expected) {
            state.SkipWithError(("answered " + std::to_string(status) + ", not " + std::to_string(expected)).c_str());
            break;
        }
    }
    const auto after = zorvbench::allocationCounts();
    state.counters["allocs/req"] =
        benchmark::Counter(static_cast<double>(after.operatorNew - before.operatorNew), benchmark::Counter::kAvgIterations);
    state.counters["tova/req"] =
        benchmark::Counter(static_cast<double>(after.platform - before.platform), benchmark::Counter::kAvgIterations);
}

void Baseline(benchmark::State& state) {
    measure(state, 200, [] {
        auto answer = road->emptyAnswer(road->seanceHeaders());
        return Road::statusOf(answer.get());
    });
}

void Ping(benchmark::State& state) {
    road->setRunInline(state.range(0) != 0);
    measure(state, 200, [] {
        auto answer = road->send("GET", "/qorib/ping", road->seanceHeaders());
        return Road::statusOf(answer.get());
    });
}

void OrderedPost(benchmark::State& state) {
    road->setRunInline(state.range(0) != 0);
    const auto callsBefore = road->serverCalls();
    measure(state, 200, [] { return Road::statusOf(road->post(road->nextSyncId()).get()); });
    if (!state.error_occurred() && road->serverCalls() - callsBefore != static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("not every ordered POST reached the server");
}

void Replay(benchmark::State& state) {
    road->setRunInline(state.range(0) != 0);
    const std::int32_t syncId = road->nextSyncId();
    if (const auto first = road->post(syncId); Road::statusOf(first.get()) != 200)
        state.SkipWithError(("the POST to be replayed answered " + describeAnswer(first.get())).c_str());
    const auto callsBefore = road->serverCalls();
    measure(state, 200, [syncId] { return Road::statusOf(road->post(syncId).get()); });
    if (!state.error_occurred() && road->serverCalls() != callsBefore)
        state.SkipWithError("a replayed POST ran the server again");
}

// Requests that anybody can send, at their most costly: what each holds the
// worker for. A wrong form login's cost is mostly its password derivation;
// the others add to it no more than their bounded reading. Each iteration
// comes from another address with another user, so that no throttle of
// failed logins answers in place of the work.
void Unauthenticated(benchmark::State& state) {
    road->setRunInline(true);
    const std::string longForm = "usr=" + std::string(16 * 1024 - 32, 'u') + "&pwd=wrong";
    const std::string tooLongForm(64 * 1024, 'x');
    const std::string credBody = R"({"cred": ")" + std::string(60 * 1024, 'A') + R"("})";
    struct Kind {
        const char* method;
        std::string target;
        std::string body;
        std::uint32_t status;
        bool form;
    };
    const Kind kinds[] = {
        {"POST", "/qorib/start", "usr=nobody&pwd=wrong", 403, true},
        {"POST", "/qorib/start", longForm, 403, true},
        {"POST", "/qorib/start", tooLongForm, 413, true},
        {"POST", "/qorib/login?version=8.3.19.1229&clnId=3c0f1f2e-0000-4000-8000-000000000001", credBody, 503, false},
        {"GET", "/qorib/users", {}, 200, false},
    };
    const Kind& kind = kinds[state.range(0)];
    std::uint64_t n = 0;
    measure(state, kind.status, [&] {
        ++n;
        Headers headers = road->baseHeaders();
        headers.emplace_back("Content-Type", kind.form ? "application/x-www-form-urlencoded" : "application/json");
        std::string body = kind.body;
        if (kind.form && kind.status == 403) body.replace(4, 6, "n" + std::to_string(n % 100000));
        const std::string address = "10.1." + std::to_string(n / 250 % 250) + "." + std::to_string(n % 250 + 1);
        return Road::statusOf(road->send(kind.method, kind.target.c_str(), std::move(headers), body, address).get());
    });
}

// Wall-clock time: with inline 0 the request runs on the worker thread, whose
// time the calling thread's CPU time leaves out.
BENCHMARK(Baseline)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Ping)->ArgName("inline")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(OrderedPost)->ArgName("inline")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Replay)->ArgName("inline")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
// 0 a wrong form login, 1 the longest form line, 2 a form line over the
// bound, 3 a client login with the largest cred body, 4 the user list.
BENCHMARK(Unauthenticated)->ArgName("kind")->DenseRange(0, 4)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    // The wrong logins of the unauthenticated requests are warnings by design: only errors are shown.
    core::RODE_LoggerBase::setLevel(core::LogLevel::Error);
    benchmark::AddCustomContext("zorv_build_type", ZORV_BUILD_TYPE);
    int exitCode = 0;
    try {
        Road running;
        road = &running;
        benchmark::RunSpecifiedBenchmarks();
        road = nullptr;
    } catch (const core::Exception& e) {
        std::cerr << "bench_road: " << core::describe(e).toUtf8() << "\n";
        exitCode = 1;
    } catch (const std::exception& e) {
        std::cerr << "bench_road: " << e.what() << "\n";
        exitCode = 1;
    }
    road = nullptr;
    benchmark::Shutdown();
    return exitCode;
}

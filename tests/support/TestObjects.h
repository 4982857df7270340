// Doubles of the host for in-process tests of the library: a process with
// classes and services of the test's choosing, a request with settable
// fields, and a base for GoogleMock doubles of host interfaces.
#pragma once
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "core/Component.h"
#include "core/Params.h"
#include "host/Http.h"
#include "host/RequestServices.h"
#include "host/Services.h"

namespace zorvtest {

using core::ComPtr;
using core::Guid;
using core::IUnknown;
using core::Result;
using core::WString;

// An object owned by the test (usually on its stack) that answers IUnknown
// and the interfaces I...; references are not counted.
template <class... Is>
class TestObject : public Is... {
public:
    // Compares the id with each listed interface in turn and keeps the first match. Each match is
    // cast to its own base, since with several bases their addresses differ.
    Result queryInterface(const Guid& iid, void** out) override {
        if (!out) return core::kPointer;
        void* found = nullptr;
        ((found = found ? found : (iid == Is::iid ? static_cast<void*>(static_cast<Is*>(this)) : nullptr)), ...);
        // With several interfaces the object has several IUnknown bases, and a direct cast would
        // be ambiguous. Going through the first interface each time also gives one and the same
        // address for IUnknown, which COM-style identity checks compare.
        if (!found && iid == IUnknown::iid) found = static_cast<IUnknown*>(static_cast<First*>(this));
        *out = found;
        // The out pointer has been set to null by now, and a refused query changes neither
        // counter.
        if (!found) return core::kNoInterface;
        ++queries;
        addRef();
        return core::kOk;
    }
    // The count is kept only for tests to look at; reaching 0 deletes nothing, which is what lets
    // the object live on the stack.
    std::uint32_t addRef() override { return ++references; }
    std::uint32_t release() override { return --references; }
    // Starts at 1 for the test's own hold. Code that releases all it took brings it back to 1; a
    // higher number shows a reference still held.
    int references = 1;
    // Counts only the queries that were granted.
    int queries = 0;

private:
    using First = std::tuple_element_t<0, std::tuple<Is...>>;
};

// A process whose classes and services the test supplies.
class TestProcess : public core::RODE_Process {
public:
    using Creator = std::function<Result(IUnknown* outer, const Guid& iid, void** out)>;

    // A second creator for the same class replaces the first.
    void addClass(const Guid& clsid, Creator creator) { classes_[clsid] = std::move(creator); }
    // Makes every creation of the class hand out the given object.
    void addInstance(const Guid& clsid, IUnknown* object) {
        // The object is captured as a plain pointer and must outlive the process's use of it. The
        // outer object is ignored, and each creation adds a reference to the same object through
        // its queryInterface.
        classes_[clsid] = [object](IUnknown*, const Guid& iid, void** out) { return object->queryInterface(iid, out); };
    }
    // The number of creations so far is kept, so creations() still answers it after the class is
    // removed.
    void removeClass(const Guid& clsid) { classes_.erase(clsid); }
    // No reference is taken, so the service must stay alive for as long as it can be looked up. A
    // later one under the same id replaces it.
    void addService(const Guid& iid, IUnknown* service) { services_[iid] = service; }
    int creations(const Guid& clsid) const {
        auto it = counts_.find(clsid);
        return it == counts_.end() ? 0 : it->second;
    }

    // The out pointer is nulled before the class is looked up, so an unknown class leaves null
    // there and not an old value.
    Result createObject(const Guid& clsid, IUnknown* outer, const Guid& iid, void** out) override {
        if (!out) return core::kPointer;
        *out = nullptr;
        auto it = classes_.find(clsid);
        if (it == classes_.end()) return core::kClassNotRegistered;
        // Counted before the creator runs, so a creation that the creator refuses counts too,
        // while one of an unknown class does not.
        ++counts_[clsid];
        return it->second(outer, iid, out);
    }
    // Hands out the stored pointer without adding a reference, so the caller must not release it.
    IUnknown* queryService(const Guid& iid) override {
        auto it = services_.find(iid);
        return it == services_.end() ? nullptr : it->second;
    }
    // No component can be loaded, so only the classes the test has added can be created.
    bool loadComponent(const char*) override { return false; }
    WString currentLanguage() const override { return u"en"; }
    using core::RODE_Process::createObject;
    using core::RODE_Process::queryService;

private:
    std::map<Guid, Creator> classes_;
    std::map<Guid, IUnknown*> services_;
    std::map<Guid, int> counts_;
};

// Makes a process current for the lifetime of the scope.
class ScopedProcess {
public:
    // The former process is remembered, so scopes can nest: one for B inside one for A makes A
    // current again when it ends. They must end in the reverse order of their start, or a process
    // that is already gone could become current.
    explicit ScopedProcess(core::RODE_Process* process) : previous_(core::current_process()) {
        core::set_current_process(process);
    }
    ~ScopedProcess() { core::set_current_process(previous_); }

private:
    core::RODE_Process* previous_;
};

// An infobase context that has nothing: no seance, no storage, no
// configuration; a base for doubles that answer a few operations (and the
// further interfaces Extra...).
template <class... Extra>
class InfoBaseContextStubOf : public TestObject<host::IInfoBaseContext, Extra...> {
public:
    // The stub takes no state in: attaching a seance or setting a request state does nothing, so
    // this goes on answering a default GUID and getRequestState goes on answering 0.
    Guid currentSeanceId() override { return {}; }
    void attachSeance(const Guid&, bool, std::uint32_t) override {}
    void closeSeance() override {}
    ComPtr<host::ISettingsStorage> getSettingsStorage() override { return nullptr; }
    ComPtr<host::IRefreshStateSource> getRefreshStateSource() override { return nullptr; }
    std::uint32_t getRequestState() override { return 0; }
    void setRequestState(std::uint32_t) override {}
    ComPtr<host::IConfigurationManager> getConfigurationManager() override { return nullptr; }
    ComPtr<core::IUnknown> getKeboSource() override { return nullptr; }
};
using InfoBaseContextStub = InfoBaseContextStubOf<>;

// A request whose every answer the test sets.
class FakeHttpRequest : public TestObject<host::IHttpRequest> {
public:
    // The fields are independent of each other: setting the url fills neither the path nor the
    // query, and a test sets each one that the code under test reads.
    std::uint32_t method = host::kMethodGet;
    WString url, path, queryString, userAgent, contentType, charset, ifNoneMatch, user, password, resourceText;
    std::uint64_t acceptEncoding = 0;
    core::ParamMap query;
    std::vector<std::pair<std::string, std::string>> headers;  // UTF-8
    std::vector<WString> texts1, texts2;
    ComPtr<core::IRandomAccessStream> body;

    // Adds a header without replacing one of the same name. Lookups return the first, so a second
    // call with the same name does not change what they answer. Fields such as contentType are
    // separate and are not filled from here.
    void setHeader(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }

    WString getUrl() override { return url; }
    WString getPath() override { return path; }
    WString getQueryString() override { return queryString; }
    std::uint32_t getMethod() override { return method; }
    const core::ParamMap& getQueryParameters() override { return query; }
    WString getUserAgent() override { return userAgent; }
    std::uint64_t getAcceptEncoding() override { return acceptEncoding; }
    std::vector<WString> getAcceptTypes() override { return {}; }
    WString getContentType() override { return contentType; }
    WString getCharset() override { return charset; }
    WString getIfNoneMatch() override { return ifNoneMatch; }
    // Uses the narrow lookup and widens what it finds; when there is no such header the caller's
    // value stays untouched.
    bool getHeader(const char* name, WString& value) override {
        core::NString raw;
        if (!getHeaderNarrow(name, raw)) return false;
        value = raw.toWString();
        return true;
    }
    bool getHeaderNarrow(const char* name, core::NString& value) override {
        // The names are compared without regard to case, as HTTP header names are.
        for (auto& [n, v] : headers)
            if (core::compareNoCase(std::string_view(n), std::string_view(name)) == 0) {
                value = v;
                return true;
            }
        return false;
    }
    // Headers are never found by number, even when the same header was set by name.
    bool getHeaderById(std::uint32_t, core::NString&) override { return false; }
    std::vector<core::NString> getCookieHeaders(std::uint32_t) override { return {}; }
    WString getUser() override { return user; }
    WString getPassword() override { return password; }
    ComPtr<core::IRandomAccessStream> getBody() override { return body; }
    // The same stream object as getBody(), so the two share one read position.
    ComPtr<core::IRandomAccessStream> getBodyFile() override { return body; }
    WString getResourceText() override { return resourceText; }
    std::vector<WString> getRequestTexts1() override { return texts1; }
    std::vector<WString> getRequestTexts2() override { return texts2; }
    WString getRemoteAddress() override { return u"127.0.0.1"; }
};

// A process context service that records what it is told.
class RecordingProcessContext : public TestObject<host::IProcessContextService> {
public:
    ComPtr<host::ITechLogEvent> openEvent(const WString&, std::uint32_t, std::uint32_t) override { return {}; }
    void writeEvent(host::ITechLogEvent*, std::uint32_t, std::uint32_t) override {}
    void flushEvents() override {}
    void setCurrentContext(std::uint32_t, core::IUnknown*) override {}
    ComPtr<core::IUnknown> getCurrentContext(std::uint32_t) override { return {}; }
    // Adds one element to each of the six lists, so that index i in all of them describes the same
    // failure. The texts are copied, so the records outlive the exception.
    void reportException(const core::Exception& e, int line, const char* file, bool flag) override {
        descriptions.push_back(e.description());
        lines.push_back(line);
        files.push_back(file);
        flags.push_back(flag);
        kinds.push_back(e.kind());
        codes.push_back(e.errorCode());
    }
    // Whether a failure of the kind and code was reported at the line of a
    // file whose name ends with `file`.
    bool reported(const Guid& kind, std::int32_t code, int line,
                  std::string_view file = "src/servers/forms/PontrelLogFormServerImpl.cpp") const {
        // All four must hold for the same failure: a kind from one and a line from another do not
        // match. Comparing only the end of the file name lets a full build path such as
        // "/build/src/a.cpp" match "src/a.cpp".
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (kinds[i] == kind && codes[i] == code && lines[i] == line && files[i].ends_with(file)) return true;
        return false;
    }
    // All six lists are emptied together; leaving one out would shift its indices against the
    // others.
    void clear() {
        descriptions.clear();
        lines.clear();
        files.clear();
        flags.clear();
        kinds.clear();
        codes.clear();
    }
    std::vector<WString> descriptions;
    std::vector<int> lines;
    std::vector<std::string> files;
    std::vector<bool> flags;
    std::vector<Guid> kinds;
    std::vector<std::int32_t> codes;
};

}  // namespace zorvtest

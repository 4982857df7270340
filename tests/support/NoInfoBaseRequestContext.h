// A request context of a call without an infobase context: what a server's
// dispatch sees when the request reached no infobase (it answers 406).
#pragma once
#include "TestObjects.h"
#include "zorv/Request.h"

namespace zorvtest {

class NoInfoBaseRequestContext : public TestObject<zorv::IRequestContext> {
public:
    void getApplicationName(core::WString&) override {}
    const core::WString& getRelativePath() override { return path; }
    host::IHttpRequest* getRequest() override { return &request; }
    host::IHttpResponse* getResponse() override { return nullptr; }
    core::ComPtr<core::IUnknown> getKeboSource() override { return nullptr; }
    core::ComPtr<core::IUnknown> getSerializationParent() override { return nullptr; }
    void getCallTarget(core::ComPtr<core::IUnknown>&) override {}
    void getCallSerializers(core::ComPtr<core::IUnknown>&) override {}
    const core::Guid& getSessionId() override { return id; }
    host::IInfoBaseContext* getInfoBaseContext() override { throw core::IllegalStateException("test", 0, "", "none"); }
    host::IInfoBaseContext* findInfoBaseContext() override { return nullptr; }

    core::WString path;
    FakeHttpRequest request;
    core::Guid id;
};

}  // namespace zorvtest

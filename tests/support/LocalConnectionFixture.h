// The road fixture with a file-mode connection of the library over its
// infobase: requests through the connection's entry, and its stop.
#pragma once
#include "RoadFixture.h"
#include "entry/LocalInfoBasePontrelConnection.h"

namespace zorvtest {

class LocalConnectionFixture : public RoadFixture {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        ASSERT_EQ(processObject->createObject(zorvcore::CLSID_LocalInfoBasePontrelConnection, nullptr,
                                              zorv::ILocalInfoBasePontrelConnection::iid, local.putVoid()),
                  core::kOk);
        connectString = "File=\"" + directory.string() + "\";";
    }
    void TearDown() override {
        local.reset();
        RoadFixture::TearDown();
    }

    Answer request(const std::string& target, std::vector<std::pair<std::string, std::string>> headers) {
        auto http = host::createHttpRequest({"GET", target, std::move(headers), nullptr, "127.0.0.1"});
        ComPtr<host::IAnswerObject> answer;
        local->handleRequest(answer, http.get(), factory.get());
        return viewOf(answer.get());
    }
    // A request of the publication.
    Answer request(const std::string& target) { return request(target, {{"Ovra-ConnectString", connectString}}); }
    // A request of the publication in a seance.
    Answer requestInSeance(const std::string& target, const core::Guid& session) {
        return request(target, {{"Ovra-ConnectString", connectString}, {"zorv-session", core::to_string(session).toUtf8()}});
    }
    void stop() { static_cast<zorvcore::LocalInfoBasePontrelConnection*>(local.get())->stop(); }

    ComPtr<zorv::ILocalInfoBasePontrelConnection> local;
    std::string connectString;
};

}  // namespace zorvtest

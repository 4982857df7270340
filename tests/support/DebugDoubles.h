// GoogleMock doubles of the platform's debug components and of the services
// that a session start with a debugging request, and a second-factor call,
// observe: the debug target registration (with its protocol), the debugger
// connection factory, the TCP debugger and its automatic attach, the TCP
// debug server service, the settings-value factory, an infobase context with
// its own debugger address, the runtime environment, the process
// properties, a seance's settings storage and the call-flag service.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestObjects.h"
#include "components/DebugBase.h"
#include "core/ConfigFiles.h"
#include "debug/SeanceDebugRequest.h"
#include "host/CallFlagService.h"
#include "host/InfoBase.h"
#include "host/Services.h"
#include "host/SessionDebugSources.h"

namespace zorvtest {

// Offers `object` as the process's service I (for doubles that answer
// several interfaces, each of them an IUnknown).
template <class I, class T>
void addService(TestProcess& process, T& object) {
    process.addService(I::iid, static_cast<I*>(&object));
}

// An action that hands out a new reference to `object` on each call.
template <class I, class T>
auto HandOut(T& object) {
    return [&object](auto&&...) { return ComPtr<I>(&object); };
}

class MockDebugRegistration
    : public TestObject<debugbase::IDebugTargetRegistration, host::IDebugProtocolSource> {
public:
    MOCK_METHOD(void, setMode, (std::uint32_t), (override));
    MOCK_METHOD(bool, getMode, (std::uint32_t&), (override));
    MOCK_METHOD(void, registerDebugger, (debugbase::IDebugTarget*, std::uint32_t, bool), (override));
    MOCK_METHOD(ComPtr<debugbase::IDebugTarget>, getTarget, (std::uint32_t), (override));
    MOCK_METHOD(ComPtr<debugbase::IDebugTarget>, getDefaultTarget, (), (override));
    MOCK_METHOD(bool, getDefaultDebuggerURL, (WString&), (override));
    MOCK_METHOD(void, shutdown, (), (override));
    MOCK_METHOD(bool, getDebugProtocol, (std::uint32_t&), (override));

    // The server's debugging is configured for the protocol (0 TCP, 1 HTTP),
    // and the registration reports the same protocol as its mode.
    void serves(std::uint32_t protocol) {
        ON_CALL(*this, getDebugProtocol(::testing::_))
            .WillByDefault(::testing::DoAll(::testing::SetArgReferee<0>(protocol), ::testing::Return(true)));
        ON_CALL(*this, getMode(::testing::_))
            .WillByDefault(::testing::DoAll(::testing::SetArgReferee<0>(protocol), ::testing::Return(true)));
    }
    void notConfigured() { ON_CALL(*this, getDebugProtocol(::testing::_)).WillByDefault(::testing::Return(false)); }
};

class FakeDebugTarget : public TestObject<debugbase::IDebugTarget> {};

class MockConnectionFactory : public TestObject<debugbase::IDebuggerConnectionFactory> {
public:
    MOCK_METHOD(ComPtr<debugbase::IDebugTarget>, createConnection, (const host::SeanceDebugSettings&), (override));
};

class MockAutoAttach : public TestObject<debugbase::IDebugAutoAttach> {
public:
    MOCK_METHOD(void, attachAll, (const Guid&, const std::vector<std::uint32_t>&, const WString&), (override));
};

class MockTcpDebugger : public TestObject<debugbase::IDefaultDebuggerServiceTCP> {
public:
    MOCK_METHOD(ComPtr<debugbase::IDebugAutoAttach>, getAutoAttach, (), (override));
    MOCK_METHOD(std::uint32_t, registerTarget, (const debugbase::DebugTargetId&), (override));
    MOCK_METHOD(WString, getInfoBaseText, (const debugbase::DebugTargetId&), (override));
};

class MockDebugServerService : public TestObject<debugbase::ITCPDebugServerService> {
public:
    MOCK_METHOD(ComPtr<core::IUnknown>, createDebugServer,
                (core::IUnknown*, const Guid&, const std::vector<const char*>&, const WString&), (override));
};

class MockSettingsValueFactory : public TestObject<debugbase::IDebugSettingsValueFactory> {
public:
    MOCK_METHOD(ComPtr<core::IUnknown>, create, (const host::SeanceDebugSettings&), (override));
};

class MockSettingsStorage : public TestObject<host::ISettingsStorage> {
public:
    MOCK_METHOD(void, put, (const core::NString&, core::IUnknown*), (override));
    MOCK_METHOD(void, putInTransaction, (const core::NString&, core::IUnknown*), (override));
    MOCK_METHOD(ComPtr<core::IUnknown>, get, (const core::NString&), (override));
    MOCK_METHOD(void, removeRange, (const core::NString&, const core::NString&, std::uint32_t), (override));
};

class MockDebugContext : public TestObject<host::IInfoBaseContext, host::ISeanceDebuggerAddress> {
public:
    MOCK_METHOD(Guid, currentSeanceId, (), (override));
    MOCK_METHOD(void, attachSeance, (const Guid&, bool, std::uint32_t), (override));
    MOCK_METHOD(void, closeSeance, (), (override));
    MOCK_METHOD(ComPtr<host::ISettingsStorage>, getSettingsStorage, (), (override));
    MOCK_METHOD(ComPtr<host::IRefreshStateSource>, getRefreshStateSource, (), (override));
    MOCK_METHOD(std::uint32_t, getRequestState, (), (override));
    MOCK_METHOD(void, setRequestState, (std::uint32_t), (override));
    MOCK_METHOD(ComPtr<host::IConfigurationManager>, getConfigurationManager, (), (override));
    MOCK_METHOD(ComPtr<core::IUnknown>, getKeboSource, (), (override));
    MOCK_METHOD(WString, getApplicationName, (), (override));
    MOCK_METHOD(bool, isDebuggingAllowed, (), (override));
    MOCK_METHOD(WString, getConnectString, (), (override));
    MOCK_METHOD(Guid, getInfoBaseId, (), (override));
    MOCK_METHOD(ComPtr<core::IUnknown>, getDebugAttachmentHost, (), (override));
    MOCK_METHOD(void, getDebuggerUrl, (WString&), (override));
};

class MockRuntimeEnvironment : public TestObject<host::IRuntimeEnvironment, host::ILiteDebuggingSource> {
public:
    // Session debugging opens no connections.
    void openConnection(ComPtr<host::IInfoBaseContext>&, const WString&, std::uint32_t, const WString&, bool,
                        std::int32_t, const host::RuntimeConnectionRecord&, bool, core::IUnknown*, std::uint32_t,
                        const host::SeanceDebugSettings&, bool, std::uint32_t, const Guid*, std::uint32_t,
                        std::uint32_t) override {
        ADD_FAILURE() << "a connection was opened";
    }
    MOCK_METHOD(void, fillRuntimeRecord, ((std::array<std::uint8_t, 24>&)), (override));
    MOCK_METHOD(WString, getMessageText, (std::int32_t, const WString&), (override));
    MOCK_METHOD(bool, isLiteDebugging, (), (override));
};

class MockApplicationProperties : public TestObject<core::IApplicationProperties> {
public:
    MOCK_METHOD(bool, setProperty, (const WString&, core::IValue*), (override));
    MOCK_METHOD(ComPtr<core::IValue>, getProperty, (const WString&), (override));
};

class MockCallFlagService : public TestObject<host::ICallFlagService> {
public:
    MOCK_METHOD(void, setFlag, (bool), (override));
};

}  // namespace zorvtest

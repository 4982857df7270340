// The host services that identify a client at session start: client
// numbers, the client-parameters value and the connection of the request a
// thread serves.
#include <gtest/gtest.h>

#include <barrier>
#include <set>
#include <thread>

#include "ConnectionBinding.h"
#include "HostProcess.h"
#include "PlatformServices.h"
#include "host/RequestServices.h"

namespace {

using core::ComPtr;
using core::WString;

// Exercises three host services and one helper: a counter of client numbers, an evaluator that
// turns query parameters into flag bits, the connection bound to a thread, and the text form of an
// address with its port. The fixture makes its own process the current one in SetUp and puts the
// former one back in TearDown. The connection test runs two threads that take turns at a barrier,
// so that one looks while the other is bound.
class ClientServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        process.registerPlatformServices();
        previous = core::current_process();
        core::set_current_process(&process);
    }
    void TearDown() override { core::set_current_process(previous); }

    // The peer address the connection context gives on the calling thread; "(none)" without a connection.
    std::string currentPeer() {
        // A new context object is created for each call, so the answer reflects the binding at
        // that moment and not one remembered from an earlier call.
        const auto context = process.createObject<host::IConnectionContext>(host::IConnectionContext::clsid);
        EXPECT_TRUE(context);
        const ComPtr<host::IConnection> connection = context ? context->getCurrentConnection() : nullptr;
        if (!connection) return "(none)";
        host::PeerInfo peer;
        connection->getPeer(peer);
        return peer.peerAddress.toUtf8();
    }

    host::HostProcess process;
    core::RODE_Process* previous = nullptr;
};

TEST_F(ClientServicesTest, WebClientNumbersCountFromOneWithoutRepeats) {
    auto* numbers = process.queryService<host::IClientNumberService>();
    ASSERT_NE(numbers, nullptr);
    EXPECT_EQ(numbers->webClientNumber(), 1u);
    EXPECT_EQ(numbers->webClientNumber(), 2u);

    // Two numbers are already drawn, so 8 threads of 500 draws should get the 4000 numbers from 3
    // to 4002. Each thread fills its own inner vector, and the outer one has its full size before
    // the threads start, so the test itself needs no lock.
    constexpr int kThreads = 8, kEach = 500;
    std::vector<std::vector<std::uint64_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) drawn[t].push_back(numbers->webClientNumber());
        });
    for (auto& t : threads) t.join();
    std::set<std::uint64_t> all;
    for (const auto& numbersOfThread : drawn) all.insert(numbersOfThread.begin(), numbersOfThread.end());
    // A repeated number would collapse in the set and make it smaller than 4000. Together with the
    // lowest and highest values checked next, this also rules out gaps.
    EXPECT_EQ(all.size(), std::size_t(kThreads * kEach));
    EXPECT_EQ(*all.begin(), 3u);
    EXPECT_EQ(*all.rbegin(), std::uint64_t(kThreads * kEach + 2));
}

TEST_F(ClientServicesTest, TheClientParametersValueFlagsDebuggingAndALowSpeed) {
    struct Case {
        const char* query;
        std::uint32_t value;
    };
    // A flag depends on its parameter being present, not on the value: "DEBUG=0" and "debug=" both
    // set it. Names match without regard to case but only as a whole, so "debugger" sets nothing.
    const Case cases[] = {
        {"", 0},
        {"debug", host::kClientParamDebug},
        {"DEBUG=0", host::kClientParamDebug},
        {"lowclientconnectionspeed=on", host::kClientParamLowConnectionSpeed},
        {"a=1&debug=&lowClientConnectionSpeed", host::kClientParamDebug | host::kClientParamLowConnectionSpeed},
        {"debugger=1&speed=low", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto evaluator = process.createObject<host::IClientParamsEvaluator>(host::IClientParamsEvaluator::clsid);
        ASSERT_TRUE(evaluator);
        EXPECT_EQ(evaluator->evaluate(core::ParamMap::fromQuery(c.query)), c.value);
    }
}

TEST_F(ClientServicesTest, TheConnectionIsTheOneBoundOnTheCallingThread) {
    EXPECT_EQ(currentPeer(), "(none)") << "a thread that serves no request";
    // Both threads must arrive twice. The first meeting lets the other thread look, and the second
    // holds the serving thread inside its binding until that look is over.
    std::barrier bound(2);
    std::string seenInside, seenElsewhere, seenNested, seenAfterNested;
    std::thread serving([&] {
        {
            const host::ConnectionBinding binding(
                host::createConnection(u"127.0.0.1:8080", host::endpointText("127.0.0.1", 54321)).get());
            seenInside = currentPeer();
            {
                // The inner binding hides the outer one for this block only; when it is destroyed,
                // the outer connection must be current again.
                const host::ConnectionBinding nested(
                    host::createConnection(u"[::1]:8080", host::endpointText("::1", 50000)).get());
                seenNested = currentPeer();
            }
            seenAfterNested = currentPeer();
            bound.arrive_and_wait();  // the other thread looks while this one is bound
            bound.arrive_and_wait();
        }
        EXPECT_EQ(currentPeer(), "(none)") << "the binding ended";
    });
    std::thread other([&] {
        bound.arrive_and_wait();
        seenElsewhere = currentPeer();
        bound.arrive_and_wait();
    });
    serving.join();
    other.join();
    // The strings are read only after both joins, so the threads can write them without a lock.
    EXPECT_EQ(seenInside, "127.0.0.1:54321");
    EXPECT_EQ(seenNested, "[::1]:50000");
    EXPECT_EQ(seenAfterNested, "127.0.0.1:54321") << "the outer binding comes back";
    EXPECT_EQ(seenElsewhere, "(none)") << "a binding is the binding thread's alone";
}

TEST(EndpointText, PutsIpv6AddressesInBrackets) {
    struct Case {
        const char* address;
        std::uint16_t port;
        const char16_t* text;
    };
    // A bare IPv6 address gets brackets so that its colons can't run into the port. A zone such as
    // "%4" stays inside them, and an address that already has brackets doesn't get a second pair.
    const Case cases[] = {
        {"127.0.0.1", 54321, u"127.0.0.1:54321"},
        {"::1", 54321, u"[::1]:54321"},
        {"fe80::1%4", 50000, u"[fe80::1%4]:50000"},
        {"[::1]", 80, u"[::1]:80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(host::endpointText(c.address, c.port), WString(c.text));
    }
}

}  // namespace

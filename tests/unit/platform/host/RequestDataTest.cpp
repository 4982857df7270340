// The stored form of requests.
#include <gtest/gtest.h>

#include "HttpRequestImpl.h"
#include "core/Streams.h"

using namespace host;

// Writes a request to a stream, reads it back and compares every part, then checks that incomplete
// or overlong data is refused. The repeated header must survive with both values in order.
TEST(HostRequestData, RoundTripKeepsEveryPartAndRefusesDamage) {
    RequestData data{"POST", "/qorib/x?a=%20", {{"X-One", "1"}, {"X-One", "2"}}, core::create_memory_stream(), "10.0.0.1"};
    // 70000 bytes exceed 65535, so a body length kept in 16 bits would fail here.
    core::write_all(data.body.get(), std::string(70000, 'b'));
    auto stored = core::create_memory_stream();
    writeRequestData(data, core::query<core::IOutputStream>(stored.get()).get());
    const std::string bytes = (stored->seek(0), core::read_all(stored.get()));

    stored->seek(0);
    RequestData back;
    ASSERT_TRUE(readRequestData(stored.get(), back));
    EXPECT_EQ(back.method, "POST");
    EXPECT_EQ(back.target, "/qorib/x?a=%20");
    EXPECT_EQ(back.headers, data.headers);
    EXPECT_EQ(back.remoteAddress, "10.0.0.1");
    ASSERT_TRUE(back.body);
    EXPECT_EQ(core::read_all(back.body.get()), std::string(70000, 'b'));

    // Cuts range from an empty stream to one missing just its last byte.
    for (std::size_t cut : {std::size_t(0), std::size_t(3), std::size_t(20), bytes.size() - 1}) {
        auto damaged = core::create_memory_stream();
        core::write_all(damaged.get(), std::string_view(bytes).substr(0, cut));
        damaged->seek(0);
        RequestData out;
        EXPECT_FALSE(readRequestData(damaged.get(), out)) << cut;
    }
    // One byte too many is refused too, so the data must be consumed exactly.
    auto trailing = core::create_memory_stream();
    core::write_all(trailing.get(), bytes + "x");
    trailing->seek(0);
    RequestData out;
    EXPECT_FALSE(readRequestData(trailing.get(), out));
}

// The state digest behind the command interface's entity tags: what is fed,
// in which order, and what is left out when the context has nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "CmiServerFixture.h"
#include "servers/cmi/CmiStateDigest.h"

namespace zorvtest {
namespace {

using ::testing::ElementsAreArray;
using zorvcore::computeCmiStateDigest;

// A hash calculator that records what it is fed: "bytes <hex>" or "text <text>".
class RecordingHash : public TestObject<host::IHashCalculator> {
public:
    void addBytes(const void* data, std::size_t size) override {
        std::string hex;
        for (std::size_t i = 0; i < size; ++i) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", static_cast<const std::uint8_t*>(data)[i]);
            hex += pair;
        }
        // One entry is kept per call, so the tests see where one feed ends and the next begins,
        // not just the joined bytes. A size of 0 would leave "bytes " with nothing after it.
        fed.push_back("bytes " + hex);
    }
    void addText(const WString& text) override { fed.push_back("text " + text.toUtf8()); }
    std::array<std::uint8_t, 16> getDigest() override { return {}; }
    std::vector<std::string> fed;
};

// The id goes through the recorder itself, so an expected entry is spelled exactly as a fed one.
std::string bytesOf(const Guid& id) {
    RecordingHash hash;
    hash.addBytes(id.bytes.data(), id.bytes.size());
    return hash.fed.front();
}

class DigestInfoBase : public InfoBaseContextStub {
public:
    ComPtr<core::IUnknown> getOwnerModules() override { return owners; }
    ComPtr<core::IUnknown> getInterfaceState() override { return state; }
    // Both are null unless a test assigns them; the second test relies on that for a context
    // without modules or state.
    ComPtr<core::IUnknown> owners, state;
};

class CmiStateDigestTest : public ::testing::Test {
protected:
    CmiLog log;
    RecordingCmiCallTarget target{log};
    TestOwnerModules owners;
    TestInterfaceState state;
    DigestInfoBase infoBase;
    host::ContextInfoRecord record;
    RecordingHash hash;
};

TEST_F(CmiStateDigestTest, FeedsVersionUserModulesOptionsAndStateInThisOrder) {
    infoBase.owners = ComPtr<core::IUnknown>(&owners);
    infoBase.state = ComPtr<core::IUnknown>(&state);
    record.id3 = core::guid("3B8E1F52-6C07-4A94-B2D1-9E5C0A7F3D68");
    // A name is followed by four bytes that depend on the value and then by the value itself: "on"
    // gives 04000000 and a text, 5 gives 03000000 and eight bytes with the lowest first, and the
    // unset value gives 00000000 and nothing more.
    target.options = {{u"Sales", host::Value(core::create_text_value(u"on"))},
                      {u"Limit", host::Value(core::create_number_value(core::Numeric(std::int64_t{5})))},
                      {u"Unset", host::Value()}};

    computeCmiStateDigest(&infoBase, &target, record, hash);

    const std::vector<std::string> expected = {
        "bytes 0102030000000000000000000000000000000000",  // the owner modules' version
        bytesOf(record.id3),
        bytesOf(owners.moduleIds.front()),
        "text Sales", "bytes 04000000", "text on",
        "text Limit", "bytes 03000000", "bytes 0500000000000000",
        "text Unset", "bytes 00000000",
        bytesOf(state.id),
    };
    EXPECT_THAT(hash.fed, ElementsAreArray(expected));
    // Exact equality also proves that the options are asked for once and that no other logged call
    // is made.
    EXPECT_EQ(log, CmiLog{"getFuncOptionParams"});
}

TEST_F(CmiStateDigestTest, WhatTheContextLacksFeedsNullsAndNoOptions) {
    // The list stays filled while the flag is off, so a "text Sales" entry would betray options
    // fed in spite of the refusal.
    target.hasOptions = false;
    target.options = {{u"Sales", host::Value(core::create_text_value(u"on"))}};

    computeCmiStateDigest(&infoBase, &target, record, hash);

    // A missing version and missing ids still take their places as zeros, while modules and
    // options leave no entry at all.
    const std::vector<std::string> expected = {
        "bytes 0000000000000000000000000000000000000000",
        bytesOf(core::kNullGuid),
        bytesOf(core::kNullGuid),  // the interface state
    };
    EXPECT_THAT(hash.fed, ElementsAreArray(expected));
}

}  // namespace
}  // namespace zorvtest

// The digests of module records: what is fed, in which order, and what takes no part.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "TestObjects.h"
#include "answers/ModuleDigests.h"

using namespace zorvcore;
using zorvtest::TestObject;

namespace {

// Records what it is fed; its digest is made of that record.
class RecordingHash : public TestObject<host::IHashCalculator> {
public:
    void addBytes(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // Bytes are written as decimal numbers with a b in front, texts with a t, so a comparison
        // shows kind, order and boundaries of what was fed.
        for (std::size_t i = 0; i < size; ++i) fed += "b" + std::to_string(bytes[i]) + ";";
    }
    void addText(const core::WString& text) override { fed += "t" + text.toUtf8() + ";"; }
    // Equal records give equal digests. The hash is spread low byte first and repeats after eight
    // bytes: i = 9 shifts by 8, just as i = 1 does. The record is not cleared here.
    std::array<std::uint8_t, 16> getDigest() override {
        std::array<std::uint8_t, 16> digest{};
        const std::size_t h = std::hash<std::string>()(fed);
        for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(h >> (i % 8 * 8));
        return digest;
    }
    std::string fed;
};

class NameResolver : public TestObject<host::IModuleIdResolver> {
public:
    core::WString formatModuleRef(const host::MethodRef& ref) override { return u"ref" + ref.firstText; }
    bool parseModuleRef(const core::WString&, host::MethodRef&) override { return false; }
};

// The name goes into both the reference and the first text. The resolver puts "ref" before the
// former, so entry A is fed as "trefA;tA;tp;" and the two can be told apart.
host::ModuleDefsEntry entry(const char16_t* name, std::uint32_t value = 0) {
    host::ModuleDefsEntry e;
    e.descriptor.ref.firstText = name;
    e.descriptor.text1 = name;
    e.descriptor.text2 = u"p";
    e.descriptor.value = value;
    return e;
}

class ModuleDigests : public ::testing::Test {
protected:
    // digestModuleList is not given a hash and gets it from the process by class id, so the
    // recording one is registered there.
    ModuleDigests() { process.addInstance(host::IHashCalculator::clsid, &hash); }
    std::array<std::uint8_t, 16> listDigest(const host::ModuleDefsAnswer& answer) {
        // One hash object serves all calls of a test; without clearing, a second digest would
        // cover the first list as well.
        hash.fed.clear();
        return digestModuleList(answer, resolver);
    }
    zorvtest::TestProcess process;
    zorvtest::ScopedProcess scope{&process};
    RecordingHash hash;
    NameResolver resolver;
};

TEST_F(ModuleDigests, ADescriptorFeedsItsReferenceTextsAndValueLowByteFirst) {
    hashModuleDescriptor(hash, resolver, entry(u"A", 0x01020304).descriptor);
    EXPECT_EQ(hash.fed, "trefA;tA;tp;b4;b3;b2;b1;");
}

TEST_F(ModuleDigests, TheListFeedsTheFlagsLowByteTheRootAndTheThreeListsButNoChildren) {
    host::ModuleDefsAnswer answer;
    // Only the low byte is fed: 0x1FF becomes 255, and the bit 0x100 leaves no trace.
    answer.flags = 0x1FF;
    answer.root = entry(u"R");
    answer.root.children.push_back(entry(u"RC"));
    answer.list1.push_back(entry(u"L1"));
    answer.list1[0].children.push_back(entry(u"L1C"));
    answer.list2.push_back(entry(u"L2"));
    answer.list3.push_back(entry(u"L3"));
    const auto before = listDigest(answer);
    EXPECT_EQ(hash.fed, "b255;trefR;tR;tp;b0;b0;b0;b0;trefL1;tL1;tp;b0;b0;b0;b0;trefL2;tL2;tp;b0;b0;b0;b0;"
                        "trefL3;tL3;tp;b0;b0;b0;b0;");

    // Changes a child's text and removes the root's children; as children are not fed, the digest
    // has to stay the same.
    host::ModuleDefsAnswer childChanged = answer;
    childChanged.list1[0].children[0].descriptor.text2 = u"changed";
    childChanged.root.children.clear();
    EXPECT_EQ(listDigest(childChanged), before);

    host::ModuleDefsAnswer thirdChanged = answer;
    thirdChanged.list3[0].descriptor.value = 7;
    EXPECT_NE(listDigest(thirdChanged), before);
}

TEST_F(ModuleDigests, MethodDefinitionsFeedNameFlagAndParameterFlagsInListOrder) {
    // Fed are the name, the flag 1 as one byte and the pairs 1, 0 and 0, 1. The closing 9 does not
    // appear in the record.
    host::MethodDef first{u"Total", 1, {{1, 0}, {0, 1}}, 9};
    host::MethodDef second{u"Greet", 0, {}, 0};
    hashMethodDefs(hash, {first, second});
    EXPECT_EQ(hash.fed, "tTotal;b1;b1;b0;b0;b1;tGreet;b0;") << "the second flag takes no part";
    const std::string inOrder = hash.fed;
    hash.fed.clear();
    hashMethodDefs(hash, {second, first});
    EXPECT_NE(hash.fed, inOrder);
}

}  // namespace

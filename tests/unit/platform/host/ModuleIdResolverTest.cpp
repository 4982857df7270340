// The module-id resolver: its text form of module references round-trips
// every field that references compare by, also through a URL query, and
// anything malformed is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostProcess.h"
#include "PlatformServices.h"
#include "core/Params.h"
#include "host/Modules.h"

namespace {

using core::ComPtr;
using core::Guid;
using core::WString;
using host::MethodRef;

// Checks both directions of the text form of a MethodRef: formatting, parsing, and parsing after
// the text has gone through URL encoding. The form is the kind, a colon and the first id, followed
// by the optional parts s, n, v and o in that order for second id, value, version and owner. The
// tests build references with reference() and compare them with expectSameReference(). The fixture
// registers the platform services before it creates the resolver, as creation by class id goes
// through the process.
constexpr Guid kFirst = core::guid("1B7C0D2E-3F40-4A51-8B62-7C83D94EA5F6");
// Mostly zeros but not null, so it has to be written out with its leading zeros.
constexpr Guid kSecond = core::guid("00000000-0000-0000-0000-0000000000A2");
const std::u16string_view kFirstText = u"1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6";

// The defaults are the values that the text form leaves out, so a case names just the fields it
// wants to see written.
MethodRef reference(std::uint32_t kind, Guid first, Guid second = {}, std::uint32_t value = 0,
                    host::ObjectVersion version = {}, WString owner = {}) {
    MethodRef ref;
    ref.kind = kind;
    ref.firstId = first;
    ref.secondId = second;
    ref.value = value;
    ref.version = version;
    ref.ownerName = std::move(owner);
    return ref;
}

// Twenty different bytes: 1, 14, 27 and so on up to 19 * 13 + 1 = 248, which still fits a byte. In
// hexadecimal that is 01, 0e, 1b up to f8, so a swapped or dropped byte shows in the text.
host::ObjectVersion countingVersion() {
    host::ObjectVersion version{};
    for (std::size_t i = 0; i < version.size(); ++i) version[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return version;
}

// Compares field by field so that a failure names the field. firstText and secondText are left out
// because the text form does not carry them.
void expectSameReference(const MethodRef& actual, const MethodRef& expected) {
    EXPECT_EQ(actual.kind, expected.kind);
    EXPECT_EQ(actual.firstId, expected.firstId);
    EXPECT_EQ(actual.secondId, expected.secondId);
    EXPECT_EQ(actual.value, expected.value);
    EXPECT_EQ(actual.version, expected.version);
    EXPECT_EQ(actual.ownerName, expected.ownerName);
}

class ModuleIdResolverTest : public ::testing::Test {
protected:
    ModuleIdResolverTest() {
        process.registerPlatformServices();
        resolver = process.createObject<host::IModuleIdResolver>(host::IModuleIdResolver::clsid);
    }

    host::HostProcess process;
    ComPtr<host::IModuleIdResolver> resolver;
};

TEST_F(ModuleIdResolverTest, EachCreationByClassIdMakesANewResolver) {
    ASSERT_TRUE(resolver);
    // The first resolver is still held, so the new one cannot happen to get the same address.
    const auto other = process.createObject<host::IModuleIdResolver>(host::IModuleIdResolver::clsid);
    ASSERT_TRUE(other);
    EXPECT_NE(other.get(), resolver.get());
}

TEST_F(ModuleIdResolverTest, TheTextFormWritesOnlyWhatDiffersFromTheDefaults) {
    // Kind and first id are written even when they are zero and null. Ids come out in lower case,
    // although kFirst is given in upper case.
    struct Case {
        const char* name;
        MethodRef ref;
        std::u16string_view text;
    } cases[] = {
        {"no module", reference(0, {}), u"0:00000000-0000-0000-0000-000000000000"},
        {"kind and id", reference(2, kFirst), u"2:1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6"},
        {"every field",
         reference(4, kFirst, kSecond, 7, countingVersion(), u"Owner"),
         u"4:1b7c0d2e-3f40-4a51-8b62-7c83d94ea5f6;s=00000000-0000-0000-0000-0000000000a2;n=7;"
         u"v=010e1b2835424f5c697683909daab7c4d1deebf8;o=Owner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolver->formatModuleRef(c.ref), c.text);
    }
}

TEST_F(ModuleIdResolverTest, EveryComparedFieldRoundTripsAlsoThroughAUrlQuery) {
    // Nineteen zero bytes and then a one: the version counts as set if any byte is, not just the
    // first.
    host::ObjectVersion lastByte{};
    lastByte[19] = 1;
    // Includes the largest 32-bit kind and value. The owner ";o=x;s=:..." looks like further parts
    // and must come back as one name, and an owner of a single blank is still an owner.
    const MethodRef cases[] = {
        reference(0, {}),
        reference(1, kFirst),
        reference(4294967295u, kFirst, kSecond),
        reference(3, kFirst, {}, 4294967295u),
        reference(3, kFirst, {}, 0, lastByte),
        reference(4, kFirst, {}, 0, {}, u"Owner"),
        // Separators, escapes and letters beyond ASCII in the owner's name.
        reference(4, {}, kSecond, 1, countingVersion(), u";o=x;s=:%20 &+=?#\u041c\u043e\u0434\u0443\u043b\u044c"),
        reference(4, kFirst, kSecond, 12, countingVersion(), u" "),
    };
    for (const MethodRef& ref : cases) {
        const WString text = resolver->formatModuleRef(ref);
        SCOPED_TRACE(text.toUtf8());
        MethodRef parsed;
        // Parsing must clear what an earlier use left in the reference.
        parsed.firstText = u"left from before";
        ASSERT_TRUE(resolver->parseModuleRef(text, parsed));
        expectSameReference(parsed, ref);
        EXPECT_TRUE(parsed.firstText.empty()) << "the texts are not part of the form";

        const WString query = core::url_encode(text);
        // None of the characters that separate or escape parts of a query may remain after
        // encoding.
        EXPECT_EQ(query.find_first_of(u";:=&+ "), WString::npos);
        MethodRef decoded;
        ASSERT_TRUE(resolver->parseModuleRef(core::url_decode(query), decoded));
        expectSameReference(decoded, ref);
    }
}

TEST_F(ModuleIdResolverTest, TextsAndFieldsOutsideTheFormAreLeftOut) {
    MethodRef ref = reference(1, kFirst);
    ref.firstText = u"Module";
    ref.secondText = u"Other";
    EXPECT_EQ(resolver->formatModuleRef(ref), resolver->formatModuleRef(reference(1, kFirst)));

    MethodRef parsed;
    // Kind 0 with a null id is well formed, so parsing succeeds.
    ASSERT_TRUE(resolver->parseModuleRef(u"0:00000000-0000-0000-0000-000000000000", parsed));
    EXPECT_TRUE(parsed.namesNoModule()) << "parsed; the server decides that it names none";
    ASSERT_TRUE(resolver->parseModuleRef(u"1:1B7C0D2E-3F40-4A51-8B62-7C83D94EA5F6", parsed));
    EXPECT_EQ(parsed.firstId, kFirst) << "hexadecimal digits in either case";
}

TEST_F(ModuleIdResolverTest, MalformedTextsAreRefusedAndTheReferenceKept) {
    const WString id(kFirstText);
    const WString version40 = u"010e1b2835424f5c697683909daab7c4d1deebf8";
    // A part that would hold its default, such as n=0 or an all-zero version, is refused rather
    // than read, as are leading zeros, repeated parts and parts out of order. Lengths are exact:
    // 36 characters for an id and 40 digits for a version. 4294967296 is one more than a 32-bit
    // kind can hold.
    const std::vector<std::pair<const char*, WString>> cases = {
        {"empty", u""},
        {"no kind", u":" + id},
        {"no separator", u"1" + id},
        {"kind not a number", u"x:" + id},
        {"signed kind", u"+1:" + id},
        {"negative kind", u"-1:" + id},
        {"leading zero", u"01:" + id},
        {"kind beyond 32 bits", u"4294967296:" + id},
        {"blank in the kind", u" 1:" + id},
        {"no id", u"1:"},
        {"not a UUID", u"1:not-a-uuid"},
        {"short UUID", u"1:" + id.substr(0, 35)},
        {"braced UUID", u"1:{" + id + u"}"},
        {"junk after the id", u"1:" + id + u"x"},
        {"blank after the id", u"1:" + id + u" "},
        {"separator alone", u"1:" + id + u";"},
        {"empty part", u"1:" + id + u";;n=1"},
        {"unknown part", u"1:" + id + u";x=1"},
        {"empty second id", u"1:" + id + u";s="},
        {"null second id", u"1:" + id + u";s=00000000-0000-0000-0000-000000000000"},
        {"junk after the second id", u"1:" + id + u";s=" + id + u"0"},
        {"zero value", u"1:" + id + u";n=0"},
        {"value with leading zero", u"1:" + id + u";n=07"},
        {"value not a number", u"1:" + id + u";n=seven"},
        {"short version", u"1:" + id + u";v=" + version40.substr(1)},
        {"long version", u"1:" + id + u";v=" + version40 + u"0"},
        {"version not hexadecimal", u"1:" + id + u";v=" + version40.substr(2) + u"zz"},
        {"null version", u"1:" + id + u";v=" + WString(40, u'0')},
        {"empty owner", u"1:" + id + u";o="},
        {"parts out of order", u"1:" + id + u";n=5;s=" + id},
        {"a part twice", u"1:" + id + u";n=5;n=6"},
        {"trailing separator", u"1:" + id + u";n=5;"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // The reference is filled beforehand because some texts go wrong late: in "n=5;n=6" the
        // first value is valid, and it must not reach the reference.
        MethodRef ref = reference(9, kSecond, kFirst, 3, {}, u"Kept");
        EXPECT_FALSE(resolver->parseModuleRef(text, ref));
        expectSameReference(ref, reference(9, kSecond, kFirst, 3, {}, u"Kept"));
    }
}

}  // namespace

// What a file infobase's description gives beside its types: the common
// modules its configuration object finds and whose names the property
// service gives, and the infobase's regional settings; and the callback its
// connection keeps when it is opened in-process.
#include <fstream>

#include "BackendFixture.h"
#include "HostProcess.h"
#include "TestObjects.h"
#include "components/DebugBase.h"
#include "host/InfoBase.h"

namespace backend_test {
namespace {

using core::WString;

// The same id stands as text in the JSON of the tests below, so both spellings must change
// together or the lookup of the module finds nothing.
constexpr Guid kPricing = core::guid("5c7d1d4e-9f0b-4d38-a1b2-3f6e0c9d8a71");

// The members are pasted straight after the version code, so a non-empty argument must begin with
// its own comma. An empty one still gives a complete object, with neither modules nor regional
// settings.
std::string description(const std::string& members) {
    return R"({"name": "Demo", "versionCode": 217)" + members + "}";
}

class BackendMetadataTest : public ::testing::Test {
protected:
    // Members are constructed before this body runs, so the process exists and is already the
    // current one when its services are registered.
    BackendMetadataTest() { process.registerPlatformServices(); }

    // The stream is a temporary that ends with its statement, so the text is flushed and the file
    // closed before the infobase is opened. A second call within one test would overwrite the
    // description of the first.
    ComPtr<FileInfoBaseConnection> open(const std::string& text) {
        std::ofstream(directory.path() / "configuration.json") << text;
        return FileInfoBaseConnection::create(FileInfoBase::open(directory.string()));
    }

    host::HostProcess process;
    // Declared after the process whose address it takes, and therefore destroyed before it.
    zorvtest::ScopedProcess current{&process};
    TemporaryDirectory directory;
};

TEST_F(BackendMetadataTest, CommonModulesAreFoundByIdAndNamedInEveryLanguage) {
    const auto connection = open(description(R"(, "modules": [{"id": "5c7d1d4e-9f0b-4d38-a1b2-3f6e0c9d8a71", "name": "Pricing"}])"));
    const auto configuration = connection->getConfigurationObject();
    ASSERT_TRUE(configuration);
    // The class id and the object id must both match: here the object id is right and the class is
    // a fresh UUID, in the next check it is the other way round.
    EXPECT_FALSE(configuration->findMetadataObject(core::create_UUID(), kPricing)) << "another metadata class";
    EXPECT_FALSE(configuration->findMetadataObject(host::kCommonModuleMetadataClassId, core::create_UUID()));
    const auto module = configuration->findMetadataObject(host::kCommonModuleMetadataClassId, kPricing);
    ASSERT_TRUE(core::query<host::ICommonModule>(module.get()));

    auto* properties = process.queryService<host::IPropertyService>();
    ASSERT_NE(properties, nullptr);
    // The last argument selects the language. The description holds one name without translations,
    // so 0 and 1 give the same text.
    EXPECT_EQ(properties->getPropertyText(module.get(), host::kNamePropertyId, 0), u"Pricing");
    EXPECT_EQ(properties->getPropertyText(module.get(), host::kNamePropertyId, 1), u"Pricing");
    EXPECT_EQ(properties->getPropertyText(module.get(), core::create_UUID(), 0), u"") << "no other property";
    EXPECT_EQ(properties->getPropertyText(configuration.get(), host::kNamePropertyId, 0), u"") << "not a module";
}

TEST_F(BackendMetadataTest, RegionalSettingsAreTheDescriptionsAndFollowTheLocalesFormats) {
    host::RegionalSettings settings;
    EXPECT_FALSE(open(description(""))->getRegionalSettings(settings)) << "a description without them";

    TemporaryDirectory other;
    // A second directory leaves the description of the first infobase as it was written. The
    // stream again closes at the end of the statement, before the open that follows.
    std::ofstream(other.path() / "configuration.json")
        << description(R"(, "regionalSettings": {"locale": "de_CH", "firstDayOfWeek": 1})");
    const auto connection = FileInfoBaseConnection::create(FileInfoBase::open(other.string()));
    ASSERT_TRUE(connection->getRegionalSettings(settings));
    EXPECT_EQ(settings.locale.name(), u"de_CH");
    EXPECT_EQ(settings.firstDayOfWeek, 1);
    EXPECT_TRUE(settings.formatsFollowLocale);
}

TEST_F(BackendMetadataTest, MalformedModulesAndRegionalSettingsAreRefusedWithTheirFault) {
    // Kept apart because one case lists it twice to provoke the duplicate id.
    const std::string module = R"({"id": "5c7d1d4e-9f0b-4d38-a1b2-3f6e0c9d8a71", "name": "Pricing"})";
    struct Case {
        const char* name;
        std::string members;
        // A fragment of the expected message, not the whole. Modules are counted from 1 there, so
        // the repeated id is reported for common module 2, the later of the two.
        const char* mentions;
    } cases[] = {
        {"modules not an array", R"(, "modules": {})", "\"modules\""},
        {"module not an object", R"(, "modules": [1])", "common module 1"},
        {"module id malformed", R"(, "modules": [{"id": "x", "name": "A"}])", "UUID"},
        {"module without name", R"(, "modules": [{"id": "5c7d1d4e-9f0b-4d38-a1b2-3f6e0c9d8a71"}])", "\"name\""},
        {"module id twice", ", \"modules\": [" + module + "," + module + "]", "common module 2: the id"},
        {"module member unknown",
         R"(, "modules": [{"id": "5c7d1d4e-9f0b-4d38-a1b2-3f6e0c9d8a71", "name": "A", "kind": 1}])",
         "\"kind\""},
        {"settings not an object", R"(, "regionalSettings": "de")", "regional settings"},
        {"settings without locale", R"(, "regionalSettings": {"firstDayOfWeek": 1})", "\"locale\""},
        {"first day out of range", R"(, "regionalSettings": {"locale": "de", "firstDayOfWeek": 8})",
         "\"firstDayOfWeek\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh directory, so no description is left over from the case before.
        TemporaryDirectory malformed;
        std::ofstream(malformed.path() / "configuration.json") << description(c.members);
        WString text;
        // Every fault in the table carries the same code, 7, so the text alone tells them apart.
        EXPECT_EQ(codeRaised<backend::InfoBaseException>([&] { FileInfoBase::open(malformed.string()); }, &text), 7);
        EXPECT_NE(text.find(WString::fromUtf8(c.mentions)), WString::npos) << text.toUtf8();
    }
}

TEST_F(BackendMetadataTest, AConnectionKeepsItsHostsCallbackAndHasNoCallableOfItsOwn) {
    const auto connection = open(description(""));
    const auto source = core::query<debugbase::IDebugCallableSource>(static_cast<host::IInfoBaseContext*>(connection.get()));
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->getCallable());
    EXPECT_FALSE(connection->hasConnectionCallback());
    bool called = false;
    // The lambda refers to a local variable, so it must not be called once the test has ended; the
    // empty callback set below drops it in time.
    source->setConnectionCallback([&](core::IUnknown*) { called = true; });
    EXPECT_TRUE(connection->hasConnectionCallback());
    EXPECT_FALSE(called) << "kept, not called";
    source->setConnectionCallback({});
    EXPECT_FALSE(connection->hasConnectionCallback());
}

}  // namespace
}  // namespace backend_test

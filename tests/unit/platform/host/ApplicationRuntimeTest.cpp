// The application runtime over the demo configuration: the types that the
// process creates by type id, enumeration presentations, the type
// information service, the call target's about texts, type system and
// digest, and the strict reader of the configuration's types.
#include <filesystem>
#include <fstream>

#include "BackendFixture.h"
#include "DemoInfoBase.h"
#include "HostProcess.h"
#include "PlatformServices.h"
#include "core/Exception.h"
#include "core/Version.h"
#include "host/Application.h"
#include "host/Services.h"

namespace backend_test {
namespace {

namespace fs = std::filesystem;
using core::WString;

// Ids of types in the demo configuration. They are looked up in the copied infobase, so they must
// stay equal to the ids written there.
constexpr Guid kProducts = core::guid("3696282a-d902-4de7-8e79-522f4840e0af");
constexpr Guid kSalesOrder = core::guid("080ced1e-667a-4409-be14-b28663df063b");
constexpr Guid kOrderStatus = core::guid("7acf234d-ce7c-4ee9-972a-4a61a1ae8f27");
constexpr Guid kVatRate = core::guid("e9facdb9-0665-4852-8f5f-20cee1fae823");

// Runs each test against its own copy of the demo infobase in a temporary directory, with one open
// connection and a current process that has the platform services. Tests may therefore rewrite the
// configuration file or close the infobase without touching the others.
class ApplicationRuntimeTest : public ::testing::Test {
protected:
    // The order matters: the demo files must be in the directory before connect() opens it, and
    // the process is set up and current before the infobase brings in its types.
    ApplicationRuntimeTest() : previous_(core::current_process()) {
        process.registerPlatformServices();
        core::set_current_process(&process);
        demoinfobase::copyTo(directory.path());
        connection = connect();
    }
    // The connection is released by hand, since as a member it would go only after this body, when
    // the fixture's process is no longer the current one.
    ~ApplicationRuntimeTest() override {
        connection = nullptr;
        core::set_current_process(previous_);
    }

    // Replaces the whole file. The stream is a temporary, so the file is flushed and closed when
    // the statement ends and can be opened again at once. Binary mode keeps line ends as they are
    // in the text.
    void writeConfiguration(const std::string& text) {
        std::ofstream(directory.path() / "configuration.json", std::ios::binary | std::ios::trunc) << text;
    }
    // The infobase is handed straight to the connection and not kept here, so dropping the
    // connection is enough to close it.
    ComPtr<FileInfoBaseConnection> connect() {
        return FileInfoBaseConnection::create(FileInfoBase::open(directory.string()));
    }
    // Goes through the call target service and asks the target for its application information.
    // The context may be null, which gives a target without a configuration.
    ComPtr<host::IApplicationInfo> applicationInfo(host::IInfoBaseContext* context) {
        auto* targets = process.queryService<host::ICallTargetService>();
        EXPECT_NE(targets, nullptr);
        auto info = core::query<host::IApplicationInfo>(targets->getCallTarget(context).get());
        EXPECT_TRUE(info);
        return info;
    }
    // Works on the current connection, so a test that has set it to null must connect again first.
    host::Digest16 digest() {
        host::Digest16 value{};
        applicationInfo(connection.get())->computeMCDigest(value, false);
        return value;
    }
    // The digest of the infobase opened again after the connection is gone.
    host::Digest16 digestAfterReopening() {
        // The old connection has to go first: in a plain assignment connect() would run while the
        // old one still held the infobase open, and a rewritten configuration might not be read.
        connection = nullptr;
        connection = connect();
        return digest();
    }

    // Members are destroyed in reverse order, so the connection goes before the directory with its
    // files, and both before the process.
    host::HostProcess process;
    TemporaryDirectory directory;
    ComPtr<FileInfoBaseConnection> connection;

private:
    core::RODE_Process* previous_;
};

TEST_F(ApplicationRuntimeTest, TypeIdsOfTheConfigurationCreateTheirTypeObjects) {
    // Each type object can show itself as a view, but the enumeration interfaces are present just
    // for the enumeration; a wrong query must give null, not a half-working object.
    struct Case {
        const char* name;
        Guid id;
        bool view, enumeration;
    } cases[] = {
        {"catalog", kProducts, true, false},
        {"document", kSalesOrder, true, false},
        {"enumeration", kOrderStatus, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto type = process.createObject<host::ITypeObject>(c.id);
        ASSERT_TRUE(type);
        EXPECT_EQ(static_cast<bool>(type.as<host::ITypeView>()), c.view);
        EXPECT_EQ(static_cast<bool>(type.as<host::IEnumerationObject>()), c.enumeration);
        EXPECT_EQ(static_cast<bool>(type.as<host::IEnumPresentation>()), c.enumeration);
        // The free function takes no process, so it finds the type only because the fixture has
        // made its process the current one.
        EXPECT_EQ(static_cast<bool>(core::createObject<host::ITypeObject>(c.id)), true)
            << "through the current process";
    }
    const host::TypeDescription products = process.createObject<host::ITypeObject>(kProducts)->getDescription();
    // The full name joins a prefix for the kind and the configured name with a dot: "CatalogRef"
    // and "Products".
    EXPECT_EQ(products.name, u"CatalogRef.Products");
    EXPECT_EQ(products.kind, u"catalog");
    EXPECT_EQ(products.attributes, (std::vector<WString>{u"Code", u"Description", u"Price", u"VATRate"}));
    WString view;
    process.createObject<host::ITypeView>(kOrderStatus)->getViewText(view);
    EXPECT_EQ(view, u"EnumRef.OrderStatus");

    ComPtr<core::IUnknown> made;
    // A fresh UUID belongs to no class or type. This overload reports that by its result code and
    // leaves the output pointer empty.
    EXPECT_EQ(process.createObject(core::create_UUID(), nullptr, core::IUnknown::iid, made.putVoid()),
              core::kClassNotRegistered);
    EXPECT_FALSE(made);
    EXPECT_TRUE(process.createObject<host::IHashCalculator>(host::IHashCalculator::clsid)) << "platform classes first";
}

TEST_F(ApplicationRuntimeTest, TypesAreKnownOnlyWhileTheirInfoBaseIsOpen) {
    // Shows that the type is known at first, so that the failure below can come only from closing
    // the infobase.
    ASSERT_TRUE(process.createObject<host::ITypeObject>(kProducts));
    connection = nullptr;  // the last connection: the infobase closes
    ComPtr<core::IUnknown> made;
    EXPECT_EQ(process.createObject(kProducts, nullptr, host::ITypeObject::iid, made.putVoid()),
              core::kClassNotRegistered);
    // The fillers show that an unknown id empties both texts instead of leaving the caller's old
    // content.
    WString name = u"left", presentation = u"over";
    process.queryService<host::ITypeInformationService>()->getTypeNames(kProducts, name, presentation);
    EXPECT_TRUE(name.empty() && presentation.empty());
}

TEST_F(ApplicationRuntimeTest, EnumerationValuesArePresentedInTheLanguageOrInEnglish) {
    const auto status = process.createObject<host::IEnumerationObject>(kOrderStatus);
    const auto rates = process.createObject<host::IEnumerationObject>(kVatRate);
    ASSERT_TRUE(status && rates);
    // With three values the valid indexes are 0 to 2; the check with index 3 at the end relies on
    // this.
    EXPECT_EQ(status->getCount(), 3);
    // The language is matched without regard to case, as "RU" shows. A language without a text,
    // here German, the empty one or Russian for "10%", falls back to English. The raw pointers are
    // kept alive by status and rates.
    struct Case {
        host::IEnumerationObject* enumeration;
        std::int32_t index;
        std::u16string_view language, text;
    } cases[] = {
        {status.get(), 0, u"en", u"New"},
        {status.get(), 1, u"ru", u"\u0412 \u0440\u0430\u0431\u043e\u0442\u0435"},
        {status.get(), 2, u"RU", u"\u0417\u0430\u043a\u0440\u044b\u0442"},
        {status.get(), 0, u"de", u"New"},
        {status.get(), 1, u"", u"In progress"},
        {rates.get(), 1, u"ru", u"10%"},  // no Russian text
    };
    for (const Case& c : cases) {
        WString text;
        core::query<host::IEnumPresentation>(c.enumeration)->getPresentation(text, c.index, WString(c.language));
        EXPECT_EQ(text, c.text) << c.index << " " << WString(c.language).toUtf8();
    }
    WString text;
    // An index past the end is an error of the caller and throws; the fallback to English is for
    // missing texts, not for missing values.
    EXPECT_THROW(core::query<host::IEnumPresentation>(status.get())->getPresentation(text, 3, u"en"),
                 core::IllegalArgumentException);
}

TEST_F(ApplicationRuntimeTest, TypeInformationGivesNameAndPresentationInTheProcessLanguage) {
    auto* types = process.queryService<host::ITypeInformationService>();
    ASSERT_NE(types, nullptr);
    // The name is the same in each language and the presentation alone is translated. German has
    // no text for the VAT rate, so English is given, and an unknown id yields two empty texts.
    struct Case {
        Guid id;
        std::u16string_view language, name, presentation;
    } cases[] = {
        {kProducts, u"en", u"CatalogRef.Products", u"Products"},
        {kProducts, u"ru", u"CatalogRef.Products", u"\u0422\u043e\u0432\u0430\u0440\u044b"},
        {kSalesOrder, u"en", u"DocumentRef.SalesOrder", u"Sales order"},
        {kVatRate, u"de", u"EnumRef.VATRate", u"VAT rate"},
        {core::create_UUID(), u"en", u"", u""},
    };
    for (const Case& c : cases) {
        // The language is changed on the process between calls to the same service, so the service
        // has to read it at the time of the call.
        process.setCurrentLanguage(WString(c.language));
        WString name = u"left", presentation = u"over";
        types->getTypeNames(c.id, name, presentation);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(presentation, c.presentation);
    }
}

TEST_F(ApplicationRuntimeTest, TheCallTargetGivesTheAboutTextsAndTheTypeSystem) {
    const auto info = applicationInfo(connection.get());
    host::AboutInfoRecord about;
    // A field for which the target has no content must be cleared, not left as the caller had it.
    about.trafficCompression = u"left over";
    info->getAboutInfo(about);
    EXPECT_EQ(about.text1, u"Demo");
    EXPECT_EQ(about.text2, u"Demo configuration");
    EXPECT_EQ(about.text3, u"1.0.0");
    EXPECT_TRUE(about.picture.isEmpty());
    EXPECT_FALSE(about.text5.empty());
    // This is the version of the platform, while text3 above is the version of the configuration.
    EXPECT_EQ(about.text6, core::Version::getCurrentVersion().toString());
    EXPECT_TRUE(about.trafficCompression.empty());
    EXPECT_EQ(about.text8, u"Copyright (c) Zorv demo team");
    EXPECT_EQ(about.text9, u"Zorv demo team");

    host::TypesAnswer answer;
    info->getTypeSystem(answer, true);
    // The order list keeps the sequence of the configuration, which the lookup by id does not
    // promise. Both having 7 entries means that no type is missing from either.
    ASSERT_EQ(answer.order.size(), 7u);
    EXPECT_EQ(answer.order.front(), kProducts);
    EXPECT_EQ(answer.types.size(), 7u);
    EXPECT_EQ(answer.types.at(kOrderStatus).name, u"EnumRef.OrderStatus");
    EXPECT_EQ(answer.types.at(kOrderStatus).kind, u"enumeration");
    EXPECT_EQ(answer.types.at(kOrderStatus).presentation, u"Order status");
    EXPECT_EQ(answer.enumValues.size(), 2u) << "only the enumerations have values";
    // The values are listed by name, not by presentation: "InProgress" here, where a user would
    // read "In progress".
    EXPECT_EQ(answer.enumValues.at(kOrderStatus), (std::vector<WString>{u"New", u"InProgress", u"Closed"}));
    EXPECT_EQ(answer.configurationName, u"Demo");
    EXPECT_EQ(answer.configurationVersion, u"1.0.0");
    // The digest sent along with the types must be the one that the separate digest call computes,
    // or the two could not be compared.
    EXPECT_EQ(answer.digest, digest());

    host::TypeViewMap views;
    host::Digest16 viewsDigest{};
    info->getTypeViews(viewsDigest, views);
    EXPECT_EQ(views.size(), 7u);
    EXPECT_EQ(views.at(kSalesOrder), u"DocumentRef.SalesOrder");
    EXPECT_EQ(viewsDigest, answer.digest);
    // The map still holds the 7 views from the call before, so the single entry expected below
    // also shows that the old content is replaced.
    info->getTypeViewsFor(viewsDigest, {kVatRate, core::create_UUID()}, views);
    EXPECT_EQ(views, (host::TypeViewMap{{kVatRate, u"EnumRef.VATRate"}})) << "unknown ids are passed over";
}

TEST_F(ApplicationRuntimeTest, WithoutAContextTheCallTargetKnowsNoConfiguration) {
    // The demo infobase stays open during this test, so the empty answers come from the missing
    // context and not from a closed infobase.
    const auto info = applicationInfo(nullptr);
    host::AboutInfoRecord about;
    info->getAboutInfo(about);
    EXPECT_TRUE(about.text1.empty());
    host::TypesAnswer answer;
    info->getTypeSystem(answer, false);
    EXPECT_TRUE(answer.types.empty());
    // digest() uses the open connection, so this compares an empty type system with that of the
    // demo configuration.
    EXPECT_NE(answer.digest, digest()) << "no types, another digest";
    // Serializers depend on the context too: none without it, and some for the same service as
    // soon as a connection is given.
    EXPECT_FALSE(process.queryService<host::ICallTargetService>()->getCallSerializers(nullptr));
    EXPECT_TRUE(process.queryService<host::ICallTargetService>()->getCallSerializers(connection.get()));
}

TEST_F(ApplicationRuntimeTest, TheDigestFollowsTheTypesAlone) {
    const host::Digest16 first = digest();
    EXPECT_EQ(digestAfterReopening(), first) << "stable across opens";

    // Layout and the texts outside the types change nothing.
    std::string text = demoinfobase::configurationText();
    // Dropping the line breaks changes the layout alone, because JSON does not allow a raw line
    // break inside a string.
    std::string relaidOut;
    for (char c : text)
        if (c != '\n') relaidOut.push_back(c);
    relaidOut.replace(relaidOut.find("\"Zorv demo team\""), 16, "\"Another vendor\"");
    writeConfiguration(relaidOut);
    EXPECT_EQ(digestAfterReopening(), first);

    // This edit starts from the original text, not from the one changed above, so the presentation
    // is the sole difference from the first digest. The length 13 again includes the quotes.
    text.replace(text.find("\"In progress\""), 13, "\"Started\"");
    writeConfiguration(text);
    EXPECT_NE(digestAfterReopening(), first) << "a changed presentation is a changed type system";
}

TEST(ApplicationConfigurationReader, MalformedTypesAreRefusedWithTheirFault) {
    // A correct id member and a correct catalog, from which the cases are built so that each
    // breaks one rule and the reported fault can be told apart.
    const std::string id = "\"id\": \"" + core::to_string(kProducts).toUtf8() + "\"";
    const std::string catalog = "{" + id + R"(, "kind": "catalog", "name": "Products", "presentation": {"en": "P"}})";
    // The last field is a piece of text that the error must contain. Types and values are counted
    // from 1 in messages, so the second of two equal catalogs is "type 2". A name of spaces counts
    // as empty, a list that does not fit the kind is refused even when empty, and two ids may not
    // share one full name such as CatalogRef.Products.
    struct Case {
        const char* name;
        std::string types;
        const char* mentions;
    } cases[] = {
        {"not an array", R"({"a": 1})", "\"types\""},
        {"not an object", "[1]", "type 1"},
        {"no id", R"([{"kind": "catalog", "name": "A", "presentation": {"en": "A"}}])", "\"id\""},
        {"malformed id", R"([{"id": "nope", "kind": "catalog", "name": "A", "presentation": {"en": "A"}}])", "UUID"},
        {"null id",
         R"([{"id": "00000000-0000-0000-0000-000000000000", "kind": "catalog", "name": "A", "presentation": {"en": "A"}}])",
         "UUID"},
        {"id twice", "[" + catalog + "," + catalog + "]", "type 2: the id"},
        {"unknown kind", "[{" + id + R"(, "kind": "register", "name": "A", "presentation": {"en": "A"}}])", "register"},
        {"values of a catalog",
         "[{" + id + R"(, "kind": "catalog", "name": "A", "presentation": {"en": "A"}, "values": []}])", "\"values\""},
        {"attributes of an enumeration",
         "[{" + id + R"(, "kind": "enumeration", "name": "A", "presentation": {"en": "A"}, "attributes": []}])",
         "\"attributes\""},
        {"no English presentation", "[{" + id + R"(, "kind": "catalog", "name": "A", "presentation": {"ru": "A"}}])",
         "English"},
        {"presentation not a text", "[{" + id + R"(, "kind": "catalog", "name": "A", "presentation": {"en": 1}}])",
         "\"en\""},
        {"empty name", "[{" + id + R"(, "kind": "catalog", "name": " ", "presentation": {"en": "A"}}])", "\"name\""},
        {"name with a dot", "[{" + id + R"(, "kind": "catalog", "name": "A.B", "presentation": {"en": "A"}}])",
         "\".\""},
        {"attribute twice",
         "[{" + id + R"(, "kind": "catalog", "name": "A", "presentation": {"en": "A"}, "attributes": ["X", "X"]}])",
         "\"X\""},
        {"value without presentation",
         "[{" + id +
             R"(, "kind": "enumeration", "name": "A", "presentation": {"en": "A"}, "values": [{"name": "V"}]}])",
         "value 1"},
        {"same type under two ids",
         "[" + catalog + R"(, {"id": "3e634b0f-0ea0-4229-9754-6db400f3fc7c", "kind": "catalog", "name": "Products",
            "presentation": {"en": "P"}}])",
         "CatalogRef.Products"},
        {"view not a text", "[{" + id + R"(, "kind": "catalog", "name": "A", "presentation": {"en": "A"}, "view": 1}])",
         "\"view\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so no case can meet the file or the open infobase of the
        // one before.
        TemporaryDirectory directory;
        // The types come last in the object, so a case supplies just their value. The temporary
        // stream closes the file at the end of the statement, before the infobase is opened.
        std::ofstream(directory.path() / "configuration.json")
            << R"({"name": "Demo", "versionCode": 217, "types": )" << c.types << "}";
        WString description;
        // The faults share the code 7, so the description is what tells them apart; it has to name
        // the file as well as the faulty part.
        EXPECT_EQ(codeRaised<backend::InfoBaseException>([&] { FileInfoBase::open(directory.string()); }, &description),
                  7);
        EXPECT_NE(description.find(u"configuration.json"), WString::npos) << description.toUtf8();
        EXPECT_NE(description.find(WString::fromUtf8(c.mentions)), WString::npos) << description.toUtf8();
    }
}

TEST(ApplicationConfigurationReader, AnInfoBaseWithoutDescriptionHasNoTypes) {
    TemporaryDirectory directory;
    // The directory is empty: a missing description is accepted, unlike a malformed one. The
    // infobase is declared after the directory and so is released before the directory goes.
    const auto infoBase = FileInfoBase::open(directory.string());
    // The configuration object exists even then, with no types and an empty name, so callers can
    // read it without a special case.
    EXPECT_TRUE(infoBase->applicationConfiguration()->types.empty());
    EXPECT_TRUE(infoBase->applicationConfiguration()->name.empty());
}

}  // namespace
}  // namespace backend_test

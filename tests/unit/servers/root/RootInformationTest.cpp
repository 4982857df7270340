// The root commands of a started client against the stand-in runtime and
// the demo configuration: about, types, sysenums, syspics,
// getURLPictureManifest, addin and agent (the last two with doubles of the
// distribution services the demo platform does not have).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ConnectionBinding.h"
#include "RoadFixture.h"
#include "host/Application.h"
#include "host/RequestServices.h"
#include "servers/root/PictureCommands.h"
#include "servers/root/PontrelInfoBaseServerImpl.h"

using namespace zorvcore;
using namespace zorvtest;

namespace {

// Sends requests to a PontrelInfoBaseServerImpl bound at /qorib and checks the status, caching
// headers and body of the answers. The fixture opens the infobase with the demo configuration and
// starts a seance; get() sends in that seance, while send() with a null id stands for a client
// without one. Doubles are registered with processObject and steered or read through static
// members, because the server meets them as services and creates or holds the objects itself.
// Those statics outlive a test, so a test has to set the ones its result relies on.
constexpr const char* kProducts = "3696282a-d902-4de7-8e79-522f4840e0af";
constexpr const char* kOrderStatus = "7acf234d-ce7c-4ee9-972a-4a61a1ae8f27";
// Well formed, but expected to name no type of the demo configuration: both the type and the view
// command must answer it with 404.
constexpr const char* kUnknownType = "11111111-2222-3333-4444-555555555555";

// Counts the type systems built, forwarding to the stand-in's call target.
class CountingApplicationInfo : public CountedObject<host::IApplicationInfo> {
public:
    explicit CountingApplicationInfo(core::ComPtr<host::IApplicationInfo> inner) : inner_(std::move(inner)) {}
    void getAboutInfo(host::AboutInfoRecord& r) override { inner_->getAboutInfo(r); }
    void computeMCDigest(host::Digest16& d, bool f) override { inner_->computeMCDigest(d, f); }
    // Counted before the call is forwarded, so an inner call that throws is counted too. The two
    // view methods pass through uncounted and leave the figure alone.
    void getTypeSystem(host::TypesAnswer& a, bool f) override {
        ++typeSystems;
        inner_->getTypeSystem(a, f);
    }
    void getTypeViews(host::Digest16& d, host::TypeViewMap& v) override { inner_->getTypeViews(d, v); }
    void getTypeViewsFor(host::Digest16& d, const std::vector<core::Guid>& ids, host::TypeViewMap& v) override {
        inner_->getTypeViewsFor(d, ids, v);
    }
    // Static because getCallTarget() makes a new wrapper on each call: a count kept per object
    // would vanish with it, and the test never holds one. Set it to 0 before measuring.
    static inline int typeSystems = 0;

private:
    core::ComPtr<host::IApplicationInfo> inner_;
};

class CountingTargets : public CountedObject<host::ICallTargetService> {
public:
    explicit CountingTargets(core::ComPtr<host::ICallTargetService> inner) : inner_(std::move(inner)) {}
    // Takes the IApplicationInfo of the wrapped service's target and puts a new counting wrapper
    // round it. The wrapper implements that one interface, so a command that asks the target for
    // another one will not find it while this service is registered.
    core::ComPtr<core::IUnknown> getCallTarget(host::IInfoBaseContext* c) override {
        auto info = core::query<host::IApplicationInfo>(inner_->getCallTarget(c).get());
        return core::ComPtr<core::IUnknown>(static_cast<host::IApplicationInfo*>(new CountingApplicationInfo(info)));
    }
    core::ComPtr<core::IUnknown> getCallSerializers(host::IInfoBaseContext* c) override {
        return inner_->getCallSerializers(c);
    }

private:
    core::ComPtr<host::ICallTargetService> inner_;
};

// The distributions a platform with add-ins and agents would give.
class FakeAddInResolver : public CountedObject<host::IAddInResolver> {
public:
    // The name picks the outcome: "unknown" is refused, "noclient" is resolved but with an empty
    // client, and other names succeed. The kind goes both ways: it must arrive as 4 and leaves as
    // resolvedKind. The expectations run inside the server's call, and a mismatch still fails the
    // test.
    bool resolveAddIn(const WString& name, const WString&, core::URL& url, const WString&, WString& client,
                      std::int32_t& kind, std::int32_t flags, const WString&) override {
        EXPECT_EQ(kind, 4);
        EXPECT_EQ(flags, 3);
        if (name == u"unknown") return false;
        url = core::URL(fileUrl);
        kind = resolvedKind;
        // Otherwise client is left as it came in, so the c in the expected answers is the
        // request's own client parameter.
        if (name == u"noclient") client.clear();
        return true;
    }
    // Shared with FakeAgents, so that add-in and agent requests hand out the same file. It must be
    // set before the first request, because both doubles build their URL from it.
    static inline WString fileUrl;
    // Decides the word after the client in the answer: 2 gives native, 1 gives com, and 4 gives no
    // such field at all.
    static inline std::int32_t resolvedKind = 2;
};

class FakeAgents : public CountedObject<host::IAgentUrlService> {
public:
    void getAgentUrl(core::URL& url, std::int32_t code) override {
        lastCode = code;
        url = core::URL(FakeAddInResolver::fileUrl);
    }
    // Starts at -1, so the later check for 2 cannot pass unless the agent service was really
    // asked.
    static inline std::int32_t lastCode = -1;
};

// Fails in both directions: storing throws a TempStorageException, fetching a FileException.
// Registered in place of the working storage, it makes the storing step of a distribution request
// fail after the file was located.
class FailingStorage : public CountedObject<host::ITempStorageService> {
public:
    void putValue(host::IInfoBaseContext*, WString&, const core::Guid&, core::IUnknown*, const WString&) override {
        throw host::TempStorageException(u"the storage is full");
    }
    void getFiles(core::ComPtr<core::IUnknown>&, host::IInfoBaseContext*, const WString&, std::int32_t) override {
        throw core::FileException(u"nothing stored");
    }
};

class RootInformationTest : public RoadFixture {
protected:
    // The base fixture is set up first, as the other steps work on it. The seance comes last, so
    // it belongs to the reopened infobase with the demo configuration and finds the server already
    // bound.
    void SetUp() override {
        RoadFixture::SetUp();
        reopenWithConfiguration(demoConfiguration());
        bindServer<PontrelInfoBaseServerImpl>(u"/qorib");
        startSeance();
    }
    // Sends in the fixture's seance. A request without a session has to go through send() with
    // core::kNullGuid instead.
    Answer get(const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {}) {
        return send("GET", target, seance, std::move(headers));
    }
    // Puts bytes into the seance's temporary storage; its address.
    WString store(std::string_view bytes) {
        auto* storage = processObject->queryService<host::ITempStorageService>();
        WString address;
        // The seance is attached just for the call of the storage. Attaching the null id
        // afterwards detaches it again, so that the next request does not start with a seance left
        // over on the shared connection.
        connection->attachSeance(seance, true, 0);
        // The address is an output: the storage fills it in by reference, and it is what the
        // picture tests put into the url parameter.
        storage->putValue(connection.get(), address, core::create_UUID(), core::create_binary_data_value(bytes).get(), {});
        connection->attachSeance(core::kNullGuid, true, 0);
        return address;
    }
    std::string writeFile(const std::string& name, const std::string& bytes) {
        const auto path = directory / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when its path is returned. Binary mode keeps the bytes unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
};

// The text of the one data-object value of an answer, unescaped.
std::string valueText(const std::string& body) {
    // The search for the closing bracket starts at the tag's name, so attributes of the element
    // are skipped. In a body without the element both searches give npos, npos + 1 wraps to 0 and
    // the whole body comes back, which then shows up in the failure message.
    const auto start = body.find('>', body.find("<Value")) + 1;
    std::string text = body.substr(start, body.find("</Value>") - start);
    // The separators of the value are ampersands and arrive escaped: "&amp;Win64&amp;c" becomes
    // "&Win64&c". Each pass shortens the text by four characters, so the loop ends. Other entities
    // stay as they are.
    for (std::size_t at; (at = text.find("&amp;")) != std::string::npos;) text.replace(at, 5, "&");
    return text;
}

// Reads a real PNG from the source tree, found through ZORV_SOURCE_DIR. If the file cannot be
// opened the result is an empty string, not an error.
std::string pngBytes() {
    std::ifstream file(std::filesystem::path(ZORV_SOURCE_DIR) / "platform/resources/pictures/FormsComponent/Exclamtn.png",
                       std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

// The rows fix which check wins when several could refuse a request. For about, the method comes
// before the rest of the path: POST about/x gives 405, GET about/x 404. Segments are compared
// exactly, so View and Values fail where view and values work. Extra segments after a type id are
// accepted under types, but not after values. The complete addin and agent requests expect 404 in
// a seance because this test registers no distribution service.
TEST_F(RootInformationTest, PathsMethodsAndSessions) {
    const std::string products = std::string("/qorib/types/") + kProducts;
    const std::string statusValues = std::string("/qorib/types/view/") + kOrderStatus + "/values";
    struct Case {
        const char* method;
        std::string target;
        // False sends the null id; those rows expect 403 although the same path and method work,
        // or get further, within a seance.
        bool session;
        std::uint32_t status;
    } cases[] = {
        {"GET", "/qorib/types", false, 403},
        {"POST", "/qorib/types", true, 405},
        {"GET", "/qorib/types/View", true, 404},
        {"GET", "/qorib/types/nothing", true, 404},
        {"GET", products, true, 200},
        {"GET", products + "/anything/else", true, 200},
        {"POST", products, true, 405},
        {"GET", products, false, 403},
        {"GET", std::string("/qorib/types/") + kUnknownType, true, 404},
        {"PUT", "/qorib/types/view", true, 405},
        {"GET", "/qorib/types/view", true, 200},
        {"POST", std::string("/qorib/types/view/") + kProducts, true, 200},
        {"GET", std::string("/qorib/types/view/") + kUnknownType, true, 404},
        {"GET", "/qorib/types/view/nothing", true, 404},
        {"GET", statusValues, true, 200},
        {"GET", statusValues, false, 403},
        {"GET", std::string("/qorib/types/view/") + kOrderStatus + "/Values", true, 404},
        {"GET", statusValues + "/x", true, 404},
        {"GET", std::string("/qorib/types/view/") + kProducts + "/values", true, 404},
        {"GET", "/qorib/sysenums", true, 200},
        {"GET", "/qorib/sysenums/x", true, 405},
        {"POST", "/qorib/sysenums", true, 405},
        {"GET", "/qorib/sysenums", false, 403},
        {"GET", "/qorib/syspics/x", true, 405},
        {"GET", "/qorib/getURLPictureManifest/x", true, 405},
        {"POST", "/qorib/about/x", true, 405},
        {"GET", "/qorib/about/x", true, 404},
        {"GET", "/qorib/about", false, 403},
        {"GET", "/qorib/agent?os=MacPPC", true, 404},
        {"GET", "/qorib/agent", true, 404},
        {"GET", "/qorib/agent?os=Win64", false, 403},
        {"GET", "/qorib/agent?os=Win64", true, 404},
        {"GET", "/qorib/addin?location=l&os=Win64", true, 404},
        {"GET", "/qorib/addin?location=l&os=Win64&client=c", false, 403},
        {"GET", "/qorib/addin?location=l&os=Win64&client=c", true, 404},
    };
    for (const auto& c : cases) {
        const Answer a = send(c.method, c.target, c.session ? seance : core::kNullGuid);
        // An EXPECT, so that one wrong row does not hide the rows after it. The message names the
        // request, since the loop gives no other hint of the row.
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.target << " session " << c.session << "\n" << a.body;
    }
}

TEST_F(RootInformationTest, TypesAreRevalidatedByTagWithoutBuildingThem) {
    auto* inner = processObject->queryService<host::ICallTargetService>();
    // The wrapper is built, with its own reference to the wrapped service, before
    // registerService() runs. It therefore already holds the service that the new registration
    // takes the place of.
    processObject->registerService(host::ICallTargetService::iid,
                                   static_cast<host::ICallTargetService*>(new CountingTargets(
                                       core::ComPtr<host::ICallTargetService>(inner))));
    CountingApplicationInfo::typeSystems = 0;

    const Answer full = get("/qorib/types");
    ASSERT_EQ(full.status, 200u) << full.body;
    const std::string tag = full.header("ETag");
    // The digest has 16 bytes, which makes 32 digits, and the two quotes bring the header to 34
    // characters.
    ASSERT_EQ(tag.size(), 34u) << "32 hexadecimal digits in quotes: " << tag;
    EXPECT_NE(full.body.find("SalesOrder"), std::string::npos);
    EXPECT_EQ(CountingApplicationInfo::typeSystems, 1);

    // The tag is sent back exactly as received, quotes included.
    const Answer same = get("/qorib/types", {{"If-None-Match", tag}});
    EXPECT_EQ(same.status, 304u);
    EXPECT_TRUE(same.body.empty());
    EXPECT_EQ(CountingApplicationInfo::typeSystems, 1) << "a matching tag builds no type system";

    std::string upper = tag;
    // The cast matters because toupper() is undefined for negative values, which a plain char can
    // have. The case tells something only while the digest contains a letter from a to f, as
    // digits have no upper case.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(get("/qorib/types", {{"If-None-Match", upper}}).status, 200u) << "tags compare exactly";
    // An empty header counts as no match and gets the full answer.
    EXPECT_EQ(get("/qorib/types", {{"If-None-Match", ""}}).status, 200u);

    // With the versions in the query the answer may be kept for 31536000 seconds, that is 365
    // days, and carries no tag. The plain request gets the opposite: a tag and no-cache, so a
    // client has to ask again each time.
    const Answer versioned = get("/qorib/types?sysver=1&types=2");
    EXPECT_TRUE(versioned.header("ETag").empty());
    EXPECT_NE(versioned.header("Cache-Control").find("max-age=31536000"), std::string::npos)
        << versioned.header("Cache-Control");
    EXPECT_NE(full.header("Cache-Control").find("no-cache"), std::string::npos) << full.header("Cache-Control");

    const Answer views = get("/qorib/types/view");
    ASSERT_EQ(views.status, 200u);
    EXPECT_EQ(get("/qorib/types/view", {{"If-None-Match", views.header("ETag")}}).status, 304u);
}

TEST_F(RootInformationTest, TypeDescriptionsViewsAndEnumerationValues) {
    const Answer set = get(std::string("/qorib/types/") + kProducts);
    EXPECT_NE(set.body.find("TypeSet"), std::string::npos) << set.body;
    EXPECT_NE(set.body.find("Products"), std::string::npos) << set.body;
    EXPECT_NE(set.header("Cache-Control").find("max-age=31536000"), std::string::npos);

    const Answer view = get(std::string("/qorib/types/view/") + kProducts);
    EXPECT_NE(view.body.find("CatalogRef.Products"), std::string::npos) << view.body;

    const Answer values = get(std::string("/qorib/types/view/") + kOrderStatus + "/values");
    ASSERT_EQ(values.status, 200u);
    const auto inProgress = values.body.find("In progress");
    EXPECT_NE(inProgress, std::string::npos) << values.body;
    // The brackets tie New and Closed to the whole text of an element, so a longer word that
    // merely contains them does not count. The position of "In progress" serves as the middle mark
    // for both comparisons.
    EXPECT_LT(values.body.find(">New<"), inProgress) << "presentations in value order";
    EXPECT_LT(inProgress, values.body.find(">Closed<"));

    // The POST form takes the ids from the body, not from the path. It lists only the products
    // type, so the view of the enumeration, which belongs to the same configuration, must be
    // absent.
    const Answer posted = send("POST", "/qorib/types/view", seance, {{"zorv-session", core::to_string(seance).toUtf8()}},
                               std::string("<TypeIds><typeId>") + kProducts + "</typeId></TypeIds>");
    EXPECT_EQ(posted.status, 200u) << posted.body;
    EXPECT_NE(posted.body.find("CatalogRef.Products"), std::string::npos) << posted.body;
    EXPECT_EQ(posted.body.find("EnumRef.OrderStatus"), std::string::npos) << "only the listed types";
}

TEST_F(RootInformationTest, AboutAndSystemEnumerations) {
    const Answer about = get("/qorib/about");
    ASSERT_EQ(about.status, 200u) << about.body;
    EXPECT_NE(about.body.find("Demo configuration"), std::string::npos) << about.body;
    // The expected text is loaded from the string resources of the forms module, so the check
    // follows the resource and does not depend on its wording.
    EXPECT_NE(about.body.find(core::load_wstring(core::component_bundle(host::kFormsModuleName),
                                                 "IDS_TRAFFIC_CMPS_LEVEL_NONE")
                                  .toUtf8()),
              std::string::npos)
        << "the answer's compression level 0";
    const Answer enums = get("/qorib/sysenums");
    EXPECT_NE(enums.body.find("SysEnums"), std::string::npos);
    EXPECT_NE(enums.header("Cache-Control").find("max-age=31536000"), std::string::npos);
}

TEST_F(RootInformationTest, StandardPicturesAndStoredPictureManifests) {
    const Answer pictures = get("/qorib/syspics");
    ASSERT_EQ(pictures.status, 200u) << pictures.body;
    EXPECT_NE(pictures.header("Cache-Control").find("max-age=31536000"), std::string::npos);
    std::size_t at = 0;
    for (const auto& picture : PictureCommands::standardPictures()) {
        // The search starts at the previous hit, so a picture that exists but stands too early in
        // the answer is not found. This checks the order together with the presence.
        const auto found = pictures.body.find(picture.url().toString().toUtf8(), at);
        // An ASSERT, because npos as the next starting point would make the remaining pictures
        // fail as well.
        ASSERT_NE(found, std::string::npos) << picture.url().toString().toUtf8() << " missing or out of order";
        at = found;
    }

    const Answer noUrl = get("/qorib/getURLPictureManifest");
    // Without the url parameter the check looks for the message text in the body; the status is
    // printed on failure but not compared.
    EXPECT_NE(noUrl.body.find(core::load_wstring(core::component_bundle(host::kFormsModuleName),
                                                 "IDS_PARAMETER_NOT_FOUND")
                                  .toUtf8()),
              std::string::npos)
        << noUrl.status << " " << noUrl.body;

    const WString png = store(pngBytes());
    // The address has to be encoded because it contains a slash, as the temp%2F below shows.
    const Answer manifest = get("/qorib/getURLPictureManifest?url=" + core::url_encode(png).toUtf8());
    EXPECT_EQ(manifest.status, 200u) << "the percent-encoded address is decoded: " << manifest.body;
    EXPECT_NE(manifest.body.find("PictureManifest"), std::string::npos);

    const WString text = store("just text, no picture");
    // Two ways to get 400: the address is good but its bytes are no picture, or the address has
    // the right form and nothing is stored under its fresh id.
    EXPECT_EQ(get("/qorib/getURLPictureManifest?url=" + core::url_encode(text).toUtf8()).status, 400u);
    EXPECT_EQ(get("/qorib/getURLPictureManifest?url=temp%2F" + core::to_string(core::create_UUID()).toUtf8()).status,
              400u);
}

TEST_F(RootInformationTest, DistributionsAreStoredAndAnsweredByTheirAddress) {
    FakeAddInResolver::fileUrl = WString::fromUtf8("file://" + writeFile("component.zip", "distribution bytes"));
    processObject->registerService(host::IAddInResolver::iid,
                                   static_cast<host::IAddInResolver*>(new FakeAddInResolver()));
    processObject->registerService(host::IAgentUrlService::iid, static_cast<host::IAgentUrlService*>(new FakeAgents()));

    struct Case {
        std::string target;
        // What the resolver double gives back as the kind. The agent row goes through FakeAgents,
        // which ignores it. In that row the field before the client is empty and the file name
        // stands where the client was.
        std::int32_t kind;
        std::string between;  // what stands between the address and the key
    } cases[] = {
        {"/qorib/addin?location=l&os=Win64&client=c&name=n", 2, "&Win64&c&native&"},
        {"/qorib/addin?location=l&os=Win64&client=c&name=n", 1, "&Win64&c&com&"},
        {"/qorib/addin?location=l&os=Win64&client=c&name=n", 4, "&Win64&c&"},
        {"/qorib/agent?os=linux%20i686%20on%20x86_64", 0, "&&component.zip&"},
    };
    for (const auto& c : cases) {
        FakeAddInResolver::resolvedKind = c.kind;
        const Answer a = get(c.target);
        ASSERT_EQ(a.status, 200u) << c.target << "\n" << a.body;
        const std::string text = valueText(a.body);
        const auto between = text.find(c.between);
        ASSERT_NE(between, std::string::npos) << c.target << "\n" << a.body;
        // The address before the fields names the stored distribution of this
        // seance; the key closes the text.
        const WString address = WString::fromUtf8(text.substr(0, between));
        // 36 is the length of an id written like kProducts, 32 digits and 4 hyphens. The sum
        // therefore proves that nothing follows the key.
        EXPECT_EQ(text.size(), between + c.between.size() + 36) << text;
        ComPtr<core::IUnknown> stored;
        // The stored value is read within the seance, in the same way as store() writes it, and
        // the seance is detached before the next row sends its request.
        connection->attachSeance(seance, true, 0);
        processObject->queryService<host::ITempStorageService>()->getFiles(stored, connection.get(), address, 0);
        connection->attachSeance(core::kNullGuid, true, 0);
        auto value = core::query<core::IBinaryDataValue>(stored.get());
        // An ASSERT, since the next statement calls through the pointer. Comparing the stream
        // shows that the file's content was stored, not just its location.
        ASSERT_TRUE(value) << address.toUtf8();
        EXPECT_EQ(core::read_all(value->getStream().get()), "distribution bytes");
    }
    // The code of "linux i686 on x86_64", where i686 decides. It is read before the Win32 request
    // at the end asks for an agent again.
    EXPECT_EQ(FakeAgents::lastCode, 2);
    EXPECT_EQ(get("/qorib/addin?location=l&os=Win64&client=c&name=unknown").status, 404u);
    EXPECT_EQ(get("/qorib/addin?location=l&os=Win64&client=c&name=noclient").status, 404u);

    // Replaced last: the rows above need a storage that works.
    processObject->registerService(host::ITempStorageService::iid,
                                   static_cast<host::ITempStorageService*>(new FailingStorage()));
    const Answer full = get("/qorib/agent?os=Win32");
    EXPECT_EQ(full.status, 406u) << "a storage failure is answered 406: " << full.body;
}

// The root commands "extmd", "openDocument" and "saveDocument" on the
// request road, against doubles of the session's rights, the external-object
// manager, the temporary storage and the session's named objects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "FileServersFixture.h"
#include "NoInfoBaseRequestContext.h"
#include "answers/MessageException.h"
#include "components/Backend.h"
#include "core/Text.h"
#include "core/Url.h"
#include "errors/PontrelException.h"
#include "host/Documents.h"
#include "host/Modules.h"
#include "host/NamedObjects.h"
#include "servers/root/DocumentData.h"
#include "servers/root/ExternalObjects.h"
#include "servers/root/PontrelInfoBaseServerImpl.h"

using namespace zorvcore;
using namespace zorvtest;

namespace {

constexpr char16_t kField = u'\b';

// Grants exactly the right ids listed in granted, so a fresh double refuses all of them until a
// test adds one.
class RightsDouble : public TestObject<host::IAccessRights> {
public:
    bool hasRight(core::IUnknown* subject, const Guid& rightId, bool, const Guid&, std::uint32_t) override {
        // The subject is noted before the answer is worked out, so a refused check leaves its
        // trace too.
        subjects.push_back(subject);
        return std::find(granted.begin(), granted.end(), rightId) != granted.end();
    }
    std::int32_t generalRightsCheck(std::uint32_t, const Guid&, std::uint32_t) override { return access; }
    std::vector<Guid> granted;
    std::vector<core::IUnknown*> subjects;
    // The value decides the mode of a later connect: the extmd test sees safeMode false with 1 and
    // true with 0.
    std::int32_t access = 0;
};

class MetadataKeyDouble : public TestObject<host::IMetadataKey> {
public:
    ComPtr<core::IUnknown> getKey() override { return ComPtr<core::IUnknown>(&key); }
    // A member, so its address stays fixed for the double's life and a test can compare it with
    // the subject of a rights check.
    TestObject<core::IUnknown> key;
};

// One object plays both the connection and its metadata type, so getMetadataObject can hand out
// the object itself.
class ConnectionDouble : public TestObject<host::IExternalObjectConnection, host::IMetadataObjectType> {
public:
    WString getName() override { return u"SalesAnalysis"; }
    host::ObjectVersion getVersion() override {
        // The braces zero the whole array first, so only bytes 0 and 19 differ from zero and the
        // text form is fully predictable.
        host::ObjectVersion version{};
        version[0] = 0xAB;
        version[19] = 0x01;
        return version;
    }
    ComPtr<core::IUnknown> getMetadataObject() override {
        // The cast settles through which of the two interfaces the IUnknown pointer is taken.
        return ComPtr<core::IUnknown>(static_cast<host::IMetadataObjectType*>(this));
    }
    // Only language 1 gives the Russian name. The tests expect "ExternalReport" in the answers, so
    // they also fail if a command asks for language 1.
    WString getTypeName(std::uint32_t language) override { return language == 1 ? u"ВнешнийОтчет" : u"ExternalReport"; }
};
// The bytes of ConnectionDouble's version in lower-case hex, in index order: ab for byte 0, zeros,
// then 01 for byte 19.
const std::string kVersionText = "ab00000000000000000000000000000000000001";

// Records the arguments of each connect and hands out the same connection every time. The four
// lists grow together, so one index describes one call.
class ManagerDouble : public TestObject<host::IExternalObjectManager> {
public:
    ComPtr<host::IExternalObjectConnection> connect(host::IInfoBaseContext*, const host::ExternalObjectKind& kind,
                                                    const core::URL& url, core::IRandomAccessStream* file,
                                                    const WString&, bool safeMode, const WString&,
                                                    std::int32_t) override {
        kinds.push_back(kind.kindId);
        urls.push_back(url.toString().toUtf8());
        safeModes.push_back(safeMode);
        // The stream is read during the call and only its bytes are kept, so the tests need no
        // stream that outlives the request.
        contents.push_back(core::read_all(file));
        // Runs after the recording, so a refused connect still appears in the lists. An empty
        // function means success; a test sets one that throws to play a refusal.
        if (failure) failure();
        return ComPtr<host::IExternalObjectConnection>(&connection);
    }
    std::vector<host::ExternalObjectRecord> connectedObjects(const Guid&) override { return {}; }
    bool runsUploadedCode() override { return false; }

    ConnectionDouble connection;
    std::function<void()> failure;
    std::vector<Guid> kinds;
    std::vector<std::string> urls;
    std::vector<bool> safeModes;
    std::vector<std::string> contents;
};

// The seance's storage of named objects: entries by name, the rest of the real one.
class NamedObjectsStorage : public TestObject<host::ISettingsStorage> {
public:
    void put(const core::NString&, core::IUnknown*) override {}
    void putInTransaction(const core::NString&, core::IUnknown*) override {}
    ComPtr<core::IUnknown> get(const core::NString& name) override {
        const auto it = entries.find(name);
        // An unknown name gives null instead of an exception, which is how the tests play a
        // dataKey that leads nowhere.
        return it == entries.end() ? nullptr : ComPtr<core::IUnknown>(it->second);
    }
    void removeRange(const core::NString&, const core::NString&, std::uint32_t) override {}
    // Plain pointers without ownership: a test enters the address of a local provider, which must
    // stay alive through its last request.
    std::map<core::NString, core::IUnknown*> entries;
};

// An object of a form context whose children are given objects.
class NodeDouble : public TestObject<host::IContextObject> {
public:
    ComPtr<core::IUnknown> getChild(std::uint32_t index) override {
        // An index past the end gives null, so a path that is too long ends without a child.
        return index < children.size() ? ComPtr<core::IUnknown>(children[index]) : nullptr;
    }
    void sync() override {}
    std::vector<core::IUnknown*> children;
};

// Stands between a name in the storage and the document behind it: the storage returns the
// provider, and currentObject gives the document.
class ProviderDouble : public TestObject<host::INamedObjectProvider> {
public:
    void attach(host::IInfoBaseContext* context) override { attached = context; }
    ComPtr<core::IUnknown> currentObject() override { return ComPtr<core::IUnknown>(object); }
    core::IUnknown* object = nullptr;
    // Keeps the last context handed to attach, so a test can check that it was the session's own.
    host::IInfoBaseContext* attached = nullptr;
};

class TextDouble : public TestObject<host::ITextDocument> {
public:
    // The line end is a lone line feed, so a stored "a\r\nb" shows that the command converted it.
    WString getText() override { return u"a\nb"; }
    void setText(const WString&) override {}
};

// A formatted document that writes a main file and two pictures.
class FormattedDouble : public TestObject<host::IFormattedDocument> {
public:
    void save(ComPtr<core::IUnknown>& main, std::int32_t format, bool flag, const WString& name,
              std::vector<host::DocumentFile>& extra) override {
        // Format, flag and name are noted on each save, so back() belongs to the latest request
        // and index 0 to the first.
        formats.push_back(format);
        flags.push_back(flag);
        names.push_back(name.toUtf8());
        main = ComPtr<core::IUnknown>(downloadBytes("main").get());
        // Only HTML brings extra files; for the other formats the list stays as it came, and the
        // answer names the main file alone.
        if (format == host::kFormattedDocumentHtml)
            for (const char16_t* picture : {u"image1.png", u"image2.png"})
                extra.push_back({picture, downloadBytes("png")});
    }
    std::vector<std::int32_t> formats;
    std::vector<bool> flags;
    std::vector<std::string> names;
};

// Answers for rights, metadata, named objects and request state itself and leaves the rest to the
// inner context, which SetUp sets.
class DocumentsContext : public ForwardingInfoBaseContext {
public:
    // With valid false the inner context is not asked at all; the commands then answer 403.
    bool getContextInfo(host::ContextInfoRecord& record) override { return valid && inner->getContextInfo(record); }
    // The road reads the state first (41), the command next (42).
    std::uint32_t getRequestState() override { return 40 + ++stateReads; }
    // Writes are only listed and do not influence later reads, so the list shows the order in
    // which states were given back.
    void setRequestState(std::uint32_t state) override { stateWrites.push_back(state); }
    ComPtr<host::IAccessRights> getAccessRights() override { return ComPtr<host::IAccessRights>(&rights); }
    ComPtr<core::IUnknown> getMetadataRoot() override { return ComPtr<core::IUnknown>(&metadata); }
    ComPtr<host::ISettingsStorage> getSettingsStorage() override {
        return ComPtr<host::ISettingsStorage>(&namedObjects);
    }

    bool valid = true;
    int stateReads = 0;
    // Stays empty while requests fail, which the refusal tests check.
    std::vector<std::uint32_t> stateWrites;
    RightsDouble rights;
    MetadataKeyDouble metadata;
    NamedObjectsStorage namedObjects;
};

// A form upload (boundary XyZ) of the fields and a file of the name.
std::string uploadBody(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& fileName,
                       const std::string& content) {
    std::string body;
    // The line break after the value belongs to the next boundary and not to the value, so
    // contents arrive byte for byte.
    for (const auto& [name, value] : fields)
        body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    // The file part is written even when there are no fields, and it comes last.
    body += "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName + "\"\r\n\r\n" + content +
            "\r\n";
    // The two dashes after the boundary end the form. A body of this line alone is a form without
    // parts, as one extmd case sends it.
    return body + "--XyZ--\r\n";
}

// Turns an expected text into the UTF-8 of an answer body, with the \b and \f separators kept as
// they are.
std::string field(const std::u16string& text) { return WString(text).toUtf8(); }

class DocumentCommandsTest : public FileServersFixture {
protected:
    void SetUp() override {
        // The fixture goes first, because the lines below use its connection, handler and process
        // object.
        FileServersFixture::SetUp();
        bindServer<PontrelInfoBaseServerImpl>(u"/qorib");
        takeValues();
        // The double is laid over the fixture's connection before the handler gets it, so requests
        // meet the double's rights and state and otherwise the fixture's behaviour.
        documents.inner = connection.get();
        handler.connection = &documents;
        // The commands reach the manager as a service of the process. It is a member of the test,
        // so it lives as long as the requests do.
        processObject->registerService(host::IExternalObjectManager::iid, &manager);
    }
    Answer open(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& fileName,
                const std::string& content = "a;b\r\nc") {
        // The target is fixed and only the form varies. The default content has a CRLF in it, so
        // line ends are covered even where a test does not name them.
        return postForm("/qorib/openDocument", uploadBody(fields, fileName, content));
    }
    Answer save(const std::u16string& body, std::vector<std::pair<std::string, std::string>> headers = {}) {
        // The body goes out as UTF-8, whatever charset a Content-Type among the headers may claim.
        return call("POST", "/qorib/saveDocument", std::move(headers), WString(body).toUtf8());
    }
    // Grants reports only. Processors stay refused, which the extmd order test relies on.
    void grantReports() { documents.rights.granted.push_back(host::kUseExternalReportsRightId); }

    DocumentsContext documents;
    ManagerDouble manager;
};

// --- extmd ---------------------------------------------------------------------

TEST_F(DocumentCommandsTest, ExtmdMakesItsChecksInOrder) {
    grantReports();
    // Each row breaks one check. Where two are broken the status tells which comes first:
    // processing without a file gives 403 and not 400, so the right is asked before the upload is
    // read.
    const struct {
        const char* method;
        const char* target;
        bool valid;
        std::optional<std::string> body;
        std::uint32_t status;
    } cases[] = {
        {"POST", "/qorib/extmd", true, uploadBody({}, "r.erf", "x"), 404},
        {"GET", "/qorib/extmd/report", true, std::nullopt, 405},
        {"POST", "/qorib/extmd/report", false, uploadBody({}, "r.erf", "x"), 403},
        {"POST", "/qorib/extmd/other", true, uploadBody({}, "r.erf", "x"), 404},
        {"POST", "/qorib/extmd/processing", true, uploadBody({}, "r.epf", "x"), 403},  // no right to processors
        {"POST", "/qorib/extmd/processing", true, std::nullopt, 403},                   // even without a file
        {"POST", "/qorib/extmd/report", true, std::nullopt, 400},
        {"POST", "/qorib/extmd/report", true, "--XyZ--\r\n", 400},
    };
    for (const auto& c : cases) {
        documents.valid = c.valid;
        // The multipart header is sent even without a body, so the 400 comes from the missing
        // upload and not from a missing content type.
        const Answer a = call(c.method, c.target, {{"Content-Type", "multipart/form-data; boundary=XyZ"}}, c.body);
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.target;
    }
    // connect records its kind before anything else, so an empty list proves that no row reached
    // the manager.
    EXPECT_TRUE(manager.kinds.empty()) << "nothing connected";
}

TEST_F(DocumentCommandsTest, ExtmdConnectsAndAnswersTheObjectsLocation) {
    grantReports();
    documents.rights.access = 1;
    // The kind is found whatever its case, and the part after it, "/x", is kept. The file name
    // carries a folder, a scheme and a host, of which only "Sales report.erf" may reach the
    // manager.
    const Answer a = postForm("/qorib/extmd/Report/x", uploadBody({}, "C:\\\\reports\\\\http://host/Sales report.erf", "R"));
    ASSERT_EQ(a.status, 201u) << a.body;
    // The location is the request's path, then type and name joined by a dot, then the version in
    // hex.
    EXPECT_EQ(a.header("Location"), "/qorib/extmd/Report/x/ExternalReport.SalesAnalysis/" + kVersionText);
    EXPECT_TRUE(a.body.empty());
    EXPECT_EQ(manager.kinds, std::vector<Guid>{host::kExternalReportKindId});
    EXPECT_EQ(manager.urls, std::vector<std::string>{"file://Sales report.erf"}) << "no folder or scheme of the client";
    EXPECT_EQ(manager.contents, std::vector<std::string>{"R"});
    EXPECT_EQ(manager.safeModes, std::vector<bool>{false}) << "full access";
    ASSERT_FALSE(documents.rights.subjects.empty());
    // Compares addresses: the check must be made on the key taken from the metadata root, not on
    // some other object.
    EXPECT_EQ(documents.rights.subjects.back(), &documents.metadata.key) << "the right of the configuration's key";

    // The same session without full access: the object is still connected, but now in safe mode.
    documents.rights.access = 0;
    EXPECT_EQ(postForm("/qorib/extmd/report", uploadBody({}, "r.erf", "R")).status, 201u);
    EXPECT_EQ(manager.safeModes.back(), true) << "no full access";
}

TEST_F(DocumentCommandsTest, ExtmdAnswersTheManagersRefusals) {
    grantReports();
    // Both kinds of exception thrown by the manager come out as 403, so a client sees a refusal
    // and not a server failure.
    const struct {
        const char* name;
        std::function<void()> failure;
        std::uint32_t status;
    } cases[] = {
        {"refused", [] { throw backend::ExtMDException(u"not an external object"); }, 403},
        {"context", [] { throw core::ContextException(u"closed"); }, 403},
    };
    for (const auto& c : cases) {
        manager.failure = c.failure;
        EXPECT_EQ(postForm("/qorib/extmd/report", uploadBody({}, "r.erf", "R")).status, c.status) << c.name;
    }
    // This exception must not be turned into a refusal like the two above. The test leaves the
    // final status open and only rules out 403 and 201.
    manager.failure = [] { throw core::InteractiveSecurityException(u"confirm"); };
    const std::uint32_t passed = postForm("/qorib/extmd/report", uploadBody({}, "r.erf", "R")).status;
    EXPECT_NE(passed, 403u) << "the confirmation passes out as it is";
    EXPECT_NE(passed, 201u);
}

TEST(ExternalObjectRightTest, ARefusedRightCarriesTheExternalObjectFailureOfCode28) {
    NoInfoBaseRequestContext context;
    DocumentsContext infoBase;
    try {
        requireExternalObjectRight(&context, &infoBase, *findExternalObjectKind(u"REPORT"));
        // Reached only if nothing was thrown. FAIL leaves the test, so the lookups below run only
        // when the right was refused.
        FAIL() << "the right is not held";
    } catch (const PontrelException& e) {
        EXPECT_EQ(e.getStatus(), 403);
        // The failure is a chain: the 403 holds an ExtMDException, which holds a message exception
        // with code 28. Each link is asserted before the next is read, because a missing one would
        // be a null dereference.
        ASSERT_TRUE(e.inner());
        const auto* external = dynamic_cast<const backend::ExtMDException*>(&e.inner()->exception());
        ASSERT_NE(external, nullptr);
        EXPECT_EQ(external->flag(), 1);
        EXPECT_NE(external->description().toUtf8().find("external reports"), std::string::npos)
            << external->description().toUtf8();
        ASSERT_TRUE(external->inner());
        EXPECT_EQ(external->inner()->exception().kind(), kMessageExceptionKind);
        EXPECT_EQ(external->inner()->exception().errorCode(), 28);
    }
    // Kinds are found by the whole word in any case: "REPORT" and "Processing" are known, while
    // the plural "reports" gives null.
    EXPECT_EQ(findExternalObjectKind(u"Processing")->kind.kindId, host::kExternalDataProcessorKindId);
    EXPECT_EQ(findExternalObjectKind(u"reports"), nullptr);
}

// --- openDocument --------------------------------------------------------------

TEST_F(DocumentCommandsTest, OpenDocumentNeedsASessionAndAPostWithAFile) {
    for (const char16_t* command : {u"/openDocument", u"/saveDocument", u"/extmd/report"}) {
        NoInfoBaseRequestContext none;
        // The method is POST, so the refusal can only come from the missing infobase and not from
        // the method check.
        none.request.method = host::kMethodPost;
        none.path = command;
        PontrelInfoBaseServerImpl server;
        try {
            // The server is called directly, without the fixture's handler, so the exception
            // arrives here as it was thrown and not as an answer's status.
            server.handleRequest(&none);
            ADD_FAILURE() << "no infobase context";
        } catch (const PontrelException& e) {
            EXPECT_EQ(e.getStatus(), 403);
        }
    }
    EXPECT_EQ(call("GET", "/qorib/openDocument").status, 405u);
    EXPECT_EQ(call("POST", "/qorib/openDocument").status, 400u) << "no body";
    // The form is well formed and has a field, but no file, which is refused like a missing body.
    EXPECT_EQ(postForm("/qorib/openDocument", formBody({{"docType", "txt"}}, std::nullopt)).status, 400u);
    documents.valid = false;
    EXPECT_EQ(open({}, "notes.csv").status, 403u);
    EXPECT_TRUE(stored.empty());
}

TEST_F(DocumentCommandsTest, OpenDocumentReadsTextsInTheChosenEncoding) {
    const std::string cyrillic1251 = "\xcf\xf0\xe8";  // "При" in windows-1251
    // A line is the type, the storage address, the escaped file name and the encoding, joined by
    // \b; text is what gets stored, as UTF-8. An encodingEnum other than "none" beats
    // encodingName, and without either the locale decides: ru-RU reads cf f0 e8 as windows-1251,
    // while oemtxt with ru_RU takes cp866, where 8f is "П". base64 counts only as lower-case
    // "true": with "TRUE" the content "zz" is stored unchanged.
    const struct {
        std::vector<std::pair<std::string, std::string>> fields;
        const char* fileName;
        std::string content;
        std::u16string line;
        std::string text;
    } cases[] = {
        {{}, "notes.csv", "a;b\r\nc", u"txt\bqorib/tempstorage/chosen\bnotes.csv\bwindows-1252", "a;b\r\nc"},
        {{}, "README", "x", u"txt\bqorib/tempstorage/chosen\bREADME\bwindows-1252", "x"},
        {{{"locale", "ru-RU"}}, "p.txt", cyrillic1251, u"txt\bqorib/tempstorage/chosen\bp.txt\bwindows-1251",
         "\xd0\x9f\xd1\x80\xd0\xb8"},
        {{{"encodingEnum", "utf8"}, {"encodingName", "cp866"}}, "u.txt", "\xd0\x9f",
         u"txt\bqorib/tempstorage/chosen\bu.txt\butf-8", "\xd0\x9f"},
        {{{"encodingEnum", "none"}, {"encodingName", "cp866"}}, "o.txt", "\x8f",
         u"txt\bqorib/tempstorage/chosen\bo.txt\bcp866", "\xd0\x9f"},
        {{{"docType", "oemtxt"}, {"locale", "ru_RU"}}, "o.txt", "\x8f",
         u"oemtxt\bqorib/tempstorage/chosen\bo.txt\bcp866", "\xd0\x9f"},
        {{{"lineSeparator", "\n"}}, "l.txt", "a\r\nb", u"txt\bqorib/tempstorage/chosen\bl.txt\bwindows-1252", "a\nb"},
        {{{"base64", "true"}}, "h.txt", "\x09\x08\x09\x09", u"txt\bqorib/tempstorage/chosen\bh.txt\bwindows-1252",
         "hi"},
        {{{"base64", "TRUE"}}, "h.txt", "zz", u"txt\bqorib/tempstorage/chosen\bh.txt\bwindows-1252", "zz"},
        {{}, "<b>x.csv", "x", u"txt\bqorib/tempstorage/chosen\b&lt;b&gt;x.csv\bwindows-1252", "x"},
    };
    for (const auto& c : cases) {
        // Emptied for each row, so the comparison below also proves that one request stores
        // exactly one text.
        stored.clear();
        const Answer a = open(c.fields, c.fileName, c.content);
        ASSERT_EQ(a.status, 200u) << c.fileName << " " << a.body;
        EXPECT_EQ(a.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(a.body, field(c.line)) << c.fileName;
        EXPECT_EQ(stored, std::vector<std::string>{c.text}) << c.fileName;
    }
}

TEST_F(DocumentCommandsTest, OpenDocumentRefusesWhatItCannotOpen) {
    // Each row spoils one thing: the type, the encoding name, the storage id, or the file name by
    // a control character. None of them may store anything.
    const struct {
        std::vector<std::pair<std::string, std::string>> fields;
        const char* fileName;
    } cases[] = {
        {{{"docType", "pdf"}}, "a.pdf"},
        {{{"docType", "txt"}, {"encodingName", "no-such-encoding"}}, "a.txt"},
        {{{"storageId", "not-a-uuid"}}, "a.txt"},
        {{}, "a\x01.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(open(c.fields, c.fileName).status, 400u) << c.fileName;
    EXPECT_TRUE(stored.empty());
    EXPECT_TRUE(documents.stateWrites.empty()) << "the request state goes back only on success";

    // A failure of the storage itself is also answered with 400. The action stays in force for the
    // rest of the test, so this step comes last.
    ON_CALL(storage, putValue).WillByDefault([](auto&&...) { throw host::TempStorageException(u"full"); });
    EXPECT_EQ(open({}, "a.txt").status, 400u);
}

TEST_F(DocumentCommandsTest, OpenDocumentStoresUnderTheStorageIdAndGivesTheRequestStateBack) {
    // The id arrives as text in the form and must reach the storage as the same Guid.
    EXPECT_EQ(open({{"storageId", kOwner}}, "a.txt").status, 200u);
    EXPECT_EQ(owners, std::vector<Guid>{owner});
    // The road reads 41 and then the command reads 42. Each gives back what it read, the inner one
    // first, so the writes come in reverse order.
    EXPECT_EQ(documents.stateWrites, (std::vector<std::uint32_t>{42, 41})) << "the command's, then the road's";
    // Without a storageId each request makes its own owner, so two uploads do not share one.
    open({}, "a.txt");
    open({}, "a.txt");
    ASSERT_EQ(owners.size(), 3u);
    EXPECT_NE(owners[1], owners[2]) << "a new id each time";
    EXPECT_NE(owners[1], core::kNullGuid);
}

TEST_F(DocumentCommandsTest, OpenDocumentConnectsExternalObjectsByTheirExtension) {
    // The extension is matched in any case, and the right is asked before connecting: the list of
    // kinds below holds one entry although two requests were sent.
    EXPECT_EQ(open({}, "report.ERF").status, 403u) << "no right";
    grantReports();
    const Answer a = open({}, "report.ERF", "R");
    ASSERT_EQ(a.status, 200u) << a.body;
    // The answer carries type, name and version in place of a storage address, since the file is
    // connected and not stored.
    EXPECT_EQ(a.body, field(u"report\bExternalReport.SalesAnalysis\b") + kVersionText);
    EXPECT_EQ(manager.kinds, std::vector<Guid>{host::kExternalReportKindId});
    EXPECT_TRUE(stored.empty());
    manager.failure = [] { throw backend::ExtMDException(u"not an external object"); };
    EXPECT_EQ(open({}, "report.erf").status, 403u);
}

// --- saveDocument --------------------------------------------------------------

TEST(DocumentFieldsTest, ItemsAreKeysAndValuesWithCaseInsensitiveKeys) {
    // Items are split at \f and key from value at \b. "flag" has no separator and gets an empty
    // value, "bad" has one too many and is dropped, and the second docType overwrites the first
    // although its case differs.
    const DocumentFieldMap fields = parseDocumentFields(u"DOCTYPE\btxt\fflag\fbad\ba\bb\fdocType\bgrl\fdata\b");
    EXPECT_EQ(fields.at(u"doctype"), u"grl") << "a later item replaces an earlier";
    EXPECT_EQ(fields.at(u"flag"), u"");
    EXPECT_EQ(fields.count(u"bad"), 0u) << "two separators: ignored";
    EXPECT_EQ(fields.at(u"Data"), u"");
}

TEST_F(DocumentCommandsTest, SaveDocumentWritesTextsInTheChosenEncoding) {
    // The answer is the file name, \b and the address, so without a name it starts with \b. The
    // utf-16 row needs its length of 6, as the text has zero bytes after the mark ff fe.
    // encodingEnum "OEM" beats the utf-16 filter and gives 8f for "П". In the last row nothing
    // after the blank line counts, or docType grl would be refused.
    const struct {
        std::u16string body;
        std::u16string answer;
        std::string bytes;
    } cases[] = {
        {u"docType\btxt\ffileName\bx.txt\fdata\bhi", u"x.txt\bqorib/tempstorage/chosen", "hi"},
        {u"docType\btxt\fselectedFilter\butf-16\fdata\bhi", u"\bqorib/tempstorage/chosen", std::string("\xff\xfeh\0i\0", 6)},
        {u"docType\btxt\fselectedFilter\butf-16\fencodingEnum\bOEM\flocale\bru-RU\fdata\b\u041f",
         u"\bqorib/tempstorage/chosen", "\x8f"},
        {u"docType\btxt\fselectedFilter\bANSI\fdata\b\u00e9", u"\bqorib/tempstorage/chosen", "\xe9"},
        {u"docType\btxt\fencodingName\bcp866\fdata\b\u041f", u"\bqorib/tempstorage/chosen", "\x8f"},
        {u"docType\btxt\fdata\bin\r\n\fformId\bx\r\n\r\nignored\fdocType\bgrl", u"\bqorib/tempstorage/chosen", "in"},
    };
    for (const auto& c : cases) {
        stored.clear();
        const Answer a = save(c.body);
        ASSERT_EQ(a.status, 200u) << field(c.body) << a.body;
        EXPECT_EQ(a.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(a.body, field(c.answer));
        EXPECT_EQ(stored, std::vector<std::string>{c.bytes}) << field(c.body);
    }
    // The last row sent formId "x": an id that cannot be read leaves the null owner and the text
    // is stored all the same.
    EXPECT_EQ(owners.back(), core::kNullGuid) << "a formId that is no UUID is not refused";
    save(u"docType\btxt\fformId\b" + WString::fromUtf8(kOwner) + u"\fdata\bx");
    EXPECT_EQ(owners.back(), owner);
    stored.clear();
    // The body is UTF-8, so "é" is c3 a9. Read as windows-1252 these are two characters, and each
    // takes two bytes in the stored UTF-8. With no encoding field a text is saved as UTF-8, unlike
    // openDocument, which falls back to windows-1252.
    EXPECT_EQ(save(u"docType\btxt\fdata\b\u00e9", {{"Content-Type", "text/plain; charset=windows-1252"}}).status, 200u);
    EXPECT_EQ(stored, std::vector<std::string>{"\xc3\x83\xc2\xa9"}) << "read in the request's charset";

    // Line ends reach a text only from a document: the request's lines are joined.
    TextDouble text;
    ProviderDouble provider;
    provider.object = &text;
    documents.namedObjects.entries["form/3"] = &provider;
    stored.clear();
    // An empty dataPath means the provider's own object. The text goes out with CRLF by default.
    save(u"docType\btxt\fdataKey\bform/3\fdataPath\b");
    // The separator is percent-encoded, because a raw line end in the request would be lost.
    save(u"docType\btxt\fdataKey\bform/3\fdataPath\b\flineSeparator\b%0A");
    save(u"docType\btxt\fdata\ba\nb");
    EXPECT_EQ(stored, (std::vector<std::string>{"a\r\nb", "a\nb", "ab"}));
}

TEST_F(DocumentCommandsTest, SaveDocumentRefusesRequestsItCannotServe) {
    // The rows cover a missing or unknown type, absent data, a key without an object, an
    // unreadable data type and an unknown encoding. For grl, grs and fmtd the plain text "hi" is
    // not a value they can be written from.
    const struct {
        std::u16string body;
        std::uint32_t status;
    } cases[] = {
        {u"data\bhi", 400},
        {u"docType\bpdf\fdata\bhi", 400},
        {u"docType\btxt", 400},
        {u"docType\btxt\fdataKey\bnone\fdataPath\b0", 400},
        {u"docType\btxt\fdata\bx\f#data\bnot-a-uuid", 400},
        {u"docType\bgrl\fdata\bhi", 400},
        {u"docType\bgrs\fdata\bhi", 400},
        {u"docType\bfmtd\fdata\bhi", 400},
        {u"docType\btxt\fencodingName\bno-such-encoding\fdata\bhi", 400},
    };
    for (const auto& c : cases) EXPECT_EQ(save(c.body).status, c.status) << field(c.body);
    EXPECT_EQ(call("GET", "/qorib/saveDocument").status, 405u);
    EXPECT_TRUE(stored.empty());
    EXPECT_TRUE(documents.stateWrites.empty());
    // Set after the other cases, since it would turn all of them into 403.
    documents.valid = false;
    EXPECT_EQ(save(u"docType\btxt\fdata\bhi").status, 403u);
}

TEST_F(DocumentCommandsTest, SaveDocumentListsTheFilesOfAFormattedDocument) {
    FormattedDouble document;
    ProviderDouble provider;
    provider.object = static_cast<host::IFormattedDocument*>(&document);
    documents.namedObjects.entries["form/1"] = &provider;
    // The part common to all rows; each adds its options behind it, starting with \f.
    const std::u16string reference = u"docType\bfmtd\fdataKey\bform/1\fdataPath\b";
    // With fse the client's folder is kept and pictures go into a folder named after the file:
    // C:\docs\Report.html gives C:\docs\Report\image1.png. Without it only bare names are listed.
    // The format comes from format or selectedFilter, a missing name becomes "FormattedDocument",
    // and ansitxt gets the flag false even with fse.
    const struct {
        std::u16string options;
        std::u16string answer;
        std::int32_t format;
        bool flag;
    } cases[] = {
        {u"\ffileName\bC:\\docs\\Report.html\fselectedFilter\bHTML\ffse",
         u"C:\\docs\\Report.html\bqorib/tempstorage/chosen\fC:\\docs\\Report\\image1.png\bqorib/tempstorage/"
         u"chosen\fC:\\docs\\Report\\image2.png\bqorib/tempstorage/chosen",
         host::kFormattedDocumentHtml, true},
        {u"\ffileName\bC:\\docs\\Report.html\fformat\bhtml",
         u"Report.html\bqorib/tempstorage/chosen\fimage1.png\bqorib/tempstorage/chosen\fimage2.png\bqorib/"
         u"tempstorage/chosen",
         host::kFormattedDocumentHtml, false},
        {u"\fformat\bpdf\ffse", u"FormattedDocument\bqorib/tempstorage/chosen", host::kFormattedDocumentPdf, true},
        {u"\fformat\bansitxt\ffse\ffileName\bn.txt", u"n.txt\bqorib/tempstorage/chosen",
         host::kFormattedDocumentAnsiText, false},
    };
    for (const auto& c : cases) {
        const Answer a = save(reference + c.options);
        ASSERT_EQ(a.status, 200u) << field(c.options) << a.body;
        EXPECT_EQ(a.body, field(c.answer)) << field(c.options);
        EXPECT_EQ(document.formats.back(), c.format);
        EXPECT_EQ(document.flags.back(), c.flag);
    }
    // The document is given the name without folder and extension: "Report" from
    // C:\docs\Report.html.
    EXPECT_EQ(document.names[0], "Report");
    EXPECT_EQ(save(reference + u"\fformat\brtf").status, 400u);
    EXPECT_EQ(provider.attached, &documents);

    stored.clear();
    // The key leads to a formatted document, which is no text, so success and the stored "inline"
    // show that the reference was not used.
    EXPECT_EQ(save(u"docType\btxt\fdata\binline\fdataKey\bform/1\fdataPath\b").status, 200u);
    EXPECT_EQ(stored, std::vector<std::string>{"inline"}) << "inline data wins";
}

// --- document data ---------------------------------------------------------------

TEST_F(DocumentCommandsTest, ResolveDocumentDataWalksTheIndexPath) {
    TestObject<core::IUnknown> leaf;
    NodeDouble child;
    child.children = {&leaf};
    TestObject<core::IUnknown> plain;
    NodeDouble root;
    // Child 0 is a plain object without children of its own and child 1 is a node, so one tree
    // serves both a path that goes through and one that gets stuck.
    root.children = {&plain, static_cast<host::IContextObject*>(&child)};
    ProviderDouble provider;
    provider.object = static_cast<host::IContextObject*>(&root);
    documents.namedObjects.entries["form/2"] = &provider;

    // A missing dataPath finds nothing, while an empty one means the root itself. "1 0" goes to
    // child 1 and then to its child 0, the leaf; "0 0" stops at the plain object, which cannot be
    // walked further.
    const struct {
        std::u16string fields;
        bool found;
        core::IUnknown* value;
    } cases[] = {
        {u"dataKey\bform/2", false, nullptr},
        {u"dataKey\bform/2\fdataPath\b", true, static_cast<host::IContextObject*>(&root)},
        {u"dataKey\bform/2\fdataPath\b1 0", true, &leaf},
        {u"dataKey\bform/2\fdataPath\b0 0", false, nullptr},
        {u"dataKey\bform/9\fdataPath\b0", false, nullptr},
        {u"dataPath\b0", false, nullptr},
    };
    NoInfoBaseRequestContext context;
    for (const auto& c : cases) {
        host::Value value;
        EXPECT_EQ(resolveDocumentData(&context, &documents, parseDocumentFields(c.fields), value), c.found)
            << field(c.fields);
        if (c.found) {
            ComPtr<core::IUnknown> expected;
            // Pointers to different interfaces of one object may differ, but COM gives the same
            // IUnknown for each of them. Both sides are therefore brought to IUnknown before
            // comparing.
            c.value->queryInterface(core::IUnknown::iid, expected.putVoid());
            ComPtr<core::IUnknown> got;
            // If no object was found, got stays null and the comparison fails instead of the test
            // crashing.
            if (value.object()) value.object()->queryInterface(core::IUnknown::iid, got.putVoid());
            EXPECT_EQ(got.get(), expected.get()) << field(c.fields);
        }
    }
}

TEST(InlineDocumentDataTest, DataWithoutTypeIsItsTextAndAnUnknownTypeLeavesTheValue) {
    NoInfoBaseRequestContext context;
    host::Value value;
    // Without a data item the function reports false, which leaves room for a reference by
    // dataKey.
    EXPECT_FALSE(readInlineDocumentData(&context, parseDocumentFields(u"dataKey\bx"), value));
    EXPECT_TRUE(readInlineDocumentData(&context, parseDocumentFields(u"data\bhello"), value));
    WString text;
    EXPECT_TRUE(value.getText(text));
    EXPECT_EQ(text, u"hello");
    // The same value is passed again, still holding "hello". A type that is no UUID returns true
    // yet writes nothing, so callers can't take true as proof that the value was set.
    EXPECT_TRUE(readInlineDocumentData(&context, parseDocumentFields(u"data\b{}\f#data\bnot-a-uuid"), value));
    EXPECT_TRUE(value.getText(text)) << "left as it was";
}

}  // namespace

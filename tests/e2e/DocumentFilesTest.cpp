// Opening files as documents, saving documents as files and connecting
// external reports, over real HTTP with curl as the client.
#include <gtest/gtest.h>

#include <regex>

#include "CurlClient.h"

namespace {

// Uploads files and posts field lists to the host through curl, then follows the addresses in the
// answers to check what was stored. Uploads go out as multipart forms and saves as raw bodies;
// both kinds of answer are split into fields, and an address found there is downloaded in the same
// session. Tests that save the content of a form must open that form first, since its reference is
// part of the request. The fixture logs in two users so that rights can be compared.
constexpr const char* kListForm = "3_e17f264a-0108-439b-8859-403f76d9148a_1";       // Products.ListForm
constexpr const char* kDashboardForm = "0_5b8e3c1d-94a7-4f26-b0d3-7e1a2c6f48b9_1";  // Products.Dashboard

// The fields of an answer line (separated by U+0008) or of a list entry.
std::vector<std::string> fieldsOf(const std::string& text, char separator = '\b') {
    // Empty pieces are kept, so a text with n separators gives n + 1 fields and an empty text
    // gives one empty field. At the last piece end is npos, and substr cuts the oversized count
    // down to the rest of the text.
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        fields.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return fields;
        start = end + 1;
    }
}

class DocumentFilesTest : public CurlSessionTest {
protected:
    void SetUp() override {
        CurlSessionTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the logins would still be tried.
        if (HasFatalFailure()) return;
        clerk_ = login("Clerk", "clerk");
        administrator_ = login("Administrator", "admin");
    }

    // Each extra field is a name=value pair and is sent ahead of the file part. The file argument
    // may carry a suffix such as ;filename=x.csv, which curl takes as the name to send instead of
    // the one on disk.
    CurlResult open(const std::string& session, const std::string& file, std::vector<std::string> fields = {}) {
        std::vector<std::string> arguments;
        for (const std::string& f : fields) arguments.insert(arguments.end(), {"-F", f});
        arguments.insert(arguments.end(), {"-F", "file=@" + file, url("/qorib/openDocument")});
        return curl(session, arguments);
    }
    // The body travels through a file and --data-binary, so control characters and line breaks
    // reach the host unchanged. The counter gives each save of a test its own file.
    CurlResult save(const std::string& session, const std::string& body) {
        return curl(session, {"--data-binary", "@" + writeFile("save-" + std::to_string(++saves_), body),
                              url("/qorib/saveDocument")});
    }
    // Addresses in the answers have no leading slash, so it is added here. The status is checked
    // with EXPECT because ASSERT cannot be used in a function that returns a value.
    std::string download(const std::string& session, const std::string& address) {
        const CurlResult file = curl(session, {url("/" + address)});
        EXPECT_EQ(file.status, 200) << address << file.headers;
        return file.body;
    }
    static std::string sample(const std::string& path) {
        return (fs::path(ZORV_SOURCE_DIR) / "samples/demo" / path).string();
    }

    std::string clerk_, administrator_;
    int saves_ = 0;
};

TEST_F(DocumentFilesTest, ATextFileOpensIntoTheTemporaryStorage) {
    const CurlResult opened = open(clerk_, writeFile("notes.csv", "code;name\r\nP-001;Chair\r\n"));
    ASSERT_EQ(opened.status, 200) << opened.headers << opened.body;
    EXPECT_EQ(opened.header("Content-Type"), "text/html; charset=utf-8");
    // A text answers with four fields: kind, storage address, file name and encoding. The address
    // is what download takes, and the bytes must come back with their CRLF line ends.
    const auto fields = fieldsOf(opened.body);
    ASSERT_EQ(fields.size(), 4u) << opened.body;
    EXPECT_EQ(fields[0], "txt");
    EXPECT_TRUE(std::regex_match(fields[1], std::regex("qorib/tempstorage/[0-9a-f-]{36}"))) << fields[1];
    EXPECT_EQ(fields[2], "notes.csv");
    EXPECT_EQ(fields[3], "windows-1252");
    EXPECT_EQ(download(clerk_, fields[1]), "code;name\r\nP-001;Chair\r\n");

    const std::string plain = writeFile("plain.txt", "x");
    // The name sent by the client comes back escaped for HTML, as the answer is served as
    // text/html.
    EXPECT_EQ(fieldsOf(open(clerk_, plain + ";filename=<b>x.csv").body).at(2), "&lt;b&gt;x.csv");
    EXPECT_EQ(open(clerk_, plain, {"docType=pdf"}).status, 400);
    // Both encoding fields are given and contradict each other; encodingEnum wins over
    // encodingName.
    EXPECT_EQ(fieldsOf(open(clerk_, plain, {"encodingEnum=UTF8", "encodingName=cp866"}).body).at(3), "utf-8");
    // The name contains U+0008, the separator of the answer line, and would split into two fields
    // there, so the upload is refused.
    EXPECT_EQ(open(clerk_, plain + ";filename=a\bb.txt").status, 400);
}

TEST_F(DocumentFilesTest, DocumentFilesOpenAsTheirObjects) {
    // These kinds answer with three fields, without the encoding that a text has. The name is the
    // last path component, for example flow.grs.
    const struct {
        const char* file;
        const char* kind;
    } cases[] = {
        {"documents/flow.grs", "grs"},
        {"documents/regions.geo", "geoscheme"},
        {"infobase/files/logo.png", "image"},
    };
    for (const auto& c : cases) {
        const CurlResult opened = open(clerk_, sample(c.file));
        ASSERT_EQ(opened.status, 200) << c.file << opened.body;
        const auto fields = fieldsOf(opened.body);
        ASSERT_EQ(fields.size(), 3u) << opened.body;
        EXPECT_EQ(fields[0], c.kind);
        EXPECT_EQ(fields[2], fs::path(c.file).filename().string());
    }
    const CurlResult xlsx = open(clerk_, writeFile("data.bin", "PK"), {"docType=XLSX"});
    EXPECT_NE(xlsx.status, 200) << "the platform reads no xlsx";
    // The extension promises a picture but the content is none, which must give 400 rather than a
    // stored file.
    const CurlResult notPicture = open(clerk_, writeFile("broken.png", "not a picture"));
    EXPECT_EQ(notPicture.status, 400) << notPicture.body;
}

TEST_F(DocumentFilesTest, SavedTextsDownloadInTheirEncoding) {
    // A save request is a list of entries separated by form feeds, each a name and a value
    // separated by U+0008.
    const CurlResult saved = save(clerk_, "docType\btxt\ffileName\bx.txt\fselectedFilter\butf-16\fdata\bhello");
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.header("Content-Type"), "text/plain; charset=utf-8");
    const auto fields = fieldsOf(saved.body);
    ASSERT_EQ(fields.size(), 2u) << saved.body;
    EXPECT_EQ(fields[0], "x.txt");
    // The length is given because the literal holds null bytes: two for the byte order mark and
    // two for each of the five letters make 12.
    EXPECT_EQ(download(clerk_, fields[1]), std::string("\xff\xfeh\0e\0l\0l\0o\0", 12));

    const std::string formRef = openForm(clerk_, kListForm);
    // Starts with a form feed so that it can follow other entries, and ends right after the
    // separator so that the caller appends the item number.
    const std::string byReference = "\fdataKey\b" + formRef + "\fdataPath\b";
    // With inline data and a form reference in one request, the inline data is what gets saved.
    const CurlResult both = save(clerk_, "docType\btxt\fdata\binline" + byReference + "2");
    ASSERT_EQ(both.status, 200) << both.body;
    EXPECT_EQ(download(clerk_, fieldsOf(both.body).at(1)), "inline");
    EXPECT_EQ(save(clerk_, "docType\bgrl" + byReference + "2").status, 417);
    // The identifier is freshly made, so nothing can have been stored under it, and the inline
    // data beside it does not rescue the request.
    EXPECT_EQ(save(clerk_, "docType\btxt\fdata\b{}\f#data\b" + core::to_string(core::create_UUID()).toUtf8()).status,
              400);

    // The reference that gave 417 above now succeeds, with a file name and the csv filter added.
    // Finding a product code in the download shows that the rows of the list were written.
    const CurlResult sheet = save(clerk_, "docType\bgrl\ffileName\bprices\fselectedFilter\bcsv" + byReference + "2");
    ASSERT_EQ(sheet.status, 200) << sheet.body;
    const auto sheetFields = fieldsOf(sheet.body);
    ASSERT_EQ(sheetFields.size(), 2u) << sheet.body;
    EXPECT_NE(download(clerk_, sheetFields[1]).find("P-001"), std::string::npos);
}

TEST_F(DocumentFilesTest, TheDashboardsFormattedDocumentSavesAsPdf) {
    const std::string formRef = openForm(clerk_, kDashboardForm);
    // Leaves out the format, so each save below adds its own to the same item of the open form.
    const std::string reference = "docType\bfmtd\fdataKey\b" + formRef + "\fdataPath\b3";
    EXPECT_EQ(save(clerk_, reference + "\fformat\brtf").status, 400);
    const CurlResult pdf = save(clerk_, reference + "\ffileName\bsummary.pdf\fformat\bpdf");
    ASSERT_EQ(pdf.status, 200) << pdf.body;
    const auto fields = fieldsOf(pdf.body);
    ASSERT_EQ(fields.size(), 2u) << pdf.body;
    EXPECT_EQ(fields[0], "summary.pdf");
    EXPECT_EQ(download(clerk_, fields[1]).rfind("%PDF-", 0), 0u);

    // The closing fse entry has no value. With it the answer is a list: form feeds separate the
    // files, and U+0008 separates the fields of each.
    const CurlResult html = save(clerk_, reference + "\ffileName\bC:\\docs\\summary.html\fformat\bhtml\ffse");
    ASSERT_EQ(html.status, 200) << html.body;
    const auto entries = fieldsOf(html.body, '\f');
    ASSERT_GE(entries.size(), 2u) << html.body;
    EXPECT_EQ(fieldsOf(entries[0]).at(0), "C:\\docs\\summary.html");
    // Further files go into a folder named after the document without its extension, so
    // summary.html puts them under C:\docs\summary\.
    EXPECT_EQ(fieldsOf(entries[1]).at(0).rfind("C:\\docs\\summary\\", 0), 0u) << entries[1];

    // Round trip: the scheme is saved from the form, downloaded, written to disk and uploaded
    // again, and must be recognised by its kind.
    const CurlResult scheme = save(clerk_, "docType\bgrs\ffileName\bflow.grs\fdataKey\b" + formRef + "\fdataPath\b1");
    ASSERT_EQ(scheme.status, 200) << scheme.body;
    const std::string written = writeFile("flow.grs", download(clerk_, fieldsOf(scheme.body).at(1)));
    EXPECT_EQ(fieldsOf(open(clerk_, written).body).at(0), "grs") << "a saved scheme opens again";
}

TEST_F(DocumentFilesTest, ExternalReportsConnectForUsersWithTheRight) {
    const std::string report = sample("external/SalesAnalysis.erf");
    const auto connect = [&](const std::string& session, const std::string& path) {
        return curl(session, {"-F", "file=@" + report, url(path)});
    };
    EXPECT_EQ(connect(clerk_, "/qorib/extmd/report").status, 403);
    // Both spellings are accepted, and the Location must repeat the one used in the request,
    // followed by the report's name and 40 hexadecimal digits.
    for (const char* path : {"/qorib/extmd/report", "/qorib/extmd/Report"}) {
        const CurlResult connected = connect(administrator_, path);
        ASSERT_EQ(connected.status, 201) << path << connected.headers << connected.body;
        EXPECT_TRUE(std::regex_match(connected.header("Location"),
                                     std::regex(std::string(path) + "/ExternalReport\\.SalesAnalysis/[0-9a-f]{40}\r?")))
            << connected.header("Location");
    }
    EXPECT_EQ(connect(administrator_, "/qorib/extmd").status, 404);
    // Without a form field curl sends a GET, which this address does not accept.
    EXPECT_EQ(curl(administrator_, {url("/qorib/extmd/report")}).status, 405);

    // The copy has an upper-case extension, and the file must still be taken for a report. This
    // way in needs the same right: the Administrator gets the report's name, the Clerk 403.
    const std::string upper = writeFile("report.ERF", readWhole(report));
    const CurlResult opened = open(administrator_, upper);
    ASSERT_EQ(opened.status, 200) << opened.body;
    const auto fields = fieldsOf(opened.body);
    ASSERT_EQ(fields.size(), 3u) << opened.body;
    EXPECT_EQ(fields[0], "report");
    EXPECT_EQ(fields[1], "ExternalReport.SalesAnalysis");
    EXPECT_EQ(open(clerk_, upper).status, 403);
}

}  // namespace

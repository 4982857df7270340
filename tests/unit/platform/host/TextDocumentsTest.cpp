// Text and formatted documents: creation by class id, their JSON forms and
// what they refuse, the temporary storage's round trip, the files of each
// format of a formatted document, and the demo dashboard's summary.
#include <gtest/gtest.h>

#include "BackendFixture.h"
#include "ChartServices.h"
#include "DemoInfoBase.h"
#include "DocumentJson.h"
#include "HostProcess.h"
#include "ManagedApplication.h"
#include "OpenForms.h"
#include "TextDocuments.h"
#include "core/Base64.h"
#include "core/Exception.h"
#include "core/Value.h"
#include "host/RequestServices.h"

namespace backend_test {
namespace {

using core::WString;

// Creates a platform object by class id and returns it through interface I. The ASSERT_ macros
// need a function returning void, so a failed creation is only recorded here, and callers test the
// pointer themselves where they need it.
template <class I>
ComPtr<I> created(const Guid& clsid) {
    ComPtr<I> object;
    EXPECT_EQ(host::createPlatformObject(clsid, I::iid, object.putVoid()), core::kOk);
    return object;
}

std::string contentOf(const ComPtr<core::IUnknown>& file) {
    const auto stream = core::query<core::IRandomAccessStream>(file.get());
    // Also a plain EXPECT, for the same reason as in created(); the next line returns early so
    // that a missing stream is not dereferenced.
    EXPECT_TRUE(stream);
    if (!stream) return {};
    // A saved file has to come back standing at its start. This is checked before read_all, which
    // moves the position.
    EXPECT_EQ(stream->position(), 0u);
    return core::read_all(stream.get());
}

// Loading the text raises core::IllegalArgumentException.
bool refused(host::IJsonDocument* document, const std::string& json) {
    // Only core::IllegalArgumentException counts as a refusal. Another exception type leaves the
    // function and fails the calling test, so a crash in parsing cannot pass for a refusal.
    try {
        document->loadJson(core::NString(json));
    } catch (const core::IllegalArgumentException&) {
        return true;
    }
    return false;
}

TEST(TextDocument, LoadsItsJsonFormAndSurvivesTheStorage) {
    const auto document = created<host::ITextDocument>(host::kTextDocumentClsid);
    ASSERT_TRUE(document);
    const auto json = core::query<host::IJsonDocument>(document.get());
    ASSERT_TRUE(json);
    // In the raw literal \n stays a backslash and a letter, which the JSON reader decodes; in the
    // expected text the compiler has already made it a line feed.
    json->loadJson(R"({"text": "Привет\nworld"})");
    EXPECT_EQ(document->getText(), u"Привет\nworld");
    // In order: no JSON at all, an array in place of the object, a text of the wrong type, an
    // unknown member beside a valid text, and the text missing.
    for (const char* wrong : {"text", "[]", R"({"text": 1})", R"({"text": "a", "more": 1})", "{}"})
        EXPECT_TRUE(refused(json.get(), wrong)) << wrong;
    // The text may be replaced only once the whole form has been accepted. A loader that stored as
    // it parsed would hold "a" here, from the form with the extra member.
    EXPECT_EQ(document->getText(), u"Привет\nworld") << "a refused text leaves the document";

    // read_stored_value gets nothing but the kind and the bytes, so the kinds are registered
    // before it is asked to rebuild the document.
    host::registerTextDocumentValueKinds();
    const auto storable = core::query<core::IStorableValue>(document.get());
    ASSERT_TRUE(storable);
    const auto read = core::query<host::ITextDocument>(
        core::read_stored_value(storable->storageKind(), storable->serialize()).get());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getText(), u"Привет\nworld");
}

// Gives each test a document of four paragraphs: a heading, a line of mixed runs, a picture and a
// closing line. The expected texts below follow from this content, so a change here changes them
// all.
class FormattedDocumentTest : public ::testing::Test {
protected:
    // The picture is made in the initializer list because the JSON in the body embeds it in
    // Base64. The drawing callback paints nothing: the tests compare the bytes, not the image.
    FormattedDocumentTest() : png(host::drawPngPicture(3, 2, [](cairo_t*) {})) {
        document = created<host::IFormattedDocument>(host::kFormattedDocumentClsid);
        json = core::query<host::IJsonDocument>(document.get());
        json->loadJson(R"({"paragraphs": [
            {"heading": true, "runs": [{"text": "Report"}]},
            {"runs": [{"text": "a <b> & \"c\" "}, {"text": "bold", "bold": true}, {"text": "it", "italic": true},
                      {"text": "red", "color": "#FF0000"}, {"text": " caf\u00e9 \u0416"}]},
            {"picture": ")" + core::encode_base64(png) + R"("},
            {"runs": [{"text": "end"}]}]})");
    }

    // The main file of a save, and the extra files in `extra`.
    std::string saved(std::int32_t format, bool flag, std::vector<host::DocumentFile>* extra = nullptr) {
        ComPtr<core::IUnknown> main;
        std::vector<host::DocumentFile> files;
        // The title given here, "Q3 report", becomes the folder name of the extra files in the
        // HTML test; its blank is what shows the difference between a file name and an address.
        document->save(main, format, flag, u"Q3 report", files);
        // A caller that passes no vector states that the save makes no extra files, and this is
        // checked for it.
        if (extra) *extra = files;
        else EXPECT_TRUE(files.empty());
        return contentOf(main);
    }

    std::string png;
    ComPtr<host::IFormattedDocument> document;
    ComPtr<host::IJsonDocument> json;
};

TEST_F(FormattedDocumentTest, TextFormatsJoinParagraphsWithLineEnds) {
    // Runs are joined with nothing between them, hence "bolditred". The picture paragraph adds
    // neither text nor an empty line, so four paragraphs give three lines.
    const std::string text = "Report\r\na <b> & \"c\" bolditred caf";
    EXPECT_EQ(saved(host::kFormattedDocumentText, false), text + "\xC3\xA9 \xD0\x96\r\nend");
    // In the single-byte form é is the byte E9, while Ж has no place in the code page and becomes
    // a question mark.
    EXPECT_EQ(saved(host::kFormattedDocumentAnsiText, false), text + "\xE9 ?\r\nend") << "windows-1252";
}

TEST_F(FormattedDocumentTest, HtmlEscapesItsTextsAndWritesPicturesAsFilesOrData) {
    std::vector<host::DocumentFile> extra;
    const std::string page = saved(host::kFormattedDocumentHtml, true, &extra);
    EXPECT_NE(page.find("<h1>Report</h1>"), std::string::npos) << page;
    EXPECT_NE(page.find("a &lt;b&gt; &amp; &quot;c&quot; <b>bold</b><i>it</i>"), std::string::npos) << page;
    // The colour was loaded as #FF0000 and is written in lower case.
    EXPECT_NE(page.find("<span style=\"color:#ff0000\">red</span>"), std::string::npos) << page;
    // The loaded text holds "<b> &" literally, so finding it would mean raw text in the page. The
    // real bold tag is followed by "bold" and does not match.
    EXPECT_EQ(page.find("<b> &"), std::string::npos) << "no text stands unescaped";
    // The address in the page escapes the blank as %20, while the name of the extra file checked
    // below keeps the blank.
    EXPECT_NE(page.find("<img src=\"Q3%20report_files/image1.png\""), std::string::npos) << page;
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(extra[0].name, u"Q3 report_files/image1.png");
    EXPECT_EQ(contentOf(ComPtr<core::IUnknown>(extra[0].file.get())), png);

    // With the flag off the same picture stands in the page as a data address, and saved() also
    // checks that no extra file was made.
    const std::string embedded = saved(host::kFormattedDocumentHtml, false);
    EXPECT_NE(embedded.find("<img src=\"data:image/png;base64," + core::encode_base64(png) + "\""), std::string::npos);
    EXPECT_EQ(embedded.find("_files/"), std::string::npos);
}

TEST_F(FormattedDocumentTest, PdfIsWrittenAndOtherFormatsAreRefused) {
    // The flag is on, yet saved() gets no vector: a PDF carries its picture inside and makes no
    // extra files.
    EXPECT_TRUE(saved(host::kFormattedDocumentPdf, true).starts_with("%PDF-"));
    ComPtr<core::IUnknown> main;
    std::vector<host::DocumentFile> files;
    for (std::int32_t format : {-1, 4, 99})
        EXPECT_THROW(document->save(main, format, false, u"x", files), core::IllegalArgumentException) << format;
}

TEST_F(FormattedDocumentTest, MalformedJsonIsRefusedAndTheStorageKeepsTheDocument) {
    const std::string notPng = core::encode_base64("GIF89a");
    // The cases go inwards: the outer object, the paragraph list, a paragraph, its runs, then the
    // picture. The last three are text that is not Base64, valid Base64 of bytes that are not a
    // PNG, and a paragraph with both a picture and runs.
    for (const std::string& wrong : std::vector<std::string>{
             "{", "[]", R"({"pages": []})", R"({"paragraphs": {}})", R"({"paragraphs": [1]})",
             R"({"paragraphs": [{"runs": [{"bold": true}]}]})", R"({"paragraphs": [{"runs": [{"text": "a", "bold": 1}]}]})",
             R"({"paragraphs": [{"runs": [{"text": "a", "color": "red"}]}]})",
             R"({"paragraphs": [{"runs": [{"text": "a", "size": 3}]}]})", R"({"paragraphs": [{"picture": "%%%"}]})",
             R"({"paragraphs": [{"picture": ")" + notPng + R"("}]})",
             R"({"paragraphs": [{"picture": ")" + core::encode_base64(png) + R"(", "runs": []}]})"})
        EXPECT_TRUE(refused(json.get(), wrong)) << wrong;

    // Taken with embedded pictures, so that one string covers the texts, the formatting and the
    // picture's bytes.
    const std::string before = saved(host::kFormattedDocumentHtml, false);
    host::registerTextDocumentValueKinds();
    const auto storable = core::query<core::IStorableValue>(document.get());
    ASSERT_TRUE(storable);
    const ComPtr<core::IUnknown> read = core::read_stored_value(storable->storageKind(), storable->serialize());
    // The fixture's document is replaced by the one read back, so the same saved() call now works
    // on the restored object.
    document = core::query<host::IFormattedDocument>(read.get());
    ASSERT_TRUE(document);
    EXPECT_EQ(saved(host::kFormattedDocumentHtml, false), before);
}

TEST(DashboardSummary, TheOpenDashboardAnswersItsSummaryAsChildThree) {
    // Kept so that the last line can put it back; the process set current below is a local object
    // and must not stay current after the test.
    core::RODE_Process* const previous = core::current_process();
    host::HostProcess process;
    process.registerPlatformServices();
    core::set_current_process(&process);
    TemporaryDirectory directory;
    demoinfobase::copyTo(directory.path());
    {
        // The inner block releases the connection, the application and the form while this process
        // is still current and the temporary directory still exists.
        const auto connection = FileInfoBaseConnection::create(FileInfoBase::open(directory.string()));
        const auto target = core::query<host::ICallTarget>(
            process.queryService<host::ICallTargetService>()->getCallTarget(connection.get()).get());
        const auto application = core::query<host::IManagedApplication>(target->getManagedApplication().get());
        host::LogFormCreateParam param;
        param.formName = u"Products.Dashboard";
        ComPtr<core::IUnknown> form;
        host::FormResult result;
        application->createForm(form, param, result);
        const auto context = core::query<host::IContextObject>(form.get());
        ASSERT_TRUE(context);
        const auto summary = core::query<host::IFormattedDocument>(context->getChild(3).get());
        ASSERT_TRUE(summary);
        ComPtr<core::IUnknown> main;
        std::vector<host::DocumentFile> files;
        summary->save(main, host::kFormattedDocumentHtml, true, u"Summary", files);
        EXPECT_NE(contentOf(main).find("<h1>Sales summary</h1>"), std::string::npos);
        ASSERT_EQ(files.size(), 1u);
        // The folder takes its name from the title passed to save, "Summary", as in the HTML test
        // above.
        EXPECT_EQ(files[0].name, u"Summary_files/image1.png");
        // The picture must come out byte for byte as it lies in the demo files, not drawn or
        // encoded anew.
        std::ifstream picture(demoinfobase::directory() / "pictures/create.png", std::ios::binary);
        EXPECT_EQ(contentOf(ComPtr<core::IUnknown>(files[0].file.get())),
                  std::string(std::istreambuf_iterator<char>(picture), std::istreambuf_iterator<char>()));
    }
    core::set_current_process(previous);
}

}  // namespace
}  // namespace backend_test

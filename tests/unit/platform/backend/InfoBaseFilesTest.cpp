// The files an infobase keeps for download: the configuration description's
// infobase files (seeded into the database), help pages and forms'
// pictures, the faults that refuse a description naming them, and how a
// connection finds each by its resource and segments.
#include <filesystem>
#include <fstream>
#include <optional>

#include "ApplicationConfigurationReader.h"
#include "BackendFixture.h"
#include "DemoInfoBase.h"

namespace backend_test {
namespace {

namespace fs = std::filesystem;
using backend::parseApplicationConfiguration;
using core::WString;

// Writes a small directory of files, describes them in JSON and checks how they get from there to
// a download. DescribedFilesTest creates the files; its parse() only reads a description, while
// open() also saves it and opens the infobase in that directory, which seeds the database. The
// tests then follow a file from the parsed configuration, through the refusals of wrong
// descriptions, to openInfoBaseFile() and the stored rows. Tests that open twice share the
// directory and so the database, which makes the order of their steps matter. The last test does
// the same lookups on a copy of the demo.
constexpr Guid kListForm = core::guid("11111111-2222-4333-8444-555555555901");
// The SHA-256 of "abc", in hexadecimal.
constexpr std::u16string_view kDigestOfAbc = u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Binary mode keeps the bytes exactly as given, which the digest and byte comparisons rely on. The
// stream is a temporary, so it is flushed and closed when the statement ends and the file is
// complete on return. An existing file is replaced.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A description of a catalog Items with a list form; `files`, `pages` and
// `picture` are the texts of the members "infobaseFiles", "helpPages" and of
// the Add button's "picture".
std::string description(const std::string& files = "[]", const std::string& pages = "[]",
                        const std::string& picture = R"("pictures/add.png")") {
    // The parameters are raw JSON, so a text needs its own quotes, as the default picture has, and
    // a case can pass `true` instead. The form's id repeats kListForm, by which a test later asks
    // for the picture. Remove and the group Bar have no picture and serve as the counterexamples.
    return R"({"name": "Shop", "versionCode": 1, "types": [
  {"id": "11111111-2222-4333-8444-555555555801", "kind": "catalog", "name": "Items", "presentation": {"en": "Items"},
   "attributes": ["Code"]}],
 "forms": [{"id": "11111111-2222-4333-8444-555555555901", "name": "Items.ListForm", "owner": "Items", "kind": "list",
   "title": {"en": "Items"}, "elements": [{"name": "Bar", "kind": "group", "children": [
     {"name": "Add", "kind": "button", "picture": )" +
           picture + R"(}, {"name": "Remove", "kind": "button"}]}]}],
 "infobaseFiles": )" + files + R"(, "helpPages": )" + pages + "}";
}

// The entries differ in what they leave out. The first states the number 7, the second has none
// and gets 8, and the third is of another kind, so its count starts at 1; it also lacks a MIME
// type and gets the default. Tests index the entries by position, so keep their order.
const std::string kFiles = R"([
  {"owner": "Items", "kind": "Pictures", "name": "logo.png", "number": 7, "mimeType": "image/png", "file": "files/logo.png"},
  {"owner": "Items", "kind": "Pictures", "name": "abc.txt", "mimeType": "text/plain", "file": "files/abc.txt"},
  {"owner": "Items", "kind": "Notes", "name": "raw.bin", "file": "files/raw.bin"}])";
// The brackets must stay the first and last characters: the case of a page given twice cuts them
// off to repeat the entry inside one array.
const std::string kPages = R"([{"name": "Start", "title": {"en": "Start here"}, "file": "help/start.html"}])";

// A directory holding the files the descriptions above name.
class DescribedFilesTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so a test may overwrite these files
    // without affecting another.
    DescribedFilesTest() {
        writeFile(directory.path() / "files/logo.png", "\x89PNG logo");
        writeFile(directory.path() / "files/abc.txt", "abc");
        // The length is given because the first byte is zero; without it the string would end
        // there and the file would be empty. It shows that file contents are handled as bytes, not
        // as C strings.
        writeFile(directory.path() / "files/raw.bin", std::string("\0\1\2", 3));
        writeFile(directory.path() / "help/start.html", "<html><body>Start</body></html>");
        writeFile(directory.path() / "pictures/add.png", "\x89PNG add");
    }
    // The paths in a description are relative to the directory of this file, where the constructor
    // has put the files.
    std::string configurationPath() const { return (directory.path() / FileInfoBase::kConfigurationFileName).string(); }
    // Takes the text directly and writes no configuration file; the path only tells the reader
    // where the named files lie.
    std::shared_ptr<const host::ApplicationConfiguration> parse(const std::string& text) const {
        return parseApplicationConfiguration(text, configurationPath());
    }
    // A new connection to the directory's infobase, of the description.
    ComPtr<FileInfoBaseConnection> open(const std::string& text) {
        // The description has to be on disk before the infobase is opened, since open() is given
        // only the directory. The temporary stream is closed at the end of this statement, so the
        // next one finds the whole text.
        std::ofstream(configurationPath(), std::ios::trunc) << text;
        return FileInfoBaseConnection::create(FileInfoBase::open(directory.string()));
    }

    // Built before the constructor's body runs, which already writes into it. It outlives the
    // connections held in a test's body.
    TemporaryDirectory directory;
};

TEST_F(DescribedFilesTest, TheReaderKeepsTheFilesWithTheirBytes) {
    const auto configuration = parse(description(kFiles, kPages));
    ASSERT_EQ(configuration->infoBaseFiles.size(), 3u);
    const host::InfoBaseFileDescription& logo = configuration->infoBaseFiles[0];
    EXPECT_EQ(logo.owner, u"Items");
    EXPECT_EQ(logo.kind, u"Pictures");
    EXPECT_EQ(logo.name, u"logo.png");
    EXPECT_EQ(logo.number, 7);
    EXPECT_EQ(logo.mimeType, u"image/png");
    EXPECT_EQ(logo.file.path, u"files/logo.png");
    // The reader loads the contents while it parses, so the configuration holds the bytes and not
    // just the path.
    EXPECT_EQ(logo.file.bytes, "\x89PNG logo");
    EXPECT_EQ(configuration->infoBaseFiles[1].number, 8) << "the next after the largest of its owner and kind";
    EXPECT_EQ(configuration->infoBaseFiles[2].number, 1) << "the first of its kind";
    // The default for an entry without "mimeType".
    EXPECT_EQ(configuration->infoBaseFiles[2].mimeType, u"application/octet-stream");
    EXPECT_EQ(configuration->infoBaseFiles[2].file.bytes, std::string("\0\1\2", 3));

    ASSERT_EQ(configuration->helpPages.size(), 1u);
    EXPECT_EQ(configuration->helpPages[0].name, u"Start");
    EXPECT_EQ(host::textInLanguage(configuration->helpPages[0].titles, u"en"), u"Start here");
    EXPECT_EQ(configuration->helpPages[0].file.bytes, "<html><body>Start</body></html>");

    const host::FormElementDescription& bar = configuration->forms.at(0).elements.at(0);
    // `picture` may be empty, so it is asserted before it is dereferenced. at() is used for the
    // first access so that a missing element raises an exception instead of reading past the end.
    ASSERT_TRUE(bar.children.at(0).picture);
    EXPECT_EQ(bar.children[0].picture->bytes, "\x89PNG add");
    EXPECT_FALSE(bar.children.at(1).picture);
}

TEST_F(DescribedFilesTest, DescriptionsNamingFilesWronglyAreRefusedWithTheirFault) {
    // A directory whose name looks like a picture: the path exists and lies inside, so only the
    // check for a regular file can refuse it.
    fs::create_directories(directory.path() / "files/folder.png");
    // The added members follow the valid ones, and the later of two equal names counts. A null in
    // place of "owner" is reported as a missing member, so this also serves for leaving one out.
    const auto withFile = [](const std::string& members) {
        return description(R"([{"owner": "Items", "kind": "Pictures", "name": "a.png", "file": "files/logo.png")" +
                           members + "}]");
    };
    const auto withPage = [](const std::string& members) {
        return description("[]", R"([{"name": "Start", "file": "help/start.html")" + members + "}]");
    };
    // The outside paths name files this test never creates, yet the expected fault is about the
    // path and not about a missing file. "files/../../outside.txt" goes down one step and up two,
    // so it ends outside although it starts inside. Elements are counted through the levels: Bar
    // is element 1 and its first child Add is element 2, the position expected for the absolute
    // picture path.
    const struct {
        const char* name;
        std::string text;
        const char* mentions;
    } cases[] = {
        {"absolute path", withFile(R"(, "file": "/etc/hostname")"),
         "infobase file 1: the file \"/etc/hostname\" must be a path inside the description's directory"},
        {"a step up", withFile(R"(, "file": "../outside.txt")"), "the file \"../outside.txt\" must be a path inside"},
        {"a step up inside", withFile(R"(, "file": "files/../../outside.txt")"), "must be a path inside"},
        {"missing file", withFile(R"(, "file": "files/none.png")"), "the file \"files/none.png\" does not exist"},
        {"a directory", withFile(R"(, "file": "files/folder.png")"), "the file \"files/folder.png\" is not a regular file"},
        {"empty path", withFile(R"(, "file": "")"), "the member \"file\" is empty"},
        {"files not an array", description("{}"), "the member \"infobaseFiles\" must be an array"},
        {"file not an object", description("[1]"), "infobase file 1: an infobase file must be a JSON object"},
        {"path not a text", withFile(R"(, "file": 5)"), "the member \"file\" must be a string"},
        {"number not a number", withFile(R"(, "number": "one")"), "the member \"number\" must be a positive whole number"},
        {"number zero", withFile(R"(, "number": 0)"), "the member \"number\" must be a positive whole number"},
        {"owner missing", withFile(R"(, "owner": null)"), "the member \"owner\" is missing"},
        {"owner unknown", withFile(R"(, "owner": "Nobody")"), "the owner \"Nobody\" is no type of the configuration"},
        {"MIME type with a space", withFile(R"(, "mimeType": "image png")"), "must be a MIME type \"type/subtype\""},
        {"MIME type with a line break", withFile(R"(, "mimeType": "text/plain\r\nX: y")"), "must be a MIME type"},
        {"unknown member", withFile(R"(, "size": 3)"), "the member \"size\" is not known"},
        {"name given twice",
         description(R"([{"owner": "Items", "kind": "K", "name": "a", "file": "files/abc.txt"},
                         {"owner": "Items", "kind": "K", "name": "a", "file": "files/abc.txt"}])"),
         "infobase file 2: the name \"a\" is given twice"},
        {"number given twice",
         description(R"([{"owner": "Items", "kind": "K", "name": "a", "file": "files/abc.txt", "number": 2},
                         {"owner": "Items", "kind": "K", "name": "b", "file": "files/abc.txt", "number": 2}])"),
         "infobase file 2: the number 2 is given twice"},
        {"pages not an array", description("[]", R"("help")"), "the member \"helpPages\" must be an array"},
        {"page path a step up", withPage(R"(, "file": "../configuration.json")"), "help page 1: the file \"../configuration.json\" must be"},
        {"page missing file", withPage(R"(, "file": "help/none.html")"), "does not exist"},
        {"page name missing", withPage(R"(, "name": null)"), "help page 1: the member \"name\" is missing"},
        {"page title without English", withPage(R"(, "title": {"ru": "x"})"), "the title has no English"},
        {"page name given twice", description("[]", "[" + kPages.substr(1, kPages.size() - 2) + "," +
                                                        kPages.substr(1, kPages.size() - 2) + "]"),
         "help page 2: the name \"Start\" is given twice"},
        {"picture of another kind", description("[]", "[]", R"("files/abc.txt")"),
         "the picture \"files/abc.txt\" is none of a .png, .gif, .jpg, .jpeg or .svg file"},
        {"picture absolute", description("[]", "[]", R"("/tmp/add.png")"), "element 2: the file \"/tmp/add.png\" must be"},
        {"picture missing", description("[]", "[]", R"("pictures/none.png")"), "does not exist"},
        {"picture not a text", description("[]", "[]", "true"), "the member \"picture\" must be a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WString fault;
        // A wrong description is refused as a whole: parse() raises the exception and returns no
        // configuration.
        EXPECT_EQ(codeRaised<backend::InfoBaseException>([&] { parse(c.text); }, &fault), 7);
        EXPECT_NE(fault.toUtf8().find(c.mentions), std::string::npos) << fault.toUtf8();
    }
}

// What a successful download should deliver. The contents are a std::string so that they can hold
// zero bytes; the other members point to literals. An empty charset means that none is given, as
// for the picture and the raw file here.
struct Expected {
    const char* name;
    const char16_t* mimeType;
    const char16_t* charset;
    const char* disposition;
    std::string bytes;
};

TEST_F(DescribedFilesTest, AConnectionFindsEachFileByItsResourceAndSegments) {
    const auto connection = open(description(kFiles, kPages));
    const Expected logo{"logo.png", u"image/png", u"", "attachment", "\x89PNG logo"};
    // The charset is not in the description: the files with a text type are expected to come with
    // utf-8.
    const Expected abc{"abc.txt", u"text/plain", u"utf-8", "attachment", "abc"};
    const Expected raw{"raw.bin", u"application/octet-stream", u"", "attachment", std::string("\0\1\2", 3)};
    // The download is named after the file, start.html, although the page is asked for by its
    // name, Start. Pages and form pictures are inline, while the files under "data" are
    // attachments.
    const Expected page{"start.html", u"text/html", u"utf-8", "inline", "<html><body>Start</body></html>"};
    const Expected add{"add.png", u"image/png", u"", "inline", "\x89PNG add"};
    // Under "data", three segments are owner, kind and name, and four are owner, kind, the word
    // "number" and the number. The number is read as a decimal, so "0007" finds 7, while "7a",
    // "-7", an empty text and twenty nines, too large for 64 bits, find nothing. Names of files
    // and help pages must match in case; form and button names need not, and a form can also be
    // given by its id. A segment too many or too few finds nothing.
    const struct {
        const char16_t* resource;
        std::vector<WString> segments;
        // Empty where the lookup must fail; `found` then also serves as the expected result of the
        // call.
        std::optional<Expected> found;
    } cases[] = {
        {u"data", {u"Items", u"Pictures", u"logo.png"}, logo},
        {u"data", {u"Items", u"Pictures", u"number", u"7"}, logo},
        {u"data", {u"Items", u"Pictures", u"number", u"0007"}, logo},
        {u"data", {u"Items", u"Pictures", u"abc.txt"}, abc},
        {u"data", {u"Items", u"Notes", u"number", u"1"}, raw},
        {u"data", {u"Items", u"Pictures", u"LOGO.png"}, std::nullopt},
        {u"data", {u"Items", u"Notes", u"logo.png"}, std::nullopt},
        {u"data", {u"Other", u"Pictures", u"logo.png"}, std::nullopt},
        {u"data", {u"Items", u"Pictures", u"number", u"9"}, std::nullopt},
        {u"data", {u"Items", u"Pictures", u"number", u"7a"}, std::nullopt},
        {u"data", {u"Items", u"Pictures", u"number", u"-7"}, std::nullopt},
        {u"data", {u"Items", u"Pictures", u"number", u""}, std::nullopt},
        {u"data", {u"Items", u"Pictures", u"number", u"99999999999999999999"}, std::nullopt},
        {u"data", {u"Items", u"Pictures", u"name", u"7"}, std::nullopt},
        {u"data", {u"Items", u"Pictures"}, std::nullopt},
        {u"data", {u"Items", u"Pictures", u"logo.png", u"more"}, std::nullopt},
        {u"data", {u"Items", u"Pictures", u"' OR '1'='1"}, std::nullopt},
        {u"help", {u"Start"}, page},
        {u"metadata", {u"Start"}, page},
        {u"help", {u"start"}, std::nullopt},
        {u"help", {u"../configuration.json"}, std::nullopt},
        {u"help", {u"start.html"}, std::nullopt},
        {u"help", {u"help/start.html"}, std::nullopt},
        {u"help", {u"Start", u"Start"}, std::nullopt},
        {u"help", {}, std::nullopt},
        {u"formpict", {u"Items.ListForm", u"Add"}, add},
        {u"formpict", {u"items.listform", u"add"}, add},
        {u"formpict", {core::to_string(kListForm), u"Add"}, add},
        {u"formpict", {u"Items.ListForm", u"Remove"}, std::nullopt},
        {u"formpict", {u"Items.ListForm", u"Bar"}, std::nullopt},
        {u"formpict", {u"Items.ListForm", u"None"}, std::nullopt},
        {u"formpict", {u"Items.ItemForm", u"Add"}, std::nullopt},
        {u"formpict", {u"Items.ListForm"}, std::nullopt},
        {u"formpict", {u"Items.ListForm", u"Add", u"x"}, std::nullopt},
        {u"other", {u"Start"}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string trace = WString(c.resource).toUtf8();
        // Joins the resource and segments into something like data/Items/Pictures/logo.png, which
        // identifies the failing case.
        for (const WString& segment : c.segments) trace += "/" + segment.toUtf8();
        SCOPED_TRACE(trace);
        // Declared inside the loop so that no case can pass on values left by the one before.
        host::InfoBaseFile file;
        // A mismatch ends the test, since the lines below would dereference an empty `found` or
        // compare a file that was never filled.
        ASSERT_EQ(connection->openInfoBaseFile(c.resource, c.segments, file), c.found.has_value());
        if (!c.found) continue;
        EXPECT_EQ(file.name, WString::fromUtf8(c.found->name));
        EXPECT_EQ(file.mimeType, c.found->mimeType);
        EXPECT_EQ(file.charset, c.found->charset);
        EXPECT_EQ(file.disposition, c.found->disposition);
        EXPECT_EQ(file.bytes, c.found->bytes);
        // A SHA-256 digest has 256 bits and a hexadecimal digit stands for 4 of them, which gives
        // 64 characters.
        EXPECT_EQ(file.entityTag.size(), 64u);
    }
}

TEST_F(DescribedFilesTest, TheEntityTagIsTheDigestOfTheBytes) {
    const auto connection = open(description(kFiles, kPages));
    host::InfoBaseFile abc, logo, page;
    ASSERT_TRUE(connection->openInfoBaseFile(u"data", {u"Items", u"Pictures", u"abc.txt"}, abc));
    ASSERT_TRUE(connection->openInfoBaseFile(u"data", {u"Items", u"Pictures", u"logo.png"}, logo));
    // Compared without regard to case, as hexadecimal digits may be written either way. The known
    // digest of "abc" shows that the tag depends on the contents alone, not on the name or the
    // MIME type.
    EXPECT_TRUE(abc.entityTag.equalsNoCase(kDigestOfAbc)) << abc.entityTag.toUtf8();
    EXPECT_NE(logo.entityTag, abc.entityTag);
}

// Files are seeded once: the database keeps what it holds, the description's
// later files join it, and downloads read the database, not the files.
TEST_F(DescribedFilesTest, SeedingStoresWhatTheDatabaseLacksAndKeepsWhatItHolds) {
    // Counts in the database of the connection itself. count(*) yields one row even for an empty
    // table, so step() must succeed before the column is read.
    const auto rows = [](FileInfoBaseConnection& connection) {
        auto select = connection.database().prepare("SELECT count(*) FROM infobase_files");
        EXPECT_TRUE(select.step());
        return select.columnInt64(0);
    };
    // No number is given, so abc.txt gets 1, which decides the number of the file added later.
    const std::string first = description(
        R"([{"owner": "Items", "kind": "Pictures", "name": "abc.txt", "file": "files/abc.txt"}])");
    // The connection is a temporary and is released at the end of the statement, before the next
    // one opens the same directory again.
    EXPECT_EQ(rows(*open(first)), 1);
    EXPECT_EQ(rows(*open(first)), 1) << "opened again: one row each";

    // The file changes on disk after its bytes were stored. The next opening reads the description
    // anew, so this is where a seeding that overwrites would show.
    writeFile(directory.path() / "files/abc.txt", "changed");
    const auto connection = open(description(R"([
        {"owner": "Items", "kind": "Pictures", "name": "abc.txt", "file": "files/abc.txt"},
        {"owner": "Items", "kind": "Pictures", "name": "logo.png", "file": "files/logo.png"}])"));
    // One row for the new logo.png; abc.txt is matched with its stored row and not added a second
    // time.
    EXPECT_EQ(rows(*connection), 2);
    host::InfoBaseFile file;
    ASSERT_TRUE(connection->openInfoBaseFile(u"data", {u"Items", u"Pictures", u"abc.txt"}, file));
    EXPECT_EQ(file.bytes, "abc") << "the stored bytes";
    // logo.png has no number in the description and gets 2, the next after the 1 of abc.txt under
    // the same owner and kind.
    ASSERT_TRUE(connection->openInfoBaseFile(u"data", {u"Items", u"Pictures", u"number", u"2"}, file));
    EXPECT_EQ(file.bytes, "\x89PNG logo");
}

TEST(DemoInfoBaseFilesTest, TheDemoKeepsAPictureANoteAHelpPageAndAButtonPicture) {
    TemporaryDirectory directory;
    // Opening seeds the database, so the test works on a copy and leaves the demo's own directory
    // unchanged.
    const ComPtr<FileInfoBaseConnection> connection =
        FileInfoBaseConnection::create(FileInfoBase::open(demoinfobase::copyTo(directory.path())));
    // The eight-byte signature that starts every PNG file; comparing it is enough to see that a
    // real picture arrived, whatever it shows.
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    host::InfoBaseFile file;
    ASSERT_TRUE(connection->openInfoBaseFile(u"data", {u"Products", u"Pictures", u"logo.png"}, file));
    EXPECT_EQ(file.bytes.substr(0, 8), png);
    // The note is found by its number, which also checks the numbering within the kind
    // Attachments.
    ASSERT_TRUE(connection->openInfoBaseFile(u"data", {u"Products", u"Attachments", u"number", u"1"}, file));
    EXPECT_EQ(file.mimeType, u"text/plain");
    EXPECT_NE(file.bytes.find("Office chair"), std::string::npos);
    ASSERT_TRUE(connection->openInfoBaseFile(u"help", {u"GettingStarted"}, file));
    // A lower bound instead of an exact size: the page may be edited freely but must not shrink to
    // a stub.
    EXPECT_GT(file.bytes.size(), 500u);
    EXPECT_NE(file.bytes.find("<html"), std::string::npos);
    // A help segment is compared with the page names and is not followed as a path, so the
    // description itself cannot be fetched this way. `file` is used again only after the next
    // successful call.
    EXPECT_FALSE(connection->openInfoBaseFile(u"help", {u"../configuration.json"}, file));
    ASSERT_TRUE(connection->openInfoBaseFile(u"formpict", {u"Products.ListForm", u"Create"}, file));
    EXPECT_EQ(file.mimeType, u"image/png");
    EXPECT_EQ(file.bytes.substr(0, 8), png);
}

}  // namespace
}  // namespace backend_test

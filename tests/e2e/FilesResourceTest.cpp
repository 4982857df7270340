// The file resources over real HTTP, with curl as the client: uploads into
// the temporary storage, ranged and conditional downloads, uploads in parts,
// archives and the names of downloaded files.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

#include "CurlClient.h"

namespace {

// Builds test bytes that can be computed again from size and seed. The i / 251 term matters: i *
// 31 alone repeats every 256 bytes, so a block shifted by 256 would go unnoticed. With seed 1,
// byte 0 is 7, and byte 256 is (7936 + 7 + 1) & 0xFF = 8. Another seed shifts the values, so parts
// made with different seeds can be told apart.
std::string pattern(std::size_t size, unsigned seed) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
    return data;
}

// Percent-encodes everything but unreserved characters.
std::string percentEncoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The character has to be unsigned: a negative value is not allowed for std::isalnum and would
    // make c >> 4 a negative index into hex. Byte 0xD0 becomes "%D0" and a slash becomes "%2F".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Gives the tests a logged-in Clerk and a store helper; what a test stores under an id is then
// read back at qorib/tempstorage/ followed by that id.
class FilesResourceTest : public CurlSessionTest {
protected:
    void SetUp() override {
        CurlSessionTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // checked here before logging in to a host that may not be running.
        if (HasFatalFailure()) return;
        clerk_ = login("Clerk", "clerk");
    }

    // Puts a file into the temporary storage under the id; answers the address.
    std::string store(const std::string& session, const std::string& id, const std::string& data) {
        // The id becomes part of the local file name, so it must be usable as one; storing the
        // same id again reuses the name.
        const std::string file = writeFile("upload-" + id, data);
        const CurlResult put = curl(session, {"-F", "file=@" + file, url("/qorib/files/" + owner_ + "/" + id)});
        EXPECT_EQ(put.status, 200) << put.headers << put.body;
        EXPECT_EQ(put.header("Content-Type").rfind("text/html", 0), 0u) << put.headers;
        return put.body;
    }

    std::string clerk_;
    // GoogleTest builds a new fixture for each test, so each test uploads under a fresh owner id.
    std::string owner_ = core::to_string(core::create_UUID()).toUtf8();
};

TEST_F(FilesResourceTest, AStoredFileDownloadsWholeRangedAndConditionally) {
    // The length of 1000 is repeated in the Content-Range values below and has to change with
    // them.
    const std::string data = pattern(1000, 1);
    EXPECT_EQ(store(clerk_, "a1", data), "qorib/tempstorage/a1");

    const CurlResult whole = curl(clerk_, {url("/qorib/tempstorage/a1")});
    ASSERT_EQ(whole.status, 200) << whole.headers;
    EXPECT_EQ(whole.body, data);

    // For a 206, first and length give the slice of the data that must come back; for a 416 they
    // are unused.
    struct RangeCase {
        std::string range;
        int status;
        std::size_t first, length;
        std::string contentRange;
    };
    // Covers a closed range, a single byte, an open end and a suffix. "-10" means the last ten
    // bytes: 1000 - 10 = 990, so it must answer the same as "990-". "2000-" starts past the end
    // and gets 416, with only the total size in Content-Range.
    const RangeCase cases[] = {
        {"0-99", 206, 0, 100, "bytes 0-99/1000"},   {"5-5", 206, 5, 1, "bytes 5-5/1000"},
        {"990-", 206, 990, 10, "bytes 990-999/1000"}, {"-10", 206, 990, 10, "bytes 990-999/1000"},
        {"2000-", 416, 0, 0, "bytes */1000"},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.range);
        const CurlResult ranged = curl(clerk_, {"-r", c.range, url("/qorib/tempstorage/a1")});
        EXPECT_EQ(ranged.status, c.status) << ranged.headers;
        EXPECT_EQ(ranged.header("Content-Range"), c.contentRange) << ranged.headers;
        // The body of a refused range is left unchecked, since it may be an error text.
        if (c.status == 206) {
            EXPECT_EQ(ranged.body, data.substr(c.first, c.length));
        }
    }

    const std::string tag = whole.header("ETag");
    ASSERT_FALSE(tag.empty()) << whole.headers;
    // Sends back the tag of the whole download; as the content hasn't changed, the answer is 304
    // without a body.
    const CurlResult notModified = curl(clerk_, {"-H", "If-None-Match: " + tag, url("/qorib/tempstorage/a1")});
    EXPECT_EQ(notModified.status, 304) << notModified.headers;
    EXPECT_TRUE(notModified.body.empty());

    // A copy cut short is completed from where it stops.
    const fs::path partial = dir_ / "partial";
    // The stream is a temporary, closed at the end of this statement, so all 300 bytes are on disk
    // before curl looks at the file.
    std::ofstream(partial, std::ios::binary) << data.substr(0, 300);
    // With "-C -" curl takes the offset from the size of the output file, here 300, asks for the
    // rest and appends it. The status alone wouldn't show a wrong offset, so the finished file is
    // compared with all 1000 bytes.
    const CurlResult resumed = curl(clerk_, {"-C", "-", url("/qorib/tempstorage/a1")}, partial);
    EXPECT_EQ(resumed.exitCode, 0) << resumed.headers;
    EXPECT_EQ(resumed.status, 206) << resumed.headers;
    EXPECT_EQ(readWhole(partial), data);
}

// The Manager neither sees nor removes the Clerk's file. The Clerk's download comes last on
// purpose: it proves that the refused DELETE left the file in place.
TEST_F(FilesResourceTest, AStoredFileIsTheSeancesOwn) {
    store(clerk_, "a1", pattern(100, 2));
    const std::string manager = login("Manager", "manager");
    EXPECT_EQ(curl(manager, {url("/qorib/tempstorage/a1")}).status, 404);
    EXPECT_EQ(curl(manager, {"-X", "DELETE", url("/qorib/files/a1?cmd=RemoveFromTempStorage")}).status, 406);
    EXPECT_EQ(curl(clerk_, {url("/qorib/tempstorage/a1")}).status, 200);
}

TEST_F(FilesResourceTest, AStoredFileComesThroughTheFilesChannelUntilRemoved) {
    const std::string data = pattern(300, 3);
    const std::string address = store(clerk_, "a1", data);
    // Fatal, because the requests below are all built from this address.
    ASSERT_EQ(address, "qorib/tempstorage/a1");
    // The parameters after the url come to the storage as a suffix of the address.
    const CurlResult byUrl = curl(clerk_, {url("/qorib/files?url=" + percentEncoded(address) + "&x=1")});
    EXPECT_EQ(byUrl.status, 200) << byUrl.headers;
    EXPECT_EQ(byUrl.body, data);
    // GetFileEx names the address by a form field or by the path after the resource.
    for (const std::vector<std::string>& request :
         {std::vector<std::string>{"-X", "GET", "-F", "url=" + address, url("/qorib/files?cmd=GetFileEx")},
          std::vector<std::string>{url("/qorib/files/" + address + "?cmd=GetFileEx")}}) {
        // In the first request "-F" alone would make curl send a POST, so "-X GET" sets the method
        // while the form field still travels in the body.
        const CurlResult all = curl(clerk_, request);
        EXPECT_EQ(all.status, 200) << all.headers;
        EXPECT_EQ(all.body, data);
    }

    // After the removal the file has to be gone by both routes, its direct address and the files
    // channel.
    EXPECT_EQ(curl(clerk_, {"-X", "DELETE", url("/qorib/files/a1?cmd=RemoveFromTempStorage")}).status, 200);
    EXPECT_EQ(curl(clerk_, {url("/qorib/tempstorage/a1")}).status, 404);
    EXPECT_EQ(curl(clerk_, {url("/qorib/files?url=" + percentEncoded(address))}).status, 404);
}

TEST_F(FilesResourceTest, AHelpPageIsFoundByNameAndNeverRanged) {
    // If the range were honoured, the answer would be a 206 with 10 bytes; a 200 with more than 10
    // bytes and no Content-Range shows it was ignored.
    const CurlResult page = curl(clerk_, {"-r", "0-9", url("/qorib/help/GettingStarted")});
    EXPECT_EQ(page.status, 200) << page.headers;
    EXPECT_GT(page.body.size(), 10u);
    EXPECT_EQ(page.header("Content-Type").rfind("text/html", 0), 0u) << page.headers;
    EXPECT_TRUE(page.header("Content-Range").empty());
    // The slash is sent as %2F because curl itself folds a plain "../" in a path before sending,
    // and the host would never see the attempt to leave the help folder.
    for (const char* path : {"/qorib/help/..%2Fconfiguration.json", "/qorib/help/NoSuchPage"})
        EXPECT_EQ(curl(clerk_, {url(path)}).status, 404) << path;
}

TEST_F(FilesResourceTest, PartsJoinInOrderAndAMissingPartCanBeResent) {
    // One storage id ties the parts of an upload together across separate requests.
    const std::string storage = core::to_string(core::create_UUID()).toUtf8();
    // Sizes and seeds all differ, so a swapped, doubled or lost part changes the joined bytes.
    const std::array<std::string, 3> parts{pattern(700, 3), pattern(500, 4), pattern(300, 5)};
    std::array<std::string, 3> files;
    for (std::size_t i = 0; i < parts.size(); ++i) files[i] = writeFile("p" + std::to_string(i), parts[i]);
    // Sends one part by its index. The last flag asks for the join, and the target address goes
    // along with each part, percent-encoded because it is a query value itself.
    const auto send = [&](std::size_t part, bool last) {
        return curl(clerk_, {"-F", "file=@" + files[part],
                             url("/qorib/upload?storageId=" + storage + "&part=" + std::to_string(part) +
                                 "&islast=" + (last ? "true" : "false") + "&url=qorib%2Ftempstorage%2Fjoined")});
    };
    const CurlResult first = send(0, false);
    EXPECT_EQ(first.status, 200) << first.headers;
    EXPECT_TRUE(first.body.empty());
    EXPECT_EQ(send(2, true).status, 400);  // part 1 never came
    EXPECT_EQ(send(1, false).status, 200);
    // Part 2 is sent again because its islast flag is what starts the join. Part 0 is not, so the
    // joined 700 + 500 + 300 bytes also show that the refused join didn't discard it.
    const CurlResult joined = send(2, true);
    ASSERT_EQ(joined.status, 200) << joined.headers << joined.body;
    EXPECT_EQ(joined.body, "qorib/tempstorage/joined");
    EXPECT_EQ(curl(clerk_, {url("/qorib/tempstorage/joined")}).body, parts[0] + parts[1] + parts[2]);
}

TEST_F(FilesResourceTest, UploadsUnderTwoPrefixesNeverMix) {
    // Both uploads share this storage id and the same part numbers, so only seanceParamPrefix
    // keeps them apart.
    const std::string storage = core::to_string(core::create_UUID()).toUtf8();
    const std::map<std::string, std::array<std::string, 2>> uploads = {
        {"first_", {pattern(400, 6), pattern(200, 7)}}, {"second_", {pattern(300, 8), pattern(100, 9)}}};
    // Parts run in the outer loop so that the uploads interleave: first_0, second_0, first_1,
    // second_1. One upload after the other would not have both half-finished at once.
    for (int part = 0; part < 2; ++part) {
        for (const auto& [prefix, parts] : uploads) {
            // The prefix also names the local file and the target in the temporary storage, so
            // each joined result has an address of its own.
            const std::string file = writeFile(prefix + std::to_string(part), parts[part]);
            const CurlResult sent = curl(
                clerk_, {"-F", "file=@" + file,
                         url("/qorib/upload?storageId=" + storage + "&part=" + std::to_string(part) +
                             "&islast=" + (part == 1 ? "true" : "false") + "&seanceParamPrefix=" + prefix +
                             "&url=qorib%2Ftempstorage%2F" + prefix)});
            EXPECT_EQ(sent.status, 200) << prefix << part << sent.headers << sent.body;
        }
    }
    for (const auto& [prefix, parts] : uploads)
        EXPECT_EQ(curl(clerk_, {url("/qorib/tempstorage/" + prefix)}).body, parts[0] + parts[1]) << prefix;
}

TEST_F(FilesResourceTest, AnArchiveHoldsDistinctSafeNames) {
    for (const char* id : {"x1", "x2", "x3", "x4"}) store(clerk_, id, std::string("content of ") + id);
    // Two entries ask for the same name, and a third already has "a(1).txt", the name that simple
    // numbering could give the second. The last one tries to climb out of the folder where the
    // archive is unpacked.
    const std::string list = R"([{"name":"a.txt","location":"qorib/tempstorage/x1"},)"
                             R"({"name":"a.txt","location":"qorib/tempstorage/x2"},)"
                             R"({"name":"a(1).txt","location":"qorib/tempstorage/x3"},)"
                             R"({"name":"../x","location":"qorib/tempstorage/x4"}])";
    const CurlResult archived = curl(clerk_, {url("/qorib/archive?files=" + percentEncoded(list))});
    ASSERT_EQ(archived.status, 200) << archived.headers << archived.body;
    // The answer may end in a line break, which would spoil the URL built from it below.
    std::string address = archived.body;
    while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
    ASSERT_EQ(address.rfind("qorib/tempstorage/", 0), 0u) << address;

    const fs::path zip = dir_ / "archive.zip";
    ASSERT_EQ(curl(clerk_, {url("/" + address)}, zip).status, 200);
    // "unzip -Z1" prints just the entry names, one to a line. The command runs through a shell,
    // hence the single quotes around the path.
    FILE* listing = popen(("unzip -Z1 '" + zip.string() + "'").c_str(), "r");
    ASSERT_NE(listing, nullptr);
    std::vector<std::string> names;
    std::array<char, 512> line{};
    // fgets keeps the line break and stops after 511 characters, so a longer name would come out
    // as several; the names here are far shorter.
    while (fgets(line.data(), line.size(), listing)) {
        std::string name(line.data());
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        names.push_back(name);
    }
    // pclose returns the command's exit status, so 0 means unzip could read the archive.
    EXPECT_EQ(pclose(listing), 0);
    ASSERT_EQ(names.size(), 4u);
    // adjacent_find compares neighbours only, so equal names have to be sorted next to each other
    // first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    for (const std::string& name : names) {
        EXPECT_EQ(name.find(".."), std::string::npos) << name;
        EXPECT_NE(name.front(), '/') << name;
    }
}

TEST_F(FilesResourceTest, ADownloadedFileNameNeverBreaksTheHeader) {
    store(clerk_, "named", "named content");
    // The name holds what could break a header: double quotes, a CR LF followed by something that
    // looks like a header line, and non-ASCII letters in UTF-8. It is percent-encoded in the URL,
    // so the host gets these bytes only after decoding.
    const std::string name = "report \"q\"\r\nX-Injected: 1 \xD0\xBE\xD1\x82\xD1\x87\xD0\xB5\xD1\x82.txt";
    // The same rules must hold for each of these agents, however the name is written for it.
    for (const char* agent : {"Mozilla/4.0 (compatible; MSIE 8.0)", "Mozilla/5.0 AppleWebKit/537.36",
                                    "curl/7.88"}) {
        SCOPED_TRACE(agent);
        const CurlResult named = curl(clerk_, {"-A", agent, url("/qorib/tempstorage/named?forSaveAs=true&targetFileName=" +
                                                                 percentEncoded(name))});
        EXPECT_EQ(named.status, 200) << named.headers;
        EXPECT_EQ(named.body, "named content");
        const auto dispositions = named.values("Content-Disposition");
        ASSERT_EQ(dispositions.size(), 1u) << named.headers;
        // If the CR LF reached the answer raw, the rest of the name would be read as a separate
        // X-Injected header. The single Content-Disposition checked above and the search for line
        // breaks below cover the same danger from the other side.
        EXPECT_TRUE(named.values("X-Injected").empty()) << named.headers;
        const std::string& value = dispositions.front();
        EXPECT_EQ(value.rfind("attachment;", 0), 0u) << value;
        EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos) << value;
    }
}

TEST_F(FilesResourceTest, AnInfoBaseFileAddressDownloadsItsBytes) {
    const std::string demoFile = readWhole(fs::path(ZORV_SOURCE_DIR) / "samples/demo/infobase/files/logo.png");
    ASSERT_FALSE(demoFile.empty());
    // Builds the request around a key element given as XML. The xs and xsi prefixes are declared
    // on the root because the key's type attribute relies on them.
    const auto params = [](const std::string& key) {
        return std::string("<GetInfoBaseFileURLParams xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                           "<value xsi:type=\"xs:string\">Products</value><text>Pictures</text>") +
               key + "</GetInfoBaseFileURLParams>";
    };
    // The file can be named by a string key or by a decimal one, and both must lead to the same
    // bytes.
    for (const std::string& key : {std::string("<key xsi:type=\"xs:string\">logo.png</key>"),
                                  std::string("<key xsi:type=\"xs:decimal\">1</key>")}) {
        SCOPED_TRACE(key);
        const CurlResult found = curl(clerk_, {"-H", "Content-Type: text/xml", "--data-binary", params(key),
                                               url("/qorib/files?cmd=GetInfoBaseFileURL")});
        ASSERT_EQ(found.status, 200) << found.headers << found.body;
        std::smatch address;
        // The address is taken from the XML up to the next "<" or double quote, so it works for
        // element text as well as for an attribute value.
        ASSERT_TRUE(std::regex_search(found.body, address, std::regex("qorib/data/[^<\"]+"))) << found.body;
        const CurlResult file = curl(clerk_, {url("/" + address.str())});
        EXPECT_EQ(file.status, 200) << file.headers;
        EXPECT_EQ(file.body, demoFile);
    }
    // An unknown file name still gets a 200 and an address; that the file doesn't exist shows only
    // when the address is fetched.
    const CurlResult none = curl(clerk_, {"-H", "Content-Type: text/xml", "--data-binary",
                                          params("<key xsi:type=\"xs:string\">no-such.png</key>"),
                                          url("/qorib/files?cmd=GetInfoBaseFileURL")});
    ASSERT_EQ(none.status, 200) << none.body;
    std::smatch address;
    ASSERT_TRUE(std::regex_search(none.body, address, std::regex("qorib/data/[^<\"]+"))) << none.body;
    EXPECT_EQ(curl(clerk_, {url("/" + address.str())}).status, 404);
}

// A publication with a small upload bound refuses a larger file and keeps nothing of it.
class FilesUploadLimitTest : public DemoHostTest {};

TEST_F(FilesUploadLimitTest, AnUploadOverTheLimitIsRefusedWhole) {
    std::string text = readWhole(publication());
    // Adds the setting before the last closing brace, which ends the outer object. The leading
    // comma continues the member before it, so the object must not be empty.
    text.insert(text.rfind('}'), ",\n  \"uploadLimit\": 1000\n");
    writeFile("demo/publication.json", text);
    // The host is started only now, after the changed publication is written, so that it comes up
    // with the limit.
    startHost(publication());
    const Answer login = exchange(port_, "POST", "/qorib/start", {"Content-Type: application/x-www-form-urlencoded"},
                                  "usr=Clerk&pwd=clerk");
    const std::string session = login.header("zorv-session2");
    ASSERT_FALSE(session.empty()) << login;
    // Twice the limit of 1000 bytes, so the file content alone is already over it.
    const std::string file = writeFile("big", pattern(2000, 10));
    const std::string storage = core::to_string(core::create_UUID()).toUtf8();
    // Captured by reference and raised before each use, so the two uploads carry the sync ids 1
    // and 2.
    int syncId = 0;
    // Runs curl just for its status code: "-o /dev/null" drops the body and "-w" prints the
    // number. When curl can't be started or prints nothing, the result is an empty string, which
    // fails the comparison with "413".
    const auto upload = [&](const std::string& target) {
        std::vector<std::string> args{"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H",
                                      "zorv-session: " + session, "-H", "zorv-request-sync-id: " + std::to_string(++syncId),
                                      "-F", "file=@" + file, "http://127.0.0.1:" + std::to_string(port_) + target};
        std::string command;
        // Each argument is put in single quotes for the shell, which keeps "&" and "?" in the URL
        // literal; an argument must not contain a single quote itself.
        for (const std::string& a : args) command += "'" + a + "' ";
        FILE* out = popen(command.c_str(), "r");
        std::array<char, 16> code{};
        const bool read = out && fgets(code.data(), code.size(), out);
        if (out) pclose(out);
        return read ? std::string(code.data()) : std::string();
    };
    EXPECT_EQ(upload("/qorib/upload?storageId=" + storage + "&part=0&islast=true&url=qorib%2Ftempstorage%2Fbig"),
              "413");
    // The limit has to hold for a direct upload to the files resource too, not only for uploads in
    // parts.
    EXPECT_EQ(upload("/qorib/files/" + storage + "/big2"), "413");
    const Answer after = exchange(port_, "GET", "/qorib/tempstorage/big", {"zorv-session: " + session});
    EXPECT_EQ(after.status, 404);
}

}  // namespace

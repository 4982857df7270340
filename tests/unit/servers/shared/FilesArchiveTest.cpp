// The archives of stored files: the URL-encoded JSON list a client names,
// and the ZIP archive built of the values at its locations, read back with
// libzip from what the binary-data service was given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <optional>

#include "FileServersFixture.h"
#include "core/Value.h"
#include "errors/PontrelException.h"
#include "servers/shared/FilesArchive.h"

using namespace zorvcore;
using namespace zorvtest;
using ::testing::_;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The id build() passes as the storage of the archive. The UTF-8 test expects the same id as the
// third argument of store, which shows that it reaches the service unchanged.
constexpr core::Guid kStorageId = core::guid("3B0C5E2A-7D41-4F96-8A13-C2E5F7091B64");
// The address the store double hands out, so a test can tell that buildFilesArchive passed the
// service's answer on through its out parameter.
constexpr const char16_t* kArchiveAddress = u"qorib/tempstorage/archive";

// The name and content of each entry of the archive, in archive order.
Entries readArchive(const std::string& bytes) {
    // The error object is needed only while the source and the archive are opened, so it is
    // finished before the outcome is looked at.
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip reads from `bytes` in place, so the string
    // has to live until the archive is discarded.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip) {
        // A successful open takes the source over, but after a failed one it still belongs to the
        // caller and has to be freed here.
        if (source) zip_source_free(source);
        ADD_FAILURE() << "no ZIP archive";
        return {};
    }
    Entries entries;
    // Entries are read by index, so comparing the result with an expected list checks the order of
    // the entries as well as their contents.
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        // The file is opened only after its stat succeeded, so a non-null `file` also means that
        // stat.size below is filled in.
        zip_file_t* file = zip_stat_index(zip, i, 0, &stat) == 0 ? zip_fopen_index(zip, i, 0) : nullptr;
        std::string content(file ? stat.size : 0, '\0');
        // A short read counts as a failure too. The entry is still appended, so the later
        // comparison shows which name was affected.
        if (!file || zip_fread(file, content.data(), content.size()) != static_cast<zip_int64_t>(content.size()))
            ADD_FAILURE() << "entry " << i << " not readable";
        if (file) zip_fclose(file);
        // The raw flag returns the name's bytes as stored, without libzip converting them, so the
        // tests compare what the builder really wrote.
        entries.emplace_back(zip_get_name(zip, i, ZIP_FL_ENC_RAW), content);
    }
    // Discarding closes the archive without writing anything back and releases the source with it.
    zip_discard(zip);
    return entries;
}

// A ZIP writer whose archive passes the limits of the format when finished.
class OversizedZipWriter : public TestObject<host::IZipWriter> {
public:
    void open(core::IRandomAccessStream*, const WString&, const WString&, std::int32_t, std::int32_t, std::int32_t,
              std::int32_t) override {}
    void addEntry(core::IRandomAccessStream*, const WString&) override {}
    // Opening and adding succeed, so the build gets through every file and meets the failure only
    // at its last step, where the limits of the format show.
    void finish() override { throw ext::ZIP64Exception(u"too many entries"); }
};

// What buildFilesArchive did on the road: its answer, or the status and
// description of the PontrelException it raised.
struct Built {
    // Stays false when an exception ends the build. A false result without a status therefore
    // means a refusal, and a status means that a PontrelException was raised.
    bool result = false;
    WString address;
    std::optional<std::int32_t> status;
    std::string description;
};

// Runs buildFilesArchive inside a served request and catches what it stores. The store double
// copies the archive's bytes into `archive`, from where readArchive unpacks them. A class provider
// can put oversizedWriter in the place of the ZIP writer once a test sets oversized().
class FilesArchiveTest : public FileServersFixture {
protected:
    void SetUp() override {
        FileServersFixture::SetUp();
        // A default action, not an expectation: tests that only count calls or match arguments
        // still get the bytes captured, while a test with its own action, such as a refusal,
        // replaces it.
        ON_CALL(binaryData, store)
            .WillByDefault([this](host::IInfoBaseContext*, WString& address, const Guid&, core::IUnknown* value) {
                archive = bytesOf(value);
                address = kArchiveAddress;
                return true;
            });
        // The pointer is static and so shared by the tests of the process; it is cleared before
        // the provider that reads it is added.
        oversized() = nullptr;
        processObject->addClassProvider(&makeOversizedWriter);
    }
    void TearDown() override {
        // The writer is a member of this fixture, so the static pointer to it must not outlive the
        // test.
        oversized() = nullptr;
        FileServersFixture::TearDown();
    }

    // Builds the archive of (name, location) pairs in a request of the seance.
    Built build(const std::vector<std::pair<WString, WString>>& files) {
        FileEntryList entries;
        for (const auto& [name, location] : files) {
            auto entry = core::createObject<host::IFileEntry>(host::IFileEntry::clsid);
            entry->setFields(name, location);
            entries.push_back(std::move(entry));
        }
        Built built;
        // The lambda holds references to the locals `entries` and `built`, so the request has to
        // be finished before build() returns.
        server.behaviour = [&](zorv::IRequestContext* context) {
            try {
                built.result = buildFilesArchive(kStorageId, context, entries, built.address);
            } catch (const PontrelException& e) {
                built.status = e.getStatus();
                built.description = e.description().toUtf8();
            }
            // Set whether the build succeeded, refused or raised, so the check of the answer below
            // tells only that the request ran through, not how the build ended.
            context->getResponse()->setStatus(200);
        };
        EXPECT_EQ(get("/qorib/test/x").status, 200u);
        return built;
    }

    std::string archive;
    OversizedZipWriter oversizedWriter;

    // The provider is a static function and has no fixture to ask, so the writer it offers is
    // reached through this function-local static.
    static OversizedZipWriter*& oversized() {
        static OversizedZipWriter* writer = nullptr;
        return writer;
    }

private:
    static Result makeOversizedWriter(core::RODE_Process&, const Guid& clsid, core::IUnknown*, const Guid& iid,
                                      void** out) {
        // With no writer set, or for another class, the provider declines, so adding it in SetUp
        // does not put the oversized writer into the other tests.
        if (!oversized() || clsid != host::IZipWriter::clsid) return core::kClassNotRegistered;
        return oversized()->queryInterface(iid, out);
    }
};

TEST_F(FilesArchiveTest, TheListIsReadOnlyInItsOwnShape) {
    // Three outcomes are kept apart: a list, well-formed text of the wrong shape (false), and text
    // that cannot be parsed to its end (an exception).
    enum class Read { kList, kRefused, kRaised };
    const struct {
        const char* files;
        Read read;
        Entries entries;
    } cases[] = {
        {R"([{"name":"a.txt","location":"l1"},{"location":"l2","name":"b.txt"}])", Read::kList,
         {{"a.txt", "l1"}, {"b.txt", "l2"}}},
        {"[]", Read::kList, {}},
        {R"([{"name":"a.txt","location":"l1","size":3}])", Read::kList, {{"a.txt", "l1"}}},
        {"%5B%7B%22name%22%3A%22r%C3%A9sum%C3%A9.txt%22%2C%22location%22%3A%22l%2B1%22%7D%5D", Read::kList,
         {{"r\xC3\xA9sum\xC3\xA9.txt", "l+1"}}},
        {R"({"name":"a.txt","location":"l1"})", Read::kRefused, {}},
        {R"([{"location":"l1"}])", Read::kRefused, {}},
        {R"([{"name":"","location":"l1"}])", Read::kRefused, {}},
        {R"([{"name":"a.txt"}])", Read::kRefused, {}},
        {R"([{"name":"a.txt","location":""}])", Read::kRefused, {}},
        {R"([{"name":["a.txt"],"location":"l1"}])", Read::kRefused, {}},
        {R"(["a.txt"])", Read::kRefused, {}},
        {"   ", Read::kRefused, {}},
        {R"([{"name":"a.txt","location":"l1"}] [1])", Read::kRaised, {}},
        {R"([{"name":"a.txt","location":"l1"})", Read::kRaised, {}},
        {R"([{"name":"a.txt","location":"l1"},)", Read::kRaised, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        FileEntryList entries;
        // Starts as kRaised, so a thrown exception needs no assignment in the empty handler below.
        Read read = Read::kRaised;
        try {
            read = deserializeMessage(WString::fromUtf8(c.files), entries) ? Read::kList : Read::kRefused;
        } catch (const core::Exception&) {
        }
        EXPECT_EQ(read, c.read);
        // The entries are compared only for an accepted list; what a refused or broken one leaves
        // in them is not laid down here.
        if (read != Read::kList) continue;
        Entries fields;
        for (const auto& entry : entries) {
            WString name, location;
            entry->getFields(name, location);
            fields.emplace_back(name.toUtf8(), location.toUtf8());
        }
        EXPECT_EQ(fields, c.entries);
    }
}

TEST_F(FilesArchiveTest, TextsAreWrittenInUtf8AndBinaryDataAsItIsNumbersLeftOut) {
    values[u"t"] = textValue(u"h\u00E9llo");
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end.
    values[u"b"] = binaryValue(std::string("\x00\xFF\x01", 3));
    // The number's file is placed between the two others in the request, so the check also shows
    // that leaving it out neither ends the build nor disturbs the order.
    values[u"n"] = ComPtr<core::IUnknown>(core::create_number_value(core::Numeric(5)).get());
    EXPECT_CALL(binaryData, store(_, _, kStorageId, _));
    const Built built = build({{u"t.txt", u"t"}, {u"n.txt", u"n"}, {u"b.bin", u"b"}});
    EXPECT_TRUE(built.result);
    EXPECT_EQ(built.address, kArchiveAddress);
    EXPECT_EQ(readArchive(archive), (Entries{{"t.txt", "h\xC3\xA9llo"}, {"b.bin", std::string("\x00\xFF\x01", 3)}}));
}

TEST_F(FilesArchiveTest, EntryNamesAreSafeAndDistinct) {
    // The cases share one archive and build on each other. The second a.txt becomes a(1).txt, so
    // the file really named a(1).txt has to become a(1)(1).txt, and the next a.txt goes on to
    // a(2).txt. A.txt keeps its name because letter case counts. Parent steps are dropped, not
    // resolved: d/../../e.txt gives d/e.txt. A name with nothing left becomes untitled.
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"a.txt", "a.txt"},         {u"a.txt", "a(1).txt"},       {u"a(1).txt", "a(1)(1).txt"},
        {u"A.txt", "A.txt"},         {u"a.txt", "a(2).txt"},       {u"notes", "notes"},
        {u"notes", "notes(1)"},      {u"../x", "x"},               {u"C:\\evil", "evil"},
        {u"/abs", "abs"},            {u"d/../../e.txt", "d/e.txt"}, {u"x\r\ny\u0085.txt", "xy.txt"},
        {u"..", "untitled"},         {u"\\\\host\\share\\f", "host/share/f"},
    };
    std::vector<std::pair<WString, WString>> files;
    Entries expected;
    for (const auto& [name, safe] : cases) {
        values[u"l"] = textValue(u"x");
        files.emplace_back(name, u"l");
        expected.emplace_back(safe, "x");
    }
    ASSERT_TRUE(build(files).result);
    EXPECT_EQ(readArchive(archive), expected);
}

TEST_F(FilesArchiveTest, FailuresOfTheBuild) {
    values[u"t"] = textValue(u"x");
    {
        SCOPED_TRACE("nothing stored at the location");
        // The first file could be written, yet nothing may be stored: one unusable location fails
        // the whole archive.
        EXPECT_CALL(binaryData, store).Times(0);
        const Built built = build({{u"t.txt", u"t"}, {u"u.txt", u"unknown"}});
        ASSERT_TRUE(built.status);
        EXPECT_EQ(*built.status, 0);
        EXPECT_THAT(built.description, ::testing::HasSubstr(": The value cannot be written to a file (Undefined)"));
        ::testing::Mock::VerifyAndClearExpectations(&binaryData);
    }
    {
        SCOPED_TRACE("the binary-data service refuses");
        EXPECT_CALL(binaryData, store).WillOnce(::testing::Return(false));
        const Built built = build({{u"t.txt", u"t"}});
        EXPECT_FALSE(built.result);
        EXPECT_FALSE(built.status);
        ::testing::Mock::VerifyAndClearExpectations(&binaryData);
    }
    {
        SCOPED_TRACE("past the limits of the format");
        // The writer is set first and the class forgotten next, so that the build's request for a
        // ZIP writer comes to makeOversizedWriter.
        oversized() = &oversizedWriter;
        processObject->forgetClass(host::IZipWriter::clsid);
        EXPECT_CALL(binaryData, store).Times(0);
        const Built built = build({{u"t.txt", u"t"}});
        ASSERT_TRUE(built.status);
        EXPECT_EQ(*built.status, PontrelException::kConflict);
        EXPECT_THAT(built.description, ::testing::HasSubstr(": The files could not be packed into an archive"));
        ::testing::Mock::VerifyAndClearExpectations(&binaryData);
    }
    {
        SCOPED_TRACE("no ZIP writer");
        // Relies on the block before, which made the process forget the class: the provider now
        // declines, and the build answers false instead of raising. Moving this block to the front
        // would change what it tests.
        oversized() = nullptr;
        EXPECT_CALL(binaryData, store).Times(0);
        const Built built = build({{u"t.txt", u"t"}});
        EXPECT_FALSE(built.result);
        EXPECT_FALSE(built.status);
    }
}

}  // namespace

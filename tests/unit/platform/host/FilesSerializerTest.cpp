// The files serializer of the call serializers: the parameters of an
// infobase file's address and of an archive of files are read whole, and a
// body of another shape is refused with the record left as it was.
#include <gtest/gtest.h>

#include <string>

#include "HostProcess.h"
#include "TestObjects.h"
#include "XmlTree.h"
#include "components/Kebo.h"
#include "core/Value.h"
#include "host/Files.h"

namespace {

using core::ComPtr;
using core::Guid;
using core::WString;
using zorvtest::readerOf;

// Feeds XML bodies to the two readers of the files serializer, one for the address of an infobase
// file and one for an archive of files, and compares the records they fill. String helpers
// assemble the bodies, the fixture obtains the serializer through the call target service, and
// describe() and entries() turn the results into short texts. A refused body must raise an
// exception and leave the caller's record alone, so the refusal tests put values into the record
// first.
constexpr Guid kStorageId = core::guid("A40F4FCB-9129-4A3A-9E68-18EF7742CD43");
// The xsi:type attributes of values and keys need these prefixes. They are declared on the root so
// that the fragments below stay short; archives carry no typed values and do without them.
const std::string kValueNamespaces =
    " xmlns:xs='http://www.w3.org/2001/XMLSchema' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'";

// "text abc", "number 42", "none".
std::string describe(const ComPtr<core::IUnknown>& value) {
    // A value has to offer both interfaces to be described. A null pointer reads as "none", which
    // keeps a missing key apart from an empty text: that one reads as "text " with the space at
    // its end.
    const auto storable = core::query<core::IStorableValue>(value.get());
    const auto simple = core::query<core::IValue>(value.get());
    if (!storable || !simple) return value ? "other" : "none";
    return storable->storageKind() + " " + simple->getTextValue().toUtf8();
}

std::string urlParams(const std::string& children) {
    return "<GetInfoBaseFileURLParams" + kValueNamespaces + ">" + children + "</GetInfoBaseFileURLParams>";
}
std::string archiveParams(const std::string& children) {
    return "<SaveFilesToArchiveParams>" + children + "</SaveFilesToArchiveParams>";
}
// The arguments go in unescaped. A test can therefore pass "<b/>" to get a name holding an
// element, but an ampersand has to be written as an entity.
std::string file(const std::string& name, const std::string& location) {
    return "<file><name>" + name + "</name><location>" + location + "</location></file>";
}
// The same UUID as kStorageId in lower case; the two meet as parsed values, so the case of the
// letters does not matter.
const std::string kStorageElement = "<storageId>a40f4fcb-9129-4a3a-9e68-18ef7742cd43</storageId>";
const std::string kValue = "<value xsi:type='xs:string'>Catalog.Products</value>";
const std::string kKey = "<key xsi:type='xs:string'>k-1</key>";

class FilesSerializerTest : public ::testing::Test {
protected:
    FilesSerializerTest() : scope_(&process) {
        process.registerPlatformServices();
        auto* targets = process.queryService<host::ICallTargetService>();
        // The serializers are asked for on behalf of an infobase, for which a stub is enough here.
        // It is a member, so it outlives this constructor.
        const auto serializers = core::query<host::ICallSerializers>(targets->getCallSerializers(&infoBase_).get());
        files = core::query<host::IFilesSerializer>(serializers->getFilesSerializer().get());
    }

    void readUrl(const std::string& body, host::InfoBaseFileUrlParams& params) {
        // The reader is a temporary that lives until the end of this statement, which covers the
        // whole call.
        files->readInfoBaseFileUrlParams(nullptr, readerOf(body).get(), nullptr, params);
    }
    void readArchive(const std::string& body, host::FilesArchiveParams& params) {
        files->readFilesArchiveParams(nullptr, readerOf(body).get(), nullptr, params);
    }
    // "name@location" of each entry, in order.
    static std::string entries(const host::FilesArchiveParams& params) {
        std::string joined;
        for (const auto& entry : params.entries) {
            WString name, location;
            entry->getFields(name, location);
            // The space goes in front of later entries only, so no entries give an empty string
            // and one comparison checks number, order and fields together.
            joined += (joined.empty() ? "" : " ") + name.toUtf8() + "@" + location.toUtf8();
        }
        return joined;
    }

    // Declared first so that it is built before scope_, which takes its address, and destroyed
    // after both scope_ and the serializer.
    host::HostProcess process;
    ComPtr<host::IFilesSerializer> files;

private:
    zorvtest::ScopedProcess scope_;
    zorvtest::InfoBaseContextStub infoBase_;
};

TEST_F(FilesSerializerTest, AFileAddressIsReadWithATextOrANumberKey) {
    // Expected results are in the form describe() gives. The spaces around 42 are dropped when the
    // number is read, elements are accepted with a namespace as well as without, and an empty key
    // of type string is a present, empty text and not a missing key.
    struct Case {
        const char* what;
        std::string body;
        std::string value, text, key;
    } cases[] = {
        {"a text key", urlParams(kValue + "<text>Picture</text>" + kKey), "text Catalog.Products", "Picture", "text k-1"},
        {"a number key", urlParams(kValue + "<text>Picture</text><key xsi:type='xs:decimal'> 42 </key>"),
         "text Catalog.Products", "Picture", "number 42"},
        {"an empty text, children in a namespace",
         "<d:GetInfoBaseFileURLParams xmlns:d='http://zorv.local/8.2/data/core'" + kValueNamespaces +
             "><d:value xsi:type='xs:decimal'>-1.5</d:value><d:text/><d:key xsi:type='xs:string'></d:key>"
             "</d:GetInfoBaseFileURLParams>",
         "number -1.5", "", "text "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new record for each case, so nothing read earlier can satisfy a later comparison.
        host::InfoBaseFileUrlParams params;
        readUrl(c.body, params);
        EXPECT_EQ(describe(params.value), c.value);
        EXPECT_EQ(params.text.toUtf8(), c.text);
        EXPECT_EQ(describe(params.key), c.key);
    }
}

TEST_F(FilesSerializerTest, AnArchiveIsReadWithItsStorageIdAndFilesInOrder) {
    host::FilesArchiveParams params;
    // The space before the storage id shows that blank text between elements is accepted, and the
    // second file has its location before its name. The name a.txt comes twice on purpose: the
    // reader keeps both entries.
    readArchive(archiveParams(" " + kStorageElement + file("a.txt", "temp/1") +
                              "<file><location>temp/2</location><name>Отчёт &amp; итог.xlsx</name></file>" +
                              file("a.txt", "temp/3")),
                params);
    EXPECT_EQ(params.storageId, kStorageId);
    EXPECT_EQ(entries(params), "a.txt@temp/1 Отчёт & итог.xlsx@temp/2 a.txt@temp/3")
        << "either order inside a file; names are the resource's to make unique";
    EXPECT_NE(params.entries[0].get(), params.entries[2].get()) << "an entry of its own for each file";

    // The record still holds the three entries of the first read, so an empty list proves that
    // reading replaces entries and does not append to them.
    readArchive(archiveParams(kStorageElement), params);
    EXPECT_TRUE(params.entries.empty()) << "an archive of no files is read";

    std::string most = kStorageElement;
    // 4096 files are still read; the next test shows that one more is refused.
    for (int i = 0; i < 4096; ++i) most += file("f" + std::to_string(i), "temp/" + std::to_string(i));
    readArchive(archiveParams(most), params);
    EXPECT_EQ(params.entries.size(), 4096u);
}

TEST_F(FilesSerializerTest, ABodyOfAnotherShapeIsRefusedAndTheRecordKept) {
    std::string tooMany = kStorageElement;
    // One file over the accepted number, each of them valid, so only their count can be the reason
    // for the refusal.
    for (int i = 0; i < 4097; ++i) tooMany += file("f", "l");
    // The bodies stay close to a good one, so that the point named in the case is what gets them
    // refused. The order of the children matters at the top level, where the value comes before
    // the text and the storage id before the files.
    struct Case {
        const char* what;
        bool archive;  // the reader of SaveFilesToArchiveParams, else of GetInfoBaseFileURLParams
        std::string body;
    } cases[] = {
        {"another root", false, "<SaveFilesToArchiveParams" + kValueNamespaces + ">" + kValue + "<text/>" + kKey + "</SaveFilesToArchiveParams>"},
        {"no key", false, urlParams(kValue + "<text>t</text>")},
        {"the text first", false, urlParams("<text>t</text>" + kValue + kKey)},
        {"two texts", false, urlParams(kValue + "<text/><text/>" + kKey)},
        {"a value of another type", false, urlParams("<value xsi:type='xs:boolean'>true</value><text/>" + kKey)},
        {"a nil key", false, urlParams(kValue + "<text/><key xsi:nil='true'/>")},
        {"a key that is no number", false, urlParams(kValue + "<text/><key xsi:type='xs:decimal'>4x</key>")},
        {"a text too long", false, urlParams(kValue + "<text>" + std::string(4097, 't') + "</text>" + kKey)},
        {"stray text", false, urlParams(kValue + "loose<text/>" + kKey)},
        {"another root", true, urlParams(kStorageElement)},
        {"no storage id", true, archiveParams(file("a.txt", "temp/1"))},
        {"a file before the storage id", true, archiveParams(file("a.txt", "temp/1") + kStorageElement)},
        {"a storage id that is no UUID", true, archiveParams("<storageId>temp</storageId>")},
        {"two storage ids", true, archiveParams(kStorageElement + kStorageElement)},
        {"an empty name", true, archiveParams(kStorageElement + file("", "temp/1"))},
        {"an empty location", true, archiveParams(kStorageElement + file("a.txt", ""))},
        {"a file without location", true, archiveParams(kStorageElement + "<file><name>a.txt</name></file>")},
        {"two names", true, archiveParams(kStorageElement + "<file><name>a</name><name>b</name><location>l</location></file>")},
        {"a name holding an element", true, archiveParams(kStorageElement + file("<b/>", "temp/1"))},
        {"a name too long", true, archiveParams(kStorageElement + file(std::string(4097, 'n'), "temp/1"))},
        {"too many files", true, archiveParams(tooMany)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.archive) {
            const auto kept = core::createObject<host::IFileEntry>(host::IFileEntry::clsid);
            kept->setFields(u"kept.txt", u"temp/0");
            // Starts with a new id and one entry, so a reader that wrote the id or cleared the
            // list before it had checked the whole body would be noticed.
            host::FilesArchiveParams params{core::create_UUID(), {kept}};
            const Guid id = params.storageId;
            EXPECT_THROW(readArchive(c.body, params), kebo::KeboException);
            EXPECT_EQ(params.storageId, id);
            EXPECT_EQ(entries(params), "kept.txt@temp/0");
        } else {
            // The key is left null and must stay so. In the case without a key, for example, the
            // value and the text are good, yet the record must still hold "before" and "kept"
            // afterwards.
            host::InfoBaseFileUrlParams params;
            params.value = ComPtr<core::IUnknown>(core::create_text_value(u"before").get());
            params.text = u"kept";
            EXPECT_THROW(readUrl(c.body, params), kebo::KeboException);
            EXPECT_EQ(describe(params.value), "text before");
            EXPECT_EQ(params.text, u"kept");
            EXPECT_EQ(describe(params.key), "none");
        }
    }
}

TEST_F(FilesSerializerTest, ABodyThatIsNoDocumentRaisesTheReadersException) {
    // The first body is empty and has no root at all; the second breaks off inside the name of its
    // first file, after a complete storage id.
    for (const std::string& body : {std::string(), archiveParams(kStorageElement + "<file><name>a")}) {
        SCOPED_TRACE(body);
        host::FilesArchiveParams params;
        params.storageId = kStorageId;
        // Here the XML itself cannot be read to its end, so the test asks for core::Exception and
        // not for the KeboException expected of well-formed bodies with the wrong shape.
        EXPECT_THROW(readArchive(body, params), core::Exception);
        EXPECT_EQ(params.storageId, kStorageId);
        // The file that was begun must not be left behind as an entry.
        EXPECT_TRUE(params.entries.empty());
    }
}

}  // namespace

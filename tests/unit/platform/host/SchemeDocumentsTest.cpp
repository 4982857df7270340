// The documents opened from files: graphical schemes read by their reader
// and written back unchanged, geographical schemes read from their files,
// picture objects that take only data that reads as a picture, and all
// three kept by the temporary storage and given back as what they were.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ChartServices.h"
#include "DocumentJson.h"
#include "SchemeDocuments.h"
#include "StoreFixture.h"
#include "XmlTree.h"
#include "core/Exception.h"
#include "core/Value.h"
#include "host/Documents.h"
#include "host/Files.h"

namespace backend_test {
namespace {

using core::ComPtr;
using core::WString;
using zorvtest::streamOf;

// The file is read in binary mode so that its bytes reach the readers untouched. A missing or
// empty sample is reported here under its name, but the check does not stop the test, which goes
// on with an empty string.
std::string sampleFile(const char* name) {
    std::ifstream in(std::string(ZORV_SOURCE_DIR) + "/samples/demo/documents/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

class SchemeDocumentsTest : public StoreTest {
protected:
    // The scheme a file makes, as openDocument makes it: the reader reads, the scheme takes.
    ComPtr<host::IGraphicalScheme> openScheme(std::string_view bytes) {
        // Reading and taking are separate steps on two objects: the reader parses the bytes and
        // the scheme then copies or adopts what was read. An exception from either step passes
        // through to the caller, which the tests of refused files depend on.
        const auto reader = process.createObject<host::IGraphicalSchemeReader>(host::kGraphicalSchemeReaderClsid);
        const auto scheme = process.createObject<host::IGraphicalScheme>(host::kGraphicalSchemeClsid);
        EXPECT_TRUE(reader && scheme);
        reader->read(streamOf(bytes).get());
        scheme->takeContent(reader.get());
        return scheme;
    }
    // Unlike a graphical scheme, a geographical one reads the stream itself, with no reader
    // between.
    ComPtr<host::IGeoScheme> openGeoScheme(std::string_view bytes) {
        const auto scheme = process.createObject<host::IGeoScheme>(host::kGeoSchemeClsid);
        EXPECT_TRUE(scheme);
        scheme->read(streamOf(bytes).get());
        return scheme;
    }
    static std::string written(host::IGraphicalScheme* scheme) {
        auto stream = core::create_memory_stream();
        scheme->write(stream.get());
        // Writing leaves the stream positioned after the text, so it is rewound before everything
        // is read back.
        stream->seek(0);
        return core::read_all(stream.get());
    }
    // Each entry is the item's position and the x of the third point of its first outline, which
    // for a rectangle is the right edge. An item spanning x 10 to 110 at position 1 gives "1:110".
    // The bounds-checked at() makes a missing outline or point throw instead of reading past the
    // end.
    static std::vector<std::string> itemNames(host::IGraphicalScheme* scheme) {
        ComPtr<host::IGraphicalSchemeItems> items;
        scheme->getItems(items);
        std::vector<std::string> names;
        for (std::uint32_t i = 0; i < items->count(); ++i) {
            ComPtr<host::IGraphicalSchemeItem> item;
            items->item(item, i);
            std::vector<host::ChartPolyline> area;
            item->getHitArea(area);
            names.push_back(std::to_string(item->getPosition()) + ":" + std::to_string(area.at(0).points.at(2).x));
        }
        return names;
    }
    // Each region becomes its name followed by the points of its first outline, computed for a
    // picture of 100 by 60. Two schemes with equal lists therefore look alike at that size,
    // whatever coordinates their sources used.
    static std::vector<std::string> regions(host::IGeoScheme* scheme) {
        host::GeoAreaList areas;
        scheme->getHitAreas(areas, {0, 0, 100, 60});
        std::vector<std::string> out;
        for (const auto& area : areas) {
            std::string text = area->name.toUtf8();
            for (const host::ChartPoint& point : area->outlines.at(0))
                text += " " + std::to_string(point.x) + "," + std::to_string(point.y);
            out.push_back(text);
        }
        return out;
    }
    // The value the temporary storage gives back for one it kept.
    ComPtr<core::IUnknown> keptAndGivenBack(core::IUnknown* value) {
        auto* storage = process.queryService<host::ITempStorageService>();
        const auto seance = connection->createSeance(u"ThinClient");
        // The connection gets a seance before anything is stored, and the same connection is used
        // for both putting and getting.
        connection->attachSeance(seance, true, 0);
        WString address;
        // The storage fills in the address, which is then the only handle for fetching the value.
        // Callers query the returned object for the interface they expect, so a value of another
        // kind shows up as a null pointer.
        storage->putValue(connection.get(), address, core::create_UUID(), value, {});
        ComPtr<core::IUnknown> back;
        EXPECT_TRUE(storage->getValue(connection.get(), address, back, nullptr));
        return back;
    }
};

TEST_F(SchemeDocumentsTest, AGraphicalSchemeFileIsReadAndWrittenBackAsTheSameScheme) {
    const auto scheme = openScheme(sampleFile("flow.grs"));
    EXPECT_EQ(itemNames(scheme.get()), (std::vector<std::string>{"1:110", "2:250", "3:390"}));
    const std::string file = written(scheme.get());
    // The item list says nothing about connections, so their presence is checked in the text
    // itself.
    EXPECT_NE(file.find("\"connections\""), std::string::npos) << file;
    const auto again = openScheme(file);
    // The second text is compared with the first written one, not with the sample, whose spacing
    // and key order need not match what the scheme writes.
    EXPECT_EQ(written(again.get()), file);
    EXPECT_EQ(itemNames(again.get()), itemNames(scheme.get()));

    // The JSON form of the document is the file's text.
    const auto loaded = process.createObject<host::IJsonDocument>(host::kGraphicalSchemeClsid);
    ASSERT_TRUE(loaded);
    loaded->loadJson(file);
    EXPECT_EQ(written(core::query<host::IGraphicalScheme>(loaded.get()).get()), file);
    // This text has the right format but neither version nor items. Loading through the JSON
    // interface reports it as an illegal argument, whereas the file reader reports bad content as
    // a file exception.
    EXPECT_THROW(loaded->loadJson("{\"format\": \"graphical-scheme\"}"), core::IllegalArgumentException);
    EXPECT_EQ(written(core::query<host::IGraphicalScheme>(loaded.get()).get()), file) << "a refused text changes nothing";

    // An empty scheme writes a file that reads as an empty scheme.
    const auto empty = process.createObject<host::IGraphicalScheme>(host::kGraphicalSchemeClsid);
    EXPECT_TRUE(itemNames(openScheme(written(empty.get())).get()).empty());
}

TEST_F(SchemeDocumentsTest, ASchemeTakesContentOnlyFromAReaderThatReadOne) {
    const auto reader = process.createObject<host::IGraphicalSchemeReader>(host::kGraphicalSchemeReaderClsid);
    const auto scheme = process.createObject<host::IGraphicalScheme>(host::kGraphicalSchemeClsid);
    // Three situations are told apart: a reader that has read nothing or whose read failed is in
    // the wrong state, while an object that is no reader at all is a wrong argument. The failed
    // read of "{}" must not leave the reader looking as if it held a scheme.
    EXPECT_THROW(scheme->takeContent(reader.get()), core::IllegalStateException);
    EXPECT_THROW(reader->read(streamOf("{}").get()), core::FileException);
    EXPECT_THROW(scheme->takeContent(reader.get()), core::IllegalStateException);
    EXPECT_THROW(scheme->takeContent(scheme.get()), core::IllegalArgumentException);
}

TEST_F(SchemeDocumentsTest, FilesThatHoldNoSchemeAreRefused) {
    // The second argument is placed after the items array and before the closing brace, so it has
    // to begin with a comma.
    const auto grs = [](const std::string& items, const std::string& rest = "") {
        return "{\"format\": \"graphical-scheme\", \"version\": 1, \"items\": [" + items + "]" + rest + "}";
    };
    const std::string item = "{\"name\": \"A\", \"rectangle\": [0, 0, 10, 10]}";
    const std::string other = "{\"name\": \"B\", \"rectangle\": [20, 0, 30, 10]}";
    std::string manyItems;
    // The loop includes the limit itself and so makes one item too many. Names and rectangles are
    // all valid and the names differ, which leaves the count as a reason for refusal.
    for (std::size_t i = 0; i <= host::kMaxSchemeFileItems; ++i)
        manyItems += (i ? ", " : "") + std::string("{\"name\": \"I") + std::to_string(i) + "\", \"rectangle\": [0, 0, 1, 1]}";
    // The cases built by grs start from a valid frame and spoil a detail: an unknown key, a
    // repeated name (also "A" against "a"), a name one character too long, a rectangle of no
    // width, or a negative, fractional or too large coordinate. Connections fail when an end is
    // missing, unknown, or the same item as the other end. The last case is a valid scheme padded
    // with spaces beyond the size limit.
    const std::string cases[] = {
        "",
        "not json",
        std::string("\x89PNG\r\n\x1a\n", 8),
        "[]",
        "{\"format\": \"geo-scheme\", \"version\": 1, \"items\": []}",
        "{\"format\": \"graphical-scheme\", \"version\": 2, \"items\": []}",
        "{\"format\": \"graphical-scheme\", \"version\": \"1\", \"items\": []}",
        "{\"format\": \"graphical-scheme\", \"version\": 1}",
        grs(item, ", \"colour\": 1"),
        grs(item + ", " + item),
        grs(item + ", {\"name\": \"a\", \"rectangle\": [0, 0, 10, 10]}"),
        grs("{\"name\": \"\", \"rectangle\": [0, 0, 10, 10]}"),
        grs("{\"name\": \"" + std::string(host::kMaxSchemeNameLength + 1, 'n') + "\", \"rectangle\": [0, 0, 1, 1]}"),
        grs("{\"name\": \"A\", \"rectangle\": [10, 0, 10, 10]}"),
        grs("{\"name\": \"A\", \"rectangle\": [0, 0, 10]}"),
        grs("{\"name\": \"A\", \"rectangle\": [-1, 0, 10, 10]}"),
        grs("{\"name\": \"A\", \"rectangle\": [0, 0, 100001, 10]}"),
        grs("{\"name\": \"A\", \"rectangle\": [0, 0, 1.5, 10]}"),
        grs(item + ", " + other, ", \"connections\": [{\"from\": \"A\", \"to\": \"C\"}]"),
        grs(item + ", " + other, ", \"connections\": [{\"from\": \"A\", \"to\": \"a\"}]"),
        grs(item + ", " + other, ", \"connections\": [{\"from\": \"A\"}]"),
        grs("{\"name\": \"A\", \"rectangle\": [[[[[[[0]]]]]]]}"),
        std::string(100000, '[') + std::string(100000, ']'),
        grs(manyItems),
        grs(item) + std::string(host::kMaxSchemeFileBytes, ' '),
    };
    // Only the first 200 characters are printed, because some cases are very long.
    for (const std::string& file : cases)
        EXPECT_THROW(openScheme(file), core::FileException) << file.substr(0, 200);
    // Connections of names that differ in case from the items' are the items'.
    EXPECT_EQ(itemNames(openScheme(grs(item + ", " + other, ", \"connections\": [{\"from\": \"a\", \"to\": \"b\"}]"))
                            .get())
                  .size(),
              2u);
}

TEST_F(SchemeDocumentsTest, AGeoSchemeFileGivesItsRegionsFittedIntoThePicture) {
    const auto scheme = openGeoScheme(sampleFile("regions.geo"));
    // Together the regions span 0 to 100 across and 0 to 60 down, so the scheme as a whole fills
    // the picture that was asked for.
    EXPECT_EQ(regions(scheme.get()), (std::vector<std::string>{"West 0,60 50,60 50,20 0,20", "East 50,60 100,60 100,20 50,20",
                                                               "Coast 20,20 80,20 50,0"}));
    ComPtr<core::IUnknown> picture;
    scheme->makePicture(picture, 40, 30, host::kPictureFormatPng, false, nullptr);
    EXPECT_TRUE(core::query<core::IBinaryDataValue>(picture.get()));

    // Here the extra text goes before the regions, directly after the version, and again has to
    // begin with a comma.
    const auto geo = [](const std::string& regions, const std::string& rest = "") {
        return "{\"format\": \"geo-scheme\", \"version\": 1" + rest + ", \"regions\": [" + regions + "]}";
    };
    // A polygon needs at least three points, each a pair of numbers within range. A box is refused
    // in a file even though a description may hold one, and names that differ only in case count
    // as repeated.
    const std::string cases[] = {
        "{}",
        geo("", ", \"areas\": []"),
        "{\"format\": \"geo-scheme\", \"version\": 1}",
        geo("{\"name\": \"A\", \"polygon\": [[0, 0], [1, 1]]}"),
        geo("{\"name\": \"A\", \"polygon\": [[0, 0], [1, 1], [2]]}"),
        geo("{\"name\": \"A\", \"polygon\": [[0, 0], [1, 1], [1e10, 0]]}"),
        geo("{\"name\": \"A\", \"polygon\": [[0, 0], [1, 1], [\"1\", 0]]}"),
        geo("{\"name\": \"A\", \"box\": [0, 0, 1, 1]}"),
        geo("{\"name\": \"A\", \"polygon\": [[0, 0], [1, 1], [1, 0]]}, {\"name\": \"a\", \"polygon\": [[0, 0], [1, 1], [1, 0]]}"),
        geo("", ", \"name\": 5"),
    };
    // All the files are read into the scheme that already holds the sample, so its three regions
    // show whether a failed read changed anything.
    for (const std::string& file : cases) {
        EXPECT_THROW(scheme->read(streamOf(file).get()), core::FileException) << file;
        EXPECT_EQ(regions(scheme.get()).size(), 3u) << "a refused file leaves the scheme as it was";
    }
}

TEST_F(SchemeDocumentsTest, TheFormsSchemesWriteTheirFilesAndTheGeoSchemesBoxesBecomePolygons) {
    host::FormAttributeDescription attribute;
    attribute.type = WString(host::kGraphicalSchemeType);
    // The numbers are left, top, right and bottom. The right edges 110 and 250 come back in the
    // item list after the scheme is written and read again.
    attribute.items = {{u"Order", 10, 20, 110, 70}, {u"Invoice", 150, 20, 250, 70}};
    const auto element = core::query<host::IGraphicalScheme>(host::createChartElement(nullptr, attribute).get());
    ASSERT_TRUE(element);
    EXPECT_EQ(itemNames(openScheme(written(element.get())).get()), (std::vector<std::string>{"1:110", "2:250"}));

    host::GeoSchemeDescription described;
    // Harbour is a box given by two opposite corners, North a triangle given point by point.
    described.areas = {{u"Harbour", true, {{70, 10}, {90, 25}}}, {u"North", false, {{0, 50}, {100, 50}, {100, 100}}}};
    const auto fromConfiguration = host::createGeoScheme(described);
    const auto fromFile = openGeoScheme(host::writeGeoScheme(described));
    // One scheme is built straight from the description and the other goes through the file text,
    // where Harbour can only be a polygon. Equal outlines show that the conversion keeps the
    // shape.
    EXPECT_EQ(regions(fromFile.get()), regions(fromConfiguration.get()));
}

TEST_F(SchemeDocumentsTest, TheTemporaryStorageGivesEachDocumentBackAsWhatItWas) {
    const auto scheme = openScheme(sampleFile("flow.grs"));
    const auto keptScheme = core::query<host::IGraphicalScheme>(keptAndGivenBack(scheme.get()).get());
    ASSERT_TRUE(keptScheme);
    // Comparing the written texts covers the connections too, which the item list would miss.
    EXPECT_EQ(written(keptScheme.get()), written(scheme.get()));

    const auto geo = openGeoScheme(sampleFile("regions.geo"));
    const auto keptGeo = core::query<host::IGeoScheme>(keptAndGivenBack(geo.get()).get());
    ASSERT_TRUE(keptGeo);
    EXPECT_EQ(regions(keptGeo.get()), regions(geo.get()));

    // The drawing callback does nothing: a valid picture of 3 by 2 is all the test needs.
    const std::string png = host::drawPngPicture(3, 2, [](cairo_t*) {});
    const auto picture = process.createObject<host::IPictureObject>(host::kPictureObjectClsid);
    ASSERT_TRUE(picture);
    picture->setPicture(core::QelPicture(core::QelPicture::kObject, core::create_qel_picture_direct(streamOf(png).get())));
    const auto keptPicture = core::query<host::IPictureObject>(keptAndGivenBack(picture.get()).get());
    ASSERT_TRUE(keptPicture);
    const core::QelPicture back = keptPicture->getPicture();
    // This check stops the test on failure, because the lines after it use the object that only
    // this kind of picture holds.
    ASSERT_EQ(back.kind(), core::QelPicture::kObject);
    EXPECT_EQ(back.object()->getFormat(), u"png");
    // The bytes have to be identical, so the picture must not be encoded anew on its way through
    // the storage.
    EXPECT_EQ(back.object()->getData(), png);

    const auto empty = process.createObject<host::IPictureObject>(host::kPictureObjectClsid);
    EXPECT_TRUE(core::query<host::IPictureObject>(keptAndGivenBack(empty.get()).get())->getPicture().isEmpty());
}

TEST_F(SchemeDocumentsTest, APictureObjectRefusesBytesThatAreNoPicture) {
    // Building the picture value and setting it both happen inside the lambda, so the tests accept
    // a refusal from either step.
    const auto open = [&](std::string_view bytes) {
        const auto picture = process.createObject<host::IPictureObject>(host::kPictureObjectClsid);
        picture->setPicture(
            core::QelPicture(core::QelPicture::kObject, core::create_qel_picture_direct(streamOf(bytes).get())));
        return picture->getPicture();
    };
    const std::string png = host::drawPngPicture(3, 2, [](cairo_t*) {});
    // A good picture goes through first, which shows that the refusals below come from the bytes
    // and not from the way they are passed.
    EXPECT_EQ(open(png).object()->getData(), png);
    // Several cases begin with the signature of a real picture format and then break off or
    // continue with text, so recognising the first bytes is not enough to accept the data.
    const std::string cases[] = {
        "",
        "plain text",
        "BM but no bitmap",
        std::string("\x89PNG\r\n\x1a\n", 8) + "no header",
        "GIF89a" + std::string(10, '\0'),
        "\xFF\xD8\xFF" + std::string("no jpeg"),
    };
    for (const std::string& bytes : cases) EXPECT_THROW(open(bytes), core::FileException) << bytes;
}

}  // namespace
}  // namespace backend_test

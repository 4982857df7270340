// Values of the platform: numbers, texts and binary data, stored and read
// back by kind; the per-thread resource locale; versions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <thread>

#include "core/Exception.h"
#include "core/Locale.h"
#include "core/Streams.h"
#include "core/Value.h"
#include "core/Version.h"

namespace {

using core::ComPtr;
using core::WString;

// Stores a value and reads it back by its kind.
ComPtr<core::IUnknown> roundTrip(core::IUnknown* value) {
    // A helper that returns a value cannot use ASSERT, and EXPECT lets the function run on, so a
    // value without storage support needs the explicit null check before it is dereferenced.
    auto storable = core::query<core::IStorableValue>(value);
    EXPECT_TRUE(storable);
    if (!storable) return nullptr;
    // The reader gets just the kind name and the serialized bytes, so whatever the returned object
    // knows was carried by these two.
    return core::read_stored_value(storable->storageKind(), storable->serialize());
}

// Builds test bytes in which a shifted or repeated block shows up. With i * 131 alone the pattern
// would repeat after 256 bytes; the i / 7 term stretches that to 896, which divides no
// power-of-two block size. Byte 0 is 0, while byte 256 is 33536 + 36, masked to 36.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return bytes;
}

TEST(CoreValue, NumbersAndTexts) {
    auto number = core::create_number_value(core::Numeric::fromString(u"-12.50"));
    // The text is made from the number, not kept from the input, so the trailing zero of -12.50 is
    // gone.
    EXPECT_EQ(number->getTextValue(), u"-12.5");
    EXPECT_EQ(number->getNumber().toString(), "-12.5");

    // Spaces around a number are accepted, but one foreign character spoils the whole text:
    // "12abc" counts as 0, not as 12. Minus zero loses its sign.
    struct Case {
        std::u16string_view text;
        std::string number;  // the text's number, "0" when it is none
    } cases[] = {
        {u"42", "42"}, {u" 7.25 ", "7.25"}, {u"abc", "0"}, {u"12abc", "0"}, {u"", "0"}, {u"-0", "0"},
    };
    for (const Case& c : cases) {
        auto text = core::create_text_value(WString(c.text));
        // Reading a number out of the text must not change the text, so " 7.25 " keeps its spaces.
        EXPECT_EQ(text->getTextValue(), c.text);
        EXPECT_EQ(text->getNumber().toString(), c.number) << WString(c.text).toUtf8();
    }
}

TEST(CoreValue, StoredValuesReadBackAsTheirKind) {
    auto number = roundTrip(core::create_number_value(1229).get());
    // ASSERT stops the test here, because the next lines dereference the queried pointer without a
    // check.
    ASSERT_TRUE(core::query<core::IValue>(number.get()));
    EXPECT_EQ(core::query<core::IValue>(number.get())->getNumber().toInt64(), 1229);
    EXPECT_EQ(core::query<core::IStorableValue>(number.get())->storageKind(), "number");

    // The text looks like a version and ends in a Cyrillic letter, so it covers both the kind,
    // which must stay text, and the encoding of characters beyond ASCII.
    auto text = roundTrip(core::create_text_value(u"8.3.19.1229 \u0434").get());
    ASSERT_TRUE(core::query<core::IValue>(text.get()));
    EXPECT_EQ(core::query<core::IValue>(text.get())->getTextValue(), u"8.3.19.1229 \u0434");
    EXPECT_EQ(core::query<core::IStorableValue>(text.get())->storageKind(), "text");

    // The length is given because the first byte is zero; without it the string would end there
    // and be empty.
    const std::string bytes("\0\x01\xFFzorv", 7);
    auto binary = roundTrip(core::create_binary_data_value(bytes).get());
    auto data = core::query<core::IBinaryDataValue>(binary.get());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), bytes.size());
    EXPECT_EQ(core::read_all(data->getStream().get()), bytes);
}

TEST(CoreValue, MalformedOrUnknownStoredDataGivesNull) {
    // Stored numbers are read strictly: an empty text or "12x" is refused here, while a text value
    // with such content merely counts as 0. A known kind with bad data and an unknown kind end in
    // the same null.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"number", ""}, {"number", "12x"}, {"number", "abc"}, {"number", "1.2.3"},
        {"text", "\xC3("},  // not UTF-8
        {"text", "\xFF\xFE"}, {"no such kind", "1"}, {"", ""},
    };
    for (const auto& [kind, data] : cases) EXPECT_FALSE(core::read_stored_value(kind, data)) << kind << " " << data;
}

TEST(CoreValue, ReadersOfRegisteredKindsAndTheirFailures) {
    // The reader's exception must not leave read_stored_value but become a null result. The return
    // type has to be written out, since a lambda that just throws would be deduced as returning
    // void.
    core::register_value_kind("test.throws", [](std::string_view) -> ComPtr<core::IUnknown> {
        throw std::runtime_error("broken reader");
    });
    EXPECT_FALSE(core::read_stored_value("test.throws", "x"));
    core::register_value_kind("test.upper", [](std::string_view data) -> ComPtr<core::IUnknown> {
        return core::create_text_value(WString::fromUtf8(data).toUpper());
    });
    // The object read is a temporary that lives to the end of this statement; the queried pointer
    // keeps it alive for the checks below.
    auto value = core::query<core::IValue>(core::read_stored_value("test.upper", "abc").get());
    ASSERT_TRUE(value);
    EXPECT_EQ(value->getTextValue(), u"ABC");
}

TEST(CoreValue, EachStreamOfABinaryValueReadsFromTheStartOnItsOwn) {
    auto value = core::create_binary_data_value("0123456789");
    auto first = value->getStream();
    char buffer[4];
    // The first stream is moved to position 4 before the second one is opened, so a position
    // shared between them would make the second start at "4".
    ASSERT_EQ(first->read(buffer, 4), 4u);
    auto second = value->getStream();
    EXPECT_EQ(core::read_all(second.get()), "0123456789");
    // read_all goes on from the current position, and the second stream's run to the end has not
    // moved this one.
    EXPECT_EQ(core::read_all(first.get()), "456789");
    EXPECT_THROW(first->write("x", 1), core::IllegalStateException);  // the data does not change
    EXPECT_EQ(core::read_all(value->getStream().get()), "0123456789");
}

TEST(CoreValue, BinaryValueCopiesTheStreamFromItsStart) {
    auto source = core::create_memory_stream();
    core::write_all(source.get(), "header:body");
    // Position 7 is just behind "header:", so a copy taken from the current position would hold
    // "body" alone.
    source->seek(7);
    auto value = core::create_binary_data_val_ex(source.get());
    EXPECT_EQ(source->position(), 7u);  // the source keeps its place
    // The source still stands at 7, so this write replaces "body" in the source and would show in
    // the value if the two shared their bytes.
    core::write_all(source.get(), "changed");
    EXPECT_EQ(core::read_all(value->getStream().get()), "header:body");  // a copy, not a view
}

// Temporary files go to a directory of the test's own while it runs.
class CoreLargeBinaryValue : public ::testing::TestWithParam<std::size_t> {
protected:
    // Remembers the directory in use before replacing it. The process id and the size in the new
    // name keep parallel runs and the different parameters apart, as a foreign file would upset
    // the file counts.
    CoreLargeBinaryValue() : saved_(core::temp_directory()) {
        directory_ = std::filesystem::temp_directory_path() /
                     ("zorv-value-test-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam()));
        std::filesystem::create_directories(directory_);
        core::set_temp_directory(directory_.string());
    }
    // The old directory is set again before this one is deleted, so the platform is not left
    // pointing at a removed path. The error_code overload keeps a failed deletion from throwing
    // out of the destructor.
    ~CoreLargeBinaryValue() override {
        core::set_temp_directory(saved_);
        std::error_code ec;
        std::filesystem::remove_all(directory_, ec);
    }
    // Counts the direct entries of the directory; the empty braces stand for the end iterator.
    std::size_t temporaryFiles() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(directory_), {}));
    }

    std::string saved_;
    std::filesystem::path directory_;
};

// Up to 1 MiB the bytes stay in memory, beyond it in a temporary file that
// goes with the value; either way the value reads and stores back the same bytes.
TEST_P(CoreLargeBinaryValue, RoundTripsAroundTheMemoryLimit) {
    const std::string bytes = patterned(GetParam());
    // The limit itself still belongs to memory: 1048576 bytes give 0 files, 1048577 give 1.
    const std::size_t files = bytes.size() > 1024 * 1024 ? 1 : 0;
    auto source = core::create_memory_stream();
    core::write_all(source.get(), bytes);
    auto value = core::create_binary_data_val_ex(source.get());
    // From here on the value has to live on its own copy of the bytes.
    source = nullptr;
    EXPECT_EQ(temporaryFiles(), files);
    EXPECT_EQ(value->size(), bytes.size());
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of binary data on a
    // failure.
    EXPECT_TRUE(core::read_all(value->getStream().get()) == bytes);

    auto stored = core::query<core::IBinaryDataValue>(roundTrip(value.get()).get());
    ASSERT_TRUE(stored);
    // The value read back holds its own data, so above the limit there are two files while both
    // values live.
    EXPECT_EQ(temporaryFiles(), 2 * files);
    value = nullptr;
    auto stream = stored->getStream();
    stored = nullptr;  // the stream keeps the data
    EXPECT_EQ(stream->size(), bytes.size());
    stream->seek(bytes.size() - 3);
    EXPECT_TRUE(core::read_all(stream.get()) == bytes.substr(bytes.size() - 3));
    // The stream was the last holder of the data, so releasing it must remove the last file.
    stream = nullptr;
    EXPECT_EQ(temporaryFiles(), 0u);
}

// The sizes are the limit, one byte more, and several MiB with 17 odd bytes, so that the last
// block of a copy is a partial one.
INSTANTIATE_TEST_SUITE_P(Sizes, CoreLargeBinaryValue,
                         ::testing::Values(std::size_t{1024 * 1024}, std::size_t{1024 * 1024 + 1},
                                           std::size_t{3 * 1024 * 1024 + 17}));

TEST(CoreLocale, ResourceLocaleIsPerThreadAndEnglishByDefault) {
    const core::Locale saved = core::Thread::resourceLocale();
    core::Thread::setResourceLocale(core::Locale(u"ru_RU"));
    WString other;
    // The join comes before the check, so the other thread has finished writing the name when it
    // is read here. A new thread starts with the default, not with its creator's locale.
    std::thread([&] { other = core::Thread::resourceLocale().name(); }).join();
    EXPECT_EQ(other, u"en");
    EXPECT_EQ(core::Thread::resourceLocale().name(), u"ru_RU");
    core::Thread::setResourceLocale(saved);
}

TEST(CoreVersion, ParseAndText) {
    // Missing parts count as 0, and -1 is a legal part. Empty parts, a fifth part, spaces and a
    // number too large for a part make the whole text fail.
    struct Case {
        std::u16string_view text;
        bool parsed;
        core::Version version;
    } cases[] = {
        {u"8.3.19.1229", true, {8, 3, 19, 1229}},
        {u"8.3", true, {8, 3, 0, 0}},
        {u"10", true, {10, 0, 0, 0}},
        {u"0.0.-1.-1", true, {0, 0, -1, -1}},
        {u"", false, {}},
        {u"8.3.", false, {}},
        {u"8..3", false, {}},
        {u"8.3.19.1229.1", false, {}},
        {u"8.3.x", false, {}},
        {u" 8.3", false, {}},
        {u"8.3.99999999999", false, {}},
    };
    for (const Case& c : cases) {
        core::Version v(7, 7, 7, 7);
        EXPECT_EQ(core::Version::parse(c.text, v), c.parsed) << WString(c.text).toUtf8();
        if (c.parsed) EXPECT_EQ(v, c.version) << WString(c.text).toUtf8();
        else EXPECT_EQ(v, core::Version(7, 7, 7, 7));
    }
    // The current version is written out here, so this line has to move together with it.
    EXPECT_EQ(core::Version::getCurrentVersion().toString(), u"8.3.19.1229");
    // The third part decides, 18 against 19, before 9999 is ever compared with 1229.
    EXPECT_LT(core::Version(8, 3, 18, 9999), core::Version::getCurrentVersion());
    core::Version back;
    ASSERT_TRUE(core::Version::parse(core::Version(0, 0, -1, -1).toString(), back));
    EXPECT_EQ(back, core::Version(0, 0, -1, -1));
}

}  // namespace

// The manager of external data processors and reports: what it records of
// the objects a seance connects, the files it refuses and the words of the
// refusals, and the records going with their seance.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ExternalObjectServices.h"
#include "StoreFixture.h"
#include "components/Backend.h"

namespace backend_test {
namespace {

using core::WString;
using host::ExternalObjectKind;
using host::ExternalObjectRecord;

// Checks how the manager of external objects connects files: each test builds or loads the bytes
// of a file, hands them to connect() for some context, and looks at the returned connection, the
// words of the refusal or the records. Records are kept per seance, so the fixture attaches a
// seance to its own connection before a test runs, and a test that needs a second seance opens
// another connection. Refusals arrive as exceptions, which the fixture turns into their
// description so that tests can compare the whole text.
constexpr ExternalObjectKind kReport{host::kExternalReportKindId, host::kUseExternalReportsRightId};
// The right belongs to the kind: the manager accepts the pair as a whole and refuses the report's
// id joined with the right for data processors.
constexpr ExternalObjectKind kProcessing{host::kExternalDataProcessorKindId, host::kUseExternalDataProcessorsRightId};

// Reads in binary so that the bytes reach the manager unchanged. A file that cannot be opened
// gives an empty string here and no error, so the test fails only later, when that string is
// connected.
std::string sample(const char* name) {
    std::ifstream in(std::filesystem::path(ZORV_SOURCE_DIR) / "samples/demo/external" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds the smallest file the manager accepts. The arguments are pasted without escaping, and
// extra lands right after the closing quote of the name, so it must start with a comma and hold
// whole members: with ", \"version\": \"2.0\"" the text ends in "name": "SALES", "version":
// "2.0"}.
std::string object(const std::string& kind, const std::string& name, const std::string& extra = {}) {
    return R"({"format": "zorv-external-object", "formatVersion": 1, "kind": ")" + kind + R"(", "name": ")" + name +
           "\"" + extra + "}";
}

class ExternalObjectManagerTest : public StoreTest {
protected:
    ExternalObjectManagerTest() {
        // The manager refuses a context that belongs to no seance, so this has to come before the
        // first connectFile().
        connection->attachSeance(connection->createSeance(u"ThinClient"), true, 0);
        manager = process.queryService<host::IExternalObjectManager>();
    }

    ComPtr<host::IExternalObjectConnection> connectFile(const std::string& bytes, const ExternalObjectKind& kind,
                                                        host::IInfoBaseContext* context = nullptr,
                                                        const WString& fileName = u"object.erf") {
        const auto file = core::create_memory_stream();
        file->write(bytes.data(), bytes.size());  // left at its end: the manager reads the file from its start
        // Without a context of its own a call goes to the fixture's connection, so the record
        // lands in the seance that records() reads.
        return manager->connect(context ? context : connection.get(), kind, core::URL(u"file", fileName), file.get(),
                                {}, true, {}, 1);
    }
    // The description of the refusal; fails the test when the file is connected.
    WString refusal(const std::string& bytes, const ExternalObjectKind& kind,
                    host::IInfoBaseContext* context = nullptr) {
        // Only ExtMDException counts as a refusal. An exception of another type leaves this method
        // and fails the test.
        try {
            connectFile(bytes, kind, context);
        } catch (const backend::ExtMDException& e) {
            EXPECT_EQ(e.flag(), 1);
            return e.description();
        }
        // ADD_FAILURE is used because the fatal assertions of the test library return without a
        // value, which a method returning a string cannot do. The test goes on with an empty
        // description.
        ADD_FAILURE() << "the file is connected";
        return {};
    }
    std::vector<ExternalObjectRecord> records() { return manager->connectedObjects(connection->currentSeanceId()); }

    // A plain pointer to the service of the process; the fixture does not own it.
    host::IExternalObjectManager* manager = nullptr;
};

TEST_F(ExternalObjectManagerTest, TheSamplesConnectAsTheirKindsAndAreRecordedInOrder) {
    ASSERT_TRUE(manager);
    EXPECT_FALSE(manager->runsUploadedCode());
    const auto report = connectFile(sample("SalesAnalysis.erf"), kReport, nullptr, u"SalesAnalysis.erf");
    const auto processing = connectFile(sample("Cleanup.epf"), kProcessing, nullptr, u"Cleanup.epf");
    ASSERT_TRUE(report && processing);
    EXPECT_EQ(report->getName(), u"SalesAnalysis");
    EXPECT_EQ(processing->getName(), u"Cleanup");
    EXPECT_NE(report->getVersion(), host::kNullObjectVersion);
    EXPECT_NE(report->getVersion(), processing->getVersion());

    // Pairs a connection with the type names expected for language 0, English, and language 1,
    // Russian.
    struct Case {
        ComPtr<host::IExternalObjectConnection> connection;
        const char16_t* english;
        const char16_t* russian;
    };
    for (const Case& c : {Case{report, u"ExternalReport", u"ВнешнийОтчёт"},
                          Case{processing, u"ExternalDataProcessor", u"ВнешнийОбработчикДанных"}}) {
        const auto type = core::query<host::IMetadataObjectType>(c.connection->getMetadataObject().get());
        ASSERT_TRUE(type);
        EXPECT_EQ(type->getTypeName(0), c.english);
        EXPECT_EQ(type->getTypeName(1), c.russian);
        // Any index without a name would do; 7 stands for a language the type does not know.
        EXPECT_EQ(type->getTypeName(7), c.english) << "a language without a name of its own gets the English one";
    }

    const std::vector<ExternalObjectRecord> kept = records();
    // The indexing below needs exactly two records, so a wrong count has to end the test here.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].kindId, host::kExternalReportKindId);
    EXPECT_EQ(kept[0].name, u"SalesAnalysis");
    EXPECT_EQ(kept[0].version, report->getVersion());
    EXPECT_EQ(kept[0].typeName, u"ExternalReport");
    EXPECT_EQ(kept[0].url, u"file://SalesAnalysis.erf");
    EXPECT_EQ(kept[1].kindId, host::kExternalDataProcessorKindId);
    EXPECT_EQ(kept[1].typeName, u"ExternalDataProcessor");
}

TEST_F(ExternalObjectManagerTest, TheVersionIsTheFilesAndANewConnectionReplacesTheOlder) {
    const std::string first = object("report", "Sales");
    // The returned connection is dropped at the end of this statement, yet the records below are
    // still there: they do not depend on the caller holding the connection.
    const host::ObjectVersion version = connectFile(first, kReport)->getVersion();
    EXPECT_EQ(connectFile(first, kReport)->getVersion(), version) << "the same file has the same version";
    connectFile(object("processing", "Sales"), kProcessing);  // another kind: another object
    const host::ObjectVersion changed =
        connectFile(object("report", "SALES", ", \"version\": \"2.0\""), kReport)->getVersion();
    EXPECT_NE(changed, version);

    // An object is known by its kind and its name. The report "Sales" is connected twice and gives
    // one record, the data processor "Sales" adds a second, and the report "SALES" takes the place
    // of the first and moves to the end, which leaves the data processor, then the report.
    const std::vector<ExternalObjectRecord> kept = records();
    ASSERT_EQ(kept.size(), 2u) << "names compare without regard to case";
    EXPECT_EQ(kept[0].kindId, host::kExternalDataProcessorKindId);
    EXPECT_EQ(kept[1].name, u"SALES");
    EXPECT_EQ(kept[1].version, changed) << "the newer connection is kept, and comes last";
}

TEST_F(ExternalObjectManagerTest, FilesThatAreNoObjectOfTheKindAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        ExternalObjectKind kind;
        const char16_t* reason;
    };
    // The reason is compared word for word, so a case also fixes which check speaks. The oversized
    // file has a version of the full permitted size, and the JSON around it takes it over the
    // limit; a version member as such is allowed. The last case uses a sample that connects as a
    // report elsewhere, so the refusal comes from the kind and right alone.
    const Case cases[] = {
        {"not JSON", "MZ\x90\x00 binary", kReport, u"the file is not an external object"},
        {"JSON of something else", R"({"kind": "report", "name": "Sales"})", kReport,
         u"the file is not an external object"},
        {"another marker", R"({"format": "zip", "formatVersion": 1, "kind": "report", "name": "A"})", kReport,
         u"the file is not an external object"},
        {"a report as a processing", sample("SalesAnalysis.erf"), kProcessing,
         u"the file holds a report, not a data processor"},
        {"a processing as a report", sample("Cleanup.epf"), kReport, u"the file holds a data processor, not a report"},
        {"an unknown kind", object("form", "A"), kReport, u"the member \"kind\" is missing or not valid"},
        {"a name that is no identifier", object("report", "../etc/passwd"), kReport,
         u"the member \"name\" is missing or not valid"},
        {"a name starting with a digit", object("report", "1Sales"), kReport,
         u"the member \"name\" is missing or not valid"},
        {"a member of code", object("report", "A", ", \"module\": \"Run()\""), kReport,
         u"the file has a member \"module\" that external objects do not have"},
        {"a newer format", R"({"format": "zorv-external-object", "formatVersion": 2, "kind": "report", "name": "A"})",
         kReport, u"the file's format version 2 is not supported"},
        {"too large",
         object("report", "A", R"(, "version": ")" + std::string(host::kMaxExternalObjectFileSize, 'x') + "\""),
         kReport, u"the file is larger than 1048576 bytes"},
        {"a kind id with another right", sample("SalesAnalysis.erf"),
         ExternalObjectKind{host::kExternalReportKindId, host::kUseExternalDataProcessorsRightId},
         u"the platform has no such kind of external objects"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases hold only the reason; the opening words are common to them and are added here.
        EXPECT_EQ(refusal(c.bytes, c.kind), WString(u"The external object cannot be connected: ") + c.reason);
    }
    // The cases all go to the fixture's seance, so one look after the loop covers them.
    EXPECT_TRUE(records().empty()) << "nothing refused is recorded";
}

TEST_F(ExternalObjectManagerTest, AContextWithoutASeanceConnectsNothing) {
    // This connection is open but has no seance attached, which is the only difference from the
    // fixture's own.
    const ComPtr<FileInfoBaseConnection> detached = connect();
    EXPECT_EQ(refusal(sample("SalesAnalysis.erf"), kReport, detached.get()),
              u"The external object cannot be connected: the request belongs to no session");
    try {
        // With no context at all only the type of the exception is checked, not its words.
        manager->connect(nullptr, kReport, {}, nullptr, {}, true, {}, 1);
        ADD_FAILURE() << "connected without a context";
    } catch (const backend::ExtMDException&) {
    }
}

TEST_F(ExternalObjectManagerTest, ASeanceKeepsABoundedNumberOfObjects) {
    // Fills the seance to its limit with the names R0, R1 and so on, which differ so that none
    // replaces another.
    for (std::size_t i = 0; i < host::kMaxExternalObjectsPerSeance; ++i)
        connectFile(object("report", "R" + std::to_string(i)), kReport);
    EXPECT_EQ(refusal(object("report", "OneMore"), kReport),
              u"The external object cannot be connected: the session already has 100 external objects connected");
    // R0 is already recorded, so connecting it again leaves the count as it was. The limit must
    // therefore not be applied before looking for an object of the same kind and name.
    EXPECT_NO_THROW(connectFile(object("report", "R0"), kReport)) << "a replacement is no further object";
    EXPECT_EQ(records().size(), host::kMaxExternalObjectsPerSeance);
}

TEST_F(ExternalObjectManagerTest, AClosedSeancesObjectsGoWithIt) {
    const ComPtr<FileInfoBaseConnection> other = connect();
    other->attachSeance(other->createSeance(u"ThinClient"), true, 0);
    // The id is taken while the seance is open, because it is still needed to ask for the records
    // after closeSeance().
    const Guid theirs = other->currentSeanceId();
    connectFile(sample("SalesAnalysis.erf"), kReport);
    connectFile(sample("Cleanup.epf"), kProcessing, other.get());
    // Without this check the empty list after the closing would prove nothing, as the object might
    // never have been recorded.
    ASSERT_EQ(manager->connectedObjects(theirs).size(), 1u);
    other->closeSeance();
    EXPECT_TRUE(manager->connectedObjects(theirs).empty());
    EXPECT_EQ(records().size(), 1u) << "another seance keeps its objects";
}

TEST_F(ExternalObjectManagerTest, TheTextServiceWordsARefusedConnection) {
    const auto texts = process.createObject<host::IExternalObjectTextService>(host::IExternalObjectTextService::clsid);
    ASSERT_TRUE(texts);
    // Text 1 puts the reason behind the opening words that the refusals above carry, while text 2
    // gives the argument back as it is.
    EXPECT_EQ(texts->text(1, u"why"), u"The external object cannot be connected: why");
    EXPECT_EQ(texts->text(2, u"why"), u"why");
}

}  // namespace
}  // namespace backend_test

/*
 * Checks the process-wide logger: one object per name, filtering by level and a separate trace
 * switch, the records handed to the sink, and their formatting as one line. The fixture installs a
 * sink that collects records in memory, so tests log through a named logger and then inspect what
 * arrived. Level, trace switch and sink are static state shared by all loggers, which is why each
 * test has to leave them at their defaults.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/Logger.h"

namespace {

using core::LogLevel;
using core::RODE_LoggerBase;

// Captures records; restores the process-wide settings afterwards.
class Logger : public testing::Test {
protected:
    void SetUp() override {
        // The sink captures the fixture, so it must be removed in TearDown before the fixture and
        // its records are destroyed.
        RODE_LoggerBase::setSink([this](const core::LogRecord& r) { records.push_back(r); });
    }
    void TearDown() override {
        RODE_LoggerBase::setSink({});
        RODE_LoggerBase::setLevel(LogLevel::Info);
        RODE_LoggerBase::setTraceEnabled(false);
    }
    std::vector<core::LogRecord> records;
};

TEST_F(Logger, OneObjectPerName) {
    EXPECT_EQ(&RODE_LoggerBase::get("RequestContext"), &RODE_LoggerBase::get("RequestContext"));
    EXPECT_NE(&RODE_LoggerBase::get("RequestContext"), &RODE_LoggerBase::get("InfoBasePontrelSupport"));
    EXPECT_EQ(RODE_LoggerBase::get("RequestContext").name(), "RequestContext");

    // Sized in advance so that each thread writes an element of its own and the vector never
    // reallocates. The elements are compared only after all threads are joined.
    std::vector<RODE_LoggerBase*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &RODE_LoggerBase::get("Concurrent"); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST_F(Logger, LevelsAndTrace) {
    auto& log = RODE_LoggerBase::get("Levels");
    // Depends on the default level, which TearDown restores after every test of this fixture.
    EXPECT_EQ(RODE_LoggerBase::level(), LogLevel::Info);
    EXPECT_TRUE(log.isInfoEnabled());
    EXPECT_FALSE(log.isDebugEnabled());
    EXPECT_FALSE(log.isTraceEnabled());

    RODE_LoggerBase::setLevel(LogLevel::Trace);  // the level alone does not enable trace
    EXPECT_TRUE(log.isDebugEnabled());
    EXPECT_FALSE(log.isTraceEnabled());

    RODE_LoggerBase::setLevel(LogLevel::Error);
    // Trace follows its own switch in both directions: it is on here although the level is Error,
    // and was off above although the level was Trace.
    RODE_LoggerBase::setTraceEnabled(true);
    EXPECT_TRUE(log.isTraceEnabled());
    EXPECT_FALSE(log.isEnabled(LogLevel::Warning));
    EXPECT_TRUE(log.isEnabled(LogLevel::Error));
    // Off is a threshold, not a level to log at, so it is never enabled.
    EXPECT_FALSE(log.isEnabled(LogLevel::Off));

    for (LogLevel l : {LogLevel::Trace, LogLevel::Debug, LogLevel::Warning, LogLevel::Error})
        log.log(l, nullptr, 0, nullptr, 1, "f.cpp");
    // Of the four calls only Trace, through the switch, and Error, through the level, reach the
    // sink.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, LogLevel::Trace);
    EXPECT_EQ(records[1].level, LogLevel::Error);
}

TEST_F(Logger, RecordCarriesPropertiesExceptionAndPlace) {
    const core::Exception cause(u"disk full");
    const core::Exception error(u"cannot save", cause.exceptionObject());
    const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, u"acceptRequest"}, {u"id", u"42"}};
    RODE_LoggerBase::get("InfoBasePontrelSupport")
        .log(LogLevel::Warning, properties, 2, error.exceptionObject().get(), 77, "/src/InfoBasePontrelSupport.cpp");
    ASSERT_EQ(records.size(), 1u);
    const auto& r = records[0];
    EXPECT_EQ(r.logger, "InfoBasePontrelSupport");
    EXPECT_EQ(r.properties, (std::vector<std::pair<core::WString, core::WString>>{{u"func", u"acceptRequest"}, {u"id", u"42"}}));
    // The record keeps the exception as text with its whole chain of causes, so it does not depend
    // on the exception object later.
    EXPECT_EQ(r.exception, u"cannot save: caused by: disk full");
    EXPECT_EQ(r.line, 77);

    const std::string line = core::format_log_line(r);
    // The line shows the file name without its folders. The search starts at the level, leaving
    // whatever precedes it unchecked.
    EXPECT_NE(line.find(" WARNING InfoBasePontrelSupport func=acceptRequest id=42 exception: cannot save: caused by: disk full "
                        "(InfoBasePontrelSupport.cpp:77)"),
              std::string::npos)
        << line;
}

TEST_F(Logger, ValuesAreCutToABoundedLength) {
    // 8 * 1024 * 1024 = 8388608 characters. The first 1024 are kept and the note counts the rest:
    // 8388608 - 1024 = 8387584.
    const core::WString huge(8 * 1024 * 1024, u'u');
    const core::Exception error(huge);
    const core::LogProperty properties[] = {{core::kRODE_LoggerFuncProp, u"authenticateUser"}, {u"user", huge},
                                            {u"short", u"kept"}};
    RODE_LoggerBase::get("FileInfoBase").log(LogLevel::Error, properties, 3, error.exceptionObject().get(), 1, "x.cpp");
    ASSERT_EQ(records.size(), 1u);
    const auto& user = records[0].properties[1].second;
    EXPECT_LT(user.size(), 2048u);
    EXPECT_EQ(user.substr(0, 1024), huge.substr(0, 1024));
    EXPECT_NE(user.find(u"(8387584 more characters)"), core::WString::npos) << core::WString(user.substr(1024)).toUtf8();
    // A short value next to a cut one stays whole, as the limit applies to each value separately.
    EXPECT_EQ(records[0].properties[2].second, u"kept");
    EXPECT_LT(records[0].exception.size(), 2048u);
    // With the long values bounded, the formatted line is bounded too.
    EXPECT_LT(core::format_log_line(records[0]).size(), 8192u);
}

TEST_F(Logger, FormattedLineStaysOneLine) {
    // A line break in a value could pass for a second log entry, so it has to appear as a
    // backslash and the letter n.
    core::LogRecord r{"L", LogLevel::Info, {{u"user", u"a\nERROR forged"}}, {}, 1, "x.cpp"};
    const std::string line = core::format_log_line(r);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find("user=a\\nERROR forged"), std::string::npos) << line;
}

TEST(LogLevelNames, Parse) {
    // Names are matched without regard to case.
    const std::pair<const char*, LogLevel> known[] = {{"trace", LogLevel::Trace}, {"DEBUG", LogLevel::Debug},
                                                      {"info", LogLevel::Info},   {"Warning", LogLevel::Warning},
                                                      {"error", LogLevel::Error}, {"off", LogLevel::Off}};
    for (const auto& [text, level] : known) {
        LogLevel out = LogLevel::Info;
        EXPECT_TRUE(core::parse_log_level(text, out)) << text;
        EXPECT_EQ(out, level) << text;
    }
    // Unknown and empty names return false and must leave the caller's level as it was.
    LogLevel out = LogLevel::Debug;
    EXPECT_FALSE(core::parse_log_level("verbose", out));
    EXPECT_FALSE(core::parse_log_level("", out));
    EXPECT_EQ(out, LogLevel::Debug);
}

}  // namespace

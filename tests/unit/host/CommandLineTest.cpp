// The command line of zorvhost.
#include <gtest/gtest.h>

#include "CommandLine.h"

namespace {

using zorvhost::HostOptions;

TEST(CommandLine, DefaultsWithoutArguments) {
    HostOptions o;
    std::string error;
    ASSERT_TRUE(zorvhost::parseCommandLine({}, o, error)) << error;
    EXPECT_EQ(o.address, "127.0.0.1");
    EXPECT_EQ(o.port, 8080);
    EXPECT_TRUE(o.publicationFile.empty());
    // The default thread count is checked as a range from 1 to 16, not as one fixed number.
    EXPECT_GE(o.threads, 1u);
    EXPECT_LE(o.threads, 16u);
    EXPECT_EQ(o.logLevel, core::LogLevel::Info);
    EXPECT_FALSE(o.help);
}

TEST(CommandLine, ReadsEveryOptionInBothForms) {
    HostOptions o;
    std::string error;
    // Mixes "--name value" with "--name=value". The brackets separate the IPv6 address from the
    // port and are removed, so "[::1]:0" gives "::1" and 0; port 0 is accepted.
    ASSERT_TRUE(zorvhost::parseCommandLine(
        {"--listen", "[::1]:0", "--publication=p.json", "--threads", "3", "--log-level=debug"}, o, error))
        << error;
    EXPECT_EQ(o.address, "::1");
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.publicationFile, "p.json");
    EXPECT_EQ(o.threads, 3u);
    EXPECT_EQ(o.logLevel, core::LogLevel::Debug);
    // Parses into the same options again: the new address and port replace the old ones. 65535 is
    // the highest valid port.
    ASSERT_TRUE(zorvhost::parseCommandLine({"--listen=0.0.0.0:65535", "--help"}, o, error)) << error;
    EXPECT_EQ(o.address, "0.0.0.0");
    EXPECT_EQ(o.port, 65535);
    EXPECT_TRUE(o.help);
}

class BadCommandLine : public ::testing::TestWithParam<std::vector<std::string>> {};

// A refusal must both return false and fill the error text.
TEST_P(BadCommandLine, IsRefusedWithAMessage) {
    HostOptions o;
    std::string error;
    EXPECT_FALSE(zorvhost::parseCommandLine(GetParam(), o, error));
    EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadCommandLine,
                         ::testing::Values(std::vector<std::string>{"--bogus"}, std::vector<std::string>{"serve"},
                                           std::vector<std::string>{"--listen"},
                                           std::vector<std::string>{"--listen", "8080"},
                                           std::vector<std::string>{"--listen", "127.0.0.1:70000"},
                                           std::vector<std::string>{"--listen", "127.0.0.1:"},
                                           std::vector<std::string>{"--listen", "::1:80"},
                                           std::vector<std::string>{"--threads", "0"},
                                           std::vector<std::string>{"--threads", "many"},
                                           std::vector<std::string>{"--log-level", "loud"},
                                           std::vector<std::string>{"--publication="}));

}  // namespace

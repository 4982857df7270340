/*
 * Checks how text resources are read from .bundle files and where those files are looked for. Each
 * test writes its bundles into a directory of its own, which the fixture sets as the process-wide
 * resource directory and clears again afterwards. Bundles read their file at the first lookup and
 * keep the result until cleanup, so the order of writing and looking up matters in these tests.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "core/ResourceBundle.h"

namespace {

namespace fs = std::filesystem;

// A resource directory of its own for each test.
class Bundle : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the path has to be a writable string and
        // is taken over only after the call.
        std::string pattern = (fs::temp_directory_path() / "core-bundle-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        core::set_resource_directory(dir_.string());
    }
    void TearDown() override {
        // Clears the override first, so that no later lookup is sent to the deleted directory.
        core::set_resource_directory({});
        fs::remove_all(dir_);
    }
    void writeBundle(const std::string& module, const std::string& content) {
        // Binary mode keeps the marks and line ends exactly as given. The temporary stream closes
        // at the end of the statement, so the file is complete when this returns.
        std::ofstream(dir_ / (module + ".bundle"), std::ios::binary) << content;
    }
    fs::path dir_;
};

TEST_F(Bundle, ReadsKeysCommentsAndEscapes) {
    // Of two lines with the same key the first one counts, and a line is split at its first equals
    // sign, so IDS_EQ gives a=b. In IDS_MULTI the file holds two backslashes and an n at the end,
    // which must give one backslash and an n, not a line end.
    writeBundle("sample",
                "\xEF\xBB\xBF# comment line\r\n"
                "IDS_HELLO=Hello, world\r\n"
                "\n"
                "   \n"
                "  # indented comment\n"
                "IDS_MULTI=line 1\\nline 2\\tend\\\\n\n"
                "IDS_RU=\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n"
                "IDS_EQ=a=b\n"
                "IDS_EMPTY=\n"
                "IDS_HELLO=second value\n"
                "no separator line\n"
                "IDS_LAST=no newline at end");
    const core::RODE_ResourceBundle bundle("sample");
    EXPECT_EQ(bundle.moduleName(), "sample");
    EXPECT_EQ(bundle.loadString("IDS_HELLO"), u"Hello, world");
    EXPECT_EQ(bundle.loadString("IDS_MULTI"), u"line 1\nline 2\tend\\n");
    EXPECT_EQ(core::load_wstring(bundle, "IDS_RU"), u"\u041F\u0440\u0438\u0432\u0435\u0442");
    EXPECT_EQ(bundle.loadString("IDS_EQ"), u"a=b");
    EXPECT_TRUE(bundle.contains("IDS_EMPTY"));
    EXPECT_EQ(bundle.loadString("IDS_EMPTY"), u"");
    EXPECT_EQ(bundle.loadString("IDS_LAST"), u"no newline at end");
    EXPECT_FALSE(bundle.contains("IDS_MISSING"));
    EXPECT_EQ(bundle.loadString("IDS_MISSING"), u"");
    EXPECT_FALSE(bundle.contains("# comment line"));
}

TEST_F(Bundle, MissingFileMeansEmptyTexts) {
    // Opening a bundle without a file does not throw; each lookup just finds nothing.
    const core::RODE_ResourceBundle bundle("absent");
    EXPECT_EQ(bundle.loadString("IDS_ANY"), u"");
    EXPECT_FALSE(bundle.contains("IDS_ANY"));
}

TEST_F(Bundle, LoadsLazilyAndAgainAfterCleanup) {
    core::RODE_ResourceBundle bundle("lazy");
    writeBundle("lazy", "IDS_A=one\n");  // written after opening, before the first lookup
    EXPECT_EQ(bundle.loadString("IDS_A"), u"one");
    writeBundle("lazy", "IDS_A=two\n");
    // The file has changed, but the texts read at the first lookup are still used until cleanup.
    EXPECT_EQ(bundle.loadString("IDS_A"), u"one");
    bundle.cleanup();
    EXPECT_EQ(bundle.loadString("IDS_A"), u"two");
}

TEST_F(Bundle, ComponentBundlesAreCachedByName) {
    writeBundle("cachedcomponent", "IDS_X=x\n");
    const auto& first = core::component_bundle("cachedcomponent");
    // The same name gives the same object, so the addresses are compared, not the contents.
    EXPECT_EQ(&first, &core::component_bundle("cachedcomponent"));
    EXPECT_NE(&first, &core::component_bundle("othercomponent"));
    EXPECT_EQ(first.loadString("IDS_X"), u"x");
}

TEST_F(Bundle, DirectoryComesFromOverrideEnvironmentOrLibrary) {
    EXPECT_EQ(core::resource_directory(), dir_.string());
    // The override goes before the environment variable, so it has to be cleared for the variable
    // to show.
    core::set_resource_directory({});
    const char* saved = ::getenv("ZORV_RESOURCE_DIR");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    const std::string savedValue = saved ? saved : "";
    ::setenv("ZORV_RESOURCE_DIR", "/from/environment", 1);
    EXPECT_EQ(core::resource_directory(), "/from/environment");
    ::unsetenv("ZORV_RESOURCE_DIR");
    // With neither source set, the directory is the one named resources beside the library.
    const std::string beside = core::resource_directory();
    EXPECT_TRUE(beside.ends_with("/resources")) << beside;
    EXPECT_TRUE(fs::exists(fs::path(beside).parent_path() / "libcoreqx.so")) << beside;
    if (saved) ::setenv("ZORV_RESOURCE_DIR", savedValue.c_str(), 1);
}

}  // namespace

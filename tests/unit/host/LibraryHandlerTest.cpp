// The library handoff when the library is not there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "LibraryHandler.h"
#include "core/Logger.h"
#include "core/Streams.h"
#include "host/HttpAnswer.h"
#include "host/HttpRequestImpl.h"

namespace {

TEST(LibraryHandler, WithoutTheLibraryEveryRequestAnswers503WithTheReason) {
    core::RODE_LoggerBase::setSink([](const core::LogRecord&) {});
    zorvhost::Publication publication = zorvhost::defaultPublication();
    zorvhost::LibraryHandler library(publication, "/nonexistent/zorv/lib");
    core::RODE_LoggerBase::setSink({});
    EXPECT_FALSE(library.available());
    EXPECT_NE(library.unavailableReason().find("zorvbase cannot be loaded"), std::string::npos)
        << library.unavailableReason();

    auto factory = host::createResponseFactory();
    host::RequestData data;
    data.method = "GET";
    data.target = "/e1/x";
    auto request = host::createHttpRequest(std::move(data));
    auto answer = library.handler()(request.get(), factory.get());
    host::AnswerView view;
    ASSERT_TRUE(host::viewAnswer(answer.get(), view));
    EXPECT_EQ(view.status, 503u);
    ASSERT_TRUE(view.body);
    EXPECT_EQ(core::read_all(view.body.get()), library.unavailableReason() + "\n");
    bool plainText = false;
    for (const auto& [name, value] : view.headers)
        if (name == "Content-Type") plainText = value == "text/plain; charset=utf-8";
    EXPECT_TRUE(plainText);
}

TEST(LibraryHandler, LibraryDirectoryIsTheSiblingLibWhenItHoldsTheLibrary) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("zorv-libdir-" + std::to_string(::getpid()));
    fs::create_directories(root / "bin");
    fs::create_directories(root / "lib");
    const auto exe = (root / "bin" / "zorvhost").string();
    EXPECT_EQ(zorvhost::libraryDirectoryBeside(exe), "") << "a lib folder without the library";
    std::ofstream((root / "lib" / "libzorvbase.so").string()) << "";
    EXPECT_EQ(zorvhost::libraryDirectoryBeside(exe), (root / "lib").string());
    fs::remove_all(root);
}

}  // namespace

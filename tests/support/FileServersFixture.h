// The file servers in-process on the request road, against GoogleMock
// doubles of the temporary storage and the HTTP utility, and a text-stream
// object that writes UTF-8.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RoadFixture.h"
#include "host/Application.h"
#include "host/Files.h"
#include "module/ObjectCreators.h"

namespace zorvtest {

class DownloadTempStorageMock : public TestObject<host::ITempStorageService> {
public:
    MOCK_METHOD(void, putValue,
                (host::IInfoBaseContext*, WString&, const Guid&, core::IUnknown*, const WString&), (override));
    MOCK_METHOD(void, getFiles, (ComPtr<core::IUnknown>&, host::IInfoBaseContext*, const WString&, std::int32_t),
                (override));
    MOCK_METHOD(ComPtr<core::IUnknown>, getFile,
                (host::IInfoBaseContext*, const WString&, const std::vector<WString>&, host::FileDownloadInfo&,
                 const core::ParamMap&, bool, const WString&, bool, bool),
                (override));
};

class DownloadHttpUtilityMock : public TestObject<host::IHttpUtility> {
public:
    MOCK_METHOD(core::NString, composeContentDisposition,
                (const core::NString&, const WString&, const WString&, const WString&), (override));
};

// The text-stream object: every creation hands out this one, which writes
// UTF-8 into the stream it was opened over.
class DownloadTextStream : public TestObject<host::ITextStreamFactory, host::ITextStreamWriter> {
public:
    void openWriter(core::IRandomAccessStream* opened, std::string_view, bool) override {
        stream = ComPtr<core::IRandomAccessStream>(opened);
    }
    void write(std::u16string_view text) override {
        const std::string bytes = WString(text).toUtf8();
        stream->write(bytes.data(), bytes.size());
    }
    void close() override { ++closes; }
    ComPtr<core::IRandomAccessStream> stream;
    int closes = 0;
};

// A memory stream holding the bytes.
inline ComPtr<core::IRandomAccessStream> downloadBytes(std::string_view bytes) {
    auto stream = core::create_memory_stream();
    core::write_all(stream.get(), bytes);
    stream->seek(0);
    return stream;
}

class FileServersFixture : public RoadFixture {
protected:
    void SetUp() override {
        RoadFixture::SetUp();
        startSeance();
        processObject->registerService(host::ITempStorageService::iid, &storage);
        processObject->registerService(host::IHttpUtility::iid, &utility);
        processObject->forgetClass(host::ITextStreamFactory::clsid);
        current() = this;
        processObject->addClassProvider(&makeTextStream);
    }
    void TearDown() override {
        current() = nullptr;
        RoadFixture::TearDown();
    }

    // The storage hands out `bytes` with the particulars of `info` for every file.
    void serveFile(std::string bytes, host::FileDownloadInfo info = {}) {
        ON_CALL(storage, getFile)
            .WillByDefault([bytes, info](host::IInfoBaseContext*, const WString&, const std::vector<WString>&,
                                         host::FileDownloadInfo& out, const core::ParamMap&, bool, const WString&,
                                         bool, bool) {
                out = info;
                return ComPtr<core::IUnknown>(downloadBytes(bytes).get());
            });
    }
    Answer get(const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {}) {
        return send("GET", target, seance, std::move(headers));
    }

    ::testing::NiceMock<DownloadTempStorageMock> storage;
    ::testing::NiceMock<DownloadHttpUtilityMock> utility;
    DownloadTextStream textStream;

private:
    static FileServersFixture*& current() {
        static FileServersFixture* fixture = nullptr;
        return fixture;
    }
    static Result makeTextStream(core::RODE_Process&, const Guid& clsid, core::IUnknown*, const Guid& iid, void** out) {
        if (!current() || clsid != host::ITextStreamFactory::clsid) return core::kClassNotRegistered;
        return current()->textStream.queryInterface(iid, out);
    }
};

}  // namespace zorvtest

// The file servers in-process on the request road, against GoogleMock
// doubles of the temporary storage (its values kept by address in `values`),
// the HTTP utility and the binary-data service, the seance's store of byte
// values in a map, and a text-stream object that writes UTF-8.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "FilePartsRegistry.h"
#include "ForwardingInfoBaseContext.h"
#include "RoadFixture.h"
#include "core/Value.h"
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
    MOCK_METHOD(bool, getValue, (host::IInfoBaseContext*, const WString&, ComPtr<core::IUnknown>&, core::IUnknown*),
                (override));
    MOCK_METHOD(bool, removeValue, (host::IInfoBaseContext*, const WString&), (override));
    MOCK_METHOD(bool, getInfoBaseFileUrl, (core::IUnknown*, const WString&, core::IUnknown*, WString&), (override));
    MOCK_METHOD(bool, getInfoBaseFileUrlByNumber, (core::IUnknown*, const WString&, const core::Numeric&, WString&),
                (override));
};

class BinaryDataServiceMock : public TestObject<host::IBinaryDataService> {
public:
    MOCK_METHOD(bool, store, (host::IInfoBaseContext*, WString&, const Guid&, core::IUnknown*), (override));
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

inline ComPtr<core::IUnknown> textValue(const WString& text) {
    return ComPtr<core::IUnknown>(core::create_text_value(text).get());
}
inline ComPtr<core::IUnknown> binaryValue(std::string_view bytes) {
    return ComPtr<core::IUnknown>(core::create_binary_data_value(bytes).get());
}

// A form upload (boundary XyZ) of the fields and, when given, a file in the
// part of the name.
inline std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields,
                            const std::optional<std::string>& file, const std::string& partName = "file") {
    std::string body;
    for (const auto& [name, value] : fields)
        body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    if (file)
        body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + partName +
                "\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\n" + *file + "\r\n";
    return body + "--XyZ--\r\n";
}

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
        ASSERT_TRUE(core::from_string(std::string_view(kOwner), owner));
        // The seance's store of byte values is the test's.
        infoBaseContext.inner = connection.get();
        handler.connection = &infoBaseContext;
        processObject->registerService(host::ITempStorageService::iid, &storage);
        processObject->registerService(host::IHttpUtility::iid, &utility);
        processObject->registerService(host::IBinaryDataService::iid, &binaryData);
        // The storage's values of the test, by address.
        ON_CALL(storage, getValue)
            .WillByDefault([this](host::IInfoBaseContext*, const WString& address, ComPtr<core::IUnknown>& value,
                                  core::IUnknown*) {
                const auto it = values.find(address);
                value = it == values.end() ? nullptr : it->second;
                return static_cast<bool>(value);
            });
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
    // The storage takes every value it is given (text values as their text),
    // choosing "qorib/tempstorage/chosen" for an empty address.
    void takeValues() {
        ON_CALL(storage, putValue)
            .WillByDefault([this](host::IInfoBaseContext*, WString& address, const Guid& owner, core::IUnknown* value,
                                  const WString&) {
                auto text = core::query<core::IValue>(value);
                stored.push_back(text ? text->getTextValue().toUtf8() : bytesOf(value));
                owners.push_back(owner);
                if (address.empty()) address = u"qorib/tempstorage/chosen";
            });
    }
    Answer get(const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {}) {
        return send("GET", target, seance, std::move(headers));
    }
    // A request of the seance; other methods than GET carry a synchronisation id.
    Answer call(const std::string& method, const std::string& target,
                std::vector<std::pair<std::string, std::string>> headers = {},
                const std::optional<std::string>& body = std::nullopt) {
        if (method != "GET") headers.emplace_back("zorv-request-sync-id", std::to_string(++syncId));
        return send(method, target, seance, std::move(headers), body);
    }
    // A POST of a form upload.
    Answer postForm(const std::string& target, const std::string& body) {
        return call("POST", target, {{"Content-Type", "multipart/form-data; boundary=XyZ"}}, body);
    }

    // An owner of stored values, as a path segment or form field and as read.
    static constexpr const char* kOwner = "6f1d2c3b-4a59-4e68-9d7c-8b0a1f2e3d4c";
    core::Guid owner;

    ::testing::NiceMock<DownloadTempStorageMock> storage;
    ::testing::NiceMock<DownloadHttpUtilityMock> utility;
    ::testing::NiceMock<BinaryDataServiceMock> binaryData;
    FilePartsRegistry parts;
    struct PartsContext : ForwardingInfoBaseContext {
        explicit PartsContext(FilePartsRegistry& registry) : registry(registry) {}
        ComPtr<core::IUnknown> getContextObjectRegistry() override { return ComPtr<core::IUnknown>(&registry); }
        FilePartsRegistry& registry;
    } infoBaseContext{parts};
    DownloadTextStream textStream;
    std::map<WString, ComPtr<core::IUnknown>> values;
    std::vector<std::string> stored;  // what the storage took, by takeValues
    std::vector<Guid> owners;
    int syncId = 0;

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

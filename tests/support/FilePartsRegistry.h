// What the part store of uploads relies on, for tests: a seance's store of
// byte values in a map, and the upload bound.
#pragma once
#include <map>
#include <string>

#include "TestObjects.h"
#include "core/Streams.h"
#include "core/Value.h"
#include "host/Files.h"
#include "host/Multipart.h"

namespace zorvtest {

// The bytes of a binary value.
inline std::string bytesOf(core::IUnknown* value) {
    auto binary = core::query<core::IBinaryDataValue>(value);
    return binary ? core::read_all(binary->getStream().get()) : std::string("(no binary value)");
}

// The store removes as the platform's does: a key and every key made of it
// and ten digits.
class FilePartsRegistry : public TestObject<host::IContextObjectRegistry> {
public:
    void update(const core::NString& key, core::IUnknown* value) override {
        const std::string data = bytesOf(value);
        if (refuseAbove && data.size() > refuseAbove)
            throw host::MultipartFormException(host::MultipartFormException::kTooLarge, u"too large");
        values[key] = data;
    }
    ComPtr<core::IUnknown> find(const core::NString& key) override {
        auto it = values.find(key);
        return it == values.end() ? nullptr : ComPtr<core::IUnknown>(core::create_binary_data_value(it->second));
    }
    void remove(const core::NString& firstKey, const core::NString&, bool) override {
        for (auto it = values.begin(); it != values.end();) {
            const std::string& key = it->first;
            const bool part = key.size() == firstKey.size() + 10 && key.starts_with(firstKey) &&
                              key.find_first_not_of("-0123456789", firstKey.size()) == std::string::npos;
            it = key == firstKey || part ? values.erase(it) : std::next(it);
        }
    }
    std::map<std::string, std::string> values;
    std::size_t refuseAbove = 0;  // 0: no bound
};

// The upload bound, of the test's choosing.
class FilePartsLimit : public TestObject<host::IUploadLimitService> {
public:
    void setUploadLimit(std::uint64_t bytes) override { limit = bytes; }
    std::uint64_t getUploadLimit() override { return limit; }
    std::uint64_t limit = host::IUploadLimitService::kDefaultLimit;
};

}  // namespace zorvtest

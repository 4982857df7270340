// What the fuzz targets share: splitting an input into fields, the two ways
// of reading bytes as UTF-16, a host process with the platform's services,
// a check that stops the run on a broken property, and the tokens the JSON
// component reads of a text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HostProcess.h"
#include "backend/BackendModule.h"
#include "core/Component.h"
#include "core/Streams.h"
#include "core/Strings.h"
#include "host/Login.h"
#include "json/JsonModule.h"

namespace zorvfuzz {

using core::WString;

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input split at its first `count - 1` line feeds; the last field holds
// the rest (line feeds included). Missing fields are empty. Seeds stay
// readable this way: one field a line.
inline std::vector<std::string_view> fields(std::string_view input, std::size_t count) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < count) {
        const std::size_t nl = input.find('\n');
        if (nl == std::string_view::npos) break;
        out.push_back(input.substr(0, nl));
        input.remove_prefix(nl + 1);
    }
    out.push_back(input);
    out.resize(count);
    return out;
}

// A memory stream holding the bytes, positioned at its start.
inline core::ComPtr<core::IRandomAccessStream> streamOf(std::string_view bytes) {
    auto stream = core::create_memory_stream();
    core::write_all(stream.get(), bytes);
    stream->seek(0);
    return stream;
}

// UTF-8 read as the platform reads it (invalid sequences become U+FFFD).
inline WString utf8(std::string_view bytes) { return WString::fromUtf8(bytes); }

// Pairs of bytes as UTF-16 code units (little-endian), so that lone
// surrogates and NULs reach the code too; a final odd byte is dropped.
inline WString utf16(std::string_view bytes) {
    WString out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            static_cast<unsigned char>(bytes[i + 1]) << 8));
    return out;
}

// A host process with the platform's classes and services, current for the
// whole run (made on first use, never destroyed: the run ends with the process).
inline host::HostProcess& process() {
    static host::HostProcess* const instance = [] {
        backend::addBuiltInModule();
        json::addBuiltInModule();
        auto* p = new host::HostProcess();
        p->registerPlatformServices();
        core::set_current_process(p);
        return p;
    }();
    return *instance;
}

// A property every input must keep; a broken one is a finding like a crash.
#define ZORV_FUZZ_CHECK(condition)                                                                     \
    do {                                                                                               \
        if (!(condition)) {                                                                            \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);      \
            std::abort();                                                                              \
        }                                                                                              \
    } while (0)

// The tokens of the text as the JSON component reads them; false when it refuses the text.
inline bool readJsonTokens(std::string_view bytes, std::vector<std::pair<json::JsonTokenType, WString>>& tokens) {
    auto text = core::createObject<json::ITextReader>(json::ITextReader::clsid);
    auto reader = core::createObject<json::IJsonReader>(json::IJsonReader::clsid);
    ZORV_FUZZ_CHECK(text && reader);
    try {
        text->open(streamOf(bytes).get(), u"utf-8");
        reader->open(text.get());
        while (reader->read()) {
            const json::JsonTokenType type = reader->tokenType();
            tokens.emplace_back(type, type == json::kTokenPropertyName ? reader->propertyName() : reader->stringValue());
            // Every token takes at least one byte of the text.
            ZORV_FUZZ_CHECK(tokens.size() <= bytes.size());
        }
        ZORV_FUZZ_CHECK(reader->tokenType() == json::kTokenEndOfText);
        ZORV_FUZZ_CHECK(!reader->read());
        return true;
    } catch (const json::JSONReaderException&) {
        return false;
    }
}

}  // namespace zorvfuzz

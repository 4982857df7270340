// The reader of form uploads over any body and content type: it answers a
// form or raises MultipartFormException and nothing else; what it answers
// keeps its bounds; and the blocks the body comes in change nothing, neither
// the form nor the refusal.
// Input: the size of the blocks (a decimal) on the first line, the content
// type on the second, the body after it.
#include <charconv>
#include <optional>

#include "BlockStream.h"
#include "FuzzSupport.h"
#include "host/Multipart.h"

using namespace zorvfuzz;

namespace {

// Small bounds, so that the runs reach every one of them.
const host::MultipartFormLimits kLimits{.maxFileBytes = 4096,
                                        .maxFieldBytes = 256,
                                        .maxFieldsBytes = 1024,
                                        .maxHeaderBytes = 512,
                                        .maxParts = 16,
                                        .maxFiles = 4};

struct Outcome {
    std::optional<std::int32_t> refusal;
    host::MultipartFormData form;
};

Outcome read(std::string_view type, std::string_view body, std::size_t block) {
    auto* parser = process().queryService<host::IMultipartFormParser>();
    ZORV_FUZZ_CHECK(parser != nullptr);
    zorvtest::BlockStream stream{std::string(body), block};
    Outcome out;
    try {
        parser->parse(out.form, &stream, core::NString(type), kLimits);
    } catch (const host::MultipartFormException& e) {
        ZORV_FUZZ_CHECK(e.code() == host::MultipartFormException::kMalformed ||
                        e.code() == host::MultipartFormException::kTooLarge);
        ZORV_FUZZ_CHECK(!e.description().empty());
        out.refusal = e.code();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> input = fields(bytesOf(data, size), 3);
    std::size_t block = 0;
    std::from_chars(input[0].data(), input[0].data() + input[0].size(), block);
    block = block % 97 + 1;

    Outcome split = read(input[1], input[2], block);
    const Outcome whole = read(input[1], input[2], input[2].size() + 1);
    ZORV_FUZZ_CHECK(split.refusal == whole.refusal);
    if (split.refusal) return 0;

    const core::ParamMap& fieldsRead = split.form.fields;
    ZORV_FUZZ_CHECK(fieldsRead.items() == whole.form.fields.items());
    // Text decoded from UTF-8 has no more UTF-16 units than the bytes it came from.
    std::size_t fieldUnits = 0;
    for (const auto& [name, value] : fieldsRead.items()) {
        ZORV_FUZZ_CHECK(!name.empty());
        ZORV_FUZZ_CHECK(value.size() <= kLimits.maxFieldBytes);
        fieldUnits += name.size() + value.size();
    }
    ZORV_FUZZ_CHECK(fieldUnits <= kLimits.maxFieldsBytes);
    ZORV_FUZZ_CHECK(fieldsRead.size() + split.form.files.size() <= kLimits.maxParts);
    ZORV_FUZZ_CHECK(split.form.files.size() <= kLimits.maxFiles);

    ZORV_FUZZ_CHECK(split.form.files.size() == whole.form.files.size());
    std::uint64_t fileBytes = 0;
    for (auto& [name, file] : split.form.files) {
        const auto other = whole.form.files.find(name);
        ZORV_FUZZ_CHECK(other != whole.form.files.end());
        ZORV_FUZZ_CHECK(other->first == name && other->second.fileName == file.fileName &&
                        other->second.contentType == file.contentType);
        ZORV_FUZZ_CHECK(file.file && file.file->position() == 0);
        const std::string content = core::read_all(file.file.get());
        ZORV_FUZZ_CHECK(content == core::read_all(other->second.file.get()));
        ZORV_FUZZ_CHECK(content.size() <= input[2].size());
        fileBytes += content.size();
    }
    ZORV_FUZZ_CHECK(fileBytes <= kLimits.maxFileBytes);
    return 0;
}

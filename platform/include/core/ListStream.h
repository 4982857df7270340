// The brace-list serialisation: {1,"text",{nested},5c3e...-guid}.
// Texts are quoted with doubled quotes inside; numbers and GUIDs stand bare.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "core/Guid.h"
#include "core/Strings.h"

namespace core {

class ListOutStream {
public:
    ListOutStream();
    void beginList();
    void endList();
    void writeU32(std::uint32_t v);
    void writeI32(std::int32_t v);
    void writeI64(std::int64_t v);
    void writeU64(std::uint64_t v);
    void writeBool(bool v);
    void writeString(std::u16string_view v);
    void writeGuid(const Guid& v);
    // The text written so far, UTF-8.
    const std::string& text() const { return text_; }

private:
    void separator();
    std::string text_;
    std::vector<bool> first_;  // per level (the top level first): nothing written yet
};

// Reader of a brace list. Every read raises core::Exception on a malformed
// input or a value of another type.
class ListInStream {
public:
    explicit ListInStream(std::string_view utf8Text);
    void beginList();
    // Closes the current list, skipping whatever it still holds.
    void endList();
    bool atListEnd() const;  // no further value in the current list
    std::uint32_t readU32();
    std::int32_t readI32();
    std::int64_t readI64();
    std::uint64_t readU64();
    bool readBool();
    WString readString();
    Guid readGuid();
    void skipValue();

private:
    void skipBlanks();
    void expectSeparator();
    std::string readAtom();
    std::string text_;
    std::size_t pos_ = 0;
    std::vector<bool> first_;  // per level (the top level first): nothing read yet
};

}  // namespace core

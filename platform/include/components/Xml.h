// The XML component: its exception type and message service.
#pragma once
#include <cstdint>

#include "core/Exception.h"

namespace xml2 {

using core::Guid;
using core::WString;

struct IXmlMessageService : core::IUnknown {
    static constexpr Guid iid = core::guid("1C7BD6EA-A795-4CD0-8F6E-2469D12B9D40");
    static constexpr Guid clsid = core::guid("3B6E1E70-E71E-4D94-8D3A-DAA0EB4E601E");
    virtual WString formatMessage(std::int32_t code, const WString& text) = 0;
};

class XMLException : public core::Exception {
public:
    static constexpr Guid kKind = core::guid("D5D3CE23-8EB8-4595-88B5-57CD2E1D55F0");
    XMLException(std::int32_t code, const WString& message, std::int32_t line = -1, std::int32_t column = -1,
                 const WString& text1 = {}, const WString& text2 = {})
        : core::Exception(kKind, message), code_(code), line_(line), column_(column), text1_(text1), text2_(text2) {
        setErrorCode(code);
    }
    std::int32_t code() const { return code_; }
    std::int32_t line() const { return line_; }
    std::int32_t column() const { return column_; }
    const WString& text1() const { return text1_; }
    const WString& text2() const { return text2_; }
    core::Exception* clone() const override { return new XMLException(*this); }
    [[noreturn]] void raise() const override { throw *this; }

private:
    std::int32_t code_, line_, column_;
    WString text1_, text2_;
};

// A reader of XML as the data-object readers see it.
struct IXmlReader : core::IUnknown {
    static constexpr Guid iid = core::guid("6A0D3F58-2B91-4C7E-8D45-F1E9B7C3A260");
    virtual std::int32_t lineNumber() = 0;
    virtual std::int32_t columnNumber() = 0;
};

}  // namespace xml2

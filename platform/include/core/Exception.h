// The platform's exception family.
#pragma once
#include <bitset>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "core/Component.h"
#include "core/Strings.h"

namespace core {

class Exception;

// Component-model view of an exception, used as the inner cause of another.
struct IExceptionObject : IUnknown {
    static constexpr Guid iid = guid("8A31D7F0-52C4-4B8E-9E55-6B0D2C7A1E10");
    virtual const Exception& exception() const = 0;
    [[noreturn]] virtual void raise() const = 0;
};

using ExceptionCategories = std::bitset<18>;

class Exception : public std::exception {
public:
    static constexpr Guid kKind = guid("B3E5A0C9-7F2D-4E61-8C4A-1D9E6F0B2A73");

    Exception() : kind_(kKind) {}
    explicit Exception(const WString& description, const ComPtr<IExceptionObject>& inner = nullptr)
        : kind_(kKind), description_(description), inner_(inner) {}
    Exception(const Guid& kind, const WString& description, const ComPtr<IExceptionObject>& inner = nullptr,
              const Guid& id = kNullGuid, const ExceptionCategories& categories = {}, const WString& details = {})
        : kind_(kind), description_(description), inner_(inner), id_(id), categories_(categories), details_(details) {}
    Exception(const Exception&) = default;
    Exception(Exception&&) noexcept = default;
    Exception& operator=(const Exception&) = default;
    Exception& operator=(Exception&&) noexcept = default;
    ~Exception() override = default;

    const Guid& kind() const { return kind_; }
    const WString& description() const { return description_; }
    void setDescription(const WString& d) { description_ = d; utf8_.clear(); }
    const ComPtr<IExceptionObject>& inner() const { return inner_; }
    const Guid& id() const { return id_; }
    const ExceptionCategories& categories() const { return categories_; }
    const WString& details() const { return details_; }
    std::int32_t errorCode() const { return errorCode_; }
    void setErrorCode(std::int32_t code) { errorCode_ = code; }

    const char* what() const noexcept override;

    // Polymorphic copy and rethrow; every derived class overrides both.
    virtual Exception* clone() const { return new Exception(*this); }
    [[noreturn]] virtual void raise() const { throw *this; }

    // The exception's component-model view (holds a copy).
    ComPtr<IExceptionObject> exceptionObject() const;

private:
    Guid kind_;
    WString description_;
    ComPtr<IExceptionObject> inner_;
    Guid id_{};
    ExceptionCategories categories_{};
    WString details_;
    std::int32_t errorCode_ = 0;
    mutable std::string utf8_;
};

// A broken precondition: module name, source line, source file and, for
// assertions, the text of the failed expression.
class IllegalStateException : public Exception {
public:
    static constexpr Guid kKind = guid("5C0E8B21-3A9F-4D17-B6E2-0F4A7C91D358");
    IllegalStateException(const char* module, int line, const char* file, const char* expression = nullptr);
    const std::string& module() const { return module_; }
    int line() const { return line_; }
    const std::string& file() const { return file_; }
    const std::string& expression() const { return expression_; }
    Exception* clone() const override { return new IllegalStateException(*this); }
    [[noreturn]] void raise() const override { throw *this; }

protected:
    IllegalStateException(const Guid& kind, const char* what, const char* module, int line, const char* file,
                          const char* expression);

private:
    std::string module_, file_, expression_;
    int line_;
};

class IllegalArgumentException : public IllegalStateException {
public:
    static constexpr Guid kKind = guid("9D4F1A63-E27B-4C05-A8D9-3B6E5F20C7A4");
    IllegalArgumentException(const char* module, int line, const char* file, const char* expression = nullptr);
    Exception* clone() const override { return new IllegalArgumentException(*this); }
    [[noreturn]] void raise() const override { throw *this; }
};

// An object of the calling context is not available to the call (a
// context that is closed, an object of another session).
class ContextException : public Exception {
public:
    static constexpr Guid kKind = guid("2F7D0B94-C61A-4E38-95B2-8A4E1C07D3F6");
    explicit ContextException(const WString& description, const ComPtr<IExceptionObject>& inner = nullptr)
        : Exception(kKind, description, inner) {}
    Exception* clone() const override { return new ContextException(*this); }
    [[noreturn]] void raise() const override { throw *this; }
};

// The user must confirm an action of possible danger first (for example
// opening an external object in a session with a security profile).
class InteractiveSecurityException : public Exception {
public:
    static constexpr Guid kKind = guid("B06E3A18-7D52-4F9C-A1E4-3C9F28D65B07");
    explicit InteractiveSecurityException(const WString& description, const ComPtr<IExceptionObject>& inner = nullptr)
        : Exception(kKind, description, inner) {}
    Exception* clone() const override { return new InteractiveSecurityException(*this); }
    [[noreturn]] void raise() const override { throw *this; }
};

// Describes an exception and its chain of causes for logs.
WString describe(const Exception& e);

}  // namespace core

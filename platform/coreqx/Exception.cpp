// The exception family: UTF-8 what(), the component-model view and the
// precondition exceptions.
#include "core/Exception.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "coreqx/Counted.h"

namespace core {

namespace {

// Holds its own copy of an exception so that it outlives the original.
class ExceptionObject final : public Counted<IExceptionObject> {
public:
    explicit ExceptionObject(const Exception& e) : exception_(e.clone()) {}

    const Exception& exception() const override { return *exception_; }
    [[noreturn]] void raise() const override {
        exception_->raise();
        std::abort();  // raise() always throws
    }

private:
    std::unique_ptr<Exception> exception_;
};

std::string_view baseName(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "<what> in <module> at <file>:<line>: <expression>", parts left out when absent.
WString preconditionText(const char* what, const char* module, int line, const char* file, const char* expression) {
    std::string text = what;
    if (module && *module) text.append(" in ").append(module);
    if (file && *file) text.append(" at ").append(baseName(file)).append(":").append(std::to_string(line));
    if (expression && *expression) text.append(": ").append(expression);
    return WString::fromUtf8(text);
}

}  // namespace

// The UTF-8 text is made on first use; the lock keeps concurrent first uses
// of a shared exception (one held by an exception object) apart.
const char* Exception::what() const noexcept {
    static std::mutex cacheMutex;
    try {
        std::lock_guard lock(cacheMutex);
        if (utf8_.empty() && !description_.empty()) utf8_ = description_.toUtf8();
        return utf8_.c_str();
    } catch (...) {
        return "core::Exception";
    }
}

ComPtr<IExceptionObject> Exception::exceptionObject() const {
    return ComPtr<IExceptionObject>(new ExceptionObject(*this));
}

IllegalStateException::IllegalStateException(const char* module, int line, const char* file, const char* expression)
    : IllegalStateException(kKind, "Illegal state", module, line, file, expression) {}

IllegalStateException::IllegalStateException(const Guid& kind, const char* what, const char* module, int line,
                                             const char* file, const char* expression)
    : Exception(kind, preconditionText(what, module, line, file, expression)),
      module_(module ? module : ""),
      file_(file ? file : ""),
      expression_(expression ? expression : ""),
      line_(line) {}

IllegalArgumentException::IllegalArgumentException(const char* module, int line, const char* file,
                                                   const char* expression)
    : IllegalStateException(kKind, "Illegal argument", module, line, file, expression) {}

WString describe(const Exception& e) {
    WString text = e.description();
    const Exception* current = &e;
    // The depth bound keeps a (malformed) cyclic chain from looping forever.
    for (int depth = 0; depth < 64 && current->inner(); ++depth) {
        current = &current->inner()->exception();
        text += u": caused by: ";
        text += current->description();
    }
    return text;
}

}  // namespace core

// Where a record, report or failure of the module was made: the caller's
// line and unit. SourceLocation needs a newer clang than the fuzzing
// build has; the compiler's built-ins give the same on GCC and clang.
#pragma once
#include <string_view>

namespace zorvcore {

class SourceLocation {
public:
    // As a default argument: the place of the call.
    static constexpr SourceLocation current(const char* file = __builtin_FILE(), int line = __builtin_LINE()) noexcept {
        return SourceLocation(file, line);
    }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr int line() const noexcept { return line_; }

private:
    constexpr SourceLocation(const char* file, int line) noexcept : file_(file), line_(line) {}
    const char* file_;
    int line_;
};

// "src/road/RequestContext.cpp" -> "RequestContext". The text points into
// the location's file name, which lives as long as the program.
constexpr std::string_view sourceUnit(const SourceLocation& where) {
    std::string_view file(where.file_name());
    if (auto slash = file.find_last_of("/\\"); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    if (auto dot = file.rfind('.'); dot != std::string_view::npos) file = file.substr(0, dot);
    return file;
}

}  // namespace zorvcore

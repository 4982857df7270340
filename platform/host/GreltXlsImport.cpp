// Excel 97-2003 workbooks read through libfreexl: the first worksheet's
// numbers and texts, dates and times as the texts the library gives. The
// library reads from a path, so the stream is copied into a temporary file
// that has no name in its folder (nothing of it is left on any path).
//
// The library sets aside memory for every cell of every worksheet's stated
// range when it opens a workbook: a file of a few kilobytes can claim
// gigabytes. So the workbook is read in a child process whose address space
// is bounded; the child hands the sheet back in the platform's own file
// format, which is read with that format's bounds.
#include <fcntl.h>
#include <freexl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <memory>

#include "GreltDocuments.h"
#include "core/Exception.h"
#include "core/Streams.h"
#include "host/Application.h"

namespace host {

namespace {

// A workbook past these is refused before (bytes) or while (cells) it is read.
constexpr std::uint64_t kMaxWorkbookBytes = 64u << 20;
constexpr std::size_t kMaxImportedCells = 500'000;
// What the child may take beyond the address space it starts with, and
// its processor time.
constexpr rlim_t kChildMemory = rlim_t(768) << 20;
constexpr rlim_t kChildSeconds = 60;
// The most the child's answer may hold (the sheet's file and a mark).
constexpr std::size_t kMaxAnswerBytes = (32u << 20) + 1;

[[noreturn]] void refuse(const char* what) {
    throw core::FileException(u"The file " + WString::fromUtf8(what));
}

struct WorkbookClose {
    void operator()(const void* handle) const { freexl_close(handle); }
};
using Workbook = std::unique_ptr<const void, WorkbookClose>;

WString numberText(double number) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    return WString::fromAscii(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

// A copy of the stream from its start in a temporary file.
ComPtr<core::IRandomAccessStream> copyToFile(core::IRandomAccessStream* file) {
    if (file->size() > kMaxWorkbookBytes) refuse("is larger than the platform reads as a workbook");
    const ComPtr<core::IRandomAccessStream> copy = core::create_unnamed_temp_file();
    file->seek(0);
    std::string chunk(64 * 1024, '\0');
    while (const std::size_t n = file->read(chunk.data(), chunk.size())) copy->write(chunk.data(), n);
    copy->flush();
    return copy;
}

GreltSheet readWorkbook(const std::string& path) {
    const void* opened = nullptr;
    const int status = freexl_open(path.c_str(), &opened);
    const Workbook book(opened);  // closed on every path, a failed open too
    if (status != FREEXL_OK) refuse("is no Excel 97-2003 workbook");

    unsigned int protection = 0, sheets = 0;
    if (freexl_get_info(book.get(), FREEXL_BIFF_PASSWORD, &protection) == FREEXL_OK &&
        protection == FREEXL_BIFF_OBFUSCATED)
        refuse("is a workbook protected by a password");
    if (freexl_get_info(book.get(), FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0 ||
        freexl_select_active_worksheet(book.get(), 0) != FREEXL_OK)
        refuse("is a workbook without worksheets");

    GreltSheet sheet;
    const char* name = nullptr;
    if (freexl_get_worksheet_name(book.get(), 0, &name) == FREEXL_OK && name) sheet.title = WString::fromUtf8(name);
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(book.get(), &rows, &columns) != FREEXL_OK)
        refuse("is a workbook whose first worksheet cannot be read");

    for (unsigned int row = 0; row < rows; ++row) {
        for (unsigned short column = 0; column < columns; ++column) {
            FreeXL_CellValue value{};
            if (freexl_get_cell_value(book.get(), row, column, &value) != FREEXL_OK)
                refuse("is a workbook whose first worksheet cannot be read");
            SheetCell cell;
            switch (value.type) {
                case FREEXL_CELL_INT:
                    cell.isNumber = true;
                    cell.number = value.value.int_value;
                    break;
                case FREEXL_CELL_DOUBLE:
                    if (!std::isfinite(value.value.double_value)) continue;
                    cell.isNumber = true;
                    cell.number = value.value.double_value;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    if (!value.value.text_value) continue;
                    cell.text = WString::fromUtf8(value.value.text_value);
                    break;
                default: continue;
            }
            if (cell.isNumber) cell.text = numberText(cell.number);
            if (sheet.cells.size() == kMaxImportedCells) refuse("is a workbook with more cells than the platform reads");
            cell.row = row;
            cell.column = column;
            sheet.cells.emplace(std::pair(cell.row, cell.column), std::move(cell));
        }
    }
    // The worksheet's range, empty rows and columns at its end included; a
    // range past a sheet's limits is refused where the answer is read.
    sheet.rows = rows;
    sheet.columns = columns;
    return sheet;
}

// The child's answer on the pipe: '+' and the sheet's file, or '-' and the
// text of the failure. It never returns.
[[noreturn]] void answerInChild(int out, const std::string& path) {
    std::string answer;
    try {
        rlimit memory{}, seconds{kChildSeconds, kChildSeconds};
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        memory.rlim_cur = memory.rlim_max = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + kChildMemory;
        if (!statm || ::setrlimit(RLIMIT_AS, &memory) != 0 || ::setrlimit(RLIMIT_CPU, &seconds) != 0) ::_exit(2);
        answer = "+" + writeGreltFile(readWorkbook(path));
    } catch (const core::Exception& failure) {
        answer = "-" + failure.description().toUtf8();
    } catch (...) {
        ::_exit(3);
    }
    for (std::size_t at = 0; at < answer.size();) {
        const ssize_t n = ::write(out, answer.data() + at, answer.size() - at);
        if (n <= 0) ::_exit(4);
        at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
}

// The answer of a child reading the workbook at the path; empty when the
// child failed without one (out of its memory or time, or killed).
std::string readInChild(const std::string& path) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw core::FileException(WString(u"The workbook cannot be read: no pipe"));
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        answerInChild(ends[1], path);
    }
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        throw core::FileException(WString(u"The workbook cannot be read: no process to read it"));
    }
    std::string answer;
    char chunk[64 * 1024];
    bool tooLong = false;
    for (;;) {
        const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(chunk, static_cast<std::size_t>(n));
        if (answer.size() > kMaxAnswerBytes) {
            tooLong = true;
            ::kill(child, SIGKILL);
            break;
        }
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (tooLong || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return answer;
}

}  // namespace

GreltSheet importXlsWorkbook(core::IRandomAccessStream* file) {
    if (!file) throw core::FileException(WString(u"No workbook file was given"));
    const ComPtr<core::IRandomAccessStream> copy = copyToFile(file);
    const std::string answer = readInChild(core::file_stream_path(copy.get()));
    if (answer.empty()) refuse("is a workbook larger than the platform reads");
    if (answer[0] != '+') throw core::FileException(WString::fromUtf8(std::string_view(answer).substr(1)));
    try {
        return parseGreltFile(std::string_view(answer).substr(1));
    } catch (const core::Exception& failure) {
        throw core::FileException(failure.description());
    }
}

}  // namespace host

// The brace-list format: {1,"text",{nested},5c3e...-guid}. Values of one
// level are separated by ','; the top level is a level of its own.
#include "core/ListStream.h"

#include <charconv>

namespace core {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Ends a bare value (number, bool, GUID).
bool isDelimiter(char c) { return c == ',' || c == '{' || c == '}' || c == '"' || isBlank(c); }

// The offset counts bytes of the UTF-8 text, not characters.
[[noreturn]] void malformed(std::size_t offset, const char* what) {
    throw Exception(WString::fromUtf8("Malformed list at offset " + std::to_string(offset) + ": " + what));
}

// Reads a quoted text starting at its opening quote; `pos` ends after the closing one.
std::string quotedText(const std::string& text, std::size_t& pos) {
    // Kept so that an unterminated text is reported at its opening quote, not at the end of the
    // input.
    const std::size_t start = pos++;
    std::string out;
    while (true) {
        const std::size_t quote = text.find('"', pos);
        if (quote == std::string::npos) malformed(start, "unterminated text");
        out.append(text, pos, quote - pos);
        pos = quote + 1;
        // A doubled quote stands for one quote and the text goes on: "a""b" reads as a"b.
        if (pos < text.size() && text[pos] == '"') {
            out.push_back('"');
            ++pos;
            continue;
        }
        return out;
    }
}

// The whole atom must be a number in the range of T. from_chars accepts no leading '+' or blanks,
// and no '-' for unsigned types, so "12x" and, for 32 unsigned bits, "4294967296" are both
// malformed.
template <class T>
T parseInteger(const std::string& atom, std::size_t offset, const char* type) {
    T value{};
    const char* end = atom.data() + atom.size();
    const auto r = std::from_chars(atom.data(), end, value);
    if (atom.empty() || r.ec != std::errc() || r.ptr != end)
        malformed(offset, (std::string(type) + " expected, found '" + atom.substr(0, 40) + "'").c_str());
    return value;
}

}  // namespace

// first_ holds one flag per open level, true until that level gets a value. The bottom entry is
// the top level and is never popped.
ListOutStream::ListOutStream() : first_{true} {}

// Must run exactly once before each value, including a nested list.
void ListOutStream::separator() {
    if (!first_.back()) text_.push_back(',');
    first_.back() = false;
}

void ListOutStream::beginList() {
    // Runs before the push because the comma belongs to the enclosing level, where the new list
    // counts as one value.
    separator();
    text_.push_back('{');
    first_.push_back(true);
}

void ListOutStream::endList() {
    // One remaining entry is the top level, which has no brace to close.
    if (first_.size() < 2) throw IllegalStateException("coreqx", __LINE__, __FILE__, "an open list");
    text_.push_back('}');
    first_.pop_back();
}

void ListOutStream::writeU32(std::uint32_t v) { writeU64(v); }
void ListOutStream::writeI32(std::int32_t v) { writeI64(v); }

void ListOutStream::writeI64(std::int64_t v) {
    separator();
    text_ += std::to_string(v);
}

void ListOutStream::writeU64(std::uint64_t v) {
    separator();
    text_ += std::to_string(v);
}

void ListOutStream::writeBool(bool v) {
    separator();
    text_.push_back(v ? '1' : '0');
}

// Only quotes need doubling: commas, braces and line breaks are plain content between quotes.
// Working on bytes is sound because a quote byte never occurs inside a multi-byte UTF-8 character.
void ListOutStream::writeString(std::u16string_view v) {
    separator();
    text_.push_back('"');
    for (char c : WString(v).toUtf8()) {
        if (c == '"') text_.push_back('"');
        text_.push_back(c);
    }
    text_.push_back('"');
}

// Written bare, without quotes or braces, as readGuid expects; a brace would open a list.
void ListOutStream::writeGuid(const Guid& v) {
    separator();
    text_ += to_string(v).toUtf8();
}

ListInStream::ListInStream(std::string_view utf8Text) : text_(utf8Text), first_{true} {}

void ListInStream::skipBlanks() {
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
}

// Moves to the start of the next value of the current level.
void ListInStream::expectSeparator() {
    skipBlanks();
    // The first value of a level has no comma before it; later ones must have one.
    if (first_.back()) {
        first_.back() = false;
    } else {
        if (pos_ >= text_.size() || text_[pos_] != ',') malformed(pos_, "',' expected");
        ++pos_;
        skipBlanks();
    }
    // Rejects empty places such as {1,} and {,1}. After a normal return text_[pos_] exists and
    // starts a value, so callers index it without a bounds check.
    if (pos_ >= text_.size() || text_[pos_] == '}' || text_[pos_] == ',') malformed(pos_, "value expected");
}

// Returns at least one character and leaves pos_ on the delimiter, so callers find the atom's
// offset as pos_ - atom.size().
std::string ListInStream::readAtom() {
    expectSeparator();
    if (text_[pos_] == '{') malformed(pos_, "value expected, found a list");
    if (text_[pos_] == '"') malformed(pos_, "value expected, found a text");
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !isDelimiter(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
}

void ListInStream::beginList() {
    expectSeparator();
    if (text_[pos_] != '{') malformed(pos_, "list expected");
    ++pos_;
    first_.push_back(true);
}

// Values left unread are skipped: after reading only the 1 of {1,2,{3}}, this still ends behind
// the closing brace.
void ListInStream::endList() {
    if (first_.size() < 2) malformed(pos_, "no open list");
    while (!atListEnd()) skipValue();
    skipBlanks();
    // atListEnd also answers true at the end of the text, so a missing brace is caught only here.
    if (pos_ >= text_.size()) malformed(pos_, "'}' expected");
    ++pos_;
    first_.pop_back();
}

// Looks ahead with its own index and consumes nothing. The end of the text counts as an end too,
// which lets callers loop over the top level.
bool ListInStream::atListEnd() const {
    std::size_t p = pos_;
    while (p < text_.size() && isBlank(text_[p])) ++p;
    return p >= text_.size() || text_[p] == '}';
}

std::uint32_t ListInStream::readU32() {
    const std::string atom = readAtom();
    return parseInteger<std::uint32_t>(atom, pos_ - atom.size(), "unsigned 32-bit number");
}

std::int32_t ListInStream::readI32() {
    const std::string atom = readAtom();
    return parseInteger<std::int32_t>(atom, pos_ - atom.size(), "32-bit number");
}

std::int64_t ListInStream::readI64() {
    const std::string atom = readAtom();
    return parseInteger<std::int64_t>(atom, pos_ - atom.size(), "64-bit number");
}

std::uint64_t ListInStream::readU64() {
    const std::string atom = readAtom();
    return parseInteger<std::uint64_t>(atom, pos_ - atom.size(), "unsigned 64-bit number");
}

// Takes exactly the two forms writeBool produces; "true" or "01" is malformed.
bool ListInStream::readBool() {
    const std::string atom = readAtom();
    if (atom == "0") return false;
    if (atom == "1") return true;
    malformed(pos_ - atom.size(), "boolean (0 or 1) expected");
}

WString ListInStream::readString() {
    expectSeparator();
    if (text_[pos_] != '"') malformed(pos_, "text expected");
    return WString::fromUtf8(quotedText(text_, pos_));
}

Guid ListInStream::readGuid() {
    const std::string atom = readAtom();
    Guid g;
    // from_string would accept a braced GUID, but readAtom has already refused a leading '{' as a
    // list.
    if (!from_string(std::string_view(atom), g)) malformed(pos_ - atom.size(), "GUID expected");
    return g;
}

// Skips one value of any kind; nested lists are skipped by scanning, without
// recursion, so deep nesting cannot exhaust the stack.
void ListInStream::skipValue() {
    expectSeparator();
    const char c = text_[pos_];
    if (c == '"') {
        // Called only to move pos_ past the closing quote; the text is dropped.
        quotedText(text_, pos_);
    } else if (c == '{') {
        const std::size_t start = pos_;
        // Counts open braces: {1,{2}} takes it through 1, 2, 1 and 0, where the scan stops behind
        // the last brace.
        std::size_t depth = 0;
        while (true) {
            if (pos_ >= text_.size()) malformed(start, "unterminated list");
            const char d = text_[pos_];
            // Texts are passed over whole, so that braces inside them do not change the depth.
            if (d == '"') {
                quotedText(text_, pos_);
                continue;
            }
            ++pos_;
            if (d == '{') ++depth;
            else if (d == '}' && --depth == 0) break;
        }
    } else {
        while (pos_ < text_.size() && !isDelimiter(text_[pos_])) ++pos_;
    }
}

}  // namespace core

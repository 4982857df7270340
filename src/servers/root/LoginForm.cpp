/*
 * Reads the first line of a request body within a length limit and turns it into the login form's
 * fields. The reader stops at CR LF or the end of the body; the parser then cuts the line at
 * ampersands and decodes names and values separately.
 */
#include "servers/root/LoginForm.h"

#include <algorithm>

#include "core/Params.h"

namespace zorvcore {

// Moves the cursor past the segment it returns and skips empty ones: "&&a=1&b=2" gives "a=1", then
// "b=2", then false.
bool nextQuerySegment(std::u16string_view& cursor, std::u16string_view& segment) {
    const auto begin = cursor.find_first_not_of(u'&');
    if (begin == std::u16string_view::npos) {
        cursor = {};
        return false;
    }
    cursor.remove_prefix(begin);
    const auto end = cursor.find(u'&');
    segment = cursor.substr(0, end);
    cursor.remove_prefix(end == std::u16string_view::npos ? cursor.size() : end);
    return true;
}

LoginFormFields parseLoginForm(std::string_view line) {
    LoginFormFields fields;
    const WString text = WString::fromUtf8(line);
    std::u16string_view cursor(text), segment;
    while (nextQuerySegment(cursor, segment)) {
        const auto equals = segment.find(u'=');
        // A segment without an equals sign is ignored, and a repeated field takes its last value.
        if (equals == std::u16string_view::npos) continue;
        // Splitting and trimming come before decoding, so an encoded ampersand, equals sign or
        // space stays part of a password.
        const WString name = core::url_decode(WString(segment.substr(0, equals)).trimmed());
        const WString value = core::url_decode(WString(segment.substr(equals + 1)).trimmed());
        if (name.equalsNoCase(u"usr")) fields.user = value;
        else if (name.equalsNoCase(u"pwd")) fields.password = value;
        else if (name.equalsNoCase(u"lowclientconnectionspeed")) {
            if (value.equalsNoCase(u"on")) fields.connectionSpeed = u"low";
            else if (value.equalsNoCase(u"off")) fields.connectionSpeed = u"normal";
        } else if (name.equalsNoCase(u"launchparameter")) fields.launchParameter = value;
        else if (name.equalsNoCase(u"systemlanguage")) fields.systemLanguage = value;
        else if (name.equalsNoCase(u"localecode")) fields.localeCode = value;
        else if (name.equalsNoCase(u"zone")) fields.zone = value;
        else if (name.equalsNoCase(u"trmes")) fields.trmes = true;
    }
    return fields;
}

std::optional<std::string> readFormLine(core::IRandomAccessStream* body, std::size_t limit) {
    std::string line;
    if (!body) return line;
    char buffer[4096];
    // Each read is searched from one byte before it, so that a CR LF split
    // between two reads is found and nothing is searched twice.
    while (line.size() <= limit + 1) {
        // Two bytes beyond the limit leave room for CR LF after a line of full length: with a
        // limit of 10, at most 12 bytes are read.
        const std::size_t wanted = std::min(sizeof buffer, limit + 2 - line.size());
        const std::size_t read = body->read(buffer, wanted);
        if (read == 0) break;
        const std::size_t from = line.empty() ? 0 : line.size() - 1;
        line.append(buffer, read);
        if (const auto end = line.find("\r\n", from); end != std::string::npos) {
            if (end > limit) return std::nullopt;
            line.resize(end);
            return line;
        }
    }
    if (line.size() > limit) return std::nullopt;
    return line;
}

}  // namespace zorvcore
